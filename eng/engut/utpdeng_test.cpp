#include "eng/engut/utpdeng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engle.h"
#include "ut/src/uterrno.h"
#include "ut/src/uteval.h"
#include "ut/src/utlike.h"
#include "ut/src/uteval_testkit.h"

namespace {

using evtest::Builder;

// A stored row: directory of end offsets from the row's start, then values.
struct Col {
    std::uint16_t kind;
    std::vector<unsigned char> bytes;
};
std::vector<unsigned char> row(const std::vector<Col>& cols) {
    const int hl = 2 * (static_cast<int>(cols.size()) + 1);
    std::vector<unsigned char> r(static_cast<std::size_t>(hl));
    lePut16(r.data(), static_cast<std::uint16_t>(hl));
    for (std::size_t i = 0; i < cols.size(); ++i) {
        r.insert(r.end(), cols[i].bytes.begin(), cols[i].bytes.end());
        lePut16(r.data() + 2 * (i + 1), static_cast<std::uint16_t>(cols[i].kind | r.size()));
    }
    return r;
}
Col i32(std::int32_t v) {
    Col c{VK_INT, std::vector<unsigned char>(4)};
    lePut32(c.bytes.data(), static_cast<std::uint32_t>(v));
    return c;
}
Col i16(std::int16_t v) {
    Col c{VK_INT, std::vector<unsigned char>(2)};
    lePut16(c.bytes.data(), static_cast<std::uint16_t>(v));
    return c;
}
Col f32(float v) {
    Col c{VK_FLT, std::vector<unsigned char>(4)};
    std::memcpy(c.bytes.data(), &v, 4);
    return c;
}
Col text(const std::string& s, std::uint16_t kind = VK_CHAR) { return Col{kind, {s.begin(), s.end()}}; }
Col nul() { return Col{VK_NULL, {}}; }
Col raw(std::uint16_t kind, int n) { return Col{kind, std::vector<unsigned char>(static_cast<std::size_t>(n), 1)}; }

class PdEng : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        utpdRegister();
        utSetPageGetFn0(utLikeMatch);
    }
    void SetUp() override {
        act_.mark = DB_ACT_MARK;
        rb_.mark = RB_MARK;
        act_.rb = &rb_;
    }
    // Evaluates b on r; -1 for an error (its code in rc), else the flag.
    int test(const Builder& b, const std::vector<unsigned char>& r, const std::uint8_t* map = nullptr) {
        auto blk = b.build();
        std::int32_t holds = -1;
        rc = exTestCondition(evtest::blk(blk), &act_, nullptr, 0, r.data(), r.data(), map, &holds);
        return rc != 0 ? -1 : holds;
    }
    db_act act_{};
    RB rb_{};
    int rc = 0;
};

TEST_F(PdEng, ColumnsOfEveryStoredFormReadAsValues) {
    PackedDecimal d = evtest::dec("125", 1, 4, 1);   // 12.5
    Col dec{VK_DEC, std::vector<unsigned char>(reinterpret_cast<unsigned char*>(&d),
                                               reinterpret_cast<unsigned char*>(&d) + utDecLen(&d))};
    auto r = row({i32(-7), i16(-300), Col{VK_INT, {200}}, f32(2.5f), dec, text("abc"), nul()});
    struct Case {
        Builder b;
        int want;
    } cases[] = {
        {Builder().op(PDOP_EQ).col(1).i(-7), 1},
        {Builder().op(PDOP_EQ).col(2).i(-300), 1},
        {Builder().op(PDOP_EQ).col(3).i(200), 1},   // one-byte integers are unsigned, as in keys
        {Builder().op(PDOP_EQ).col(4).f(2.5), 1},
        {Builder().op(PDOP_GT).col(5).i(12), 1},
        {Builder().op(PDOP_LT).col(5).i(13), 1},
        {Builder().op(PDOP_EQ).col(6).s("abc"), 1},
        {Builder().op(PDOP_ISNULL).col(7), 1},
        {Builder().op(PDOP_ISNULL).col(9), 1},      // beyond the row's last column
        {Builder().op(PDOP_EQ).col(7).i(0), 0},     // NULL does not hold
        {Builder().op(PDOP_EQ).col(0).i(0), 1},     // column 0 counts rows
    };
    for (const Case& c : cases) EXPECT_EQ(test(c.b, r), c.want) << c.want;
}

TEST_F(PdEng, ColumnsOfImpossibleLengthsAreRefused) {
    struct Case {
        Col col;
        int code;
    } cases[] = {{raw(VK_INT, 3), ERR_PD_INV_INT}, {raw(VK_FLT, 5), ERR_PD_INV_FLT}, {raw(0x7000, 4), ERR_PD_UNDEF_COL}};
    for (const Case& c : cases) {
        EXPECT_EQ(test(Builder().op(PDOP_ISNULL).col(1), row({c.col})), -1);
        EXPECT_EQ(rc, c.code);
    }
    // An operand of another source, and a program that ends early.
    EXPECT_EQ(test(Builder().op(PDOP_EQ).word(PD_W_OS | 1).word(1).i(1), row({i32(1)})), -1);
    EXPECT_EQ(rc, ERR_PD_INV_PD);
    EXPECT_EQ(test(Builder().op(PDOP_EQ).col(1), row({i32(1)})), -1);
    EXPECT_EQ(rc, ERR_PD_INVALID_OPR);
}

TEST_F(PdEng, AProjectionFindsColumnsThroughItsMap) {
    // The image holds columns 3 and 1, in that order.
    auto r = row({i32(30), i32(10)});
    const std::uint8_t map[2] = {3, 0x80 | 1};   // the top bit (descending) is not part of the number
    EXPECT_EQ(test(Builder().op(PDOP_EQ).col(3).i(30), r, map), 1);
    EXPECT_EQ(test(Builder().op(PDOP_EQ).col(1).i(10), r, map), 1);
    // Without a row context a column the projection lacks reads NULL.
    EXPECT_EQ(test(Builder().op(PDOP_ISNULL).col(2), r, map), 1);
}

// A check-constraint set: header words, then the blocks.
std::vector<std::uint64_t> predSet(int nCol, const std::vector<std::pair<int, std::vector<Builder>>>& cons) {
    std::vector<unsigned char> set(static_cast<std::size_t>((2 * (nCol + 1) + 7) & ~7), 0);
    for (const auto& [col, blocks] : cons) {
        const int off = static_cast<int>(set.size());
        for (const Builder& b : blocks) {
            auto blk = b.build();
            const auto* p = reinterpret_cast<const unsigned char*>(blk.data());
            set.insert(set.end(), p, p + blk.size() * 8);
        }
        std::int16_t w = static_cast<std::int16_t>(blocks.size() == 2 ? -off : off);
        lePut16(set.data() + 2 * col, static_cast<std::uint16_t>(w));
    }
    std::vector<std::uint64_t> out((set.size() + 7) / 8);
    std::memcpy(out.data(), set.data(), set.size());
    return out;
}

TEST_F(PdEng, CheckConstraintsTestEachColumnThenTheTable) {
    auto r = row({i32(5), i32(-1), i32(9)});
    // Column 2: > -5 and < 0, both checked; the table: #1 < #3.
    auto ok = predSet(3, {{2, {Builder().op(PDOP_GT).col(1).i(-5), Builder().op(PDOP_LT).col(1).i(0)}},
                          {0, {Builder().op(PDOP_LT).col(1).col(3)}}});
    EXPECT_EQ(utpdCheckConstraints(&act_, ok.data(), r.data(), r.data(), 3, static_cast<int>(ok.size() * 8)), 0);
    // The second constraint of the column fails.
    auto second = predSet(3, {{2, {Builder().op(PDOP_GT).col(1).i(-5), Builder().op(PDOP_GT).col(1).i(0)}}});
    EXPECT_EQ(utpdCheckConstraints(&act_, second.data(), r.data(), r.data(), 3), ERR_PD_COL_CONSTR_VIOLATE);
    // A column constraint reading another column sees NULL, and NULL does not hold.
    auto other = predSet(3, {{1, {Builder().op(PDOP_GT).col(3).i(0)}}});
    EXPECT_EQ(utpdCheckConstraints(&act_, other.data(), r.data(), r.data(), 3), ERR_PD_COL_CONSTR_VIOLATE);
    auto table = predSet(3, {{0, {Builder().op(PDOP_GT).col(1).col(3)}}});
    EXPECT_EQ(utpdCheckConstraints(&act_, table.data(), r.data(), r.data(), 3), ERR_PD_TBL_CONSTR_VIOLATE);
    // A header word that leads outside the set is refused, not followed.
    auto bad = predSet(3, {});
    lePut16(reinterpret_cast<unsigned char*>(bad.data()) + 2, 400);
    EXPECT_EQ(utpdCheckConstraints(&act_, bad.data(), r.data(), r.data(), 3, static_cast<int>(bad.size() * 8)),
              ERR_PD_INVALID_OPD);
}

TEST_F(PdEng, ColumnValuesCompareExactlyAcrossNumberKinds) {
    auto cmp = [](const Col& a, const Col& b) {
        std::int32_t r = 9;
        utCmpColValue(tcMake(a.kind, static_cast<int>(a.bytes.size())), a.bytes.data(),
                      tcMake(b.kind, static_cast<int>(b.bytes.size())), b.bytes.data(), &r);
        return r;
    };
    Col f24{VK_FLT, std::vector<unsigned char>(8)};
    double d24 = 16777216.0;
    std::memcpy(f24.bytes.data(), &d24, 8);
    PackedDecimal d = evtest::dec("125", 1, 4, 1);
    Col dec{VK_DEC, std::vector<unsigned char>(reinterpret_cast<unsigned char*>(&d),
                                               reinterpret_cast<unsigned char*>(&d) + utDecLen(&d))};
    EXPECT_EQ(cmp(i32(16777217), f24), 1);   // no rounding to a 4-byte float
    EXPECT_EQ(cmp(i32(12), dec), -1);
    EXPECT_EQ(cmp(dec, i16(13)), -1);
    EXPECT_EQ(cmp(text("abc"), i32(1)), -1);  // other kinds by kind
    EXPECT_EQ(cmp(nul(), nul()), 0);
    EXPECT_EQ(cmp(text(""), text("")), 0);
    EXPECT_EQ(cmp(text("ab"), text("ab  ")), 0);
    EXPECT_EQ(cmp(raw(VK_BLOB, 20), raw(VK_BLOB, 20)), 0);
    Col b2 = raw(VK_BLOB, 20);
    b2.bytes[3] = 0;
    EXPECT_EQ(cmp(b2, raw(VK_BLOB, 20)), -1);
}

// BLOB operands: inline, or stored (read through the installed readers).
std::vector<unsigned char> inlineBlob(const std::string& s) {
    std::vector<unsigned char> op(UTPD_BLOB_OPERAND + s.size(), 0);
    std::memset(op.data(), 0xFF, 8);
    lePut32(op.data() + 8, static_cast<std::uint32_t>(s.size()));
    if (!s.empty()) std::memcpy(op.data() + UTPD_BLOB_OPERAND, s.data(), s.size());
    return op;
}
std::vector<unsigned char> storedBlob(int kind, std::uint32_t count) {
    std::vector<unsigned char> op(UTPD_BLOB_OPERAND, 0);
    op[0] = 7;
    op[7] = static_cast<unsigned char>(0x40 | kind);
    lePut32(op.data() + 8, count);
    return op;
}

std::string gHuge;
int gReads = 0;
int readHuge(db_act*, const unsigned char*, std::int64_t off, char* buf, int cap, int* got) {
    ++gReads;
    const std::int64_t n = std::min<std::int64_t>(cap, static_cast<std::int64_t>(gHuge.size()) - off);
    *got = static_cast<int>(std::max<std::int64_t>(0, n));
    if (*got > 0) std::memcpy(buf, gHuge.data() + off, static_cast<std::size_t>(*got));
    return 0;
}

TEST_F(PdEng, BlobMatchSearchesPieceByPiece) {
    auto match = [&](const std::vector<unsigned char>& op, const std::string& pat, int mode) {
        ValueCell c{};
        vcSetPtr(c, VK_BLOB, op.data(), static_cast<std::int16_t>(op.size()));
        Pool work{};
        std::int32_t found = -1;
        rc = utpdBlobMatch(&act_, &work, &c, pat.data(), static_cast<std::int32_t>(pat.size()), mode, &found);
        utPoolFree(work.head);
        return found;
    };
    auto hello = inlineBlob("Hello World");
    EXPECT_EQ(match(hello, "WORLD", 0), 1);
    EXPECT_EQ(match(hello, "WORLD", 1), 0);
    EXPECT_EQ(match(hello, "World", 2), 1);
    EXPECT_EQ(match(hello, "", 0), 0);
    // The blank padding of a fixed-width pattern need not be in the value.
    EXPECT_EQ(match(inlineBlob("xyzabcdef"), "abcdef    ", 1), 1);
    EXPECT_EQ(match(inlineBlob("xyzabcdeg"), "abcdef    ", 1), 0);

    // A stored value with the match across two pieces.
    gHuge.assign(UTPD_PIECE * 2 + 100, 'x');
    gHuge.replace(UTPD_PIECE - 3, 7, "NEEDLE!");
    const UtpdBlobReaders readers{readHuge, nullptr, nullptr};
    const UtpdBlobReaders* old = utpdSetBlobReaders(&readers);
    gReads = 0;
    EXPECT_EQ(match(storedBlob(1, static_cast<std::uint32_t>(gHuge.size())), "needle!", 0), 1);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(gReads, 2);
    gReads = 0;
    EXPECT_EQ(match(storedBlob(1, static_cast<std::uint32_t>(gHuge.size())), "needles", 0), 0);
    EXPECT_EQ(gReads, 3);
    utpdSetBlobReaders(old);
    // Without a reader for the kind, a stored value is refused; an unknown kind too.
    EXPECT_EQ(match(storedBlob(2, 10), "a", 0), 0);
    EXPECT_EQ(rc, ERR_BLOB_INV_BLOB);
    EXPECT_EQ(match(storedBlob(5, 10), "a", 0), 0);
    EXPECT_EQ(rc, ERR_BLOB_INV_BLOB);
    // An empty stored value matches nothing without a read.
    EXPECT_EQ(match(storedBlob(0, 0), "a", 0), 0);
    EXPECT_EQ(rc, 0);
    // An inline count beyond the operand's bytes is refused, not read.
    auto lying = inlineBlob("ab");
    lePut32(lying.data() + 8, 500);
    EXPECT_EQ(match(lying, "a", 0), 0);
    EXPECT_EQ(rc, ERR_BLOB_INV_BLOB);
}

TEST_F(PdEng, MatchOperatorReachesTheEngineCallback) {
    auto op = inlineBlob("some text here");
    auto r = row({Col{VK_BLOB, op}});
    EXPECT_EQ(test(Builder().op(PDOP_MATCH).col(1).s("TEXT"), r), 1);
    EXPECT_EQ(test(Builder().op(PDOP_CASEMATCH).col(1).s("TEXT"), r), 0);
}

TEST_F(PdEng, AWorkPoolIsReusedRowAfterRow) {
    Pool work{};
    auto r = row({text("abc")});
    auto blk = Builder().op(PDOP_LIKE).col(1).s("a%").build();
    UtBlock* first = nullptr;
    for (int i = 0; i < 100; ++i) {
        std::int32_t holds = 0;
        ASSERT_EQ(exTestCondition(evtest::blk(blk), &act_, nullptr, 0, r.data(), r.data(), nullptr, &holds, &work), 0);
        EXPECT_EQ(holds, 1);
        if (i == 0) first = work.head;
        EXPECT_EQ(work.head, first);
    }
    utPoolFree(work.head);
}

// The value or code of b on row r with row context ctx (null: none).
struct Outcome {
    int rc;
    ValueCell v;
    bool operator==(const Outcome& o) const {
        return rc == o.rc && (rc != 0 || std::memcmp(&v, &o.v, sizeof v) == 0);
    }
};
Outcome evalWith(db_act* act, const PredBlock* b, UtpdRowCtx* ctx, const std::vector<unsigned char>& r,
                 const std::uint8_t* map) {
    Pool work{};
    Outcome o{0, ValueCell{}};
    o.rc = utCvtValue(b, &work, act, ctx, 0, const_cast<unsigned char*>(r.data()), const_cast<unsigned char*>(r.data()),
                      const_cast<std::uint8_t*>(map), &o.v);
    utPoolFree(work.head);
    return o;
}

TEST_F(PdEng, APreparedBlockGivesWhatItsDecodingGivesEvenWhenDamaged) {
    // Blocks of every operand form; then the same blocks with bytes of their
    // program and data area changed at random (the header is what bounds
    // the reads and is kept). Prepared or not, every evaluation must agree.
    const Builder shapes[] = {
        Builder().op(PDOP_LT).col(3).f(0.1),
        Builder().op(PDOP_AND).op(PDOP_GE).col(1).i(-7).op(PDOP_EQ).col(2).s("abc"),
        Builder().op(PDOP_OR).op(PDOP_ISNULL).col(4).op(PDOP_NE).col(0).i(1),
        Builder().op(PDOP_EQ).op(PDOP_ADD).col(1).i(3).op(PDOP_NEG).i(4),
        Builder().op(PDOP_LIKE).col(2).s("a%"),
        Builder().op(PDOP_EQ).col(9).b("xy"),
        Builder().op(PDOP_GT).col(1).d(evtest::dec("125", 1, 4, 1)),
        Builder().op(PDOP_GE).i(-5).col(1),
        Builder().op(PDOP_NE).col(1).col(3),
        Builder().op(PDOP_EQ).col(2).s("abc").i(1),   // words past the comparison are not read
    };
    auto r = row({i32(-4), text("abc"), f32(0.05f), nul()});
    const std::uint8_t map[] = {3, 1, 2, 4};   // the image holds columns 3, 1, 2, 4
    std::uint32_t state = 12345;
    auto next = [&]() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    int prepared = 0, failed = 0, held = 0, shortcut = 0;
    for (const Builder& shape : shapes) {
        for (int round = 0; round < 300; ++round) {
            auto store = shape.build();
            unsigned char* raw = reinterpret_cast<unsigned char*>(store.data());
            const PredBlock* b = evtest::blk(store);
            const int body = b->tlen2 - PD_HDR_LEN;
            for (int k = 0; round > 0 && k < 1 + static_cast<int>(next() % 3); ++k)
                raw[PD_HDR_LEN + next() % static_cast<std::uint32_t>(body)] = static_cast<unsigned char>(next());
            for (const std::uint8_t* m : {static_cast<const std::uint8_t*>(nullptr), map}) {
                UtpdRowCtx plain{};
                const Outcome want = evalWith(&act_, b, &plain, r, m);
                UtpdRowCtx ctx{};
                ASSERT_TRUE(utpdRowCtxPrepare(&ctx, b));
                ++prepared;
                // Twice: the prepared words are not used up by a row.
                for (int rep = 0; rep < 2; ++rep) {
                    const Outcome got = evalWith(&act_, b, &ctx, r, m);
                    EXPECT_TRUE(got == want) << "shape " << (&shape - shapes) << " round " << round << ": " << got.rc
                                             << " vs " << want.rc;
                    // The condition test, which takes a comparison's shortcut.
                    std::int32_t holdsWant = -1, holdsGot = -1;
                    const int rcWant = exTestCondition(b, &act_, &plain, 0, r.data(), r.data(), m, &holdsWant);
                    const int rcGot = exTestCondition(b, &act_, &ctx, 0, r.data(), r.data(), m, &holdsGot);
                    EXPECT_EQ(rcGot, rcWant) << "shape " << (&shape - shapes) << " round " << round;
                    EXPECT_EQ(holdsGot, holdsWant) << "shape " << (&shape - shapes) << " round " << round;
                    if (rcWant == 0 && holdsWant == 1) ++held;
                    if (ctx.cmpOp != 0) ++shortcut;
                }
                if (want.rc != 0) ++failed;
                utpdRowCtxFree(&ctx);
                utpdRowCtxFree(&plain);
                EXPECT_EQ(ctx.prep, nullptr);
            }
        }
    }
    EXPECT_GT(failed, 100);   // the damage did reach the decoding
    EXPECT_GT(prepared - failed, 100);
    EXPECT_GT(held, 100);
    EXPECT_GT(shortcut, 1000);
}

TEST_F(PdEng, APreparationServesOnlyItsOwnBlock) {
    auto r = row({i32(5)});
    auto a = Builder().op(PDOP_EQ).col(1).i(5).build();
    auto b = Builder().op(PDOP_EQ).col(1).i(6).build();
    UtpdRowCtx ctx{};
    ASSERT_TRUE(utpdRowCtxPrepare(&ctx, evtest::blk(a)));
    std::int32_t holds = -1;
    // Another block evaluated with the same context (a computed column) is
    // decoded as it stands.
    ASSERT_EQ(exTestCondition(evtest::blk(b), &act_, &ctx, 0, r.data(), r.data(), nullptr, &holds), 0);
    EXPECT_EQ(holds, 0);
    ASSERT_EQ(exTestCondition(evtest::blk(a), &act_, &ctx, 0, r.data(), r.data(), nullptr, &holds), 0);
    EXPECT_EQ(holds, 1);

    // A program section that does not fit its block is not prepared; its
    // evaluation gives the fetch's code.
    auto bad = Builder().op(PDOP_EQ).col(1).i(5).build();
    PredBlock* h = reinterpret_cast<PredBlock*>(bad.data());
    h->hoff = static_cast<std::int16_t>(h->tlen);
    EXPECT_FALSE(utpdRowCtxPrepare(&ctx, h));
    EXPECT_EQ(ctx.prep, nullptr);
    EXPECT_EQ(exTestCondition(h, &act_, &ctx, 0, r.data(), r.data(), nullptr, &holds), ERR_PD_INVALID_OPR);

    // A program too long to prepare is evaluated word by word.
    Builder longer;
    for (int k = 0; k < UTPD_PREP_MAX; ++k) longer.op(PDOP_NOT);
    longer.col(1);
    auto lb = longer.build();
    EXPECT_FALSE(utpdRowCtxPrepare(&ctx, evtest::blk(lb)));
    utpdRowCtxFree(&ctx);
}

}  // namespace
