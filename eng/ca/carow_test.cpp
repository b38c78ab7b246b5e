/*
 * Pins the byte layout of the catalog rows and the values tied to each catalog kind. The row tests
 * fill a record, encode it, check bytes at literal offsets and decode the image again; most then
 * encode the decoded record and compare the two images. Literal offsets are used on purpose in
 * place of a plain round trip, which would still pass if an encoder and its decoder moved a field
 * together. The NOT NULL map, the foreign-key check and the temporary table's row are tested at
 * their limits as well.
 */
#include "eng/ca/carow.h"

#include <gtest/gtest.h>

#include <cstring>

#include "eng/engut/engle.h"
#include "ut/src/uterrno.h"

namespace {

TEST(CatalogKinds, Table) {
    // Indexed by kind, like the codes below, and written as numbers so that a changed size
    // constant fails here.
    const int sizes[] = {96, 120, 16, 64, 72};
    const int codes[] = {ERR_INV_TB_ID, ERR_INV_FL_ID, ERR_INV_TS_ID, ERR_INV_IDX_ID, ERR_INVALID_FKOID};
    for (int k = 0; k < CA_NKINDS; ++k) {
        EXPECT_EQ(caRowSize(k), static_cast<std::size_t>(sizes[k]));
        EXPECT_EQ(caFirstPage(k), static_cast<std::uint32_t>(k + 2));
        EXPECT_EQ(caBadIdCode(k), codes[k]);
        OID o = caPageOwner(k);
        EXPECT_TRUE(o.pno == 2 && o.fno == 0 && o.slo == k && o.ver == 0);
    }
    // 5 is the first kind past the end; -1 and CA_NKINDS below test both sides of the range.
    EXPECT_EQ(caRowSize(5), 0u);
    EXPECT_EQ(caBadIdCode(-1), 0);
    EXPECT_EQ(caBadIdCode(CA_NKINDS), 0);
}

TEST(CatalogRows, FileRowImage) {
    ca_fl r{};
    r.state = CA_ROW_USED;
    r.kind = 1;
    r.fileNo = 33;
    r.oidTs = OID{4, 0, 0, 0};
    r.oidNext = OID{3, 0, 1, 0};
    // Each byte of the page number differs and the file number is negative, so a wrong byte order
    // or a lost sign shows in the image.
    r.oidUser = OID{0x01020304, -2, 5, 0x80};
    r.size = 131071;
    std::strcpy(r.name, "/data/sales.bb");
    unsigned char b[CA_FL_SIZE];
    caFlEncode(r, b);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(leGet16(b + 2), 1);
    EXPECT_EQ(leGet16(b + 6), 33);
    EXPECT_EQ(leGet32(b + 8), 4u);
    // An OID's slot is its byte 6, so oidNext, stored at 16, has it at 22.
    EXPECT_EQ(b[22], 1);
    const unsigned char user[8] = {4, 3, 2, 1, 0xFE, 0xFF, 5, 0x80};
    EXPECT_EQ(std::memcmp(b + 24, user, 8), 0);
    EXPECT_EQ(leGet32(b + 32), 131071u);
    EXPECT_EQ(leGet32(b + 36), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 40), "/data/sales.bb");
    ca_fl back{};
    caFlDecode(b, &back);
    // Comparing images instead of records keeps struct padding out of it; a nonzero field the
    // decoder dropped would come back as zero and differ.
    unsigned char again[CA_FL_SIZE];
    caFlEncode(back, again);
    EXPECT_EQ(std::memcmp(b, again, CA_FL_SIZE), 0);
    EXPECT_EQ(back.oidUser.fno, -2);
}

TEST(CatalogRows, TablespaceRowImage) {
    ca_ts r{1, 1, 500, OID{3, 0, 2, 0}};
    unsigned char b[CA_TS_SIZE];
    caTsEncode(r, b);
    // 500 is 0x01F4, stored as F4 01 00 00 in bytes 4-7; the OID follows at 8 with its slot 2 in
    // byte 14.
    const unsigned char want[16] = {1, 0, 1, 0, 0xF4, 1, 0, 0, 3, 0, 0, 0, 0, 0, 2, 0};
    EXPECT_EQ(std::memcmp(b, want, 16), 0);
    ca_ts back{};
    caTsDecode(b, &back);
    EXPECT_EQ(back.nPage, 500);
    EXPECT_EQ(back.oidFl.slo, 2);
}

TEST(CatalogRows, TableRowImage) {
    ca_tb r{};
    r.inUse = 1;
    r.tbFlags = CA_TB_KEEP;
    r.oidTs = OID{4, 0, 0, 0};
    r.nextSerial = 77;
    r.serialCol = 2;
    r.modified = 1;
    r.nCol = 252;
    r.noJnl = 1;
    r.creator = 1;
    r.lastInsOid = OID{9, 0, 3, 0x80};
    // 10 * 4010 / 100 gives 401, the value expected at offset 44.
    r.freeReserve = (100 - 90) * 4010 / 100;
    r.verTb = Serial{0x61000000, 0x5000};
    r.oidFk = OID{6, 0, 1, 0};
    caTbSetNotNull(&r, 1);
    caTbSetNotNull(&r, 9);
    caTbSetNotNull(&r, 16);  // a multiple of 8 has a bit too: bit 0 of byte 1
    unsigned char b[CA_TB_SIZE];
    caTbEncode(r, b);
    EXPECT_EQ(b[3], 2);
    EXPECT_EQ(leGet32(b + 24), 77u);
    EXPECT_EQ(b[28], 2);
    EXPECT_EQ(b[29], 1);
    EXPECT_EQ(b[30], 252);
    EXPECT_EQ(b[31], 1);
    EXPECT_EQ(leGet32(b + 36), 9u);
    EXPECT_EQ(b[43], 0x80);
    EXPECT_EQ(leGet32(b + 44), 401u);
    EXPECT_EQ(leGet32(b + 48), 0x61000000u);
    EXPECT_EQ(leGet32(b + 56), 6u);
    EXPECT_EQ(b[64], 0x80);  // column 1: bit 7 of byte 0
    EXPECT_EQ(b[65], 0x81);  // column 9: bit 7 of byte 1; column 16: bit 0
    ca_tb back{};
    caTbDecode(b, &back);
    EXPECT_TRUE(caTbNotNull(back, 1));
    EXPECT_TRUE(caTbNotNull(back, 9));
    EXPECT_TRUE(caTbNotNull(back, 16));
    // Column 8 belongs to bit 0 of byte 0, which holds only column 1's 0x80.
    EXPECT_FALSE(caTbNotNull(back, 8));
    EXPECT_FALSE(caTbNotNull(back, 2));
    // Column 300 would fall in byte 37 of a 32-byte map; the range check answers before the map is
    // read.
    EXPECT_FALSE(caTbNotNull(back, 300));
    unsigned char again[CA_TB_SIZE];
    caTbEncode(back, again);
    EXPECT_EQ(std::memcmp(b, again, CA_TB_SIZE), 0);
}

TEST(CatalogRows, EveryColumnHasItsOwnNotNullBit) {
    // One marked column must set exactly one bit and read back as marked for itself alone, which
    // rules out two columns sharing a bit.
    for (int col = 1; col <= CA_TB_MAX_COLS; ++col) {
        std::uint8_t map[32] = {};
        caSetNotNullBit(map, col);
        int bits = 0;
        for (std::uint8_t byte : map) bits += __builtin_popcount(byte);
        ASSERT_EQ(bits, 1) << col;
        for (int other = 1; other <= CA_TB_MAX_COLS; ++other)
            ASSERT_EQ(caNotNullBit(map, other), other == col) << col << " " << other;
    }
    std::uint8_t map[32] = {};
    caSetNotNullBit(map, 0);
    // Column 253 would still fit the map, as bit 3 of byte 31, so only the range check keeps it
    // out.
    caSetNotNullBit(map, 253);
    for (std::uint8_t byte : map) EXPECT_EQ(byte, 0);
}

TEST(CatalogRows, ForeignKeyRowLayout) {
    ca_fk r{};
    r.inUse = 1;
    r.fkOpt = 3;
    r.ncFk = 2;
    // The six OIDs carry different slots, so two swapped fields show in the slot bytes 10, 18, 26,
    // 34, 42 and 50.
    r.oidFkTbl = OID{2, 0, 7, 0};
    r.oidPkTbl = OID{2, 0, 8, 0};
    r.oidFkIdx = OID{5, 0, 1, 0};
    r.oidPkIdx = OID{5, 0, 2, 0};
    r.oidNxFk = OID{6, 0, 4, 0};
    r.oidNxSmPk = OID{6, 0, 5, 0};
    r.ncFkIdx = 1;
    r.fkCols[0] = 4;
    r.fkCols[1] = 2;
    unsigned char b[CA_FK_SIZE];
    caFkEncode(r, b);
    EXPECT_EQ(b[1], 3);
    EXPECT_EQ(leGet16(b + 2), 2u);
    EXPECT_EQ(b[10], 7);
    EXPECT_EQ(b[18], 8);
    EXPECT_EQ(b[26], 1);
    EXPECT_EQ(b[34], 2);
    EXPECT_EQ(b[42], 4);
    EXPECT_EQ(b[50], 5);
    EXPECT_EQ(leGet32(b + 52), 1u);
    EXPECT_EQ(b[56], 4);
    EXPECT_EQ(b[57], 2);
    ca_fk back{};
    caFkDecode(b, &back);
    EXPECT_TRUE(caFkValid(back));
    unsigned char again[CA_FK_SIZE];
    caFkEncode(back, again);
    EXPECT_EQ(std::memcmp(b, again, CA_FK_SIZE), 0);
    back.ncFk = 17;
    EXPECT_FALSE(caFkValid(back));
    // The count is made valid again so that column number 0 alone causes the next refusal.
    back.ncFk = 2;
    back.fkCols[1] = 0;
    EXPECT_FALSE(caFkValid(back));
}

TEST(CatalogRows, TemporaryTableRow) {
    unsigned char b[CA_TB_SIZE];
    // Filled with a nonzero pattern to show that caMakeIttRow clears the bytes it does not set.
    std::memset(b, 0xAA, sizeof b);
    caMakeIttRow(7, b);
    ca_tb r{};
    caTbDecode(b, &r);
    EXPECT_EQ(r.inUse, 1);
    EXPECT_EQ(r.tbFlags, CA_TB_LIST);
    EXPECT_EQ(r.nCol, 7);
    EXPECT_TRUE(oidIsNull(r.oidTs) && oidIsNull(r.oidBt) && oidIsNull(r.lastInsOid) && oidIsNull(r.oidFk));
    EXPECT_EQ(r.verTb.w0 | r.verTb.w1, 0u);
}

}  // namespace
