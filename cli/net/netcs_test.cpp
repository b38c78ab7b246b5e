// The TCP transport against the scripted server on 127.0.0.1: the handshake
// cases and the login image, the DB_DTCLT bytes, refused connects with their
// attempts and pauses, buffered and direct sends, peers that close in the
// middle of a reply, send and receive failures, the disconnect, the socket
// options, and name resolution without connecting.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/net/netcs.h"
#include "cli/net/netlogin.h"
#include "cli/net/netmsg.h"
#include "plat/plmsgbox.h"
#include "testutil/tuserver.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

namespace {

struct Box {
    std::string text, caption;
};
std::vector<Box> gBoxes;
int recordBox(const char* text, const char* caption, unsigned) {
    gBoxes.push_back({text ? text : "", caption ? caption : ""});
    return PL_IDOK;
}

using Clock = std::chrono::steady_clock;
long msSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A login reply, converted for the other byte order when the server swaps.
TuPeerReply loginReply(std::int32_t sid, int code = 0) {
    TuPeerReply r = tuReply(code, 0, sid);
    r.convert = {utSwapReplyHeader};
    return r;
}

TuPeerReply errorReply(int code, std::int32_t line, const char* file, const char* text, std::int32_t value1) {
    TuPeerReply r = tuErrorReply(code, line, file, text, value1);
    r.convert = {utSwapReplyHeader, utSwap4x4};
    return r;
}

class NetTcp : public ::testing::Test {
protected:
    void SetUp() override {
        gBoxes.clear();
        oldHook_ = plSetMessageBoxHook(recordBox);
        netInitBlock(&b_);
    }
    void TearDown() override {
        netClose(&b_);
        plSetMessageBoxHook(oldHook_);
    }

    // Points DB1 at the server and logs in through the message layer's switch.
    int connect(ScriptedServer& s, std::int32_t* sid, int dtclt = -1, const char* password = "pw") {
        tuWriteServerConfig(win_.dir().path(), "DB1", s.port(), "127.0.0.1", dtclt);
        return netConnect(&b_, "DB1", "USER", password, sid, NET_CONNECT_PLAIN, 3);
    }

    // Sends a header and body and reads the reply header behind the armed
    // block; the code of a transport failure, else 0.
    int exchange(const RequestHeader& h, const void* body, int length, ReplyHeader* reply) {
        int rc = netPut(&b_, &h, utSwapRequestHeader, sizeof h);
        if (rc == 0 && length > 0) rc = netPut(&b_, body, nullptr, length);
        if (rc == 0) rc = netFlush(&b_);
        if (rc != 0) return rc;
        try {
            NetArmed armed(&b_);
            netGet(&b_, reply, utSwapReplyHeader, sizeof *reply);
        } catch (const NetTransportFailure& f) {
            return f.code;
        }
        return 0;
    }

    TuWinDirScope win_;
    MessageBlock b_;
    PlMessageBoxHook oldHook_ = nullptr;
};

// The handshake word decides the byte order; the login image is the same in
// both orders once its header is converted back.
TEST_F(NetTcp, HandshakeCases) {
    struct Case {
        TuHandshake handshake;
        int rc;
        int swap;
    } cases[] = {
        {TuHandshake::Native, 0, 0},
        {TuHandshake::Swapped, 0, 1},
        {TuHandshake::Zero, ERR_CANT_FK_SRV, 0},
        {TuHandshake::Short, ERR_CANT_RD_SRV, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.handshake));
        ScriptedServer s(c.handshake);
        ASSERT_TRUE(s.ok());
        s.add(loginReply(0x01020304));
        netInitBlock(&b_);
        std::int32_t sid = -1;
        EXPECT_EQ(connect(s, &sid), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(sid, 0);
            EXPECT_EQ(b_.tcp.socket, -1);
            EXPECT_EQ(b_.tcp.sendBuffer, nullptr);
            EXPECT_TRUE(s.requests().empty());
            if (c.handshake == TuHandshake::Short) {
                EXPECT_EQ(b_.error.value1, 2);
            }
            continue;
        }
        EXPECT_EQ(sid, 0x01020304);
        EXPECT_EQ(b_.swap, c.swap);
        EXPECT_EQ(b_.mode, NET_MODE_TCP);
        ASSERT_EQ(s.requests().size(), 1u);
        TuServerRequest rq = s.requests()[0];
        EXPECT_EQ(rq.decoded.magic, NET_REQUEST_MAGIC);
        EXPECT_EQ(rq.decoded.kind, NET_REQ_CONNECT);
        EXPECT_EQ(rq.decoded.w2, NET_CONNECT_PLAIN);
        EXPECT_EQ(rq.decoded.w3, NET_LOGIN_OVER_TCP);
        EXPECT_EQ(rq.decoded.id, 0);
        EXPECT_EQ(rq.decoded.e, NET_PROTOCOL_VERSION);
        // Kind 10 in the peer's order: 00 0A when swapped.
        EXPECT_EQ(rq.header[4], c.swap ? 0 : 10);
        EXPECT_EQ(rq.header[5], c.swap ? 10 : 0);
        char client[NET_COMPUTER_NAME_MAX + 1];
        netcsClientName(client);
        unsigned char body[NET_LOGIN_BODY_MAX];
        std::int16_t n = 0;
        ASSERT_EQ(netPackLogin("DB1", "USER", "pw", client, body, sizeof body, &n), 0);
        EXPECT_EQ(rq.decoded.w1, n);
        EXPECT_EQ(rq.body, TuBytes(body, body + n));
        // The login left nothing of itself in the send buffer.
        for (int i = 0; i < NET_SEND_BUFFER_SIZE; ++i) ASSERT_EQ(b_.tcp.sendBuffer[i], 0) << i;
        netClose(&b_);
    }
}

// With the other byte order, header and error-block words arrive converted;
// texts and 8-byte ids as they were sent.
TEST_F(NetTcp, SwappedRepliesAndRequests) {
    ScriptedServer s(TuHandshake::Swapped);
    ASSERT_TRUE(s.ok());
    s.add(loginReply(5));
    s.add(errorReply(601, 0x11223344, "svstmt", "a text", 0x0A0B0C0D));
    TuPeerReply idReply = tuReply(0, NET_FLAG_EXTRA, 0, 8);
    const unsigned char id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    idReply.pieces.push_back(tuBytes(id, 8));
    idReply.convert = {utSwapReplyHeader, utSwapWord8};
    s.add(idReply);
    std::int32_t sid = 0;
    ASSERT_EQ(connect(s, &sid), 0);
    ASSERT_EQ(b_.swap, 1);

    ReplyHeader rh{};
    RequestHeader commit = netRequestHeader(NET_REQ_COMMIT, 0, 0, 0, sid);
    ASSERT_EQ(exchange(commit, nullptr, 0, &rh), 0);
    EXPECT_EQ(rh.code, 601);
    ASSERT_EQ(netGetErrorBlock(&b_, rh.code), 0);
    EXPECT_EQ(b_.error.line, 0x11223344);
    EXPECT_EQ(b_.error.value1, 0x0A0B0C0D);
    EXPECT_STREQ(b_.error.text, "a text");
    EXPECT_EQ(std::string(b_.error.file).rfind("svstmt", 0), 0u);

    RequestHeader opt = netRequestHeader(NET_REQ_GET_STMT_OPTION, 1102, 0, 0, 3);
    ASSERT_EQ(exchange(opt, nullptr, 0, &rh), 0);
    EXPECT_EQ(rh.code, 0);
    EXPECT_EQ(rh.flags, NET_FLAG_EXTRA);
    EXPECT_EQ(rh.b, 8);
    unsigned char got[8];
    ASSERT_EQ(netGet(&b_, got, utSwapWord8, 8), 0);
    EXPECT_EQ(std::memcmp(got, id, 8), 0);

    std::vector<TuServerRequest> rq = s.requests();
    ASSERT_EQ(rq.size(), 3u);
    EXPECT_EQ(rq[1].decoded.kind, NET_REQ_COMMIT);
    EXPECT_EQ(rq[1].decoded.id, sid);
    EXPECT_EQ(rq[1].header[15], sid);  // the id's low byte last in the peer's order
    EXPECT_EQ(rq[2].decoded.w1, 1102);
}

// DB_DTCLT 0 sends exactly two zero bytes; any other value (300 when the key
// is missing) the word and the probe port 7, each in network order.
TEST_F(NetTcp, DtcltBytes) {
    struct Case {
        int dtclt;
        TuBytes bytes;
    } cases[] = {
        {0, {0, 0}},
        {-1, {0x01, 0x2C, 0, 7}},
        {1, {0, 1, 0, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dtclt);
        ScriptedServer s;
        ASSERT_TRUE(s.ok());
        s.add(loginReply(1));
        netInitBlock(&b_);
        std::int32_t sid = 0;
        ASSERT_EQ(connect(s, &sid, c.dtclt), 0);
        EXPECT_EQ(s.handshakeBytes(), c.bytes);
        EXPECT_EQ(b_.tcp.probePort, c.dtclt == 0 ? 0 : htons(NET_TCP_PROBE_PORT));
        ASSERT_EQ(s.requests().size(), 1u);  // the login came right after
        netClose(&b_);
    }
}

// A closed port: timeout 0 makes 6 attempts and timeout 3 makes 4, 100 ms
// apart, then "Connection Refused!" with 1503 and the socket error 10061.
TEST_F(NetTcp, RefusedConnectAttempts) {
    TuClosedPort closed;
    ASSERT_GT(closed.port(), 0);
    tuWriteServerConfig(win_.dir().path(), "DB1", closed.port());
    struct Case {
        int timeout, attempts;
    } cases[] = {{0, 6}, {3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        gBoxes.clear();
        netInitBlock(&b_);
        std::int32_t sid = -1;
        auto t0 = Clock::now();
        EXPECT_EQ(netConnect(&b_, "DB1", "U", "", &sid, NET_CONNECT_PLAIN, c.timeout), ERR_CANT_CON_SRV);
        long ms = msSince(t0);
        EXPECT_EQ(netcsLastAttempts(), c.attempts);
        EXPECT_GE(ms, (c.attempts - 1) * NET_TCP_RETRY_PAUSE_MS);
        EXPECT_LT(ms, 3000);
        EXPECT_EQ(sid, 0);
        EXPECT_EQ(b_.error.code, ERR_CANT_CON_SRV);
        EXPECT_EQ(b_.error.value1, NET_WSAECONNREFUSED);
        EXPECT_EQ(b_.tcp.socket, -1);
        EXPECT_EQ(b_.tcp.sendBuffer, nullptr);
        ASSERT_EQ(gBoxes.size(), 1u);
        EXPECT_EQ(gBoxes[0].text, "Connection Refused! RC = 10061\n");
        EXPECT_EQ(gBoxes[0].caption, "Network Error");
    }
}

// A server whose queue of waiting connections is full never answers the
// connect: with a timeout of 1 the deadline interrupts the wait (10004) and
// the connect reports "Connection Timeout ..." with 1506 after one attempt.
TEST_F(NetTcp, ConnectDeadline) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ASSERT_EQ(listen(fd, 0), 0);
    // Fill the queue with connections that nobody accepts.
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tuWriteServerConfig(win_.dir().path(), "DB1", ntohs(a.sin_port));
    std::int32_t sid = -1;
    auto t0 = Clock::now();
    int rc = netConnect(&b_, "DB1", "U", "", &sid, NET_CONNECT_PLAIN, 1);
    long ms = msSince(t0);
    for (int c : fillers) close(c);
    close(fd);
    EXPECT_EQ(rc, ERR_CON_TIMEOUT);
    EXPECT_EQ(b_.error.value1, NET_WSAEINTR);
    EXPECT_EQ(netcsLastAttempts(), 1);
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 3000);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, "Connection Timeout or Destination Host No Response! RC = 10004\n");
}

// A piece of 4095 bytes waits in the send buffer (after the header was sent
// to make room); one of 4096 goes out directly. Both arrive whole.
TEST_F(NetTcp, BufferedAndDirectSends) {
    ScriptedServer s;
    ASSERT_TRUE(s.ok());
    s.add(loginReply(2));
    s.add(tuReply(0));
    s.add(tuReply(0));
    std::int32_t sid = 0;
    ASSERT_EQ(connect(s, &sid), 0);
    for (int n : {NET_SEND_BUFFER_SIZE - 1, NET_SEND_BUFFER_SIZE}) {
        SCOPED_TRACE(n);
        std::string text(static_cast<std::size_t>(n), 'x');
        text[0] = 'S';
        text.back() = 'E';
        RequestHeader h = netRequestHeader(NET_REQ_PREPARE, n, 0, 0, 1);
        ASSERT_EQ(netPut(&b_, &h, utSwapRequestHeader, sizeof h), 0);
        EXPECT_EQ(b_.tcp.buffered, 20);
        ASSERT_EQ(netPut(&b_, text.data(), nullptr, n), 0);
        EXPECT_EQ(b_.tcp.buffered, n < NET_SEND_BUFFER_SIZE ? n : 0);
        ASSERT_EQ(netFlush(&b_), 0);
        EXPECT_EQ(b_.tcp.buffered, 0);
        ReplyHeader rh{};
        NetArmed armed(&b_);
        ASSERT_EQ(netGet(&b_, &rh, utSwapReplyHeader, sizeof rh), 0);
    }
    std::vector<TuServerRequest> rq = s.requests();
    ASSERT_EQ(rq.size(), 3u);
    EXPECT_EQ(rq[1].body.size(), 4095u);
    EXPECT_EQ(rq[2].body.size(), 4096u);
    EXPECT_EQ(rq[2].body.front(), 'S');
    EXPECT_EQ(rq[2].body.back(), 'E');
}

// A peer that closes in the middle of a reply, or sends none, ends the read
// or the skip with 21522 (the count received in value1) and a closed
// transport, quickly; armed, the failure reaches the sender's catch.
TEST_F(NetTcp, PeerClosesWhileReadingOrSkipping) {
    struct Case {
        int cutAfter;  // bytes of the reply sent
        bool skip;     // read the header, then skip the b bytes the header announces
        std::int32_t received;
    } cases[] = {
        {0, false, 0},
        {7, false, 7},
        {20 + 70, true, 64},  // the second piece of 64 gets 6 bytes: 70 in all, one piece counted whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutAfter);
        ScriptedServer s;
        ASSERT_TRUE(s.ok());
        s.add(loginReply(3));
        TuPeerReply r = tuReply(0, NET_FLAG_EXTRA, 0, 200);
        r.pieces.push_back(TuBytes(200, 0x55));
        r.cutAfter = c.cutAfter;
        s.add(r);
        netInitBlock(&b_);
        std::int32_t sid = 0;
        ASSERT_EQ(connect(s, &sid), 0);
        RequestHeader h = netRequestHeader(NET_REQ_GET_STMT_OPTION, 1105, 0, 0, 0);
        ASSERT_EQ(netPut(&b_, &h, utSwapRequestHeader, sizeof h), 0);
        ASSERT_EQ(netFlush(&b_), 0);
        auto t0 = Clock::now();
        int caught = 0;
        try {
            NetArmed armed(&b_);
            ReplyHeader rh{};
            netGet(&b_, &rh, utSwapReplyHeader, sizeof rh);
            ASSERT_TRUE(c.skip);
            netSkip(&b_, rh.b);
        } catch (const NetTransportFailure& f) {
            caught = f.code;
        }
        EXPECT_LT(msSince(t0), 2000);
        EXPECT_EQ(caught, ERR_CANT_RD_SRV);
        EXPECT_EQ(b_.error.code, ERR_CANT_RD_SRV);
        if (!c.skip) {
            EXPECT_EQ(b_.error.value1, c.received);
        }
        EXPECT_EQ(b_.tcp.socket, -1);
        EXPECT_EQ(b_.tcp.sendBuffer, nullptr);
        // Unarmed, a read of the closed transport is returned.
        ReplyHeader rh{};
        EXPECT_EQ(netGet(&b_, &rh, nullptr, sizeof rh), ERR_CANT_RD_SRV);
    }
}

// Sends to a peer that went away: the flush reports 21521 (the turn 21523),
// with the socket error, and closes the socket; a put's failure stays pending
// until the next connect.
TEST_F(NetTcp, SendFailureCodes) {
    for (bool turn : {false, true}) {
        SCOPED_TRACE(turn);
        ScriptedServer s;
        ASSERT_TRUE(s.ok());
        TuPeerReply r = loginReply(4);
        r.cutAfter = 20;  // the whole reply, then the server closes
        s.add(r);
        netInitBlock(&b_);
        std::int32_t sid = 0;
        ASSERT_EQ(connect(s, &sid), 0);
        ASSERT_TRUE(s.waitIdle());
        int rc = 0;
        for (int i = 0; i < 20 && rc == 0; ++i) {
            RequestHeader h = netRequestHeader(NET_REQ_COMMIT, 0, 0, 0, sid);
            ASSERT_EQ(netPut(&b_, &h, utSwapRequestHeader, sizeof h), 0);
            rc = turn ? netTurn(&b_) : netFlush(&b_);
            if (rc == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(rc, turn ? ERR_CANT_SND_CLT : ERR_CANT_SND_SRV);
        EXPECT_TRUE(b_.error.value2 == NET_WSAECONNRESET || b_.error.value2 == NET_WSAESHUTDOWN) << b_.error.value2;
        EXPECT_EQ(b_.tcp.socket, -1);
        EXPECT_EQ(netFlush(&b_), ERR_CANT_SND_SRV);
        // A direct send without a socket becomes the pending code, which every
        // later put returns.
        std::vector<unsigned char> big(NET_SEND_BUFFER_SIZE, 1);
        EXPECT_EQ(netPut(&b_, big.data(), nullptr, NET_SEND_BUFFER_SIZE), ERR_CANT_SND_SRV);
        EXPECT_EQ(b_.error.pending, ERR_CANT_SND_SRV);
        RequestHeader h = netRequestHeader(NET_REQ_COMMIT);
        EXPECT_EQ(netPut(&b_, &h, nullptr, sizeof h), ERR_CANT_SND_SRV);
        netClose(&b_);
    }
}

// A failed login returns its code with the ErrorBlock recorded and closes;
// a failed disconnect keeps the connection, a successful one closes it.
TEST_F(NetTcp, LoginAndDisconnectReplies) {
    {
        ScriptedServer s;
        ASSERT_TRUE(s.ok());
        s.add(errorReply(20912, 77, "svconn", "incompatible version", 0));
        std::int32_t sid = -1;
        EXPECT_EQ(connect(s, &sid), 20912);
        EXPECT_EQ(sid, 0);
        EXPECT_STREQ(b_.error.text, "incompatible version");
        EXPECT_EQ(b_.error.line, 77);
        EXPECT_EQ(b_.tcp.socket, -1);
    }
    ScriptedServer s;
    ASSERT_TRUE(s.ok());
    s.add(loginReply(9, 64));  // a login warning is not passed on
    s.add(errorReply(1234, 10, "svconn", "busy", 2));
    s.add(tuReply(0));
    netInitBlock(&b_);
    std::int32_t sid = 0;
    ASSERT_EQ(connect(s, &sid), 0);
    EXPECT_EQ(sid, 9);
    EXPECT_EQ(netDisconnect(&b_, sid, 1), 1234);
    EXPECT_STREQ(b_.error.text, "busy");
    EXPECT_GE(b_.tcp.socket, 0);
    EXPECT_EQ(netDisconnect(&b_, sid, 0), 0);
    EXPECT_EQ(b_.tcp.socket, -1);
    EXPECT_EQ(b_.tcp.sendBuffer, nullptr);
    std::vector<TuServerRequest> rq = s.requests();
    ASSERT_EQ(rq.size(), 3u);
    EXPECT_EQ(rq[1].decoded.kind, NET_REQ_DISCONNECT);
    EXPECT_EQ(rq[1].decoded.w2, 1);
    EXPECT_EQ(rq[1].decoded.id, 9);
    EXPECT_EQ(rq[2].decoded.w2, 0);
}

// The socket of a connection keeps itself alive, sends without delay and has
// buffers of at least 8192 bytes.
TEST_F(NetTcp, SocketOptions) {
    ScriptedServer s;
    ASSERT_TRUE(s.ok());
    s.add(loginReply(1));
    std::int32_t sid = 0;
    ASSERT_EQ(connect(s, &sid), 0);
    auto opt = [&](int level, int name) {
        int v = -1;
        socklen_t len = sizeof v;
        EXPECT_EQ(getsockopt(b_.tcp.socket, level, name, &v, &len), 0);
        return v;
    };
    EXPECT_EQ(opt(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(opt(IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_GE(opt(SOL_SOCKET, SO_SNDBUF), NET_TCP_SOCKET_BUFFER);
    EXPECT_GE(opt(SOL_SOCKET, SO_RCVBUF), NET_TCP_SOCKET_BUFFER);
    EXPECT_EQ(b_.tcp.address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(b_.tcp.port, s.port());
}

// Names are resolved without connecting: dotted addresses as they stand, a
// digit followed by a letter as a host name, "" as address 0.
TEST(NetTcpResolve, Names) {
    struct Case {
        const char* name;
        int rc;
        std::uint32_t hostOrder;
    } cases[] = {
        {"", 0, 0},
        {"10.1.2.3", 0, 0x0A010203},
        {"127.0.0.1", 0, 0x7F000001},
        {"localhost", 0, 0x7F000001},
        {"0x7f000001", 0, 0x7F000001},  // not dotted: through the host-name look-up
        {"1.2.3.4.5", ERR_HNM_NOT_FND, 0},
        {"9.x", ERR_HNM_NOT_FND, 0},
        {"255.255.255.255", ERR_HNM_NOT_FND, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t a = 99;
        EXPECT_EQ(netcsResolve(c.name, &a), c.rc);
        EXPECT_EQ(a, htonl(c.hostOrder));
    }
    char client[NET_COMPUTER_NAME_MAX + 1];
    netcsClientName(client);
    EXPECT_GT(std::strlen(client), 0u);
    EXPECT_LE(std::strlen(client), static_cast<std::size_t>(NET_COMPUTER_NAME_MAX));
}

// POSIX errors in Winsock's numbers, as the Part's failures report them.
TEST(NetTcpResolve, SocketErrorNumbers) {
    EXPECT_EQ(netcsSocketError(0), 0);
    EXPECT_EQ(netcsSocketError(ECONNREFUSED), 10061);
    EXPECT_EQ(netcsSocketError(ETIMEDOUT), 10060);
    EXPECT_EQ(netcsSocketError(EINTR), 10004);
    EXPECT_EQ(netcsSocketError(EAGAIN), 10035);
    EXPECT_EQ(netcsSocketError(ECONNRESET), 10054);
    EXPECT_EQ(netcsSocketError(EPIPE), 10058);
}

}  // namespace
