// Fixtures for tests of the client library: an environment with one
// connection handle, a connection that counts as open without a login, and
// statement blocks linked into a connection's ring the way the statement
// calls link them.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/utmem.h"

struct TuClient {
    HENV henv = SQL_NULL_HENV;
    HDBC hdbc = SQL_NULL_HDBC;

    TuClient() {
        EXPECT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
        EXPECT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
    }
    ~TuClient() {
        if (hdbc != SQL_NULL_HDBC) {
            setSession(API_SESSION_NONE);
            EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
        }
        if (henv != SQL_NULL_HENV) {
            EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
        }
    }
    TuClient(const TuClient&) = delete;
    TuClient& operator=(const TuClient&) = delete;

    HenvBlock* env() const { return static_cast<HenvBlock*>(henv); }
    HdbcBlock* dbc() const { return static_cast<HdbcBlock*>(hdbc); }
    CDCB* cdcb() const { return dbc()->cdcb; }

    // The handle and its CDCB as a login would leave them.
    void setSession(std::int32_t session) {
        dbc()->session = session;
        cdcb()->sessionId = session;
    }

    // A statement block in the CDCB's heap, linked at the end of the ring,
    // in state 1 with the engine slot id.
    CCMD* addStmt(std::int32_t id) {
        CDCB* c = cdcb();
        HeapCmdList* key = nullptr;
        void* mem = nullptr;
        EXPECT_EQ(utHeapAlloc(c->heap, HEAP_LVL_CMD, sizeof(CCMD), &mem, &key), 0);
        auto* s = static_cast<CCMD*>(mem);
        s->mark = CCMD_MARK;
        s->conn = c;
        s->stmtId = id;
        s->ownKey = key;
        s->queue = &s->queueArea;
        s->state = 1;
        if (c->stmts == nullptr) {
            s->prev = s->next = s;
            c->stmts = s;
        } else {
            CCMD* first = c->stmts;
            s->prev = first->prev;
            s->next = first;
            first->prev->next = s;
            first->prev = s;
        }
        EXPECT_EQ(apiLiveAdd(API_LIVE_STMT, s), 0);
        return s;
    }
};
