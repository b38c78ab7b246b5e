/*
 * Tests the engine catalog against real catalog pages in a temporary page store. The fixture
 * writes rows straight into their slots, and the tests then fetch, change, flush and allocate rows
 * through the catalog's functions, comparing cached copies with what stands on the page. Many
 * tests end by checking that no page stayed pinned, since a forgotten unpin would take a frame
 * away from later requests. Tests that change the request's mode or transaction put it back before
 * the teardown flushes the cache.
 */
#include "eng/ca/cacat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "eng/buf/buf.h"
#include "eng/ca/cafile.h"
#include "eng/ca/capriv.h"
#include "eng/ca/carow.h"
#include "eng/itt/itt.h"
#include "eng/page/pagefmt.h"
#include "eng/pe/pe.h"
#include "plat/plwindir.h"
#include "testutil/tudb.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"

namespace {

// A data file 0 of 300 pages with the five catalogs' first pages (2-6), the
// data file's row, the system tablespace, and an added file 2 of 10 pages
// in a second tablespace; the catalog then serves the page store.
class Catalog : public ::testing::Test {
protected:
    // The order matters: the files must exist before the catalog pages are formatted, the rows
    // need formatted pages, and caInstall comes last because from then on the page store reads its
    // file and tablespace rows from these pages.
    void SetUp() override {
        OID sys = ps.addTs(true);
        OID other = ps.addTs(true);
        ASSERT_EQ(ps.addFile(sys, 0, 0, 300), 0);
        ASSERT_EQ(ps.addFile(other, 2, 0, 10), 0);
        ASSERT_NO_FATAL_FAILURE(tuFormatCatalogPages(act()));
        putFile(0, tuFileRow(0, 0, CA_SYSTEM_TS, OID{3, 0, 0, 0}, 300, ps.dir().file("f0.db")));
        putFile(2, tuFileRow(2, 0, OID{4, 0, 1, 0}, OID{3, 0, 2, 0}, 10, "FILE2"));
        putTs(0, ca_ts{CA_ROW_USED, 1, 300, OID{3, 0, 0, 0}});
        putTs(1, ca_ts{CA_ROW_USED, 1, 10, OID{3, 0, 2, 0}});
        // Slot 0 becomes a journaled table and slot 2 an unjournaled one. Slot 1 stays free, and
        // the tests of refused ids rely on that gap.
        ca_tb t{};
        t.inUse = CA_ROW_USED;
        t.nCol = 5;
        t.nextSerial = 10;
        putTable(0, t);
        t.noJnl = 1;
        putTable(2, t);
        caInstall();
    }
    // The release argument empties the cache, giving back rows that a test left there.
    void TearDown() override { caFlushSerials(act(), 1); }

    db_act* act() { return ps.act(); }
    RB* rb() { return ps.rb(); }

    // The row of a catalog slot, written straight into its page.
    void putRaw(std::uint32_t pno, int slot, const unsigned char* img, std::size_t n) {
        // This bypasses the row cache, so a copy cached earlier would not show the change.
        tuPutCatalogRow(act(), pno, slot, img, n);
    }
    void putFile(int slot, const ca_fl& r) {
        unsigned char b[CA_FL_SIZE];
        caFlEncode(r, b);
        putRaw(3, slot, b, sizeof b);
    }
    void putTs(int slot, const ca_ts& r) {
        unsigned char b[CA_TS_SIZE];
        caTsEncode(r, b);
        putRaw(4, slot, b, sizeof b);
    }
    void putTable(int slot, const ca_tb& r) {
        unsigned char b[CA_TB_SIZE];
        caTbEncode(r, b);
        putRaw(2, slot, b, sizeof b);
    }
    // A copy of a row as it stands on its page.
    std::vector<unsigned char> pageRow(std::uint32_t pno, int slot, std::size_t n) {
        return tuCatalogRow(act(), pno, slot, n);
    }

    TuPageStore ps{20};
};

TEST_F(Catalog, CatalogPagesHoldTheirKindsRows) {
    // Rows of every kind fill their page; file rows stand 32 to a page.
    const int rows[CA_NKINDS] = {40, 32, 222, 60, 54};
    for (int k = 0; k < CA_NKINDS; ++k) {
        unsigned char* pg = nullptr;
        ASSERT_EQ(pageGet(act(), 0, caFirstPage(k), &pg, PG_READ), 0);
        EXPECT_TRUE(caIsCatalogPage(pg, k));
        EXPECT_EQ(pgSlotCount(pg), rows[k]) << k;
        // The last slot has a row and the next one lies outside the directory. For files, slot 31
        // gives a row and slot 32 gives null.
        EXPECT_NE(caRowOfSlot(pg, rows[k] - 1, caRowSize(k)), nullptr);
        EXPECT_EQ(caRowOfSlot(pg, rows[k], caRowSize(k)), nullptr);
        pageUnpin(act(), pg);
    }
}

TEST_F(Catalog, ReadCopiesAreCachedForTheTransaction) {
    unsigned char* a = nullptr;
    unsigned char* b = nullptr;
    ASSERT_EQ(caGetTuple(act(), CA_KIND_TB, OID{2, 0, 0, 0}, &a, CA_MODE_READ), 0);
    ASSERT_EQ(caGetTuple(act(), CA_KIND_TB, OID{2, 0, 0, 0}, &b, CA_MODE_READ), 0);
    // Equal pointers show that the second read was served from the cache.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[CA_TB_OFF_NCOL], 5);
    // A read copy does not keep its catalog page pinned.
    EXPECT_EQ(bufMaxPins(act()), 0);
    ASSERT_EQ(caFlushSerials(act(), 1), 0);
    EXPECT_EQ(act()->dbm->caCache, nullptr);
}

TEST_F(Catalog, IdsThatNameNoRowInUseAreRefused) {
    // A val3 of 0 means that the third error value is not checked for that case.
    struct Case {
        int kind;
        OID id;
        int code;
        std::int32_t val3;
    } cases[] = {
        {CA_KIND_TB, OID{2, 0, 1, 0}, ERR_INV_TB_ID, 0},          // free row
        {CA_KIND_TB, OID{2, 0, 250, 0}, ERR_INV_TB_ID, 0},        // beyond the directory
        {CA_KIND_TB, OID{3, 0, 0, 0}, ERR_INV_TB_ID, 0},          // a file row's page
        {CA_KIND_TB, OID{2, 0, 0, OID_KIND_NOJNL}, ERR_INV_TB_ID, 0},  // row is journaled
        {CA_KIND_TB, OID{2, 0, 2, 0}, ERR_INV_TB_ID, 0},          // row is not
        {CA_KIND_TB, OID{2, 1, 0, 0}, ERR_INV_TB_ID, 0},          // not file 0
        {CA_KIND_TB, OID{100000, 0, 0, 0}, ERR_INV_TB_ID, ERR_PG_NUM},
        {CA_KIND_FL, OID{3, 0, 1, 0}, ERR_INV_FL_ID, 0},
        {CA_KIND_TS, OID{4, 0, 9, 0}, ERR_INV_TS_ID, 0},
        {CA_KIND_BT, OID{5, 0, 0, 0}, ERR_INV_IDX_ID, 0},
        {CA_KIND_FK, OID{2, 0, 0, 0}, ERR_INVALID_FKOID, 0},
    };
    for (const Case& c : cases) {
        // Cleared so that a value left by an earlier case cannot satisfy the check.
        rb()->errVal3 = 0;
        unsigned char* r = nullptr;
        EXPECT_EQ(caGetTuple(act(), c.kind, c.id, &r, CA_MODE_READ), c.code) << c.id.pno << "/" << int(c.id.slo);
        if (c.val3 != 0) { EXPECT_EQ(rb()->errVal3, c.val3); }
        EXPECT_EQ(bufMaxPins(act()), 0);
    }
    // Slot 2 again, this time with the kind byte that matches its row: the earlier refusal of this
    // slot came from the mark alone.
    OID ok{2, 0, 2, OID_KIND_NOJNL};
    unsigned char* r = nullptr;
    EXPECT_EQ(caGetTuple(act(), CA_KIND_TB, ok, &r, CA_MODE_CHECK), 0);
}

TEST_F(Catalog, WithoutATransactionOnlyFileRowsAreCopied) {
    tran* saved = act()->tr;
    act()->tr = nullptr;
    unsigned char buf[CA_FL_SIZE] = {};
    // Without a transaction there is no cache to point into, so the caller supplies the memory and
    // the pointer must come back unchanged.
    unsigned char* r = buf;
    ASSERT_EQ(caGetTuple(act(), CA_KIND_FL, OID{3, 0, 0, 0}, &r, CA_MODE_READ), 0);
    EXPECT_EQ(r, buf);
    // The file's page count stands at offset 32 of the encoded row.
    EXPECT_EQ(leGet32(buf + 32), 300u);
    unsigned char tb[CA_TB_SIZE];
    r = tb;
    // A table row has no such path. The call fails, and the next check shows that it did not start
    // a cache either.
    EXPECT_EQ(caGetTuple(act(), CA_KIND_TB, OID{2, 0, 0, 0}, &r, CA_MODE_READ), ERR_ENG_INTNL);
    EXPECT_EQ(act()->dbm->caCache, nullptr);
    // Put back so that the teardown runs with the fixture's transaction.
    act()->tr = saved;
}

TEST_F(Catalog, AnUpdateCarriesTheCopysPendingSerials) {
    unsigned char* c = nullptr;
    ASSERT_EQ(caGetTuple(act(), CA_KIND_TB, OID{2, 0, 0, 0}, &c, CA_MODE_READ), 0);
    // The serial and the first byte of the last insert id are changed in the copy only; the
    // modified byte marks them as pending.
    lePut32(c + CA_TB_OFF_NEXT_SERIAL, 77);
    c[CA_TB_OFF_LAST_INS] = 9;
    c[CA_TB_OFF_MODIFIED] = 1;
    unsigned char* p = nullptr;
    ASSERT_EQ(caGetTuple(act(), CA_KIND_TB, OID{2, 0, 0, 0}, &p, CA_MODE_UPDATE), 0);
    // An update works on the page itself, so the pending values must have been carried over from
    // the copy, or a later write of the row would lose them.
    EXPECT_NE(p, c);
    EXPECT_EQ(leGet32(p + CA_TB_OFF_NEXT_SERIAL), 77u);
    EXPECT_EQ(p[CA_TB_OFF_LAST_INS], 9);
    EXPECT_EQ(p[CA_TB_OFF_MODIFIED], 1);
    // Columns other than the serials keep the page's value.
    EXPECT_EQ(p[CA_TB_OFF_NCOL], 5);
    // Any address inside the page serves for the unpin, here that of the row.
    ASSERT_EQ(pageUnpin(act(), p), 0);
    // The next read copies the page again.
    unsigned char* again = nullptr;
    ASSERT_EQ(caGetTuple(act(), CA_KIND_TB, OID{2, 0, 0, 0}, &again, CA_MODE_READ), 0);
    EXPECT_EQ(leGet32(again + CA_TB_OFF_NEXT_SERIAL), 77u);
}

TEST_F(Catalog, FlushWritesModifiedRowsOnce) {
    unsigned char* c = nullptr;
    ASSERT_EQ(caGetTuple(act(), CA_KIND_TB, OID{2, 0, 0, 0}, &c, CA_MODE_READ), 0);
    // Taken before the flush so that the two page images can be compared byte by byte.
    std::vector<unsigned char> before = pageRow(2, 0, CA_TB_SIZE);
    lePut32(c + CA_TB_OFF_NEXT_SERIAL, 1234);
    oidEncode(OID{7, 0, 3, 0}, c + CA_TB_OFF_LAST_INS);
    c[CA_TB_OFF_MODIFIED] = 1;
    ASSERT_EQ(caFlushSerialsKeep(act()), 0);
    // The flush clears the mark in the copy, which stays cached because this variant does not
    // release it.
    EXPECT_EQ(c[CA_TB_OFF_MODIFIED], 0);
    std::vector<unsigned char> after = pageRow(2, 0, CA_TB_SIZE);
    int changed = 0;
    for (std::size_t i = 0; i < CA_TB_SIZE; ++i) changed += before[i] != after[i];
    EXPECT_EQ(leGet32(after.data() + CA_TB_OFF_NEXT_SERIAL), 1234u);
    EXPECT_EQ(after[CA_TB_OFF_LAST_INS], 7);
    // Only nextSerial with its 4 bytes and the last insert id with its 8 may change, so no more
    // than 12 bytes can differ.
    EXPECT_LE(changed, 12);
    // A second walk writes nothing: a change on the page stays.
    lePut32(c + CA_TB_OFF_NEXT_SERIAL, 5);
    // The modified byte is clear by now, so the 5 stays in the copy and the page keeps 1234.
    // Changing a cached serial without setting the byte loses the change.
    ASSERT_EQ(caFlushSerials(act(), 1), 0);
    EXPECT_EQ(leGet32(pageRow(2, 0, CA_TB_SIZE).data() + CA_TB_OFF_NEXT_SERIAL), 1234u);
    EXPECT_EQ(act()->dbm->caCache, nullptr);
}

TEST_F(Catalog, SerialWriteOfAnUnknownFile) {
    unsigned char row[CA_TB_SIZE] = {};
    // The file number sits in the low 16 bits of the second word, so 9999 means file 9999, slot 0,
    // and page 2 is the other argument.
    EXPECT_EQ(lkSnWrite(act(), 2, 9999, row), ERR_INV_TB_ID);
    EXPECT_EQ(rb()->errVal1, 9999);
    EXPECT_EQ(rb()->errVal2, 2);
    // The outer code names the table id; the reason the page could not be read comes along as the
    // third value.
    EXPECT_EQ(rb()->errVal3, ERR_INV_FL_NUM);
}

// Counts the page writes that reach the journal (neither journaling off for
// the request nor the unjournaled-table flag set) while it is in force.
struct JournaledWrites {
    JournaledWrites() : saved(*pgHooks()), mine(saved) {
        // The replacement lambda captures nothing and reaches the saved table and the counter
        // through statics. Only one of these objects may therefore be in force at a time.
        g_inner = &saved;
        g_count = &count;
        mine.smWriteBytes = [](db_act* a, unsigned char* t, const void* src, int n) {
            if (!(a->mode & (ACT_NO_JOURNAL | ACT_NOJNL_TABLE))) ++*g_count;
            // The write still takes place; the hook only counts it.
            return g_inner->smWriteBytes(a, t, src, n);
        };
        pgSetHooks(&mine);
    }
    ~JournaledWrites() { pgSetHooks(&saved); }
    static inline const PgCoreHooks* g_inner = nullptr;
    static inline int* g_count = nullptr;
    // saved must be declared before mine, because members are initialised in this order and mine
    // is copied from saved.
    PgCoreHooks saved, mine;
    int count = 0;
};

TEST_F(Catalog, FreeRowsAndFileNumbers) {
    OID id{};
    std::int32_t counter = -1;
    unsigned char* r = nullptr;
    ASSERT_EQ(caGetFreeRow(act(), CA_KIND_FL, &id, &counter, &r), 0);
    // Slots 0 and 2 are taken by the fixture, so slot 1 is the first free one, and on the first
    // page the counter equals the slot.
    EXPECT_EQ(id.pno, 3u);
    EXPECT_EQ(id.slo, 1);
    EXPECT_EQ(counter, 1);
    ASSERT_EQ(pageUnpin(act(), r), 0);
    // Fill the first page: the next row opens a second page of the chain.
    for (int s = 0; s < CA_FL_PER_PAGE; ++s) {
        // These two already hold the fixture's files and must keep their rows.
        if (s == 0 || s == 2) continue;
        ca_fl f{};
        f.state = CA_ROW_USED;
        f.fileNo = static_cast<std::int16_t>(s);
        putFile(s, f);
    }
    // A request working on an unjournaled table: the new page's link is
    // written as a journaled change all the same, the id carries the mark.
    JournaledWrites watch;
    act()->mode |= ACT_NOJNL_TABLE;
    ASSERT_EQ(caGetFreeRow(act(), CA_KIND_FL, &id, &counter, &r), 0);
    // The bit must be set again on return, although the link was written as a journaled change.
    EXPECT_EQ(act()->mode & ACT_NOJNL_TABLE, ACT_NOJNL_TABLE);
    EXPECT_GT(watch.count, 0);
    act()->mode = 0;
    // The counter runs on across the chain: 32 rows on the first page plus slot 0 of the second
    // gives 32.
    EXPECT_EQ(counter, 32);
    EXPECT_EQ(id.slo, 0);
    EXPECT_EQ(id.ver, OID_KIND_NOJNL);
    const std::uint32_t second = id.pno;
    EXPECT_NE(second, 3u);
    ca_fl f{};
    f.state = CA_ROW_USED;
    f.fileNo = 32;
    unsigned char b[CA_FL_SIZE];
    caFlEncode(f, b);
    // The returned pointer leads into the pinned page, so the new row is filled in there before
    // the unpin.
    std::memcpy(r, b, sizeof b);
    ASSERT_EQ(pageUnpin(act(), r), 0);
    EXPECT_EQ(bufMaxPins(act()), 0);

    // With 32 numbers to a page, 5 is slot 5 of page 3 and 33 is slot 1 of the second page. 64
    // would need a third page, which the chain does not have.
    struct Case {
        int fno;
        int code;
        OID want;
    } cases[] = {
        {5, 0, OID{3, 0, 5, 0}},
        {33, 0, OID{second, 0, 1, 0}},
        {64, ERR_INV_FL_NUM, OID{}},
        {-1, ERR_INV_FL_NUM, OID{}},
    };
    for (const Case& c : cases) {
        OID got{};
        EXPECT_EQ(caGetFid(act(), c.fno, &got), c.code) << c.fno;
        if (c.code == 0) { EXPECT_TRUE(oidEqual(got, c.want)) << c.fno; }
    }
    EXPECT_EQ(caGetFid(act(), -1, &id), ERR_INV_FL_NUM);
    // The error carries -32, not the -1 that was passed in.
    EXPECT_EQ(rb()->errVal1, -32);
    EXPECT_EQ(bufMaxPins(act()), 0);
}

TEST_F(Catalog, JournalingOffForTheRequestIsNotATableMark) {
    // Database creation and recovery run with journaling off: the rows they
    // take describe ordinary objects, and journaling stays off meanwhile.
    act()->mode = ACT_NO_JOURNAL;
    OID id{};
    std::int32_t counter = -1;
    unsigned char* r = nullptr;
    ASSERT_EQ(caGetFreeRow(act(), CA_KIND_TB, &id, &counter, &r), 0);
    // ACT_NO_JOURNAL alone must not put the unjournaled mark into the id; the same call under
    // ACT_NOJNL_TABLE below does.
    EXPECT_EQ(id.ver, 0);
    EXPECT_EQ(act()->mode, ACT_NO_JOURNAL);
    ASSERT_EQ(pageUnpin(act(), r), 0);
    act()->mode = ACT_NOJNL_TABLE;
    ASSERT_EQ(caGetFreeRow(act(), CA_KIND_TB, &id, &counter, &r), 0);
    EXPECT_EQ(id.ver, OID_KIND_NOJNL);
    EXPECT_EQ(act()->mode, ACT_NOJNL_TABLE);
    ASSERT_EQ(pageUnpin(act(), r), 0);
    act()->mode = 0;
}

TEST_F(Catalog, AChainDamagedIntoALoopEnds) {
    unsigned char* pg = nullptr;
    ASSERT_EQ(pageGet(act(), 0, 3, &pg, PG_READ), 0);
    // The page now names itself as its successor, so a walk that only looks for the end of the
    // chain would never stop.
    oidEncode(OID{3, 0, 0, 0}, pg + PGO_NEXT);
    // With every row in use, the search for a free one has to follow the damaged link.
    for (int s = 0; s < CA_FL_PER_PAGE; ++s) caRowOfSlot(pg, s, CA_FL_SIZE)[0] = CA_ROW_USED;
    pageUnpin(act(), pg);
    OID id{};
    // Number 40 belongs to the second page of the chain, so this lookup has to follow the link as
    // well. The lookup and the free-row search report different codes.
    EXPECT_EQ(caGetFid(act(), 40, &id), ERR_INV_FL_NUM);
    std::int32_t counter = 0;
    unsigned char* r = nullptr;
    EXPECT_EQ(caGetFreeRow(act(), CA_KIND_FL, &id, &counter, &r), ERR_PG_INV_ECP);
    EXPECT_EQ(bufMaxPins(act()), 0);
}

TEST_F(Catalog, TheFileCheckFreesUnfinishedRowsAndTakesTheFilesSizes) {
    ca_fl f0{};
    unsigned char b[CA_FL_SIZE];
    std::vector<unsigned char> row0 = pageRow(3, 0, CA_FL_SIZE);
    caFlDecode(row0.data(), &f0);
    // The row claims 200 pages while the file has 300.
    f0.size = 200;
    putFile(0, f0);
    ca_fl half{};
    // A row left in this state must be free again after the check.
    half.state = CA_ROW_UNFINISHED;
    half.fileNo = 5;
    putFile(5, half);
    ASSERT_EQ(caFileCheck(act(), f0.name, static_cast<int>(std::strlen(f0.name)), 0), 0);
    EXPECT_EQ(pageRow(3, 5, CA_FL_SIZE)[0], CA_ROW_FREE);
    caFlDecode(pageRow(3, 0, CA_FL_SIZE).data(), &f0);
    // The size is taken from the file and corrects the row.
    EXPECT_EQ(f0.size, 300);
    // Journaling must not stay switched off for the request after the check.
    EXPECT_EQ(act()->mode & ACT_NO_JOURNAL, 0);
    EXPECT_EQ(bufMaxPins(act()), 0);
    (void)b;
}

// A file that cannot be opened gives an empty string, so the searches in the tests fail instead of
// passing by accident.
std::string readConfig() {
    std::ifstream in(plWinDir() + "/qvconfig.ini");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(Catalog, SyncingAnAddedFileRewritesItsOwnLine) {
    ca_fl f2{};
    caFlDecode(pageRow(3, 2, CA_FL_SIZE).data(), &f2);
    // The row says 4 pages although file 2 was created with 10.
    f2.size = 4;
    putFile(2, f2);
    std::vector<unsigned char> ts = pageRow(4, 1, CA_TS_SIZE);
    // Starting at -1 makes the 0 expected for blob prove that the call stored it.
    std::int32_t data = -1, blob = -1;
    ASSERT_EQ(caSyncFileSizes(act(), ts.data(), &data, &blob), 0);
    EXPECT_EQ(data, 10);
    EXPECT_EQ(blob, 0);
    caFlDecode(pageRow(3, 2, CA_FL_SIZE).data(), &f2);
    EXPECT_EQ(f2.size, 10);
    std::string cfg = readConfig();
    // The configuration line carries the path of the file, even though the catalog row calls it
    // FILE2.
    EXPECT_NE(cfg.find(ps.dir().file("f2.db")), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("10"), std::string::npos) << cfg;
    EXPECT_EQ(bufMaxPins(act()), 0);
}

TEST_F(Catalog, SyncingTheSystemSpaceWritesItsKey) {
    std::vector<unsigned char> ts = pageRow(4, 0, CA_TS_SIZE);
    std::int32_t data = -1, blob = -1;
    ASSERT_EQ(caSyncFileSizes(act(), ts.data(), &data, &blob), 0);
    EXPECT_EQ(data, 300);
    // Only the presence of the key is checked here, not the number written for it.
    EXPECT_NE(readConfig().find("DB_DBFSZ"), std::string::npos);
}

TEST_F(Catalog, ARingThatLeavesTheFileCatalog) {
    ca_fl f0{};
    caFlDecode(pageRow(3, 0, CA_FL_SIZE).data(), &f0);
    // The next-file link now leads to page 2, which holds table rows, so following it would read a
    // table row as a file row.
    f0.oidNext = OID{2, 0, 0, 0};
    putFile(0, f0);
    std::vector<unsigned char> ts = pageRow(4, 0, CA_TS_SIZE);
    std::int32_t data = 0, blob = 0;
    EXPECT_EQ(caSyncFileSizes(act(), ts.data(), &data, &blob), ERR_ENG_INTNL);
    // The error path has to let go of its pages too.
    EXPECT_EQ(bufMaxPins(act()), 0);
}

TEST_F(Catalog, TheTemporaryTableRowIsMadeUp) {
    OID id{};
    IttCb* cb = nullptr;
    // The 7 is the column count that the made-up row must show.
    ASSERT_EQ(ittCreate(act(), &id, &cb, 7), 0);
    unsigned char buf[CA_TB_SIZE];
    // The row has no catalog page behind it and is written into this buffer, so r must point to
    // enough room for a table row.
    unsigned char* r = buf;
    ASSERT_EQ(caGetTuple(act(), CA_KIND_TB, id, &r, CA_MODE_READ), 0);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[CA_TB_OFF_NCOL], 7);
    ASSERT_EQ(ittDrop(act(), id), 0);
    // A dropped temporary table gets its own code, not the one for an invalid ordinary table id.
    EXPECT_EQ(caGetTuple(act(), CA_KIND_TB, id, &r, CA_MODE_READ), ERR_NO_SUCH_ITT);
}

TEST_F(Catalog, ThePageStoreReadsFileRowsFromTheCatalog) {
    PgCatFile f{};
    // Going through the hook table shows that caInstall connected the entry, not just that the
    // catalog can read the row.
    ASSERT_EQ(pgHooks()->catFile(act(), 2, &f), 0);
    EXPECT_EQ(f.pages, 10);
    EXPECT_STREQ(f.name, "FILE2");
    // Slot 7 of the file page is free, so the number is refused.
    EXPECT_EQ(pgHooks()->catFile(act(), 7, &f), ERR_INV_FL_ID);
    PgCatTs t{};
    ASSERT_EQ(pgHooks()->catTs(act(), CA_SYSTEM_TS, &t), 0);
    EXPECT_TRUE(oidEqual(t.firstFile, OID{3, 0, 0, 0}));
    ASSERT_EQ(pgHooks()->catSetFilePages(act(), OID{3, 0, 2, 0}, 12), 0);
    // Read again after the change: the new count of 12 must be visible at once, not the 10 from
    // the first read.
    ASSERT_EQ(pgHooks()->catFile(act(), 2, &f), 0);
    EXPECT_EQ(f.pages, 12);
}

}  // namespace
