// Test support for the row-changing requests: a page store with the engine
// catalog's pages, tables filled through request 43, empty indexes that
// rows then enter, the requests called as the dispatcher calls them, and
// the checks that compare every index with a scan of its table.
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
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdtext.h"
#include "ut/src/utval.h"

namespace updtu {

struct Val {
    std::uint16_t kind;
    std::vector<unsigned char> bytes;
};
inline Val I(std::int32_t v) {
    Val x{VK_INT, std::vector<unsigned char>(4)};
    lePut32(x.bytes.data(), static_cast<std::uint32_t>(v));
    return x;
}
inline Val S(const std::string& s) { return Val{VK_CHAR, std::vector<unsigned char>(s.begin(), s.end())}; }
inline Val N() { return Val{VK_NULL, {}}; }
inline Val B(const BlobId& id) {
    Val x{VK_BLOB, std::vector<unsigned char>(20, 0)};
    oidEncode(id, x.bytes.data());
    return x;
}

// Rows of values: per-row directories and packed data.
struct Rows {
    int nCol = 0;
    std::vector<unsigned char> dh, data;
    int count = 0;
    Rows() = default;
    explicit Rows(const std::vector<std::vector<Val>>& rows) {
        for (const auto& r : rows) add(r);
    }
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

struct Pred {
    std::vector<std::uint64_t> store = std::vector<std::uint64_t>(1024);
    std::int16_t len = 0;
    PredBlock* block() { return reinterpret_cast<PredBlock*>(store.data()); }
};

inline std::uint64_t key(const OID& o) {
    return (std::uint64_t{o.pno} << 24) | (std::uint64_t{static_cast<std::uint16_t>(o.fno)} << 8) | o.slo;
}

class RowDb : public ::testing::Test {
protected:
    TuPageStore s{64};
    db_act* act = s.act();
    RB* rb = s.rb();
    OID ts{};

    void SetUp() override {
        btSetStore(btEngineStore());
        scanInstall();
        ts = s.addTs(true);
        ASSERT_EQ(s.addFile(ts, 0, 0, 600), 0);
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
        // The first rows of the table catalog name the engine's own tables,
        // which own the catalog pages: test tables come after them.
        for (int i = 0; i < 8; ++i) table(1);
    }
    void TearDown() override {
        scanCloseAll(act, act->tr);
        EXPECT_EQ(caFlushSerials(act, 1), 0);
        EXPECT_EQ(bufMaxPins(act), 0);
        btSetStore(nullptr);
    }

    OID table(int nCol, std::vector<int> notNull = {}) {
        ca_tb t{};
        t.inUse = 1;
        t.oidTs = ts;
        t.nCol = static_cast<std::uint8_t>(nCol);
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

    void reset(const OID& tb) {
        rb->oidTb = tb;
        std::memset(rb->verTb, 0, sizeof rb->verTb);
        rb->oidRec = OID{};
        rb->oidAux = OID{};
        rb->pCol = nullptr;
        rb->szCol = 0;
        rb->pDh = rb->pPr = rb->pRec = rb->pOid = rb->pPred = nullptr;
        rb->szDh = rb->szPr = rb->szRec = rb->szOid = rb->szPred = 0;
        rb->iWord1 = rb->iWord2 = 0;
        rb->status = 0;
    }
    int insert(const OID& tb, const Rows& rows, std::vector<OID>* oids) {
        std::vector<unsigned char> out(static_cast<std::size_t>(rows.count) * 8);
        reset(tb);
        rb->iRec = rows.count;
        rb->nCol = rows.nCol;
        rb->pDh = const_cast<unsigned char*>(rows.dh.data());
        rb->szDh = static_cast<std::int32_t>(rows.dh.size());
        rb->pRec = const_cast<unsigned char*>(rows.data.data());
        rb->szRec = static_cast<std::int32_t>(rows.data.size());
        rb->pOid = out.data();
        rb->szOid = static_cast<std::int32_t>(out.size());
        int rc = dbInsert(act);
        for (int i = 0; i < rb->nDone; ++i) oids->push_back(oidDecode(out.data() + 8 * i));
        return rc;
    }
    // Request 44: each listed row its own values.
    int update(const OID& tb, const std::vector<OID>& oids, const Rows& rows, const std::vector<std::uint8_t>* cols) {
        std::vector<unsigned char> o(oids.size() * 8);
        for (std::size_t i = 0; i < oids.size(); ++i) oidEncode(oids[i], o.data() + 8 * i);
        reset(tb);
        rb->iRec = static_cast<std::int32_t>(oids.size());
        rb->pOid = o.data();
        rb->szOid = static_cast<std::int32_t>(o.size());
        rb->nCol = rows.nCol;
        rb->pCol = cols != nullptr ? const_cast<std::uint8_t*>(cols->data()) : nullptr;
        rb->szCol = cols != nullptr ? static_cast<std::int32_t>(cols->size()) : 0;
        rb->pDh = const_cast<unsigned char*>(rows.dh.data());
        rb->szDh = static_cast<std::int32_t>(rows.dh.size());
        rb->pRec = const_cast<unsigned char*>(rows.data.data());
        rb->szRec = static_cast<std::int32_t>(rows.data.size());
        return dbUpdate(act);
    }
    // Request 57 with one set of values.
    int updateScan(const OID& tb, const Rows& vals, const std::vector<std::uint8_t>* cols, void* pred, int predLen,
                   OID ix = OID{}, int dir = 6, void* constraints = nullptr) {
        reset(tb);
        rb->iRec = 1;
        rb->nCol = vals.nCol;
        rb->pCol = cols != nullptr ? const_cast<std::uint8_t*>(cols->data()) : nullptr;
        rb->szCol = cols != nullptr ? static_cast<std::int32_t>(cols->size()) : 0;
        rb->pDh = const_cast<unsigned char*>(vals.dh.data());
        rb->szDh = static_cast<std::int32_t>(vals.dh.size());
        rb->pRec = const_cast<unsigned char*>(vals.data.data());
        rb->szRec = static_cast<std::int32_t>(vals.data.size());
        rb->pPred = pred;
        rb->szPred = predLen;
        rb->oidAux = ix;
        rb->iWord1 = dir;
        rb->pOid = constraints;
        return dbUpdateByScan(act);
    }
    int deleteOids(const OID& tb, const std::vector<OID>& oids) {
        std::vector<unsigned char> o(oids.size() * 8);
        for (std::size_t i = 0; i < oids.size(); ++i) oidEncode(oids[i], o.data() + 8 * i);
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
        std::map<std::uint64_t, std::pair<OID, std::vector<unsigned char>>> out;
        db_scan* sc = nullptr;
        EXPECT_EQ(scanAlloc(act, &sc), 0);
        sc->kind = SCAN_TABLE;
        sc->lockMode = 2;
        sc->table = tb;
        EXPECT_EQ(scanOpen(act, sc), 0);
        int rc = 0;
        while ((rc = scanNext(act, sc)) == 0) {
            int hl = 0, end = 0;
            EXPECT_TRUE(smHdrValid(sc->recDir, REC_MAX_LEN, true, &hl, &end));
            std::vector<unsigned char> r(sc->recDir, sc->recDir + hl);
            r.insert(r.end(), sc->recBase + hl, sc->recBase + end);
            out[key(sc->pos.cur)] = {sc->pos.cur, r};
        }
        EXPECT_EQ(rc, ERR_NO_MORE_REC);
        EXPECT_EQ(scanClose(act, sc), 0);
        scanFree(sc);
        return out;
    }
    // Every index of the table holds exactly the keys of the rows a table
    // scan meets.
    void expectIndexesMatch(const OID& tb) {
        auto rows = scanRows(tb);
        ca_tb t{};
        ASSERT_EQ(fkGetTb(act, tb, &t), 0);
        for (OID ix = t.oidBt; !oidIsNull(ix);) {
            ca_bt b{};
            ASSERT_EQ(fkGetBt(act, ix, &b), 0);
            BtScanInfo* info = nullptr;
            ASSERT_EQ(btPrepScan(act, ix, &b, &info), 0);
            for (auto& [k, r] : rows) {
                unsigned char kb[BT_MAX_KEY];
                int len = 0;
                ASSERT_EQ(btMakeKeyDir(act, info, r.second.data(), kb, &len), 0);
                btFillKey(info, r.second.data(), r.second.data(), r.first, kb, len);
                unsigned char* lp = nullptr;
                int slot = 0;
                EXPECT_EQ(btFind(act, info, 0, kb, kb, 0, &lp, &slot, nullptr), 0);
                if (lp != nullptr) {
                    EXPECT_EQ(pageUnpin(act, lp), 0);
                }
            }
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
                EXPECT_EQ(pageUnpin(act, lp), 0);
            }
            EXPECT_EQ(n, rows.size());
            ix = b.oidNxBt;
            ASSERT_EQ(btReleaseScan(act, info), 0);
        }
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
    std::vector<unsigned char> record(const OID& tb, const OID& r) {
        unsigned char* pg = nullptr;
        unsigned char* sl = nullptr;
        const unsigned char* hdr = nullptr;
        unsigned char* base = nullptr;
        std::vector<unsigned char> out;
        if (smGetRec(act, r, tb, 0, nullptr, nullptr, &pg, &sl, &hdr, &base) != 0) return out;
        int hl = 0, end = 0;
        EXPECT_TRUE(smHdrValid(hdr, REC_MAX_LEN, true, &hl, &end));
        out.assign(hdr, hdr + hl);
        out.insert(out.end(), base + hl, base + end);
        EXPECT_EQ(pageUnpin(act, pg), 0);
        return out;
    }
    static int compile(Pred* p, const char* text, int keyCols = 0, const std::uint8_t* keyBytes = nullptr,
                       int direction = 6) {
        return utGetPred(text, p->store.data(), static_cast<std::int32_t>(p->store.size() * 8), &p->len,
                         static_cast<std::int16_t>(keyCols), 0, keyBytes, static_cast<std::int16_t>(direction));
    }
};

// A column of a record image as an INT.
inline std::int32_t intCol(const std::vector<unsigned char>& r, int c) {
    const int s = leGet16(r.data() + 2 * (c - 1)) & 0x0FFF;
    return static_cast<std::int32_t>(leGet32(r.data() + s));
}
inline int colLen(const std::vector<unsigned char>& r, int c) {
    const int hl = leGet16(r.data()) & 0x0FFF;
    if (2 * c >= hl) return -1;
    return (leGet16(r.data() + 2 * c) & 0x0FFF) - (leGet16(r.data() + 2 * (c - 1)) & 0x0FFF);
}

}  // namespace updtu
