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
#include "testutil/tudb.h"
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

class TabDb : public ::testing::Test, public TuTxnDb {
protected:
    static constexpr std::uint32_t kPages = 600;
    PgCoreHooks& setupHooks = memHooks;   // the page store's hooks until the catalog serves
    std::string lines;   // file lines of the database's section

    static TabDb*& current() {
        static TabDb* p = nullptr;
        return p;
    }

    void SetUp() override {
        current() = this;
        writeConfig();
        ASSERT_NO_FATAL_FAILURE(open("TBLDB", kPages, 4000));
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
        ASSERT_NO_FATAL_FAILURE(formatCatalog());
        // From here on the catalog on the pages serves the page store.
        joinStore();
    }

    void TearDown() override {
        sortSetScanOps(nullptr);
        btSetStore(nullptr);
        dbSetFoDropper(nullptr);
        close();
        current() = nullptr;
    }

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

    static int setupFile(db_act* a, std::int16_t fno, PgCatFile* out) { return memFile(a, fno, out); }

    // The catalog's first pages, the rows of files 0 (the data file) and 1
    // (the blob file, outside every tablespace) and the system tablespace.
    void formatCatalog() {
        ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
        ASSERT_NO_FATAL_FAILURE(formatCatalogPages());
        const ca_fl f0 = tuFileRow(0, 0, CA_SYSTEM_TS, OID{3, 0, 0, 0}, static_cast<std::int32_t>(kPages), dataPath());
        const ca_fl f1 = tuFileRow(1, 1, OID{}, OID{3, 0, 1, 0}, 100, dir.file("d0.bb"));
        for (const ca_fl& r : {f0, f1}) {
            unsigned char img[CA_FL_SIZE];
            caFlEncode(r, img);
            putNewRow(CA_KIND_FL, img, CA_FL_SIZE);
        }
        addTs(false, OID{3, 0, 0, 0}, static_cast<std::int32_t>(kPages));
        ASSERT_NO_FATAL_FAILURE(addCatalogTables(10, CA_SYSTEM_TS));
        ASSERT_EQ(call(RQ_COMMIT), 0);
    }

public:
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
    std::vector<unsigned char> pageRow(const OID& id, std::size_t n) { return tuCatalogRow(act, id.pno, id.slo, n); }
    // Overwrites bytes of a catalog row on its page, as damage would.
    void poke(const OID& id, std::size_t rowSize, int off, const std::vector<unsigned char>& bytes) {
        ASSERT_NO_FATAL_FAILURE(tuPokeCatalogRow(act, id.pno, id.slo, rowSize, static_cast<std::size_t>(off), bytes.data(),
                                                 bytes.size()));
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
