// Databases for the engine's tests and what the tests build in them.
//
// TuDb: a database in a temporary Windows directory, driven through the
// storage engine's entry as the SQL engine drives it: a configuration
// section of small files, the start (with creation), requests on the
// connection, and what the tests read back (system page bytes, records of a
// page, virtual system table rows).
//
// TuTxnDb: a started database put together without the engine's start, for
// the request tests that need the journal and transactions.
//
// Then the pieces the module fixtures share: row values as a request carries
// them, request block helpers, the catalog's first pages and rows written
// straight onto a page store, empty indexes, records read back, table scans
// and the check that every index matches its table. The engine library
// provides what these call (testutil links it).
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "eng/ca/carow.h"
#include "eng/db/dbapi.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbstart.h"
#include "eng/db/dbvt.h"
#include "eng/itt/itt.h"
#include "eng/jn/jnctl.h"
#include "eng/page/pghooks.h"
#include "plat/plfile.h"
#include "testutil/tutempdir.h"
#include "ut/src/utpdblk.h"
#include "ut/src/utval.h"

struct BtScanInfo;

class TuDb {
public:
    // name: the database (section) name; extra: more lines of its section.
    explicit TuDb(std::string name = "DEMO", const std::string& extra = "") : name_(std::move(name)) {
        dir_ = win_.dir().path();
        dbLifeInstall();
        configure(extra);
    }
    // The same in a directory of the caller's (a crash point's, say), which
    // also becomes the Windows directory.
    TuDb(std::string name, const std::string& extra, const std::string& dir) : name_(std::move(name)), dir_(dir) {
        ::setenv("QV_WINDIR", dir_.c_str(), 1);
        dbLifeInstall();
        configure(extra);
    }
    ~TuDb() {
        if (rb_.act != nullptr) shutdown();
    }

    // Writes the section (replacing the whole file's content for this name).
    void configure(const std::string& extra) {
        std::string text = "[" + name_ + "]\nDB_DBDIR = " + dir_ +
                           "\nDB_DBFSZ = 25\nDB_JNLSZ = 100\nDB_NBUFS = 20\nDB_NJNLB = 16\nDB_NTRAN = 4\n" + extra + "\n";
        config_ = text;
        writeConfig();
    }
    // Adds the section of another database to the same file.
    void addSection(const std::string& name) {
        others_ += "[" + name + "]\nDB_DBDIR = " + dir_ +
                   "\nDB_DBFSZ = 25\nDB_JNLSZ = 100\nDB_NBUFS = 15\nDB_NJNLB = 16\nDB_NTRAN = 2\n";
        writeConfig();
    }

    // Request 1 (create: start option 25) for the database name, user and
    // lock time-out; the request's status.
    int start(bool create, const char* user = "SYSTEM", std::int32_t timeout = -1) {
        return startAs(rb_, name_, create, user, timeout);
    }
    static int startAs(RB& rb, const std::string& name, bool create, const char* user = "SYSTEM",
                       std::int32_t timeout = -1) {
        rb = RB{};
        rb.mark = RB_MARK;
        rb.code = RQ_START;
        setName(rb, name, user);
        rb.iWord1 = create ? DB_START_CREATE : 0;
        rb.iWord2 = timeout;
        db_call1(&rb);
        return rb.status;
    }
    // Request 5 on a block of its own.
    int connect(RB& rb, const char* user, std::int32_t timeout = -1) {
        rb = RB{};
        rb.mark = RB_MARK;
        rb.code = RQ_CONNECT;
        setName(rb, name_, user);
        rb.iWord2 = timeout;
        db_call1(&rb);
        return rb.status;
    }
    // A request on the connection; its status.
    int call(int code, std::int32_t iWord1 = 0) { return callOn(rb_, code, iWord1); }
    static int callOn(RB& rb, int code, std::int32_t iWord1 = 0) {
        rb.code = code;
        rb.iWord1 = iWord1;
        if (db_call1(&rb) != 0 && rb.status == 0) return -1;
        return rb.status;
    }
    int shutdown() { return call(RQ_SHUTDOWN); }
    // Clears the argument fields that requests read, so that one request's
    // arguments never reach the next.
    static void clearArgs(RB& r) {
        r.pCol = nullptr;
        r.szCol = 0;
        r.pDh = nullptr;
        r.szDh = 0;
        r.pRec = nullptr;
        r.szRec = 0;
        r.pOid = nullptr;
        r.szOid = 0;
        r.pPred = nullptr;
        r.szPred = 0;
        r.pPr = nullptr;
        r.oidAux = OID{};
    }
    // Forgets the connection without a shutdown: the files stay as a crash
    // of the process would leave them.
    void abandon() { rb_.act = nullptr; }

    RB& rb() { return rb_; }
    db_act* act() { return rb_.act; }
    const std::string& dir() const { return dir_; }
    std::string file(const std::string& n) const { return dir_ + "/" + n; }
    std::string dataFile() const { return file(name_ + ".DB"); }
    std::string blobFile() const { return file(name_ + ".BB"); }
    const std::string& name() const { return name_; }

    // Page pno of the data file as it is on disk.
    std::vector<unsigned char> rawPage(std::uint32_t pno) const {
        std::vector<unsigned char> b(4096, 0);
        PlFile f = PL_NO_FILE;
        if (plFileOpen(dataFile().c_str(), PL_OPEN_READ, &f) != 0) return b;
        std::size_t done = 0;
        plFileRead(f, b.data(), b.size(), static_cast<std::int64_t>(pno) * 4096, &done);
        plFileClose(f);
        return b;
    }
    // Whether bytes occur anywhere in page pno on disk.
    bool pageHolds(std::uint32_t pno, const std::string& bytes) const {
        auto b = rawPage(pno);
        return std::search(b.begin(), b.end(), bytes.begin(), bytes.end()) != b.end();
    }

    // The rows of a virtual system table (slot 1-4), each as its directory
    // and values; the status of the open.
    struct Row {
        std::vector<std::uint16_t> dir;
        std::vector<unsigned char> rec;  // the record: directory, then values
    };
    int virtualRows(int slot, std::vector<Row>* rows) {
        rows->clear();
        RB& rb = rb_;
        rb.oidTb = OID{0, 0, static_cast<std::uint8_t>(slot), 0};
        int rc = dbVtOpen(rb.act);
        if (rc != 0) return rc;
        IttCb* cb = nullptr;
        OID id = rb.oidTb;
        if ((rc = ittFind(rb.act, id, &cb)) != 0) return rc;
        IttScan* sc = nullptr;
        if ((rc = ittScanOpen(rb.act, cb, &sc)) != 0) return rc;
        const unsigned char* dir = nullptr;
        const unsigned char* base = nullptr;
        OID rid{};
        while (ittScanNext(rb.act, sc, &dir, &base, &rid) == 0) {
            Row r;
            const int dl = dir[0] | (dir[1] << 8);
            for (int i = 0; i < dl / 2; ++i) r.dir.push_back(static_cast<std::uint16_t>(dir[2 * i] | (dir[2 * i + 1] << 8)));
            const int end = r.dir.back() & 0xFFF;
            r.rec.assign(base, base + end);
            rows->push_back(r);
        }
        ittScanClose(rb.act, sc);
        return ittDrop(rb.act, id);
    }

private:
    void writeConfig() {
        FILE* f = std::fopen(file("qvconfig.ini").c_str(), "w");
        if (f == nullptr) return;
        std::fputs((config_ + others_).c_str(), f);
        std::fclose(f);
    }
    static void setName(RB& rb, const std::string& name, const char* user) {
        static thread_local char buf[128];
        std::memset(buf, 0, sizeof buf);
        std::memcpy(buf, name.c_str(), name.size());
        std::size_t n = std::strlen(user);
        std::memcpy(buf + name.size() + 1, user, n < 8 ? n + 1 : 8);
        rb.pRec = buf;
        rb.szRec = static_cast<std::int32_t>(name.size() + 1 + 8);
    }

    TuWinDirScope win_;
    std::string name_;
    std::string dir_;
    std::string config_;
    std::string others_;
    RB rb_{};
};

// Database memory of size bytes for the database name (at most 8 letters)
// with frames of frameBytes and a fresh serial; 0 or the error.
int tuAllocDb(std::size_t size, const char* name, std::int32_t frameBytes, dbMain** out);
// A fresh activity of dbm with its request block and connection.
void tuBindAct(dbMain* dbm, db_act* act, RB* rb, CON* con);

// A connection of boot's database from its pools, with the request block
// rb (which it does not point back at); nullptr when the pools are spent.
db_act* tuConnect(db_act* boot, RB* rb);

// Starts a fresh journal of nFiles files "jn<i>.JNL" in dir of blocks blocks
// each with a ring of ring blocks, naming them in names; 0 or the error.
int tuStartJournal(db_act* boot, const TuTempDir& dir, char (*names)[JN_NAME_MAX], int nFiles, std::int32_t blocks,
                   std::int32_t ring);

// A started database without the engine's start: database memory and its
// pools, transactions, the file hash, a buffer pool joined to a journal of
// two files, the temporary-table file, a connection, and data file 0. Until
// the catalog on its pages can serve, file 0 and the system tablespace are
// known from memory. A fixture derives from it, opens it in its SetUp and
// installs the requests it tests; close() undoes it all.
class TuTxnDb {
public:
    TuTxnDb() = default;
    ~TuTxnDb() { close(); }
    TuTxnDb(const TuTxnDb&) = delete;
    TuTxnDb& operator=(const TuTxnDb&) = delete;

    // One request through the engine's entry, bracketed as a statement; its status.
    int call(int code, std::int32_t iWord1 = 0);

protected:
    // The database name (at most 8 letters), data file 0 of pages pages and
    // journal files of jnBlocks blocks each. Fails the test on a fault.
    void open(const char* name, std::uint32_t pages, std::int32_t jnBlocks);
    // Stops the journal and everything else open() started; safe to repeat.
    void close();
    // The page store's writes go to the journal, the catalog serves its rows.
    void joinStore();
    // A connection from the database's pools, the request block's.
    void connect();
    std::string dataPath() const { return dir.file("d0.db"); }

    // The five catalogs' first pages, in the running transaction.
    void formatCatalogPages();
    // The catalogs' own table rows: they take the first slots of the table
    // catalog, so that their ids, which own the catalog pages, never name a
    // user table.
    void addCatalogTables(int nCol, const OID& ts);
    // A free row of the catalog written with img; its OID.
    OID putNewRow(int kind, const unsigned char* img, std::size_t n);
    // A tablespace row; its OID.
    OID addTs(bool extensible, const OID& firstFile = OID{}, std::int32_t nPage = 0);

    // The catalog's answer for file 0 while it is known from memory.
    static int memFile(db_act* a, std::int16_t fno, PgCatFile* out);

    TuWinDirScope win;
    TuTempDir dir;
    dbMain* dbm = nullptr;
    db_act boot{};
    RB rb{};
    db_act* act = nullptr;
    char names[2][JN_NAME_MAX]{};
    PgCoreHooks memHooks{};   // the page store's hooks until the catalog serves

private:
    static TuTxnDb*& current();

    std::uint32_t pages_ = 0;
};

// A value of a row: kind and bytes; NULL without bytes.
struct TuVal {
    std::uint16_t kind;
    std::vector<unsigned char> bytes;
};
TuVal tuInt(std::int32_t v);
TuVal tuText(const std::string& s);
inline TuVal tuNull() { return TuVal{VK_NULL, {}}; }

// Rows in the request's separate-directory layout: per-row directories and
// packed data.
struct TuRowSet {
    int nCol = 0;
    std::vector<unsigned char> dh, data;
    int count = 0;
    TuRowSet() = default;
    explicit TuRowSet(const std::vector<std::vector<TuVal>>& rows) {
        for (const auto& r : rows) add(r);
    }
    void add(const std::vector<TuVal>& vals);
};

// A column of a record image (directory, then values) as an INT.
std::int32_t tuIntCol(const std::vector<unsigned char>& rec, int c);
// The length of a column of a record image; -1 beyond its directory.
int tuColLen(const std::vector<unsigned char>& rec, int c);
// A map key for a row id.
inline std::uint64_t tuOidKey(const OID& o) {
    return (std::uint64_t{o.pno} << 24) | (std::uint64_t{static_cast<std::uint16_t>(o.fno)} << 8) | o.slo;
}

// A compiled predicate text.
struct TuPred {
    std::vector<std::uint64_t> store = std::vector<std::uint64_t>(1024);
    std::int16_t len = 0;
    PredBlock* block() { return reinterpret_cast<PredBlock*>(store.data()); }
};
int tuCompilePred(TuPred* p, const char* text, int keyCols = 0, int unique = 0, const std::uint8_t* keyBytes = nullptr,
                  int direction = 6);

// Request blocks. Clears what one row request leaves behind and names the table.
void tuClearRequest(RB* rb, const OID& tb);
// The rows' column count, directories and data.
void tuSetRows(RB* rb, const TuRowSet& rows);
// The column list (none for nullptr).
void tuSetCols(RB* rb, const std::vector<std::uint8_t>* cols);
// Row ids as a request's OID list.
std::vector<unsigned char> tuOidList(const std::vector<OID>& oids);
// Request 43 with rows (values for the columns cols lists, if any); the ids
// of the rows it inserted are added to oids (when given).
int tuInsert(db_act* act, const OID& tb, const TuRowSet& rows, std::vector<OID>* oids = nullptr,
             const std::uint8_t* cols = nullptr);

// The catalog on a page store's file 0: pages 1-6 taken (2-6 by the five
// catalogs, page 1 by page1Owner) and the catalogs' first pages formatted.
void tuFormatCatalogPages(db_act* act, const OID& page1Owner = OID{});
// Writes bytes at off into the row of size rowSize at a catalog slot, as
// damage or a test's set-up would: straight into the page, marked changed.
void tuPokeCatalogRow(db_act* act, std::uint32_t pno, int slot, std::size_t rowSize, std::size_t off,
                      const unsigned char* bytes, std::size_t n);
inline void tuPutCatalogRow(db_act* act, std::uint32_t pno, int slot, const unsigned char* img, std::size_t n) {
    tuPokeCatalogRow(act, pno, slot, n, 0, img, n);
}
// A copy of a catalog row as it stands on its page.
std::vector<unsigned char> tuCatalogRow(db_act* act, std::uint32_t pno, int slot, std::size_t n);
// A file row in use.
ca_fl tuFileRow(std::int16_t fno, std::int16_t kind, const OID& ts, const OID& next, std::int32_t size,
                const std::string& name);
// A table row in use in tablespace ts with nCol columns, the listed ones NOT NULL.
ca_tb tuTableRow(const OID& ts, int nCol, const std::vector<int>& notNull = {});
// The row written into a free slot of the table catalog; its id.
OID tuNewTable(db_act* act, const ca_tb& t);
// An empty index on cols in tablespace ts, first in the table's chain; its id.
OID tuNewIndex(db_act* act, const OID& tb, const OID& ts, const std::vector<std::uint8_t>& cols, bool unique);

// A row and its record image (directory, then values).
using TuRecord = std::pair<OID, std::vector<unsigned char>>;
// The record image of a row; empty when the row cannot be read.
std::vector<unsigned char> tuRecord(db_act* act, const OID& tb, const OID& r);
// Every row a table scan meets, by tuOidKey.
std::map<std::uint64_t, TuRecord> tuScanRows(db_act* act, const OID& tb);
// The key of a row in the index info describes; 0 or the error.
int tuRowKey(db_act* act, BtScanInfo* info, const TuRecord& row, unsigned char* key, int* len);
// Every index of the table holds the key of each row, and as many entries as rows.
void tuExpectIndexesMatch(db_act* act, const OID& tb, const std::vector<TuRecord>& rows);
// The blobs a table owns as the pages and frames hold them now: the small
// blobs' value records on its data pages and its huge blobs (the distinct
// blobs its frames in the blob files name). -1 when the walk fails.
std::int64_t tuTableBlobs(db_act* act, const OID& tb);
