// Result pool execution over a counting child: batches refilled behind the
// kept row hand out every row once and in order, an empty child ends at
// the first fetch, and a child whose open ends the input ends the open.
#include "sql/ex/exrpool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sql/ex/exfx_test.h"
#include "sql/ex/exmain.h"
#include "sql/ex/rbufput.h"
#include "sql/ex/srcpool.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

namespace {

// A child that delivers 1..gRows as the INT column 1 of source 1.
int gRows = 0, gNext = 0, gOpenCode = 0;
// The child's one-row buffer, entered as source 1 in SetUp; childFetch overwrites it for the next
// value.
RowBuffer* gRow = nullptr;
constexpr int kChildCode = EX_CELL;
const CiTableId kNoTable{};

int childOpen(SCMD*, ex_t*) {
    // Restarts the values at 1, which the tests rely on when they open the same node several times
    // in a loop.
    gNext = 0;
    return gOpenCode;
}
int childFetch(SCMD* st, ex_t*) {
    if (gNext >= gRows) return ERR_NO_MORE_REC;
    ++gNext;
    exResetWriteBuffer(gRow);
    gRow->nCols = 1;
    if (exStartRow(gRow) != 0) return ERR_SQL_INTERNAL;
    unsigned char v[4];
    lePut32(v, static_cast<std::uint32_t>(gNext));
    // The type word joins the kind with the length, here 4 bytes.
    if (exPutValue(st, gRow, 1, static_cast<std::uint16_t>(VK_INT | 4), v, nullptr) != 0) return ERR_SQL_INTERNAL;
    int done = 0;
    // The stored length must become an end offset before the row can be read. With one column the
    // 2-byte word is followed by 4 bytes of data, so the value ends at offset 6.
    if (exLengthsToOffsets(st, gRow->data, 1, 1, &done) != 0) return ERR_SQL_INTERNAL;
    exResetRowBuffer(gRow, 1);
    gRow->status = 0;
    // Makes the new row the current one, so that the parent reads it and not the position before
    // it.
    exNextRow(gRow);
    return 0;
}
int childClose(SCMD*, ex_t*) { return 0; }

// The base is a parameter because the pool runs on a plain session, while the result set needs a
// database for its temporary table.
template <class Base>
class PoolFixture : public Base {
protected:
    ex_t child{kChildCode};
    ExScan pool{};
    std::uint8_t pair[2] = {1, 1};
    // Names from a dependent base are not found by plain lookup, so this reference lets the
    // template's methods write st directly.
    SCMD*& st = Base::st;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Base::SetUp());
        SDCB* s = Base::s;
        exSetHandlers(kChildCode, ExHandlers{childOpen, childFetch, childClose, nullptr});
        void* p = nullptr;
        ASSERT_EQ(utHeapAlloc(s->heap, HEAP_LVL_CMD, sizeof(ExecRecord), &p, &st->tmhp), 0);
        st->execRecord = static_cast<ExecRecord*>(p);
        // Two sources: entry 1 is the child's row, entry 2 is where the node under test enters its
        // own buffer.
        ASSERT_EQ(exNewSourceTable(st, 2), 0);
        ASSERT_EQ(exNewRowBuffer(s->heap, &st->tmhp, st->execRecord->sources, &gRow), 0);
        st->execRecord->sources->entry[1] = gRow;
        pool.exTyp = EX_RPOOL;
        pool.src = 2;
        pool.nProj = 1;
        pool.proj = pair;
        pool.exKid = &child;
        gOpenCode = 0;
    }
    void TearDown() override {
        // The handler table outlives the fixture, so the test's child is taken out before the
        // regular entries are installed again.
        exSetHandlers(kChildCode, ExHandlers{});
        exInstallEntries();
        Base::TearDown();
    }
    // The values the pool hands out, and the code that ended them.
    std::vector<int> drain(int* end) {
        std::vector<int> out;
        for (;;) {
            const int rc = exFetchNode(st, &pool);
            // The last row still comes with code 0; the end code arrives on the fetch after it, so
            // no value is lost by stopping here.
            if (rc != 0) {
                *end = rc;
                return out;
            }
            std::uint16_t tc = 0;
            const unsigned char* at = nullptr;
            // Reads source 2, the copy made by the node under test, not the child's row in source
            // 1.
            EXPECT_EQ(exGetColumn(st->execRecord->sources, 2, 1, &tc, &at), 0);
            out.push_back(at != nullptr ? static_cast<int>(leGet32(at)) : -1);
        }
    }
};

using ExRpool = PoolFixture<ExSession>;

TEST_F(ExRpool, RefilledBatchesHandOutEveryRowOnceInOrder) {
    // A row takes 6 bytes, so 1365 rows fill 8190 bytes and 1366 fill 8196, either side of 8192;
    // 4000 rows go well beyond that.
    for (const int n : {0, 1, 1365, 1366, 4000}) {
        gRows = n;
        ASSERT_EQ(exOpenNode(st, &pool), 0) << n;
        int end = 0;
        const std::vector<int> got = drain(&end);
        EXPECT_EQ(end, ERR_NO_MORE_REC) << n;
        ASSERT_EQ(static_cast<int>(got.size()), n);
        for (int i = 0; i < n; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i + 1) << n;
        EXPECT_EQ(exCloseNode(st, &pool), 0);
        // The close gives the buffer back and clears the pointer, so the next round's open takes a
        // buffer anew.
        EXPECT_EQ(pool.rowBuf, nullptr);
    }
}

TEST_F(ExRpool, AChildThatEndsAtItsOpenEndsThePoolsOpen) {
    gOpenCode = ERR_NO_MORE_REC;
    EXPECT_EQ(exOpenNode(st, &pool), ERR_NO_MORE_REC);
    // The pool takes its buffer before it opens the child, so a close is still due after this
    // open.
    EXPECT_EQ(exCloseNode(st, &pool), 0);
}

// A result set keeps its input in a temporary table and reads it back.
class ExRset : public PoolFixture<ExDb> {
protected:
    // Runs after the base has set the node up as a pool, and changes its kind so that the result
    // set's handlers are called.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PoolFixture<ExDb>::SetUp());
        pool.exTyp = EX_RSET;
        pool.scanTyp = EX_SCAN_TABLE;
        pool.fetchTyp = EX_PREFETCH;
    }
};

TEST_F(ExRset, TheInputIsReadBackInOrderAndTheTableGoesAtTheClose) {
    for (const int n : {0, 3000}) {
        gRows = n;
        ASSERT_EQ(exOpenNode(st, &pool), 0) << n << " " << st->err.code;
        // Even an empty input gets a temporary table, so the id is nonzero for 0 rows too.
        EXPECT_NE(std::memcmp(&pool.tid, &kNoTable, sizeof kNoTable), 0);
        int end = 0;
        const std::vector<int> got = drain(&end);
        EXPECT_EQ(end, ERR_NO_MORE_REC);
        ASSERT_EQ(static_cast<int>(got.size()), n);
        for (int i = 0; i < n; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i + 1);
        EXPECT_EQ(exCloseNode(st, &pool), 0);
        EXPECT_EQ(std::memcmp(&pool.tid, &kNoTable, sizeof kNoTable), 0);
    }
}

}  // namespace
