/*
 * Runs smProject over small hand-built records and checks the bytes, the directory entries and how
 * far the output pointer and the room left have moved. The fixture supplies an activation block, a
 * three-column record and a 64-byte buffer; its run method passes them on, and withExprs appends
 * compiled blocks for computed columns. Because a successful run advances the fixture's output
 * pointer, tests set it back to the buffer before they project again. The last test compares whole
 * lists with the same entries projected one at a time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engle.h"
#include "eng/engut/utpdeng.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdtext.h"
#include "ut/src/utval.h"

namespace {

// A record of three columns: "abc", NULL, "defgh".
struct Rec {
    std::vector<unsigned char> b;
    // Ends count from the record's start and the header takes 8 bytes, so "abc" is 8 to 11, the
    // NULL column 11 to 11 and "defgh" 11 to 16.
    Rec() {
        b.resize(8 + 8);
        lePut16(b.data(), 8);
        lePut16(b.data() + 2, static_cast<std::uint16_t>(VK_CHAR | 11));
        lePut16(b.data() + 4, static_cast<std::uint16_t>(VK_NULL | 11));
        lePut16(b.data() + 6, static_cast<std::uint16_t>(VK_CHAR | 16));
        std::memcpy(b.data() + 8, "abcdefgh", 8);
    }
};

struct SmProject : ::testing::Test {
    db_act act{};
    RB rb{};
    Rec r;
    unsigned char buf[64] = {};
    unsigned char* out = buf;
    void SetUp() override {
        act.mark = DB_ACT_MARK;
        rb.mark = RB_MARK;
        act.rb = &rb;
    }
    // An empty list is passed as a null pointer, which selects the whole-record path of smProject.
    // Header and base are the same address because the record carries its header directly before
    // its data.
    int run(const std::uint16_t* fixed, unsigned char* dir, int* left, const std::vector<std::uint8_t>& proj,
            int nOut, int flags = 0, const SmProjEnv* env = nullptr) {
        return smProject(&act, fixed, dir, &out, left, proj.empty() ? nullptr : proj.data(),
                         static_cast<int>(proj.size()), nOut, r.b.data(), r.b.data(), flags, OID{7, 1, 2, 0}, env);
    }
    // A projection list followed by the compiled blocks of the computed
    // columns it names (0xFF entries), each 4-aligned.
    struct Expr {
        const char* text;
        std::uint16_t kind;
        std::int16_t len;
    };
    // smProject looks for the first block at the list length rounded up to 4 and steps by rounded
    // block lengths, so the padding here must match: a list of 3 entries has its first block at
    // offset 4.
    static std::vector<std::uint8_t> withExprs(std::vector<std::uint8_t> proj, const std::vector<Expr>& exprs) {
        proj.resize((proj.size() + 3) & ~std::size_t{3}, 0);
        for (const Expr& e : exprs) {
            // 64 words of 8 bytes are the 512 bytes of room given to utGetExpr.
            std::vector<std::uint64_t> block(64);
            std::int16_t len = 0;
            EXPECT_EQ(utGetExpr(e.text, block.data(), 512, &len, e.kind, e.len), 0) << e.text;
            const auto* b = reinterpret_cast<const std::uint8_t*>(block.data());
            proj.insert(proj.end(), b, b + len);
            proj.resize((proj.size() + 3) & ~std::size_t{3}, 0);
        }
        return proj;
    }
};

// Asking for 5 columns of a record with 3 stops at the third: 3 + 0 + 5 = 8 bytes, which uses up
// the room exactly.
TEST_F(SmProject, WithoutListCopiesOnePieceAndCounts) {
    int left = 8;
    ASSERT_EQ(run(nullptr, nullptr, &left, {}, 5), 0);
    EXPECT_EQ(std::memcmp(buf, "abcdefgh", 8), 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(out, buf + 8);
    out = buf;
    left = 7;
    // After "abc" only 4 bytes are left for the 5 of "defgh". smProject works on its own copy of
    // pointer and room, so the caller's stay as they were although "abc" is already in the buffer.
    EXPECT_EQ(run(nullptr, nullptr, &left, {}, 3), ERR_REC_BUF_OVFL);
    EXPECT_EQ(left, 7);
    EXPECT_EQ(out, buf);
    left = 64;
    ASSERT_EQ(run(nullptr, nullptr, &left, {}, 1), 0);  // the first column only
    EXPECT_EQ(left, 61);
}

// The slots take 2 + 4 + 6 + 3 = 15 bytes: the NULL column and the fourth, which the record lacks,
// still use theirs. Column 3 therefore starts at 6.
TEST_F(SmProject, FixedWidthsClipAndPad) {
    const std::uint16_t fixed[4] = {2, 4, 6, 3};
    int left = 64;
    ASSERT_EQ(run(fixed, nullptr, &left, {}, 4, SM_PROJ_FIXED2), 0);
    EXPECT_EQ(out, buf + 15);
    EXPECT_EQ(std::memcmp(buf, "ab", 2), 0);
    EXPECT_EQ(std::memcmp(buf + 6, "defgh", 5), 0);
    // The first two slots take 6 of the 10 bytes, and the third needs 6 where 4 are left.
    left = 10;
    out = buf;
    EXPECT_EQ(run(fixed, nullptr, &left, {}, 4, SM_PROJ_FIXED4), ERR_REC_BUF_OVFL);
}

// Entry 0 means the record's OID, and column 9 does not exist and so reads as NULL. The output is
// 5 + 8 + 0 + 0 = 13 bytes.
TEST_F(SmProject, ListPicksOidAndColumnsAndFillsDirectory) {
    unsigned char dir[8] = {};
    int left = 64;
    ASSERT_EQ(run(nullptr, dir, &left, {3, 0, 2, 9}, 4), 0);
    EXPECT_EQ(std::memcmp(buf, "defgh", 5), 0);
    unsigned char oid[OID_SIZE];
    oidEncode(OID{7, 1, 2, 0}, oid);
    EXPECT_EQ(std::memcmp(buf + 5, oid, OID_SIZE), 0);
    EXPECT_EQ(left, 64 - 13);
    EXPECT_EQ(leGet16(dir), VK_CHAR | 5);
    EXPECT_EQ(leGet16(dir + 2), VK_BIN | 8);
    EXPECT_EQ(leGet16(dir + 4), VK_NULL);
    EXPECT_EQ(leGet16(dir + 6), VK_NULL);
    // With fixed widths the OID is clipped to its slot.
    const std::uint16_t fixed[2] = {4, 3};
    out = buf;
    left = 64;
    ASSERT_EQ(run(fixed, nullptr, &left, {0, 1}, 2), 0);
    // The slots of 4 and 3 bytes make 7, with column 1 right behind the clipped OID.
    EXPECT_EQ(out, buf + 7);
    EXPECT_EQ(std::memcmp(buf + 4, "abc", 3), 0);
}

// First the list ends before the place of the block, offset 4. Then there are bytes there, but
// those behind the four letters are zero, and a block length of 0 is below PD_HDR_LEN. Column 1 is
// projected before the refusal, yet pointer and room do not move.
TEST_F(SmProject, ComputedColumnWithoutItsBlockIsRefused) {
    int left = 64;
    std::vector<std::uint8_t> proj = {1, 0xFF};
    EXPECT_EQ(run(nullptr, nullptr, &left, proj, 2), ERR_INV_EXPR);
    proj.resize(4 + 28, 0);
    std::memcpy(proj.data() + 4, "XPXP", 4);
    EXPECT_EQ(run(nullptr, nullptr, &left, proj, 2), ERR_INV_EXPR);
    EXPECT_EQ(left, 64);
    EXPECT_EQ(out, buf);
}

TEST_F(SmProject, NullColumnsGiveNoBytesWhateverTheirOffsetsSay) {
    // Column 2 is NULL but its offsets claim the bytes "xy".
    r.b.assign(8, 0);
    lePut16(r.b.data(), 8);
    lePut16(r.b.data() + 2, static_cast<std::uint16_t>(VK_CHAR | 11));
    lePut16(r.b.data() + 4, static_cast<std::uint16_t>(VK_NULL | 13));
    // Column 3 begins where the word before it ends, even though that column is NULL: 13 to 15 is
    // "de". The output is "abc" and "de", 5 bytes.
    lePut16(r.b.data() + 6, static_cast<std::uint16_t>(VK_CHAR | 15));
    const char* data = "abcxyde";
    r.b.insert(r.b.end(), data, data + 7);
    int left = 64;
    ASSERT_EQ(run(nullptr, nullptr, &left, {}, 3), 0);
    EXPECT_EQ(out, buf + 5);
    EXPECT_EQ(std::memcmp(buf, "abcde", 5), 0);
    EXPECT_EQ(left, 59);
}

// With fixed widths the row takes 2 + 3 + 4 = 9 bytes; without them 3 + 5 + 0 = 8, as the NULL
// gives nothing.
TEST_F(SmProject, ComputedColumnsFillTheirOwnDirectoryEntries) {
    utpdRegister();
    // Column 1, a computed copy of column 3 and a computed NULL, in slots
    // of 2, 3 and 4 bytes.
    const auto proj = withExprs({1, 0xFF, 0xFF}, {{"#3", VK_CHAR, 5}, {"#2", VK_CHAR, 5}});
    const std::uint16_t fixed[3] = {2, 3, 4};
    struct Case {
        int flags;
        bool fixedWidths;
        std::uint16_t dir[3];
        int used;
    };
    const Case cases[] = {
        // Every entry, lengths cut to the slots.
        {0, true, {VK_CHAR | 2, VK_CHAR | 3, VK_NULL}, 9},
        {0, false, {VK_CHAR | 3, VK_CHAR | 5, VK_NULL}, 8},
        // Only the computed entries, with the result's whole length; the
        // caller's word for column 1 stays.
        {SM_PROJ_EXPRDIR, true, {0x7777, VK_CHAR | 5, VK_NULL}, 9},
        {SM_PROJ_EXPRDIR, false, {0x7777, VK_CHAR | 5, VK_NULL}, 8},
    };
    for (const Case& c : cases) {
        unsigned char dir[6];
        // The filler shows which entries smProject left alone.
        for (int i = 0; i < 3; ++i) lePut16(dir + 2 * i, 0x7777);
        std::memset(buf, 0, sizeof buf);
        out = buf;
        int left = 64;
        ASSERT_EQ(run(c.fixedWidths ? fixed : nullptr, dir, &left, proj, 3, c.flags), 0) << c.flags;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(leGet16(dir + 2 * i), c.dir[i]) << c.flags << " entry " << i;
        EXPECT_EQ(out, buf + c.used);
        EXPECT_EQ(left, 64 - c.used);
        // The computed value follows column 1, which takes 2 bytes in its slot or 3 at full
        // length. Only "def" is compared because the 3-byte slot cuts off the rest.
        EXPECT_EQ(std::memcmp(buf + (c.fixedWidths ? 2 : 3), "def", 3), 0);
    }
}

// Each row must give 20 * 2 + 1 = 41, the plain column 3, and 20 - 3 * 4 = 8, in 12 bytes. The
// pool is reset after each program and again at the end of the call, so the caller still owns it
// and has to free it after the last row.
TEST_F(SmProject, ACallersWorkPoolIsKeptForTheNextRow) {
    utpdRegister();
    // Two INT columns, 20 and 3.
    r.b.assign(6 + 8, 0);
    lePut16(r.b.data(), 6);
    lePut16(r.b.data() + 2, static_cast<std::uint16_t>(VK_INT | 10));
    lePut16(r.b.data() + 4, static_cast<std::uint16_t>(VK_INT | 14));
    lePut32(r.b.data() + 6, 20);
    lePut32(r.b.data() + 10, 3);
    const auto proj = withExprs({0xFF, 2, 0xFF}, {{"#1 * 2 + 1", VK_INT, 4}, {"#1 - ( #2 * 4 )", VK_INT, 4}});
    Pool work{};
    const SmProjEnv env{nullptr, &work};
    for (int row = 0; row < 3; ++row) {
        out = buf;
        int left = 64;
        ASSERT_EQ(run(nullptr, nullptr, &left, proj, 3, 0, &env), 0);
        EXPECT_EQ(out, buf + 12);
        EXPECT_EQ(leGet32(buf), 41u);
        EXPECT_EQ(leGet32(buf + 4), 3u);
        EXPECT_EQ(leGet32(buf + 8), 8u);
        EXPECT_NE(work.head, nullptr);   // reset for reuse, not freed
    }
    utPoolFree(work.head);
}

TEST_F(SmProject, AListGivesWhatItsEntriesGiveOneByOne) {
    utpdRegister();
    // Lists of up to six entries drawn from the row's OID, its three columns
    // (one NULL) and three computed columns, run at once with and without a
    // caller's pool, fixed widths and a directory; the reference runs each
    // entry as a list of its own in a fresh call.
    const std::uint8_t picks[] = {0, 1, 2, 3, 0xFF, 0xFF, 0xFF};
    const Expr exprs[] = {{"#3", VK_CHAR, 5}, {"#1", VK_CHAR, 3}, {"#2", VK_CHAR, 4}};
    std::uint32_t seed = 12345;
    // The fixed seed gives the same lists on every run. The upper bits are used because the low
    // bits of such a generator repeat after short periods.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 400; ++round) {
        const int n = static_cast<int>(next() % 7);
        std::vector<std::uint8_t> list;
        std::vector<Expr> progs;
        std::vector<std::uint16_t> fixed;
        for (int i = 0; i < n; ++i) {
            const int k = static_cast<int>(next() % 7);
            list.push_back(picks[k]);
            // Picks 4 to 6 are the computed ones and map to exprs 0 to 2.
            if (picks[k] == 0xFF) progs.push_back(exprs[k - 4]);
            // Widths run from 0 to 8, so six slots need at most 48 of the 64 bytes.
            fixed.push_back(static_cast<std::uint16_t>(next() % 9));
        }
        // The three low bits of the round number go through all eight combinations of widths, pool
        // and flag.
        const bool useFixed = (round & 1) != 0, usePool = (round & 2) != 0;
        const int flags = (round & 4) != 0 ? SM_PROJ_EXPRDIR : 0;
        Pool work{};
        const SmProjEnv env{nullptr, &work};
        // The reference, entry by entry.
        unsigned char want[256] = {}, wantDir[16] = {};
        int wantUsed = 0;
        // Here p counts only computed entries, since the programs are stored in the order of their
        // 0xFF entries.
        for (int i = 0, p = 0; i < n; ++i) {
            std::vector<std::uint8_t> one{list[i]};
            if (list[i] == 0xFF) one = withExprs(one, {progs[p++]});
            // The same filler is used for the full run, so an entry left unwritten under
            // SM_PROJ_EXPRDIR compares equal in both.
            unsigned char dir[2] = {0x77, 0x77};
            // Bytes a value does not fill in its slot are not written, so both runs must start
            // from a zeroed buffer to be comparable.
            std::memset(buf, 0, sizeof buf);
            out = buf;
            int left = 64;
            ASSERT_EQ(run(useFixed ? &fixed[i] : nullptr, dir, &left, one, 1, flags), 0) << round;
            const int used = static_cast<int>(out - buf);
            std::memcpy(want + wantUsed, buf, static_cast<std::size_t>(used));
            wantUsed += used;
            std::memcpy(wantDir + 2 * i, dir, 2);
        }
        const auto proj = list.empty() ? std::vector<std::uint8_t>{} : withExprs(list, progs);
        unsigned char dir[16];
        std::memset(dir, 0x77, sizeof dir);
        std::memset(buf, 0, sizeof buf);
        out = buf;
        int left = 64;
        if (n == 0) continue;  // an empty list is the whole record, covered above
        ASSERT_EQ(run(useFixed ? fixed.data() : nullptr, dir, &left, proj, n, flags, usePool ? &env : nullptr), 0)
            << round;
        EXPECT_EQ(out - buf, wantUsed) << round;
        EXPECT_EQ(left, 64 - wantUsed) << round;
        EXPECT_EQ(std::memcmp(buf, want, static_cast<std::size_t>(wantUsed)), 0) << round;
        EXPECT_EQ(std::memcmp(dir, wantDir, static_cast<std::size_t>(2 * n)), 0) << round;
        utPoolFree(work.head);
    }
}

}  // namespace
