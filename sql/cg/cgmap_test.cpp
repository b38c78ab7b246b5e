// Projection maps and the compile-time counters: lookups by query and by
// run-time position, copies in order, the dump of nested maps, and the byte
// limits of run-time sources and target columns.
#include "sql/cg/cgmap.h"

#include <gtest/gtest.h>

#include <string>

#include "sql/ex/exfx_test.h"
#include "ut/src/uterrno.h"
#include "ut/src/uttrace.h"

namespace {

std::string gTrace;
// Appends exactly len characters, so the text need not end in a zero byte and several trace calls
// join into one string.
void sink(const char* text, std::size_t len, void*) { gTrace.append(text, len); }

class CgMap : public ExSession {
protected:
    // The source and target counters live in the compile area, so the fixture supplies one before
    // any generator routine runs.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExSession::SetUp());
        void* p = nullptr;
        ASSERT_EQ(utHeapAlloc(s->heap, HEAP_LVL_CMD, sizeof(CompileArea), &p, &st->tmhp), 0);
        st->compileArea = static_cast<CompileArea*>(p);
    }
    // The code a generator step raised, 0 when it returned.
    template <class F>
    int raised(F f) {
        // Only SvRaise is caught; another exception type would escape and fail the test.
        try {
            f();
        } catch (const SvRaise& r) {
            return r.code;
        }
        return 0;
    }
};

TEST_F(CgMap, LookupsFindTheNewestEntryAndMissesAreInternalErrors) {
    ProjectionMap* m = nullptr;
    ASSERT_EQ(raised([&] {
                  cgNewProjMap(st, &m);
                  cgMapAdd(st, m, 1, 2, 5, 1);
                  cgMapAdd(st, m, 1, 3, 5, 2);
                  cgMapAdd(st, m, 1, 2, 7, 4);   // redirected later: the newest wins
              }),
              0);
    int rs = 0, rc = 0;
    cgMapLookup(st, m, 1, 2, &rs, &rc);
    // The pair is packed into one number: source 7 and column 4 give 704.
    EXPECT_EQ(rs * 100 + rc, 704);
    EXPECT_EQ(cgMapHas(m, 1, 3), 1);
    EXPECT_EQ(cgMapHas(m, 2, 3), 0);
    int qs = 0, qc = 0;
    EXPECT_NE(cgMapReverse(st, m, 5, 2, &qs, &qc), nullptr);
    // The reverse lookup of (5,2) leads back to query column (1,3), hence 103.
    EXPECT_EQ(qs * 100 + qc, 103);
    EXPECT_EQ(raised([&] { cgMapUpdate(st, m, 1, 3, 9, 9); }), 0);
    cgMapLookup(st, m, 1, 3, &rs, &rc);
    EXPECT_EQ(rs * 100 + rc, 909);

    EXPECT_EQ(raised([&] { cgMapLookup(st, m, 4, 6, &rs, &rc); }), ERR_SQL_INTERNAL);
    // The missed source and column must be in the error record, 4 and 6.
    EXPECT_EQ(st->err.values[0] * 100 + st->err.values[1], 406);
    EXPECT_EQ(raised([&] { cgMapReverse(st, m, 8, 8, nullptr, nullptr); }), ERR_SQL_INTERNAL);
    // An update of an unknown pair raises instead of adding an entry.
    EXPECT_EQ(raised([&] { cgMapUpdate(st, m, 4, 6, 1, 1); }), ERR_SQL_INTERNAL);
}

TEST_F(CgMap, ACopyKeepsTheOrderAndTheDumpShowsOuterMapsAfterInner) {
    ProjectionMap *outer = nullptr, *inner = nullptr, *copy = nullptr;
    ASSERT_EQ(raised([&] {
                  cgNewProjMap(st, &outer);
                  cgMapAdd(st, outer, 9, 9, 1, 1);
                  cgNewProjMap(st, &inner);
                  // Columns 1, 2, 3 are pushed on the head in turn, so the list reads 3, 2, 1 and
                  // a faithful copy gives "321".
                  for (int c = 1; c <= 3; ++c) cgMapAdd(st, inner, 1, c, 2, c);
                  inner->outer = outer;
                  cgMapCopy(st, inner, &copy);
              }),
              0);
    std::string order;
    for (const ProjectionMapEntry* e = copy->head; e != nullptr; e = e->next) order += std::to_string(e->column);
    EXPECT_EQ(order, "321");
    EXPECT_EQ(copy->outer, nullptr);

    gTrace.clear();
    const UtTraceSink old = utSetTraceSink(sink, nullptr);
    cgMapDump(inner);
    // The earlier sink goes back before the assertions, so a failing one cannot leave the test's
    // sink installed.
    utSetTraceSink(old, nullptr);
    // Entry numbers restart at 0 in each map, so the pairs tell the two lines apart: (1/3) is the
    // inner map's newest entry, (9/9) the outer map's only one.
    const std::size_t a = gTrace.find("  [0] (1/3), (2/3) \n");
    const std::size_t b = gTrace.find("  [0] (9/9), (1/1) \n");
    ASSERT_NE(a, std::string::npos) << gTrace;
    ASSERT_NE(b, std::string::npos) << gTrace;
    EXPECT_LT(a, b);
}

TEST_F(CgMap, RunTimeNumbersStopAtTheByteLimit) {
    int last = 0;
    EXPECT_EQ(raised([&] {
                  // Exactly 255 calls succeed, and the last one answers 255.
                  for (int i = 0; i < CG_RT_MAX; ++i) last = cgNewSource(st);
              }),
              0);
    EXPECT_EQ(last, CG_RT_MAX);
    EXPECT_EQ(raised([&] { cgNewSource(st); }), ERR_SQL_UNIMPLEMENT);
    // The refused call must not have moved the counter.
    EXPECT_EQ(st->compileArea->sourceCount, CG_RT_MAX);

    EXPECT_EQ(raised([&] {
                  for (int i = 0; i < CG_RT_MAX; ++i) last = cgAddTargetType(st, static_cast<std::uint16_t>(0x2000 | 4));
              }),
              0);
    EXPECT_EQ(last, CG_RT_MAX);
    // Column 255 lies in slot 254.
    EXPECT_EQ(st->compileArea->targetTypes[CG_RT_MAX - 1], 0x2004);
    EXPECT_EQ(raised([&] { cgAddTargetType(st, 0x2004); }), ERR_SQL_UNIMPLEMENT);

    ProjectionMap* m = nullptr;
    cgNewProjMap(st, &m);
    EXPECT_EQ(raised([&] { cgMapAdd(st, m, 1, 1, 256, 1); }), ERR_SQL_UNIMPLEMENT);
    // The refusal of 256 comes before the entry is linked, so the map is still empty.
    EXPECT_EQ(m->head, nullptr);
}

}  // namespace
