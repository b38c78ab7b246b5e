/*
 * Exercises the temporary tables from creation to drop, inside a transaction that SetUp begins for
 * each test. Rows are built with row, appended with ittInsRec and read back by scan or by OID;
 * keyOf recovers the key, so order and identity can be checked. The tests reach into the database
 * state and the table blocks to force rare cases such as an id carry, a move to the file and a
 * full bitmap.
 */
#include "eng/itt/itt.h"

#include <gtest/gtest.h>

#include "eng/jn/jnwfx.h"
#include "ut/src/uterrno.h"

namespace {

// A record of two columns: an INT of 4 bytes and a CHAR of len bytes.
std::vector<unsigned char> row(std::uint32_t key, int len) {
    // The directory takes 6 bytes: three 16-bit entries whose low 12 bits give the start of column
    // one, the start of column two and the end of the record. With len 6 they are 6, 10 and 16.
    std::vector<unsigned char> r(6 + 4 + static_cast<std::size_t>(len));
    lePut16(r.data(), 6);
    lePut16(r.data() + 2, static_cast<std::uint16_t>((2u << 12) | 10u));
    lePut16(r.data() + 4, static_cast<std::uint16_t>((1u << 12) | static_cast<unsigned>(10 + len)));
    lePut32(r.data() + 6, key);
    for (int i = 0; i < len; ++i) r[10 + static_cast<std::size_t>(i)] = static_cast<unsigned char>('a' + (key + i) % 26);
    return r;
}

// The first directory entry is both the directory's length and the start of the first column, so
// the key lies at base plus that value, also for a row that borrows another row's directory.
std::uint32_t keyOf(const unsigned char* dir, const unsigned char* base) {
    int start = leGet16(dir) & 0xFFF;
    return leGet32(base + start);
}

class Itt : public JnWriteFixture {
protected:
    void SetUp() override {
        JnWriteFixture::SetUp();
        ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    }
    IttCb* table(OID* id) {
        IttCb* cb = nullptr;
        EXPECT_EQ(ittCreate(act, id, &cb, 2), 0);
        return cb;
    }
    // All rows in scan order, checked against their OIDs.
    std::vector<std::uint32_t> scanKeys(IttCb* cb) {
        std::vector<std::uint32_t> keys;
        IttScan* sc = nullptr;
        EXPECT_EQ(ittScanOpen(act, cb, &sc), 0);
        const unsigned char *d, *b;
        OID o{};
        int rc;
        while ((rc = ittScanNext(act, sc, &d, &b, &o)) == 0) keys.push_back(keyOf(d, b));
        EXPECT_EQ(rc, ERR_NO_MORE_REC);
        EXPECT_EQ(ittScanClose(act, sc), 0);
        return keys;
    }
};

TEST_F(Itt, IdsComeFromTheDatabaseCounter) {
    IttDbState* st = nullptr;
    ASSERT_EQ(ittDbState(act, &st), 0);
    // The next two ids straddle the 16-bit boundary: 65535 gives pno 65535 and fno 0, and 65536
    // gives pno 0 and fno 1.
    st->counter = 65535;
    OID a{}, b{};
    table(&a);
    table(&b);
    EXPECT_EQ(a.pno, 65535u);
    EXPECT_EQ(a.fno, 0);
    EXPECT_EQ(b.pno, 0u);
    EXPECT_EQ(b.fno, 1);
    EXPECT_EQ(b.ver, OID_KIND_ITT);
    EXPECT_EQ(act->tr->nTempTables, 2);
}

TEST_F(Itt, DropChecksTheIdAndTheOwner) {
    OID id{};
    table(&id);
    // The kind is checked before the transaction's list is searched, so this id is refused as not
    // temporary although the rest of it matches a live table.
    OID unjournaled = id;
    unjournaled.ver = OID_KIND_NOJNL;
    EXPECT_EQ(ittDrop(act, unjournaled), ERR_NOT_ITT);
    // Tables hang off the transaction, so a second connection with a transaction of its own does
    // not find this one.
    db_act* other = connect();
    ASSERT_EQ(call(RQ_BEGIN_TRAN, 0, other), 0);
    EXPECT_EQ(ittDrop(other, id), ERR_NO_SUCH_ITT);
    EXPECT_EQ(ittDrop(act, id), 0);
    EXPECT_EQ(act->tr->nTempTables, 0);
    EXPECT_EQ(ittDrop(act, id), ERR_NO_SUCH_ITT);
}

TEST_F(Itt, RowsShareTheirPagesDirectoryAndKeepTheirOrder) {
    OID id{};
    IttCb* cb = table(&id);
    // 20-byte rows with a shared directory: far more than 256 on one page.
    std::vector<OID> oids;
    for (std::uint32_t k = 0; k < 700; ++k) {
        std::vector<unsigned char> r = row(k, 6);
        OID o{};
        const unsigned char *d, *b;
        ASSERT_EQ(ittInsRec(act, cb, r.data(), &o, &d, &b), 0);
        EXPECT_EQ(keyOf(d, b), k);
        oids.push_back(o);
    }
    // The first row takes 16 bytes and each later one 12, plus 2 for the slot entry: 18 + 699 * 14
    // = 9804 bytes, within the 16352 free ones of an empty page.
    EXPECT_EQ(cb->pageCount, 1);
    EXPECT_EQ(oids[300].pno, 0u);
    // A slot number above 255 is split over two bytes: 300 is stored as slo 44 and ver 1.
    EXPECT_EQ(oids[300].slo | (oids[300].ver << 8), 300);
    std::vector<std::uint32_t> keys = scanKeys(cb);
    ASSERT_EQ(keys.size(), 700u);
    for (std::uint32_t k = 0; k < 700; ++k) EXPECT_EQ(keys[k], k);
    const unsigned char *pg, *d, *b;
    std::uint16_t slot = 0;
    ASSERT_EQ(ittGetRow(act, oids[600], id, &pg, &slot, &d, &b), 0);
    EXPECT_EQ(keyOf(d, b), 600u);
    EXPECT_NE(slot & ITT_SLOT_SHARED, 0);
    OID missing = oids[699];
    // Together the two bytes name slot 4095, far past the 700 slots in use.
    missing.slo = 0xFF;
    missing.ver = 0x0F;
    EXPECT_EQ(ittGetRow(act, missing, id, &pg, &slot, &d, &b), ERR_ITT_NO_OID);
}

TEST_F(Itt, ATablePastItsPageLimitMovesToTheFileInOrder) {
    ASSERT_EQ(ittConfigure(act, nullptr, 4), 0);
    OID id{};
    IttCb* cb = table(&id);
    std::vector<OID> oids;
    const std::uint32_t n = 3000;   // about 60 rows a page: some 50 pages
    for (std::uint32_t k = 0; k < n; ++k) {
        // The CHAR length changes from row to row and repeats after 90, more rows than fit on a
        // page, so no row here can share the directory of its page's first row.
        std::vector<unsigned char> r = row(k, 200 + static_cast<int>(k % 90));
        OID o{};
        ASSERT_EQ(ittInsRec(act, cb, r.data(), &o, nullptr, nullptr), 0) << k;
        oids.push_back(o);
    }
    EXPECT_EQ(cb->storage, ITT_STORE_FILE);
    EXPECT_GT(cb->pageCount, 4);
    std::vector<std::uint32_t> keys = scanKeys(cb);
    ASSERT_EQ(keys.size(), n);
    for (std::uint32_t k = 0; k < n; ++k) ASSERT_EQ(keys[k], k);
    // A row's OID from before the move still finds it.
    for (std::uint32_t k : {0u, 5u, 1500u, n - 1}) {
        // Rows 0 and 5 were placed on page 0 while it was still in memory. The last row lies on
        // the current page, whose contents have not been written to the file yet.
        const unsigned char *pg, *d, *b;
        std::uint16_t slot = 0;
        ASSERT_EQ(ittGetRow(act, oids[k], id, &pg, &slot, &d, &b), 0) << k;
        EXPECT_EQ(keyOf(d, b), k);
    }
    // Held rows come again.
    IttScan* sc = nullptr;
    ASSERT_EQ(ittScanOpen(act, cb, &sc), 0);
    const unsigned char *d, *b;
    OID o{};
    ASSERT_EQ(ittScanNext(act, sc, &d, &b, &o), 0);
    ASSERT_EQ(ittScanHold(act, sc), 0);
    ASSERT_EQ(ittScanNext(act, sc, &d, &b, &o), 0);
    EXPECT_EQ(keyOf(d, b), 0u);
    ASSERT_EQ(ittScanNext(act, sc, &d, &b, &o), 0);
    EXPECT_EQ(keyOf(d, b), 1u);
    ASSERT_EQ(ittScanClose(act, sc), 0);
    // Dropping gives every file page back.
    IttDbState* st = nullptr;
    ASSERT_EQ(ittDbState(act, &st), 0);
    ASSERT_EQ(ittDrop(act, id), 0);
    for (unsigned char byte : st->bitmap) ASSERT_EQ(byte, 0);
    // The table's first page took file page 0, so giving it back pulls the hint down to 0.
    EXPECT_EQ(st->hint, 0);
}

TEST_F(Itt, ManyTablesSpillAndAFullFileIsRefused) {
    std::vector<OID> ids(18);
    std::vector<IttCb*> cbs;
    for (OID& id : ids) cbs.push_back(table(&id));
    // With more than 16 tables a second page goes to the file at once.
    std::vector<unsigned char> big = row(1, 3000);
    // Five such rows fill 3014 + 4 * 3006 = 15038 of the 16352 bytes; the sixth needs another
    // page.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(ittInsRec(act, cbs[0], big.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cbs[0]->storage, ITT_STORE_FILE);
    IttDbState* st = nullptr;
    ASSERT_EQ(ittDbState(act, &st), 0);
    // The bitmap is filled only now, after the first table has opened the file, because the first
    // open clears the bitmap.
    std::memset(st->bitmap, 0xFF, sizeof st->bitmap);
    int rc = 0;
    for (int i = 0; i < 6 && rc == 0; ++i) rc = ittInsRec(act, cbs[1], big.data(), nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, ERR_ITT_PG_FULL);
    // The end of the transaction drops every table.
    ASSERT_EQ(call(RQ_ABORT), 0);
    EXPECT_EQ(act->tr->tempTables, nullptr);
}

}  // namespace
