// A table scan checks a data page's bookkeeping and shared header once per
// step request, not at every slot: damage made between two fetches must
// still be found by the next one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "eng/scan/scan.h"
#include "eng/scan/scantu.h"

namespace {

using namespace scantu;

constexpr int TABLE_SCAN = 21;
constexpr int N_ROWS = 60;

// Each case gets its own database, so one damaged page cannot affect the next. Five rows are
// fetched, the page is changed behind the scan's back, and the following fetch must report the
// damage.
TEST(ScanPageChecks, DamageBetweenFetchesEndsTheNextFetchWithACode) {
    struct Case {
        // The first case sets column 2's end offset to 2, which lies inside the directory itself
        // and below column 1's end. The last keeps the slot's top four flag bits and moves only
        // its offset, to two bytes into the shared header.
        const char* what;
        std::function<void(unsigned char* pg)> damage;
    } cases[] = {
        {"shared header's end offsets fall",
         [](unsigned char* pg) { pgPut16(pg, PGO_HDR_SIZE + 4, static_cast<std::uint16_t>(VK_INT | 2)); }},
        {"shared header's length word has kind bits",
         [](unsigned char* pg) {
             pgPut16(pg, PGO_HDR_SIZE, static_cast<std::uint16_t>(pgGet16(pg, PGO_HDR_SIZE) | 0x1000));
         }},
        {"next slot points into the shared header",
         [](unsigned char* pg) {
             const std::uint16_t w = pgGet16(pg, pgSlotOff(5));
             pgPut16(pg, pgSlotOff(5), static_cast<std::uint16_t>((w & 0xF000) | (PGO_HDR_SIZE + 2)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanDb db;
        OID tb = db.table(11, 3);
        OID first{};
        for (int k = 0; k < N_ROWS; ++k) {
            // Equal column lengths: every record shares the page's header.
            OID o = db.insert(tb, record({i32(k), i32(k % 7), text("row" + std::to_string(k % 10))}));
            if (k == 0) first = o;
        }
        Pred p;
        // Column 2 holds k % 7, so every row qualifies and five fetched rows use up slots 0 to 4.
        // Slot 5, the one damaged, is then the next to be read.
        ASSERT_EQ(compile(&p, "#2 >= 0"), 0);
        ASSERT_EQ(db.open(tb, TABLE_SCAN, p.block()), 0);
        ASSERT_EQ(db.fetch(5), 0);
        EXPECT_EQ(db.rb()->nDone, 5);

        unsigned char* pg = nullptr;
        ASSERT_EQ(pageGet(db.act(), first.fno, first.pno, &pg, PG_READ), 0);
        // Without the shared-header flag on this slot, damage to the header would not concern the
        // next record and the case would prove nothing.
        ASSERT_NE(pgGet16(pg, pgSlotOff(5)) & SL_SH, 0);
        c.damage(pg);
        bufSetDirty(db.act(), bufFrameOf(db.act(), pg));
        pageUnpin(db.act(), pg);

        int end = 0;
        auto rest = db.drain(10, &end);
        EXPECT_EQ(end, ERR_PG_INV_ECP);
        EXPECT_TRUE(rest.empty());
        // The test's own pin was given back above, so a pin left here would come from the scan's
        // error path.
        EXPECT_EQ(bufMaxPins(db.act()), 0);
    }
}

TEST(ScanPageChecks, AnUndamagedPageDeliversEveryQualifyingRowAcrossFetches) {
    ScanDb db;
    OID tb = db.table(11, 3);
    for (int k = 0; k < N_ROWS; ++k) db.insert(tb, record({i32(k), i32(k % 7), text("row" + std::to_string(k % 10))}));
    Pred p;
    // k % 7 == 3 holds for nine values (3, 10, ... 59) and k < 4 for four; row 3 meets both and
    // must come once, so 12 rows are expected.
    ASSERT_EQ(compile(&p, "#2 == 3 || #1 < 4"), 0);
    ASSERT_EQ(db.open(tb, TABLE_SCAN, p.block()), 0);
    int end = 0;
    auto got = db.drain(3, &end);
    EXPECT_EQ(end, ERR_NO_MORE_REC);
    int want = 0;
    for (int k = 0; k < N_ROWS; ++k) want += (k % 7 == 3 || k < 4) ? 1 : 0;
    EXPECT_EQ(static_cast<int>(got.size()), want);
}

}  // namespace
