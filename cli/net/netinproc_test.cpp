// The in-process transport against the scripted peer: the login and logout
// images, requests and replies of several pieces, the magic check, the
// loader's failures, the transport switch, the start-mode repeat, kept
// replies of ended sessions, and two sessions sharing one loaded library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/net/netmsg.h"
#include "cli/net/netmul.h"
#include "plat/plmsgbox.h"
#include "testutil/tupeer.h"
#include "testutil/tuserver.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Message boxes shown during a test.
struct Box {
    // Copies of the strings, so a box can be checked after the call that showed it has returned.
    std::string text, caption;
    unsigned flags;
};
// Global because the hook is a plain function without a context argument. Tests outside the
// fixture must clear it themselves.
std::vector<Box> gBoxes;
// Stands in for the real box: it answers OK at once, so no test waits for a user, and turns null
// strings into empty ones.
int recordBox(const char* text, const char* caption, unsigned flags) {
    gBoxes.push_back({text ? text : "", caption ? caption : "", flags});
    return PL_IDOK;
}

// Gives each test a scripted peer as the engine, a configuration directory of its own and recorded
// message boxes. A test queues the replies first, then makes the calls that consume them, and must
// end its sessions before it returns.
class NetInProc : public ::testing::Test {
protected:
    void SetUp() override {
        gBoxes.clear();
        oldHook_ = plSetMessageBoxHook(recordBox);
        ASSERT_TRUE(peer_.ok()) << peer_.path();
    }
    void TearDown() override {
        plSetMessageBoxHook(oldHook_);
        // The session count belongs to the process and not to a block, so a session left open here
        // would also upset the tests that follow.
        EXPECT_EQ(netmulLiveSessions(), 0);
    }

    std::unique_ptr<MessageBlock> newBlock() {
        auto b = std::make_unique<MessageBlock>();
        netInitBlock(b.get());
        return b;
    }
    // Logs in through the switch (no configuration file: in-process).
    int login(MessageBlock* b, std::int32_t a, std::int32_t* sid, int code = 0) {
        // The reply is queued before the call because the peer answers inside netConnect. The
        // third argument of tuReply comes back as the session id.
        peer_.add(tuReply(code, 0, a));
        return netConnect(b, "DB1", "U", "", sid, NET_CONNECT_PLAIN, 5);
    }
    // The scripted reply has to report the session as ended; that is what lets the transport free
    // the session block and, after the last session, unload the library.
    int logout(MessageBlock* b, std::int32_t sid) {
        TuPeerReply r = tuReply(0);
        r.sessionEnded = 1;
        peer_.add(r);
        return netDisconnect(b, sid, 0);
    }

    // Declared before the peer, so the directory is set up first and outlives it.
    TuWinDirScope win_;
    ScriptedPeer peer_;
    PlMessageBoxHook oldHook_ = nullptr;
};

TEST_F(NetInProc, LoginAndLogoutImages) {
    auto b = newBlock();
    // A value no login returns, so the check below proves that the id was stored.
    std::int32_t sid = -7;
    ASSERT_EQ(login(b.get(), 1, &sid), 0);
    EXPECT_EQ(sid, 1);
    EXPECT_EQ(b->mode, NET_MODE_IN_PROCESS);
    EXPECT_EQ(netmulEngineLoaded(), 1);
    EXPECT_EQ(netmulLiveSessions(), 1);
    ASSERT_EQ(peer_.requests().size(), 1u);
    const TuPeerRequest& rq = peer_.requests()[0];
    // After the magic come kind 10, body length 13, mode 0 and w3 1, two bytes each, then id 0 and
    // the protocol version 0x0200, four bytes each, low byte first.
    EXPECT_EQ(rq.header, (Bytes{'S', 'Q', 'S', 'Q', 10, 0, 13, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0}));
    // Each string carries its length in front, an empty password being a lone 0: 4 + 2 + 1 + 6
    // bytes make the 13 of the header. The last string is the client name, fixed for in-process
    // logins.
    EXPECT_EQ(rq.body, (Bytes{3, 'D', 'B', '1', 1, 'U', 0, 5, 'l', 'o', 'c', 'a', 'l'}));
    EXPECT_NE(rq.session, nullptr);
    // The peer was handed the very session block that the message block holds.
    EXPECT_EQ(rq.session, b->mul.session);

    ASSERT_EQ(logout(b.get(), sid), 0);
    const TuPeerRequest& out = peer_.requests()[1];
    // Kind 11 has no body, so w1 is 0; the session id 1 stands in the four bytes after w3.
    EXPECT_EQ(out.header, (Bytes{'S', 'Q', 'S', 'Q', 11, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(out.body.empty());
    EXPECT_EQ(b->mul.session, nullptr);
    EXPECT_EQ(peer_.state().frees, 1);
    EXPECT_EQ(peer_.state().badFrees, 0);
    EXPECT_EQ(netmulEngineLoaded(), 0);
}

TEST_F(NetInProc, FailedLoginKeepsTheEngineErrorAndFreesTheSession) {
    auto b = newBlock();
    // The arguments are the code, the source line, the source file, the text and the first value,
    // which the checks below find again in the block's error.
    TuPeerReply r = tuErrorReply(812, 431, "svconn.cpp", "user or password is wrong", 9);
    r.sessionEnded = 1;
    peer_.add(r);
    std::int32_t sid = -7;
    EXPECT_EQ(netConnect(b.get(), "DB1", "SYSADM", "pw", &sid, NET_CONNECT_PLAIN, 0), 812);
    EXPECT_EQ(sid, 0);
    EXPECT_EQ(b->error.code, 812);
    EXPECT_EQ(b->error.line, 431);
    EXPECT_EQ(b->error.value1, 9);
    EXPECT_STREQ(b->error.text, "user or password is wrong");
    // Compared by length, 10 characters, so the check does not rely on a terminator.
    EXPECT_EQ(std::string(b->error.file, 10), "svconn.cpp");
    // The name lies in the message block's own store and so stays readable once the engine's
    // session is gone.
    EXPECT_EQ(b->error.file, b->fileStore);
    EXPECT_EQ(b->mul.session, nullptr);
    EXPECT_EQ(peer_.state().frees, 1);

    // A failed login whose engine forgot to end the session: it is freed anyway.
    auto c = newBlock();
    peer_.add(tuErrorReply(812, 1, "svconn", "again"));
    EXPECT_EQ(netConnect(c.get(), "DB1", "SYSADM", "pw", &sid, NET_CONNECT_PLAIN, 0), 812);
    EXPECT_EQ(c->mul.session, nullptr);
    // The peer's counters run on through the test, so this is one free for each of the two failed
    // logins.
    EXPECT_EQ(peer_.state().frees, 2);
    EXPECT_EQ(peer_.state().badFrees, 0);
}

TEST_F(NetInProc, RequestAndReplyOfSeveralPieces) {
    auto b = newBlock();
    std::int32_t sid = 0;
    ASSERT_EQ(login(b.get(), 1, &sid), 0);

    // Reply: header, an 18-byte cursor name, a 6-byte describe block, a 9-byte row block.
    TuPeerReply r = tuReply(0, NET_FLAG_CURSOR_NAME | NET_FLAG_DESCRIBE | NET_FLAG_ROWS, 6, 9, -1);
    // The cursor name is padded with blanks to the fixed 18 bytes that the skip below passes over.
    r.pieces.push_back(tuBytes("SQL_CUR0001       ", 18));
    r.pieces.push_back(Bytes{1, 2, 3, 4, 5, 6});
    r.pieces.push_back(Bytes{10, 11, 12, 13, 14, 15, 16, 17, 18});
    peer_.add(r);

    const char* sql[] = {"SELECT * ", "FROM ", "SYSTABLE"};
    // The header announces the sum of the three text pieces, 9 + 5 + 8 = 22, though they are put
    // one at a time.
    RequestHeader h = netRequestHeader(NET_REQ_EXEC_DIRECT, 22, 0, NET_ROW_BLOCK_SIZE, 3, 0);
    ASSERT_EQ(netPut(b.get(), &h, utSwapRequestHeader, sizeof h), 0);
    for (const char* s : sql) ASSERT_EQ(netPut(b.get(), s, nullptr, static_cast<int>(std::strlen(s))), 0);
    ASSERT_EQ(netFlush(b.get()), 0);
    // Request 0 is the login, so the statement is request 1.
    ASSERT_EQ(peer_.requests().size(), 2u);
    const TuPeerRequest& rq = peer_.requests()[1];
    EXPECT_EQ(rq.decoded.kind, NET_REQ_EXEC_DIRECT);
    EXPECT_EQ(rq.decoded.w3, NET_ROW_BLOCK_SIZE);
    EXPECT_EQ(std::string(rq.body.begin(), rq.body.end()), "SELECT * FROM SYSTABLE");

    {
        // While this scope is armed, a read that fails throws instead of returning its code. It
        // closes before the logout, which arms the block for itself.
        NetArmed arm(b.get());
        ReplyHeader rh{};
        ASSERT_EQ(netGet(b.get(), &rh, utSwapReplyHeader, sizeof rh), 0);
        EXPECT_EQ(rh.flags, NET_FLAG_CURSOR_NAME | NET_FLAG_DESCRIBE | NET_FLAG_ROWS);
        ASSERT_EQ(netSkip(b.get(), NET_CURSOR_NAME_LEN), 0);  // the cursor name is not wanted
        unsigned char describe[6], rows[9];
        // Reads need not match the pieces: 4 bytes, then 2, use up the 6-byte describe block, the
        // second read going on where the first stopped.
        ASSERT_EQ(netGet(b.get(), describe, nullptr, 4), 0);  // split across piece ends
        ASSERT_EQ(netGet(b.get(), describe + 4, nullptr, 2), 0);
        ASSERT_EQ(netGet(b.get(), rows, nullptr, 9), 0);
        EXPECT_EQ(Bytes(describe, describe + 6), (Bytes{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(rows[8], 18);
        // Nothing is left over, so the skip and the reads together took exactly the 18 + 6 + 9
        // bytes behind the header.
        EXPECT_EQ(netmulReadable(b.get()), 0);
    }
    ASSERT_EQ(logout(b.get(), sid), 0);
}

TEST_F(NetInProc, PieceLimitOnTheWayToThePeer) {
    auto b = newBlock();
    std::int32_t sid = 0;
    ASSERT_EQ(login(b.get(), 1, &sid), 0);
    peer_.add(tuReply(0));
    // For a put-data request w1 1 marks the first piece, which has no row id, so the body is just
    // the 15 bytes given in the last argument.
    RequestHeader h = netRequestHeader(NET_REQ_PUT_DATA, 1, 0, 0, 0, 15);
    Bytes data(15, 'x');
    // Header and 15 body pieces: 16 in all, accepted.
    ASSERT_EQ(netPut(b.get(), &h, nullptr, sizeof h), 0);
    // One byte for each put, so the number of pieces and not the number of bytes reaches the
    // limit.
    for (int i = 0; i < 15; ++i) ASSERT_EQ(netPut(b.get(), &data[static_cast<std::size_t>(i)], nullptr, 1), 0);
    ASSERT_EQ(netFlush(b.get()), 0);
    EXPECT_EQ(peer_.requests().back().body, data);
    ReplyHeader rh{};
    ASSERT_EQ(netGet(b.get(), &rh, nullptr, sizeof rh), 0);

    // A 17th piece: refused, and the flush reports it without calling the peer.
    std::size_t before = peer_.requests().size();
    netPut(b.get(), &h, nullptr, sizeof h);
    for (int i = 0; i < 15; ++i) netPut(b.get(), &data[0], nullptr, 1);
    EXPECT_EQ(netPut(b.get(), &data[0], nullptr, 1), ERR_NET_OVERFLOW);
    // The flush repeats the error of the refused put, so a caller that ignores the results of its
    // puts still learns of it.
    EXPECT_EQ(netFlush(b.get()), ERR_NET_OVERFLOW);
    EXPECT_EQ(peer_.requests().size(), before);
    // The refused request is gone: the next one reaches the peer alone.
    ASSERT_EQ(logout(b.get(), sid), 0);
    EXPECT_EQ(peer_.requests().back().decoded.kind, NET_REQ_DISCONNECT);
    EXPECT_TRUE(peer_.requests().back().body.empty());
}

TEST_F(NetInProc, WrongMagicNeverReachesThePeer) {
    auto b = newBlock();
    std::int32_t sid = 0;
    ASSERT_EQ(login(b.get(), 1, &sid), 0);
    RequestHeader h = netRequestHeader(NET_REQ_COMMIT, 0, 0, 0, sid);
    // The right magic reads 0x51535153 as a number, so only the first byte differs.
    h.magic = 0x51535154;
    netPut(b.get(), &h, nullptr, sizeof h);
    EXPECT_EQ(netFlush(b.get()), ERR_NET_INV_RB);
    // The error keeps the magic that was found, for diagnosis.
    EXPECT_EQ(b->error.value1, 0x51535154);
    // A request shorter than its header is refused too.
    netPut(b.get(), &h, nullptr, 12);
    // The header still has the wrong magic, yet the result is the underflow: the length is checked
    // first, since 12 bytes are no whole header.
    EXPECT_EQ(netFlush(b.get()), ERR_NET_UNDERFLOW);
    // Only the login got through; neither refused flush called the peer.
    EXPECT_EQ(peer_.requests().size(), 1u);
    ASSERT_EQ(logout(b.get(), sid), 0);
}

// Random requests, cut into random pieces: the peer sees exactly the bytes
// that were put, and only when they begin with a whole header of the right
// magic.
TEST_F(NetInProc, RandomRequestsReachThePeerOnlyWithTheMagic) {
    auto b = newBlock();
    std::int32_t sid = 0;
    ASSERT_EQ(login(b.get(), 1, &sid), 0);
    // A fixed seed, so a failing round comes back in the next run.
    std::mt19937 rng(9103);
    for (int round = 0; round < 300; ++round) {
        // Sizes run from 0 to 59, so about a third of the requests are shorter than the 20-byte
        // header.
        Bytes request(rng() % 60);
        for (auto& ch : request) ch = static_cast<unsigned char>(rng());
        // Random bytes would hardly ever form the magic, so two out of three requests that have
        // room for it get it written in.
        if (request.size() >= 4 && rng() % 3 != 0) std::memcpy(request.data(), "SQSQ", 4);
        // The two outer cuts are fixed and up to NET_MAX_PIECES - 1 inner ones are added, so the
        // piece limit is never passed. Equal cuts give pieces of length 0, which must be accepted:
        // size 30 with cuts 0, 12, 12, 30 puts 12, 0 and 18 bytes.
        std::vector<std::size_t> cuts = {0, request.size()};
        int pieces = 1 + static_cast<int>(rng() % NET_MAX_PIECES);
        for (int i = 1; i < pieces; ++i) cuts.push_back(rng() % (request.size() + 1));
        std::sort(cuts.begin(), cuts.end());
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
            ASSERT_EQ(netPut(b.get(), request.data() + cuts[i], nullptr, static_cast<int>(cuts[i + 1] - cuts[i])), 0);
        // Queued before it is known whether the request will get through; a refused round takes it
        // back below.
        peer_.add(tuReply(0));
        std::size_t seen = peer_.requests().size();
        int rc = netFlush(b.get());
        // The same order as in the flush: a short request is an underflow even when it starts with
        // the right magic.
        if (request.size() < sizeof(RequestHeader)) {
            ASSERT_EQ(rc, ERR_NET_UNDERFLOW);
        } else if (std::memcmp(request.data(), "SQSQ", 4) != 0) {
            ASSERT_EQ(rc, ERR_NET_INV_RB);
        } else {
            ASSERT_EQ(rc, 0);
            ASSERT_EQ(peer_.requests().size(), seen + 1);
            const TuPeerRequest& rq = peer_.requests().back();
            ASSERT_EQ(rq.header, Bytes(request.begin(), request.begin() + 20));
            ASSERT_EQ(rq.body, Bytes(request.begin() + 20, request.end()));
            // The reply is read to its end, so the next round starts with nothing pending.
            ReplyHeader rh{};
            ASSERT_EQ(netGet(b.get(), &rh, nullptr, sizeof rh), 0);
            continue;
        }
        ASSERT_EQ(peer_.requests().size(), seen);
        // The peer was not called and its reply is still queued. Left there, it would answer a
        // later request, and in the end the logout would get a reply that does not end the
        // session.
        peer_.state().script.pop_back();
    }
    ASSERT_EQ(logout(b.get(), sid), 0);
}

TEST_F(NetInProc, LostSessionReplyIsReadFromTheKeptCopy) {
    auto b = newBlock();
    std::int32_t sid = 0;
    ASSERT_EQ(login(b.get(), 1, &sid), 0);
    // A 128-byte reply of a lost session: the pieces live in the peer's
    // session block, which the flush frees.
    TuPeerReply r = tuErrorReply(20005, 77, "svmain", "session lost");
    r.sessionEnded = 1;
    peer_.add(r);
    RequestHeader h = netRequestHeader(NET_REQ_COMMIT, 0, 0, 0, sid);
    netPut(b.get(), &h, nullptr, sizeof h);
    // The flush succeeds because the exchange itself worked; the loss of the session shows only in
    // the code of the reply.
    ASSERT_EQ(netFlush(b.get()), 0);
    EXPECT_EQ(b->mul.session, nullptr);
    EXPECT_EQ(netmulLiveSessions(), 0);
    // The transport has acted on the engine's mark and cleared it, so the next flush does not try
    // to end the session again.
    EXPECT_EQ(b->sessionEnded, 0);
    ReplyHeader rh{};
    ErrorBlock eb{};
    {
        // Header and error block are read after the session was freed, so these bytes can only
        // come from the copy.
        NetArmed arm(b.get());
        ASSERT_EQ(netGet(b.get(), &rh, nullptr, sizeof rh), 0);
        ASSERT_EQ(netGet(b.get(), &eb, nullptr, sizeof eb), 0);
    }
    EXPECT_EQ(rh.code, 20005);
    EXPECT_EQ(eb.line, 77);
    EXPECT_STREQ(eb.text, "session lost");
    // A request after the end reaches the engine without a session block.
    netPut(b.get(), &h, nullptr, sizeof h);
    // No reply is scripted for this request, and the code checked below is what the peer answers.
    // No logout follows, as there is no session left to end.
    ASSERT_EQ(netFlush(b.get()), 0);
    EXPECT_EQ(peer_.requests().back().session, nullptr);
    ASSERT_EQ(netGet(b.get(), &rh, nullptr, sizeof rh), 0);
    EXPECT_EQ(rh.code, ERR_SQL_INTERNAL);
}

TEST_F(NetInProc, EndedSessionWithAReplyTooLongToKeep) {
    auto b = newBlock();
    std::int32_t sid = 0;
    ASSERT_EQ(login(b.get(), 1, &sid), 0);
    TuPeerReply r = tuErrorReply(20005, 77, "svmain", "session lost");
    r.pieces.push_back(Bytes(129, 0x5A));  // 20 + 108 + 129 = 257 bytes
    r.sessionEnded = 1;
    peer_.add(r);
    RequestHeader h = netRequestHeader(NET_REQ_COMMIT, 0, 0, 0, sid);
    netPut(b.get(), &h, nullptr, sizeof h);
    EXPECT_EQ(netFlush(b.get()), ERR_NET_OVERFLOW);
    // The header and the error block, 20 + 108 = 128 bytes, had been kept when the piece of 129 no
    // longer fitted.
    EXPECT_EQ(b->error.value1, 128);
    EXPECT_EQ(b->error.value2, 129);
    // The session is freed even though the flush fails, so the caller has nothing to clean up.
    EXPECT_EQ(b->mul.session, nullptr);
    // Nothing of the freed reply is left to read.
    EXPECT_EQ(netmulReadable(b.get()), 0);
}

TEST_F(NetInProc, EngineSideFailureIsCaughtInTheEngineLibrary) {
    auto b = newBlock();
    std::int32_t sid = 0;
    ASSERT_EQ(login(b.get(), 1, &sid), 0);
    TuPeerReply r;
    r.readBody = 100;  // the body has 4 bytes
    peer_.add(r);
    // The header promises 100 bytes and only 4 are put. The in-process flush does not compare the
    // two, so the shortage first shows when the peer reads the body.
    RequestHeader h = netRequestHeader(NET_REQ_PREPARE, 100, 0, 0, 0);
    netPut(b.get(), &h, nullptr, sizeof h);
    netPut(b.get(), "SELE", nullptr, 4);
    b->armed = 1;  // whatever the engine does with the word, the client's survives
    // The failure ends inside the engine library and does not cross into the client, so the flush
    // reports success.
    EXPECT_EQ(netFlush(b.get()), 0);
    EXPECT_EQ(b->armed, 1);
    // Set by hand without a NetArmed scope, so it must be cleared by hand too, before the logout.
    b->armed = 0;
    EXPECT_EQ(peer_.requests().back().caughtCode, ERR_NET_UNDERFLOW);
    ASSERT_EQ(logout(b.get(), sid), 0);
}

TEST_F(NetInProc, TwoSessionsShareTheLibraryUntilTheLastEnds) {
    auto a = newBlock();
    auto b = newBlock();
    std::int32_t sa = 0, sb = 0;
    ASSERT_EQ(login(a.get(), 1, &sa), 0);
    ASSERT_EQ(login(b.get(), 2, &sb), 0);
    EXPECT_EQ(sa, 1);
    EXPECT_EQ(sb, 2);
    EXPECT_EQ(netmulLiveSessions(), 2);
    EXPECT_NE(a->mul.session, b->mul.session);

    ASSERT_EQ(logout(a.get(), sa), 0);
    // The library is counted by live sessions and not by logouts: one of two has ended, so it must
    // stay loaded.
    EXPECT_EQ(netmulEngineLoaded(), 1);
    EXPECT_EQ(netmulLiveSessions(), 1);

    // The second session keeps working.
    peer_.add(tuReply(0));
    RequestHeader h = netRequestHeader(NET_REQ_COMMIT, 0, 0, 0, sb);
    netPut(b.get(), &h, nullptr, sizeof h);
    ASSERT_EQ(netFlush(b.get()), 0);
    ReplyHeader rh{};
    ASSERT_EQ(netGet(b.get(), &rh, nullptr, sizeof rh), 0);
    EXPECT_EQ(rh.code, 0);
    // The request still carries the second session's own block and id, untouched by the end of the
    // first.
    EXPECT_EQ(peer_.requests().back().session, b->mul.session);
    EXPECT_EQ(peer_.requests().back().decoded.id, 2);

    ASSERT_EQ(logout(b.get(), sb), 0);
    EXPECT_EQ(netmulEngineLoaded(), 0);
    EXPECT_EQ(peer_.state().allocs, 2);
    EXPECT_EQ(peer_.state().frees, 2);
    EXPECT_EQ(gBoxes.size(), 0u);
}

TEST_F(NetInProc, FailedLogoutKeepsTheLibrary) {
    auto b = newBlock();
    std::int32_t sid = 0;
    ASSERT_EQ(login(b.get(), 1, &sid), 0);
    peer_.add(tuErrorReply(6104, 5, "svconn", "busy"));
    // The reply does not mark the session as ended, so the block keeps it and the second logout
    // below can succeed. The 1 is the shutdown argument and travels in w2.
    EXPECT_EQ(netDisconnect(b.get(), sid, 1), 6104);
    EXPECT_EQ(peer_.requests().back().decoded.w2, 1);
    EXPECT_EQ(b->error.code, 6104);
    EXPECT_EQ(netmulEngineLoaded(), 1);
    ASSERT_EQ(logout(b.get(), sid), 0);
    EXPECT_EQ(netmulEngineLoaded(), 0);
}

TEST_F(NetInProc, SessionBlockRefused) {
    auto b = newBlock();
    // The peer refuses to create a session block. That happens before the login is sent, so no
    // request arrives and there is no session to log out.
    peer_.state().allocFailure = ERR_OUT_OF_MEMORY;
    std::int32_t sid = 0;
    EXPECT_EQ(netConnect(b.get(), "DB1", "U", "", &sid, NET_CONNECT_PLAIN, 0), ERR_OUT_OF_MEMORY);
    EXPECT_TRUE(peer_.requests().empty());
    EXPECT_EQ(b->mul.session, nullptr);
}

// The repeat of a "not started" login: only for the plain mode, with mode 1.
TEST_F(NetInProc, NotStartedLoginIsRepeatedWithTheStartMode) {
    struct Case {
        int mode;
        int first, second;  // replies; second -1 when no repeat is expected
        int result;
    } cases[] = {
        {NET_CONNECT_PLAIN, ERR_ENG_NOT_STR, 0, 0},
        {NET_CONNECT_PLAIN, ERR_ENG_NOT_STR, 601, 601},
        {NET_CONNECT_PLAIN, 601, -1, 601},
        {NET_CONNECT_START, ERR_ENG_NOT_STR, -1, ERR_ENG_NOT_STR},
        {NET_CONNECT_CREATE, ERR_ENG_NOT_STR, -1, ERR_ENG_NOT_STR},
    };
    for (const Case& c : cases) {
        // Starts each case with no requests and no replies, so the counts below are those of this
        // case alone.
        peer_.state() = TuPeerState{};
        TuPeerReply first = tuErrorReply(c.first, 1, "svconn", "not started");
        // The refused login ends its session, so the repeat has to begin with a new one.
        first.sessionEnded = 1;
        peer_.add(first);
        if (c.second >= 0) {
            TuPeerReply second = c.second == 0 ? tuReply(0, 0, 1) : tuErrorReply(c.second, 2, "svconn", "x");
            // A repeat that succeeds must keep its session for the logout below; one that fails
            // ends it like the first.
            second.sessionEnded = c.second == 0 ? 0 : 1;
            peer_.add(second);
        }
        auto b = newBlock();
        std::int32_t sid = 0;
        EXPECT_EQ(netConnect(b.get(), "DB1", "U", "", &sid, c.mode, 0), c.result) << c.mode;
        const auto& rq = peer_.requests();
        // A repeat that was not expected would show here as a second request, even if the final
        // code happened to match.
        ASSERT_EQ(rq.size(), c.second >= 0 ? 2u : 1u) << c.mode;
        EXPECT_EQ(rq[0].decoded.w2, c.mode);
        if (c.second >= 0) {
            EXPECT_EQ(rq[1].decoded.w2, NET_CONNECT_START);
        }
        // After a failure no session is open, and a logout would have nothing to end.
        if (c.result == 0) {
            ASSERT_EQ(logout(b.get(), sid), 0);
        }
    }
}

// The switch: a section that names DB_SvAdr (even empty) goes to TCP, which
// finds the port closed; everything else, and create mode always, in-process.
TEST_F(NetInProc, TransportSwitch) {
    struct Case {
        const char* config;  // null: no configuration file
        int mode;
        bool inProcess;
    } cases[] = {
        {nullptr, NET_CONNECT_PLAIN, true},
        {"[OTHER]\nDB_SvAdr = 127.0.0.1\n", NET_CONNECT_PLAIN, true},
        {"[DB1]\nDB_DBDir = /tmp\n", NET_CONNECT_PLAIN, true},
        {"[DB1]\nDB_SvAdr =\nDB_PTNUM = ", NET_CONNECT_PLAIN, false},
        {"[db1]\ndb_svadr = 127.0.0.1\ndb_ptnum = ", NET_CONNECT_PLAIN, false},
        {"[DB1]\nDB_SVADR = localhost ; the server\nDB_PTNUM = ", NET_CONNECT_START, false},
        {"[DB1]\nDB_SvAdr = 127.0.0.1\n", NET_CONNECT_CREATE, true},
    };
    // The server sections name a port of this machine that refuses.
    TuClosedPort closed;
    // Without a port the configuration text would be incomplete and the TCP cases would prove
    // nothing.
    ASSERT_GT(closed.port(), 0);
    for (const Case& c : cases) {
        std::string ini = win_.dir().file("qvconfig.ini");
        // The case without a configuration must not find the file of an earlier one.
        std::remove(ini.c_str());
        std::string text = c.config != nullptr ? c.config : "";
        // The texts of the TCP cases end in "DB_PTNUM = ", and the closed port completes them.
        if (!c.inProcess) text += std::to_string(closed.port()) + "\n";
        if (c.config != nullptr) win_.dir().write("qvconfig.ini", text);
        peer_.state() = TuPeerState{};
        // Queued for the TCP cases as well, where it stays unused: a login that wrongly went
        // in-process would then succeed and be noticed.
        peer_.add(tuReply(0, 0, 1));
        auto b = newBlock();
        std::int32_t sid = -1;
        // The timeout of 5 also sets the number of retries, so a refusing port is tried 6 times,
        // with pauses, before the TCP cases fail.
        int rc = netConnect(b.get(), "DB1", "U", "", &sid, c.mode, 5);
        std::string what = c.config ? c.config : "(no file)";
        if (c.inProcess) {
            EXPECT_EQ(rc, 0) << what;
            EXPECT_EQ(b->mode, NET_MODE_IN_PROCESS) << what;
            ASSERT_EQ(peer_.requests().size(), 1u) << what;
            EXPECT_EQ(peer_.requests()[0].decoded.w2, c.mode) << what;
            ASSERT_EQ(logout(b.get(), sid), 0);
        } else {
            // The refusal proves that TCP was really tried. An empty DB_SvAdr resolves to address
            // 0, which leads to this machine, so it is refused like the others.
            EXPECT_EQ(rc, ERR_CANT_CON_SRV) << what;
            EXPECT_EQ(b->mode, NET_MODE_TCP) << what;
            EXPECT_EQ(sid, 0) << what;
            EXPECT_TRUE(peer_.requests().empty()) << what;
        }
    }
}

// The loader's failures: a message box with the text and caption as they
// stand, -1, and nothing else changed.
TEST(NetLoader, MissingLibraryOrEntryPoint) {
    // This test has no fixture, so it clears the boxes and sets and restores the hook itself.
    gBoxes.clear();
    PlMessageBoxHook old = plSetMessageBoxHook(recordBox);
    TuWinDirScope win;
    // Runs one failing login and checks what it left behind. The box list is emptied at the end,
    // so the next check again expects exactly one box.
    auto check = [](const char* what) {
        MessageBlock b;
        netInitBlock(&b);
        // A copy from before the call, to show byte for byte that the loader's failure is not
        // recorded in the block's error.
        MessageBlock before = b;
        std::int32_t sid = 55;
        EXPECT_EQ(netConnect(&b, "DB1", "U", "", &sid, NET_CONNECT_PLAIN, 0), -1) << what;
        EXPECT_EQ(netmulEngineLoaded(), 0) << what;
        EXPECT_EQ(b.mul.session, nullptr) << what;
        EXPECT_EQ(std::memcmp(&b.error, &before.error, sizeof b.error), 0) << what;
        ASSERT_EQ(gBoxes.size(), 1u) << what;
        EXPECT_EQ(gBoxes[0].text, "Can't Load QVSQLR(32).DLL");
        EXPECT_EQ(gBoxes[0].caption, "API Error");
        EXPECT_EQ(gBoxes[0].flags, PL_MB_OK);
        gBoxes.clear();
    };
    netmulSetEngineLibrary("libqvnosuchengine.so");
    check("bare name");
    netmulSetEngineLibrary("/nonexistent/libqvsqlr32.so");
    check("path");
    {
        // This library loads but lacks one entry point. The login must fail before it asks for a
        // session block, hence no allocation.
        ScriptedPeer noCall("libqvtestpeer_nocall.so");
        ASSERT_TRUE(noCall.ok());
        check("no sqlCall");
        EXPECT_EQ(noCall.state().allocs, 0);
    }
    // Drops the name set above, so later tests do not inherit a library that cannot be loaded.
    netmulSetEngineLibrary(nullptr);
    plSetMessageBoxHook(old);
}

// The library is found beside the library that loads it: here, beside the
// platform library, which shares the build's library folder.
TEST(NetLoader, PathBesideALoadedLibrary) {
    char path[4096];
    // The address of a function tells which loaded library to look beside; only the folder is
    // taken from it.
    ASSERT_EQ(netLibraryBeside(reinterpret_cast<const void*>(&plMessageBox), "libqvtestpeer.so", path, sizeof path), 0);
    EXPECT_EQ(std::string(path), tuLibraryPath("libqvtestpeer.so"));
    // The path does not fit in 8 bytes, and the call fails instead of cutting it short.
    EXPECT_EQ(netLibraryBeside(reinterpret_cast<const void*>(&plMessageBox), "libqvtestpeer.so", path, 8), -1);
    // A variable on the stack has an address that belongs to no loaded library, so there is no
    // folder to start from.
    int local = 0;
    EXPECT_EQ(netLibraryBeside(&local, "x", path, sizeof path), -1);  // not inside a loaded object

    // A bare name is found (beside this code, else through the loader's search
    // path), and the library goes away after the last logout.
    TuWinDirScope win;
    {
        ScriptedPeer peer;
        ASSERT_TRUE(peer.ok());
        // Replaces the peer's own choice of library with the bare name, so the loader has to find
        // the file itself.
        netmulSetEngineLibrary("libqvtestpeer.so");
        peer.add(tuReply(0, 0, 1));
        TuPeerReply bye = tuReply(0);
        bye.sessionEnded = 1;
        peer.add(bye);
        MessageBlock b;
        netInitBlock(&b);
        std::int32_t sid = 0;
        ASSERT_EQ(netConnect(&b, "DB1", "U", "", &sid, NET_CONNECT_PLAIN, 0), 0);
        // The request arrived at this peer, so the bare name led to the same library that the peer
        // object watches.
        EXPECT_EQ(peer.requests().size(), 1u);
        ASSERT_EQ(netDisconnect(&b, sid, 0), 0);
    }
    EXPECT_EQ(netmulEngineLoaded(), 0);
}

}  // namespace
