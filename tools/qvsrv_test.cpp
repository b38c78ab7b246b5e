// The stand-in server: in a thread of the test with the scripted peer as its
// engine (the TCP transport against it, the header checks, nothing served
// before a login, the session check, the connection limit), and as a program
// started on 127.0.0.1 (its port line, malformed headers, a failed login, a
// clean stop on SIGTERM, no password in its output).
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli/net/netcs.h"
#include "cli/net/netcslen.h"
#include "cli/net/netlogin.h"
#include "cli/net/netmsg.h"
#include "plat/plmsgbox.h"
#include "testutil/tupeer.h"
#include "testutil/tuserver.h"
#include "testutil/tusrvproc.h"
#include "testutil/tutempdir.h"
#include "tools/qvsrv.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kPassword = "Sesame1";

int quietBox(const char*, const char*, unsigned) { return PL_IDOK; }

// A client of raw bytes, for what the transport never sends.
class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    bool send(const void* p, std::size_t n) { return netcsSendAll(fd_, p, static_cast<std::int32_t>(n)) == static_cast<std::int32_t>(n); }
    bool sendHeader(const RequestHeader& h) {
        unsigned char image[20];
        netEncodeRequestHeader(h, image);
        return send(image, sizeof image);
    }
    // Reads n bytes, waiting at most ms.
    std::vector<unsigned char> read(std::size_t n, int ms = 3000) {
        std::vector<unsigned char> out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < n) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) break;
            unsigned char buf[512];
            ssize_t r = recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    // True when the server closes the connection within ms (any bytes before
    // the close are dropped).
    bool closedWithin(int ms = 3000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) return false;
            unsigned char buf[512];
            ssize_t r = recv(fd_, buf, sizeof buf, 0);
            if (r <= 0) return true;
        }
    }
    // Reads the handshake word and sends DB_DTCLT 0.
    bool handshake() {
        std::vector<unsigned char> w = read(4);
        std::uint32_t one = 1;
        const std::uint16_t zero = 0;
        return w.size() == 4 && std::memcmp(w.data(), &one, 4) == 0 && send(&zero, 2);
    }
    bool login(const char* password = kPassword) {
        unsigned char body[NET_LOGIN_BODY_MAX];
        std::int16_t n = 0;
        netPackLogin("DB1", "USER", password, "raw", body, sizeof body, &n);
        return sendHeader(netRequestHeader(NET_REQ_CONNECT, n, 0, 0, 0, NET_PROTOCOL_VERSION)) && send(body, static_cast<std::size_t>(n));
    }

private:
    int fd_ = -1;
};

// The server core in a thread, with the scripted peer as its engine.
class ServerThread : public ::testing::Test {
protected:
    void SetUp() override {
        oldHook_ = plSetMessageBoxHook(quietBox);
        ASSERT_TRUE(peer_.ok());
        handle_ = dlopen(peer_.path().c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle_, nullptr);
        QvsEngine e{reinterpret_cast<NetSqlCallFn>(dlsym(handle_, "sqlCall")),
                    reinterpret_cast<NetAllocDcbFn>(dlsym(handle_, "sviAllocDCB")),
                    reinterpret_cast<NetFreeDcbFn>(dlsym(handle_, "sviFreeDCB"))};
        out_ = std::tmpfile();
        QvsOptions o = qvsDefaultOptions();
        o.out = out_;
        o.maxConnections = 2;
        o.maxPending = 2;
        o.loginTimeoutMs = 1500;
        char err[200];
        owner_ = qvsOpen(o, e, err, sizeof err);
        server_ = owner_.get();
        ASSERT_NE(server_, nullptr) << err;
        thread_ = std::thread([this] { qvsRun(server_); });
    }
    void TearDown() override {
        if (server_ != nullptr) {
            qvsRequestStop(server_);
            thread_.join();
            owner_.reset();
        }
        EXPECT_EQ(output().find(kPassword), std::string::npos);
        if (out_ != nullptr) std::fclose(out_);
        if (handle_ != nullptr) dlclose(handle_);
        plSetMessageBoxHook(oldHook_);
    }

    std::string output() {
        std::string text;
        if (out_ == nullptr) return text;
        std::fflush(out_);
        std::rewind(out_);
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) text.append(buf, n);
        std::fseek(out_, 0, SEEK_END);
        return text;
    }
    // Waits until every connection has ended.
    bool idle() {
        for (int i = 0; i < 300; ++i) {
            if (qvsOpenConnections(server_) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    int port() const { return qvsPort(server_); }

    TuWinDirScope win_;
    ScriptedPeer peer_;
    void* handle_ = nullptr;
    std::FILE* out_ = nullptr;
    std::unique_ptr<QvsServer, void (*)(QvsServer*)> owner_{nullptr, nullptr};
    QvsServer* server_ = nullptr;
    std::thread thread_;
    PlMessageBoxHook oldHook_ = nullptr;
};

// The client's TCP transport through the server to the engine: the login
// with w3 0 and the password as given, a request relayed, a connection
// request that names another session answered with 6104 without reaching
// the engine, and the disconnect that ends the session and the connection.
TEST_F(ServerThread, TransportThroughServer) {
    peer_.add(tuReply(0, 0, 7));
    peer_.add(tuReply(0, 0, 11, 12, 13));
    TuPeerReply bye = tuReply(0);
    bye.sessionEnded = 1;
    peer_.add(bye);
    tuWriteServerConfig(win_.dir().path(), "DB1", port());
    MessageBlock b;
    netInitBlock(&b);
    std::int32_t sid = 0;
    ASSERT_EQ(netConnect(&b, "DB1", "USER", kPassword, &sid, NET_CONNECT_PLAIN, 2), 0);
    EXPECT_EQ(sid, 7);
    EXPECT_EQ(b.swap, 0);

    auto call = [&](const RequestHeader& h, ReplyHeader* rh) {
        EXPECT_EQ(netPut(&b, &h, utSwapRequestHeader, sizeof h), 0);
        EXPECT_EQ(netFlush(&b), 0);
        NetArmed armed(&b);
        return netGet(&b, rh, utSwapReplyHeader, sizeof *rh);
    };
    ReplyHeader rh{};
    ASSERT_EQ(call(netRequestHeader(NET_REQ_COMMIT, 0, 0, 0, sid), &rh), 0);
    EXPECT_EQ(rh.code, 0);
    EXPECT_EQ(rh.c, 13);
    ASSERT_EQ(call(netRequestHeader(NET_REQ_ROLLBACK, 0, 0, 0, sid + 1), &rh), 0);
    EXPECT_EQ(rh.code, ERR_SQL_INTERNAL);
    ASSERT_EQ(netGetErrorBlock(&b, rh.code), 0);
    EXPECT_EQ(netDisconnect(&b, sid, 0), 0);
    EXPECT_EQ(b.tcp.socket, -1);
    ASSERT_TRUE(idle());

    const auto& rq = peer_.requests();
    ASSERT_EQ(rq.size(), 3u);
    EXPECT_EQ(rq[0].decoded.kind, NET_REQ_CONNECT);
    EXPECT_EQ(rq[0].decoded.w3, NET_LOGIN_OVER_TCP);
    LoginBody lb{};
    ASSERT_EQ(netUnpackLoginBody(&lb, rq[0].body.data(), static_cast<int>(rq[0].body.size())), 0);
    EXPECT_STREQ(lb.password, kPassword);
    EXPECT_EQ(rq[1].decoded.kind, NET_REQ_COMMIT);
    EXPECT_EQ(rq[2].decoded.kind, NET_REQ_DISCONNECT);
    EXPECT_EQ(peer_.state().allocs, 1);
    EXPECT_EQ(peer_.state().frees, 1);
    EXPECT_EQ(peer_.state().badFrees, 0);
    netClose(&b);
}

// Headers that fail their checks, and requests before a login, close the
// connection; none of them reaches the engine.
TEST_F(ServerThread, MalformedHeadersClose) {
    struct Case {
        const char* what;
        bool loginFirst;
        RequestHeader header;
    };
    auto h = [](int kind, int w1 = 0, int w2 = 0, int w3 = 0, std::int32_t e = 0) {
        return netRequestHeader(kind, w1, w2, w3, 1, e);
    };
    RequestHeader badMagic = h(NET_REQ_CONNECT, 10, 0, 0, NET_PROTOCOL_VERSION);
    badMagic.magic = NET_REPLY_MAGIC;
    const Case cases[] = {
        {"bad magic", false, badMagic},
        {"kind 0", false, h(0)},
        {"kind 21", false, h(21)},
        {"kind -1", true, h(-1)},
        {"login body 3", false, h(NET_REQ_CONNECT, 3)},
        {"login body 257", false, h(NET_REQ_CONNECT, 257)},
        {"commit before login", false, h(NET_REQ_COMMIT)},
        {"prepare before login", false, h(NET_REQ_PREPARE, 5)},
        {"second login", true, h(NET_REQ_CONNECT, 10, 0, 0, NET_PROTOCOL_VERSION)},
        {"prepare text 0", true, h(NET_REQ_PREPARE, 0)},
        {"exec direct text -1", true, h(NET_REQ_EXEC_DIRECT, -1)},
        {"execute 1 MiB + 1", true, h(NET_REQ_EXECUTE, 0, 0, -1, NET_PARAM_BLOCK_MAX + 1)},
        {"execute negative", true, h(NET_REQ_EXECUTE, 0, 0, -1, -5)},
        {"put data negative", true, h(NET_REQ_PUT_DATA, 1, 0, 0, -1)},
        {"put data 1 MiB + 1", true, h(NET_REQ_PUT_DATA, 0, 0, 0, NET_PUT_PIECE_MAX + 1)},
        {"option text 80", true, h(NET_REQ_SET_CONNECT_OPTION, 1123, 0, 0, 80)},
        {"statistics w2 -1", true, h(NET_REQ_STATISTICS, 1, -1, 1)},
        {"special columns w3 -1", true, h(NET_REQ_SPECIAL_COLUMNS, 1, 1, -1)},
    };
    int logins = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.loginFirst) {
            peer_.add(tuReply(0, 0, 1));
            ++logins;
        }
        RawClient cl(port());
        ASSERT_TRUE(cl.ok());
        ASSERT_TRUE(cl.handshake());
        if (c.loginFirst) {
            ASSERT_TRUE(cl.login());
            ASSERT_EQ(cl.read(20).size(), 20u);
        }
        cl.sendHeader(c.header);
        EXPECT_TRUE(cl.closedWithin());
    }
    ASSERT_TRUE(idle());
    EXPECT_EQ(peer_.requests().size(), static_cast<std::size_t>(logins));
    EXPECT_EQ(peer_.state().allocs, peer_.state().frees);
}

// The bounds themselves are accepted: the body is read to its length and
// the request relayed.
TEST(ServerChecks, BodyLengthRule) {
    struct Case {
        RequestHeader h;
        NetHeaderFault fault;
        std::int32_t length;
    } cases[] = {
        {netRequestHeader(NET_REQ_CONNECT, 4), NET_HEADER_OK, 4},
        {netRequestHeader(NET_REQ_CONNECT, 256), NET_HEADER_OK, 256},
        {netRequestHeader(NET_REQ_PREPARE, 32767), NET_HEADER_OK, 32767},
        {netRequestHeader(NET_REQ_EXECUTE, 0, 8192, -1, 0, 100), NET_HEADER_OK, 100},
        {netRequestHeader(NET_REQ_EXECUTE, 0, 8192, 3, 0, NET_PARAM_BLOCK_MAX), NET_HEADER_OK, NET_PARAM_BLOCK_MAX + 8},
        {netRequestHeader(NET_REQ_PUT_DATA, 1, 0, 0, 0, 10), NET_HEADER_OK, 10},
        {netRequestHeader(NET_REQ_PUT_DATA, 0, 0, 0, 0, 10), NET_HEADER_OK, 18},
        {netRequestHeader(NET_REQ_GET_DATA, 1), NET_HEADER_OK, 16},
        {netRequestHeader(NET_REQ_SET_CURSOR_NAME), NET_HEADER_OK, 18},
        {netRequestHeader(NET_REQ_SET_CONNECT_OPTION, 1123, 0, 0, 0, 79), NET_HEADER_OK, 79},
        {netRequestHeader(NET_REQ_SET_CONNECT_OPTION, 1101, 0, 0, 0, 100000), NET_HEADER_OK, 0},
        {netRequestHeader(NET_REQ_STATISTICS, 1, 2, 3), NET_HEADER_OK, 14},
        {netRequestHeader(NET_REQ_FETCH, 0, 8192), NET_HEADER_OK, 0},
        {netRequestHeader(NET_REQ_GET_STMT_OPTION, 1105), NET_HEADER_OK, 0},
        {netRequestHeader(NET_REQ_PREPARE, 0), NET_HEADER_LENGTH, 0},
        {netRequestHeader(21), NET_HEADER_KIND, 0},
    };
    for (const Case& c : cases) {
        std::int32_t n = -1;
        EXPECT_EQ(netcsRequestBodyLength(c.h, &n), c.fault) << c.h.kind << " " << c.h.w1;
        EXPECT_EQ(n, c.length) << c.h.kind;
    }
}

// A failed login is answered whole and the connection closed; a body that
// ends early closes too; connections that have not logged in have a bound
// of their own, and a new one closes the oldest of them.
TEST_F(ServerThread, FailedLoginShortBodyAndLimit) {
    peer_.add(tuErrorReply(20912, 5, "svconn", "incompatible version"));
    {
        RawClient cl(port());
        ASSERT_TRUE(cl.handshake());
        ASSERT_TRUE(cl.login());
        std::vector<unsigned char> reply = cl.read(128);
        ASSERT_EQ(reply.size(), 128u);
        EXPECT_EQ(netDecodeReplyHeader(reply.data()).code, 20912);
        EXPECT_TRUE(cl.closedWithin());
    }
    {
        RawClient cl(port());
        ASSERT_TRUE(cl.handshake());
        ASSERT_TRUE(cl.sendHeader(netRequestHeader(NET_REQ_CONNECT, 40, 0, 0, 0, NET_PROTOCOL_VERSION)));
        ASSERT_TRUE(cl.send("abc", 3));
    }
    ASSERT_TRUE(idle());
    EXPECT_EQ(peer_.requests().size(), 1u);
    RawClient a(port()), b(port());
    ASSERT_TRUE(a.handshake());
    ASSERT_TRUE(b.handshake());
    RawClient c(port());
    ASSERT_TRUE(c.handshake());
    EXPECT_TRUE(a.closedWithin());
    EXPECT_TRUE(b.ok());
}

// A session slot is taken by a successful login only: a login that finds
// every slot taken is answered with 21528 without reaching the engine, and
// a slot comes free with its session's end.
TEST_F(ServerThread, SlotsAreTakenByLogins) {
    peer_.add(tuReply(0, 0, 1));
    peer_.add(tuReply(0, 0, 1));
    RawClient a(port()), b(port());
    for (RawClient* cl : {&a, &b}) {
        ASSERT_TRUE(cl->handshake());
        ASSERT_TRUE(cl->login());
        ASSERT_EQ(cl->read(20).size(), 20u);
    }
    EXPECT_EQ(qvsLoggedIn(server_), 2);
    {
        RawClient c(port());
        ASSERT_TRUE(c.handshake());
        ASSERT_TRUE(c.login());
        std::vector<unsigned char> reply = c.read(128);
        ASSERT_EQ(reply.size(), 128u);
        EXPECT_EQ(netDecodeReplyHeader(reply.data()).code, ERR_CANT_FK_SRV);
        EXPECT_TRUE(c.closedWithin());
    }
    EXPECT_EQ(peer_.requests().size(), 2u);
    TuPeerReply bye = tuReply(0);
    bye.sessionEnded = 1;
    peer_.add(bye);
    ASSERT_TRUE(a.sendHeader(netRequestHeader(NET_REQ_DISCONNECT, 0, 0, 0, 1)));
    ASSERT_EQ(a.read(20).size(), 20u);
    EXPECT_TRUE(a.closedWithin());
    for (int i = 0; i < 300 && qvsLoggedIn(server_) != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    peer_.add(tuReply(0, 0, 1));
    RawClient d(port());
    ASSERT_TRUE(d.handshake());
    ASSERT_TRUE(d.login());
    std::vector<unsigned char> reply = d.read(20);
    ASSERT_EQ(reply.size(), 20u);
    EXPECT_EQ(netDecodeReplyHeader(reply.data()).code, 0);
    EXPECT_EQ(qvsLoggedIn(server_), 2);
}

// The login deadline covers the whole way to the login: a connection that
// stays silent, or trickles its header byte by byte, is closed when it
// passes.
TEST_F(ServerThread, TheLoginDeadlineCoversTheWholeLogin) {
    for (bool trickle : {false, true}) {
        SCOPED_TRACE(trickle);
        RawClient cl(port());
        ASSERT_TRUE(cl.handshake());
        bool closed = false;
        for (int i = 0; i < 40 && !closed; ++i) {
            if (trickle) {
                const unsigned char byte = 0x53;
                cl.send(&byte, 1);
            }
            closed = cl.closedWithin(200);
        }
        EXPECT_TRUE(closed);
    }
    ASSERT_TRUE(idle());
    EXPECT_NE(output().find("no login within the login timeout"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The program, started on 127.0.0.1 with a free port.

// Against the program: its first line is its port; a login with a known
// password that fails is closed, malformed headers close, and on SIGTERM it
// exits 0 with no trace of the password in anything it wrote.
void checkProgram(const char* path) {
    PlMessageBoxHook old = plSetMessageBoxHook(quietBox);
    TuWinDirScope win;
    TuServerProcess sp(path, {"--port", "0"});
    ASSERT_GT(sp.port(), 0) << sp.output();
    {
        // The TCP transport's login; the engine without a script (or without
        // a database) refuses it, and the server closes.
        tuWriteServerConfig(win.dir().path(), "DB1", sp.port());
        MessageBlock b;
        netInitBlock(&b);
        std::int32_t sid = 0;
        int rc = netConnect(&b, "DB1", "USER", kPassword, &sid, NET_CONNECT_PLAIN, 2);
        if (rc == 0) {
            EXPECT_EQ(netDisconnect(&b, sid, 0), 0);
        } else {
            EXPECT_GE(rc, NET_CODE_FAILURE);
            EXPECT_EQ(b.tcp.socket, -1);
        }
        netClose(&b);
    }
    for (int kind : {0, 21, static_cast<int>(NET_REQ_COMMIT)}) {
        RawClient cl(sp.port());
        ASSERT_TRUE(cl.handshake());
        cl.sendHeader(netRequestHeader(kind));
        EXPECT_TRUE(cl.closedWithin()) << kind;
    }
    {
        RawClient cl(sp.port());
        ASSERT_TRUE(cl.handshake());
        ASSERT_TRUE(cl.sendHeader(netRequestHeader(NET_REQ_CONNECT, 300, 0, 0, 0, NET_PROTOCOL_VERSION)));
        EXPECT_TRUE(cl.closedWithin());
    }
    EXPECT_EQ(sp.stop(), 0) << sp.output();
    const std::string output = sp.output();
    EXPECT_EQ(output.find(kPassword), std::string::npos) << output;
    EXPECT_NE(output.find("stopped"), std::string::npos) << output;
    plSetMessageBoxHook(old);
}

TEST(ServerProgram, ScriptedEngine) { checkProgram(QVS_TEST_SERVER); }

#ifdef QVS_SERVER
TEST(ServerProgram, SqlEngine) { checkProgram(QVS_SERVER); }
#endif

}  // namespace
