// Random input where the SQL engine takes it from outside: parameter areas
// from the client bound into blocks, blocks with damaged layouts and host
// descriptions, and programs from the database fed to the operand fetch and
// the evaluator. Nothing may be read or written outside the buffers given;
// run under the sanitizers this shows it. The stream is fixed, so a failure
// repeats.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sql/ex/excallbk.h"
#include "sql/ex/excond.h"
#include "sql/ex/exevalfx_test.h"
#include "sql/ex/expbind.h"
#include "ut/src/uterrno.h"

namespace {

using namespace exeval;

// Drives host-value binding, the operand fetch and condition evaluation with pseudo-random input.
// One test binds generated parameter areas into blocks and evaluates those that bind; the other
// overlays random bytes with a roughly plausible block header and walks the result operand by
// operand. Return codes of the evaluation are ignored, since refusal is as acceptable as success.
// Each test seeds its own generator, so the order of draws determines every later round.
struct Rand {
    std::uint32_t x;
    std::uint32_t next() {
        // The multiplication wraps modulo 2^32. The low eight bits are dropped because they repeat
        // with short periods in such a generator, which leaves 24-bit results.
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    }
    // Yields 0 to n - 1; n must be positive, as zero would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

class Fuzz : public EvalSession {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EvalSession::SetUp());
        ASSERT_NO_FATAL_FAILURE(makeSources(2));
        ASSERT_NO_FATAL_FAILURE(setRow(1, {rawInt(3, 2), rawText("outer"), rawNull()}));
        ASSERT_NO_FATAL_FAILURE(setRow(2, {rawDouble(1.5), {VK_OID, std::vector<unsigned char>(8, 7)}}));
    }
    // A parameter area for the block's three host values: mostly of types
    // the slots take, now and then of any type or length, its bytes damaged
    // at random.
    static std::vector<unsigned char> randomArea(Rand& r) {
        // One area in six gets a random count of 0 to 4 values, so missing and surplus values
        // occur as well as the expected three.
        const int n = r.below(6) == 0 ? r.below(5) : 3;
        static const std::int16_t good[3][4] = {{SDT_INT, SDT_INT, SDT_DATE, SDT_FLT},
                                                {SDT_CHR, SDT_VAR, SDT_CHR, SDT_BIN},
                                                {SDT_INT, SDT_CHR, SDT_FLT, SDT_DEC}};
        ParamArea::Values values;
        for (int i = 0; i < n; ++i) {
            const bool any = r.below(5) == 0;
            const std::int16_t type =
                any ? static_cast<std::int16_t>(r.below(20) - 2) : good[i % 3][r.below(4)];
            int width = r.below(12);
            if (type == SDT_INT || type == SDT_DATE) width = r.below(2) ? 4 : 2;
            if (type == SDT_FLT) width = r.below(2) ? 8 : 4;
            if (type == SDT_DEC) width = 12;
            // This has to follow the type-specific widths: for an arbitrary type it replaces them
            // with 0 to 39, so even a fixed-width type can arrive with a wrong length.
            if (any) width = r.below(40);
            std::vector<unsigned char> bytes(static_cast<std::size_t>(width));
            for (auto& b : bytes) b = static_cast<unsigned char>(r.next());
            values.push_back({type, bytes});
        }
        std::vector<unsigned char> a = ParamArea(values).bytes;
        if (r.below(3) == 0)
            for (int k = 1 + r.below(3); k > 0; --k)
                a[static_cast<std::size_t>(r.below(static_cast<int>(a.size())))] = static_cast<unsigned char>(r.next());
        // One area in ten is cut to a random length from 0 up to its full size, which can end it
        // in the middle of a value.
        if (r.below(10) == 0) a.resize(static_cast<std::size_t>(r.below(static_cast<int>(a.size()) + 1)));
        return a;
    }
};

TEST_F(Fuzz, RandomParameterAreasAndDamagedBlocks) {
    Rand r{20261217};
    int bound = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        LaidBlock laid;
        ASSERT_NO_FATAL_FAILURE(layBlock(s->heap, &st->exhp,
                                         {{SDT_INT, 4, keyHost(1, 1, SDT_INT, 4)}, {SDT_CHR, 3, keyHost(2, 2, SDT_CHR, 4)}},
                                         {{SDT_CHR, 3, keyColumn(1, 1, 2)}}, {{-2, 1}, {-2, 3}, {1, 1}, {2, 2}},
                                         r.below(2) * 16, &laid));
        PredBlock* b = laid.block;
        // Two rounds in three keep the block intact, so that damaged areas are also tried against
        // a sound layout.
        if (round % 3 == 0) {
            // Damage the layout, the host descriptions or the data directory
            // (the allocation and tlen stay as they are).
            unsigned char* raw = reinterpret_cast<unsigned char*>(b);
            // The random writes can hit tlen itself, so the true length is kept here and put back
            // after them.
            const int len = b->tlen;
            // One to six bytes change, from the middle of the header up to the last byte of the
            // block.
            for (int k = 1 + r.below(6); k > 0; --k)
                raw[PD_HDR_LEN / 2 + r.below(len - PD_HDR_LEN / 2)] = static_cast<unsigned char>(r.next());
            b->tlen = static_cast<std::int16_t>(len);
        }
        const std::vector<unsigned char> area = randomArea(r);
        // Binding receives the address of this pointer and may change it, so the evaluation below
        // uses holder and not b.
        void* holder = b;
        const int rc = exBindPredHosts(&holder, ExParamArea{area.data(), static_cast<std::int32_t>(area.size())}, tab,
                                       s->heap, &st->exhp);
        if (rc == 0) {
            ++bound;
            std::int16_t flag = 0;
            exTestCondition(static_cast<PredBlock*>(holder), st, nullptr, 1, tab, nullptr, nullptr, &flag);
        } else {
            ++refused;
        }
    }
    // The stream reaches both sides.
    EXPECT_GT(bound, 100);
    // Without both minimums the test could pass while every area was refused, or none was.
    EXPECT_GT(refused, 100);
}

TEST_F(Fuzz, RandomProgramsThroughTheOperandFetch) {
    Rand r{4711};
    const RowImage row({rawInt(-1, 2), rawText("row"), rawFloat(2.0f), rawNull()});
    std::uint8_t map[4] = {1, 2, 130, 4};
    Pool pool{};
    int operands = 0;
    for (int round = 0; round < 20000; ++round) {
        const int len = PD_HDR_LEN + 8 * r.below(40);
        // Eight-byte elements give the overlaid block its alignment, and the extra one keeps the
        // vector from being empty.
        std::vector<std::uint64_t> store(static_cast<std::size_t>(len) / 8 + 1);
        unsigned char* raw = reinterpret_cast<unsigned char*>(store.data());
        for (int i = 0; i < len; ++i) raw[i] = static_cast<unsigned char>(r.next());
        PredBlock* b = reinterpret_cast<PredBlock*>(raw);
        // The mark and the total length are made valid over the random bytes, so the rounds are
        // not spent on blocks that fail on those two alone.
        std::memcpy(b->mark, PD_MARK, 4);
        b->tlen = static_cast<std::int16_t>(len);
        const int body = len - PD_HDR_LEN;
        // Gives -4 to reach + 3, a little beyond both ends: with a body of 80, ooff is drawn from
        // -4 to 23.
        auto small = [&](int reach) { return static_cast<std::int16_t>(r.below(reach + 8) - 4); };
        b->ooff = small(body / 4);
        b->hoff = static_cast<std::int16_t>(b->ooff + 2 * r.below(body / 2 + 2));
        // Rounds hoff up to a multiple of four: 13 becomes 16, and 16 stays.
        b->doff = static_cast<std::int16_t>((b->hoff + 3) & ~3);
        // One block in four claims a second length eight bytes past its real end; the others stay
        // between the bare header and the full length.
        b->tlen2 = static_cast<std::int16_t>(r.below(4) == 0 ? len + 8 : PD_HDR_LEN + r.below(body + 1));
        // Operands come either from a packed row with its directory and column map or from the
        // source table, so both ways of addressing columns are exercised.
        const bool useRow = r.below(2) == 0;
        void* c3 = useRow ? static_cast<void*>(const_cast<unsigned char*>(row.values.data())) : tab;
        void* c4 = useRow ? const_cast<unsigned char*>(row.dir.data()) : nullptr;
        void* c5 = useRow ? map : nullptr;
        // One walk in four starts at a position from -50 to 49 instead of at the beginning.
        std::int32_t pos = r.below(4) == 0 ? r.below(100) - 50 : 0;
        EvalEntry e{};
        // The limit ends the walk even if a random program keeps producing entries.
        for (int k = 0; k < 64; ++k) {
            if (exBlobPageGet(b, &pool, &pos, &e, st, reinterpret_cast<void*>(std::intptr_t{4}), &c3, &c4, &c5) != 0)
                break;
            if (e.flag != PD_W_OP) ++operands;
        }
        std::int16_t flag = 0;
        exTestCondition(b, st, reinterpret_cast<void*>(std::intptr_t{4}), 1, c3, c4, c5, &flag);
        if (round % 1000 == 999) {
            utPoolFree(pool.head);
            // The next round passes the same pool on, so its head must not keep pointing at
            // released memory.
            pool.head = nullptr;
        }
    }
    utPoolFree(pool.head);
    // Shows that the walks got as far as real operands and did not all stop at the first fetch.
    EXPECT_GT(operands, 1000);
}

}  // namespace
