// The cost model, the selectivity estimates and plan memory, on
// descriptors and nodes built here: the worked examples, missing (-1),
// empty and zero statistics, and the reuse of released nodes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "sql/lx/lxtestenv.h"
#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "sql/pl/plan.h"
#include "sql/sca/scadesc.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Copying bytes, not storing through a cast pointer, lets a field sit at an unaligned offset of
// the row; the model's i32 and i16 read it back the same way.
void put32(unsigned char* p, std::int32_t v) { std::memcpy(p, &v, 4); }
void put16(unsigned char* p, std::int16_t v) { std::memcpy(p, &v, 2); }

// A table descriptor of nCol columns (OID included) and up to 4 indexes.
struct Desc {
    TableDesc t{};
    ColumnDesc cols[8]{};
    IndexDesc ix[4]{};
    // Columns start as 4-byte integers whose distinct count is -1, that is missing, and the index
    // count starts at 0 although t.indexes is already set. t points into this object's own arrays,
    // so a copied Desc would still refer to the arrays of the one it came from.
    Desc(int rows, int pages, int reserve3 = 0) {
        put16(t.tbRow + SCA_TBR_NUM_COL, 8);
        put16(t.tbRow + SCA_TBR_NUM_INDEX, 0);
        put32(t.tbRow + PL_TBR_NUM_ROW, rows);
        put32(t.tbRow + PL_TBR_NUM_PAGE, pages);
        put32(t.tsRow + PL_TSR_RESERVE3, reserve3);
        t.cols = cols;
        t.indexes = ix;
        for (ColumnDesc& c : cols) {
            put16(c.row + PL_CLR_SDT, SDT_INT);
            put32(c.row + PL_CLR_LENGTH, 4);
            put32(c.row + PL_CLR_DISTINCT, -1);
        }
    }
    // Low and high go in as 4-byte integers at the start of their fields, which fits only the
    // SDT_INT type the constructor gave the column.
    void column(int c, int distinct, std::int32_t lo = 0, std::int32_t hi = 0) {
        put32(cols[c].row + PL_CLR_DISTINCT, distinct);
        put32(cols[c].row + PL_CLR_LOW, lo);
        put32(cols[c].row + PL_CLR_HIGH, hi);
    }
    // Appends an index: the current count picks the free slot and is raised last. With four slots,
    // a Desc takes at most four calls. Each key takes one byte whose low seven bits are the column
    // number. The pointer returned lets a test patch the row afterwards.
    IndexDesc* index(std::initializer_list<int> keys, int unique, int level, int leaf, int dist, int clstr) {
        const int n = scaDescNumIndex(&t);
        IndexDesc* x = &ix[n];
        put16(x->row + PL_IXR_UNIQUE, static_cast<std::int16_t>(unique));
        put16(x->row + PL_IXR_NUM_COL, static_cast<std::int16_t>(keys.size()));
        int j = 0;
        for (int k : keys) x->row[PL_IXR_KEYS + j++] = static_cast<unsigned char>(k);
        put32(x->row + PL_IXR_NUM_LEVEL, level);
        put32(x->row + PL_IXR_NUM_LEAF, leaf);
        put32(x->row + PL_IXR_DIST_KEY, dist);
        put32(x->row + PL_IXR_CLSTR_COUNT, clstr);
        put16(t.tbRow + SCA_TBR_NUM_INDEX, static_cast<std::int16_t>(n + 1));
        return x;
    }
};

TEST(PlCost, Formulas) {
    // Without a block the width falls back to 80 bytes. The formula adds one page, so even no rows
    // cost 1, and 3706 rows of 80 bytes fill 80 pages of 3706 bytes plus that one.
    EXPECT_FLOAT_EQ(plPages(nullptr, nullptr, 0.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(plPages(nullptr, nullptr, 3706.0f, 1.0f), 81.0f);
    // One page has a logarithm of 0, so only the write and the read remain: 2 * 1 * 1.1 = 2.2.
    EXPECT_FLOAT_EQ(plSortCost(nullptr, nullptr, 0.0f), 2.2f);
    // Within the sort buffer (1,034,096 bytes: 279 pages, 12,880 rows of 80
    // bytes) a sort writes and reads its result once and compares at a
    // quarter of a row; past it the runs and whole rows come back.
    EXPECT_FLOAT_EQ(plBufferSortCost(nullptr, nullptr, 0.0f), 2.2f);
    // 81 pages written and read, with the tenth added: 2 * 81 * 1.1 = 178.2.
    EXPECT_FLOAT_EQ(plBufferSortCost(nullptr, nullptr, 3706.0f), 178.2f);
    // The two row counts straddle the limit of about 279.03 pages: 12,800 rows come to 277.3 pages
    // with the added one, 12,900 rows to 279.5.
    EXPECT_TRUE(plFitsSortBuffer(nullptr, nullptr, 12800.0f));
    EXPECT_FALSE(plFitsSortBuffer(nullptr, nullptr, 12900.0f));
    // 1024 rows make 10 levels of comparisons: 1024 * 0.025 * 10 = 256, and a quarter of that in
    // the buffer.
    EXPECT_FLOAT_EQ(plSortCpu(1024.0f, false), 256.0f);
    EXPECT_FLOAT_EQ(plSortCpu(1024.0f, true), 64.0f);
    EXPECT_GT(plSortCost(nullptr, nullptr, 3706.0f), 2.0f * plBufferSortCost(nullptr, nullptr, 3706.0f));
    EXPECT_FLOAT_EQ(plSafeLog(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(plSafeLog(-3.0f), 0.0f);
    struct B {
        // One case for each way out of plBufferedReads. In order: c above b gives b; the full
        // formula, where den = 50 * 50 / 100 + 50 = 75 and 100 * (1 - 20 / 75) = 73.33; b at or
        // above a gives a; and den = 0 gives b instead of a division by zero.
        float a, b, c, want;
    } const buffered[] = {{100, 10, 20, 10}, {100, 50, 20, 73.333336f}, {10, 50, 20, 10}, {100, 0, -1, 0}};
    for (const B& x : buffered) EXPECT_NEAR(plBufferedReads(x.a, x.b, x.c), x.want, 1e-4) << x.a << " " << x.b;
    // Selectivity above 0.99 takes the whole clustering count; no count, no pages.
    EXPECT_FLOAT_EQ(plDataPages(10, 100, 40, 0.995f), 40.0f);
    // The zero count has to be caught before R / N is formed.
    EXPECT_FLOAT_EQ(plDataPages(10, 100, 0, 0.5f), 0.0f);
    // With at least as many pages as rows (200 against 100) the count is returned unadjusted.
    EXPECT_FLOAT_EQ(plClusterAdjust(100, 200, 16, 16, 7), 7.0f);
    // Too few pages for the adjustment (1 - a/z below 0): the count stays.
    EXPECT_FLOAT_EQ(plClusterAdjust(1000, 10, 16, 16, 50), 50.0f);
    // Converting a float outside the integer range is undefined in C++, so plTrunc saturates at
    // both ends and turns NaN into 0 before it casts.
    EXPECT_EQ(plTrunc(1e30f), INT_MAX);
    EXPECT_EQ(plTrunc(-1e30f), INT_MIN);
    EXPECT_EQ(plTrunc(std::nanf("")), 0);
    EXPECT_EQ(plTrunc(7.9f), 7);
}

TEST(PlCost, TableScan) {
    // cs2 is pages plus r3 and cs3 is (nRows + 11) * 0.025, so 200 rows give 211 * 0.025 = 5.275.
    // One negative statistic is enough to drop both: the first case ignores its 50 pages and takes
    // 1000 rows and 100 pages.
    struct C {
        int rows, pages, r3;
        float nRows, cs2, cs3;
    } const cases[] = {
        {-1, 50, 4, 1000, 104, 25.275f},   // never gathered
        {0, 10, 4, 0, 4, 0.275f},          // empty
        {500, 0, 0, 0, 0, 0.275f},
        {200, 20, 3, 200, 23, 5.275f},
    };
    for (const C& c : cases) {
        Desc d(c.rows, c.pages, c.r3);
        pl_t n{};
        plTableCost(&d.t, &n);
        EXPECT_FLOAT_EQ(n.nRows, c.nRows) << c.rows;
        EXPECT_FLOAT_EQ(n.cs2, c.cs2) << c.rows;
        EXPECT_FLOAT_EQ(n.cs3, c.cs3) << c.rows;
    }
}

TEST(PlCost, IndexScan) {
    {   // empty table: 2 page reads, no CPU
        // The empty table returns before the index statistics are read, and its cs3 is 0 where a
        // table scan of no rows still pays for 11.
        Desc d(0, 0);
        const IndexDesc* x = d.index({1}, 0, 2, 10, 50, 30);
        pl_t n{};
        plIndexCost(nullptr, &d.t, 1, x, &n);
        EXPECT_FLOAT_EQ(n.cs2, 2.0f);
        EXPECT_FLOAT_EQ(n.cs3, 0.0f);
    }
    {   // unique probe: levels + 1, plus the data page
        Desc d(1000, 100);
        const IndexDesc* x = d.index({1}, 1, 2, 10, 1000, 100);
        pl_t n{};
        // All key columns bound by equality on a unique index selects the probe branch. With no
        // block the scan cannot count as index-only, so cs2 is 2 + 1 for the index and 1 for the
        // data page, while ixPages keeps the 3 index pages alone.
        n.nEq = 1;
        n.nFac = 1;
        plIndexCost(nullptr, &d.t, 1, x, &n);
        EXPECT_FLOAT_EQ(n.nRows, 1.0f);
        EXPECT_FLOAT_EQ(n.cs2, 4.0f);
        EXPECT_EQ(n.ixPages, 3);
        EXPECT_FLOAT_EQ(n.cs3, 0.3f);
    }
    {   // index never measured: 1 level, 7 leaves, 100 keys, clustering 500;
        // the first key column bound of two: sel (1/100)^(1/2) = 0.1
        Desc d(1000, 100);
        // The leaf count of -1 is what switches all four index statistics to their defaults. The
        // table's own 1000 rows and 100 pages are still used.
        const IndexDesc* x = d.index({1, 2}, 0, -1, -1, -1, -1);
        pl_t n{};
        n.nEq = 1;
        n.nFac = 1;
        plIndexCost(nullptr, &d.t, 1, x, &n);
        EXPECT_FLOAT_EQ(n.nRows, 100.0f);
        // probe = trunc(7 * 0.1 + 1 + 1) = 2; clustering adjusted stays 500,
        // k = 50, a = 100 > k... data = min(trunc(bufreads(100, 50, 50) + .5), 500)
        const float k = 500.0f * 0.1f;
        // The third argument comes to 100 / 500 * 50 = 10. The spread is then 100 * (1 - 10 / 75)
        // = 86.67, which rounds to 87 and makes cs2 89.
        const float want = 2.0f + std::min(static_cast<float>(plTrunc(plBufferedReads(100.0f, k, (100.0f / 500.0f) * k) + 0.5f)), 500.0f);
        EXPECT_FLOAT_EQ(n.cs2, want);
        EXPECT_EQ(n.ixPages, 2);
    }
    {   // zero statistics give finite costs: DIST_KEY 0, CLSTR_COUNT 0, one page
        // A leaf count of 0 counts as measured, so levels and leaves stay 0, while the key and
        // clustering counts fall back to 100 and 500. One page makes z about 1, far below 16, so
        // the clustering count is left unadjusted; cs2 comes to one index page and one data page.
        Desc d(1000000, 1);
        const IndexDesc* x = d.index({1, 2}, 0, 0, 0, 0, 0);
        pl_t n{};
        n.nEq = 1;
        n.nFac = 1;
        plIndexCost(nullptr, &d.t, 1, x, &n);
        EXPECT_TRUE(std::isfinite(n.cs2));
        EXPECT_TRUE(std::isfinite(n.cs3));
        EXPECT_TRUE(std::isfinite(n.nRows));
    }
}

TEST(PlCost, IndexKeyCountOutOfRangeIsNotUsable) {
    Desc d(10, 1);
    IndexDesc* x = d.index({1}, 0, 1, 1, 1, 1);
    // A count outside 1 to PL_MAX_KEYS reads as 0, so loops over the key bytes do not run and
    // cannot pass the end of the key array. 17 and 16 test the two sides of the upper bound.
    for (int bad : {0, -3, 17, 300}) {
        put16(x->row + PL_IXR_NUM_COL, static_cast<std::int16_t>(bad));
        EXPECT_EQ(plIxNumCol(x), 0) << bad;
    }
    put16(x->row + PL_IXR_NUM_COL, 16);
    EXPECT_EQ(plIxNumCol(x), 16);
}

// Source 1 is the table d, and column 1 of it is the operand a. googletest builds a new fixture
// for each test, so statistics set in one do not carry into the next.
class PlSel : public ::testing::Test {
protected:
    LxTestEnv env;
    Desc d{1000, 100};
    SourceEntry src[3]{};
    PlanContext cx{};
    qnSc a{};
    void SetUp() override {
        // Sources count from 1, so slot 0 stays unused. Slot 2 stays zeroed and serves as a source
        // that is not a table.
        src[1] = SourceEntry{1, 0, &d.t};
        cx.src = src;
        cx.nSrcEntries = 2;
        a.nTyp = q_SC;
        a.source = 1;
        a.column = 1;
        a.tl = TypeDesc{SDT_INT, 4, 0, 0};
    }
    static qnConst intConst(std::int32_t v) {
        qnConst k{};
        k.nTyp = q_CONST;
        k.tl = TypeDesc{SDT_INT, 4, 0, 0};
        std::memcpy(k.value, &v, 4);
        return k;
    }
    // Builds column op constant, with the column on the left. The nodes are locals linked by
    // pointer, so they have to outlive the selRange call and nothing more.
    float range(int op, std::int32_t v) {
        qnConst k = intConst(v);
        qnOp cmp{};
        cmp.nTyp = static_cast<std::int16_t>(op);
        cmp.left = &a;
        cmp.right = &k;
        return selRange(&cx, &cmp);
    }
};

TEST_F(PlSel, Equality) {
    d.column(1, 200);
    EXPECT_FLOAT_EQ(selEqual(&cx, 1, 1), 0.005f);
    d.column(1, 0);
    EXPECT_FLOAT_EQ(selEqual(&cx, 1, 1), 0.01f);
    EXPECT_FLOAT_EQ(selEqual(&cx, 2, 1), 0.01f);   // no statistics: not a table
    d.column(1, 10);
    d.column(2, 40);
    // The larger distinct count decides, 1 / 40. Once column 2 has no count, the known one is
    // used, 1 / 10.
    EXPECT_FLOAT_EQ(selSameTable(&cx, 1, 1, 2), 0.025f);
    d.column(2, -1);
    EXPECT_FLOAT_EQ(selSameTable(&cx, 1, 1, 2), 0.1f);
}

TEST_F(PlSel, Range) {
    d.column(1, 100, 0, 100);
    EXPECT_FLOAT_EQ(range(q_GRT, 50), 0.485f);
    EXPECT_FLOAT_EQ(range(q_LES, 50), 1.0f - 0.485f);
    // A constant beyond the high or the low value gives 0.01 or 0.99, not 0 or 1, so a range
    // estimate does not rule out or accept every row.
    EXPECT_FLOAT_EQ(range(q_GRT, 150), 0.01f);
    EXPECT_FLOAT_EQ(range(q_GRT, -5), 0.99f);
    // With a distinct count of 0 the bounds are not used, although 0 to 100 is a proper range, and
    // the default 0.33 comes back.
    d.column(1, 0, 0, 100);
    EXPECT_FLOAT_EQ(range(q_GRT, 50), 0.33f);
    d.column(1, 100, 100, 100);   // high not above low
    EXPECT_FLOAT_EQ(range(q_GRT, 50), 0.33f);
}

TEST_F(PlSel, KeyPrefixAndPairs) {
    // The estimate is (1 / keys) raised to the bound share of the columns: none bound gives 1,
    // both give 1 / 100, and one of two gives the square root, 0.1.
    EXPECT_FLOAT_EQ(selKeyPrefix(100, 2, 0), 1.0f);
    EXPECT_FLOAT_EQ(selKeyPrefix(100, 2, 2), 0.01f);
    EXPECT_NEAR(selKeyPrefix(100, 2, 1), 0.1f, 1e-6);
    EXPECT_FLOAT_EQ(selKeyPrefix(0, 2, 2), 0.01f);   // a key count of 0 counts as missing
    // No key columns would make that share a division by zero, so the test asks only for a finite
    // result.
    EXPECT_TRUE(std::isfinite(selKeyPrefix(-5, 0, 1)));
    qnConst k = intConst(1);
    qnOp ea{}, eb{};
    ea.nTyp = q_GEQ;
    ea.left = &a;
    ea.right = &k;
    // eb shares ea's operands and differs only in its operator, which makes the pair a lower and
    // an upper bound on one column.
    eb = ea;
    eb.nTyp = q_LES;
    fa_t fa{}, fb{};
    fa.faTyp = fb.faTyp = FA_RANGE_EXP;
    fa.faExp = &ea;
    fb.faExp = &eb;
    fa.lSel = fb.lSel = 0.33f;
    // Two defaults of 0.33 say nothing about the real bounds, so the pair gets 0.25. Other values
    // overlap as a + b - 1: 0.7 and 0.6 leave 0.3, while 0.7 and 0.2 would fall below 0 and stop
    // there.
    EXPECT_FLOAT_EQ(selRangePair(&d.t, &fa, &fb), 0.25f);
    fa.lSel = 0.7f;
    fb.lSel = 0.6f;
    EXPECT_NEAR(selRangePair(&d.t, &fa, &fb), 0.3f, 1e-6);
    fb.lSel = 0.2f;
    EXPECT_FLOAT_EQ(selRangePair(&d.t, &fa, &fb), 0.0f);
    // A factor that is not a range expression also falls back to 0.25, whatever the two
    // selectivities are.
    fb.faTyp = FA_LEFT_COL;
    EXPECT_FLOAT_EQ(selRangePair(&d.t, &fa, &fb), 0.25f);
}

TEST_F(PlSel, InList) {
    d.column(1, 10);
    qnConst ks[10] = {intConst(1), intConst(2), intConst(3), intConst(4), intConst(5),
                      intConst(6), intConst(7), intConst(8), intConst(9), intConst(10)};
    qn_t* items[10];
    for (int i = 0; i < 10; ++i) items[i] = &ks[i];
    qnList list{};
    list.nTyp = q_VALLIST;
    list.items = items;
    qnOp in{};
    in.nTyp = q_IN;
    in.left = &a;
    in.right = &list;
    // Only the count changes between the checks; the ten items stay in place. Three values of ten
    // distinct give 0.3, and ten would give 1 but are held at 0.9.
    list.count = 3;
    EXPECT_NEAR(selInList(env.stmt(), &cx, &in), 0.3f, 1e-6);
    list.count = 10;
    EXPECT_FLOAT_EQ(selInList(env.stmt(), &cx, &in), 0.9f);
    d.column(1, -1);
    EXPECT_FLOAT_EQ(selInList(env.stmt(), &cx, &in), 0.25f);
}

TEST(PlSelValue, Numbers) {
    const unsigned char chr[8] = {'A', 'B', ' ', ' ', ' ', ' ', ' ', ' '};
    float want = 0.0f;
    // The value is read as base-256 digits over all 8 bytes, padding blanks included, though the
    // length passed is 2. Bytes count as signed, which matters from 0x80 up.
    for (unsigned char c : chr) want = want * 256.0f + static_cast<float>(static_cast<signed char>(c));
    EXPECT_FLOAT_EQ(selValueNumber(chr, SDT_CHR, 2), want);
    const double big = 1e300;
    unsigned char b[8];
    std::memcpy(b, &big, 8);
    // 1e300 does not fit a float, so the number is held at 1e37 rather than becoming infinite.
    EXPECT_FLOAT_EQ(selValueNumber(b, SDT_FLT, 8), 1e37f);
    std::int16_t s = -7;
    // Only the first two bytes are overwritten. The rest still belong to 1e300, so -7 comes out
    // only if the length of 2 is respected.
    std::memcpy(b, &s, 2);
    EXPECT_FLOAT_EQ(selValueNumber(b, SDT_INT, 2), -7.0f);
    EXPECT_FLOAT_EQ(selValueNumber(b, SDT_LCHR, 8), 1.0f);
}

TEST(PlAlloc, ReusedNodesAndDescriptors) {
    LxTestEnv env;
    SCMD* st = env.stmt();
    PlanContext cx{};
    pl_t* a = nullptr;
    plAlloc(st, &cx, PL_SCAN, &a);
    EXPECT_EQ(a->pType, PL_SCAN);
    ASSERT_NE(a->faSet, nullptr);
    plOrdAlloc(st, &cx, &a->oOrd);
    OrderDesc* given = a->oOrd;
    a->nRows = 42.0f;
    // Freeing keeps the memory on the plan context's free lists, which is why a can still be
    // compared below, and the order descriptor goes back along with its node.
    plFree(st, &cx, a);
    pl_t* b = nullptr;
    plAlloc(st, &cx, PL_SCAN, &b);
    EXPECT_EQ(b, a);
    EXPECT_FLOAT_EQ(b->nRows, 42.0f);   // a reused node keeps its old values ...
    EXPECT_EQ(b->oOrd, nullptr);        // ... but not a descriptor that went back to the free list
    OrderDesc* o = nullptr;
    plOrdAlloc(st, &cx, &o);
    EXPECT_EQ(o, given);
    EXPECT_EQ(o->count, 0);

    // Freeing a JOIN frees its inputs.
    pl_t* j = nullptr;
    pl_t* in1 = nullptr;
    pl_t* in2 = nullptr;
    plAlloc(st, &cx, PL_JOIN, &j);
    plAlloc(st, &cx, PL_SCAN, &in1);
    plAlloc(st, &cx, PL_SORT, &in2);
    j->pjArr[0] = in1;
    j->pjArr[1] = in2;
    j->nJoin = 2;
    // Each input goes to the free list of its own node type. The join's input slots are cleared as
    // well, so a reused join cannot reach nodes that have been handed out again.
    plFree(st, &cx, j);
    EXPECT_EQ(j->pjArr[0], nullptr);
    EXPECT_EQ(cx.freePl[PL_SCAN], in1);
    EXPECT_EQ(cx.freePl[PL_SORT], in2);
    EXPECT_EQ(cx.freePl[PL_JOIN], j);
}

TEST(PlAlloc, ColumnListClasses) {
    LxTestEnv env;
    PlanContext cx{};
    struct C {
        int n, cap;
    } const cases[] = {{1, 10}, {10, 10}, {11, 20}, {5120, 5120}};
    // Sizes are rounded up to a class, so 1 and 10 share a capacity of 10 and 11 takes 20. A freed
    // list must be the next one handed out for the same size.
    for (const C& c : cases) {
        PlColList* l = nullptr;
        nplListAlloc(env.stmt(), &cx, c.n, &l);
        EXPECT_EQ(l->capacity, c.cap) << c.n;
        nplListFree(&cx, l);
        PlColList* again = nullptr;
        nplListAlloc(env.stmt(), &cx, c.n, &again);
        EXPECT_EQ(again, l);
    }
    PlColList* l = nullptr;
    try {
        // One column above the largest class must raise an error, not return a shorter list.
        nplListAlloc(env.stmt(), &cx, 5121, &l);
        ADD_FAILURE() << "no error";
    } catch (const SvRaise& r) {
        EXPECT_EQ(r.code, ERR_SQL_INTERNAL);
    }
}

TEST(PlAlloc, AlternativeNodesComeBackZeroed) {
    LxTestEnv env;
    PlanContext cx{};
    pl_t* n = nullptr;
    nplAlloc(env.stmt(), &cx, PL_SCAN, &n);
    n->nRows = 5.0f;
    // Both a plain field and a bit set are dirtied, because clearing the node alone might leave
    // the set's words behind. Unlike plAlloc, nplAlloc has to clear them.
    bsAdd(n->srcSet, 3);
    nplFree(&cx, n);
    pl_t* m = nullptr;
    nplAlloc(env.stmt(), &cx, PL_SCAN, &m);
    EXPECT_EQ(m, n);
    EXPECT_FLOAT_EQ(m->nRows, 0.0f);
    EXPECT_EQ(bsCount(m->srcSet), 0);
}

}  // namespace
