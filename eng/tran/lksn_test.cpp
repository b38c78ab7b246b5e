/*
 * Checks on a small page store that the write-back changes just the serial and the insert position
 * of a row, and that a missing file and a missing page give the same outer code with different
 * inner ones.
 */
#include "eng/tran/lksn.h"

#include <gtest/gtest.h>

#include <vector>

#include "eng/ca/carow.h"
#include "eng/page/pagefmt.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"

namespace {

TEST(LkSn, WritesTwelveBytesOfTheRowAndNoMore) {
    TuPageStore ps(10);
    OID ts = ps.addTs(false);
    ASSERT_EQ(ps.addFile(ts, 0, 0, 10), 0);
    db_act* act = ps.act();
    unsigned char* page = nullptr;
    ASSERT_EQ(pageGet(act, 0, 3, &page, PG_READ), 0);
    lePut16(page + PGO_SLOT0 - 2 * 2, 200);
    lePut16(page + PGO_FSEND, PGO_SLOT0 - 2 * 2);
    // None of the bytes written later is 0xEE, so each of them shows up as a change: 4 for the
    // serial and 8 for the OID.
    for (int i = 0; i < 96; ++i) page[200 + i] = 0xEE;
    std::vector<unsigned char> before(page, page + 4096);
    ASSERT_EQ(pageUnpin(act, page), 0);

    ca_tb desc{};
    desc.nextSerial = 0x01020304;
    desc.lastInsOid = OID{0x0A0B0C0D, 2, 7, 0};
    desc.modified = 1;
    ASSERT_EQ(lkSnWrite(act, 3, (2u << 16) | 0u, &desc), 0);
    EXPECT_EQ(desc.modified, 0);
    ASSERT_EQ(pageGet(act, 0, 3, &page, PG_READ), 0);
    int changed = 0;
    for (int i = 0; i < 4096; ++i) changed += page[i] != before[static_cast<std::size_t>(i)];
    EXPECT_EQ(changed, 12);
    EXPECT_EQ(leGet32(page + 200 + 24), 0x01020304u);
    EXPECT_TRUE(oidEqual(oidDecode(page + 200 + 36), desc.lastInsOid));
    ASSERT_EQ(pageUnpin(act, page), 0);

    // The low 16 bits name file 9999, which the store does not have.
    EXPECT_EQ(lkSnWrite(act, 3, 9999u, &desc), ERR_INV_TB_ID);
    EXPECT_EQ(ps.rb()->errVal1, 9999);
    EXPECT_EQ(ps.rb()->errVal2, 3);
    EXPECT_EQ(ps.rb()->errVal3, ERR_INV_FL_NUM);
    // File 0 exists but was added with 10 pages, so here the page number is what fails.
    EXPECT_EQ(lkSnWrite(act, 5000, 0u, &desc), ERR_INV_TB_ID);
    EXPECT_EQ(ps.rb()->errVal3, ERR_PG_NUM);
}

}  // namespace
