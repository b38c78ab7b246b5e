// Test fixtures of the compile driver and the executor, reused by the tests
// of every statement family until statements run through the request
// interface: ExSession is a session and a statement of the server core's own
// allocators without a database (routing, row buffers, the driver over test
// nodes); ExDb adds a started test database with its catalog, the session
// linked to its request block, and prepare, execute and fetch helpers that
// call the compile driver and the execution driver directly.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sql/cg/premain.h"
#include "sql/ex/exmain.h"
#include "sql/ex/srcpool.h"
#include "sql/lx/lxsess.h"
#include "sql/sca/scacatfx_test.h"
#include "sql/svi/svisess.h"
#include "sql/svi/svistmt.h"
#include "ut/src/utmem.h"

// The statement's side shared by both fixtures.
struct ExStmtHelpers {
    SCMD* st = nullptr;

    // Prepares text as the prepare request does: the statement's request
    // memory goes first, then the driver compiles into a fresh compile area.
    int prepare(const std::string& text) {
        sviReleaseTmhp(st);
        return prePrepare(st, text.c_str(), static_cast<std::int32_t>(text.size()));
    }
    // Runs the statement with an execution record as the execute request
    // makes it; capacity null for a statement without rows.
    int execute(std::int32_t* capacity = nullptr) {
        if (st->execRecord == nullptr) {
            void* p = nullptr;
            if (utHeapAlloc(st->session->heap, HEAP_LVL_CMD, sizeof(ExecRecord), &p, &st->tmhp) != 0) return 5001;
            st->execRecord = static_cast<ExecRecord*>(p);
            st->execRecord->cursorStmt = -1;
        }
        return exExecute(st, capacity);
    }
    int fetch(std::int32_t* bytes) { return exFetch(st, bytes); }
    // The blocks chained to a command mark.
    static int blocks(const HeapCmdList* mark) {
        int n = 0;
        for (const UtBlock* b = mark != nullptr ? mark->head : nullptr; b != nullptr; b = b->next) ++n;
        return n;
    }
};

class ExSession : public ::testing::Test, public ExStmtHelpers {
protected:
    SDCB* s = nullptr;
    void SetUp() override {
        exInstallEntries();
        ASSERT_EQ(sviAllocDCB(&s), 0);
        ASSERT_EQ(sviAllocStmt(s, &st), 0);
    }
    void TearDown() override {
        if (s != nullptr) sviFreeDCB(s);
    }
};

class ExDb : public ScaCatalogDb, public ExStmtHelpers {
protected:
    explicit ExDb(std::string name = "CATDB", const std::string& extra = "") : ScaCatalogDb(std::move(name), extra) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScaCatalogDb::SetUp());
        exInstallEntries();
        ASSERT_EQ(sviAllocStmt(s, &st), 0);
    }
    void TearDown() override {
        if (st != nullptr) sviFreeStmt(st, SV_FREE_DROP);
        st = nullptr;
        ScaCatalogDb::TearDown();
    }
};
