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
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// A value of a row: kind and bytes; NULL without bytes.
struct Val {
    std::uint16_t kind;
    std::vector<unsigned char> bytes;
};
Val I(std::int32_t v) {
    Val x{VK_INT, std::vector<unsigned char>(4)};
    lePut32(x.bytes.data(), static_cast<std::uint32_t>(v));
    return x;
}
Val S(const std::string& s) { return Val{VK_CHAR, std::vector<unsigned char>(s.begin(), s.end())}; }
Val N() { return Val{VK_NULL, {}}; }

// Rows in the separate-directory layout: per-row directories, packed data.
struct Rows {
    int nCol = 0;
    std::vector<unsigned char> dh, data;
    int count = 0;
    void add(const std::vector<Val>& vals) {
        nCol = static_cast<int>(vals.size());
        for (const Val& v : vals) {
            unsigned char w[2];
            lePut16(w, static_cast<std::uint16_t>(v.kind | v.bytes.size()));
            dh.insert(dh.end(), w, w + 2);
            data.insert(data.end(), v.bytes.begin(), v.bytes.end());
        }
        ++count;
    }
};

class Ins : public ::testing::Test {
protected:
    TuPageStore s{64};
    db_act* act = s.act();
    RB* rb = s.rb();
    OID ts{};

    void SetUp() override {
        btSetStore(btEngineStore());
        ts = s.addTs(true);
        ASSERT_EQ(s.addFile(ts, 0, 0, 400), 0);
        // The catalog's first pages: 2 tables ... 6 foreign keys.
        for (std::uint32_t p = 1; p <= 6; ++p) {
            unsigned char* e = nullptr;
            ASSERT_EQ(peGetEntry(act, 0, p, &e, PG_READ), 0);
            ASSERT_EQ(peSetEntry(act, e, PE_ALLOC, caPageOwner(p >= 2 ? static_cast<int>(p) - 2 : 0), 1), 0);
            ASSERT_EQ(pageUnpin(act, e), 0);
        }
        for (int k = 0; k < CA_NKINDS; ++k) {
            unsigned char* pg = nullptr;
            ASSERT_EQ(pageGet(act, 0, static_cast<std::uint32_t>(k + 2), &pg, PG_NEW), 0);
            ASSERT_EQ(caFormatCatalogPage(act, pg, k, OID{}), 0);
            ASSERT_EQ(pageUnpin(act, pg), 0);
        }
    }
    void TearDown() override {
        EXPECT_EQ(caFlushSerials(act, 1), 0);
        EXPECT_EQ(bufMaxPins(act), 0);
        fkSetRowWalker(nullptr);
        btSetStore(nullptr);
    }

    OID table(int nCol, int serialCol = 0, std::int32_t nextSerial = 1, std::vector<int> notNull = {}) {
        ca_tb t{};
        t.inUse = 1;
        t.oidTs = ts;
        t.nCol = static_cast<std::uint8_t>(nCol);
        t.serialCol = static_cast<std::uint8_t>(serialCol);
        t.nextSerial = nextSerial;
        for (int c : notNull) caTbSetNotNull(&t, c);
        OID id{};
        std::int32_t counter = 0;
        unsigned char* r = nullptr;
        EXPECT_EQ(caGetFreeRow(act, CA_KIND_TB, &id, &counter, &r), 0);
        caTbEncode(t, r);
        EXPECT_EQ(pageUnpin(act, r), 0);
        return id;
    }
    // An empty index on cols, first in the table's chain.
    OID index(const OID& tb, std::vector<std::uint8_t> cols, bool unique) {
        ca_tb t{};
        EXPECT_EQ(fkGetTb(act, tb, &t), 0);
        ca_bt b{};
        b.inUse = 1;
        b.ncTb = t.nCol;
        b.ncBt = static_cast<std::int16_t>(cols.size());
        b.ncKey = static_cast<std::int16_t>(cols.size() + (unique ? 0 : 1));
        b.oidTb = tb;
        b.oidNxBt = t.oidBt;
        b.oidTs = ts;
        std::memcpy(b.btCols, cols.data(), cols.size());
        OID id{};
        std::int32_t counter = 0;
        unsigned char* r = nullptr;
        EXPECT_EQ(caGetFreeRow(act, CA_KIND_BT, &id, &counter, &r), 0);
        EXPECT_EQ(btLoad(act, tb, id, ts, b.ncKey, b.btCols, b.ncBt, OID{}, &b.oidRoot, 100), 0);
        caBtEncode(b, r);
        EXPECT_EQ(pageUnpin(act, r), 0);
        EXPECT_EQ(caGetTuple(act, CA_KIND_TB, tb, &r, CA_MODE_UPDATE), 0);
        oidEncode(id, r + 12);
        EXPECT_EQ(pageUnpin(act, r), 0);
        return id;
    }

    int insert(const OID& tb, const Rows& rows, std::vector<OID>* oids = nullptr, const std::uint8_t* pCol = nullptr) {
        std::vector<unsigned char> out(static_cast<std::size_t>(rows.count) * 8);
        rb->oidTb = tb;
        std::memset(rb->verTb, 0, sizeof rb->verTb);
        rb->oidRec = OID{};
        rb->iRec = rows.count;
        rb->nCol = rows.nCol;
        rb->pCol = const_cast<std::uint8_t*>(pCol);
        rb->szCol = 0;
        rb->pDh = const_cast<unsigned char*>(rows.dh.data());
        rb->szDh = static_cast<std::int32_t>(rows.dh.size());
        rb->pPr = nullptr;
        rb->pRec = const_cast<unsigned char*>(rows.data.data());
        rb->szRec = static_cast<std::int32_t>(rows.data.size());
        rb->pOid = out.data();
        rb->szOid = static_cast<std::int32_t>(out.size());
        rb->status = 0;
        int rc = dbInsert(act);
        EXPECT_EQ(act->nHeld, 0);
        if (oids != nullptr)
            for (int i = 0; i < rb->nDone; ++i) oids->push_back(oidDecode(out.data() + 8 * i));
        return rc;
    }

    // Every index entry of the table's indexes, and whether each row's own
    // key is in each index.
    void expectIndexesMatch(const OID& tb, const std::vector<OID>& rows) {
        ca_tb t{};
        ASSERT_EQ(fkGetTb(act, tb, &t), 0);
        for (OID ix = t.oidBt; !oidIsNull(ix);) {
            ca_bt b{};
            ASSERT_EQ(fkGetBt(act, ix, &b), 0);
            BtScanInfo* info = nullptr;
            ASSERT_EQ(btPrepScan(act, ix, &b, &info), 0);
            for (const OID& r : rows) {
                unsigned char* pg = nullptr;
                unsigned char* sl = nullptr;
                const unsigned char* hdr = nullptr;
                unsigned char* base = nullptr;
                ASSERT_EQ(smGetRec(act, r, tb, 0, nullptr, nullptr, &pg, &sl, &hdr, &base), 0);
                unsigned char key[BT_MAX_KEY];
                int len = 0;
                ASSERT_EQ(btMakeKeyDir(act, info, hdr, key, &len), 0);
                btFillKey(info, hdr, base, r, key, len);
                ASSERT_EQ(pageUnpin(act, pg), 0);
                unsigned char* lp = nullptr;
                int slot = 0;
                EXPECT_EQ(btFind(act, info, 0, key, key, 0, &lp, &slot, nullptr), 0);
                if (lp != nullptr) {
                ASSERT_EQ(pageUnpin(act, lp), 0);
            }
            }
            // As many entries as rows.
            unsigned char* lp = nullptr;
            int slot = 0;
            unsigned char any = 0;
            int rc = btFind(act, info, 0, nullptr, &any, 0, &lp, &slot, nullptr);
            ASSERT_TRUE(rc == 0 || rc == ERR_NO_MORE_REC);
            std::size_t n = 0;
            if (lp != nullptr && btPgFsEnd(lp) <= BT_SLOT0) {
                do ++n;
                while (btStep(act, info, 0, &lp, &slot, 1) == 0);
            }
            if (lp != nullptr) {
                ASSERT_EQ(pageUnpin(act, lp), 0);
            }
            EXPECT_EQ(n, rows.size());
            ix = b.oidNxBt;
            ASSERT_EQ(btReleaseScan(act, info), 0);
        }
    }
    std::int32_t column(const OID& tb, const OID& r, int c) {
        unsigned char* pg = nullptr;
        unsigned char* sl = nullptr;
        const unsigned char* hdr = nullptr;
        unsigned char* base = nullptr;
        EXPECT_EQ(smGetRec(act, r, tb, 0, nullptr, nullptr, &pg, &sl, &hdr, &base), 0);
        std::int32_t v = static_cast<std::int32_t>(leGet32(base + (leGet16(hdr + 2 * (c - 1)) & 0x0FFF)));
        EXPECT_EQ(pageUnpin(act, pg), 0);
        return v;
    }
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
        EXPECT_EQ(fkWalkTablePages(act, tb, t, visit, &n), ERR_NO_MORE_REC);
        return n;
    }
    // Deletes the parent row's key from the parent index as a delete does.
    int deleteKey(const OID& ix, const OID& tb, const OID& r) {
        ca_bt b{};
        EXPECT_EQ(fkGetBt(act, ix, &b), 0);
        BtScanInfo* info = nullptr;
        EXPECT_EQ(btPrepScan(act, ix, &b, &info), 0);
        unsigned char* pg = nullptr;
        unsigned char* sl = nullptr;
        const unsigned char* hdr = nullptr;
        unsigned char* base = nullptr;
        EXPECT_EQ(smGetRec(act, r, tb, 0, nullptr, nullptr, &pg, &sl, &hdr, &base), 0);
        unsigned char key[BT_MAX_KEY];
        int len = 0;
        EXPECT_EQ(btMakeKeyDir(act, info, hdr, key, &len), 0);
        btFillKey(info, hdr, base, r, key, len);
        EXPECT_EQ(pageUnpin(act, pg), 0);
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
    for (int i = 0; i < n; ++i) rows.add({I((i * 7919) % 100003), S(std::string(1 + i % 40, char('a' + i % 26))), N()});
    std::vector<OID> oids;
    ASSERT_EQ(insert(tb, rows, &oids), 0) << rb->errFile << ":" << rb->errLine;
    ASSERT_EQ(rb->nDone, n);
    EXPECT_EQ(rb->iWord1, n);
    EXPECT_EQ(rb->szUsed, static_cast<std::int32_t>(rows.data.size()));
    EXPECT_TRUE(oidEqual(rb->oidRec, oids.back()));
    EXPECT_EQ(rowCount(tb), n);
    expectIndexesMatch(tb, oids);
    std::set<std::uint32_t> distinct;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(column(tb, oids[static_cast<std::size_t>(i)], 3), i + 1);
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
    EXPECT_EQ(insert(tb, b, &oids), ERR_UNIQ_VIOLATE);
    EXPECT_EQ(rb->nDone, 1);
}

TEST_F(Ins, SerialLimitsAndSuppliedValues) {
    OID tb = table(2, 1, 0x7FFFFFFE);
    Rows one;
    one.add({N(), I(1)});
    ASSERT_EQ(insert(tb, one), 0);
    EXPECT_EQ(rb->iWord1, 0x7FFFFFFE);
    EXPECT_EQ(insert(tb, one), ERR_OVER_MAX_SN);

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
    EXPECT_EQ(insert(t2, top), ERR_OVER_MAX_SN);

    // No values at all: every row empty, each with its generated serial.
    OID t3 = table(1, 1, 5);
    rb->oidTb = t3;
    std::memset(rb->verTb, 0, 8);
    rb->nCol = 0;
    rb->iRec = 3;
    rb->pOid = nullptr;
    rb->oidRec = OID{};
    ASSERT_EQ(dbInsert(act), 0);
    EXPECT_EQ(rb->iWord1, 7);
    EXPECT_EQ(nextSerial(t3), 8);
}

TEST_F(Ins, NotNullIsEnforcedOnEveryColumnPosition) {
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
    EXPECT_EQ(insert(tb, rowWith(9)), 0);
    // Column 16 not given at all counts as NULL.
    Rows part;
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
    const Case cases[] = {
        {"too many columns", [](RB* b) { b->nCol = 3; }, ERR_INV_NCOL},
        {"negative count", [](RB* b) { b->nCol = -1; }, ERR_INV_NCOL},
        {"short data", [](RB* b) { b->szRec = 5; }, ERR_INV_PREC},
        {"no directory", [](RB* b) { b->pDh = nullptr; }, ERR_INV_PDH},
        {"version", [](RB* b) { b->verTb[0] = 1; }, ERR_INV_RID_VER},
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
        rb->oidTb = tb;
        std::memset(rb->verTb, 0, 8);
        rb->oidRec = OID{};
        rb->iRec = 1;
        rb->nCol = 2;
        rb->pCol = nullptr;
        rb->szCol = 0;
        rb->pDh = r.dh.data();
        rb->szDh = 0;
        rb->pPr = nullptr;
        rb->pRec = r.data.data();
        rb->szRec = static_cast<std::int32_t>(r.data.size());
        rb->pOid = nullptr;
        c.edit(rb);
        EXPECT_EQ(dbInsert(act), c.want) << c.what;
        EXPECT_EQ(rb->nDone, 0) << c.what;
    }
    EXPECT_EQ(rowCount(tb), 0);
    // A column list puts values where it says.
    static const std::uint8_t swap[] = {2, 1};
    Rows s2;
    s2.add({S("zz"), I(42)});
    std::vector<OID> oids;
    ASSERT_EQ(insert(tb, s2, &oids, swap), 0);
    EXPECT_EQ(column(tb, oids[0], 1), 42);
}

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
        if (childIndex) index(child, {2}, false);
    }
    int build(std::vector<std::uint8_t> cols, const OID& ix, OID* out) {
        std::uint8_t v[8] = {};
        return fkBuild(act, child, v, ix, static_cast<int>(cols.size()), cols.data(), 0, out);
    }
};

TEST_F(Fk, ChildKeysMustExistAndReferencedParentsStay) {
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
        ok.add({I(2), N(), S("no parent needed")});
        ASSERT_EQ(insert(child, ok), 0);
        Rows bad;
        bad.add({I(3), I(35), S("c")});
        EXPECT_EQ(insert(child, bad), ERR_NO_PKKEY);
        EXPECT_EQ(rb->nDone, 0);
        // Parent 30 (row 3) is referenced, parent 40 (row 4) is not.
        EXPECT_EQ(deleteKey(pix, parent, parents[2]), ERR_FK_VIOLATE);
        EXPECT_EQ(deleteKey(pix, parent, parents[3]), 0);
        // Creating the key over rows without a parent fails.
        OID fk2{};
        Rows orphan;
        orphan.add({I(9), I(40), S("orphan")});
        ASSERT_EQ(fkDrop(act, child, std::array<std::uint8_t, 8>{}.data(), fk), 0);
        ASSERT_EQ(insert(child, orphan), 0);
        EXPECT_EQ(build({2}, pix, &fk2), ERR_NO_PKKEY);
        parents.clear();
    }
}

TEST_F(Fk, DefinitionChecks) {
    make(false);
    OID id{};
    EXPECT_EQ(build({}, pix, &id), ERR_INV_NCOL);
    EXPECT_EQ(build(std::vector<std::uint8_t>(17, 1), pix, &id), ERR_INV_NCOL);
    EXPECT_EQ(build({1, 2}, pix, &id), ERR_INV_NCOL);
    OID nonUnique = index(parent, {2}, false);
    EXPECT_EQ(build({2}, nonUnique, &id), ERR_PK_NONUNIQ);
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
    EXPECT_TRUE(oidEqual(t.oidFk, a));
    EXPECT_TRUE(oidEqual(r.oidNxFk, c));
    std::uint8_t v[8] = {};
    EXPECT_EQ(fkDrop(act, parent, v, c), ERR_INVALID_FKOID);
    EXPECT_EQ(fkDrop(act, child, v, c), 0);
    EXPECT_EQ(fkDrop(act, child, v, a), 0);
    EXPECT_EQ(fkDrop(act, child, v, b), 0);
    ASSERT_EQ(fkGetTb(act, child, &t), 0);
    EXPECT_TRUE(oidIsNull(t.oidFk));
    ca_bt pk{};
    ASSERT_EQ(fkGetBt(act, pix, &pk), 0);
    EXPECT_TRUE(oidIsNull(pk.oidSmPk));
}

TEST(InsSerialCol, DirectoryGrowsToTheSerialColumn) {
    unsigned char d[16] = {};
    lePut16(d, 4);
    lePut16(d + 2, VK_CHAR | 7);
    EXPECT_EQ(dbInsSerialCol(d, 3), 1);
    EXPECT_EQ(leGet16(d), 8);
    EXPECT_EQ(leGet16(d + 2), VK_CHAR | 11);
    EXPECT_EQ(leGet16(d + 4), VK_NULL | 11);
    EXPECT_EQ(leGet16(d + 6), VK_INT | 15);
    EXPECT_EQ(dbInsSerialCol(d, 3), 0);
    unsigned char e[16] = {};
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
