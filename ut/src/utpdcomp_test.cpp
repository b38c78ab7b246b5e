/*
 * Builds small query trees with TpNodes, compiles them into a caller-supplied buffer and compares
 * the resulting bytes with hand-computed program words, directory entries and values. Most tests
 * go through Block, whose compile call must succeed before its readers mean anything, since they
 * follow the offsets in the block's header. The outer-column test runs the size, allocate and
 * generate passes itself, handing the counts of one to the next. The rewrite of IN lists and
 * ranges and the ordering of constants are tested on trees and nodes directly, without a block.
 */
#include "ut/src/utpdcomp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ut/src/uterrno.h"
#include "ut/src/utpdtest.h"

namespace {

// A compile target on the stack with no heap, aligned to 8 for the header it is read through.
// Program words and directory entries are fetched by index from the block's own offsets.
struct Block {
    alignas(8) unsigned char buf[16384];
    PredBlock* b = reinterpret_cast<PredBlock*>(buf);
    int compile(qn_t* tree) {
        // The non-zero fill exposes bytes the compiler fails to write, and lets a test see whether
        // a failed compile had already started on the block.
        std::memset(buf, 0xAB, sizeof buf);
        return utPredCompile(tree, &b, nullptr, nullptr, 0, 0, 0, 0, sizeof buf);
    }
    std::uint16_t word(int i) const { return pdGetU16(pdBase(b) + b->ooff + 2 * i); }
    // The host descriptions start directly where the program ends, so the gap between the two
    // offsets is the program's length in bytes, at two per word.
    int words() const { return (b->hoff - b->ooff) / 2; }
    // Entry 0 holds the start of the first value; entry n holds the kind of value n in its top
    // four bits and its end in the low twelve. Value n therefore starts at the offset in entry n -
    // 1.
    std::uint16_t dir(int i) const { return pdGetU16(pdBase(b) + b->doff + 2 * i); }
    const unsigned char* data() const { return pdBase(b) + b->doff; }
};

constexpr std::uint16_t OP(int c) { return static_cast<std::uint16_t>(PD_W_OP | c); }
constexpr std::uint16_t OC(int c) { return static_cast<std::uint16_t>(PD_W_OC | c); }
// An operand word carries the entry's offset from the start of the block, not from the data area,
// so expected words must be built after compiling, when doff is known.
std::uint16_t OD(const Block& k, int entry) { return static_cast<std::uint16_t>(PD_W_OD | (k.b->doff + 2 * entry)); }

TEST(PredCompile, EmptyPredicateHasEmptySections) {
    Block k;
    ASSERT_EQ(0, k.compile(nullptr));
    EXPECT_EQ(0, std::memcmp(k.b->mark, "DPDP", 4));
    EXPECT_EQ(k.b->ooff, k.b->hoff);
    EXPECT_EQ(k.b->doff, k.b->tlen2 - 28);
    EXPECT_EQ(0, k.b->tlen % 8);
    EXPECT_EQ(0, pdKeyLen(k.b->stoff, k.b->spoff));
}

TEST(PredCompile, OneConstantNeedsNoPadding) {
    TpNodes t;
    Block k;
    ASSERT_EQ(0, k.compile(t.op(q_EQL, t.col(1), t.i(5))));
    ASSERT_EQ(3, k.words());
    EXPECT_EQ(OP(PDOP_EQ), k.word(0));
    EXPECT_EQ(OC(1), k.word(1));
    EXPECT_EQ(OD(k, 1), k.word(2));
    EXPECT_EQ(4, k.dir(0));
    // Two directory entries take 4 bytes, so the integer lies at 4 to 8 and its entry is INT with
    // end 8.
    EXPECT_EQ(0x2000 | 8, k.dir(1));
    std::int32_t v;
    std::memcpy(&v, k.data() + 4, 4);
    EXPECT_EQ(5, v);
    EXPECT_EQ(0, k.b->doff % 4);
}

TEST(PredCompile, TwoConstantsArePaddedToFourEntries) {
    TpNodes t;
    Block k;
    ASSERT_EQ(0, k.compile(t.op(q_AND, t.op(q_EQL, t.col(1), t.i(5)), t.op(q_LES, t.col(2), t.str("abc")))));
    // Two constants need three entries, 6 bytes; a fourth, zero entry brings the first value to
    // offset 8. The integer then ends at 12 and the string slot at 20.
    EXPECT_EQ(8, k.dir(0));
    EXPECT_EQ(0x2000 | 12, k.dir(1));
    EXPECT_EQ(0x1000 | 20, k.dir(2));  // u16 length + 3 bytes in an 8-byte slot
    EXPECT_EQ(0, k.dir(3));
    EXPECT_EQ(3, pdGetU16(k.data() + 12));
    EXPECT_EQ(0, std::memcmp(k.data() + 14, "abc", 3));
}

TEST(PredCompile, FourByteFloatBecomesDouble) {
    TpNodes t;
    Block k;
    ASSERT_EQ(0, k.compile(t.op(q_GRT, t.col(1, SDT_FLT, 8), t.f4(1.5f))));
    // The value starts at 4 and ends at 12: eight bytes, although the constant in the tree has
    // only four.
    EXPECT_EQ(0x3000 | 12, k.dir(1));
    double d;
    std::memcpy(&d, k.data() + 4, 8);
    EXPECT_EQ(1.5, d);
}

TEST(PredCompile, EscapeOperandComesBeforeLike) {
    TpNodes t;
    Block k;
    ASSERT_EQ(0, k.compile(t.op(q_ESCAPE, t.op(q_LIKE, t.col(2, SDT_CHR, 8), t.str("a!%")), t.str("!"))));
    // Operators precede their operands, and the escape character is emitted ahead of the whole
    // LIKE. Constants are numbered in that order, so "!" gets entry 1 and the pattern entry 2.
    const std::vector<std::uint16_t> want = {OP(PDOP_ESCAPE), OD(k, 1), OP(PDOP_LIKE), OC(2), OD(k, 2)};
    ASSERT_EQ(static_cast<int>(want.size()), k.words());
    for (int i = 0; i < k.words(); ++i) EXPECT_EQ(want[i], k.word(i)) << i;
    EXPECT_EQ(1, pdGetU16(k.data() + (k.dir(0) & 0xFFF)));  // "!" is value 1
}

TEST(PredCompile, SameHostParameterSharesOneRuntimeValue) {
    TpNodes t;
    Block k;
    qn_t* tree = t.op(q_OR, t.op(q_EQL, t.col(1), t.parm(3)),
                      t.op(q_OR, t.op(q_EQL, t.col(2), t.parm(3)), t.op(q_EQL, t.col(4), t.parm(3))));
    ASSERT_EQ(0, k.compile(tree));
    ASSERT_EQ(1, pdHostLen(k.b) / 12);
    PredHostDesc h;
    std::memcpy(&h, pdBase(k.b) + k.b->hoff, sizeof h);
    EXPECT_EQ(PDH_PARM, h.kind);
    EXPECT_EQ(3, h.hid);
    // With no constants in the tree, the parameter is value 1 and its directory entry lies 2 bytes
    // into the data area.
    EXPECT_EQ(k.b->doff + 2, h.off);
    int ods = 0;
    for (int i = 0; i < k.words(); ++i)
        if ((k.word(i) & PD_WORD_CLASS) == PD_W_OD) {
            EXPECT_EQ(PD_W_OD | h.off, k.word(i));
            ++ods;
        }
    EXPECT_EQ(3, ods);
    // Room for the run-time value lies behind the used length.
    EXPECT_GE(k.b->tlen - k.b->tlen2, 4);
}

TEST(PredCompile, OuterColumnsAsPairsOrHostValues) {
    TpNodes t;
    qn_t* tree = t.op(q_EQL, t.col(1), t.col(5, SDT_INT, 4, 2));
    std::int16_t prog, host, data, rt, ent, first, next;
    alignas(8) unsigned char buf[512];
    auto* b = reinterpret_cast<PredBlock*>(buf);
    // Mode 0 must be paired with a clear outerAsHost flag in the generate pass, as mode 1 below is
    // with a set one. Neither mode overwrites the column sources, so one tree serves both rounds.
    ASSERT_EQ(0, utPredSize(tree, 0, &prog, &host, &data, &rt, &ent, 0));
    ASSERT_EQ(0, utPredAlloc(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, prog, host, data,
                             rt, ent, &b, 0, nullptr, &first, &next, sizeof buf));
    ASSERT_EQ(0, utPredGenOps(tree, b, 0, 0, first, &next));
    // Four words: the operator, the own column, then the outer column's source 2 and its number 5
    // as separate words.
    ASSERT_EQ(8, b->hoff - b->ooff);
    EXPECT_EQ(PD_W_OS | 2, pdGetU16(pdBase(b) + b->ooff + 4));
    EXPECT_EQ(PD_W_OS | 5, pdGetU16(pdBase(b) + b->ooff + 6));

    ASSERT_EQ(0, utPredSize(tree, 1, &prog, &host, &data, &rt, &ent, 0));
    ASSERT_EQ(0, utPredAlloc(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, prog, host, data,
                             rt, ent, &b, 0, nullptr, &first, &next, sizeof buf));
    ASSERT_EQ(0, utPredGenOps(tree, b, 1, 0, first, &next));
    PredHostDesc h;
    std::memcpy(&h, pdBase(b) + b->hoff, sizeof h);
    EXPECT_EQ(PDH_OUTER, h.kind);
    EXPECT_EQ(2, h.source);
    EXPECT_EQ(5, h.column);
}

TEST(PredCompile, InListRewrite) {
    TpNodes t;
    qn_t* x = t.col(1);
    qn_t* tree = t.op(q_IN, x, t.list({t.i(1), t.i(2), t.i(3)}));
    ASSERT_EQ(0, utPredExpandIn(&tree, &t.pool));
    ASSERT_EQ(q_OR, tree->nTyp);
    auto* o = static_cast<qnOp*>(tree);
    EXPECT_EQ(q_EQL, o->left->nTyp);
    // The tested expression is not copied: the comparison points at the same node x, so a change
    // to it would show in every test that shares it.
    EXPECT_EQ(x, static_cast<qnOp*>(o->left)->left);
    ASSERT_EQ(q_OR, o->right->nTyp);
    // The last element closes the chain without another OR, giving x = 1 OR (x = 2 OR x = 3).
    EXPECT_EQ(q_EQL, static_cast<qnOp*>(o->right)->right->nTyp);

    qn_t* one = t.op(q_NOT, nullptr, nullptr);
    // The IN sits below a NOT, so the rewrite has to replace a child pointer and not just the
    // root. A single element yields a bare comparison with no OR.
    static_cast<qnUnary*>(one)->operand = t.op(q_IN, x, t.list({t.i(1)}));
    ASSERT_EQ(0, utPredExpandIn(&one, &t.pool));
    EXPECT_EQ(q_EQL, static_cast<qnUnary*>(one)->operand->nTyp);

    qn_t* bad = t.op(q_IN, x, t.list({t.col(2)}));
    EXPECT_EQ(ERR_PD_INVALID_SET_MEMBER, utPredExpandIn(&bad, &t.pool));
}

TEST(PredCompile, ConstantRangeIsOrderedParameterRangeTestsBoth) {
    TpNodes t;
    qn_t* x = t.col(1);
    qn_t* out = nullptr;
    qn_t* nine = t.i(9);
    qn_t* five = t.i(5);
    ASSERT_EQ(0, utPredExpandInItem(t.range(nine, five), x, &out, &t.pool));
    ASSERT_EQ(q_AND, out->nTyp);
    EXPECT_EQ(five, static_cast<qnOp*>(static_cast<qnOp*>(out)->left)->right);   // x >= 5
    EXPECT_EQ(nine, static_cast<qnOp*>(static_cast<qnOp*>(out)->right)->right);  // x <= 9
    // A parameter's value is unknown until run time, so the bounds cannot be sorted here; the OR
    // covers both orders.
    ASSERT_EQ(0, utPredExpandInItem(t.range(t.parm(1), five), x, &out, &t.pool));
    EXPECT_EQ(q_OR, out->nTyp);
    EXPECT_EQ(ERR_PD_COMP_OPR_INT, utPredExpandInItem(t.range(t.i(1), t.str("a")), x, &out, &t.pool));
}

TEST(PredCompile, CompareConstants) {
    TpNodes t;
    struct Case {
        qn_t* a;
        qn_t* b;
        int rc;
        int want;
    } cases[] = {
        {t.i(16777217), t.f4(16777216.0f), 0, 1},  // exact as double, not as float
        {t.str("ab"), t.str("ab  "), 0, 0},
        {t.str("ab"), t.i(1), ERR_PD_COMP_OPR, 0},
        {t.f4(1.0f), t.str("a"), ERR_PD_COMP_OPR_FLT, 0},
    };
    for (const Case& c : cases) {
        std::int32_t r = 99;
        EXPECT_EQ(c.rc, utPredCmpConst(static_cast<qnConst*>(c.a), static_cast<qnConst*>(c.b), &r));
        if (c.rc == 0) {
            EXPECT_EQ(c.want, r);
        }
    }
}

TEST(PredCompile, InWithoutRewriteIsRefused) {
    TpNodes t;
    Block k;
    // Compiling does not expand IN lists itself; utPredExpandIn has to run on the tree first.
    EXPECT_EQ(ERR_PD_INVALID_QTNODE, k.compile(t.op(q_IN, t.col(1), t.list({t.i(1), t.i(2)}))));
}

TEST(PredCompile, DataAreaBeyond4096IsRefused) {
    TpNodes t;
    std::string big(128, 'x');
    qn_t* tree = t.op(q_EQL, t.col(1, SDT_CHR, 128), t.str(big.c_str()));
    // Together with the first comparison this makes 41 strings of 128 bytes, over 5200 bytes in
    // all, while directory entries have only twelve bits for an offset.
    for (int i = 0; i < 40; ++i) tree = t.op(q_OR, t.op(q_EQL, t.col(1, SDT_CHR, 128), t.str(big.c_str())), tree);
    Block k;
    EXPECT_EQ(ERR_DATA_TOO_LONG, k.compile(tree));
}

TEST(PredCompile, TooManyPendingNodesFailsBeforeAllocation) {
    TpNodes t;
    qn_t* tree = t.op(q_EQL, t.col(1), t.i(1));
    // Nesting on the left leaves a right operand waiting at each level of the walk, so 1100 levels
    // exceed the 1024 pending nodes allowed.
    for (int i = 0; i < 1100; ++i) tree = t.op(q_AND, tree, t.op(q_EQL, t.col(1), t.i(1)));
    Block k;
    EXPECT_EQ(ERR_EXPR_TOO_LONG, k.compile(tree));
    // The mark is absent, so the error came before the block's header was written.
    EXPECT_NE(0, std::memcmp(k.b->mark, "DPDP", 4));
}

TEST(PredCompile, UnknownNodesAndTypes) {
    TpNodes t;
    Block k;
    // A null operand is an error, whereas a null root compiles to an empty predicate.
    EXPECT_EQ(ERR_PD_INVALID_QTNODE, k.compile(t.op(q_EQL, t.col(1), nullptr)));
    EXPECT_EQ(ERR_PD_INVALID_QTNODE, k.compile(t.op(q_EQL, t.col(1), t.make<qn_t>(q_TABLE))));
    qn_t* mon = t.i(1);
    static_cast<qnConst*>(mon)->tl.type = SDT_MON;
    EXPECT_EQ(ERR_PD_INVALID_CONST_TYPE, k.compile(t.op(q_EQL, t.col(1), mon)));
    // The tree itself is valid; 40 bytes of room are too few for its block.
    EXPECT_EQ(ERR_EXPR_TOO_LONG, utPredCompile(t.op(q_EQL, t.col(1), t.i(1)), &k.b, nullptr, nullptr, 0, 0, 0, 0, 40));
}

TEST(PredCompile, FunctionCallBracket) {
    TpNodes t;
    static const std::int16_t argSdt[2] = {SDT_CHR, SDT_LCHR};
    QtFuncDesc desc{7, SDT_INT, 2, argSdt};
    auto* u = t.make<qnUdf>(q_UDF);
    u->desc = &desc;
    u->name = "LEN";
    u->argc = 2;
    qn_t* args[2] = {t.str("ab"), t.col(3, SDT_LCHR, 0)};
    u->args = args;
    Block k;
    ASSERT_EQ(0, k.compile(u));
    // UDFB, result kind, arg kinds and programs, count, name, function number, UDFE
    ASSERT_EQ(10, k.words());
    EXPECT_EQ(OP(PDOP_UDFB), k.word(0));
    EXPECT_EQ(OP(PDOP_UDFE), k.word(9));
    EXPECT_EQ(OC(3), k.word(5));
    // This is the byte offset of the name's entry within the data area; the entry 2 bytes before
    // it gives the name's start, once the kind bits are masked off.
    const int nameEntry = (k.word(7) & PD_WORD_VALUE) - k.b->doff;
    const unsigned char* d = k.data();
    const int nameStart = pdGetU16(d + nameEntry - 2) & 0xFFF;
    EXPECT_EQ(18, pdGetU16(d + nameStart));
    // The name is stored blank-padded to 18 bytes behind its length word.
    EXPECT_EQ(0, std::memcmp(d + nameStart + 2, "LEN               ", 18));
    const int fxEntry = (k.word(8) & PD_WORD_VALUE) - k.b->doff;
    const int fxStart = pdGetU16(d + fxEntry - 2) & 0xFFF;
    std::int32_t index;
    std::memcpy(&index, d + fxStart + 2, 4);
    EXPECT_EQ(7, index);

    // The node refers to this array, so the assignment changes the call in place. A long character
    // column was accepted as the argument; a host parameter of that type is refused.
    args[1] = t.parm(1, SDT_LCHR, 0);
    EXPECT_EQ(ERR_BLOB_HOST_IN_UDF, k.compile(u));
}

TEST(PredCompile, CopiedBlockIsByteIdentical) {
    TpNodes t;
    Block k;
    ASSERT_EQ(0, k.compile(t.op(q_AND, t.op(q_EQL, t.col(1), t.parm(1)), t.op(q_NEQ, t.col(2), t.str("x")))));
    // Copying tlen bytes rather than tlen2 also takes the room for run-time values behind the used
    // length.
    std::vector<unsigned char> copy(k.buf, k.buf + k.b->tlen);
    // No field of the block depends on its address.
    EXPECT_EQ(0, std::memcmp(copy.data(), k.buf, copy.size()));
    auto* c = reinterpret_cast<PredBlock*>(copy.data());
    EXPECT_EQ(k.b->doff, c->doff);
}

}  // namespace
