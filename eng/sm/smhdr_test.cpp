#include <gtest/gtest.h>

#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Every NOT NULL column is enforced, those at a multiple of 8 too.
TEST(SmHeader, EveryNotNullColumnIsEnforced) {
    db_act act{};
    const int n = 17;
    std::uint8_t map[32] = {};
    for (int c : {1, 7, 8, 9, 16}) caSetNotNullBit(map, c);
    SmTableDesc td{n, map, 0};
    unsigned char src[2 * n];
    unsigned char hdr[2 + 2 * n];
    for (int nullCol = 1; nullCol <= n; ++nullCol) {
        for (int c = 1; c <= n; ++c)
            lePut16(src + 2 * (c - 1), static_cast<std::uint16_t>(c == nullCol ? VK_NULL : (VK_INT | 4)));
        int len = 0, data = 0;
        const bool enforced = nullCol == 1 || nullCol == 7 || nullCol == 8 || nullCol == 9 || nullCol == 16;
        EXPECT_EQ(smNewRecHdr(&act, src, nullptr, nullptr, &td, hdr, &len, &data, 0),
                  enforced ? ERR_INS_NULL_ON_NONULL_COL : 0)
            << nullCol;
        // The serial column gets its value later, so its NULL passes.
        SmTableDesc serial{n, map, nullCol};
        EXPECT_EQ(smNewRecHdr(&act, src, nullptr, nullptr, &serial, hdr, &len, &data, 0), 0) << nullCol;
    }
}

}  // namespace
