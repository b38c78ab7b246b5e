// A started database for the table and file request tests: data file 0
// holding the engine catalog's page chains, the system tablespace and the
// rows of files 0 and 1, a buffer pool and a journal joined to it, the real
// catalog serving the page store, transactions, and the dispatcher with the
// transaction, index, foreign-key, insert, table and file requests
// installed. The configuration file holds the database's section. Header-only.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eng/bt/btidx.h"
#include "eng/bt/btreq.h"
#include "eng/bt/btstoreng.h"
#include "eng/bt/fkbuild.h"
#include "eng/buf/buf.h"
#include "eng/buf/bufjn.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbapi.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbcore.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbfilreq.h"
#include "eng/db/dbins.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbtab.h"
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
#include "eng/sort/sortsrc.h"
#include "eng/tran/tranx.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

// A row value: an INT, or NULL.
struct TbVal {
    bool null;
    std::int32_t v;
};
inline TbVal tbInt(std::int32_t v) { return TbVal{false, v}; }
inline TbVal tbNull() { return TbVal{true, 0}; }

class TabDb : public ::testing::Test {
protected:
    static constexpr std::uint32_t kPages = 600;
    TuWinDirScope win;
    TuTempDir dir;
    dbMain* dbm = nullptr;
    db_act boot{};
    RB rb{};
    db_act* act = nullptr;
    PgCoreHooks setupHooks{};
    char names[2][JN_NAME_MAX]{};
    std::string lines;   // file lines of the database's section

    static TabDb*& current() {
        static TabDb* p = nullptr;
        return p;
    }

    void SetUp() override {
        current() = this;
        writeConfig();
        ASSERT_EQ(dbAllocDcca(16 << 20, &dbm), 0);
        boot.mark = DB_ACT_MARK;
        boot.dbm = dbm;
        boot.rb = &rb;
        rb.mark = RB_MARK;
        ASSERT_EQ(dbInitPools(&boot, dbm), 0);
        dbm->state = DB_ST_STARTED;
        std::memcpy(dbm->name, "TBLDB", 5);
        dbm->nameLen = 5;
        dbm->frameSize = 16 * 1024;
        utInitSerial(&dbm->serial);
        ASSERT_EQ(tranInit(&boot, 8), 0);
        ASSERT_EQ(filInitHash(&boot), 0);
        ASSERT_EQ(pageInit(&boot, 256), 0);
        connect();
        joinStore();
        // Until its rows are on the pages, file 0 and the system tablespace
        // are known from here.
        setupHooks = *pgHooks();
        setupHooks.catFile = &setupFile;
        setupHooks.catFileRow = [](db_act* a, const OID&, PgCatFile* out) { return setupFile(a, 0, out); };
        setupHooks.catTs = [](db_act*, const OID&, PgCatTs* out) {
            *out = PgCatTs{0, OID{3, 0, 0, 0}};
            return 0;
        };
        setupHooks.catSetFilePages = [](db_act*, const OID&, std::int32_t) { return 0; };
        pgSetHooks(&setupHooks);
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
        a.blocksPerFile = 4000;
        a.ringBlocks = 16;
        a.format = 1;
        ASSERT_EQ(jnStart(&boot, a, nullptr), 0);
        ASSERT_EQ(ittConfigure(&boot, dir.file("tmp.TMP").c_str(), 0), 0);
        dbTxnInstall();
        btIdxInstall();
        fkInstall();
        dbInsInstall();
        dbTabInstall();
        dbFilReqInstall();
        btSetStore(btEngineStore());
        static const SortScanOps noRows = {
            [](db_act* a, std::int32_t id, void**) { return engRetErr(a, ERR_INV_SCAN_ID, "tabfx", -1, id, -1, -1); },
            [](void* s) { return *static_cast<int*>(s); },
            [](db_act*, void*, unsigned char*, int, int*) { return static_cast<int>(ERR_NO_MORE_REC); },
            [](db_act*, void*) { return 0; },
            [](db_act*, void*) { return 0; },
            [](db_act*, const OID&, void*, int n, const std::uint8_t*, void** out) {
                static int cols = 0;
                cols = n;
                *out = &cols;
                return 0;
            }};
        // Indexes are built over empty tables only: the sort sees no rows.
        sortSetScanOps(&noRows);
        formatCatalog();
        // From here on the catalog on the pages serves the page store.
        joinStore();
    }

    void TearDown() override {
        sortSetScanOps(nullptr);
        btSetStore(nullptr);
        dbSetFoDropper(nullptr);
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

    void joinStore() {
        pgSetHooks(nullptr);
        bufInstallJournal();
        jnInstallPageWrites();
        jnInstallRecoveryOps();
        caInstall();
    }

    std::string dataPath() const { return dir.file("d0.db"); }

    void writeConfig() {
        win.dir().write("qvconfig.ini", "[TBLDB]\nDB_DBFSZ = 600\nDB_BBFSZ = 100\n" + lines);
    }
    // A file line "NAME = path pages" of the database's section.
    std::string addLine(const std::string& name, int pages, const std::string& file = "") {
        std::string path = dir.file(file.empty() ? name + ".dat" : file);
        lines += name + " = " + path + " " + std::to_string(pages) + "\n";
        writeConfig();
        return path;
    }
    std::string config() const { return win.dir().read("qvconfig.ini"); }

    static int setupFile(db_act* a, std::int16_t fno, PgCatFile* out) {
        if (fno != 0) return engRetErr(a, 604, "tabfx", -1, fno, -1, -1);
        *out = PgCatFile{};
        out->row = OID{3, 0, 0, 0};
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

    // The catalog's first pages, the rows of files 0 (the data file) and 1
    // (the blob file, outside every tablespace) and the system tablespace.
    void formatCatalog() {
        ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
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
        ca_fl f0{};
        f0.state = CA_ROW_USED;
        f0.fileNo = 0;
        f0.oidTs = CA_SYSTEM_TS;
        f0.oidNext = OID{3, 0, 0, 0};
        f0.size = static_cast<std::int32_t>(kPages);
        std::snprintf(f0.name, sizeof f0.name, "%s", dataPath().c_str());
        ca_fl f1{};
        f1.state = CA_ROW_USED;
        f1.kind = 1;
        f1.fileNo = 1;
        f1.oidNext = OID{3, 0, 1, 0};
        f1.size = 100;
        std::snprintf(f1.name, sizeof f1.name, "%s", dir.file("d0.bb").c_str());
        for (const ca_fl& r : {f0, f1}) {
            unsigned char img[CA_FL_SIZE];
            caFlEncode(r, img);
            putNewRow(CA_KIND_FL, img, CA_FL_SIZE);
        }
        addTs(false, OID{3, 0, 0, 0}, static_cast<std::int32_t>(kPages));
        // The catalogs are tables of the engine themselves: their rows take
        // slots 0-4 of the table catalog, so that their ids, which own the
        // catalog pages, never name a user table.
        for (int kind = 0; kind < CA_NKINDS; ++kind) {
            ca_tb t{};
            t.inUse = CA_ROW_USED;
            t.system = 1;
            t.nCol = 10;
            t.oidTs = CA_SYSTEM_TS;
            unsigned char img[CA_TB_SIZE];
            caTbEncode(t, img);
            OID id = putNewRow(CA_KIND_TB, img, CA_TB_SIZE);
            ASSERT_TRUE(oidEqual(id, caPageOwner(kind)));
        }
        ASSERT_EQ(call(RQ_COMMIT), 0);
    }

    // A free row of the catalog written with img; its OID.
    OID putNewRow(int kind, const unsigned char* img, std::size_t n) {
        OID id{};
        unsigned char* row = nullptr;
        std::int32_t counter = 0;
        EXPECT_EQ(caGetFreeRow(act, kind, &id, &counter, &row), 0);
        if (row == nullptr) return id;
        EXPECT_EQ(pgHooks()->smWriteBytes(act, row, img, static_cast<int>(n)), 0);
        EXPECT_EQ(pageUnpin(act, row), 0);
        return id;
    }
    // A tablespace row.
    OID addTs(bool extensible, const OID& firstFile = OID{}, std::int32_t nPage = 0) {
        ca_ts t{};
        t.state = CA_ROW_USED;
        t.autoExtend = extensible ? 1 : 0;
        t.nPage = nPage;
        t.oidFl = firstFile;
        unsigned char img[CA_TS_SIZE];
        caTsEncode(t, img);
        return putNewRow(CA_KIND_TS, img, CA_TS_SIZE);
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

    struct Made {
        int status;
        OID id;
        std::uint8_t ver[8];
    };
    // Request 24.
    Made create(int nCol, int kindAndOpts = 1, int fill = 100, const std::uint8_t* nullMap = nullptr, int serialCol = 0,
                OID ts = CA_SYSTEM_TS) {
        rb.iWord2 = kindAndOpts;
        rb.iWord3 = serialCol;
        rb.nCol = nCol;
        rb.iRec = 1;
        rb.pCol = const_cast<std::uint8_t*>(nullMap);
        rb.szCol = nullMap != nullptr ? 32 : 0;
        oidEncode(ts, rb.oidNew);
        rb.connId = 7;
        Made m{call(24, fill), rb.oidTb, {}};
        std::memcpy(m.ver, rb.verTb, 8);
        rb.pCol = nullptr;
        rb.szCol = 0;
        return m;
    }
    // Sets the table fields of the request.
    void on(const Made& t) {
        rb.oidTb = t.id;
        std::memcpy(rb.verTb, t.ver, 8);
    }
    int tableCall(int code, const Made& t, std::int32_t w1 = 0, std::int32_t w2 = 0, std::int32_t w3 = 0, std::int32_t rec = 0) {
        on(t);
        rb.iWord2 = w2;
        rb.iWord3 = w3;
        rb.iRec = rec;
        return call(code, w1);
    }
    // Request 43 with one row of INT or NULL values.
    int insert(const Made& t, const std::vector<TbVal>& vals) {
        std::vector<unsigned char> dh(2 * vals.size());
        std::vector<unsigned char> data;
        for (std::size_t i = 0; i < vals.size(); ++i) {
            if (vals[i].null) {
                lePut16(dh.data() + 2 * i, VK_NULL);
            } else {
                lePut16(dh.data() + 2 * i, static_cast<std::uint16_t>(VK_INT | 4));
                data.resize(data.size() + 4);
                lePut32(data.data() + data.size() - 4, static_cast<std::uint32_t>(vals[i].v));
            }
        }
        on(t);
        rb.oidRec = OID{};
        rb.iRec = 1;
        rb.nCol = static_cast<std::int32_t>(vals.size());
        rb.pCol = nullptr;
        rb.pPr = nullptr;
        rb.pDh = dh.data();
        rb.szDh = static_cast<std::int32_t>(dh.size());
        rb.pRec = data.empty() ? nullptr : data.data();
        rb.szRec = static_cast<std::int32_t>(data.size());
        rb.pOid = nullptr;
        rb.nDone = 0;
        int rc = call(RQ_INSERT);
        rb.pDh = nullptr;
        rb.pRec = nullptr;
        rb.szRec = 0;
        return rc;
    }
    // Request 29 over the listed columns; the index id.
    OID index(Made& t, std::vector<std::uint8_t> cols, bool unique) {
        on(t);
        rb.nCol = static_cast<std::int32_t>(cols.size());
        rb.pCol = cols.data();
        rb.szCol = static_cast<std::int32_t>(cols.size());
        rb.iWord2 = 100;
        EXPECT_EQ(call(29, unique ? 9 : 10), 0);
        rb.pCol = nullptr;
        rb.szCol = 0;
        std::memcpy(t.ver, rb.verTb, 8);
        return rb.oidAux;
    }
    // Request 33: the child's columns referring to the parent's index.
    int foreignKey(Made& child, const OID& parentIx, std::vector<std::uint8_t> cols) {
        on(child);
        rb.oidAux = parentIx;
        rb.nCol = static_cast<std::int32_t>(cols.size());
        rb.pCol = cols.data();
        rb.szCol = static_cast<std::int32_t>(cols.size());
        int rc = call(33, 0);
        rb.pCol = nullptr;
        rb.szCol = 0;
        std::memcpy(child.ver, rb.verTb, 8);
        return rc;
    }

    // A catalog row as the page holds it.
    std::vector<unsigned char> pageRow(const OID& id, std::size_t n) {
        unsigned char* pg = nullptr;
        EXPECT_EQ(pageGet(act, 0, id.pno, &pg, PG_READ), 0);
        std::vector<unsigned char> v(n);
        unsigned char* r = pg != nullptr ? caRowOfSlot(pg, id.slo, n) : nullptr;
        EXPECT_NE(r, nullptr);
        if (r != nullptr) std::memcpy(v.data(), r, n);
        if (pg != nullptr) pageUnpin(act, pg);
        return v;
    }
    // Overwrites bytes of a catalog row on its page, as damage would.
    void poke(const OID& id, std::size_t rowSize, int off, const std::vector<unsigned char>& bytes) {
        unsigned char* pg = nullptr;
        ASSERT_EQ(pageGet(act, 0, id.pno, &pg, PG_READ), 0);
        unsigned char* r = caRowOfSlot(pg, id.slo, rowSize);
        ASSERT_NE(r, nullptr);
        std::memcpy(r + off, bytes.data(), bytes.size());
        bufSetDirty(act, bufFrameOf(act, pg));
        ASSERT_EQ(pageUnpin(act, pg), 0);
        // The transaction's cached copies must not hide the change.
        ASSERT_EQ(caFlushSerials(act, 1), 0);
    }
    ca_tb tableRow(const OID& id) {
        ca_tb t{};
        auto v = pageRow(id, CA_TB_SIZE);
        caTbDecode(v.data(), &t);
        return t;
    }
};
