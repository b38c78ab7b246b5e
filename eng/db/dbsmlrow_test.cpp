// A table whose rows name small blobs: the values' records lie on the
// table's own pages, and every request that walks the table's rows (table
// scans with and without a predicate, deletes and updates by scan, reads
// and changes by OID) meets the rows only; the database check of such a
// database is clean. The son mark alone makes a record a value: a record
// under a plain slot is a row, whatever its columns, and the check reports
// the rows whose small blobs lack the mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "eng/blob/bbhug.h"
#include "eng/blob/dbblob.h"
#include "eng/ca/cacat.h"
#include "eng/check/ckchk.h"
#include "eng/db/dbchk.h"
#include "eng/engut/engle.h"
#include "eng/page/pagefmt.h"
#include "plat/plfile.h"
#include "testutil/tudb.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdtext.h"
#include "ut/src/utval.h"

namespace {

constexpr int kCreateTable = 24;
constexpr int kTableScan = 21;
constexpr int kFetch = 41;
constexpr int kRows = 70;
// Value lengths, among them those of a row's blob column (8 and 20 bytes).
constexpr int kSizes[] = {0, 1, 8, 20, 100, 1000, 3950};

class SmallRows : public ::testing::Test {
protected:
    TuDb db{"SMLROW"};
    OID tb{};
    std::uint8_t ver[8]{};
    std::map<std::int32_t, OID> blobOf;   // key -> the small blob the row names
    std::map<std::int32_t, std::vector<unsigned char>> valueOf;

    RB& rb() { return db.rb(); }
    int call(int code, std::int32_t iWord1 = 0) {
        rb().stmtFlags = code > RQ_ROLLBACK_SAVEPOINT ? RB_BRACKET_BEGIN : 0;
        return db.call(code, iWord1);
    }
    std::string where() { return std::string(rb().msgText) + " at " + rb().errFile + ":" + std::to_string(rb().errLine); }
    void clearArgs() {
        RB& r = rb();
        r.pCol = nullptr;
        r.szCol = 0;
        r.pDh = r.pRec = r.pOid = r.pPr = nullptr;
        r.pPred = nullptr;
        r.szDh = r.szRec = r.szOid = r.szPred = 0;
        r.oidAux = OID{};
        r.nDone = 0;
        r.iRec = 0;
    }
    void onTable() {
        rb().oidTb = tb;
        std::memcpy(rb().verTb, ver, 8);
    }
    OID putBlob(const std::vector<unsigned char>& v) {
        clearArgs();
        onTable();
        rb().oidRec = OID{};
        rb().iWord2 = 0;
        rb().pRec = const_cast<unsigned char*>(v.data());
        rb().szRec = static_cast<std::int32_t>(v.size());
        EXPECT_LT(call(RQ_BLOB_PUT, BB_PIECE_FIRST | BB_PIECE_LAST), 100) << where();
        const OID id = rb().oidRec;
        const std::int32_t putId = rb().iWord2;
        clearArgs();
        rb().iWord2 = BB_CLOSE_KEEP;
        EXPECT_EQ(call(RQ_BLOB_CLOSE, putId), 0) << where();
        return id;
    }
    void insertRow(std::int32_t key, const OID* blob) {
        unsigned char dh[4];
        std::vector<unsigned char> data(4);
        lePut16(dh, static_cast<std::uint16_t>(VK_INT | 4));
        lePut32(data.data(), static_cast<std::uint32_t>(key));
        if (blob != nullptr) {
            lePut16(dh + 2, static_cast<std::uint16_t>(VK_BLOB | 8));
            data.resize(12);
            oidEncode(*blob, data.data() + 4);
        } else {
            lePut16(dh + 2, VK_NULL);
        }
        clearArgs();
        onTable();
        rb().oidRec = OID{};
        rb().iRec = 1;
        rb().nCol = 2;
        rb().pDh = dh;
        rb().szDh = 4;
        rb().pRec = data.data();
        rb().szRec = static_cast<std::int32_t>(data.size());
        ASSERT_EQ(call(RQ_INSERT), 0) << key << " " << where();
    }
    // T (key INT, value BLOB): keys 1..kRows, each row but every fifth
    // naming a small blob of one of the lengths.
    void build() {
        ASSERT_EQ(db.start(true), 0) << where();
        clearArgs();
        rb().iWord2 = 1;
        rb().iWord3 = 0;
        rb().nCol = 2;
        oidEncode(CA_SYSTEM_TS, rb().oidNew);
        ASSERT_EQ(call(kCreateTable, 100), 0) << where();
        tb = rb().oidTb;
        std::memcpy(ver, rb().verTb, 8);
        ASSERT_EQ(call(RQ_COMMIT), 0);
        for (std::int32_t k = 1; k <= kRows; ++k) {
            if (k % 5 == 0) {
                insertRow(k, nullptr);
                continue;
            }
            std::vector<unsigned char> v(static_cast<std::size_t>(kSizes[k % 7]));
            // Values of a row's blob column length whose bytes are no blob id.
            for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>((k + i) & 0x3F);
            const OID id = putBlob(v);
            ASSERT_EQ(bbKind(id), BB_SMALL);
            blobOf[k] = id;
            valueOf[k] = v;
            insertRow(k, &id);
        }
        ASSERT_EQ(call(RQ_COMMIT), 0);
    }

    // The keys a table scan under the predicate text (none: every row)
    // delivers; the scan's last status must be the end.
    std::vector<std::int32_t> scanKeys(const char* text) {
        std::vector<std::int32_t> keys;
        TuPred p;
        if (text != nullptr) {
            EXPECT_EQ(tuCompilePred(&p, text), 0) << text;
        }
        std::uint8_t proj[1] = {1};
        clearArgs();
        onTable();
        rb().iWord2 = kTableScan;
        if (text != nullptr) {
            rb().pPred = p.block();
            rb().szPred = p.len;
        }
        rb().nCol = 1;
        rb().pCol = proj;
        rb().szCol = 1;
        int rc = call(RQ_SCAN_OPEN, 0);
        EXPECT_EQ(rc, 0) << where();
        if (rc != 0) return keys;
        constexpr int kBatch = 16;
        std::vector<unsigned char> oids(kBatch * 8), dh(kBatch * 2), recs(kBatch * 4);
        for (int guard = 0; guard < 1000; ++guard) {
            clearArgs();
            rb().iRec = kBatch;
            rb().iWord2 = 0;
            rb().iWord3 = 0;
            rb().pOid = oids.data();
            rb().szOid = static_cast<std::int32_t>(oids.size());
            rb().pDh = dh.data();
            rb().szDh = static_cast<std::int32_t>(dh.size());
            rb().pRec = recs.data();
            rb().szRec = static_cast<std::int32_t>(recs.size());
            rc = call(kFetch);
            for (int i = 0; i < rb().nDone; ++i) keys.push_back(static_cast<std::int32_t>(leGet32(recs.data() + 4 * i)));
            if (rc != 0) break;
        }
        EXPECT_EQ(rc, ERR_NO_MORE_REC) << where();
        clearArgs();
        return keys;
    }
    static std::vector<std::int32_t> keysWhere(const std::function<bool(std::int32_t)>& f) {
        std::vector<std::int32_t> out;
        for (std::int32_t k = 1; k <= kRows; ++k)
            if (f(k)) out.push_back(k);
        return out;
    }
    // The whole database's check: its status and the codes of its findings.
    int checkAll(std::vector<int>* codes) {
        constexpr int kRoom = 50;
        std::vector<unsigned char> buf(kRoom * CK_RECORD_SIZE);
        clearArgs();
        rb().oidTb = OID{};
        std::memset(rb().verTb, 0, 8);
        rb().iWord2 = CK_KIND_DATABASE;
        rb().iWord3 = 1;
        rb().pRec = buf.data();
        rb().iRec = kRoom;
        rb().szRec = kRoom * CK_RECORD_SIZE;
        int rc = call(RQ_CHECK_OBJECT, 1);
        codes->clear();
        for (int i = 0; i < rb().nDone && i < kRoom; ++i) codes->push_back(ckDecode(buf.data() + i * CK_RECORD_SIZE).code);
        clearArgs();
        return rc;
    }
    int deleteWhere(const char* text) {
        TuPred p;
        EXPECT_EQ(tuCompilePred(&p, text), 0) << text;
        clearArgs();
        onTable();
        rb().pPred = p.block();
        rb().szPred = p.len;
        int rc = call(RQ_DELETE_SCAN, 0);
        return rc == 0 ? rb().nDone : -rc;
    }
    // Sets the key of every row under the predicate to value.
    int updateWhere(const char* text, std::int32_t value) {
        TuPred p;
        EXPECT_EQ(tuCompilePred(&p, text), 0) << text;
        unsigned char dh[2];
        unsigned char data[4];
        lePut16(dh, static_cast<std::uint16_t>(VK_INT | 4));
        lePut32(data, static_cast<std::uint32_t>(value));
        std::uint8_t col[1] = {1};
        clearArgs();
        onTable();
        rb().iRec = 1;
        rb().nCol = 1;
        rb().pCol = col;
        rb().szCol = 1;
        rb().pDh = dh;
        rb().szDh = 2;
        rb().pRec = data;
        rb().szRec = 4;
        rb().pPred = p.block();
        rb().szPred = p.len;
        int rc = call(RQ_UPDATE_SCAN, 6);
        return rc == 0 ? rb().nDone : -rc;
    }
    // Each slot of the table's pages on disk, changed by fn; how many changed.
    int patchSlots(const std::function<bool(std::uint16_t*)>& fn) {
        int changed = 0;
        PlFile f = PL_NO_FILE;
        EXPECT_EQ(plFileOpen(db.dataFile().c_str(), PL_OPEN_RW, &f), 0);
        std::int64_t size = 0;
        plFileSize(f, &size);
        std::vector<unsigned char> pg(4096);
        for (std::int64_t p = 1; p < size / 4096; ++p) {
            std::size_t done = 0;
            plFileRead(f, pg.data(), pg.size(), p * 4096, &done);
            const OID o = pgOwner(pg.data());
            if (pgMark(pg.data()) != PAGE_MARK_DATA || o.pno != tb.pno || o.slo != tb.slo || o.fno != tb.fno) continue;
            bool any = false;
            // Damage the engine could have written itself: with a sound check.
            const bool sealed = pgCheckOk(pg.data());
            for (int s = pgFsEnd(pg.data()); s <= PGO_SLOT0; s += 2) {
                std::uint16_t w = pgGet16(pg.data(), s);
                if ((w & SL_DEL) || (w & SL_OFF) >= pgFsEnd(pg.data()) || !fn(&w)) continue;
                pgPut16(pg.data(), s, w);
                any = true;
                ++changed;
            }
            if (any && sealed) pgCheckSet(pg.data());
            if (any) plFileWrite(f, pg.data(), pg.size(), p * 4096);
        }
        plFileClose(f);
        return changed;
    }
    int countSlots() {
        int n = 0;
        patchSlots([&](std::uint16_t* w) {
            n += (*w & SL_SONBLOB) == SL_SONBLOB ? 1 : 0;
            return false;
        });
        return n;
    }

    // Every request that walks rows, then the check.
    void expectRowsOnly() {
        EXPECT_EQ(scanKeys(nullptr), keysWhere([](std::int32_t) { return true; }));
        EXPECT_EQ(scanKeys("#1 >= 0"), keysWhere([](std::int32_t) { return true; }));
        EXPECT_EQ(scanKeys("#1 < 15"), keysWhere([](std::int32_t k) { return k < 15; }));
        // Deletes and updates by scan take exactly the rows they match; a
        // deleted row's value goes with it.
        EXPECT_EQ(deleteWhere("#1 > 60"), 10);
        EXPECT_EQ(updateWhere("#1 <= 10", 500), 10);
        EXPECT_EQ(call(RQ_COMMIT), 0) << where();
        std::vector<std::int32_t> want = keysWhere([](std::int32_t k) { return k > 10 && k <= 60; });
        want.insert(want.begin(), 10, 500);
        std::vector<std::int32_t> got = scanKeys(nullptr);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        // Every remaining row's value reads back whole.
        for (const auto& [k, id] : blobOf) {
            if (k > 60) continue;
            std::vector<unsigned char> buf(4000);
            clearArgs();
            onTable();
            rb().oidRec = id;
            rb().iWord2 = 0;
            rb().iWord3 = 0;
            rb().pRec = buf.data();
            rb().szRec = static_cast<std::int32_t>(buf.size());
            EXPECT_EQ(call(RQ_BLOB_GET, 1), 0) << k << " " << where();
            buf.resize(static_cast<std::size_t>(rb().szUsed));
            EXPECT_EQ(buf, valueOf[k]) << k;
        }
        std::vector<int> findings;
        EXPECT_EQ(checkAll(&findings), 0) << where();
        EXPECT_EQ(findings, std::vector<int>{});
    }
};

TEST_F(SmallRows, ScansAndChangesByScanMeetOnlyRows) {
    build();
    // Each value's record carries the son mark of a small blob.
    ASSERT_EQ(db.shutdown(), 0);
    EXPECT_EQ(countSlots(), static_cast<int>(blobOf.size()));
    ASSERT_EQ(db.start(false), 0) << where();
    expectRowsOnly();
}

TEST_F(SmallRows, RecordsUnderPlainSlotsAreRows) {
    build();
    ASSERT_EQ(db.shutdown(), 0);
    // The values' records with the mark taken off: plain slots.
    const int plain = patchSlots([](std::uint16_t* w) {
        if ((*w & SL_SONBLOB) != SL_SONBLOB) return false;
        *w = static_cast<std::uint16_t>(*w & ~SL_SONBLOB);
        return true;
    });
    ASSERT_EQ(plain, static_cast<int>(blobOf.size()));
    ASSERT_EQ(db.start(false), 0) << where();
    // A scan meets them as rows: their first column, the share count 1.
    std::vector<std::int32_t> want = keysWhere([](std::int32_t) { return true; });
    want.insert(want.end(), blobOf.size(), 1);
    std::vector<std::int32_t> got = scanKeys(nullptr);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // The rows that name them name no small blob's record.
    std::vector<int> findings;
    EXPECT_NE(checkAll(&findings), 0);
    EXPECT_NE(std::find(findings.begin(), findings.end(), ERR_DBCC_BB_SON_TYPE), findings.end());
}

TEST_F(SmallRows, AValueIsNoRowForARequestByOid) {
    build();
    const OID id = blobOf.begin()->second;
    const OID rec{id.pno, id.fno, id.slo, 0};
    // A delete by OID that names a value's record is refused and leaves it.
    std::vector<unsigned char> oids = tuOidList({rec});
    clearArgs();
    onTable();
    rb().pOid = oids.data();
    rb().szOid = 8;
    rb().iRec = 1;
    EXPECT_EQ(call(RQ_DELETE_OID), ERR_INV_REC_ID) << where();
    EXPECT_EQ(call(RQ_ABORT), 0);
    EXPECT_EQ(scanKeys(nullptr).size(), static_cast<std::size_t>(kRows));
}

}  // namespace
