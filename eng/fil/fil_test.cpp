/*
 * Checks the unit arithmetic, error mapping, periodic flushing, handle replacement and catalog
 * count of the file layer. The arithmetic and mapping tests call their functions directly, without
 * a store. The others build a TuPageStore, add files to it and pass its act to the file calls.
 * Tests that look at flushes hold a SyncCounter, which resets the shared g_syncs and sends syncs
 * through a counting function while it lives.
 */
#include "eng/fil/fil.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "eng/page/pgstore.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"

namespace {

// Counts the flushes that reach the system.
int g_syncs = 0;
// Passes the call on to the system's sync, so the flush still happens and the code under test gets
// its real result.
int countingSync(PlFile f) {
    ++g_syncs;
    return plSystemFileOps()->sync(f);
}
// Copies the system's table and replaces just sync, so the other operations run unchanged. The
// destructor puts the earlier table back, which keeps the counting inside one test.
struct SyncCounter {
    PlFileOps ops = *plSystemFileOps();
    const PlFileOps* old;
    SyncCounter() {
        ops.sync = countingSync;
        g_syncs = 0;
        old = plSetFileOps(&ops);
    }
    ~SyncCounter() { plSetFileOps(old); }
};

TEST(FilUnits, BlobGroupLayout) {
    fc f{};
    f.kind = FK_BLOB;
    f.unit = 16384;
    // One 4096-byte group page and 251 frames make 4116480 bytes, so unit 252 is the second group
    // page and 253 the first frame behind it.
    const std::int64_t G = 4096 + 251 * 16384;
    struct Case {
        std::uint32_t unit, count;
        int rc;
        std::int64_t off, len;
    } cases[] = {
        {0, 1, 0, 0, 4096},      {1, 1, 0, 4096, 16384},     {252, 1, 0, G, 4096},
        {253, 1, 0, G + 4096, 16384}, {0, 2, ERR_BLOB_INV_NOP, 0, 0}, {251, 2, ERR_BLOB_INV_NOP, 0, 0},
    };
    for (const Case& c : cases) {
        std::int64_t off = -1, len = -1;
        EXPECT_EQ(filUnitSpan(&f, c.unit, c.count, &off, &len), c.rc) << c.unit;
        if (c.rc == 0) {
            EXPECT_EQ(off, c.off) << c.unit;
            EXPECT_EQ(len, c.len) << c.unit;
        }
    }
    // Offsets past 2 GB stay exact.
    std::int64_t off = 0, len = 0;
    // Unit 151201 is the first frame of group 600. 600 * 4116480 is 2469888000, more than a signed
    // 32-bit offset can hold.
    ASSERT_EQ(filUnitSpan(&f, 252 * 600 + 1, 1, &off, &len), 0);
    EXPECT_EQ(off, 600 * G + 4096);
    f.kind = FK_DATA;
    f.unit = 4096;
    ASSERT_EQ(filUnitSpan(&f, 600000, 1, &off, &len), 0);
    EXPECT_EQ(off, 600000LL * 4096);
}

TEST(FilUnits, MeasuredBlobSizes) {
    const std::uint32_t F = 8192;
    const std::int64_t G = 4096 + 251 * static_cast<std::int64_t>(F);
    struct Case {
        std::int64_t size;
        std::uint32_t units;
    } cases[] = {{4000, 0}, {4096, 1}, {4096 + 100, 1}, {4096 + F, 2}, {G, 252}, {G + 4096, 253}, {G + 4096 + 3 * F, 256}};
    // 4000 bytes do not fill a group page and give 0. With 4196 the 100 bytes behind the page are
    // less than a frame, so only the page counts. The last size gives 252 + 3 frames + 1 page =
    // 256.
    for (const Case& c : cases) EXPECT_EQ(filUnitsOfSize(FK_BLOB, F, c.size), c.units) << c.size;
    EXPECT_EQ(filUnitsOfSize(FK_DATA, 4096, 4096 * 7 + 5), 7u);
}

TEST(FilErrors, SystemErrorsMap) {
    struct Case {
        int err, code;
    } cases[] = {{ENOENT, ERR_FL_NOT_EXIST}, {EACCES, ERR_FL_PERM_DENY}, {EROFS, ERR_FL_PERM_DENY},
                 {EEXIST, ERR_SAME_FL_NAME}, {EMFILE, ERR_FL_TOO_MANY},   {ENFILE, ERR_FL_TOO_MANY},
                 {ENOSPC, ERR_FL_NO_SPC},    {EIO, ERR_FL_CREATE}};
    for (const Case& c : cases) EXPECT_EQ(filMapError(c.err), c.code) << c.err;
}

TEST(FilIo, FiftiethWriteFlushesAnExistingFile) {
    TuPageStore s(10);
    OID ts = s.addTs(false);
    ASSERT_EQ(s.addFile(ts, 2, FK_DATA, 10), 0);
    fc* f = filFind(s.act(), 2);
    ASSERT_NE(f, nullptr);
    SyncCounter sc;
    alignas(8) unsigned char buf[4096] = {};
    IoBlock io{IO_MARK, 0, 0, 3, 1, buf, f};
    // Writes still missing to the next flush point, since adding the file may have counted some
    // already. The loop below stops one short of it.
    std::uint32_t left = FIL_FLUSH_EVERY - f->nWrites % FIL_FLUSH_EVERY;
    for (std::uint32_t i = 1; i < left; ++i) ASSERT_EQ(filWrite(s.act(), &io), 0);
    EXPECT_EQ(g_syncs, 0);
    EXPECT_TRUE(f->flags & FC_WRITTEN);
    ASSERT_EQ(filWrite(s.act(), &io), 0);
    EXPECT_EQ(g_syncs, 1);
    EXPECT_FALSE(f->flags & FC_WRITTEN);
    // A file being created is not flushed periodically.
    f->flags |= FC_NEW;
    for (int i = 0; i < 60; ++i) ASSERT_EQ(filWrite(s.act(), &io), 0);
    EXPECT_EQ(g_syncs, 1);
    f->flags &= static_cast<std::uint8_t>(~FC_NEW);
}

TEST(FilIo, ReadingAGroupPageWithTwoUnitsFails) {
    TuPageStore s(10, 8);
    OID ts = s.addTs(false);
    ASSERT_EQ(s.addFile(ts, 1, FK_BLOB, 10), 0);
    fc* f = filFind(s.act(), 1);
    EXPECT_EQ(f->nUnits, 10u);
    std::vector<unsigned char> buf(2 * 8192);
    IoBlock io{IO_MARK, 0, 0, 0, 2, buf.data(), f};
    // Unit 0 is a group page, which must be transferred alone. filUnitSpan refuses the count
    // before a handle is fetched, and the refused count is left in errVal1.
    EXPECT_EQ(filRead(s.act(), &io), ERR_BLOB_INV_NOP);
    EXPECT_EQ(s.rb()->errVal1, 2);
}

TEST(FilHandles, DisplacedHandleIsFlushedFirst) {
    TuPageStore s(10);
    OID ts = s.addTs(false);
    // The data files 2-13 take entries 3-14 (file 0 is not used here).
    for (std::int16_t fno = 2; fno <= 13; ++fno) ASSERT_EQ(s.addFile(ts, fno, FK_DATA, 2), 0);
    FilFd* t = filConnTable(s.act());
    // Free entries are handed out from 3 upwards, so file 7, the sixth one added, sits in entry 3
    // + 5 = 8.
    ASSERT_EQ(t[8].fno, 7);
    fc* f7 = filFind(s.act(), 7);
    alignas(8) unsigned char buf[4096] = {};
    IoBlock io{IO_MARK, 0, 0, 1, 1, buf, f7};
    ASSERT_EQ(filWrite(s.act(), &io), 0);
    ASSERT_TRUE(f7->flags & FC_WRITTEN);
    SyncCounter sc;
    ASSERT_EQ(s.addFile(ts, 17, FK_DATA, 2), 0);  // 17 % 12 + 3 = 8
    EXPECT_EQ(t[8].fno, 17);
    EXPECT_GE(g_syncs, 1);
    EXPECT_FALSE(f7->flags & FC_WRITTEN);
    // The displaced file opens again on its next use.
    ASSERT_EQ(filRead(s.act(), &io), 0);
}

TEST(FilOpen, CatalogCountAgainstTheFile) {
    TuPageStore s(10);
    OID ts = s.addTs(false);
    ASSERT_EQ(s.addFile(ts, 2, FK_DATA, 10), 0);
    // Without this close filOpen would find the file open and return before it reads the catalog.
    ASSERT_EQ(filClose(s.act(), 2), 0);
    s.setCatalogPages(2, 6);
    fc* f = nullptr;
    // Starts at 1 so that the 0 below shows that filOpen set it.
    int retry = 1;
    ASSERT_EQ(filOpen(s.act(), 2, &retry, &f), 0);
    EXPECT_EQ(retry, 0);
    EXPECT_EQ(s.catalogPages(2), 10);
    ASSERT_EQ(filClose(s.act(), 2), 0);
    s.setCatalogPages(2, 15);
    EXPECT_EQ(filOpen(s.act(), 2, &retry, &f), ERR_FL_SZ_MATCH);
    EXPECT_EQ(filOpen(s.act(), 44, &retry, &f), ERR_INV_FL_ID);
}

}  // namespace
