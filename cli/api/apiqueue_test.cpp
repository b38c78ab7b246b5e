// SQLError against the scripted in-process peer: the handle's own record,
// then the engine's queue (request kind 17), then no data; a queue whose
// indexes are out of range; and connections lost while the queue is asked
// for, with what that leaves on statements and connection handles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apilost.h"
#include "cli/api/apistate.h"
#include "cli/include/qvapi.h"
#include "cli/net/netmsg.h"
#include "cli/net/netmul.h"
#include "cli/odbc/odhdl.h"
#include "testutil/tuclient.h"
#include "testutil/tupeer.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterr.h"
#include "ut/src/uterrno.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Report {
    RETCODE ret;
    std::string state;
    SDWORD native;
    std::string msg;
};

Report sqlError(HDBC hdbc, HSTMT hstmt) {
    UCHAR state[6] = "?????";
    UCHAR msg[256] = {};
    Report r{};
    SWORD len = 0;
    r.ret = SQLError(SQL_NULL_HENV, hdbc, hstmt, state, &r.native, msg, sizeof msg, &len);
    r.state = reinterpret_cast<char*>(state);
    r.msg = reinterpret_cast<char*>(msg);
    return r;
}

// A kind-17 reply with a queue of entries from index first on.
TuPeerReply queueReply(std::uint16_t flags, int first, int end, const std::vector<std::pair<int, const char*>>& items) {
    TuPeerReply r = tuReply(0, flags, first, end);
    ErrorQueue q{};
    for (std::size_t i = 0; i < items.size(); ++i) {
        ErrorQueueEntry& e = q.entry[netErrorQueueIndex(first, static_cast<int>(i))];
        e.code = static_cast<std::int16_t>(items[i].first);
        std::strncpy(e.text, items[i].second, sizeof e.text - 1);
    }
    r.pieces.push_back(tuBytes(&q, sizeof q));
    return r;
}

Bytes headerImage(int kind, int w1, std::int32_t id) {
    unsigned char b[20];
    netEncodeRequestHeader(netRequestHeader(kind, w1, 0, 0, id), b);
    return Bytes(b, b + 20);
}

class PeerQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer_.ok()) << peer_.path();
        peer_.add(tuReply(0, 0, 9));
        std::int32_t sid = 0;
        ASSERT_EQ(netConnect(t_.cdcb()->msg, "DB1", "U", "", &sid, NET_CONNECT_PLAIN, 5), 0);
        ASSERT_EQ(sid, 9);
        t_.setSession(sid);
    }
    void TearDown() override {
        // Leave no session in the peer behind.
        if (t_.cdcb()->msg->mul.session != nullptr) {
            TuPeerReply r = tuReply(0);
            r.sessionEnded = 1;
            peer_.add(r);
            netDisconnect(t_.cdcb()->msg, 9, 0);
        }
        t_.setSession(API_SESSION_NONE);
        EXPECT_EQ(netmulLiveSessions(), 0);
    }
    std::size_t sent() const { return peer_.requests().size(); }

    TuWinDirScope win_;
    ScriptedPeer peer_;
    TuClient t_;
};

TEST_F(PeerQueue, OwnRecordThenQueueThenNoData) {
    CDCB* c = t_.cdcb();
    apiPostError(c, 6002, 12, "svprep.cpp", 0, 0, 0);
    std::strcpy(c->err.blk.text, "FROM");
    t_.dbc()->lastCode = 6002;
    const std::size_t before = sent();
    Report r = sqlError(t_.hdbc, SQL_NULL_HSTMT);
    EXPECT_EQ(r.ret, SQL_SUCCESS);
    EXPECT_EQ(r.msg, std::string(utRetCode(6002)) + " FROM");
    EXPECT_EQ(sent(), before);  // the own record needs no request

    peer_.add(queueReply(NET_FLAG_CONN_QUEUE, 62, 0, {{5308, "first"}, {6002, "WHERE"}}));
    r = sqlError(t_.hdbc, SQL_NULL_HSTMT);
    ASSERT_EQ(sent(), before + 1);
    EXPECT_EQ(peer_.requests().back().header, headerImage(17, 2, 9));
    EXPECT_TRUE(peer_.requests().back().body.empty());
    EXPECT_EQ(r.ret, SQL_SUCCESS);
    EXPECT_EQ(r.native, 5308);
    EXPECT_EQ(r.state, "S1009");
    r = sqlError(t_.hdbc, SQL_NULL_HSTMT);
    EXPECT_EQ(r.native, 6002);
    EXPECT_EQ(r.msg, std::string(utRetCode(6002)) + " WHERE");
    EXPECT_EQ(sqlError(t_.hdbc, SQL_NULL_HSTMT).ret, SQL_NO_DATA_FOUND);
    EXPECT_EQ(sqlError(t_.hdbc, SQL_NULL_HSTMT).ret, SQL_NO_DATA_FOUND);
    EXPECT_EQ(sent(), before + 1);

    // A new call on the handle starts over with its own record.
    UWORD flag = 0;
    EXPECT_EQ(SQLGetFunctions(t_.hdbc, 99, &flag), SQL_ERROR);
    EXPECT_EQ(sqlError(t_.hdbc, SQL_NULL_HSTMT).native, ERR_FUN_TYPE_OUT_OF_RANGE);
    peer_.add(tuReply(0, 0));
    EXPECT_EQ(sqlError(t_.hdbc, SQL_NULL_HSTMT).ret, SQL_NO_DATA_FOUND);  // the engine has nothing queued
    EXPECT_EQ(sent(), before + 2);
}

TEST_F(PeerQueue, NothingIsSentAfterASuccessfulCall) {
    UWORD flag = 0;
    ASSERT_EQ(SQLGetFunctions(t_.hdbc, 1, &flag), SQL_SUCCESS);
    const std::size_t before = sent();
    EXPECT_EQ(sqlError(t_.hdbc, SQL_NULL_HSTMT).ret, SQL_NO_DATA_FOUND);
    EXPECT_EQ(sqlError(t_.hdbc, SQL_NULL_HSTMT).ret, SQL_NO_DATA_FOUND);
    EXPECT_EQ(sent(), before);
}

TEST_F(PeerQueue, StatementQueueAndStatementFirst) {
    CCMD* s = t_.addStmt(4);
    apiPostError(t_.cdcb(), 5305, 1, "x.cpp", 0, 0, 0);
    t_.dbc()->lastCode = 5305;
    apiPostError(s, 6523, 33, "bicol.cpp", 0, 0, 0);
    std::strcpy(s->err.blk.text, "NAMEX");
    EXPECT_EQ(sqlError(t_.hdbc, s).native, 6523);
    peer_.add(queueReply(NET_FLAG_STMT_QUEUE, 5, 6, {{6142, "T.NAMEX"}}));
    Report r = sqlError(t_.hdbc, s);
    EXPECT_EQ(peer_.requests().back().header, headerImage(17, 3, 4));
    EXPECT_EQ(r.native, 6142);
    EXPECT_EQ(r.msg, std::string(utRetCode(6142)) + " T.NAMEX");
    EXPECT_EQ(sqlError(t_.hdbc, s).ret, SQL_NO_DATA_FOUND);
    // The connection's own record was never touched.
    EXPECT_EQ(sqlError(t_.hdbc, SQL_NULL_HSTMT).native, 5305);
}

TEST_F(PeerQueue, QueueIndexesOutOfRangeAreReadWholeAndRefused) {
    apiPostError(t_.cdcb(), 5308, 1, "x.cpp", 0, 0, 0);
    t_.dbc()->lastCode = 5308;
    sqlError(t_.hdbc, SQL_NULL_HSTMT);
    peer_.add(queueReply(NET_FLAG_CONN_QUEUE, 70, 2, {}));
    Report r = sqlError(t_.hdbc, SQL_NULL_HSTMT);
    EXPECT_EQ(r.ret, SQL_ERROR);
    EXPECT_EQ(t_.cdcb()->err.code, ERR_API_INTERNAL);
    // Still in step: the next request gets its own reply.
    peer_.add(queueReply(NET_FLAG_CONN_QUEUE, 0, 1, {{64, ""}}));
    EXPECT_EQ(sqlError(t_.hdbc, SQL_NULL_HSTMT).native, 64);
    EXPECT_EQ(t_.dbc()->session, 9);
}

TEST_F(PeerQueue, EngineErrorToTheQueueRequest) {
    apiPostError(t_.cdcb(), 5308, 1, "x.cpp", 0, 0, 0);
    t_.dbc()->lastCode = 5308;
    sqlError(t_.hdbc, SQL_NULL_HSTMT);
    peer_.add(tuErrorReply(6104, 55, "sverr.cpp", "bad queue"));
    EXPECT_EQ(sqlError(t_.hdbc, SQL_NULL_HSTMT).ret, SQL_ERROR);
    EXPECT_EQ(t_.cdcb()->err.blk.line, 55);
    EXPECT_EQ(t_.dbc()->session, 9);
}

// A reply cut short: the armed read fails, and the connection is lost with
// the transport's code, which its statements then carry.
TEST_F(PeerQueue, TransportFailureDeclaresTheConnectionLost) {
    CCMD* s1 = t_.addStmt(0);
    CCMD* s2 = t_.addStmt(1);
    s1->state = 6 | STATE_FROM_EXECUTE;
    s2->state = 2;
    HeapCmdList* results = nullptr;
    void* mem = nullptr;
    ASSERT_EQ(utHeapAlloc(t_.cdcb()->heap, HEAP_LVL_CMD, 8192, &mem, &results), 0);
    s1->resultKey = results;
    s1->colCount = 3;
    apiPostError(t_.cdcb(), 5308, 1, "x.cpp", 0, 0, 0);
    t_.dbc()->lastCode = 5308;
    sqlError(t_.hdbc, SQL_NULL_HSTMT);
    TuPeerReply cut;
    cut.pieces.push_back(Bytes(10, 0));  // half a reply header
    peer_.add(cut);
    Report r = sqlError(t_.hdbc, SQL_NULL_HSTMT);
    EXPECT_EQ(r.ret, SQL_ERROR);
    EXPECT_EQ(t_.dbc()->session, API_SESSION_LOST);
    EXPECT_EQ(t_.cdcb()->sessionId, API_SESSION_LOST);
    EXPECT_EQ(t_.cdcb()->err.code, ERR_NET_UNDERFLOW);
    EXPECT_EQ(t_.cdcb()->msg->armed, 0);
    for (CCMD* s : {s1, s2}) {
        EXPECT_EQ(s->mark, CCMD_MARK);
        EXPECT_EQ(s->state, 0u);
        EXPECT_EQ(s->colCount, 0);
        EXPECT_EQ(s->resultKey, nullptr);
        EXPECT_EQ(s->conn, t_.cdcb());
        EXPECT_EQ(s->err.code, ERR_NET_UNDERFLOW);
    }
    EXPECT_EQ(s1->next, s2);
    EXPECT_EQ(s2->next, s1);
    // A statement reports the transport failure as a broken connection, with
    // the transport's own code as value3.
    t_.cdcb()->verbose = 1;
    r = sqlError(SQL_NULL_HDBC, s2);
    EXPECT_EQ(r.native, ERR_NET_OR_SERVER_FAILED);
    EXPECT_NE(r.msg.find(",21526"), std::string::npos) << r.msg;
    // Statement calls now answer 25350 until the connection is made again.
    EXPECT_EQ(stateCheck(s1, 13), ERR_NET_OR_SERVER_FAILED);
}

TEST_F(PeerQueue, SessionLostReply) {
    apiPostError(t_.cdcb(), 5308, 1, "x.cpp", 0, 0, 0);
    t_.dbc()->lastCode = 5308;
    sqlError(t_.hdbc, SQL_NULL_HSTMT);
    TuPeerReply r = tuErrorReply(20905, 401, "svmain.cpp", "the connection ended");
    r.sessionEnded = 1;
    peer_.add(r);
    EXPECT_EQ(sqlError(t_.hdbc, SQL_NULL_HSTMT).ret, SQL_ERROR);
    EXPECT_EQ(t_.dbc()->session, API_SESSION_LOST);
    EXPECT_EQ(t_.cdcb()->err.code, 20905);
    EXPECT_EQ(t_.cdcb()->err.blk.line, 401);
    EXPECT_STREQ(t_.cdcb()->err.blk.text, "the connection ended");
    EXPECT_EQ(t_.cdcb()->msg->mul.session, nullptr);  // the engine's session was freed
    EXPECT_EQ(sqlError(t_.hdbc, SQL_NULL_HSTMT).ret, SQL_NO_DATA_FOUND);  // lost: nothing more is asked
}

// Replies to the queue request made of random words and bytes (codes, flags,
// indexes outside the queue, texts without terminators, replies cut short):
// SQLError answers each without reading past what arrived, and the connection
// is either still in step or lost.
TEST_F(PeerQueue, RandomQueueRepliesAreAnsweredSafely) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFFF;
    };
    const int codes[] = {0, 1, 64, 100, 6104, 20905};
    for (int round = 0; round < 150; ++round) {
        if (t_.dbc()->session == API_SESSION_LOST) {
            if (t_.cdcb()->msg->mul.session != nullptr) {
                TuPeerReply out = tuReply(0);
                out.sessionEnded = 1;
                peer_.add(out);
                netDisconnect(t_.cdcb()->msg, 9, 0);
            }
            peer_.add(tuReply(0, 0, 9));
            std::int32_t sid = 0;
            ASSERT_EQ(netConnect(t_.cdcb()->msg, "DB1", "U", "", &sid, NET_CONNECT_PLAIN, 5), 0);
            t_.setSession(sid);
        }
        apiPostError(t_.cdcb(), 5308, 1, "x.cpp", 0, 0, 0);
        apiRetCode(t_.cdcb(), nullptr, 5308, nullptr);  // as a failed call leaves it
        t_.dbc()->lastCode = 5308;
        ASSERT_EQ(sqlError(t_.hdbc, SQL_NULL_HSTMT).ret, SQL_SUCCESS);
        const int code = codes[next() % 6];
        TuPeerReply r = tuReply(code, static_cast<std::uint16_t>(next() & 0x7F),
                                static_cast<std::int32_t>(next() % 80) - 8, static_cast<std::int32_t>(next() % 80) - 8);
        Bytes tail(108 + 5376);
        for (unsigned char& b : tail) b = static_cast<unsigned char>(next() % 96 + 32);
        tail.resize(next() % 2 ? tail.size() : next() % tail.size());
        r.pieces.push_back(tail);
        r.sessionEnded = code >= 20000 ? 1 : 0;
        peer_.add(r);
        for (int i = 0; i < 70; ++i) {
            Report rep = sqlError(t_.hdbc, SQL_NULL_HSTMT);
            EXPECT_LT(rep.msg.size(), 256u);
            if (rep.ret != SQL_SUCCESS && rep.ret != SQL_SUCCESS_WITH_INFO) break;
        }
        EXPECT_EQ(t_.cdcb()->msg->armed, 0);
        EXPECT_TRUE(t_.dbc()->session == 9 || t_.dbc()->session == API_SESSION_LOST);
    }
}

// Handles that share a CDCB: the first keeps it, the next takes a spare; with
// no spare left both keep it, and it goes only with the last of them.
TEST(ConnLost, SharingHandlesAndSpares) {
    TuClient t;
    HDBC second = SQL_NULL_HDBC, third = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocConnect(t.henv, &second), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(t.henv, &third), SQL_SUCCESS);
    auto* d2 = static_cast<HdbcBlock*>(second);
    auto* d3 = static_cast<HdbcBlock*>(third);
    CDCB* shared = t.cdcb();
    EnvRecord* env = t.env()->env;
    // The second handle shares the first one's CDCB and parks its own.
    CDCB* spare = d2->cdcb;
    spare->nextSpare = env->spares;
    env->spares = spare;
    d2->cdcb = shared;
    // The third shares it too; its own CDCB is released.
    ASSERT_EQ(apiFreeDCB(d3->cdcb), 0);
    d3->cdcb = shared;
    t.setSession(9);
    d2->session = d3->session = 9;
    shared->boundHandles = 3;
    shared->liveConnects = 3;

    EXPECT_EQ(apiConnLost(shared, ERR_CANT_RD_SRV), ERR_CANT_RD_SRV);
    int onShared = 0;
    for (HdbcBlock* d : {t.dbc(), d2, d3}) {
        EXPECT_EQ(d->session, API_SESSION_LOST);
        onShared += d->cdcb == shared;
    }
    EXPECT_EQ(onShared, 2);
    EXPECT_EQ(env->spares, nullptr);
    EXPECT_EQ(spare->sessionId, API_SESSION_LOST);
    EXPECT_EQ(spare->boundHandles, 1);
    EXPECT_EQ(shared->boundHandles, 2);
    EXPECT_EQ(shared->liveConnects, 0);
    EXPECT_EQ(shared->sessionId, API_SESSION_LOST);

    // Freed in any order, every handle goes and nothing is freed twice.
    EXPECT_EQ(SQLFreeConnect(second), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(third), SQL_SUCCESS);
    EXPECT_EQ(apiCdcbOf(shared), shared);
    EXPECT_EQ(apiCdcbOf(spare), nullptr);
}

}  // namespace
