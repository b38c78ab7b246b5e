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

class IdxDb : public ::testing::Test {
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
    TuWinDirScope win;
    TuTempDir dir;
    dbMain* dbm = nullptr;
    db_act boot{};
    RB rb{};
    db_act* act = nullptr;
    PgCoreHooks hooks{};
    char names[2][JN_NAME_MAX]{};
    std::map<std::uint32_t, Table> tables;   // by table id's page and slot
    std::deque<Scan> scans;   // stable addresses

    static IdxDb*& current() {
        static IdxDb* p = nullptr;
        return p;
    }

    void SetUp() override {
        current() = this;
        ASSERT_EQ(dbAllocDcca(16 << 20, &dbm), 0);
        boot.mark = DB_ACT_MARK;
        boot.dbm = dbm;
        boot.rb = &rb;
        rb.mark = RB_MARK;
        ASSERT_EQ(dbInitPools(&boot, dbm), 0);
        dbm->state = DB_ST_STARTED;
        std::memcpy(dbm->name, "IDXDB", 5);
        dbm->nameLen = 5;
        dbm->frameSize = 16 * 1024;
        utInitSerial(&dbm->serial);
        ASSERT_EQ(tranInit(&boot, 8), 0);
        ASSERT_EQ(filInitHash(&boot), 0);
        ASSERT_EQ(pageInit(&boot, 256), 0);
        pgSetHooks(nullptr);
        bufInstallJournal();
        jnInstallPageWrites();
        jnInstallRecoveryOps();
        caInstall();
        // File and tablespace rows stay in memory: one file, one tablespace.
        hooks = *pgHooks();
        hooks.catFile = &catFile;
        hooks.catFileRow = [](db_act* a, const OID&, PgCatFile* out) { return catFile(a, 0, out); };
        hooks.catTs = [](db_act*, const OID&, PgCatTs* out) {
            *out = PgCatTs{0, OID{3, 0, 0, 0}};
            return 0;
        };
        hooks.catSetFilePages = [](db_act*, const OID&, std::int32_t) { return 0; };
        pgSetHooks(&hooks);
        connect();
        std::uint32_t units = kPages;
        fc* f = nullptr;
        std::string path = dataPath();
        ASSERT_EQ(filAdd(act, 0, 0, FIL_CREATE, path.c_str(), static_cast<int>(path.size()), &units, &f), 0);
        ASSERT_EQ(peExtendData(act, 0, f, 0, kPages), 0);
        f->nUnits = kPages;
        f->flags &= static_cast<std::uint8_t>(~FC_NEW);
        for (int i = 0; i < 2; ++i) {
            std::string p = dir.file("jn" + std::to_string(i) + ".JNL");
            std::strncpy(names[i], p.c_str(), JN_NAME_MAX - 1);
        }
        JnStartArgs a = jnDefaultStartArgs();
        a.names = names;
        a.nFiles = 2;
        a.blocksPerFile = 12000;
        a.ringBlocks = 16;
        a.format = 1;
        ASSERT_EQ(jnStart(&boot, a, nullptr), 0);
        ASSERT_EQ(ittConfigure(&boot, dir.file("tmp.TMP").c_str(), 0), 0);
        dbTxnInstall();
        sortInstall();
        btIdxInstall();
        btSetStore(btEngineStore());
        static const SortScanOps ops = {scanFind, scanCols, scanNext, scanClose, scanRelease, scanOpenTable};
        sortSetScanOps(&ops);
        ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
        // The catalog's page chains at their places.
        for (int kind = 0; kind < CA_NKINDS; ++kind) {
            OID owner = caPageOwner(kind);
            std::int16_t fno = 0;
            std::uint32_t pno = caFirstPage(kind);
            ASSERT_EQ(peGetPage(act, CA_SYSTEM_TS, &owner, 1, &fno, &pno, 0), 0);
            ASSERT_EQ(pno, caFirstPage(kind));
            unsigned char* pg = nullptr;
            ASSERT_EQ(pageGet(act, 0, pno, &pg, PG_NEW), 0);
            ASSERT_EQ(caFormatCatalogPage(act, pg, kind, OID{}), 0);
            ASSERT_EQ(pageUnpin(act, pg), 0);
        }
        // The first table rows name the catalog's own pages (their ids are
        // the pages' owners): a user table never gets one.
        for (int kind = 0; kind < CA_NKINDS; ++kind) {
            OID own{};
            unsigned char* r = nullptr;
            std::int32_t n = 0;
            ASSERT_EQ(caGetFreeRow(act, CA_KIND_TB, &own, &n, &r), 0);
            ASSERT_TRUE(oidEqual(own, caPageOwner(kind)));
            ca_tb t{};
            t.inUse = CA_ROW_USED;
            t.system = 1;
            unsigned char img[CA_TB_SIZE];
            caTbEncode(t, img);
            ASSERT_EQ(pgHooks()->smWriteBytes(act, r, img, CA_TB_SIZE), 0);
            ASSERT_EQ(pageUnpin(act, r), 0);
        }
        // The system tablespace's row.
        OID ts{};
        unsigned char* row = nullptr;
        std::int32_t counter = 0;
        ASSERT_EQ(caGetFreeRow(act, CA_KIND_TS, &ts, &counter, &row), 0);
        ASSERT_TRUE(oidEqual(ts, CA_SYSTEM_TS));
        ca_ts t{};
        t.state = CA_ROW_USED;
        t.oidFl = OID{3, 0, 0, 0};
        unsigned char img[CA_TS_SIZE];
        caTsEncode(t, img);
        ASSERT_EQ(pgHooks()->smWriteBytes(act, row, img, CA_TS_SIZE), 0);
        ASSERT_EQ(pageUnpin(act, row), 0);
        ASSERT_EQ(call(RQ_COMMIT), 0);
    }

    void TearDown() override {
        sortSetScanOps(nullptr);
        btSetStore(nullptr);
        EXPECT_EQ(tranShutdown(act), 0);
        tranForgetConnection(act->con);
        ittShutdown(&boot);
        jnStop(&boot);
        filCloseAll(act);
        pgStoreDetach(dbm);
        pgSetHooks(nullptr);
        dbResetHandlers();
        dbSetCoreOps(nullptr);
        dbReleaseDatabase(dbm);
        dbm = nullptr;
        current() = nullptr;
    }

    std::string dataPath() const { return dir.file("d0.db"); }

    static int catFile(db_act* a, std::int16_t fno, PgCatFile* out) {
        if (fno != 0) return engRetErr(a, 604, "idxfx", -1, fno, -1, -1);
        *out = PgCatFile{};
        out->row = OID{3, 0, 0, 0};
        out->fno = 0;
        out->nextFile = out->row;
        out->pages = static_cast<std::int32_t>(kPages);
        std::snprintf(out->name, sizeof out->name, "%s", current()->dataPath().c_str());
        return 0;
    }

    void connect() {
        void* a = nullptr;
        void* c = nullptr;
        ASSERT_EQ(utcbGet(&boot, &dbm->actPool, &a), 0);
        ASSERT_EQ(utcbGet(&boot, &dbm->conPool, &c), 0);
        act = static_cast<db_act*>(a);
        CON* con = static_cast<CON*>(c);
        con->connNo = 1;
        con->next = dbm->conList;
        dbm->conList = con;
        act->dbm = dbm;
        act->con = con;
        act->rb = &rb;
        act->brk = &rb.brk;
        act->next = dbm->actList;
        dbm->actList = act;
        rb.act = act;
    }

public:
    // One request through the engine's entry, bracketed as a statement; its status.
    int call(int code, std::int32_t iWord1 = 0) {
        rb.code = code;
        rb.iWord1 = iWord1;
        rb.act = act;
        rb.stmtFlags = code > RQ_ROLLBACK_SAVEPOINT ? RB_BRACKET_BEGIN : 0;
        EXPECT_EQ(db_call1(&rb), 0);
        return rb.status;
    }

    // A table of nCol columns with a version stamp (or none); its id.
    OID addTable(int nCol, bool versioned = true, std::uint8_t system = 0) {

        OID id{};
        unsigned char* row = nullptr;
        std::int32_t counter = 0;
        EXPECT_EQ(caGetFreeRow(act, CA_KIND_TB, &id, &counter, &row), 0);
        ca_tb t{};
        t.inUse = CA_ROW_USED;
        t.system = system;
        t.oidTs = CA_SYSTEM_TS;
        t.nCol = static_cast<std::uint8_t>(nCol);
        if (versioned) utNextSerial(act, &t.verTb, &dbm->serial);
        unsigned char img[CA_TB_SIZE];
        caTbEncode(t, img);
        EXPECT_EQ(pgHooks()->smWriteBytes(act, row, img, CA_TB_SIZE), 0);
        EXPECT_EQ(pageUnpin(act, row), 0);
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
