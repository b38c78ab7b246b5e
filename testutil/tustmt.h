// A statement handle on a connection to the scripted peer, for tests of
// statement calls that work on the client alone (binding, value conversion,
// block building): the statement's block, its connection and last error.
#pragma once
#include <gtest/gtest.h>

#include "cli/api/apicmd.h"
#include "cli/odbc/odblk.h"
#include "testutil/tuconn.h"

struct TuStmtFixture : ::testing::Test {
    void SetUp() override {
        h = t.connected(4);
        t.peer.add(tuReply(0, 0, 2));
        HSTMT hs = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocStmt(h, &hs), SQL_SUCCESS);
        hstmt = hs;
        s = static_cast<CCMD*>(hs);
    }
    CDCB* conn() const { return s->conn; }
    int lastCode() const { return s->err.code; }
    TuPeerEnv t;
    HDBC h = SQL_NULL_HDBC;
    HSTMT hstmt = SQL_NULL_HSTMT;
    CCMD* s = nullptr;
};
