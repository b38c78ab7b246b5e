// The connection's counts of allocated pages: a page taken for a new object
// counts as such, any other page only when the allocation asks for counting.
#include <gtest/gtest.h>

#include "eng/db/dbcb.h"
#include "eng/fil/fil.h"
#include "eng/pe/pe.h"
#include "testutil/tupgstore.h"

namespace {

struct PeCountCase {
    const char* what;
    OID owner;
    int count;
    int newObject;     // expected rise of the new-object count
    int counted;       // expected rise of the counted-pages count
};

TEST(PageCounts, EachAllocationCountsWhereItBelongs) {
    const PeCountCase cases[] = {
        {"null owner: a new object", OID{}, 0, 1, 0},
        {"null owner with counting: still a new object", OID{}, 1, 1, 0},
        {"owner without journal: a new object", OID{40, 0, 1, OID_KIND_NOJNL}, 1, 1, 0},
        {"ordinary owner with counting", OID{40, 0, 2, 0}, 1, 0, 1},
        {"ordinary owner without counting", OID{40, 0, 3, 0}, 0, 0, 0},
    };
    TuPageStore s(6);
    OID ts = s.addTs(false);
    ASSERT_EQ(s.addFile(ts, 0, 0, 60), 0);
    db_act* act = s.act();
    CON* con = act->con;
    ASSERT_EQ(con->newObjectPages, 0);
    ASSERT_EQ(con->countedPages, 0);
    for (const PeCountCase& c : cases) {
        const std::int32_t n0 = con->newObjectPages, c0 = con->countedPages;
        OID owner = c.owner;
        std::int16_t fno = 0;
        std::uint32_t pno = 1;
        ASSERT_EQ(peGetPage(act, ts, &owner, c.count, &fno, &pno, FK_DATA), 0) << c.what;
        act->mode &= static_cast<std::uint8_t>(~ACT_NOJNL_TABLE);
        EXPECT_EQ(con->newObjectPages - n0, c.newObject) << c.what;
        EXPECT_EQ(con->countedPages - c0, c.counted) << c.what;
    }
    // Without a connection (as while the journal is replayed) nothing is
    // counted and nothing fails.
    act->con = nullptr;
    OID owner{40, 0, 4, 0};
    std::int16_t fno = 0;
    std::uint32_t pno = 1;
    EXPECT_EQ(peGetPage(act, ts, &owner, 1, &fno, &pno, FK_DATA), 0);
    act->con = con;
    EXPECT_EQ(con->newObjectPages, 3);
    EXPECT_EQ(con->countedPages, 1);
}

}  // namespace
