// Test support for scans: a page store with the engine catalog's pages,
// tables whose rows are stored on the engine's pages, indexes built over
// them, and the scan requests called the way the dispatcher calls them.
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
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/page/pagefmt.h"
#include "eng/pe/pe.h"
#include "eng/scan/scan.h"
#include "eng/scan/scanreq.h"
#include "eng/sm/sm.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"
#include "ut/src/utfunc.h"
#include "ut/src/utlike.h"
#include "ut/src/utpdtext.h"

namespace scantu {

// One value of a test record. The kind must leave its low 12 bits clear, because record ORs the
// end offset into them.
struct Col {
    std::uint16_t kind;
    std::vector<unsigned char> bytes;
};
// Builds a record image: the u16 directory, then the values. Word 0 is the header length, each
// later word a kind with the end offset of its value. An int and a text of 3 characters give
// header length 6 and end offsets 10 and 13. The whole must stay below 4096 bytes, or the offsets
// run into the kind bits.
inline std::vector<unsigned char> record(const std::vector<Col>& cols) {
    const int hl = 2 * (static_cast<int>(cols.size()) + 1);
    std::vector<unsigned char> r(static_cast<std::size_t>(hl));
    lePut16(r.data(), static_cast<std::uint16_t>(hl));
    for (std::size_t i = 0; i < cols.size(); ++i) {
        r.insert(r.end(), cols[i].bytes.begin(), cols[i].bytes.end());
        // The value is appended first, so r.size() is already its end offset.
        lePut16(r.data() + 2 * (i + 1), static_cast<std::uint16_t>(cols[i].kind | r.size()));
    }
    return r;
}
inline Col i32(std::int32_t v) {
    Col c{VK_INT, std::vector<unsigned char>(4)};
    lePut32(c.bytes.data(), static_cast<std::uint32_t>(v));
    return c;
}
inline Col text(const std::string& s) { return Col{VK_CHAR, {s.begin(), s.end()}}; }
inline Col oid(const OID& o) {
    Col c{VK_OID, std::vector<unsigned char>(8)};
    oidEncode(o, c.bytes.data());
    return c;
}
// Adds no bytes, so its directory word repeats the end offset of the column before it.
inline Col nul() { return Col{VK_NULL, {}}; }

// Packs slot, file and page into one map key, from bits 0, 8 and 24 up. The file number passes
// through u16 so that a negative one does not spread into the page bits. ver is left out: ids that
// differ only there share an entry.
inline std::uint64_t oidKey(const OID& o) { return (std::uint64_t{o.pno} << 24) | (std::uint64_t(std::uint16_t(o.fno)) << 8) | o.slo; }

// A compiled predicate text.
struct Pred {
    // Words of 64 bits keep the block 8-aligned; 1024 of them give 8192 bytes. The pointer from
    // block() holds only while the vector is not resized.
    std::vector<std::uint64_t> store = std::vector<std::uint64_t>(1024);
    std::int16_t len = 0;
    PredBlock* block() { return reinterpret_cast<PredBlock*>(store.data()); }
};
// The buffer size goes to utGetPred in bytes, not words, and its status is returned for the test
// to check. The default direction 6 is the ascending code of an index scan.
inline int compile(Pred* p, const char* text, int keyCols = 0, int unique = 0, const std::uint8_t* keyBytes = nullptr,
                   int direction = 6) {
    return utGetPred(text, p->store.data(), static_cast<std::int32_t>(p->store.size() * 8), &p->len,
                     static_cast<std::int16_t>(keyCols), static_cast<std::int16_t>(unique), keyBytes,
                     static_cast<std::int16_t>(direction));
}

// A small database for scan tests. The usual order is table, insert, index, then open and fetch or
// drain. rows_ keeps a copy of each inserted record, from which index makes its keys, and infos_
// keeps the key description of each index for addKey. All requests go through one request block,
// so results must be read before the next call.
class ScanDb {
public:
    ScanDb() : ps_(64) {
        btSetStore(btEngineStore());
        ts_ = ps_.addTs(true);
        EXPECT_EQ(ps_.addFile(ts_, 0, 0, 600), 0);
        // The first six pages are marked as allocated before anything is stored. Page 1 gets no
        // owner; page 2 gets catalog owner 0, and so on to page 6 with owner 4.
        for (std::uint32_t p = 1; p <= 6; ++p) {
            unsigned char* e = nullptr;
            EXPECT_EQ(peGetEntry(act(), 0, p, &e, PG_READ), 0);
            EXPECT_EQ(peSetEntry(act(), e, PE_ALLOC, p == 1 ? OID{} : caPageOwner(static_cast<int>(p) - 2), 1), 0);
            EXPECT_EQ(pageUnpin(act(), e), 0);
        }
        for (int k = 0; k < CA_NKINDS; ++k) {
            unsigned char* pg = nullptr;
            EXPECT_EQ(pageGet(act(), 0, caFirstPage(k), &pg, PG_NEW), 0);
            EXPECT_EQ(caFormatCatalogPage(act(), pg, k, OID{}), 0);
            EXPECT_EQ(pageUnpin(act(), pg), 0);
        }
        scanInstall();
        utSetPageGetFn0(utLikeMatch);   // the configuration's choice at a start
    }
    // Scans are closed while the pages and the B-tree store are still there; ps_, a member, is
    // destroyed only after this body.
    ~ScanDb() {
        scanCloseAll(act(), act()->tr);
        caFlushSerials(act(), 1);
        btSetStore(nullptr);
    }
    db_act* act() { return ps_.act(); }
    RB* rb() { return ps_.rb(); }
    const OID& ts() const { return ts_; }

    // Overwrites a catalog row in place. The frame is marked dirty while the page is still pinned,
    // as the pin keeps it from being given to another page. A failed ASSERT leaves this method
    // only, and the caller goes on.
    void putRaw(std::uint32_t pno, int slot, const unsigned char* img, std::size_t n) {
        unsigned char* pg = nullptr;
        ASSERT_EQ(pageGet(act(), 0, pno, &pg, PG_READ), 0);
        unsigned char* r = caRowOfSlot(pg, slot, n);
        ASSERT_NE(r, nullptr);
        std::memcpy(r, img, n);
        bufSetDirty(act(), bufFrameOf(act(), pg));
        ASSERT_EQ(pageUnpin(act(), pg), 0);
    }
    // A table row at slot of the table catalog; its id.
    OID table(int slot, int nCol, std::uint8_t flags = 0, OID first = OID{}) {
        // The version stays zero, matching the zeros that open puts into verTb, so the version
        // test of dbScanOpen lets the table pass.
        ca_tb t{};
        t.inUse = CA_ROW_USED;
        t.nCol = static_cast<std::uint8_t>(nCol);
        t.oidTs = ts_;
        t.tbFlags = flags;
        t.oidBt = first;
        unsigned char b[CA_TB_SIZE];
        caTbEncode(t, b);
        putRaw(caFirstPage(CA_KIND_TB), slot, b, sizeof b);
        return OID{caFirstPage(CA_KIND_TB), 0, static_cast<std::uint8_t>(slot), 0};
    }
    OID insert(const OID& tb, const std::vector<unsigned char>& rec) {
        // A starting place only: peSpace overwrites it with the OID where the record went. The
        // page comes back pinned and is released here.
        OID place{1, 0, 0, 0};
        unsigned char* pg = nullptr;
        unsigned char* sl = nullptr;
        EXPECT_EQ(peSpace(act(), ts_, tb, 1, &place, &pg, &sl, 0, rec.data(), rec.data(), nullptr, nullptr), 0);
        if (pg != nullptr) pageUnpin(act(), pg);
        rows_[oidKey(tb)].push_back({place, rec});
        return place;
    }
    // An index over the rows inserted so far; rows inserted later are added
    // with addKey.
    OID index(int slot, const OID& tb, std::vector<std::uint8_t> cols, bool unique) {
        OID ix{caFirstPage(CA_KIND_BT), 0, static_cast<std::uint8_t>(slot), 0};
        ca_bt row{};
        row.inUse = 1;
        row.ncTb = 8;
        row.ncBt = static_cast<std::int16_t>(cols.size());
        // An index that is not unique counts one key column more than it covers: two columns give
        // 3, or 2 when unique.
        row.ncKey = static_cast<std::int16_t>(cols.size() + (unique ? 0 : 1));
        row.oidTb = tb;
        row.oidTs = ts_;
        for (std::size_t i = 0; i < cols.size(); ++i) row.btCols[i] = cols[i];
        OID root{};
        EXPECT_EQ(btLoad(act(), tb, ix, ts_, row.ncKey, row.btCols, row.ncBt, OID{}, &root, 100), 0);
        // The root is known only after the load, and must be in row before the row is encoded and
        // before btInitScanInfo reads it.
        row.oidRoot = root;
        unsigned char b[CA_BT_SIZE];
        caBtEncode(row, b);
        putRaw(caFirstPage(CA_KIND_BT), slot, b, sizeof b);
        infos_[slot] = BtScanInfo{};
        EXPECT_EQ(btInitScanInfo(&infos_[slot], ix, row), 0);
        // The keys are made from the remembered records, not from a walk of the table's pages.
        for (auto& [o, rec] : rows_[oidKey(tb)]) addKey(slot, o, rec);
        return ix;
    }
    // Makes the key in two steps, first its directory and length, then the values with the row's
    // OID. index must have run for this slot: the map look-up would otherwise create an empty
    // description.
    void addKey(int ixSlot, const OID& rowOid, const std::vector<unsigned char>& rec) {
        BtScanInfo* info = &infos_[ixSlot];
        unsigned char key[BT_MAX_KEY];
        int len = 0;
        ASSERT_EQ(btMakeKeyDir(act(), info, rec.data(), key, &len), 0);
        // The record is passed twice because its directory and its values lie in one image.
        btFillKey(info, rec.data(), rec.data(), rowOid, key, len);
        ASSERT_EQ(btInsKey(act(), info, 5, key, key), 0);
    }
    // A table without rows gets an empty list. The reference stays good when other tables are
    // added, since std::map does not move its elements.
    const std::vector<std::pair<OID, std::vector<unsigned char>>>& rows(const OID& tb) { return rows_[oidKey(tb)]; }

    // Request 35 with the fields most tests set.
    int open(const OID& tb, int kind, PredBlock* pred = nullptr, const std::vector<std::uint8_t>* proj = nullptr,
             int iWord1 = 0, OID aux = OID{}, int extra = 0) {
        RB* r = rb();
        r->code = 35;
        r->oidTb = tb;
        std::memset(r->verTb, 0, 8);
        r->iWord2 = kind | extra;
        r->iWord1 = iWord1;
        r->oidAux = aux;
        // dbScanOpen puts the pointers to predicate and projection into the scan block, so keep
        // both alive as long as the scan is in use.
        r->pPred = pred;
        r->szPred = pred != nullptr ? pred->tlen : 0;
        // Each byte of proj counts as a column, so a list followed by compiled blocks cannot be
        // passed through this helper.
        r->nCol = proj != nullptr ? static_cast<std::int32_t>(proj->size()) : 0;
        r->pCol = proj != nullptr ? const_cast<std::uint8_t*>(proj->data()) : nullptr;
        r->szCol = proj != nullptr ? static_cast<std::int32_t>(proj->size()) : 0;
        r->pPr = nullptr;
        r->iRec = 0;
        return dbScanOpen(act());
    }
    // Request 41 into the fixture's buffers.
    int fetch(int n, int iWord2 = 0, int skip = 0) {
        RB* r = rb();
        r->code = 41;
        r->iRec = n;
        r->iWord2 = iWord2;
        r->iWord3 = skip;
        // Room per row is 8 bytes for the OID, 64 for the words and 256 for the values: 10 rows
        // get 80, 640 and 2560 bytes. The buffers are cleared each time, so nothing of an earlier
        // fetch can be mistaken for a result.
        oids.assign(static_cast<std::size_t>(n) * 8, 0);
        dh.assign(static_cast<std::size_t>(n) * 64, 0);
        recs.assign(static_cast<std::size_t>(n) * 256, 0);
        r->pOid = oids.data();
        r->szOid = static_cast<std::int32_t>(oids.size());
        r->pDh = dh.data();
        r->szDh = static_cast<std::int32_t>(dh.size());
        r->pRec = recs.data();
        r->szRec = static_cast<std::int32_t>(recs.size());
        return dbScanFetch(act());
    }
    // The OIDs of the last fetch.
    std::vector<OID> fetched() {
        std::vector<OID> v;
        // Counts by nDone and not by the status, so rows that came together with an end status are
        // included.
        for (int i = 0; i < rb()->nDone; ++i) v.push_back(oidDecode(oids.data() + 8 * i));
        return v;
    }
    // Every row of an open scan, n at a time; the final status in *end.
    std::vector<OID> drain(int n, int* end) {
        std::vector<OID> all;
        // The bound ends a scan that would go on for ever; *end is -1 then, which tells it from a
        // status of the engine.
        for (int guard = 0; guard < 100000; ++guard) {
            int rc = fetch(n);
            auto got = fetched();
            // Taken before the status is tested: the last fetch may bring rows and the end of the
            // scan at once.
            all.insert(all.end(), got.begin(), got.end());
            // Between requests a scan must hold no page pinned.
            EXPECT_EQ(bufMaxPins(act()), 0);
            if (rc != 0) {
                *end = rc;
                return all;
            }
        }
        *end = -1;
        return all;
    }

    std::vector<unsigned char> oids, dh, recs;

private:
    TuPageStore ps_;
    OID ts_{};
    std::map<std::uint64_t, std::vector<std::pair<OID, std::vector<unsigned char>>>> rows_;
    std::map<int, BtScanInfo> infos_;
};

}  // namespace scantu
