// A started database for the index and sort request tests: one data file
// (file 0) holding the engine catalog's page chains and every other page,
// a buffer pool and a journal joined to it, transactions and the request
// dispatcher with the transaction, sort and index requests installed, and
// tables whose rows the tests keep in memory and deliver through the sort's
// scan seam. Header-only.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "eng/bt/bt.h"
#include "eng/bt/btidx.h"
#include "eng/bt/btreq.h"
#include "eng/bt/btstoreng.h"
#include "eng/buf/buf.h"
#include "eng/buf/bufjn.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbapi.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbcore.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbtxn.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/itt/itt.h"
#include "eng/jn/jnpass.h"
#include "eng/jn/jnpgwr.h"
#include "eng/jn/jnstart.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/page/pgstore.h"
#include "eng/pe/pe.h"
#include "eng/sort/sortreq.h"
#include "eng/sort/sortsrc.h"
#include "eng/tran/tranx.h"
#include "testutil/tudb.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

using TuRow = std::vector<unsigned char>;

// A stored row image of INT columns (nullopt-free: INT32_MIN stands for NULL) and one text.
inline TuRow tuRow(const std::vector<std::int32_t>& ints, const std::string& text) {
    const int n = static_cast<int>(ints.size()) + 1;
    TuRow r(static_cast<std::size_t>(2 * n + 2));
    lePut16(r.data(), static_cast<std::uint16_t>(2 * n + 2));
    for (std::size_t i = 0; i < ints.size(); ++i) {
        std::uint16_t kind = VK_NULL;
        if (ints[i] != INT32_MIN) {
            r.resize(r.size() + 4);
            lePut32(r.data() + r.size() - 4, static_cast<std::uint32_t>(ints[i]));
            kind = VK_INT;
        }
        lePut16(r.data() + 2 + 2 * i, static_cast<std::uint16_t>(kind | r.size()));
    }
    r.insert(r.end(), text.begin(), text.end());
    lePut16(r.data() + 2 * n, static_cast<std::uint16_t>(VK_CHAR | r.size()));
    return r;
}

class IdxDb : public ::testing::Test, public TuTxnDb {
public:
    struct Table {
        std::vector<TuRow> rows;
        std::vector<OID> oids;
    };
    struct Scan {
        const Table* table;
        std::vector<std::uint8_t> proj;   // empty: whole rows
        std::size_t pos = 0;
        bool open = true;
        bool released = false;
        int failAt = -1;                  // answers an error at that row
    };

protected:
    static constexpr std::uint32_t kPages = 600;
    PgCoreHooks& hooks = memHooks;   // file 0 and the tablespace from memory
    std::map<std::uint32_t, Table> tables;   // by table id's page and slot
    std::deque<Scan> scans;   // stable addresses

    static IdxDb*& current() {
        static IdxDb* p = nullptr;
        return p;
    }

    void SetUp() override {
        current() = this;
        // File and tablespace rows stay in memory: one file, one tablespace.
        ASSERT_NO_FATAL_FAILURE(open("IDXDB", kPages, 12000));
        dbTxnInstall();
        sortInstall();
        btIdxInstall();
        btSetStore(btEngineStore());
        static const SortScanOps ops = {scanFind, scanCols, scanNext, scanClose, scanRelease, scanOpenTable};
        sortSetScanOps(&ops);
        ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
        // The catalog's page chains at their places, and its own table rows.
        ASSERT_NO_FATAL_FAILURE(formatCatalogPages());
        ASSERT_NO_FATAL_FAILURE(addCatalogTables(0, OID{}));
        // The system tablespace's row.
        ASSERT_TRUE(oidEqual(addTs(false, OID{3, 0, 0, 0}), CA_SYSTEM_TS));
        ASSERT_EQ(call(RQ_COMMIT), 0);
    }

    void TearDown() override {
        sortSetScanOps(nullptr);
        btSetStore(nullptr);
        close();
        current() = nullptr;
    }

    static int catFile(db_act* a, std::int16_t fno, PgCatFile* out) { return memFile(a, fno, out); }

public:
    // A table of nCol columns with a version stamp (or none); its id.
    OID addTable(int nCol, bool versioned = true, std::uint8_t system = 0) {
        ca_tb t{};
        t.inUse = CA_ROW_USED;
        t.system = system;
        t.oidTs = CA_SYSTEM_TS;
        t.nCol = static_cast<std::uint8_t>(nCol);
        if (versioned) utNextSerial(act, &t.verTb, &dbm->serial);
        unsigned char img[CA_TB_SIZE];
        caTbEncode(t, img);
        const OID id = putNewRow(CA_KIND_TB, img, CA_TB_SIZE);
        EXPECT_EQ(call(RQ_COMMIT), 0);
        tables[key(id)];
        return id;
    }
    static std::uint32_t key(const OID& id) { return id.pno << 8 | id.slo; }
    void addRow(const OID& tb, const TuRow& r) {
        Table& t = tables[key(tb)];
        t.rows.push_back(r);
        t.oids.push_back(OID{static_cast<std::uint32_t>(1000 + t.rows.size()), 0, 1, 0});
    }
    // The table's catalog row as the page holds it.
    ca_tb tableRow(const OID& tb) {
        unsigned char buf[CA_TB_SIZE];
        unsigned char* r = buf;
        EXPECT_EQ(caGetTuple(act, CA_KIND_TB, tb, &r, CA_MODE_READ), 0);
        ca_tb t{};
        caTbDecode(r, &t);
        return t;
    }
    // An open scan over the whole rows of a table; its number.
    std::int32_t openScan(const OID& tb) {
        scans.push_back(Scan{&tables[key(tb)], {}});
        return static_cast<std::int32_t>(scans.size() - 1);
    }

    // The sort records of a scan: the projected columns of each row, or the whole row.
    static int scanFind(db_act* a, std::int32_t id, void** out) {
        auto& v = current()->scans;
        if (id < 0 || static_cast<std::size_t>(id) >= v.size() || v[static_cast<std::size_t>(id)].released)
            return engRetErr(a, ERR_INV_SCAN_ID, "idxfx", -1, id, -1, -1);
        *out = &v[static_cast<std::size_t>(id)];
        return 0;
    }
    static int scanCols(void* s) {
        Scan* sc = static_cast<Scan*>(s);
        if (!sc->proj.empty()) return static_cast<int>(sc->proj.size());
        return sc->table->rows.empty() ? 2 : (leGet16(sc->table->rows[0].data()) & 0xFFF) / 2 - 1;
    }
    static int scanNext(db_act* a, void* s, unsigned char* buf, int size, int* len) {
        Scan* sc = static_cast<Scan*>(s);
        if (!sc->open) return engRetErr(a, ERR_ENG_INTNL, "idxfx", -1, -1, -1, -1);
        if (sc->pos >= sc->table->rows.size()) return ERR_NO_MORE_REC;
        if (static_cast<int>(sc->pos) == sc->failAt) return engRetErr(a, ERR_PG_INV_DATA, "idxfx", -1, -1, -1, -1);
        const TuRow& r = sc->table->rows[sc->pos];
        const OID oid = sc->table->oids[sc->pos];
        ++sc->pos;
        TuRow out;
        if (sc->proj.empty()) {
            out = r;
        } else {
            const int n = static_cast<int>(sc->proj.size());
            const int have = (leGet16(r.data()) & 0xFFF) / 2 - 1;
            out.resize(static_cast<std::size_t>(2 * n + 2));
            lePut16(out.data(), static_cast<std::uint16_t>(2 * n + 2));
            for (int i = 0; i < n; ++i) {
                int c = sc->proj[static_cast<std::size_t>(i)];
                std::uint16_t kind = VK_NULL;
                if (c == 0) {
                    out.resize(out.size() + 8);
                    oidEncode(oid, out.data() + out.size() - 8);
                    kind = VK_OID;
                } else if (c <= have) {
                    int st = leGet16(r.data() + 2 * (c - 1)) & 0xFFF, en = leGet16(r.data() + 2 * c) & 0xFFF;
                    kind = leGet16(r.data() + 2 * c) & VK_MASK;
                    out.insert(out.end(), r.begin() + st, r.begin() + en);
                }
                lePut16(out.data() + 2 + 2 * i, static_cast<std::uint16_t>(kind | out.size()));
            }
        }
        if (static_cast<int>(out.size()) > size) {
            engSetMsg(a->rb, " maximum key length is %d", 1024);
            return engRetErr(a, ERR_IDX_KEY_LONG, "idxfx", -1, static_cast<std::int32_t>(out.size()), -1, -1);
        }
        std::memcpy(buf, out.data(), out.size());
        *len = static_cast<int>(out.size());
        return 0;
    }
    static int scanClose(db_act*, void* s) {
        static_cast<Scan*>(s)->open = false;
        return 0;
    }
    static int scanRelease(db_act*, void* s) {
        static_cast<Scan*>(s)->released = true;
        return 0;
    }
    static int scanOpenTable(db_act*, const OID& tb, void*, int n, const std::uint8_t* proj, void** out) {
        IdxDb* d = current();
        d->scans.push_back(Scan{&d->tables[key(tb)], std::vector<std::uint8_t>(proj, proj + n)});
        *out = &d->scans.back();
        return 0;
    }
};
