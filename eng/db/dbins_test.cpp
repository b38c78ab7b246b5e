// Request 43 and the foreign-key checks on a real page store and catalog:
// many rows keep every index equal to the table, serials rise, unique and
// foreign keys and NOT NULL columns are enforced, bad requests are refused.
#include "eng/db/dbins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <array>
#include <set>
#include <vector>

#include "eng/bt/bt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btload.h"
#include "eng/bt/btstoreng.h"
#include "eng/bt/btupd.h"
#include "eng/bt/fkbuild.h"
#include "eng/bt/fkchk.h"
#include "eng/bt/fkrow.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "testutil/tudb.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

using Val = TuVal;
Val I(std::int32_t v) { return tuInt(v); }
Val S(const std::string& s) { return tuText(s); }
Val N() { return tuNull(); }
using Rows = TuRowSet;

// Opens a catalog for each test and closes it afterwards, so tables, serials and indexes do not
// carry over between tests. The helpers wrap requests and look at the stored pages and catalog
// rows, not only at the answers.
class Ins : public ::testing::Test, public TuCatalogDb {
protected:
    Ins() : TuCatalogDb(64) {}

    // The catalog's first pages: 2 tables ... 6 foreign keys.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openCatalog(400, caPageOwner(0))); }
    void TearDown() override {
        fkSetRowWalker(nullptr);
        closeCatalog();
    }

    OID table(int nCol, int serialCol = 0, std::int32_t nextSerial = 1, std::vector<int> notNull = {}) {
        ca_tb t = tuTableRow(ts, nCol, notNull);
        t.serialCol = static_cast<std::uint8_t>(serialCol);
        t.nextSerial = nextSerial;
        return tuNewTable(act, t);
    }
    // An empty index on cols, first in the table's chain.
    OID index(const OID& tb, std::vector<std::uint8_t> cols, bool unique) { return tuNewIndex(act, tb, ts, cols, unique); }

    // Every request, failed ones included, must leave nothing held. Checking it here covers all
    // tests that insert through this helper.
    int insert(const OID& tb, const Rows& rows, std::vector<OID>* oids = nullptr, const std::uint8_t* pCol = nullptr) {
        const int rc = tuInsert(act, tb, rows, oids, pCol);
        EXPECT_EQ(act->nHeld, 0);
        return rc;
    }

    // A row and its record as the page holds it.
    TuRecord row(const OID& tb, const OID& r) {
        TuRecord out{r, tuRecord(act, tb, r)};
        EXPECT_FALSE(out.second.empty()) << "row " << r.pno << "/" << int(r.slo);
        return out;
    }
    // Every index entry of the table's indexes, and whether each row's own
    // key is in each index.
    void expectIndexesMatch(const OID& tb, const std::vector<OID>& rows) {
        // Reads every row back from its page first, then compares the records with the table's
        // indexes. It stops at the first row that cannot be read, as comparing without it would
        // only add noise.
        std::vector<TuRecord> recs;
        for (const OID& r : rows) {
            recs.push_back(row(tb, r));
            if (recs.back().second.empty()) return;   // reported by row()
        }
        tuExpectIndexesMatch(act, tb, recs);
    }
    // Gives 0 for a row that cannot be read; row() has already recorded the failure by then.
    std::int32_t column(const OID& tb, const OID& r, int c) {
        const TuRecord rec = row(tb, r);
        return rec.second.empty() ? 0 : tuIntCol(rec.second, c);
    }
    // Read from the catalog again on each call, so it shows what the insert stored and not what
    // the request answered.
    std::int32_t nextSerial(const OID& tb) {
        ca_tb t{};
        EXPECT_EQ(fkGetTb(act, tb, &t), 0);
        return t.nextSerial;
    }
    int rowCount(const OID& tb) {
        ca_tb t{};
        EXPECT_EQ(fkGetTb(act, tb, &t), 0);
        int n = 0;
        auto visit = [](db_act*, void* ctx, const unsigned char*, const unsigned char*) {
            ++*static_cast<int*>(ctx);
            return 0;
        };
        // The visitor answers 0 for each record to keep the walk going, so ERR_NO_MORE_REC is the
        // normal end and any other status means the walk broke off.
        EXPECT_EQ(fkWalkTablePages(act, tb, t, visit, &n), ERR_NO_MORE_REC);
        return n;
    }
    // Deletes the parent row's key from the parent index as a delete does.
    int deleteKey(const OID& ix, const OID& tb, const OID& r) {
        ca_bt b{};
        EXPECT_EQ(fkGetBt(act, ix, &b), 0);
        BtScanInfo* info = nullptr;
        EXPECT_EQ(btPrepScan(act, ix, &b, &info), 0);
        unsigned char key[BT_MAX_KEY];
        int len = 0;
        EXPECT_EQ(tuRowKey(act, info, row(tb, r), key, &len), 0);
        // The status is kept while the scan is released, so a refused delete does not leave the
        // scan open. Only the index entry goes; the row itself stays in the table.
        int rc = btDelKey(act, info, 5, key, key);
        EXPECT_EQ(btReleaseScan(act, info), 0);
        return rc;
    }
};

TEST_F(Ins, ManyRowsKeepEveryIndexAndSerialsRise) {
    OID tb = table(3, 3);
    index(tb, {1}, true);
    index(tb, {2, 0x81}, false);
    Rows rows;
    const int n = 3000;
    // The first column has no duplicates, as its unique index demands: 7919 and 100003 share no
    // factor and i stays below 100003. The keys also arrive out of order, for example 95028 for i
    // = 12 and then 2944 for i = 13. The text runs from 1 to 40 bytes so that record sizes vary,
    // and the NULL asks for a generated serial.
    for (int i = 0; i < n; ++i) rows.add({I((i * 7919) % 100003), S(std::string(1 + i % 40, char('a' + i % 26))), N()});
    std::vector<OID> oids;
    ASSERT_EQ(insert(tb, rows, &oids), 0) << rb->errFile << ":" << rb->errLine;
    ASSERT_EQ(rb->nDone, n);
    // Serials start at 1, so the last row's value equals the number of rows.
    EXPECT_EQ(rb->iWord1, n);
    EXPECT_EQ(rb->szUsed, static_cast<std::int32_t>(rows.data.size()));
    EXPECT_TRUE(oidEqual(rb->oidRec, oids.back()));
    EXPECT_EQ(rowCount(tb), n);
    expectIndexesMatch(tb, oids);
    std::set<std::uint32_t> distinct;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(column(tb, oids[static_cast<std::size_t>(i)], 3), i + 1);
        // Page number and slot are packed into one number, the slot in the low 8 bits, so two rows
        // given the same place would make the set smaller than n.
        distinct.insert(oids[static_cast<std::size_t>(i)].pno * 256u + oids[static_cast<std::size_t>(i)].slo);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(nextSerial(tb), n + 1);
}

TEST_F(Ins, UniqueViolationStopsAtTheFailingRow) {
    OID tb = table(2);
    index(tb, {1}, true);
    Rows a;
    for (int i = 0; i < 10; ++i) a.add({I(i), S("x")});
    std::vector<OID> oids;
    ASSERT_EQ(insert(tb, a, &oids), 0);
    Rows b;
    b.add({I(100), S("y")});
    b.add({I(5), S("dup")});
    b.add({I(101), S("z")});
    // The second row repeats key 5. The first row stays counted in nDone, and the third is not
    // reached.
    EXPECT_EQ(insert(tb, b, &oids), ERR_UNIQ_VIOLATE);
    EXPECT_EQ(rb->nDone, 1);
}

TEST_F(Ins, SerialLimitsAndSuppliedValues) {
    // One below the largest value: the first insert gets 0x7FFFFFFE and moves the serial to
    // 0x7FFFFFFF, which the second insert finds and is refused.
    OID tb = table(2, 1, 0x7FFFFFFE);
    Rows one;
    one.add({N(), I(1)});
    ASSERT_EQ(insert(tb, one), 0);
    EXPECT_EQ(rb->iWord1, 0x7FFFFFFE);
    EXPECT_EQ(insert(tb, one), ERR_OVER_MAX_SN);

    // The supplied 10 lies above the next serial 3 and moves it to 11. The 4 supplied afterwards
    // lies below and leaves it there.
    OID t2 = table(2, 1, 3);
    Rows given;
    given.add({I(10), I(0)});
    ASSERT_EQ(insert(t2, given), 0);
    EXPECT_EQ(nextSerial(t2), 11);
    Rows lower;
    lower.add({I(4), I(0)});
    ASSERT_EQ(insert(t2, lower), 0);
    EXPECT_EQ(nextSerial(t2), 11);
    Rows top;
    top.add({I(0x7FFFFFFF), I(0)});
    // The largest value is refused even when supplied, because the serial could not be moved past
    // it.
    EXPECT_EQ(insert(t2, top), ERR_OVER_MAX_SN);

    // No values at all: every row empty, each with its generated serial.
    OID t3 = table(1, 1, 5);
    // The request is filled by hand here. Directory and data pointers left from the insert before
    // do not matter, since nCol = 0 makes the handler ignore them.
    rb->oidTb = t3;
    std::memset(rb->verTb, 0, 8);
    rb->nCol = 0;
    rb->iRec = 3;
    rb->pOid = nullptr;
    rb->oidRec = OID{};
    ASSERT_EQ(dbInsert(act), 0);
    // Three rows starting at 5 take 5, 6 and 7, and 8 is next.
    EXPECT_EQ(rb->iWord1, 7);
    EXPECT_EQ(nextSerial(t3), 8);
}

TEST_F(Ins, NotNullIsEnforcedOnEveryColumnPosition) {
    // Columns 8, 16 and 17 lie next to byte boundaries of a map with one bit per column, where a
    // wrong shift or index would show first.
    OID tb = table(17, 0, 1, {8, 16, 17});
    auto rowWith = [](int nullCol) {
        std::vector<Val> v;
        for (int c = 1; c <= 17; ++c) v.push_back(c == nullCol ? N() : I(c));
        Rows r;
        r.add(v);
        return r;
    };
    for (int c : {8, 16, 17}) {
        EXPECT_EQ(insert(tb, rowWith(c)), ERR_INS_NULL_ON_NONULL_COL) << c;
        EXPECT_EQ(rb->errVal1, c);
    }
    // Column 9 may be NULL, so a NULL next to a NOT NULL column must not be refused.
    EXPECT_EQ(insert(tb, rowWith(9)), 0);
    // Column 16 not given at all counts as NULL.
    Rows part;
    // Column 8 has a value here, so the first NOT NULL column without one is 16, and that number
    // is expected in errVal1.
    part.add({I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8)});
    EXPECT_EQ(insert(tb, part), ERR_INS_NULL_ON_NONULL_COL);
    EXPECT_EQ(rb->errVal1, 16);
}

TEST_F(Ins, BadRequestsAreRefused) {
    OID tb = table(2);
    Rows r;
    r.add({I(1), S("abc")});
    struct Case {
        const char* what;
        void (*edit)(RB*);
        int want;
    };
    // Each case spoils one thing in a request that is otherwise valid, so the expected status can
    // come from that change alone.
    const Case cases[] = {
        {"too many columns", [](RB* b) { b->nCol = 3; }, ERR_INV_NCOL},
        {"negative count", [](RB* b) { b->nCol = -1; }, ERR_INV_NCOL},
        {"short data", [](RB* b) { b->szRec = 5; }, ERR_INV_PREC},
        {"no directory", [](RB* b) { b->pDh = nullptr; }, ERR_INV_PDH},
        {"version", [](RB* b) { b->verTb[0] ^= 1; }, ERR_INV_RID_VER},
        {"column list beyond the table", [](RB* b) {
             static const std::uint8_t cols[] = {1, 3};
             b->pCol = const_cast<std::uint8_t*>(cols);
         }, ERR_INV_NCOL},
        {"column list twice", [](RB* b) {
             static const std::uint8_t cols[] = {2, 2};
             b->pCol = const_cast<std::uint8_t*>(cols);
         }, ERR_DUP_COL_NUM},
    };
    for (const Case& c : cases) {
        // All fields are set again in every round, because the edit of the round before is still
        // in the request block, the flipped version byte included.
        rb->oidTb = tb;
        std::memset(rb->verTb, 0, 8);
        rb->oidRec = OID{};
        rb->iRec = 1;
        rb->nCol = 2;
        rb->pCol = nullptr;
        rb->szCol = 0;
        rb->pDh = r.dh.data();
        // A size of 0 turns off the check of the directory's size, which leaves the directory
        // itself to be tested.
        rb->szDh = 0;
        rb->pPr = nullptr;
        rb->pRec = r.data.data();
        rb->szRec = static_cast<std::int32_t>(r.data.size());
        rb->pOid = nullptr;
        c.edit(rb);
        EXPECT_EQ(dbInsert(act), c.want) << c.what;
        EXPECT_EQ(rb->nDone, 0) << c.what;
    }
    // Every one of these is refused before a record is placed, so the table must still be empty.
    EXPECT_EQ(rowCount(tb), 0);
    // A column list puts values where it says.
    static const std::uint8_t swap[] = {2, 1};
    Rows s2;
    // The values come in the order of the list: the text is for column 2 and the number for column
    // 1.
    s2.add({S("zz"), I(42)});
    std::vector<OID> oids;
    ASSERT_EQ(insert(tb, s2, &oids, swap), 0);
    EXPECT_EQ(column(tb, oids[0], 1), 42);
}

// Adds a parent table with a unique index on column 1 and a child table without rows. The parent's
// keys are 10, 20 and so on up to 200, so parents[k] has key (k + 1) * 10.
class Fk : public Ins {
protected:
    OID parent{}, pix{}, child{};
    std::vector<OID> parents;
    void make(bool childIndex) {
        parent = table(2);
        pix = index(parent, {1}, true);
        Rows p;
        for (int i = 1; i <= 20; ++i) p.add({I(i * 10), S("p")});
        ASSERT_EQ(insert(parent, p, &parents), 0);
        child = table(3);
        // With this index the foreign key's column can be looked up in the child; without it the
        // check has to walk the child's rows.
        if (childIndex) index(child, {2}, false);
    }
    int build(std::vector<std::uint8_t> cols, const OID& ix, OID* out) {
        std::uint8_t v[8] = {};
        return fkBuild(act, child, v, ix, static_cast<int>(cols.size()), cols.data(), 0, out);
    }
};

TEST_F(Fk, ChildKeysMustExistAndReferencedParentsStay) {
    // Both ways of finding child rows must give the same answers. Each pass makes new tables, and
    // ncFkIdx shows which way the new foreign key uses.
    for (bool childIndex : {false, true}) {
        SCOPED_TRACE(childIndex ? "covering child index" : "table walk");
        make(childIndex);
        OID fk{};
        ASSERT_EQ(build({2}, pix, &fk), 0);
        ca_fk row{};
        ASSERT_EQ(fkGetFk(act, fk, &row), 0);
        EXPECT_EQ(row.ncFkIdx, childIndex ? 1 : 0);
        Rows ok;
        ok.add({I(1), I(30), S("c")});
        // A NULL in the foreign key column needs no parent, so both rows go in.
        ok.add({I(2), N(), S("no parent needed")});
        ASSERT_EQ(insert(child, ok), 0);
        Rows bad;
        bad.add({I(3), I(35), S("c")});
        EXPECT_EQ(insert(child, bad), ERR_NO_PKKEY);
        // The row fails its check after it was placed, and must still not be counted.
        EXPECT_EQ(rb->nDone, 0);
        // Parent 30 (row 3) is referenced, parent 40 (row 4) is not.
        EXPECT_EQ(deleteKey(pix, parent, parents[2]), ERR_FK_VIOLATE);
        EXPECT_EQ(deleteKey(pix, parent, parents[3]), 0);
        // Creating the key over rows without a parent fails.
        OID fk2{};
        Rows orphan;
        orphan.add({I(9), I(40), S("orphan")});
        // The foreign key has to go first, or the insert of the orphan would be refused. Key 40
        // was taken out of the parent index above, so building the foreign key again must find the
        // row without a parent.
        ASSERT_EQ(fkDrop(act, child, std::array<std::uint8_t, 8>{}.data(), fk), 0);
        ASSERT_EQ(insert(child, orphan), 0);
        EXPECT_EQ(build({2}, pix, &fk2), ERR_NO_PKKEY);
        // The next pass fills parents from a new table and picks rows 2 and 3 by position, so old
        // OIDs must not remain in front.
        parents.clear();
    }
}

TEST_F(Fk, DefinitionChecks) {
    make(false);
    OID id{};
    // The first three are refused for their number of columns: none, 17, and two against an index
    // on one column.
    EXPECT_EQ(build({}, pix, &id), ERR_INV_NCOL);
    EXPECT_EQ(build(std::vector<std::uint8_t>(17, 1), pix, &id), ERR_INV_NCOL);
    EXPECT_EQ(build({1, 2}, pix, &id), ERR_INV_NCOL);
    OID nonUnique = index(parent, {2}, false);
    EXPECT_EQ(build({2}, nonUnique, &id), ERR_PK_NONUNIQ);
    // Column numbers run from 1 to the table's count, here 3, so 0 and 4 fail on either side, each
    // with its own status.
    EXPECT_EQ(fkChkCols(act, 3, 1, std::vector<std::uint8_t>{0}.data()), ERR_INV_COL_NUM);
    EXPECT_EQ(fkChkCols(act, 3, 1, std::vector<std::uint8_t>{4}.data()), ERR_COLNUM_TOO_BIG);
    EXPECT_EQ(fkChkCols(act, 3, 2, std::vector<std::uint8_t>{2, 2}.data()), ERR_DUP_COL_NUM);
    // Three keys on one table chain as A, C, B; dropping works from any place.
    OID a{}, b{}, c{};
    ASSERT_EQ(build({2}, pix, &a), 0);
    ASSERT_EQ(build({1}, pix, &b), 0);
    ASSERT_EQ(build({3}, pix, &c), 0);
    ca_tb t{};
    ASSERT_EQ(fkGetTb(act, child, &t), 0);
    ca_fk r{};
    ASSERT_EQ(fkGetFk(act, t.oidFk, &r), 0);
    // The first key stays at the head and a later one goes in directly behind it, which is why C,
    // built last, follows A.
    EXPECT_TRUE(oidEqual(t.oidFk, a));
    EXPECT_TRUE(oidEqual(r.oidNxFk, c));
    std::uint8_t v[8] = {};
    // The key exists but belongs to the child, so dropping it through the parent is refused. The
    // drops after that take C from the middle, A from the head with B behind it, and B as the only
    // one left.
    EXPECT_EQ(fkDrop(act, parent, v, c), ERR_INVALID_FKOID);
    EXPECT_EQ(fkDrop(act, child, v, c), 0);
    EXPECT_EQ(fkDrop(act, child, v, a), 0);
    EXPECT_EQ(fkDrop(act, child, v, b), 0);
    ASSERT_EQ(fkGetTb(act, child, &t), 0);
    EXPECT_TRUE(oidIsNull(t.oidFk));
    ca_bt pk{};
    ASSERT_EQ(fkGetBt(act, pix, &pk), 0);
    // With the last key dropped, the parent index must not point to a foreign key any more.
    EXPECT_TRUE(oidIsNull(pk.oidSmPk));
}

TEST(InsSerialCol, DirectoryGrowsToTheSerialColumn) {
    unsigned char d[16] = {};
    // A 4-byte header with one text column that ends at 7. Two more directory words move
    // everything by 4: the header becomes 8 and the text ends at 11. Column 2 is an empty NULL at
    // 11, and the serial ends at 15.
    lePut16(d, 4);
    lePut16(d + 2, VK_CHAR | 7);
    EXPECT_EQ(dbInsSerialCol(d, 3), 1);
    EXPECT_EQ(leGet16(d), 8);
    EXPECT_EQ(leGet16(d + 2), VK_CHAR | 11);
    EXPECT_EQ(leGet16(d + 4), VK_NULL | 11);
    EXPECT_EQ(leGet16(d + 6), VK_INT | 15);
    // The serial column now has a kind other than NULL, so a second call changes nothing.
    EXPECT_EQ(dbInsSerialCol(d, 3), 0);
    unsigned char e[16] = {};
    // Here the serial column exists as NULL, so the header stays at 8 and only the 4 bytes of the
    // value move the later ends, from 10 to 14.
    lePut16(e, 8);
    lePut16(e + 2, VK_NULL | 8);
    lePut16(e + 4, VK_CHAR | 10);
    lePut16(e + 6, VK_NULL | 10);
    EXPECT_EQ(dbInsSerialCol(e, 1), 1);
    EXPECT_EQ(leGet16(e + 2), VK_INT | 12);
    EXPECT_EQ(leGet16(e + 4), VK_CHAR | 14);
    EXPECT_EQ(leGet16(e + 6), VK_NULL | 14);
    EXPECT_EQ(dbInsSerialCol(e, 0), 0);
}

}  // namespace
