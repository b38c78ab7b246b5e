// Statement handles against the scripted peer: allocation with its cursor
// name and ring order, slot numbers the engine cannot have given, close,
// drop, unbind and reset, SQLMoreResults, SQLRowCount and SQLCancel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apirec.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "testutil/tuconn.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// The live sets remember the block last found in each: over random adds,
// drops and look-ups of a few blocks of every kind (the same block under
// two kinds, a block dropped and added again, null), every answer is the
// one a plain set of each kind gives.
TEST(LiveSets, AnswersAsPlainSetsOverRandomSequences) {
    unsigned char blocks[6][8] = {};
    std::vector<const void*> live[4];
    auto has = [&live](int kind, const void* b) {
        for (const void* p : live[kind])
            if (p == b) return true;
        return false;
    };
    std::uint32_t seed = 7;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % n);
    };
    for (int step = 0; step < 20000; ++step) {
        const int kind = next(4);
        const int which = next(7);
        const void* b = which == 6 ? nullptr : blocks[which];
        const int op = next(4);
        const auto k = static_cast<ApiLiveKind>(kind);
        if (op == 0 && b != nullptr) {
            ASSERT_EQ(apiLiveAdd(k, b), 0);
            if (!has(kind, b)) live[kind].push_back(b);
        } else if (op == 1) {
            apiLiveDrop(k, b);
            std::erase(live[kind], b);
        } else {
            ASSERT_EQ(apiLiveHas(k, b), b != nullptr && has(kind, b)) << "step " << step;
        }
    }
    for (int kind = 0; kind < 4; ++kind)
        for (const void* b : live[kind]) apiLiveDrop(static_cast<ApiLiveKind>(kind), b);
    for (auto& b : blocks)
        for (int kind = 0; kind < 4; ++kind) EXPECT_FALSE(apiLiveHas(static_cast<ApiLiveKind>(kind), b));
}

constexpr std::int32_t kSession = 4;

struct Stmts : ::testing::Test {
    void SetUp() override { h = t.connected(kSession); }
    CDCB* c() const { return TuPeerEnv::cdcb(h); }
    CCMD* alloc(int slot) {
        t.peer.add(tuReply(0, 0, slot));
        HSTMT hs = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocStmt(h, &hs), SQL_SUCCESS);
        return static_cast<CCMD*>(hs);
    }
    // Result memory as an execution leaves it, behind its mark.
    void giveResults(CCMD* s) {
        void* mem = nullptr;
        ASSERT_EQ(utHeapAlloc(c()->heap, HEAP_LVL_CMD, 64, &mem, &s->resultKey), 0);
        ASSERT_EQ(utHeapMark(c()->heap, HEAP_LVL_CMD, &s->resultKey), 0);
        ASSERT_EQ(utHeapAlloc(c()->heap, HEAP_LVL_CMD, 8192, &mem, &s->resultKey), 0);
        s->rows = static_cast<RowCursor*>(mem);
        s->daeItems = static_cast<DataAtExecItem*>(mem);
        s->paramBlock = static_cast<unsigned char*>(mem);
    }
    static bool released(const CCMD* s) {
        return s->rows == nullptr && s->daeItems == nullptr && s->paramBlock == nullptr;
    }
    TuPeerEnv t;
    HDBC h = SQL_NULL_HDBC;
};

// A statement call's return value and the statement's last code, as the
// general mapping with no connection block gives them: every code from -100
// to 30000, on a live statement and on a block that is not live; on the live
// statement the shortcut of the calls that never drop it gives the same.
TEST_F(Stmts, ReturnOfAStatementCallAsTheGeneralMapping) {
    CCMD* s = alloc(1);
    CCMD copy = *s;  // never live
    for (CCMD* b : {s, &copy}) {
        for (int code = -100; code <= 30000; ++code) {
            b->err.code = 77;
            b->errMode = API_ERRMODE_QUEUE;
            const std::int16_t got = apiStmtReturn(b, code);
            const std::int16_t gotCode = b->err.code, gotMode = b->errMode;
            if (b == s) {
                // The live statement's shortcut gives the same.
                b->err.code = 77;
                b->errMode = API_ERRMODE_QUEUE;
                ASSERT_EQ(apiLiveStmtReturn(b, code), got) << code;
                ASSERT_EQ(b->err.code, code == ERR_INV_CMD_HANDLE ? 77 : gotCode) << code;
                ASSERT_EQ(b->errMode, code == ERR_INV_CMD_HANDLE ? static_cast<std::int16_t>(API_ERRMODE_QUEUE) : gotMode) << code;
            }
            b->err.code = 77;
            b->errMode = API_ERRMODE_QUEUE;
            std::int16_t want = 0;
            const int r = apiRetCode(nullptr, b, code, &want);
            if (code == ERR_INV_CMD_HANDLE) {
                ASSERT_EQ(got, -2);
                continue;
            }
            ASSERT_EQ(r, code);
            ASSERT_EQ(got, want) << code;
            ASSERT_EQ(gotCode, b->err.code) << code;
            ASSERT_EQ(gotMode, b->errMode) << code;
        }
    }
    EXPECT_EQ(apiStmtReturn(nullptr, ERR_NO_MORE_REC), 100);
}

TEST_F(Stmts, AllocationRingAndDrop) {
    CCMD* a = alloc(3);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(t.sent(), 4u);
    EXPECT_EQ(t.request(3).header, tuHeaderImage(8, 0, 0, 0, kSession, 0));
    EXPECT_EQ(a->stmtId, 3);
    EXPECT_EQ(a->state, 1u);
    EXPECT_EQ(a->conn, c());
    const char want[API_NAME_LEN] = "SQL_CUR_3";
    EXPECT_EQ(std::memcmp(a->cursorName, want, sizeof want), 0);
    EXPECT_EQ(a->resultKey, nullptr);
    EXPECT_NE(a->ownKey, nullptr);
    EXPECT_EQ(a->queue, &a->queueArea);

    CCMD* b = alloc(0);
    CCMD* d = alloc(47);
    EXPECT_EQ(c()->stmts, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, d);
    EXPECT_EQ(d->next, a);
    EXPECT_EQ(a->prev, d);
    EXPECT_EQ(std::string(d->cursorName), "SQL_CUR_47");

    t.peer.add(tuReply(0));
    EXPECT_EQ(SQLFreeStmt(a, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(t.request(t.sent() - 1).header, tuHeaderImage(9, 1, 0, 0, 3, 0));
    EXPECT_EQ(c()->stmts, b);
    EXPECT_EQ(b->prev, d);
    EXPECT_EQ(d->next, b);
    EXPECT_FALSE(apiLiveHas(API_LIVE_STMT, a));
    // A dropped handle is refused without being read.
    EXPECT_EQ(SQLFreeStmt(a, SQL_CLOSE), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLRowCount(a, nullptr), SQL_INVALID_HANDLE);

    // An error reply to the drop keeps the statement.
    t.peer.add(tuErrorReply(6104, 1, "svstmt", "no"));
    EXPECT_EQ(SQLFreeStmt(d, SQL_DROP), SQL_ERROR);
    EXPECT_EQ(d->mark, CCMD_MARK);
    EXPECT_EQ(d->err.code, 6104);
    EXPECT_EQ(b->next, d);

    t.peer.add(tuReply(0));
    t.peer.add(tuReply(0));
    EXPECT_EQ(SQLFreeStmt(b, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(c()->stmts, d);
    EXPECT_EQ(d->next, d);
    EXPECT_EQ(SQLFreeStmt(d, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(c()->stmts, nullptr);
}

// The slot number comes back in every statement request: one outside 0-47
// makes no statement.
TEST_F(Stmts, SlotOutsideTheTableIsRefused) {
    for (int slot : {-1, 48, 1000, -2147483647}) {
        t.peer.add(tuReply(0, 0, slot));
        HSTMT hs = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocStmt(h, &hs), SQL_ERROR) << slot;
        EXPECT_EQ(hs, SQL_NULL_HSTMT);
        EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, ERR_API_INTERNAL);
        EXPECT_EQ(c()->err.blk.value1, slot);
        EXPECT_EQ(c()->stmts, nullptr);
    }
    t.peer.add(tuErrorReply(6101, 1, "svstmt", ", allowed maximum is 48"));
    HSTMT hs = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocStmt(h, &hs), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, 6101);
    EXPECT_STREQ(c()->err.blk.text, ", allowed maximum is 48");
    EXPECT_EQ(c()->stmts, nullptr);
    const std::size_t before = t.sent();
    EXPECT_EQ(SQLAllocStmt(h, nullptr), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, ERR_INV_ARG_VAL);
    EXPECT_EQ(SQLAllocStmt(t.henv, &hs), SQL_INVALID_HANDLE);
    EXPECT_EQ(t.sent(), before);
}

TEST(StmtAlloc, NeedsAConnection) {
    TuPeerEnv t;
    HDBC h = t.alloc();
    HSTMT hs = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocStmt(h, &hs), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, ERR_SESSION_UNCONNECTED);
    EXPECT_EQ(t.sent(), 0u);
}

TEST_F(Stmts, CloseSendsOnlyForAResultSet) {
    CCMD* s = alloc(2);
    giveResults(s);
    s->state = 2;
    const std::size_t before = t.sent();
    s->errMode = API_ERRMODE_ASK;
    EXPECT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(t.sent(), before);
    EXPECT_TRUE(released(s));
    EXPECT_EQ(s->state, 2u);
    EXPECT_EQ(s->errMode, API_ERRMODE_RECORD);

    // A result set: kind 9 with SQL_CLOSE, then the state moves back.
    c()->autocommit = 0;
    giveResults(s);
    s->state = 5 | STATE_FROM_EXECUTE;
    t.peer.add(tuReply(0));
    EXPECT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(t.sent(), before + 1);
    EXPECT_EQ(t.request(before).header, tuHeaderImage(9, 0, 0, 0, 2, 0));
    EXPECT_TRUE(released(s));
    EXPECT_EQ(s->state, 3u);

    // Under autocommit a fetched cursor's close commits.
    c()->autocommit = 1;
    giveResults(s);
    s->state = 6 | STATE_FROM_EXECDIRECT;
    t.peer.add(tuReply(0));
    t.peer.add(tuReply(0));
    EXPECT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(t.sent(), before + 3);
    EXPECT_EQ(t.request(before + 2).header, tuHeaderImage(12, 0, 0, 0, kSession, 0));
    EXPECT_TRUE(released(s));
    EXPECT_EQ(s->state, 1u);

    // The engine refuses the close: the results stay.
    giveResults(s);
    s->state = 5 | STATE_FROM_EXECUTE;
    t.peer.add(tuErrorReply(6104, 1, "svstmt", "no"));
    EXPECT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_ERROR);
    EXPECT_EQ(s->err.code, 6104);
    EXPECT_FALSE(released(s));
}

TEST_F(Stmts, UnknownOptionAndWaitingForData) {
    CCMD* s = alloc(1);
    giveResults(s);
    const std::size_t before = t.sent();
    EXPECT_EQ(SQLFreeStmt(s, 4), SQL_ERROR);
    EXPECT_EQ(s->err.code, ERR_OPTION_OUT_OF_RANGE);
    EXPECT_EQ(s->err.blk.value1, 4);
    EXPECT_FALSE(released(s));
    EXPECT_EQ(s->state, 1u);
    s->state = 9 | STATE_FROM_EXECUTE;
    for (UWORD option : {SQL_CLOSE, SQL_DROP, SQL_UNBIND, SQL_RESET_PARAMS}) {
        EXPECT_EQ(SQLFreeStmt(s, option), SQL_ERROR) << option;
        EXPECT_EQ(s->err.code, ERR_FUNC_SEQUENCE) << option;
    }
    EXPECT_EQ(t.sent(), before);
    s->state = 1;
}

TEST_F(Stmts, UnbindAndResetParams) {
    CCMD* s = alloc(1);
    std::vector<ColumnBinding> cols(API_GROUP_SIZE * 8);
    std::vector<ParamRecord> params(API_GROUP_SIZE * 8);
    std::int32_t len = 0;
    for (ColumnBinding& b : cols) b = ColumnBinding{1, 1, &len, 8, &len, 3, &len};
    for (ParamRecord& p : params) p = ParamRecord{1, 1, 10, 0, 0, 4, &len, &len};
    // Two groups of each, with an empty slot between: the column walk stops
    // there, the parameter reset reaches every group, since binding a high
    // parameter allocates its group alone.
    s->colGroups[0] = &cols[0];
    s->colGroups[1] = &cols[32];
    s->colGroups[3] = &cols[96];
    s->paramGroups[0] = &params[0];
    s->paramGroups[2] = &params[64];
    const std::size_t before = t.sent();
    EXPECT_EQ(SQLFreeStmt(s, SQL_UNBIND), SQL_SUCCESS);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(cols[i].bound, 0) << i;
        EXPECT_EQ(cols[i].length, nullptr);
        EXPECT_EQ(cols[i].value, nullptr);
        EXPECT_EQ(cols[i].returned, 0);
        EXPECT_EQ(cols[i].buffer, &len);  // the buffer stays
    }
    EXPECT_EQ(cols[96].bound, 1);
    EXPECT_EQ(params[0].bound, 1);
    EXPECT_EQ(SQLFreeStmt(s, SQL_RESET_PARAMS), SQL_SUCCESS);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(params[i].bound, 0) << i;
    for (int i = 64; i < 96; ++i) EXPECT_EQ(params[i].bound, 0) << i;
    EXPECT_EQ(params[32].bound, 1);  // not a group of the statement
    EXPECT_EQ(t.sent(), before);
    for (ColumnBinding*& g : s->colGroups) g = nullptr;
    for (ParamRecord*& g : s->paramGroups) g = nullptr;
}

TEST_F(Stmts, MoreResultsClosesAndReportsNoData) {
    CCMD* s = alloc(5);
    c()->autocommit = 0;
    s->state = 5 | STATE_FROM_EXECDIRECT;
    giveResults(s);
    t.peer.add(tuReply(0));
    EXPECT_EQ(SQLMoreResults(s), SQL_NO_DATA_FOUND);
    EXPECT_EQ(t.request(t.sent() - 1).header, tuHeaderImage(9, 0, 0, 0, 5, 0));
    EXPECT_EQ(s->state, 1u);
    EXPECT_TRUE(released(s));
    // Without a result set nothing is sent and the answer is the same.
    const std::size_t before = t.sent();
    EXPECT_EQ(SQLMoreResults(s), SQL_NO_DATA_FOUND);
    EXPECT_EQ(t.sent(), before);
    // An error reply to the close is returned instead.
    s->state = 5 | STATE_FROM_EXECUTE;
    t.peer.add(tuErrorReply(6104, 1, "svstmt", "no"));
    EXPECT_EQ(SQLMoreResults(s), SQL_ERROR);
    EXPECT_EQ(s->err.code, 6104);
    EXPECT_EQ(SQLMoreResults(SQL_NULL_HSTMT), SQL_INVALID_HANDLE);
}

TEST_F(Stmts, RowCount) {
    CCMD* s = alloc(5);
    SDWORD n = 99;
    EXPECT_EQ(SQLRowCount(s, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 0);
    struct Case {
        std::uint32_t state;
        std::int32_t rows;
        RETCODE ret;
        SDWORD want;
    };
    const Case cases[] = {
        {4 | STATE_FROM_EXECDIRECT, 17, SQL_SUCCESS, 17},
        {3, -1, SQL_SUCCESS, -1},
        {6 | STATE_FROM_EXECUTE, 5, SQL_SUCCESS, 5},
        {8 | STATE_FROM_EXECUTE, 5, SQL_ERROR, 99},
    };
    for (const Case& k : cases) {
        s->state = k.state;
        s->rowCount = k.rows;
        n = 99;
        EXPECT_EQ(SQLRowCount(s, &n), k.ret) << k.state;
        EXPECT_EQ(n, k.want) << k.state;
        EXPECT_EQ(s->state, k.state);
    }
    s->state = 1;
    EXPECT_EQ(SQLRowCount(s, nullptr), SQL_SUCCESS);
}

TEST_F(Stmts, Cancel) {
    CCMD* s = alloc(7);
    giveResults(s);
    std::size_t before = t.sent();
    EXPECT_EQ(SQLCancel(s), SQL_SUCCESS);
    EXPECT_EQ(t.sent(), before);
    EXPECT_TRUE(released(s));
    EXPECT_EQ(s->state, 1u);

    // A result set: kind 9 with word 0; the state moves back, cancelled.
    giveResults(s);
    s->state = 6 | STATE_FROM_EXECUTE;
    t.peer.add(tuReply(0));
    EXPECT_EQ(SQLCancel(s), SQL_SUCCESS);
    EXPECT_EQ(t.request(before).header, tuHeaderImage(9, 0, 0, 0, 7, 0));
    EXPECT_EQ(s->state, 3u | STATE_CANCELLED);
    EXPECT_TRUE(released(s));

    // Waiting for data: word 4 only while a long value is being put.
    struct Case {
        std::int16_t sdt;
        bool sends;
    };
    for (const Case& k : {Case{SDT_CHR, false}, Case{SDT_LCHR, true}, Case{SDT_LBIN, true}, Case{SDT_FILE, true}}) {
        DataAtExecItem items[2] = {};
        items[0].sdt = SDT_CHR;
        items[1].sdt = k.sdt;
        s->daeItems = items;
        s->daeCount = 2;
        s->daeRemaining = 1;  // both counted
        s->state = 9 | STATE_FROM_EXECDIRECT;
        before = t.sent();
        if (k.sends) t.peer.add(tuReply(0));
        EXPECT_EQ(SQLCancel(s), SQL_SUCCESS) << k.sdt;
        ASSERT_EQ(t.sent(), before + (k.sends ? 1 : 0)) << k.sdt;
        if (k.sends) {
            EXPECT_EQ(t.request(before).header, tuHeaderImage(9, 4, 0, 0, 7, 0));
        }
        EXPECT_EQ(s->daeItems, nullptr);
        EXPECT_EQ(s->state, 1u | STATE_CANCELLED);
    }
    // An item not counted yet is not looked at.
    DataAtExecItem items[2] = {};
    items[1].sdt = SDT_LBIN;
    s->daeItems = items;
    s->daeCount = 2;
    s->daeRemaining = 2;
    s->state = 9 | STATE_FROM_EXECUTE;
    s->colCount = 0;
    before = t.sent();
    EXPECT_EQ(SQLCancel(s), SQL_SUCCESS);
    EXPECT_EQ(t.sent(), before);
    EXPECT_EQ(s->state, 2u | STATE_CANCELLED);
    // An error reply keeps the results.
    giveResults(s);
    s->state = 5 | STATE_FROM_EXECUTE;
    t.peer.add(tuErrorReply(6104, 1, "svstmt", "no"));
    EXPECT_EQ(SQLCancel(s), SQL_ERROR);
    EXPECT_FALSE(released(s));
    EXPECT_EQ(SQLCancel(t.henv), SQL_INVALID_HANDLE);
}

// Disconnecting frees the connection's statements; a lost connection's
// statements go at the next connect.
TEST_F(Stmts, DisconnectAndReconnectFreeTheStatements) {
    CCMD* a = alloc(0);
    CCMD* b = alloc(1);
    t.peer.add(tuLogoutReply());
    ASSERT_EQ(SQLDisconnect(h), SQL_SUCCESS);
    EXPECT_EQ(c()->stmts, nullptr);
    EXPECT_FALSE(apiLiveHas(API_LIVE_STMT, a));
    EXPECT_FALSE(apiLiveHas(API_LIVE_STMT, b));
    EXPECT_EQ(SQLFreeStmt(a, SQL_DROP), SQL_INVALID_HANDLE);

    t.scriptLogin(8);
    ASSERT_EQ(t.connect(h, "DB1"), SQL_SUCCESS);
    CCMD* s = alloc(0);
    TuPeerReply lost = tuErrorReply(20901, 1, "svcall", "gone");
    lost.sessionEnded = 1;
    t.peer.add(lost);
    EXPECT_EQ(SQLFreeStmt(s, SQL_DROP), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h)->session, API_SESSION_LOST);
    EXPECT_EQ(s->mark, CCMD_MARK);  // kept, carrying the error
    EXPECT_EQ(s->state, 0u);
    EXPECT_EQ(SQLRowCount(s, nullptr), SQL_ERROR);
    EXPECT_EQ(s->err.code, ERR_NET_OR_SERVER_FAILED);
    t.scriptLogin(9);
    ASSERT_EQ(t.connect(h, "DB1"), SQL_SUCCESS);
    EXPECT_FALSE(apiLiveHas(API_LIVE_STMT, s));
    EXPECT_EQ(c()->stmts, nullptr);
}

}  // namespace
