// Test support for the row-changing requests: a page store with the engine
// catalog's pages, tables filled through request 43, empty indexes that
// rows then enter, the requests called as the dispatcher calls them, and
// the checks that compare every index with a scan of its table. The pieces
// other fixtures share live in testutil/tudb.h.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "eng/bt/bt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btload.h"
#include "eng/bt/btstoreng.h"
#include "eng/bt/btupd.h"
#include "eng/bt/fkchk.h"
#include "eng/bt/fkrow.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbdel.h"
#include "eng/db/dbins.h"
#include "eng/db/dbupd.h"
#include "eng/page/pagefmt.h"
#include "eng/scan/scan.h"
#include "eng/scan/scanreq.h"
#include "eng/sm/sm.h"
#include "testutil/tudb.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdtext.h"
#include "ut/src/utval.h"

namespace updtu {

using Val = TuVal;
inline Val I(std::int32_t v) { return tuInt(v); }
inline Val S(const std::string& s) { return tuText(s); }
inline Val N() { return tuNull(); }
inline Val B(const BlobId& id) {
    Val x{VK_BLOB, std::vector<unsigned char>(20, 0)};
    oidEncode(id, x.bytes.data());
    return x;
}

// Rows of values: per-row directories and packed data.
using Rows = TuRowSet;
using Pred = TuPred;

inline std::uint64_t key(const OID& o) { return tuOidKey(o); }

class RowDb : public ::testing::Test, public TuCatalogDb {
protected:
    RowDb() : TuCatalogDb(64) {}

    void SetUp() override {
        scanInstall();
        // Page 1 is marked as the table catalog's.
        ASSERT_NO_FATAL_FAILURE(openCatalog(600, caPageOwner(0)));
        // The first rows of the table catalog name the engine's own tables,
        // which own the catalog pages: test tables come after them.
        for (int i = 0; i < 8; ++i) table(1);
    }
    void TearDown() override {
        scanCloseAll(act, act->tr);
        closeCatalog();
    }

    OID table(int nCol, std::vector<int> notNull = {}) { return tuNewTable(act, tuTableRow(ts, nCol, notNull)); }
    // An empty index on cols, first in the table's chain.
    OID index(const OID& tb, std::vector<std::uint8_t> cols, bool unique) { return tuNewIndex(act, tb, ts, cols, unique); }

    void reset(const OID& tb) { tuClearRequest(rb, tb); }
    int insert(const OID& tb, const Rows& rows, std::vector<OID>* oids) { return tuInsert(act, tb, rows, oids); }
    // Request 44: each listed row its own values.
    int update(const OID& tb, const std::vector<OID>& oids, const Rows& rows, const std::vector<std::uint8_t>* cols) {
        std::vector<unsigned char> o = tuOidList(oids);
        reset(tb);
        rb->iRec = static_cast<std::int32_t>(oids.size());
        rb->pOid = o.data();
        rb->szOid = static_cast<std::int32_t>(o.size());
        tuSetRows(rb, rows);
        tuSetCols(rb, cols);
        return dbUpdate(act);
    }
    // Request 57 with one set of values.
    int updateScan(const OID& tb, const Rows& vals, const std::vector<std::uint8_t>* cols, void* pred, int predLen,
                   OID ix = OID{}, int dir = 6, void* constraints = nullptr) {
        reset(tb);
        rb->iRec = 1;
        tuSetRows(rb, vals);
        tuSetCols(rb, cols);
        rb->pPred = pred;
        rb->szPred = predLen;
        rb->oidAux = ix;
        rb->iWord1 = dir;
        rb->pOid = constraints;
        return dbUpdateByScan(act);
    }
    int deleteOids(const OID& tb, const std::vector<OID>& oids) {
        std::vector<unsigned char> o = tuOidList(oids);
        reset(tb);
        rb->iRec = static_cast<std::int32_t>(oids.size());
        rb->pOid = o.data();
        rb->szOid = static_cast<std::int32_t>(o.size());
        return dbDeleteByOid(act);
    }
    int deleteScan(const OID& tb, void* pred, int predLen, OID ix = OID{}, int dir = 6) {
        reset(tb);
        rb->pPred = pred;
        rb->szPred = predLen;
        rb->oidAux = ix;
        rb->iWord1 = dir;
        return dbDeleteByScan(act);
    }

    // Every row a table scan meets: OID and record.
    std::map<std::uint64_t, std::pair<OID, std::vector<unsigned char>>> scanRows(const OID& tb) {
        return tuScanRows(act, tb);
    }
    // Every index of the table holds exactly the keys of the rows a table
    // scan meets.
    void expectIndexesMatch(const OID& tb) {
        std::vector<TuRecord> rows;
        for (auto& [k, r] : scanRows(tb)) rows.push_back(r);
        tuExpectIndexesMatch(act, tb, rows);
    }
    // Whether the row's record lives away from its home slot.
    bool forwarded(const OID& tb, const OID& r) {
        unsigned char* fp = nullptr;
        unsigned char* fs = nullptr;
        unsigned char* pg = nullptr;
        unsigned char* sl = nullptr;
        const unsigned char* hdr = nullptr;
        unsigned char* base = nullptr;
        EXPECT_EQ(smGetRec(act, r, tb, 0, &fp, &fs, &pg, &sl, &hdr, &base), 0);
        const bool f = fp != nullptr;
        if (fp != nullptr) {
            EXPECT_EQ(pageUnpin(act, fp), 0);
        }
        if (pg != nullptr) {
            EXPECT_EQ(pageUnpin(act, pg), 0);
        }
        return f;
    }
    std::vector<unsigned char> record(const OID& tb, const OID& r) { return tuRecord(act, tb, r); }
    static int compile(Pred* p, const char* text, int keyCols = 0, const std::uint8_t* keyBytes = nullptr,
                       int direction = 6) {
        return tuCompilePred(p, text, keyCols, 0, keyBytes, direction);
    }
};

// A column of a record image as an INT.
inline std::int32_t intCol(const std::vector<unsigned char>& r, int c) { return tuIntCol(r, c); }
inline int colLen(const std::vector<unsigned char>& r, int c) { return tuColLen(r, c); }

}  // namespace updtu
