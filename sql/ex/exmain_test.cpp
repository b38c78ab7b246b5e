// The execution driver over test nodes: the silent re-preparation after a
// changed table and its limit, the internal-error answers, the invalid
// root, a query's first batch with the capacity clamp, the dispatchers'
// answers for codes without handlers, and the execution trace.
#include "sql/ex/exmain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/ex/exfx_test.h"
#include "sql/ex/srcpool.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/uttrace.h"
#include "ut/src/utval.h"

namespace {

struct Counts {
    int made = 0, opened = 0, fetched = 0, closed = 0;
    int openAnswers[4] = {};   // what the opens answer, in turn (0 after the last)
    int rows = 0;              // rows the query's fetch writes per batch
    int batches = 0;           // batches before the fetch answers 41
};
Counts gC;
int gCode = EX_CHKP;           // the code the test generator builds

void generate(SCMD* st, pn_t*, ex_t** root, const char*, std::int32_t) {
    ++gC.made;
    void* p = nullptr;
    if (utHeapAlloc(st->session->heap, HEAP_LVL_CMD, 32, &p, &st->exhp) != 0) svRaiseError(st, 5001);
    *root = static_cast<ex_t*>(p);
    (*root)->exTyp = static_cast<std::int16_t>(gCode);
}
int tOpen(SCMD*, ex_t*) {
    const int i = gC.opened++;
    return i < 4 ? gC.openAnswers[i] : 0;
}
int tClose(SCMD*, ex_t*) {
    ++gC.closed;
    return 0;
}
// One INT column per row.
int tFetch(SCMD* st, ex_t*) {
    ++gC.fetched;
    RowBuffer* b = st->execRecord->replyRows;
    b->nCols = 1;
    for (int r = 0; r < gC.rows; ++r) {
        if (exStartRow(b) != 0) break;
        lePut32(b->nextRow, static_cast<std::uint32_t>(r));
        lePut16(b->current, VK_INT | 4);
        b->nextRow += 4;
        b->cursor += 4;
    }
    int done = 0;
    exLengthsToOffsets(st, b->data, 1, b->count, &done);
    return gC.fetched > gC.batches ? ERR_NO_MORE_REC : 0;
}
const std::uint16_t kTypes[] = {VK_INT | 4};
void target(const ex_t*, ExTargetDesc* d) { *d = ExTargetDesc{2, 1, kTypes}; }

class ExMain : public ExSession {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExSession::SetUp());
        gC = Counts{};
        gCode = EX_CHKP;
        cgSetGenerator(EX_CHKP, generate);
        exSetHandlers(EX_CHKP, ExHandlers{tOpen, nullptr, nullptr, nullptr});
        exSetHandlers(EX_PROJ, ExHandlers{tOpen, tFetch, tClose, target});
    }
    void TearDown() override {
        cgSetGenerator(EX_CHKP, nullptr);
        exSetHandlers(EX_CHKP, ExHandlers{});
        exSetHandlers(EX_PROJ, ExHandlers{});
        ExSession::TearDown();
    }
};

TEST_F(ExMain, AChangedTableIsPreparedAgainOnceAndRuns) {
    for (const int changed : {ERR_INV_RID_VER, ERR_INV_TB_ID}) {
        gC = Counts{};
        gC.openAnswers[0] = changed;
        ASSERT_EQ(prepare("CHECKPOINT"), 0);
        EXPECT_EQ(execute(), 0);
        EXPECT_EQ(gC.made, 2);
        EXPECT_EQ(gC.opened, 2);
        EXPECT_EQ(st->recompileFailed, 0);
    }
}

// Each compile leaves trees in the statement's own bucket (the generator
// stands in for them with a chunk of its own): preparing again, by the
// client or silently, releases the previous compile's, so the bucket keeps
// its size over many rounds and the statement block stays intact.
TEST_F(ExMain, PreparingAgainReleasesThePreviousCompilesTrees) {
    cgSetGenerator(EX_CHKP, [](SCMD* st, pn_t* tree, ex_t** root, const char* text, std::int32_t length) {
        void* p = nullptr;
        if (utHeapAlloc(st->session->heap, HEAP_LVL_CMD, 3000, &p, &st->cmhp) != 0) svRaiseError(st, 5001);
        generate(st, tree, root, text, length);
    });
    std::vector<int> sizes;
    for (int round = 0; round < 40; ++round) {
        gC = Counts{};
        gC.openAnswers[0] = ERR_INV_RID_VER;
        ASSERT_EQ(prepare("CHECKPOINT"), 0);
        ASSERT_EQ(execute(), 0);
        ASSERT_EQ(gC.made, 2);
        sizes.push_back(blocks(st->cmhp));
    }
    EXPECT_EQ(sizes.back(), sizes[1]);
    EXPECT_LE(sizes.back(), 4);
    EXPECT_EQ(st->magic, SCMD_MAGIC);
    EXPECT_EQ(s->stmts[st->stmtId], st);
}

TEST_F(ExMain, ASecondChangedTableEndsWithoutAThirdRun) {
    gC.openAnswers[0] = gC.openAnswers[1] = gC.openAnswers[2] = ERR_INV_RID_VER;
    ASSERT_EQ(prepare("CHECKPOINT"), 0);
    EXPECT_EQ(execute(), ERR_SQL_INTERNAL);
    EXPECT_EQ(gC.opened, 2);
    EXPECT_EQ(gC.made, 3);
    EXPECT_EQ(st->err.values[0], 2);
}

TEST_F(ExMain, AFailedRepreparationAnswersItsCodeUntilPreparedAgain) {
    gC.openAnswers[0] = ERR_INV_RID_VER;
    ASSERT_EQ(prepare("CHECKPOINT"), 0);
    cgSetGenerator(EX_CHKP, nullptr);       // the second preparation fails
    EXPECT_EQ(execute(), ERR_SQL_UNIMPLEMENT);
    EXPECT_EQ(st->recompileFailed, 1);
    EXPECT_EQ(execute(), ERR_SQL_UNIMPLEMENT);
    EXPECT_EQ(gC.opened, 1);
    cgSetGenerator(EX_CHKP, generate);
    ASSERT_EQ(prepare("CHECKPOINT"), 0);
    EXPECT_EQ(execute(), 0);
    EXPECT_EQ(st->recompileFailed, 0);
}

TEST_F(ExMain, NoRootAndFetchOnACommandAreInternalErrors) {
    EXPECT_EQ(execute(), ERR_SQL_INTERNAL);
    std::int32_t bytes = 7;
    EXPECT_EQ(fetch(&bytes), ERR_SQL_INTERNAL);
    EXPECT_EQ(bytes, 0);
    ASSERT_EQ(prepare("CHECKPOINT"), 0);
    EXPECT_EQ(execute(), 0);
    EXPECT_EQ(fetch(&bytes), ERR_SQL_INTERNAL);
}

TEST_F(ExMain, TheInvalidRootRunsAndClosesNothing) {
    st->rootNode = &exInvalidRoot;
    std::int32_t cap = 100;
    EXPECT_EQ(execute(&cap), 0);
    EXPECT_EQ(exCloseNode(st, st->rootNode), 0);
    EXPECT_EQ(gC.opened + gC.closed, 0);
}

TEST_F(ExMain, AQuerySendsItsFirstBatchWithinAClampedCapacity) {
    gCode = EX_PROJ;
    gC.rows = 3;
    gC.batches = 1;
    ASSERT_EQ(prepare("CHECKPOINT"), 0);
    std::int32_t cap = 64 << 20;
    EXPECT_EQ(execute(&cap), 0);
    EXPECT_EQ(cap, 3 * 6);   // three rows of a directory word and an INT
    RowBuffer* reply = st->execRecord->replyRows;
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->capacity, EX_REPLY_MAX);
    ASSERT_NE(st->execRecord->sources, nullptr);
    EXPECT_EQ(st->execRecord->sources->count, 3);   // the node's two sources and the reply's
    EXPECT_NE(st->execRecord->sources->entry[0], nullptr);
    EXPECT_EQ(gC.closed, 0);                        // the cursor stays open
    std::int32_t bytes = 0;
    EXPECT_EQ(fetch(&bytes), ERR_NO_MORE_REC);
    EXPECT_EQ(bytes, 3 * 6);
    EXPECT_EQ(gC.closed, 1);

    gC = Counts{};
    ASSERT_EQ(prepare("CHECKPOINT"), 0);
    cap = -5;
    EXPECT_EQ(execute(&cap), ERR_NO_MORE_REC);      // an empty query: closed at once
    EXPECT_EQ(cap, 0);
    EXPECT_EQ(gC.closed, 1);
}

TEST_F(ExMain, DispatchersNeverCallAnEmptySlot) {
    struct Case {
        int code;
        int open, fetch, close;
    };
    const Case cases[] = {
        {EX_CREATEDB, 0, ERR_SQL_INTERNAL, 0},
        {EX_EXCMD, 0, ERR_SQL_INTERNAL, 0},
        {EX_INPLAN, ERR_SQL_UNIMPLEMENT, ERR_SQL_INTERNAL, 0},   // a command not linked in
        {EX_INSERT, ERR_SQL_UNIMPLEMENT, ERR_SQL_INTERNAL, 0},
        {109, 0, ERR_SQL_INTERNAL, ERR_SQL_INTERNAL},
        {EX_SUBQ, 0, ERR_SQL_INTERNAL, ERR_SQL_INTERNAL},
        {EX_SCAN, ERR_SQL_UNIMPLEMENT, ERR_SQL_INTERNAL, ERR_SQL_INTERNAL},
        {121, ERR_SQL_INTERNAL, ERR_SQL_INTERNAL, ERR_SQL_INTERNAL},
        {0, ERR_SQL_INTERNAL, ERR_SQL_INTERNAL, ERR_SQL_INTERNAL},
        {EX_INVALID, 0, ERR_SQL_INTERNAL, 0},
    };
    ASSERT_EQ(execute(), ERR_SQL_INTERNAL);         // leaves the execution record
    // A command and row nodes without handlers, whatever is linked in.
    for (int code : {EX_INPLAN, EX_INSERT, EX_SCAN, EX_SUBQ}) exSetHandlers(code, ExHandlers{});
    for (const Case& c : cases) {
        ex_t node{static_cast<std::int16_t>(c.code)};
        EXPECT_EQ(exOpenNode(st, &node), c.open) << c.code;
        EXPECT_EQ(exFetchNode(st, &node), c.fetch) << c.code;
        EXPECT_EQ(exCloseNode(st, &node), c.close) << c.code;
    }
    EXPECT_EQ(exCloseNode(st, nullptr), 0);
    exInstallEntries();
}

std::string gTrace;
void sink(const char* text, std::size_t len, void*) { gTrace.append(text, len); }

TEST_F(ExMain, TheExecutionTracePrintsItsMarks) {
    ASSERT_EQ(prepare("CHECKPOINT"), 0);
    gTrace.clear();
    const UtTraceSink old = utSetTraceSink(sink, nullptr);
    s->traceOptions = 1 << 12;
    EXPECT_EQ(execute(), 0);
    s->traceOptions = 0;
    utSetTraceSink(old, nullptr);
    const auto begin = gTrace.find(">>>>>>>>>>>>>>>>> Begin Exectution ----------->\n");
    const auto open = gTrace.find(">>>>> OPEN NODE (EX_CHKP)\n");
    const auto end = gTrace.find(">>>>>>>>>>>>>>>>> End of Exectution ----------->\n");
    EXPECT_NE(begin, std::string::npos) << gTrace;
    EXPECT_NE(open, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    EXPECT_LT(begin, open);
    EXPECT_LT(open, end);
    EXPECT_NE(gTrace.find("cmhp (0x"), std::string::npos);
    gTrace.clear();
    utSetTraceSink(sink, nullptr);
    EXPECT_EQ(execute(), 0);
    utSetTraceSink(old, nullptr);
    EXPECT_EQ(gTrace, "");                          // off: nothing
}

}  // namespace
