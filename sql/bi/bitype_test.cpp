// Type checking on hand-built bound expressions: result types per operator
// class, parameter typing, bind-time conversion of character constants, and
// the refusals with their codes and values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sql/bi/biint.h"
#include "sql/bi/bitype.h"
#include "sql/lx/lxtestenv.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Each test builds expression nodes by hand in a binder state that the fixture ties to a real test
// statement, so no SQL text is parsed. check() runs the operator check and then the result shape,
// and turns a raised error into a plain code. What happened is then read back from the operator's
// type, the operand nodes (which the check may rewrite), the parameter descriptors, the error
// record or the binder's warning. Nodes and descriptors keep what a check wrote, so within a test
// a reused one carries the effect of earlier checks.
constexpr int kUnknown = BI_TYPE_UNKNOWN;

// Plain ints let the tables be written with braces and no casts, where TypeDesc needs its length
// cast to 16 bits. The order is that of TypeDesc: type, length, precision, scale.
struct T {
    int type, len, prec, scale;
};

// GoogleTest makes a new fixture for each test, so descriptors and session changes do not pass
// from one test to the next through these members.
class BiType : public ::testing::Test {
protected:
    // Parameter numbers count from 1, so four descriptors make 1 to 4 valid: number 1 is parms[0]
    // and number 4 is parms[3].
    void SetUp() override {
        b.stmt = lx.stmt();
        b.parmDesc = parms;
        b.parmCount = 4;
    }

    qn_t* col(T t) {
        qn_t* slot = nullptr;
        biNewSc(&b, &slot, 1, 1, t.type, t.len, t.prec, t.scale, 0);
        return slot;
    }
    // Each call makes a new node, but nodes with the same number share one descriptor. A test that
    // uses a number twice must therefore clear or overwrite the descriptor before trusting it.
    qn_t* parm(int no) {
        auto* p = biNew<qnParm>(&b, q_PARM);
        p->parmNo = static_cast<std::uint16_t>(no);
        return p;
    }
    // The characters are copied without a terminating zero, so tl.len alone says where the text
    // ends.
    qnConst* chr(const std::string& text) {
        auto* c = biNew<qnConst>(&b, q_CONST);
        c->tl = TypeDesc{SDT_CHR, static_cast<std::int16_t>(text.size()), 0, 0};
        std::memcpy(c->value, text.data(), text.size());
        return c;
    }
    // Either operand may be null: an aggregate has its argument on the right and nothing on the
    // left.
    qnOp* op(int kind, qn_t* l, qn_t* r) {
        auto* o = biNew<qnOp>(&b, kind);
        o->left = l;
        o->right = r;
        return o;
    }
    // With kind q_UNION the items are the member queries instead of select-list columns, as both
    // use the same list node.
    qnList* project(std::vector<qn_t*> items, int kind = q_PROJECT) {
        auto* l = biNew<qnList>(&b, kind);
        l->count = static_cast<std::int16_t>(items.size());
        l->items = static_cast<qn_t**>(biAlloc(&b, sizeof(qn_t*) * items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) l->items[i] = items[i];
        return l;
    }

    // Checks o as the binder does (the check, then the result shape); 0 or
    // the code raised.
    int check(qnOp* o) {
        // The shape runs only when the check did not raise. It replaces lengths, so a DECIMAL
        // described as length 6, precision 10 comes out as 11 and 17.
        return run([&] {
            checkBinaryOperator(&b, o, o->left, o->right);
            setOperatorResultShape(o);
        });
    }
    // Only SvRaise becomes a code; any other exception leaves the function and fails the test.
    // Functions that return their code, such as checkOrderedTypes, are called without this
    // wrapper.
    template <class F>
    int run(F f) {
        try {
            f();
        } catch (const SvRaise& r) {
            return r.code;
        }
        return 0;
    }
    const SvErrorRecord& err() const { return lx.error(); }

    static void expectTl(const TypeDesc& got, T want) {
        EXPECT_EQ(got.type, want.type);
        EXPECT_EQ(got.len, want.len);
        EXPECT_EQ(got.prec, want.prec);
        EXPECT_EQ(got.scale, want.scale);
    }

    // The environment is declared first so that it is destroyed last: b holds pointers to its
    // statement and to parms.
    LxTestEnv lx;
    BiBind b{};
    TypeDesc parms[4]{};
};

// kInt and kFlt already have the lengths the result shape sets, so they serve as expected results
// too. kDec does not (6 and 10 against 11 and 17), which shows whether the shape was applied.
// kSmall is an INTEGER of length 2.
constexpr T kInt{SDT_INT, 4, 0, 0}, kFlt{SDT_FLT, 8, 0, 0}, kDec{SDT_DEC, 6, 10, 2}, kDate{SDT_DATE, 4, 0, 0},
    kTs{SDT_TIMESTAMP, 9, 17, 10}, kMon{SDT_MON, 9, 17, 2}, kSerial{SDT_SERIAL, 4, 0, 0}, kChr{SDT_CHR, 10, 0, 0},
    kVar{SDT_VAR, 20, 0, 0}, kLchr{SDT_LCHR, 20, 0, 0}, kLbin{SDT_LBIN, 20, 0, 0}, kBin{SDT_BIN, 4, 0, 0},
    kTime{SDT_TIME, 4, 0, 0}, kSmall{SDT_INT, 2, 0, 0};

// DECIMAL(10,2) + INTEGER takes the DECIMAL, the scale max(2, 0) = 2, and then length 11 and
// precision 17 from the shape. With FLOAT the type changes but the scale 2 stays. DATE, TIMESTAMP
// and MONEY are not reshaped and keep their column's description. SERIAL and INTEGER are
// compatible as they are and equally long, so swapping them changes the result type.
TEST_F(BiType, ArithmeticResultsTakeTheWiderOperandAndTheLargerScale) {
    struct Case {
        int kind;
        T l, r, want;
    } cases[] = {
        {q_ADD, kDec, kInt, {SDT_DEC, 11, 17, 2}},     // DECIMAL wins over INTEGER
        {q_ADD, kDec, kFlt, {SDT_FLT, 8, 0, 2}},       // FLOAT over DECIMAL
        {q_MUL, kFlt, kDec, {SDT_FLT, 8, 0, 2}},
        {q_SUB, kInt, kInt, {SDT_INT, 4, 0, 0}},
        {q_ADD, kSmall, kInt, {SDT_INT, 4, 0, 0}},     // the longer one
        {q_ADD, kInt, kSmall, {SDT_INT, 4, 0, 0}},
        {q_ADD, kInt, kDate, {SDT_DATE, 4, 0, 0}},     // a number added to a DATE
        {q_ADD, kDate, kInt, {SDT_DATE, 4, 0, 0}},
        {q_SUB, kDate, kTs, {SDT_TIMESTAMP, 9, 17, 10}},
        {q_SUB, kTs, kDate, {SDT_TIMESTAMP, 9, 17, 10}},
        {q_ADD, kMon, kMon, {SDT_MON, 9, 17, 2}},
        {q_DIV, kSerial, kInt, {SDT_INT, 4, 0, 0}},    // equal lengths: the right one
        {q_DIV, kInt, kSerial, {SDT_SERIAL, 4, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.l.type << "," << c.r.type);
        qnOp* o = op(c.kind, col(c.l), col(c.r));
        // A refused operator has no result worth comparing, so the first refusal ends the test.
        ASSERT_EQ(check(o), 0);
        expectTl(o->tl, c.want);
        EXPECT_EQ(o->nul, BI_NUL_NULLABLE);
    }
}

// AND and OR accept the long types that < refuses, because logic operators do not ask for an
// ordered operand.
TEST_F(BiType, ComparisonsLogicAndCountsAreIntegers) {
    struct Case {
        int kind;
        T l, r;
    } cases[] = {
        {q_LES, kInt, kDec}, {q_EQL, kChr, kVar}, {q_GEQ, kTs, kDate}, {q_IN, kFlt, kInt},
        {q_NEQ, kBin, kBin}, {q_AND, kLchr, kLbin}, {q_OR, kLchr, kChr}, {q_COUNT, kLchr, kLchr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        qnOp* o = op(c.kind, col(c.l), col(c.r));
        ASSERT_EQ(check(o), 0);
        expectTl(o->tl, kInt);
        EXPECT_EQ(o->nul, BI_NUL_NULLABLE);
    }
}

// The codes tell two refusals apart. A mismatch concerns the pair and reports both types; an
// invalid expression concerns one operand and reports its type, with 0 as the second value.
// INTEGER with CHAR is a mismatch under = but an invalid expression under LIKE, which refuses the
// INTEGER by itself. For the aggregates the left column is only filler, and the type reported is
// that of the right one. AVG of a DATE passes, since DATE counts as arithmetic.
TEST_F(BiType, OperandsOfTheWrongKindOrClassAreRefusedWithTheirTypes) {
    struct Case {
        int kind;
        T l, r;
        int code, v1, v2;
    } cases[] = {
        {q_EQL, kMon, kInt, ERR_TYPE_MISMATCH, SDT_MON, SDT_INT},   // MONEY only with MONEY
        {q_ADD, kMon, kInt, ERR_TYPE_MISMATCH, SDT_MON, SDT_INT},
        {q_EQL, kInt, kChr, ERR_TYPE_MISMATCH, SDT_INT, SDT_CHR},
        {q_EQL, kVar, kDate, ERR_TYPE_MISMATCH, SDT_VAR, SDT_DATE}, // only CHAR meets dates
        {q_EQL, kTime, kDate, ERR_TYPE_MISMATCH, SDT_TIME, SDT_DATE},
        {q_ADD, kChr, kInt, ERR_INVALID_EXPRESSION, SDT_CHR, 0},
        {q_ADD, kInt, kTime, ERR_INVALID_EXPRESSION, SDT_TIME, 0},  // TIME is not arithmetic
        {q_LES, kLchr, kChr, ERR_INVALID_EXPRESSION, SDT_LCHR, 0},  // long values have no order
        {q_EQL, kInt, kLbin, ERR_INVALID_EXPRESSION, SDT_LBIN, 0},
        {q_LIKE, kInt, kChr, ERR_INVALID_EXPRESSION, SDT_INT, 0},
        {q_MATCH, kChr, kChr, ERR_INVALID_EXPRESSION, SDT_CHR, 0},
        {q_SUM, kInt, kChr, ERR_INVALID_EXPRESSION, SDT_CHR, 0},
        {q_AVG, kInt, kDate, 0, 0, 0},
        {q_MAXOP, kInt, kLchr, ERR_INVALID_EXPRESSION, SDT_LCHR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.l.type << "," << c.r.type);
        EXPECT_EQ(check(op(c.kind, col(c.l), col(c.r))), c.code);
        if (c.code != 0) {
            EXPECT_EQ(err().code, c.code);
            EXPECT_EQ(err().values[0], c.v1);
            EXPECT_EQ(err().values[1], c.v2);
        }
    }
    // A node kind with no checking class is the binder's own fault.
    EXPECT_EQ(check(op(q_ISNULL - 1, col(kInt), col(kInt))), ERR_SQL_INTERNAL);
}

TEST_F(BiType, AggregatesTakeTheirArgumentsType) {
    struct Case {
        int kind;
        T arg;
    } cases[] = {{q_MINOP, kChr}, {q_MAXOP, kTs}, {q_SUM, kDec}, {q_AVG, kFlt}, {q_AGG, kLchr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        qnOp* o = op(c.kind, nullptr, col(c.arg));
        // The check is called without the result shape, so the argument's description must come
        // through unchanged: DECIMAL stays at length 6 and precision 10.
        ASSERT_EQ(run([&] { checkBinaryOperator(&b, o, o->left, o->right); }), 0);
        expectTl(o->tl, c.arg);
    }
    // A parameter as the argument is taken as it is.
    qnOp* o = op(q_SUM, nullptr, parm(1));
    ASSERT_EQ(check(o), 0);
    // The result stays unknown, which leaves the parameter free to take its type from whatever the
    // aggregate meets later.
    EXPECT_EQ(o->tl.type, kUnknown);
}

TEST_F(BiType, ParametersTakeTheTypeOfWhatTheyMeet) {
    // a = ? and ? = a give the parameter a's type, in its node and descriptor.
    for (bool left : {false, true}) {
        qn_t* p = parm(1);
        // Both passes use descriptor 1. Without the reset the second could pass on the type left
        // by the first.
        parms[0] = TypeDesc{};
        qnOp* o = left ? op(q_EQL, p, col(kDec)) : op(q_EQL, col(kDec), p);
        ASSERT_EQ(check(o), 0);
        // The parameter gets the column's own description, length 6 and precision 10, not the
        // reshaped 11 and 17.
        expectTl(static_cast<qnParm*>(p)->tl, kDec);
        expectTl(parms[0], kDec);
        // The comparison carries the type the parameter took, so the top of
        // the expression sees a typed result.
        EXPECT_EQ(o->tl.type, SDT_DEC);
    }
    // (? + ?) = a: the operator and both of its parameters.
    qnOp* sum = op(q_ADD, parm(1), parm(2));
    ASSERT_EQ(check(sum), 0);
    // Two unknown operands give an unknown operator and no error; the type has to come from an
    // enclosing operator.
    EXPECT_EQ(sum->tl.type, kUnknown);
    qnOp* eq = op(q_EQL, sum, col(kFlt));
    // Meeting the FLOAT column sends its type down through the sum: first to both parameters, then
    // to the sum itself. Descriptor 1 still held DECIMAL from the loop above, so this also shows
    // that an earlier type is overwritten.
    ASSERT_EQ(check(eq), 0);
    expectTl(parms[0], kFlt);
    expectTl(parms[1], kFlt);
    expectTl(sum->tl, kFlt);
    // A parameter in a one-column subquery's list.
    qn_t* p3 = parm(3);
    auto* sq = biNew<qnSubq>(&b, q_SUBQ);
    sq->query = project({p3});
    // The subquery stands for its single select-list column, so the INTEGER reaches the parameter
    // inside the list.
    ASSERT_EQ(check(op(q_LES, col(kInt), sq)), 0);
    expectTl(parms[2], kInt);
}

TEST_F(BiType, LikeAndMatchTypeTheirParametersFromTheOtherSide) {
    qn_t* p = parm(1);
    qnOp* o = op(q_LIKE, p, chr("ab%"));
    ASSERT_EQ(check(o), 0);
    expectTl(parms[0], {SDT_VAR, 3, 0, 0});
    // Unlike a comparison, LIKE stays INTEGER even when it has just typed a parameter.
    expectTl(o->tl, kInt);

    ASSERT_EQ(check(op(q_LIKE, chr("x"), parm(2))), 0);
    expectTl(parms[1], {SDT_VAR, 1, 0, 0});

    // The side decides the type: a parameter on the left of MATCH becomes a long character value,
    // one on the right a VARCHAR. The length comes from the other operand in both cases, here 4
    // from "word" and below 20 from the column.
    ASSERT_EQ(check(op(q_MATCH, parm(3), chr("word"))), 0);
    expectTl(parms[2], {SDT_LCHR, 4, 0, 0});
    ASSERT_EQ(check(op(q_CASEMATCH, col(kLchr), parm(4))), 0);
    expectTl(parms[3], {SDT_VAR, 20, 0, 0});

    // A VARCHAR of no length is described with the longest length; the
    // node keeps what it was given.
    qn_t* q = parm(1);
    ASSERT_EQ(check(op(q_LIKE, q, chr(""))), 0);
    expectTl(parms[0], {SDT_VAR, BI_PARM_VARCHAR_LEN, 0, 0});
    expectTl(static_cast<qnParm*>(q)->tl, {SDT_VAR, 0, 0, 0});

    // ? LIKE ?: both parameters end typed.
    parms[0] = parms[1] = TypeDesc{};
    // Neither side has a length to give, so both descriptors get the longest one.
    ASSERT_EQ(check(op(q_LIKE, parm(1), parm(2))), 0);
    expectTl(parms[0], {SDT_VAR, BI_PARM_VARCHAR_LEN, 0, 0});
    expectTl(parms[1], {SDT_VAR, BI_PARM_VARCHAR_LEN, 0, 0});

    // A parameter as the escape character cannot be checked.
    EXPECT_EQ(check(op(q_ESCAPE, chr("a%"), parm(2))), ERR_NO_HOST_WITH_ESCAPE);
    EXPECT_EQ(check(op(q_ESCAPE, chr("a%"), chr("\\"))), 0);
}

TEST_F(BiType, AParameterNumberOutsideTheDescriptorIsRefused) {
    // 0 and 5 lie just outside the valid 1 to 4.
    for (int no : {0, 5}) EXPECT_EQ(check(op(q_EQL, col(kInt), parm(no))), ERR_SQL_INTERNAL) << no;
    // Without a descriptor even number 1, otherwise in range, is refused.
    b.parmDesc = nullptr;
    EXPECT_EQ(check(op(q_EQL, col(kInt), parm(1))), ERR_SQL_INTERNAL);
}

TEST_F(BiType, CharacterConstantsMetByDatesAndTimesAreConvertedOnce) {
    std::int32_t day = 0;
    // The expected day comes from the same reader and session format, so the test does not depend
    // on how a DATE is stored.
    ASSERT_EQ(utStrToDate(lx.session()->formats[SDCB_FMT_DATE_IN], "1996-12-03", &day, nullptr), 0);

    // d = '1996-12-03' and '1996-12-03' = d.
    for (bool constLeft : {false, true}) {
        qnConst* c = chr("1996-12-03");
        qnOp* o = constLeft ? op(q_EQL, c, col(kDate)) : op(q_EQL, col(kDate), c);
        ASSERT_EQ(check(o), 0) << constLeft;
        // The constant is rewritten in place: CHAR of length 10 becomes DATE of length 4, and the
        // day number takes the place of the text at the start of value.
        expectTl(c->tl, kDate);
        std::int32_t v = 0;
        std::memcpy(&v, c->value, 4);
        EXPECT_EQ(v, day);
    }

    qnConst* t = chr("12:30:15");
    ASSERT_EQ(check(op(q_GRT, col(kTime), t)), 0);
    expectTl(t->tl, kTime);
    std::int32_t tv = 0;
    ASSERT_EQ(utStrToTime(lx.session()->formats[SDCB_FMT_TIME_IN], "12:30:15", &tv, nullptr), 0);
    std::int32_t got = 0;
    std::memcpy(&got, t->value, 4);
    EXPECT_EQ(got, tv);

    qnConst* ts = chr("1996-12-03 12:30:15");
    ASSERT_EQ(check(op(q_LES, ts, col(kTs))), 0);
    EXPECT_EQ(ts->tl.type, SDT_TIMESTAMP);
    PackedDecimal want{};
    ASSERT_EQ(utStrToTs(lx.session()->formats[SDCB_FMT_DATE_IN], lx.session()->formats[SDCB_FMT_TIME_IN],
                        "1996-12-03 12:30:15", &want, nullptr),
              0);
    const int d = want.precision;
    // The length follows the digits the reader produced: precision rounded up to odd, plus one,
    // halved, plus 2. For example, 14 digits give (14 + 1 + 1) / 2 + 2 = 10, and 17 give (17 + 1 +
    // 0) / 2 + 2 = 11.
    EXPECT_EQ(ts->tl.len, ((d + 1 + ((d - 1) & 1)) >> 1) + 2);
    // The whole structure is compared, so the bytes beyond the used digits must agree as well.
    EXPECT_EQ(std::memcmp(ts->value, &want, sizeof want), 0);

    // The same literal against a VARCHAR needs no conversion.
    qnConst* v = chr("1996-12-03");
    ASSERT_EQ(check(op(q_EQL, col(kVar), v)), 0);
    EXPECT_EQ(v->tl.type, SDT_CHR);
}

TEST_F(BiType, ConversionsThatCannotBeMadeAreMismatches) {
    // A malformed literal, with the reader's position as the third value.
    EXPECT_EQ(check(op(q_EQL, col(kDate), chr("1996-13-45"))), ERR_TYPE_MISMATCH);
    EXPECT_EQ(err().values[0], SDT_DATE);
    EXPECT_EQ(err().values[1], SDT_CHR);
    EXPECT_EQ(check(op(q_EQL, chr("25:99"), col(kTime))), ERR_TYPE_MISMATCH);
    EXPECT_EQ(check(op(q_EQL, col(kTs), chr("not a time"))), ERR_TYPE_MISMATCH);
    // Only a constant converts: a CHAR column against a DATE is refused.
    EXPECT_EQ(check(op(q_EQL, col(kDate), col(kChr))), ERR_TYPE_MISMATCH);
    // The matrix sees only types, so a CHAR column falls in the same class as a CHAR constant. The
    // refusal comes from the conversion step, which needs a constant to rewrite.
    EXPECT_EQ(check(op(q_EQL, col(kBin), col(kChr))), ERR_TYPE_MISMATCH);

    // BINARY with a character constant: the constant takes BINARY.
    qnConst* c = chr("ab");
    ASSERT_EQ(check(op(q_EQL, col(kBin), c)), 0);
    EXPECT_EQ(c->tl.type, SDT_BIN);
    qnConst* l = chr("ab");
    ASSERT_EQ(check(op(q_EQL, l, col(kBin))), 0);
    EXPECT_EQ(l->tl.type, SDT_BIN);
}

TEST_F(BiType, ASubqueryOperandHasExactlyOneColumn) {
    auto* sq = biNew<qnSubq>(&b, q_SUBQ);
    sq->query = project({col(kDec), col(kInt)});
    EXPECT_EQ(check(op(q_LES, col(kInt), sq)), ERR_INV_SUBQ_PROJ);
    // The value reported is the number of columns found.
    EXPECT_EQ(err().values[0], 2);

    // A system statement keeps the first column and a warning.
    lx.session()->optionWord |= 0x8000;
    qnOp* o = op(q_LES, col(kFlt), sq);
    ASSERT_EQ(check(o), 0);
    // The cut is made in the subquery's own list, so later users of this node also see one column.
    EXPECT_EQ(static_cast<qnList*>(sq->query)->count, 1);
    EXPECT_EQ(b.warning, ERR_INVALID_VIEW_DEF);
    expectTl(o->tl, kInt);

    // Through an outer reference, DISTINCT and a union's first member.
    auto* ref = biNew<qnOutRef>(&b, q_OUTREF);
    ref->node = col(kDec);
    auto* dist = biNew<qnPair>(&b, q_DISTINCT);
    dist->a = project({project({col(kFlt)}), project({col(kInt)})}, q_UNION);
    auto* sq2 = biNew<qnSubq>(&b, q_SUBQ);
    sq2->query = dist;
    // The left operand resolves to DECIMAL through the reference. The right goes from subquery to
    // DISTINCT to the union's first member, a FLOAT. Had the second member been taken, DECIMAL +
    // INTEGER would give DECIMAL, so the FLOAT result proves the path.
    qnOp* add = op(q_ADD, ref, sq2);
    ASSERT_EQ(check(add), 0);
    EXPECT_EQ(add->tl.type, SDT_FLT);
}

TEST_F(BiType, UnaryOperators) {
    auto* neg = biNew<qnUnary>(&b, q_NEG);
    neg->operand = col(kDec);
    ASSERT_EQ(run([&] { checkUnaryOperator(&b, neg, neg->operand); }), 0);
    // The result shape is not applied here, so negation must return the operand's description as
    // it is.
    expectTl(neg->tl, kDec);
    neg->operand = col(kChr);
    EXPECT_EQ(run([&] { checkUnaryOperator(&b, neg, neg->operand); }), ERR_INVALID_EXPRESSION);
    EXPECT_EQ(err().values[0], SDT_CHR);
    auto* no = biNew<qnUnary>(&b, q_NOT);
    no->operand = col(kLchr);
    ASSERT_EQ(run([&] { checkUnaryOperator(&b, no, no->operand); }), 0);
    expectTl(no->tl, kInt);
}

// The two functions read the same matrix with different limits: assignment accepts classes 1 to 5,
// the other any class but 0. They differ where a bind-time conversion or an untyped parameter is
// involved, as DATE with CHAR (class 6) and INTEGER with the unknown type (class 17). The codes -1
// and 40 must give class 0 and not index the table.
TEST_F(BiType, AssignmentAndNonZeroCompatibility) {
    struct Case {
        int col, val, assign, nonZero;
    } cases[] = {
        {SDT_FILE, SDT_VAR, 0, 0},                       // FILE takes a VARCHAR ...
        {SDT_VAR, SDT_FILE, ERR_TYPE_MISMATCH, ERR_TYPE_MISMATCH},   // ... not the other way round
        {SDT_BIN, SDT_CHR, 0, 0},
        {SDT_CHR, SDT_BIN, 0, 0},
        {SDT_DATE, SDT_CHR, ERR_TYPE_MISMATCH, 0},       // a literal converts; a value does not
        {SDT_INT, SDT_DEC, 0, 0},
        {SDT_INT, kUnknown, ERR_TYPE_MISMATCH, 0},
        {SDT_MON, SDT_INT, ERR_TYPE_MISMATCH, ERR_TYPE_MISMATCH},
        {-1, SDT_INT, ERR_TYPE_MISMATCH, ERR_TYPE_MISMATCH},   // codes outside the table
        {SDT_INT, 40, ERR_TYPE_MISMATCH, ERR_TYPE_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.col << "," << c.val);
        EXPECT_EQ(biCheckTypeCompat(c.col, c.val), c.assign);
        EXPECT_EQ(typeCompatNonZero(c.col, c.val), c.nonZero);
    }
    EXPECT_EQ(typeCheckPair(col(kInt), col(kDec)), 0);
    EXPECT_EQ(typeCheckPair(col(kMon), col(kDec)), ERR_TYPE_MISMATCH);

    // Lengths count only within class 1: CHAR 10 against 5 gives 1, and the tie 5 against 5 goes
    // to the second. INTEGER with DECIMAL is decided by class alone, and CHAR with INTEGER has no
    // winner.
    struct Wide {
        int t1, l1, t2, l2, want;
    } wide[] = {
        {SDT_INT, 4, SDT_DEC, 6, 0}, {SDT_DEC, 6, SDT_INT, 4, 1}, {SDT_CHR, 10, SDT_CHR, 5, 1},
        {SDT_CHR, 5, SDT_CHR, 5, 0}, {SDT_CHR, 5, SDT_INT, 4, -1}, {SDT_FLT, 8, SDT_DEC, 6, 1},
    };
    for (const Wide& w : wide) EXPECT_EQ(widerOperand(w.t1, w.l1, w.t2, w.l2), w.want) << w.t1 << "," << w.t2;
}

TEST_F(BiType, SortGroupAndUnionKeysMustBeOrdered) {
    auto* g = biNew<qnGroup>(&b, q_GROUP);
    qn_t* keys[2] = {col(kInt), col(kChr)};
    g->ngroup = 2;
    g->groups = keys;
    EXPECT_EQ(checkOrderedTypes(&b, g), 0);
    // The node points to this array, so changing an element changes the grouping key.
    keys[1] = col(kLchr);
    EXPECT_EQ(checkOrderedTypes(&b, g), ERR_SORT_ON_NON_ORDER_TYPE);

    // A sort key by position (bound: from 0) is the select-list column there.
    qnList* list = project({col(kInt), col(kLbin)});
    auto* s = biNew<qnSort>(&b, q_SORT);
    auto* key = biNew<qnSortCol>(&b, q_SORTCOL);
    auto* pos = biNew<qnCnum>(&b, q_CNUM);
    pos->colNo = 0;
    key->key = pos;
    qn_t* cols[1] = {key};
    s->ncol = 1;
    s->cols = cols;
    s->input = list;
    EXPECT_EQ(checkOrderedTypes(&b, s), 0);
    // Position 1 is the long binary column of the list; position 0 was the INTEGER.
    pos->colNo = 1;
    EXPECT_EQ(checkOrderedTypes(&b, s), ERR_SORT_ON_NON_ORDER_TYPE);
    key->key = col(kLchr);
    EXPECT_EQ(checkOrderedTypes(&b, s), ERR_SORT_ON_NON_ORDER_TYPE);

    // A union's first member: its bound columns only.
    auto* lv = biNew<qnConst>(&b, q_CONST);
    lv->tl = TypeDesc{SDT_LBIN, 20, 0, 0};
    // Two long binary values are present and neither is refused: lv is a constant and not a bound
    // column, and the other belongs to the second member, which is not examined.
    qnList* u = project({project({col(kInt), lv}), project({col(kInt), col(kLbin)})}, q_UNION);
    EXPECT_EQ(checkOrderedTypes(&b, u), 0);
    // A long binary column in the first member is what the check refuses, with the union's own
    // code instead of the sort's.
    u->items[0] = project({col(kLbin)});
    EXPECT_EQ(checkOrderedTypes(&b, u), ERR_UNION_ON_NON_ORDER_TYPE);
}

}  // namespace
