#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engle.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// A record of three columns: "abc", NULL, "defgh".
struct Rec {
    std::vector<unsigned char> b;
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
    int run(const std::uint16_t* fixed, unsigned char* dir, int* left, const std::vector<std::uint8_t>& proj,
            int nOut, int flags = 0) {
        return smProject(&act, fixed, dir, &out, left, proj.empty() ? nullptr : proj.data(),
                         static_cast<int>(proj.size()), nOut, r.b.data(), r.b.data(), flags, OID{7, 1, 2, 0});
    }
};

TEST_F(SmProject, WithoutListCopiesOnePieceAndCounts) {
    int left = 8;
    ASSERT_EQ(run(nullptr, nullptr, &left, {}, 5), 0);
    EXPECT_EQ(std::memcmp(buf, "abcdefgh", 8), 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(out, buf + 8);
    out = buf;
    left = 7;
    EXPECT_EQ(run(nullptr, nullptr, &left, {}, 3), ERR_REC_BUF_OVFL);
    EXPECT_EQ(left, 7);
    EXPECT_EQ(out, buf);
    left = 64;
    ASSERT_EQ(run(nullptr, nullptr, &left, {}, 1), 0);  // the first column only
    EXPECT_EQ(left, 61);
}

TEST_F(SmProject, FixedWidthsClipAndPad) {
    const std::uint16_t fixed[4] = {2, 4, 6, 3};
    int left = 64;
    ASSERT_EQ(run(fixed, nullptr, &left, {}, 4, SM_PROJ_FIXED2), 0);
    EXPECT_EQ(out, buf + 15);
    EXPECT_EQ(std::memcmp(buf, "ab", 2), 0);
    EXPECT_EQ(std::memcmp(buf + 6, "defgh", 5), 0);
    left = 10;
    out = buf;
    EXPECT_EQ(run(fixed, nullptr, &left, {}, 4, SM_PROJ_FIXED4), ERR_REC_BUF_OVFL);
}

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
    EXPECT_EQ(out, buf + 7);
    EXPECT_EQ(std::memcmp(buf + 4, "abc", 3), 0);
}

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

}  // namespace
