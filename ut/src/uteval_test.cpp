/*
 * Checks the evaluator against programs with known results. Most tests write a program word by
 * word with Builder, operator before operands, and hand it to run(), which registers the
 * callbacks, builds the block, evaluates it over a row of cells and returns code and value
 * together. expectInt and expectNull then judge that result. Tests of aggregation, typed delivery,
 * skipping, damaged or moved blocks and compiled text call the evaluator's functions directly and
 * register the callbacks themselves where they evaluate. Values may point into the block, the row
 * or the work memory, so these have to outlive the checks.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ut/src/uteval.h"
#include "ut/src/uteval_testkit.h"
#include "ut/src/utpdkey.h"
#include "ut/src/utpdtext.h"

using namespace evtest;

namespace {

// Owns one pool and frees it from its head. A copy would free the same memory twice, which is why
// Result shares it through a pointer.
struct PoolGuard {
    Pool pool{};
    ~PoolGuard() { utPoolFree(pool.head); }
};

// Finds the pattern in the BLOB value's bytes; case-blind in mode 0.
int gMatchMode = -1;
// Mode 0 folds both sides to lower case; other modes compare the bytes as they are. The mode is
// also left in gMatchMode, where the BlobMatch test reads which one the operator chose.
int blobMatch(void*, Pool*, const ValueCell* blob, const char* pattern, std::int32_t n, std::int32_t mode,
              std::int32_t* found) {
    gMatchMode = mode;
    // Both strings are built with explicit lengths, because neither the value nor the pattern is
    // taken to end in a zero byte.
    std::string hay(reinterpret_cast<const char*>(vcPtr(*blob)), static_cast<std::size_t>(blob->length));
    std::string needle(pattern, static_cast<std::size_t>(n));
    if (mode == 0) {
        // tolower is undefined for negative values other than EOF, so bytes above 127 go through
        // unsigned char first.
        for (char& c : hay) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : needle) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    *found = hay.find(needle) != std::string::npos ? 1 : 0;
    return 0;
}

// A result keeps the block and the work memory its value may point into.
struct Result {
    int rc;
    // After an error without an accumulator this still holds the fill pattern set by run(), so it
    // is meaningful only when rc is 0.
    ValueCell cell;
    std::shared_ptr<std::vector<std::uint64_t>> store;
    std::shared_ptr<PoolGuard> pool;
};

// Evaluates b once in mode 0. The row is passed as ctx3, from which column operands are fetched.
// With acc given, that cell is both input and output of an aggregate step, and a copy of it is
// returned.
Result run(const Builder& b, const std::vector<ValueCell>& row = {}, ValueCell* acc = nullptr) {
    registerCallbacks(blobMatch);
    Result r{};
    r.store = std::make_shared<std::vector<std::uint64_t>>(b.build());
    r.pool = std::make_shared<PoolGuard>();
    // The fill makes a kind, length or value the evaluator forgot to write show up as a wrong
    // number, where a zeroed cell could hide it.
    std::memset(&r.cell, 0xAB, sizeof r.cell);
    void* rowp = const_cast<std::vector<ValueCell>*>(&row);
    r.rc = utCvtValue(blk(*r.store), &r.pool->pool, nullptr, nullptr, 0, rowp, nullptr, nullptr,
                      acc ? acc : &r.cell);
    if (acc) r.cell = *acc;
    return r;
}

// A failed ASSERT leaves only this helper, not the calling test, so the checks after the call
// still run.
void expectInt(const Result& r, std::int32_t v) {
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.cell.kind, VK_INT);
    EXPECT_EQ(r.cell.length, 4);
    EXPECT_EQ(vcInt(r.cell), v);
}
void expectNull(const Result& r) {
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.cell.kind, VK_NULL);
}

// The 12 bytes are copied into a real PackedDecimal instead of being read in place through a cast
// pointer.
std::string decText(const ValueCell& c) {
    PackedDecimal d;
    std::memcpy(&d, c.payload, 12);
    char buf[40];
    utDecToStr(&d, buf, sizeof buf, -1);
    return buf;
}

// A 4-byte BIN operand holding a descriptor index.
std::string indexBytes(std::int32_t i) { return std::string(reinterpret_cast<const char*>(&i), 4); }

}  // namespace

TEST(UtCvtValue, SingleOperandIsTheValue) {
    expectInt(run(Builder().i(7)), 7);
    // Columns count from 1, so col(1) is row[0].
    std::vector<ValueCell> row = {intCell(9)};
    row[0].length = 2;  // normalised to 4
    expectInt(run(Builder().col(1), row), 9);
    Result r = run(Builder().s("abc"));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.cell.kind, VK_CHAR);
    // The length 3 is given because the bytes in the block are not assumed to be terminated.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(r.cell)), 3), "abc");
}

// Mixed kinds meet in a common one: INT with FLT gives FLT, INT with DEC gives DEC, and DEC with
// FLT gives FLT.
TEST(UtCvtValue, Arithmetic) {
    // The second argument of dec is the scale: "25" with scale 1 is 2.5.
    PackedDecimal d25 = dec("25", 1, 2, 1), d1 = dec("1", 0, 1, 0), d0 = dec("0", 0, 1, 0);
    Result r = run(Builder().op(PDOP_ADD).i(1).f(2.5));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.cell.kind, VK_FLT);
    EXPECT_EQ(vcDouble(r.cell), 3.5);
    r = run(Builder().op(PDOP_ADD).i(1).d(d25));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.cell.kind, VK_DEC);
    EXPECT_EQ(decText(r.cell), "3.5");
    r = run(Builder().op(PDOP_ADD).d(d25).f(1.5));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.cell.kind, VK_FLT);
    EXPECT_EQ(vcDouble(r.cell), 4.0);
    // Prefix order decides the grouping: MUL takes SUB 10 4 as its left side, so 6 * -3 = -18.
    // Read as 10 - 4 * -3 it would be 22.
    expectInt(run(Builder().op(PDOP_MUL).op(PDOP_SUB).i(10).i(4).i(-3)), -18);
    // Integer division cuts toward zero: -3.5 becomes -3, not -4.
    expectInt(run(Builder().op(PDOP_DIV).i(-7).i(2)), -3);

    struct Case { Builder b; int rc; };
    // The integer cases sit just outside 32 bits or wrap silently: 65536 * 65536 is 2^32, whose
    // low 32 bits are 0, and INT_MIN / -1 is one more than INT_MAX. For a text operand the code
    // tells the side: "a" + 1 and 1 + "a" fail differently.
    const Case errors[] = {
        {Builder().op(PDOP_ADD).i(INT_MAX).i(1), ERR_PD_OVERFLOW},
        {Builder().op(PDOP_SUB).i(INT_MIN).i(1), ERR_PD_OVERFLOW},
        {Builder().op(PDOP_MUL).i(65536).i(65536), ERR_PD_OVERFLOW},
        {Builder().op(PDOP_DIV).i(INT_MIN).i(-1), ERR_PD_OVERFLOW},
        {Builder().op(PDOP_NEG).i(INT_MIN), ERR_PD_OVERFLOW},
        {Builder().op(PDOP_MUL).f(1e300).f(1e300), ERR_PD_OVERFLOW},
        {Builder().op(PDOP_DIV).i(5).i(0), ERR_PD_DIV_BY_ZERO},
        {Builder().op(PDOP_DIV).col(9).i(0), ERR_PD_DIV_BY_ZERO},  // NULL / 0 as well
        {Builder().op(PDOP_DIV).f(5.0).f(0.0), ERR_PD_DIV_BY_ZERO},
        {Builder().op(PDOP_DIV).d(d1).d(d0), ERR_PD_DIV_BY_ZERO},
        {Builder().op(PDOP_DIV).i(1).d(d0), ERR_PD_DIV_BY_ZERO},
        {Builder().op(PDOP_ADD).s("a").i(1), ERR_PD_BIN_OPR},
        {Builder().op(PDOP_ADD).i(1).s("a"), ERR_PD_INV_BIN_OPR},
        {Builder().op(PDOP_NEG).s("a"), ERR_PD_INV_UN_OPR},
        {Builder().op(PDOP_PLUS).b("a"), ERR_PD_INV_UN_OPR},
    };
    for (const Case& c : errors) EXPECT_EQ(run(c.b).rc, c.rc);
    // Only the integer zero is refused ahead of the NULL rule; with a FLT zero the NULL operand
    // wins. The two cases must stay apart.
    expectNull(run(Builder().op(PDOP_DIV).col(9).f(0.0)));  // NULL / 0.0 is NULL
    // NULL decides before the right operand's kind is looked at, so the text causes no error here.
    expectNull(run(Builder().op(PDOP_ADD).col(9).s("a")));
    r = run(Builder().op(PDOP_NEG).d(d25));
    EXPECT_EQ(decText(r.cell), "-2.5");
}

// Runs all nine operand pairs and compares them with the rules written out in andOf and orOf.
TEST(UtCvtValue, ThreeValuedLogicTruthTables) {
    // Operands as columns: 1 true, 0 false, a missing column NULL.
    enum { T = 1, F = 0, N = -1 };
    auto col = [](int v) { return v == N ? nullCell() : intCell(v); };
    const int vals[] = {T, F, N};
    // False is tested before NULL, so NULL AND false is false. With the tests swapped it would
    // come out as NULL.
    auto andOf = [](int a, int b) { return (a == F || b == F) ? F : ((a == N || b == N) ? N : T); };
    auto orOf = [](int a, int b) { return (a == T || b == T) ? T : ((a == N || b == N) ? N : F); };
    for (int a : vals) {
        for (int b : vals) {
            std::vector<ValueCell> row = {col(a), col(b)};
            Result ra = run(Builder().op(PDOP_AND).col(1).col(2), row);
            Result ro = run(Builder().op(PDOP_OR).col(1).col(2), row);
            Result rn = run(Builder().op(PDOP_NOT).op(PDOP_AND).col(1).col(2), row);
            // For definite values NOT is 1 - x; NULL has to be kept out of that formula because N
            // is -1 and would turn into 2.
            int wa = andOf(a, b), wo = orOf(a, b), wn = wa == N ? N : 1 - wa;
            if (wa == N) expectNull(ra); else expectInt(ra, wa);
            if (wo == N) expectNull(ro); else expectInt(ro, wo);
            if (wn == N) expectNull(rn); else expectInt(rn, wn);
        }
        std::vector<ValueCell> row = {col(a)};
        Result r = run(Builder().op(PDOP_NOT).col(1), row);
        if (a == N) expectNull(r); else expectInt(r, 1 - a);
    }
    // Non-zero integers are true; other kinds are no truth values.
    expectInt(run(Builder().op(PDOP_OR).i(2).i(0)), 1);
    expectInt(run(Builder().op(PDOP_OR).i(0).i(5)), 1);
    // The left side is true, so the right one must be evaluated and its kind is seen. After a
    // false left side it would be skipped.
    EXPECT_EQ(run(Builder().op(PDOP_AND).i(1).s("x")).rc, ERR_PD_LOGICAL_OPR);
    EXPECT_EQ(run(Builder().op(PDOP_OR).f(1.0).i(0)).rc, ERR_PD_LOGICAL_OPR);
    EXPECT_EQ(run(Builder().op(PDOP_NOT).s("x")).rc, ERR_PD_LOGICAL_OPR);
}

// Skipping is observed through gColumnFetches, since the result alone would be the same with or
// without it.
TEST(UtCvtValue, AndOrSkipTheDecidedRightOperand) {
    std::vector<ValueCell> row = {intCell(0), intCell(2), intCell(1)};
    // The counter runs on across evaluations, so it is cleared before each measured one.
    gColumnFetches = 0;
    // 0 AND (col2 + col3 = col2): the right side's columns are never fetched.
    expectInt(run(Builder().op(PDOP_AND).col(1).op(PDOP_EQ).op(PDOP_ADD).col(2).col(3).col(2), row), 0);
    // The single fetch is column 1, the left operand.
    EXPECT_EQ(gColumnFetches, 1);
    gColumnFetches = 0;
    // Column 2 holds 2, which is enough to decide OR; the comparison behind it stays unread.
    expectInt(run(Builder().op(PDOP_OR).col(2).op(PDOP_LT).col(3).col(1), row), 1);
    EXPECT_EQ(gColumnFetches, 1);
    // A left operand of 2 evaluates the right one.
    expectInt(run(Builder().op(PDOP_AND).i(2).col(3), row), 1);
    // 2 AND 0 must give 0: the left value alone does not decide, and it must not be passed on as
    // the result either.
    expectInt(run(Builder().op(PDOP_AND).i(2).col(1), row), 0);
    // The skip passes over a whole call bracket and an outer column pair.
    expectInt(run(Builder()
                      .op(PDOP_AND)
                      .i(0)
                      .op(PDOP_UDFB)
                      .i(VK_INT)
                      .i(VK_INT)
                      .word(PD_W_OS | 3)
                      .word(PD_W_OS | 4)
                      .i(1)
                      .s("F")
                      .b(indexBytes(0))
                      .op(PDOP_UDFE)),
              0);
}

TEST(UtCvtValue, Comparisons) {
    // 16777217 is 2^24 + 1, the first positive integer a 4-byte float cannot hold. Comparing in
    // float would round it to 16777216 and call the two equal; the comparison has to be made in a
    // wider form.
    std::vector<ValueCell> row = {intCell(16777217), ValueCell{}, nullCell()};
    vcSetFloat(row[1], 16777216.0f);
    expectInt(run(Builder().op(PDOP_EQ).col(1).col(2), row), 0);
    expectInt(run(Builder().op(PDOP_GT).col(1).col(2), row), 1);
    // A double holds each 32-bit integer exactly, so equality at INT_MAX is reliable.
    expectInt(run(Builder().op(PDOP_EQ).i(INT_MAX).f(2147483647.0)), 1);
    expectInt(run(Builder().op(PDOP_EQ).i(1).d(dec("10", 1, 2, 1))), 1);
    // Trailing blanks do not count in CHAR comparison, while a further letter does: "ab" sorts
    // before "abc".
    expectInt(run(Builder().op(PDOP_EQ).s("ab").s("ab  ")), 1);
    expectInt(run(Builder().op(PDOP_LE).s("ab").s("abc")), 1);
    // Trailing zero bytes do not count for BIN values, so NE gives 0. The strings need explicit
    // lengths, as a plain literal would stop at the embedded zero.
    expectInt(run(Builder().op(PDOP_NE).b(std::string("\x01\x02", 2)).b(std::string("\x01\x02\x00", 3))), 0);
    // NULL is not equal even to itself; ISNULL below is the test that gives a definite 1 or 0.
    expectNull(run(Builder().op(PDOP_EQ).col(3).col(3), row));
    // The code depends on the left operand: an INT on the right of a text and a text on the right
    // of an INT are reported differently.
    EXPECT_EQ(run(Builder().op(PDOP_EQ).s("1").i(1)).rc, ERR_PD_COMP_OPR_INT);
    EXPECT_EQ(run(Builder().op(PDOP_EQ).i(1).s("1")).rc, ERR_PD_COMP_OPR);
    expectInt(run(Builder().op(PDOP_ISNULL).col(3), row), 1);
    expectInt(run(Builder().op(PDOP_ISNULL).i(0)), 0);
}

// Covers the wildcards and the life of the escape character, which serves one LIKE only. In the
// AND case "a!xc" matches "a!_c" because '!' is plain again and '_' stands for x; a leftover
// escape would ask for "a_c" and give 0.
TEST(UtCvtValue, LikeAndEscape) {
    expectInt(run(Builder().op(PDOP_LIKE).s("abc").s("a_c")), 1);
    expectInt(run(Builder().op(PDOP_LIKE).s("a_c").s("a%")), 1);
    // The escaped '_' stands for itself, so the b of "abc" no longer fits; the next case has a
    // real underscore there.
    expectInt(run(Builder().op(PDOP_ESCAPE).s("!").op(PDOP_LIKE).s("abc").s("a!_c")), 0);
    expectInt(run(Builder().op(PDOP_ESCAPE).s("!").op(PDOP_LIKE).s("a_c").s("a!_c")), 1);
    // After a LIKE the escape character no longer applies.
    expectInt(run(Builder()
                      .op(PDOP_AND)
                      .op(PDOP_ESCAPE)
                      .s("!")
                      .op(PDOP_LIKE)
                      .s("a_c")
                      .s("a!_c")
                      .op(PDOP_LIKE)
                      .s("a!xc")
                      .s("a!_c")),
              1);
    // A pending escape must be used by a LIKE. Another operator or a bare operand after it is
    // refused.
    EXPECT_EQ(run(Builder().op(PDOP_ESCAPE).s("!").op(PDOP_EQ).s("a").s("a")).rc, ERR_PD_INVALID_LIKE);
    EXPECT_EQ(run(Builder().op(PDOP_ESCAPE).s("!").s("x")).rc, ERR_PD_INVALID_LIKE);
    EXPECT_EQ(run(Builder().op(PDOP_ESCAPE).i(1).op(PDOP_LIKE).s("a").s("a")).rc, ERR_PD_LIKE_OPR);
    EXPECT_EQ(run(Builder().op(PDOP_LIKE).i(1).s("1")).rc, ERR_PD_LIKE_OPR);
    expectNull(run(Builder().op(PDOP_LIKE).col(1).s("a")));
}

// The operator and the pattern's kind choose the mode given to the callback: MATCH gives 0,
// CASEMATCH gives 1 for a CHAR pattern and 2 for a BIN pattern.
TEST(UtCvtValue, BlobMatch) {
    std::string blob = "Hello World";
    std::vector<ValueCell> row = {strCell(blob, VK_BLOB)};
    expectInt(run(Builder().op(PDOP_MATCH).col(1).s("world"), row), 1);
    EXPECT_EQ(gMatchMode, 0);
    // The text holds "World" with a capital, so the same pattern that matched without regard to
    // case finds nothing here.
    expectInt(run(Builder().op(PDOP_CASEMATCH).col(1).s("world"), row), 0);
    EXPECT_EQ(gMatchMode, 1);
    expectInt(run(Builder().op(PDOP_CASEMATCH).col(1).b("World"), row), 1);
    EXPECT_EQ(gMatchMode, 2);
    // The left side must be a BLOB and the pattern must be bytes. The other way round, arithmetic
    // and comparison refuse a BLOB, even against itself; ISNULL accepts it.
    EXPECT_EQ(run(Builder().op(PDOP_MATCH).s("abc").s("a"), row).rc, ERR_PD_BLOB_INV_OP);
    EXPECT_EQ(run(Builder().op(PDOP_MATCH).col(1).i(1), row).rc, ERR_PD_BLOB_INV_OP);
    EXPECT_EQ(run(Builder().op(PDOP_ADD).col(1).i(1), row).rc, ERR_PD_BLOB_INV_OP);
    EXPECT_EQ(run(Builder().op(PDOP_EQ).col(1).col(1), row).rc, ERR_PD_BLOB_INV_OP);
    expectInt(run(Builder().op(PDOP_ISNULL).col(1), row), 0);
}

TEST(UtCvtValue, ConversionsAndUnsupportedOperators) {
    Result r = run(Builder().op(PDOP_I2F).i(3));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.cell.kind, VK_FLT);
    EXPECT_EQ(vcDouble(r.cell), 3.0);
    // The fraction is cut off, not rounded: -2.9 gives -2, where rounding would give -3.
    expectInt(run(Builder().op(PDOP_F2I).f(-2.9)), -2);
    // 1e10 lies beyond INT_MAX, about 2.1e9, so it is refused instead of being cast, which C++
    // leaves undefined.
    EXPECT_EQ(run(Builder().op(PDOP_F2I).f(1e10)).rc, ERR_PD_OVERFLOW);
    expectInt(run(Builder().op(PDOP_EXISTS).i(3)), 1);
    expectInt(run(Builder().op(PDOP_EXISTS).i(0)), 0);
    // Operator numbers without an evaluation step must be refused, including one as large as 500.
    // The number is printed on failure, since the loop shares one check.
    for (int op : {0, 28, 30, 32, 33, 37, 500})
        EXPECT_EQ(run(Builder().op(op).i(1).i(2)).rc, ERR_PD_UNSUPPORT_OPR) << op;
    EXPECT_EQ(run(Builder().op(PDOP_ABS).i(-1)).rc, ERR_PD_UNSUPPORT_OPR);
}

TEST(UtCvtValue, MalformedProgramsGiveCodes) {
    EXPECT_EQ(run(Builder()).rc, ERR_PD_INVALID_OPR);                    // empty
    EXPECT_EQ(run(Builder().op(PDOP_ADD).i(1)).rc, ERR_PD_INVALID_OPR);  // ends early
    EXPECT_EQ(run(Builder().op(PDOP_UDFE)).rc, ERR_PD_INVALID_OPR);      // no bracket
    // The offset 1000 lies far outside this small block, so the operand is refused before anything
    // is read there.
    EXPECT_EQ(run(Builder().op(PDOP_ADD).i(1).word(PD_W_OD | 1000)).rc, ERR_PD_INVALID_OPD);
    // A call bracket without its result kind.
    EXPECT_EQ(run(Builder().op(PDOP_UDFB).i(0).s("F").b(indexBytes(0)).op(PDOP_UDFE)).rc,
              ERR_PD_INVALID_OPR);

    registerCallbacks(blobMatch);
    // From here the block header is altered after building, which run() has no way to do, so the
    // evaluator is called directly.
    PoolGuard g;
    ValueCell out{};
    std::vector<std::uint64_t> store = Builder().op(PDOP_ADD).i(1).i(2).build();
    PredBlock* b = reinterpret_cast<PredBlock*>(store.data());
    b->hoff = static_cast<std::int16_t>(b->tlen);  // the program would run past the block
    EXPECT_EQ(utCvtValue(b, &g.pool, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &out), ERR_PD_INVALID_OPR);
    store = Builder().i(1).build();
    b = reinterpret_cast<PredBlock*>(store.data());
    b->mark[0] = 'X';
    EXPECT_EQ(utCvtValue(b, &g.pool, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &out), ERR_PD_INVALID_OPR);
    // The mark is restored so that the next two refusals can only come from the mode.
    b->mark[0] = 'D';
    // Mode 1 is in range but has no callback registered, and 7 is no mode at all; both give the
    // same code.
    EXPECT_EQ(utCvtValue(b, &g.pool, nullptr, nullptr, 1, nullptr, nullptr, nullptr, &out), ERR_PD_UNSUPPORT_OPR);
    EXPECT_EQ(utCvtValue(b, &g.pool, nullptr, nullptr, 7, nullptr, nullptr, nullptr, &out), ERR_PD_UNSUPPORT_OPR);
}

// Pending operators count as entries too. 511 NEG and their operand make exactly 512, which fits,
// and an odd number of negations of 1 gives -1.
TEST(UtCvtValue, StackDepthIsBounded) {
    Builder deep;
    for (int k = 0; k < 600; ++k) deep.op(PDOP_NEG);
    deep.i(1);
    EXPECT_EQ(run(deep).rc, ERR_EXPR_TOO_LONG);
    Builder ok;
    for (int k = 0; k < 511; ++k) ok.op(PDOP_NEG);
    ok.i(1);
    expectInt(run(ok), -1);
    Builder wide;  // left-deep additions keep pushing left operands
    // Each ADD waits together with its left operand, so 300 of them need 600 entries and pass the
    // limit.
    for (int k = 0; k < 300; ++k) wide.op(PDOP_ADD).i(1);
    wide.i(1);
    EXPECT_EQ(run(wide).rc, ERR_EXPR_TOO_LONG);
}

TEST(UtCvtValue, CopiedBlockEvaluatesTheSame) {
    registerCallbacks(blobMatch);
    std::vector<std::uint64_t> store =
        Builder().op(PDOP_AND).op(PDOP_EQ).s("abc").s("abc ").op(PDOP_LT).op(PDOP_ADD).i(2).f(0.5).d(dec("3", 0, 1, 0))
            .build();
    // Three extra words in front move the block by 24 bytes and keep its 8-byte alignment.
    std::vector<std::uint64_t> copy(store.size() + 3);
    std::memcpy(copy.data() + 3, store.data(), store.size() * 8);
    // If the block held absolute addresses, they would now lead to zeros and the text comparison
    // would fail.
    std::memset(store.data(), 0, store.size() * 8);  // the original is gone
    PoolGuard g;
    ValueCell out{};
    // The zeroed words in front of the copy are no block.
    ASSERT_EQ(utCvtValue(blk(copy), &g.pool, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &out), ERR_PD_INVALID_OPR);
    ASSERT_EQ(utCvtValue(reinterpret_cast<const PredBlock*>(copy.data() + 3), &g.pool, nullptr, nullptr, 0, nullptr,
                         nullptr, nullptr, &out),
              0);
    EXPECT_EQ(out.kind, VK_INT);
    // "abc" equals "abc " and 2 + 0.5 is below 3, so both sides of the AND are 1.
    EXPECT_EQ(vcInt(out), 1);
}

namespace {

// Adds its arguments and returns 9999 unless each arrives as a 4-byte INT. The descriptor
// registered for it declares length 2, so the check also shows that integers are passed at full
// width.
int addInts(int count, ValueCell* args) {
    std::int32_t sum = 0;
    for (int k = 0; k < count; ++k) {
        if (args[k].kind != VK_INT || args[k].length != 4) return 9999;
        sum += vcInt(args[k]);
    }
    return utFnResult(args, VK_INT | (4u << 16), static_cast<std::uint32_t>(sum), 0, 0);
}

// Builds the result in a local string and hands over its address, which is valid only until this
// function returns. The length travels in the upper half of the type word.
int upper(int, ValueCell* args) {
    std::string s(reinterpret_cast<const char*>(vcPtr(args[0])), static_cast<std::size_t>(args[0].length));
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return utFnResult(args, VK_CHAR | (static_cast<std::uint32_t>(s.size()) << 16),
                      reinterpret_cast<std::uintptr_t>(s.data()), 0, 0);
}

// Gives every argument slot the same type, so one descriptor serves calls with different argument
// counts. The result type has its own entry and is set after the loop.
std::int32_t addDesc(UtFunction fn, std::uint16_t argKind, std::int32_t argLen, std::uint16_t resKind,
                     std::int32_t resLen) {
    UdfDesc d{};
    d.fn = fn;
    for (int k = 0; k < UT_FN_MAX_ARGS; ++k) d.types[k] = UdfTypeEntry{0, 0, argKind, argLen};
    d.types[UDF_RESULT_ENTRY] = UdfTypeEntry{0, 0, resKind, resLen};
    std::int32_t index = -1;
    EXPECT_EQ(utFnAddDesc(&d, &index), 0);
    return index;
}

}  // namespace

// A call's result is an ordinary operand: it can be added to, compared, or be an argument of
// another call. Inside a bracket the result kind comes first, then kind and value pairs, then
// count, name and index.
TEST(UtCvtValue, FunctionCalls) {
    std::int32_t add = addDesc(addInts, VK_INT, 2, VK_INT, 4);
    std::int32_t up = addDesc(upper, VK_CHAR, 0, VK_CHAR, 0);
    // 1 + add(2, 3 * 4)
    expectInt(run(Builder()
                      .op(PDOP_ADD)
                      .i(1)
                      .op(PDOP_UDFB)
                      .i(VK_INT)
                      .i(VK_INT)
                      .i(2)
                      .i(VK_INT)
                      .op(PDOP_MUL)
                      .i(3)
                      .i(4)
                      .i(2)
                      .s("ADD               ")
                      .b(indexBytes(add))
                      .op(PDOP_UDFE)),
              15);
    // add(add(1), 2): nested brackets.
    expectInt(run(Builder()
                      .op(PDOP_UDFB)
                      .i(VK_INT)
                      .i(VK_INT)
                      .op(PDOP_UDFB)
                      .i(VK_INT)
                      .i(VK_INT)
                      .i(1)
                      .i(1)
                      .s("ADD")
                      .b(indexBytes(add))
                      .op(PDOP_UDFE)
                      .i(VK_INT)
                      .i(2)
                      .i(2)
                      .s("ADD")
                      .b(indexBytes(add))
                      .op(PDOP_UDFE)),
              3);
    // The function's text result is compared straight away, so it must stay readable after the
    // call has ended.
    Result r = run(Builder()
                       .op(PDOP_EQ)
                       .op(PDOP_UDFB)
                       .i(VK_CHAR)
                       .i(VK_CHAR)
                       .s("abc")
                       .i(1)
                       .s("UPPER")
                       .b(indexBytes(up))
                       .op(PDOP_UDFE)
                       .s("ABC"));
    expectInt(r, 1);

    // Builds a bracket with exactly one argument, the value 5, whatever nArgs says. A count other
    // than 1 therefore contradicts the bracket.
    auto call1 = [](std::int32_t index, std::uint16_t argKind, std::int32_t nArgs) {
        Builder b;
        b.op(PDOP_UDFB).i(VK_INT).i(argKind).i(5).i(nArgs).s("F").b(indexBytes(index)).op(PDOP_UDFE);
        return b;
    };
    EXPECT_EQ(run(call1(add, VK_CHAR, 1)).rc, ERR_UDF_ARG_NOT_MATCH);   // INT value for a CHAR argument
    EXPECT_EQ(run(call1(UT_FN_MAX_DESCS + 5, VK_INT, 1)).rc, ERR_NO_EXIST_UDF);
    // The count 9 is reported as too many although only one argument is there, so the limit is
    // checked ahead of the items.
    EXPECT_EQ(run(call1(add, VK_INT, 9)).rc, ERR_UDF_TOO_MANY_ARG);
    EXPECT_EQ(run(call1(add, VK_INT, 3)).rc, ERR_PD_INVALID_OPR);       // fewer items than the count
    EXPECT_EQ(run(call1(add, VK_INT, -1)).rc, ERR_PD_INVALID_OPD);
    Builder badDesc;
    badDesc.op(PDOP_UDFB).i(VK_INT).i(VK_INT).i(5).i(1).s("F").b("xy").op(PDOP_UDFE);
    // The index operand must be 4 bytes long; "xy" has two.
    EXPECT_EQ(run(badDesc).rc, ERR_PD_INVALID_OPD);
}

// Follows aggregates through start, one step per row and the end, then tests how a single step
// reports NULL and how other programs are refused.
TEST(UtCvtValue, Aggregates) {
    registerCallbacks(blobMatch);
    // Runs one whole aggregation. The accumulator and the counter are reset for each group. A step
    // that fails ends the run with its code, before the closing call.
    auto steps = [](const Builder& b, const std::vector<std::vector<ValueCell>>& rows, ValueCell* acc,
                    std::int32_t* count) {
        std::vector<std::uint64_t> store = b.build();
        PoolGuard g;
        utAccInit(acc);
        *count = 0;
        for (const auto& row : rows) {
            void* rowp = const_cast<std::vector<ValueCell>*>(&row);
            int rc = utCvtValueCount(blk(store), &g.pool, nullptr, nullptr, 0, rowp, nullptr, nullptr, acc, count);
            if (rc != 0) return rc;
        }
        const unsigned char* data = nullptr;
        std::uint16_t kind = 0;
        std::int16_t len = 0;
        // The closing call also leaves the final value in *acc. The checks read it there, so data,
        // kind and len are dropped.
        int rc = utCvtColumnValue(blk(store), &g.pool, nullptr, acc, &data, &kind, &len, *count);
        return rc;
    };
    ValueCell acc{};
    std::int32_t n = 0;
    std::vector<std::vector<ValueCell>> ints = {{intCell(1)}, {nullCell()}, {intCell(2)}, {intCell(2)}};
    ASSERT_EQ(steps(Builder().op(PDOP_AVG).col(1), ints, &acc, &n), 0);
    EXPECT_EQ(n, 3);  // the NULL step counts nothing
    EXPECT_EQ(acc.kind, VK_FLT);
    // The NULL row adds neither to the sum nor to the divisor: (1 + 2 + 2) / 3.
    EXPECT_DOUBLE_EQ(vcDouble(acc), 5.0 / 3.0);
    ASSERT_EQ(steps(Builder().op(PDOP_SUM).col(1), ints, &acc, &n), 0);
    // A Result made by hand lets expectInt check the accumulator; there is no block or pool to
    // keep alive.
    expectInt(Result{0, acc, nullptr, nullptr}, 5);
    ASSERT_EQ(steps(Builder().op(PDOP_MIN).col(1), ints, &acc, &n), 0);
    expectInt(Result{0, acc, nullptr, nullptr}, 1);
    ASSERT_EQ(steps(Builder().op(PDOP_MAX).col(1), ints, &acc, &n), 0);
    expectInt(Result{0, acc, nullptr, nullptr}, 2);
    ASSERT_EQ(steps(Builder().op(PDOP_COUNT).col(1), ints, &acc, &n), 0);
    expectInt(Result{0, acc, nullptr, nullptr}, 3);
    // Column 0 is not NULL for any row, so the NULL row counts as well and gives 4, not 3.
    ASSERT_EQ(steps(Builder().op(PDOP_COUNT).col(0), ints, &acc, &n), 0);  // count(*)
    expectInt(Result{0, acc, nullptr, nullptr}, 4);

    // Without rows the count is a definite 0, while the sum below is NULL.
    ASSERT_EQ(steps(Builder().op(PDOP_COUNT).col(1), {}, &acc, &n), 0);
    expectInt(Result{0, acc, nullptr, nullptr}, 0);
    ASSERT_EQ(steps(Builder().op(PDOP_SUM).col(1), {}, &acc, &n), 0);
    EXPECT_EQ(acc.kind, VK_NULL);

    std::vector<std::vector<ValueCell>> decs = {{decCell(dec("1", 0, 1, 0))}, {decCell(dec("2", 0, 1, 0))},
                                                {decCell(dec("2", 0, 1, 0))}};
    ASSERT_EQ(steps(Builder().op(PDOP_AVG).col(1), decs, &acc, &n), 0);
    EXPECT_EQ(acc.kind, VK_DEC);
    EXPECT_EQ(acc.payload[0], 17);
    // 5 / 3 with 17 digits is cut off, not rounded; rounding would end in 7.
    EXPECT_EQ(decText(acc), "1.6666666666666666");

    std::string b = "b", a = "a", c = "c";
    std::vector<std::vector<ValueCell>> texts = {{strCell(b)}, {strCell(a)}, {strCell(c)}};
    ASSERT_EQ(steps(Builder().op(PDOP_MIN).col(1), texts, &acc, &n), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vcPtr(acc)), 1), "a");
    std::vector<std::vector<ValueCell>> mixed = {{intCell(1)}, {strCell(a)}};
    // The first row makes the accumulator an INT, so the text in the second cannot be compared
    // with it and its step fails.
    EXPECT_EQ(steps(Builder().op(PDOP_MAX).col(1), mixed, &acc, &n), ERR_PD_COMP_OPR);

    // agg(filter, sum(col 2)): rows whose filter is false or NULL count nothing.
    std::vector<std::vector<ValueCell>> filtered = {
        {intCell(1), intCell(10)}, {intCell(0), intCell(20)}, {nullCell(), intCell(40)}, {intCell(1), intCell(5)}};
    // AGG takes the filter first and the aggregate step second. Rows one and four pass, giving 10
    // + 5 = 15 and a count of 2.
    ASSERT_EQ(steps(Builder().op(PDOP_AGG).col(1).op(PDOP_SUM).col(2), filtered, &acc, &n), 0);
    EXPECT_EQ(n, 2);
    expectInt(Result{0, acc, nullptr, nullptr}, 15);

    // A single step on NULL returns 30 to a plain caller.
    ValueCell one{};
    utAccInit(&one);
    std::vector<ValueCell> nullRow = {nullCell()};
    // utCvtValueCount turns this code into 0; the plain call shows it. The accumulator stays
    // empty, so a later row can still start it.
    EXPECT_EQ(run(Builder().op(PDOP_SUM).col(1), nullRow, &one).rc, ERR_PD_AGG_FILTER_FALSE);
    EXPECT_TRUE(utAccIsEmpty(&one));  // not written

    PoolGuard g;
    const unsigned char* data = nullptr;
    std::uint16_t kind = 0;
    std::int16_t len = 0;
    std::vector<std::uint64_t> notAgg = Builder().op(PDOP_ADD).i(1).i(2).build();
    // Neither an ordinary operator nor a bare operand starts an aggregation, so there is no
    // closing step to apply.
    EXPECT_EQ(utCvtColumnValue(blk(notAgg), &g.pool, nullptr, &acc, &data, &kind, &len, 1), ERR_PD_INVALID_OPR);
    std::vector<std::uint64_t> operand = Builder().i(1).build();
    EXPECT_EQ(utCvtColumnValue(blk(operand), &g.pool, nullptr, &acc, &data, &kind, &len, 1), ERR_PD_INVALID_OPR);
}

// The sum is computed as an INT and converted to the type stored in the block only on delivery.
// 40001 is below 2^24, so the 4-byte float holds it exactly.
TEST(UtCvtNewValue, DeliversTheDeclaredType) {
    registerCallbacks(blobMatch);
    PoolGuard g;
    std::vector<std::uint64_t> store = Builder().op(PDOP_ADD).i(40000).i(1).build(tcMake(VK_FLT, 4));
    const unsigned char* data = nullptr;
    std::uint16_t kind = 0;
    std::int16_t len = 0;
    ASSERT_EQ(utCvtNewValue(blk(store), &g.pool, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &data, &kind, &len),
              0);
    EXPECT_EQ(kind, VK_FLT);
    EXPECT_EQ(len, 4);
    float f;
    // The delivered value is plain bytes, so it is copied out instead of being read through a cast
    // pointer.
    std::memcpy(&f, data, 4);
    EXPECT_EQ(f, 40001.0f);
    // The same sum does not fit two bytes, whose largest value is 32767, and delivery gives an
    // error instead of a cut value.
    store = Builder().op(PDOP_ADD).i(40000).i(1).build(tcMake(VK_INT, 2));
    EXPECT_EQ(utCvtNewValue(blk(store), &g.pool, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &data, &kind, &len),
              ERR_PD_OVERFLOW);
}

// The program is seven words long: ADD at 0, NEG at 1, the outer column pair at 2 and 3, SUM at 4,
// its column at 5 and a separate operand at 6.
TEST(UtPredSkipOperand, OverOneOperand) {
    std::vector<std::uint64_t> store = Builder()
                                           .op(PDOP_ADD)
                                           .op(PDOP_NEG)
                                           .word(PD_W_OS | 1)
                                           .word(PD_W_OS | 2)
                                           .op(PDOP_SUM)
                                           .col(3)
                                           .i(9)
                                           .build();
    std::int32_t pos = 0;
    ASSERT_EQ(utPredSkipOperand(blk(store), &pos), 0);
    // NEG ends at 4 and SUM at 6, which completes both operands of ADD; the operand at 6 is not
    // touched.
    EXPECT_EQ(pos, 6);  // the whole ADD
    pos = 1;
    ASSERT_EQ(utPredSkipOperand(blk(store), &pos), 0);
    EXPECT_EQ(pos, 4);  // NEG and its two-word operand
    pos = 4;
    ASSERT_EQ(utPredSkipOperand(blk(store), &pos), 0);
    EXPECT_EQ(pos, 6);  // an aggregate step has one operand
    // One past the last word, so there is no operand left to skip.
    pos = 7;
    EXPECT_EQ(utPredSkipOperand(blk(store), &pos), ERR_PD_INVALID_OPR);
    // A bracket that is opened but not closed must end in an error, not in a search beyond the
    // program.
    std::vector<std::uint64_t> cut = Builder().op(PDOP_UDFB).i(1).i(2).build();
    pos = 0;
    EXPECT_EQ(utPredSkipOperand(blk(cut), &pos), ERR_PD_INVALID_OPR);
}

// Takes predicates from source text through the compiler to the evaluator, and runs each from a
// moved copy over several rows.
TEST(UtCvtValue, CompiledPredicateTextRunsAnywhere) {
    registerCallbacks(blobMatch);
    std::string ab = "abc", pct = "a%c", other = "xbc";
    ValueCell N = nullCell();
    struct Row { std::vector<ValueCell> cols; int want; };  // want -1: NULL
    struct Case { const char* text; std::vector<Row> rows; };
    // In the first text && binds before ||. With column 1 NULL, NULL && true is NULL, and the last
    // comparison decides: 1 makes the whole true, 0 leaves it NULL. In the IN list [9 5] is a
    // range that accepts 7 although its higher bound comes first.
    const Case cases[] = {
        {"#1 > 5 && #2 < 7 || #3 == 1",
         {{{intCell(6), intCell(6), intCell(0)}, 1}, {{intCell(5), intCell(6), intCell(1)}, 1},
          {{intCell(5), intCell(6), intCell(0)}, 0}, {{N, intCell(6), intCell(1)}, 1},
          {{N, intCell(6), intCell(0)}, -1}, {{intCell(1), N, intCell(0)}, 0}}},
        {"#1 IN (1 2 [9 5])", {{{intCell(7)}, 1}, {{intCell(2)}, 1}, {{intCell(3)}, 0}, {{N}, -1}}},
        {"#1 LIKE 'a!%c' ESCAPE '!'", {{{strCell(pct)}, 1}, {{strCell(ab)}, 0}}},
        {"#1 LIKE 'a%c'", {{{strCell(pct)}, 1}, {{strCell(ab)}, 1}, {{strCell(other)}, 0}}},
        {"#1 == 2.5 || #1 >= 10.00d", {{{intCell(10)}, 1}, {{intCell(2)}, 0}, {{dblCell(2.5)}, 1}}},
    };
    for (const Case& c : cases) {
        alignas(8) unsigned char buf[2048];
        std::int16_t len = 0;
        ASSERT_EQ(utGetPred(c.text, buf, sizeof buf, &len, 0, 0, nullptr, PD_DIR_ASC), 0) << c.text;
        // Evaluated from a copy at another address.
        alignas(8) unsigned char moved[2048 + 8];
        std::memcpy(moved + 8, buf, static_cast<std::size_t>(len));
        std::memset(buf, 0, sizeof buf);
        const PredBlock* b = reinterpret_cast<const PredBlock*>(moved + 8);
        for (const Row& r : c.rows) {
            PoolGuard g;
            ValueCell out{};
            void* rowp = const_cast<std::vector<ValueCell>*>(&r.cols);
            ASSERT_EQ(utCvtValue(b, &g.pool, nullptr, nullptr, 0, rowp, nullptr, nullptr, &out), 0) << c.text;
            // The value of a NULL cell is not compared; its kind is the whole answer.
            if (r.want < 0) {
                EXPECT_EQ(out.kind, VK_NULL) << c.text;
            } else {
                EXPECT_EQ(out.kind, VK_INT) << c.text;
                EXPECT_EQ(vcInt(out), r.want) << c.text;
            }
        }
    }

    alignas(8) unsigned char buf[512];
    std::int16_t len = 0;
    // Declares the result as a 2-byte INT, which the delivery below must honour: 4 * 3 + 2 = 14
    // arrives with length 2.
    ASSERT_EQ(utGetExpr("#1 * 3 + 2", buf, sizeof buf, &len, VK_INT, 2), 0);
    PoolGuard g;
    std::vector<ValueCell> row = {intCell(4)};
    const unsigned char* data = nullptr;
    std::uint16_t kind = 0;
    std::int16_t vlen = 0;
    ASSERT_EQ(utCvtNewValue(reinterpret_cast<PredBlock*>(buf), &g.pool, nullptr, nullptr, 0, &row, nullptr, nullptr,
                            &data, &kind, &vlen),
              0);
    // Exactly the two delivered bytes are copied; reading a 4-byte integer would go past the
    // value.
    std::int16_t v;
    std::memcpy(&v, data, 2);
    EXPECT_EQ(kind, VK_INT);
    EXPECT_EQ(vlen, 2);
    EXPECT_EQ(v, 14);
}
