/*
 * Builds catalog pages through smInsSysRec in a test page store and checks that they come back
 * full of zeroed rows, and that an unknown kind is refused. Both tests end with a check that no
 * pin remains.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"

namespace {

TEST(SmInsSysRec, FillsANewPageWithEmptyRowsOfTheKind) {
    for (int kind = 0; kind <= 4; ++kind) {
        TuPageStore s(6);
        OID ts = s.addTs(false);
        ASSERT_EQ(s.addFile(ts, 0, 0, 30), 0);
        const std::size_t size = caRowSize(kind);
        unsigned char* pg = nullptr;
        ASSERT_EQ(smInsSysRec(s.act(), 0, 20, &pg, kind, caPageOwner(kind)), 0) << kind;
        ASSERT_NE(pg, nullptr);
        EXPECT_TRUE(caIsCatalogPage(pg, kind));
        // Without at least one slot the loop below would prove nothing.
        const int n = pgSlotCount(pg);
        ASSERT_GT(n, 0);
        for (int slot = 0; slot < n; ++slot) {
            unsigned char* row = caRowOfSlot(pg, slot, size);
            ASSERT_NE(row, nullptr) << kind << " " << slot;
            for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(row[i], 0) << kind << " " << slot;
        }
        // Full: one more empty row does not fit.
        const bool slotsLeft = n < PG_MAX_SLOTS;
        // The same room smFormatSysPage asks for per row; the shared header needs none now, as the
        // first row placed it.
        const int room = pgRoom(static_cast<int>(size)) + 2;
        EXPECT_TRUE(!slotsLeft || pgNbFree(pg) < room || pgFsBeg(pg) + room > pgFsEnd(pg)) << kind;
        // A successful call returns the page pinned, and releasing it is up to the caller.
        EXPECT_EQ(pageUnpin(s.act(), pg), 0);
        EXPECT_EQ(bufMaxPins(s.act()), 0);
    }
}

TEST(SmInsSysRec, UnknownKindIsRefusedWithoutPinning) {
    TuPageStore s(6);
    OID ts = s.addTs(false);
    ASSERT_EQ(s.addFile(ts, 0, 0, 30), 0);
    // A non-null start value shows that the output is cleared even when the kind is refused.
    unsigned char* pg = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(smInsSysRec(s.act(), 0, 20, &pg, 5, OID{}), ERR_ENG_INTNL);
    EXPECT_EQ(pg, nullptr);
    EXPECT_EQ(bufMaxPins(s.act()), 0);
}

}  // namespace
