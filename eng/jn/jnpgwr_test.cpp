/*
 * Runs the journaled page writes on one hand-made page and checks both the page bytes and the
 * record they leave. The fixture opens a transaction and journals a page allocation, each test
 * lays out the page offsets it needs, and lastRecord follows the page's own journal position to
 * fetch what was just logged. Refused calls are checked for their return codes.
 */
#include "eng/jn/jnpgwr.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "eng/jn/jnread.h"
#include "eng/jn/jntup.h"
#include "eng/jn/jnwfx.h"
#include "ut/src/uterrno.h"

namespace {

class JnPgWr : public JnWriteFixture {
protected:
    void SetUp() override {
        JnWriteFixture::SetUp();
        // The page must be aligned to 4096, because the write routines find its start by masking
        // the target's address.
        mem = static_cast<unsigned char*>(std::aligned_alloc(4096, 4096));
        std::memset(mem, 0, 4096);
        ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
        ASSERT_EQ(jnWritePgAlloc(act, mem, OID{9, 0, 2, 0}, OID{}, OID{}, 0, 0, 1), 0);
    }
    void TearDown() override {
        EXPECT_EQ(call(RQ_COMMIT), 0);
        std::free(mem);
        JnWriteFixture::TearDown();
    }
    // The newest record of the page: its header and body.
    std::vector<unsigned char> lastRecord() {
        // The page stores the block and offset of its newest record. The header is read first only
        // for the length in its leading 4 bytes; the second read starts at the same place, so
        // indexes into the result count from the record's start.
        unsigned char h[JN_BASE_HDR];
        JournalAddress b = leGet32(mem + PG_JNB);
        int o = leGet16(mem + PG_JNO);
        EXPECT_EQ(jnRead(act, b, o, JN_BASE_HDR, h), 0);
        std::vector<unsigned char> r(leGet32(h));
        EXPECT_EQ(jnRead(act, b, o, static_cast<int>(r.size()), r.data()), 0);
        return r;
    }
    unsigned char* mem = nullptr;
};

TEST_F(JnPgWr, FlagChangesLogOldValueAndMasks) {
    lePut16(mem + PG_FLAGS, 0x4020);
    ASSERT_EQ(smWriteFlag(act, mem + PG_FLAGS, 0x20, 0, 2), 0);
    EXPECT_EQ(leGet16(mem + PG_FLAGS), 0x4000);
    std::vector<unsigned char> r = lastRecord();
    // 52 header bytes plus three 2-byte values: old, clear and set.
    ASSERT_EQ(r.size(), 58u);
    EXPECT_EQ(leGet16(r.data() + JNH_TYPE), JN_FLAG);
    EXPECT_EQ(leGet16(r.data() + 48), PG_FLAGS);
    EXPECT_EQ(leGet16(r.data() + 52), 0x4020);
    EXPECT_EQ(leGet16(r.data() + 54), 0x0020);
    EXPECT_EQ(leGet16(r.data() + 56), 0x0000);
    // A width of 3 has to fail before anything is logged, so neither the record count nor the
    // flags may move.
    const std::int64_t n = jc->nRecords;
    EXPECT_EQ(smWriteFlag(act, mem + PG_FLAGS, 0x20, 0, 3), ERR_PAR_LST_ECP);
    EXPECT_EQ(jc->nRecords, n);
    EXPECT_EQ(leGet16(mem + PG_FLAGS), 0x4000);
}

TEST_F(JnPgWr, FixedWidthWritesLogBeforeAndAfter) {
    ASSERT_EQ(smWriteLong(act, mem + 200, 0xA1B2C3D4u), 0);
    EXPECT_EQ(leGet32(mem + 200), 0xA1B2C3D4u);
    std::vector<unsigned char> r = lastRecord();
    // 52 header bytes plus 4 old and 4 new; the old ones are zero because nothing has written at
    // 200 before.
    ASSERT_EQ(r.size(), 60u);
    EXPECT_EQ(leGet16(r.data() + JNH_DATAOFF), 200);
    EXPECT_EQ(leGet32(r.data() + 52), 0u);
    EXPECT_EQ(leGet32(r.data() + 56), 0xA1B2C3D4u);
    const unsigned char bytes[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(smWriteBytes(act, mem + 4093, bytes, 5), ERR_ENG_INTNL);   // past the page
    ASSERT_EQ(smWriteBytes(act, mem + 300, bytes, 5), 0);
    EXPECT_EQ(std::memcmp(mem + 300, bytes, 5), 0);
    // 52 + 2 * 5: the header and both images of the five bytes.
    EXPECT_EQ(lastRecord().size(), 62u);
}

TEST_F(JnPgWr, RecordUpdatesCountFromTheDataEnd) {
    // One record of one CHAR column with 20 data bytes at offset 72, slot 0.
    lePut16(mem + 72, 4);
    // The low bits give the column's end counted from the record's start: 4 header bytes plus 20
    // data bytes.
    lePut16(mem + 74, static_cast<std::uint16_t>((1u << 12) | 24u));
    for (int i = 0; i < 20; ++i) mem[76 + i] = static_cast<unsigned char>('a' + i);
    lePut16(mem + 4080, 72);
    // The record ends at 72 + 24 = 96. With the slot word at 4080, the free count 4080 - 96 equals
    // the gap, so the page has no holes.
    lePut16(mem + 42, 96);
    lePut16(mem + 46, 96);
    lePut16(mem + 44, 4080);
    lePut16(mem + 40, 4080 - 96);
    int len = 0;
    unsigned char repl[8] = {'Z', 'Y', 'X', 'W', 'V', 'U', 'T', 'S'};
    unsigned char* src = repl;
    // Offset -8 becomes 20 - 8 = 12, and the length 0 becomes the 8 bytes left, so the change
    // starts at 76 + 12.
    ASSERT_EQ(smUpdateRec(act, mem, mem + 4080, -8, &len, &src), 0);
    EXPECT_EQ(len, 8);
    EXPECT_EQ(std::memcmp(mem + 76 + 12, repl, 8), 0);
    std::vector<unsigned char> r = lastRecord();
    ASSERT_EQ(r.size(), 54u + 16u);
    EXPECT_EQ(leGet16(r.data() + 48), 4080);
    EXPECT_EQ(leGet16(r.data() + 50), 12);
    // The old image starts behind the 54-byte header and the new one 8 bytes later.
    EXPECT_EQ(r[54], 'a' + 12);
    EXPECT_EQ(r[62], 'Z');
    // 12 + 9 = 21 runs one byte past the 20 data bytes.
    len = 9;
    src = repl;
    EXPECT_EQ(smUpdateRec(act, mem, mem + 4080, 12, &len, &src), ERR_ENG_INTNL);
    len = 0;
    EXPECT_EQ(smUpdateRec(act, mem, mem + 4080, -21, &len, &src), ERR_ENG_INTNL);
}

TEST_F(JnPgWr, ColumnValuesFillARecordAndChangedColumnsAreLogged) {
    // A record of three columns (4, 6 and 4 bytes) at offset 72, slot 0.
    lePut16(mem + 72, 8);
    // The words after the first hold column ends from the record's start: 8 + 4 = 12, 12 + 6 = 18,
    // 18 + 4 = 22. The record therefore ends at 72 + 22 = 94.
    lePut16(mem + 74, 12);
    lePut16(mem + 76, 18);
    lePut16(mem + 78, 22);
    lePut16(mem + 4080, 72);
    lePut16(mem + 42, 94);
    lePut16(mem + 46, 94);
    lePut16(mem + 44, 4080);
    lePut16(mem + 40, 4080 - 94);
    const unsigned char values[] = {'A', 'A', 'A', 'A', 'x', 'B', 'B', 'B', 'B', 'B', 'B'};
    const std::uint16_t widths[] = {4, 1, 6};
    // The 0 drops the second value: its byte 'x' is consumed but stored nowhere, so src still
    // moves by 4 + 1 + 6 = 11.
    const std::uint8_t map[] = {1, 0, 2};
    const unsigned char* src = values;
    EXPECT_EQ(jnWriteTuple(act, mem + 72, &src, mem + 72, widths, nullptr, map, 3, 3, 0x11223344u, 0), 0);
    EXPECT_EQ(src, values + 11);
    EXPECT_EQ(std::memcmp(mem + 80, "AAAABBBBBB", 10), 0);
    // The third column starts at 72 + 18 = 90 and is filled from the separate number, not from the
    // values.
    EXPECT_EQ(leGet32(mem + 90), 0x11223344u);
    // Five bytes do not fit the first column, which is 4 wide.
    const std::uint16_t tooWide[] = {5};
    src = values;
    EXPECT_EQ(jnWriteTuple(act, mem + 72, &src, mem + 72, tooWide, nullptr, nullptr, 1, 0, 0, 0), ERR_ENG_INTNL);

    const std::uint8_t cols[] = {3};
    const unsigned char nv[] = {9, 8, 7, 6};
    const std::uint16_t nw[] = {4};
    src = nv;
    ASSERT_EQ(jnWriteTupDiff(act, mem, mem + 4080, mem + 72, mem + 72, &src, nw, nullptr, cols, 1, 4), 0);
    EXPECT_EQ(std::memcmp(mem + 90, nv, 4), 0);
    std::vector<unsigned char> r = lastRecord();
    // 52 header bytes, one column number, then 4 old and 4 new bytes.
    ASSERT_EQ(r.size(), 52u + 1u + 8u);
    EXPECT_EQ(leGet16(r.data() + JNH_TYPE), JN_TUPDUD);
    EXPECT_EQ(r[52], 3);
    EXPECT_EQ(leGet32(r.data() + 53), 0x11223344u);
    EXPECT_EQ(std::memcmp(r.data() + 57, nv, 4), 0);
}

TEST_F(JnPgWr, PageImagesLeaveOutTheFreeArea) {
    lePut16(mem + 42, 1000);
    lePut16(mem + 44, 3900);
    lePut16(mem + 40, 2900);
    ASSERT_EQ(smJnPageImage(act, mem, JN_PGCMP), 0);
    std::vector<unsigned char> r = lastRecord();
    // The second part runs from 3900 to 4092, which is 192 bytes; the 2900 bytes between the
    // bounds are not logged.
    EXPECT_EQ(r.size(), 54u + 1000u + 192u);
    EXPECT_EQ(leGet16(r.data() + 48), 1000);
    EXPECT_EQ(leGet16(r.data() + 50), 3900);
    EXPECT_EQ(leGet16(r.data() + 52), 192);
    // The start of the free area now lies behind its end at 3900.
    lePut16(mem + 42, 3950);
    EXPECT_EQ(smJnPageImage(act, mem, JN_PGCMP), ERR_PG_INV_ECP);
}

}  // namespace
