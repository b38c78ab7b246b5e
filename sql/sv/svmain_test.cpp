// The request entry through sqlCall with sessions from sviAllocDCB and a
// double of the compile and execute steps: invalid kinds and the request
// without a session, the result classes, the new block, the statement slots
// and their refused ids, the error queue, the frame's short body, and the
// statement runner.
#include "sql/sv/svmain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/net/netmul.h"
#include "sql/sv/sverr.h"
#include "sql/sv/svframe.h"
#include "sql/svi/sviexec.h"
#include "sql/svi/svisess.h"
#include "sql/svi/svistmt.h"
#include "ut/src/uterrno.h"

namespace {

// The double of the compile and execute steps.
struct ExecDouble {
    int closeResult = 0;
    bool closeThrows = false;
    int closes = 0;
    std::vector<std::string> compiled;
    int executes = 0;
};
ExecDouble gDouble;

int dPrepare(SCMD*, const char* text, std::int32_t length) {
    gDouble.compiled.emplace_back(text, static_cast<std::size_t>(length));
    if (std::strcmp(text, "BAD") == 0) return 6000;
    if (std::strcmp(text, "WARN") == 0) return 1;
    return 0;
}
int dExecute(SCMD*, std::int32_t*) {
    ++gDouble.executes;
    return 0;
}
int dClose(SCMD*, ex_t*) {
    ++gDouble.closes;
    if (gDouble.closeThrows) throw std::runtime_error("unexpected");
    return gDouble.closeResult;
}
int dPageGet(const PredBlock*, Pool*, std::int32_t*, EvalEntry*, void*, void*, void**, void**, void**) { return 0; }
int dMatch(void*, Pool*, const ValueCell*, const char*, std::int32_t, std::int32_t, std::int32_t*) { return 0; }

ex_t* const kRoot = reinterpret_cast<ex_t*>(&gDouble);

// One exchange as the in-process transport makes it: the request's pieces
// go to the block, the block turns, the header is read off and sqlCall runs;
// the reply is what the engine left readable.
struct Reply {
    ReplyHeader h{};
    ErrorBlock e{};
    std::vector<unsigned char> bytes;
    std::string file() const { return std::string(e.file, 10); }
};

class SvCall : public ::testing::Test {
protected:
    MessageBlock mb{};
    SDCB* s = nullptr;

    void SetUp() override {
        gDouble = ExecDouble{};
        sviSetExecEntries(SviExecEntries{dPrepare, dExecute, nullptr, nullptr, dClose, dPageGet, dMatch});
        netInitBlock(&mb);
        mb.mode = NET_MODE_IN_PROCESS;
        ASSERT_EQ(sviAllocDCB(&s), 0);
    }
    void TearDown() override {
        if (s != nullptr) {
            EXPECT_EQ(sviFreeDCB(s), 0);
        }
        sviSetExecEntries(SviExecEntries{});
    }

    Reply call(SDCB* session, int kind, int w1 = 0, std::int32_t id = 0, const std::string& body = "") {
        RequestHeader h = netRequestHeader(kind, w1, 0, 0, id, 0);
        netmulPut(&mb, &h, nullptr, sizeof h);
        if (!body.empty()) netmulPut(&mb, body.data(), nullptr, static_cast<std::int32_t>(body.size()));
        netmulTurn(&mb);
        RequestHeader got{};
        EXPECT_EQ(netmulGet(&mb, &got, nullptr, sizeof got), 0);
        EXPECT_EQ(sqlCall(session, &mb, &got), 0);
        Reply r;
        r.bytes.resize(static_cast<std::size_t>(netmulReadable(&mb)));
        if (!r.bytes.empty()) netmulGet(&mb, r.bytes.data(), nullptr, static_cast<std::int32_t>(r.bytes.size()));
        if (r.bytes.size() >= 20) r.h = netDecodeReplyHeader(r.bytes.data());
        if (r.bytes.size() >= 128) r.e = netDecodeErrorBlock(r.bytes.data() + 20);
        return r;
    }
    Reply call(int kind, int w1 = 0, std::int32_t id = 0) { return call(s, kind, w1, id); }
    // An ended session is the transport's to free.
    void endedSessionFreed() {
        EXPECT_EQ(mb.sessionEnded, 1);
        mb.sessionEnded = 0;
        EXPECT_EQ(sviFreeDCB(s), 0);
        s = nullptr;
    }
    int alloc() {
        Reply r = call(NET_REQ_ALLOC_STMT);
        EXPECT_EQ(r.h.code, 0);
        return r.h.code == 0 ? r.h.a : -1;
    }
};

TEST_F(SvCall, InvalidKindsEndTheSession) {
    for (int kind : {21, -1, 0, 100, -32768}) {
        SCOPED_TRACE(kind);
        if (s == nullptr) {
            ASSERT_EQ(sviAllocDCB(&s), 0);
        }
        Reply r = call(kind);
        ASSERT_EQ(r.bytes.size(), 128u);
        EXPECT_EQ(r.h.magic, NET_REPLY_MAGIC);
        EXPECT_EQ(r.h.code, ERR_INV_SV_FUNC);
        EXPECT_EQ(r.h.flags, 0);
        EXPECT_GT(r.e.line, 0);
        EXPECT_EQ(r.file(), "svmain    ");
        endedSessionFreed();
    }
}

TEST_F(SvCall, ARequestWithoutALiveSessionGetsTheFixedReply) {
    unsigned char foreign[sizeof(SDCB)] = {};
    SDCB* freed = nullptr;
    ASSERT_EQ(sviAllocDCB(&freed), 0);
    ASSERT_EQ(sviFreeDCB(freed), 0);
    for (SDCB* who : {static_cast<SDCB*>(nullptr), reinterpret_cast<SDCB*>(foreign), freed}) {
        mb.sessionEnded = 0;
        Reply r = call(who, NET_REQ_ALLOC_STMT);
        ASSERT_EQ(r.bytes.size(), 128u);
        EXPECT_EQ(r.h.code, ERR_SQL_INTERNAL);
        EXPECT_EQ(r.h.a, 0);
        EXPECT_EQ(r.e.line, SV_NO_SESSION_LINE);
        EXPECT_EQ(std::memcmp(r.e.file, "SVMAIN\0\0\0\0\0\0", 12), 0);
        EXPECT_EQ(r.e.text[0], '\0');
        EXPECT_EQ(mb.sessionEnded, 0);
    }
    for (unsigned char c : foreign) ASSERT_EQ(c, 0);
    EXPECT_EQ(sqlCall(s, nullptr, nullptr), 0);   // nowhere to answer: nothing happens
}

TEST_F(SvCall, ANewSessionBlock) {
    EXPECT_EQ(s->magic, SDCB_MAGIC);
    EXPECT_EQ(s->autocommit, 1);
    EXPECT_EQ(s->engineOption3, 0);
    const std::int16_t formats[6] = {11, 7, 12, 1, 0, 0};
    EXPECT_EQ(std::memcmp(s->formats, formats, sizeof formats), 0);
    EXPECT_EQ(s->cursorMode, 0);
    EXPECT_EQ(s->optionWord, 0x2000);
    EXPECT_EQ(s->engineSessionId, 0);
    EXPECT_EQ(s->traceOptions, 0);
    EXPECT_EQ(s->mq, &s->queue);
    ASSERT_NE(s->rb, nullptr);
    EXPECT_EQ(s->rb->mark, 0u);
    ASSERT_NE(s->userBlock, nullptr);
    EXPECT_EQ(s->userBlock->securitySwitch, 0);
    EXPECT_NE(s->tdcHead, nullptr);
    for (SCMD* st : s->stmts) EXPECT_EQ(st, nullptr);
    for (std::int32_t n : s->savepointNo) EXPECT_EQ(n, -1);
    EXPECT_EQ(sviSessionById(s->sessionId), s);
    for (std::int32_t id : {0, -1, -2, SV_MAX_SESSIONS + 1}) EXPECT_EQ(sviSessionById(id), nullptr);

    // A second session: the evaluator refuses its registrations, which is
    // no failure; its id is its own.
    SDCB* t = nullptr;
    ASSERT_EQ(sviAllocDCB(&t), 0);
    EXPECT_NE(t->sessionId, s->sessionId);
    EXPECT_EQ(utSetPageGetFn(dPageGet, 1), ERR_PD_DUP_SETUP);
    const std::int32_t tid = t->sessionId;
    EXPECT_EQ(sviFreeDCB(t), 0);
    EXPECT_EQ(sviSessionById(tid), nullptr);
    EXPECT_EQ(sviFreeDCB(t), ERR_SQL_INTERNAL);   // no longer live: not touched
    EXPECT_EQ(sviAllocDCB(nullptr), ERR_SQL_INTERNAL);
    SDCB* u = nullptr;
    ASSERT_EQ(sviAllocDCB(&u), 0);
    EXPECT_EQ(u->sessionId, tid);   // handed out again only after the free
    EXPECT_EQ(sviFreeDCB(u), 0);
}

// Liveness follows the table, not the slot order or a block's own magic: a
// session behind a freed slot stays live, a copy of a live block is not
// one, and sessions coming and going on another thread never make a live
// one look gone.
TEST_F(SvCall, LivenessFollowsTheTable) {
    SDCB* a = nullptr;
    SDCB* b = nullptr;
    SDCB* c = nullptr;
    ASSERT_EQ(sviAllocDCB(&a), 0);
    ASSERT_EQ(sviAllocDCB(&b), 0);
    ASSERT_EQ(sviAllocDCB(&c), 0);
    ASSERT_EQ(sviFreeDCB(a), 0);
    std::vector<unsigned char> copy(sizeof(SDCB));
    std::memcpy(copy.data(), c, sizeof(SDCB));
    const struct {
        const SDCB* who;
        bool live;
    } cases[] = {{s, true}, {b, true}, {c, true}, {nullptr, false}, {reinterpret_cast<SDCB*>(copy.data()), false}};
    for (const auto& k : cases) EXPECT_EQ(sviIsLive(k.who), k.live);
    ASSERT_EQ(sviFreeDCB(b), 0);
    EXPECT_TRUE(sviIsLive(c));
    std::atomic<bool> failed{false};
    std::thread churn([&] {
        for (int i = 0; i < 300; ++i) {
            SDCB* t = nullptr;
            if (sviAllocDCB(&t) != 0 || !sviIsLive(t) || sviFreeDCB(t) != 0) failed = true;
        }
    });
    for (int i = 0; i < 20000; ++i)
        if (!sviIsLive(s) || !sviIsLive(c)) failed = true;
    churn.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(sviFreeDCB(c), 0);
}

// A full table of live sessions refuses the next one and leaves nothing
// of it behind (the leak check of the sanitizer build watches the heap).
TEST_F(SvCall, AFullSessionTableRefusesWithoutALeak) {
    std::vector<SDCB*> more;
    SDCB* t = nullptr;
    int rc = 0;
    while ((rc = sviAllocDCB(&t)) == 0) more.push_back(t);
    EXPECT_EQ(rc, ERR_OUT_OF_MEMORY);
    EXPECT_EQ(sviSessionCount(), SV_MAX_SESSIONS);
    EXPECT_EQ(more.size(), static_cast<std::size_t>(SV_MAX_SESSIONS - 1));
    for (SDCB* m : more) EXPECT_EQ(sviFreeDCB(m), 0);
    EXPECT_EQ(sviSessionCount(), 1);
}

TEST_F(SvCall, ResultClasses) {
    const struct {
        int code;
        bool rolledBack;
        bool ended;
    } cases[] = {{0, false, false},      {601, false, false},   {9999, false, false}, {10026, true, false},
                 {10027, false, false},  {10028, true, false},  {19999, true, false},
                 // A session that ends is undone with its end: its statements
                 // closed, its transaction's memory and savepoints gone.
                 {20000, true, true},    {30000, true, true},   {21526, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        if (s == nullptr) {
            ASSERT_EQ(sviAllocDCB(&s), 0);
        }
        const int id = alloc();
        ASSERT_GE(id, 0);
        SCMD* st = s->stmts[id];
        st->rootNode = kRoot;
        void* mem = nullptr;
        ASSERT_EQ(utHeapAlloc(s->heap, HEAP_LVL_CMD, 64, &mem, &st->tmhp), 0);
        s->savepointNo[3] = 5;
        gDouble.closeResult = c.code;
        Reply r = call(NET_REQ_FREE_STMT, NET_FREE_CLOSE, id);
        EXPECT_EQ(r.h.code, static_cast<std::int16_t>(c.code));
        EXPECT_EQ(r.bytes.size(), c.code >= 100 ? 128u : 20u);
        EXPECT_EQ(s->savepointNo[3], c.rolledBack ? -1 : 5);
        EXPECT_EQ(st->tmhp == nullptr, c.rolledBack || c.code == 0);   // a close that succeeds releases it too
        if (c.ended) {
            endedSessionFreed();
        } else {
            EXPECT_EQ(mb.sessionEnded, 0);
            gDouble.closeResult = 0;
            EXPECT_EQ(call(NET_REQ_FREE_STMT, NET_FREE_DROP, id).h.code, 0);
        }
    }
}

TEST_F(SvCall, StatementSlots) {
    for (int i = 0; i < SV_MAX_STMTS; ++i) ASSERT_EQ(alloc(), i);
    Reply full = call(NET_REQ_ALLOC_STMT);
    ASSERT_EQ(full.bytes.size(), 128u);
    EXPECT_EQ(full.h.code, ERR_TOO_MANY_CMD_HANDLE);
    EXPECT_STREQ(full.e.text, ", allowed maximum is 48");
    EXPECT_EQ(std::memcmp(s->stmts[0]->cursorName, "SQL_CUR_0\0\0\0\0\0\0\0\0\0", 18), 0);
    EXPECT_EQ(std::memcmp(s->stmts[47]->cursorName, "SQL_CUR_47\0\0\0\0\0\0\0\0", 18), 0);

    // Drop answers in the session's reply; the lowest free slot is taken next.
    Reply dropped = call(NET_REQ_FREE_STMT, NET_FREE_DROP, 5);
    EXPECT_EQ(dropped.bytes.size(), 20u);
    EXPECT_EQ(dropped.h.code, 0);
    EXPECT_EQ(s->stmts[5], nullptr);
    EXPECT_EQ(call(NET_REQ_FREE_STMT, NET_FREE_DROP, 9).h.code, 0);
    EXPECT_EQ(alloc(), 5);
    EXPECT_EQ(alloc(), 9);

    // Close of a statement never compiled changes nothing; free options.
    EXPECT_EQ(call(NET_REQ_FREE_STMT, NET_FREE_CLOSE, 2).h.code, 0);
    EXPECT_EQ(call(NET_REQ_FREE_STMT, NET_FREE_CANCEL_LONG, 2).h.code, 0);
    for (int option : {2, 3, -1}) {
        Reply r = call(NET_REQ_FREE_STMT, option, 2);
        EXPECT_EQ(r.h.code, ERR_SQL_INTERNAL);
        EXPECT_EQ(r.e.value1, option);
        EXPECT_EQ(r.file(), "svistmt   ");
    }
    EXPECT_EQ(gDouble.closes, 0);
}

// Failures of close, cancel and drop: the statement keeps what it could not
// release, records why, and stays in its slot.
TEST_F(SvCall, FreeFailuresKeepTheStatement) {
    const int id = alloc();
    SCMD* st = s->stmts[id];
    // The session's request block has no connection mark yet: the engine
    // never sees the release, and the id is kept.
    for (int option : {NET_FREE_CLOSE, NET_FREE_CANCEL_LONG, NET_FREE_DROP}) {
        st->longValueCbId = 5;
        Reply r = call(NET_REQ_FREE_STMT, option, id);
        EXPECT_EQ(r.h.code, ERR_INV_RB_MARK) << option;
        EXPECT_EQ(s->rb->iWord1, 5);
        EXPECT_EQ(s->rb->iWord2, option == NET_FREE_CANCEL_LONG ? 2 : 3);   // delete, or keep, the values
        EXPECT_EQ(s->rb->code, 55);
        EXPECT_EQ(s->rb->status, 0);   // the engine's error was taken over into the reply
        EXPECT_EQ(st->longValueCbId, 5);
    }
    st->longValueCbId = 0;
    // A bucket that is not the heap's stops the drop.
    HeapCmdList bogus{};
    st->exhp = &bogus;
    Reply r = call(NET_REQ_FREE_STMT, NET_FREE_DROP, id);
    EXPECT_EQ(r.h.code, ERR_HEAP_NO_CMDPTR);
    EXPECT_EQ(s->stmts[id], st);
    EXPECT_EQ(st->magic, SCMD_MAGIC);
    st->exhp = nullptr;
    EXPECT_EQ(call(NET_REQ_FREE_STMT, NET_FREE_DROP, id).h.code, 0);
    EXPECT_EQ(s->stmts[id], nullptr);
}

TEST_F(SvCall, RefusedStatementIdsTouchNothing) {
    ASSERT_EQ(alloc(), 0);
    ASSERT_EQ(call(NET_REQ_FREE_STMT, NET_FREE_DROP, 0).h.code, 0);
    ASSERT_EQ(alloc(), 0);
    for (std::int32_t id : {-1, 48, 1000000, -2147483647 - 1, 1, 47}) {
        SCOPED_TRACE(id);
        for (int kind : {NET_REQ_FREE_STMT, NET_REQ_ERROR}) {
            Reply r = call(kind, kind == NET_REQ_ERROR ? NET_QUEUE_STATEMENT : NET_FREE_DROP, id);
            ASSERT_EQ(r.bytes.size(), 128u);
            EXPECT_EQ(r.h.code, ERR_SQL_INTERNAL);
            EXPECT_EQ(r.e.value1, id);
            EXPECT_EQ(mb.sessionEnded, 0);
        }
    }
    EXPECT_NE(s->stmts[0], nullptr);
}

TEST_F(SvCall, ErrorQueueRequest) {
    const int id = alloc();
    SCMD* st = s->stmts[id];
    svResetMessages(st);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(svPushMessage(st, 3000 + i, "TABLE:%.8s.%.18s, INDEX:%.18s", "O", "T", "I"), 0);
    Reply r = call(NET_REQ_ERROR, NET_QUEUE_STATEMENT, id);
    ASSERT_EQ(r.bytes.size(), 20u + 5376u);
    EXPECT_EQ(r.h.code, 0);
    EXPECT_EQ(r.h.flags, NET_FLAG_STMT_QUEUE);
    EXPECT_EQ(r.h.a, 0);
    EXPECT_EQ(r.h.b, 3);
    const ErrorQueueEntry q = netDecodeQueueEntry(r.bytes.data() + 20 + 84 * 2);
    EXPECT_EQ(q.code, 3002);
    EXPECT_STREQ(q.text, "TABLE:O.T, INDEX:I");
    EXPECT_EQ(svMessageCount(st), 3);   // fetching changes nothing

    Reply none = call(NET_REQ_ERROR, NET_QUEUE_CONNECTION, s->sessionId);
    EXPECT_EQ(none.bytes.size(), 20u);
    EXPECT_EQ(none.h.flags, 0);
    svPushMessage(s, 77, "session");
    Reply conn = call(NET_REQ_ERROR, NET_QUEUE_CONNECTION, s->sessionId);
    ASSERT_EQ(conn.bytes.size(), 20u + 5376u);
    EXPECT_EQ(conn.h.flags, NET_FLAG_CONN_QUEUE);
    EXPECT_EQ(conn.h.b - conn.h.a, 1);

    Reply wrong = call(NET_REQ_ERROR, 1, id);
    ASSERT_EQ(wrong.bytes.size(), 128u);
    EXPECT_EQ(wrong.h.code, ERR_SQL_INTERNAL);
    EXPECT_EQ(wrong.e.value1, 1);
    // The next statement request drops the statement's messages.
    EXPECT_EQ(call(NET_REQ_FREE_STMT, NET_FREE_CLOSE, id).h.code, 0);
    EXPECT_EQ(svMessageCount(st), 0);
}

// An exception that reaches the entry (none should) is answered with 6104
// and ends the session; the part of a reply already put is dropped.
TEST_F(SvCall, AnExceptionNeverLeavesTheEntry) {
    const int id = alloc();
    s->stmts[id]->rootNode = kRoot;
    gDouble.closeThrows = true;
    Reply r = call(NET_REQ_FREE_STMT, NET_FREE_CLOSE, id);
    ASSERT_EQ(r.bytes.size(), 128u);
    EXPECT_EQ(r.h.code, ERR_SQL_INTERNAL);
    gDouble.closeThrows = false;
    s->stmts[id]->rootNode = nullptr;
    endedSessionFreed();
}

// A body shorter than the work reads: no reply, the block's code.
TEST_F(SvCall, AShortBodyEndsTheRequestWithoutAReply) {
    ASSERT_EQ(alloc(), 0);
    RequestHeader h = netRequestHeader(NET_REQ_FREE_STMT, 0, 0, 0, 0, 0);
    netmulPut(&mb, &h, nullptr, sizeof h);
    netmulPut(&mb, "abcd", nullptr, 4);
    netmulTurn(&mb);
    RequestHeader got{};
    ASSERT_EQ(netmulGet(&mb, &got, nullptr, sizeof got), 0);
    const int rc = svStatementFrame(s, &mb, &got, [](SvFrame* f) {
        char body[10];
        netmulGet(f->block, body, nullptr, sizeof body);
        return 0;
    });
    EXPECT_EQ(rc, ERR_NET_UNDERFLOW);
    EXPECT_EQ(mb.armed, 0);
    EXPECT_EQ(netmulReadable(&mb), 4);   // nothing was answered, nothing consumed
}

// Random request headers: every one is answered with a reply of a known
// size, and nothing is read that the request did not give.
TEST_F(SvCall, RandomRequestsAreAnsweredSafely) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::int32_t>(seed >> 8);
    };
    const int kinds[] = {NET_REQ_ALLOC_STMT, NET_REQ_FREE_STMT, NET_REQ_ERROR, 0, 3, 21, -7};
    for (int i = 0; i < 3000; ++i) {
        if (s == nullptr) {
            ASSERT_EQ(sviAllocDCB(&s), 0);
        }
        const int kind = kinds[static_cast<std::uint32_t>(next()) % 7];
        const int w1 = next() % 6 - 1;
        const std::int32_t id = next() % 3 == 0 ? next() : next() % 52 - 2;
        if (kind == NET_REQ_FREE_STMT && w1 == NET_FREE_CLOSE && sviStmtOf(s, id) != nullptr)
            sviStmtOf(s, id)->rootNode = next() % 2 ? kRoot : nullptr;
        gDouble.closeResult = next() % 4 == 0 ? 10000 + next() % 20000 : 0;
        Reply r = call(kind, w1, id);
        const std::size_t n = r.bytes.size();
        ASSERT_TRUE(n == 20 || n == 128 || n == 20 + 5376) << n;
        EXPECT_EQ(r.h.magic, NET_REPLY_MAGIC);
        if (mb.sessionEnded != 0) endedSessionFreed();
    }
}

TEST_F(SvCall, StatementRunner) {
    const char* const empty[] = {nullptr};
    EXPECT_EQ(sviRunStatements(s, empty), 0);
    EXPECT_EQ(s->stmts[0], nullptr);
    EXPECT_EQ(sviRunStatements(s, nullptr), 0);

    const char* const warn[] = {"CREATE A", "WARN", "CREATE B", nullptr};
    EXPECT_EQ(sviRunStatements(s, warn), 1);
    EXPECT_EQ(gDouble.executes, 3);
    EXPECT_EQ(s->stmts[0], nullptr);

    const char* const bad[] = {"CREATE C", "BAD", "NEVER", nullptr};
    EXPECT_EQ(sviRunStatements(s, bad), 6000);
    EXPECT_EQ(gDouble.compiled.back(), "BAD");
    ASSERT_NE(s->stmts[0], nullptr);   // the temporary statement stays after an error
    EXPECT_NE(s->stmts[0]->compileArea, nullptr);

    sviSetExecEntries(SviExecEntries{});
    const char* const one[] = {"X", nullptr};
    EXPECT_EQ(sviRunStatements(s, one), ERR_SQL_INTERNAL);
}

// What a statement request's frame answers for each code of its work: the
// header alone below 100, the header and the statement's error record from
// 100 on (also a code 0 record left over is not sent), and the work's own
// error part when it filled one.
TEST_F(SvCall, TheFrameAnswersEachCodeWithItsRecord) {
    const int id = alloc();
    ASSERT_GE(id, 0);
    static int gCode = 0, gRecord = 0;
    static bool gFilled = false;
    const struct {
        int code;
        int recorded;   // the code the work records on the statement, 0 none
        bool filled;    // the work fills the reply's error part itself
    } cases[] = {
        {0, 0, false},     {0, 6104, false},   {1, 1, false},       {41, 0, false},      {41, 6104, false},
        {99, 99, false},   {100, 100, false},  {100, 0, false},     {6104, 6104, false}, {8342, 8342, false},
        {9999, 9999, false}, {10001, 10001, false}, {6104, 6104, true}, {41, 41, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " recorded " << c.recorded << " filled " << c.filled);
        gCode = c.code;
        gRecord = c.recorded;
        gFilled = c.filled;
        RequestHeader h = netRequestHeader(NET_REQ_EXECUTE, 0, 0, 0, id, 0);
        netmulPut(&mb, &h, nullptr, sizeof h);
        netmulTurn(&mb);
        RequestHeader got{};
        ASSERT_EQ(netmulGet(&mb, &got, nullptr, sizeof got), 0);
        const int rc = svStatementFrame(s, &mb, &got, [](SvFrame* f) {
            if (gRecord != 0) svSetError(f->stmt, nullptr, gRecord, 321, "svtest", 7, 8, 9);
            if (gFilled) {
                f->reply->error.line = 55;
                f->reply->error.value1 = 5;
                f->errorFilled = true;
            }
            return gCode;
        });
        ASSERT_EQ(rc, c.code);
        std::vector<unsigned char> bytes(static_cast<std::size_t>(netmulReadable(&mb)));
        if (!bytes.empty()) netmulGet(&mb, bytes.data(), nullptr, static_cast<std::int32_t>(bytes.size()));
        ASSERT_EQ(bytes.size(), c.code < 100 ? 20u : 128u);
        EXPECT_EQ(netDecodeReplyHeader(bytes.data()).code, c.code);
        if (c.code < 100) continue;
        const ErrorBlock e = netDecodeErrorBlock(bytes.data() + 20);
        if (c.filled) {
            EXPECT_EQ(e.line, 55);
            EXPECT_EQ(e.value1, 5);
        } else if (c.recorded != 0) {
            EXPECT_EQ(e.line, 321);
            EXPECT_EQ(e.value1, 7);
            EXPECT_EQ(e.value2, 8);
            EXPECT_EQ(e.value3, 9);
            EXPECT_EQ(std::string(e.file, 6), "svtest");
        } else {
            EXPECT_EQ(e.line, 0);
            EXPECT_EQ(e.value1, 0);
        }
    }
}

}  // namespace
