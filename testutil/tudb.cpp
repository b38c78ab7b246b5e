/*
 * Builds a working database inside a test process and offers short ways to fill and inspect it.
 * TuTxnDb::open lays down memory, pools, hooks, file 0 and the journal in an order where each step
 * uses the earlier ones, and close takes them down again. The request helpers fill a shared RB
 * that the engine calls then read. The record readers return one form, the column directory
 * followed by the data, which tuIntCol, tuColLen and tuRowKey expect. Several calls hand back
 * pointers into pinned pages, so each such use ends with pageUnpin.
 */
#include "testutil/tudb.h"

#include <gtest/gtest.h>

#include <set>

#include "eng/blob/bb.h"
#include "eng/blob/bbfr.h"
#include "eng/bt/bt.h"
#include "eng/bt/btfmt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btload.h"
#include "eng/bt/btstoreng.h"
#include "eng/bt/btupd.h"
#include "eng/bt/fkrow.h"
#include "eng/buf/buf.h"
#include "eng/buf/bufjn.h"
#include "eng/ca/cacat.h"
#include "eng/db/dbcore.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbins.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/jn/jnpass.h"
#include "eng/jn/jnpgwr.h"
#include "eng/jn/jnstart.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pgstore.h"
#include "eng/pe/pe.h"
#include "eng/scan/scan.h"
#include "eng/sm/sm.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"
#include "testutil/tupgstore.h"
#include "ut/src/utpdtext.h"

// ---- Database memory.

int tuAllocDb(std::size_t size, const char* name, std::int32_t frameBytes, dbMain** out) {
    const int rc = dbAllocDcca(size, out);
    if (rc != 0) return rc;
    dbMain* dbm = *out;
    // The name is stored without its NUL, its length in nameLen; the caller must pass one that
    // fits dbm->name.
    const std::size_t n = std::strlen(name);
    std::memcpy(dbm->name, name, n);
    dbm->nameLen = static_cast<decltype(dbm->nameLen)>(n);
    dbm->frameSize = frameBytes;
    utInitSerial(&dbm->serial);
    return 0;
}

// Clears and links blocks that belong to the caller and must outlive the use of act. Unlike
// tuConnect, it takes nothing from the pools and enters nothing in the lists of dbm.
void tuBindAct(dbMain* dbm, db_act* act, RB* rb, CON* con) {
    *act = db_act{};
    act->mark = DB_ACT_MARK;
    act->dbm = dbm;
    *rb = RB{};
    rb->mark = RB_MARK;
    act->rb = rb;
    *con = CON{};
    con->mark = CON_MARK;
    act->con = con;
}

// The new act and con come from the pools and go to the head of the lists of dbm. boot is needed
// because the pool calls themselves want an act. The act keeps pointers to rb and to its brk, so
// rb must live as long as the act.
db_act* tuConnect(db_act* boot, RB* rb) {
    dbMain* dbm = boot->dbm;
    void* a = nullptr;
    void* c = nullptr;
    EXPECT_EQ(utcbGet(boot, &dbm->actPool, &a), 0);
    EXPECT_EQ(utcbGet(boot, &dbm->conPool, &c), 0);
    if (a == nullptr || c == nullptr) return nullptr;
    db_act* act = static_cast<db_act*>(a);
    CON* con = static_cast<CON*>(c);
    con->connNo = 1;
    con->next = dbm->conList;
    dbm->conList = con;
    act->dbm = dbm;
    act->con = con;
    act->rb = rb;
    act->brk = &rb->brk;
    act->next = dbm->actList;
    dbm->actList = act;
    return act;
}

int tuStartJournal(db_act* boot, const TuTempDir& dir, char (*names)[JN_NAME_MAX], int nFiles, std::int32_t blocks,
                   std::int32_t ring) {
    for (int i = 0; i < nFiles; ++i) {
        const std::string p = dir.file("jn" + std::to_string(i) + ".JNL");
        // Clearing first and copying at most JN_NAME_MAX - 1 bytes keeps the name ended by a NUL
        // even when the path is cut.
        std::memset(names[i], 0, JN_NAME_MAX);
        std::strncpy(names[i], p.c_str(), JN_NAME_MAX - 1);
    }
    JnStartArgs a = jnDefaultStartArgs();
    a.names = names;
    a.nFiles = nFiles;
    a.blocksPerFile = blocks;
    a.ringBlocks = ring;
    a.format = 1;
    return jnStart(boot, a, nullptr);
}

// ---- The started database without the engine's start.

TuTxnDb*& TuTxnDb::current() {
    // The catalog hooks are plain functions without an object argument, so memFile finds its
    // database here. The slot holds one pointer: a second open takes the place of the first.
    static TuTxnDb* p = nullptr;
    return p;
}

int TuTxnDb::memFile(db_act* a, std::int16_t fno, PgCatFile* out) {
    // Only file 0 is known from memory; any other number answers error 604.
    if (fno != 0) return engRetErr(a, 604, "tudb", -1, fno, -1, -1);
    *out = PgCatFile{};
    out->row = OID{3, 0, 0, 0};
    out->fno = 0;
    out->nextFile = out->row;
    out->pages = static_cast<std::int32_t>(current()->pages_);
    std::snprintf(out->name, sizeof out->name, "%s", current()->dataPath().c_str());
    return 0;
}

void TuTxnDb::open(const char* name, std::uint32_t pages, std::int32_t jnBlocks) {
    current() = this;
    pages_ = pages;
    ASSERT_EQ(tuAllocDb(16 << 20, name, 16 * 1024, &dbm), 0);
    dbm->state = DB_ST_STARTED;
    // boot is filled by hand, because the pools that connect takes its act and con from are only
    // set up with its help.
    boot.mark = DB_ACT_MARK;
    boot.dbm = dbm;
    boot.rb = &rb;
    rb.mark = RB_MARK;
    ASSERT_EQ(dbInitPools(&boot, dbm), 0);
    ASSERT_EQ(tranInit(&boot, 8), 0);
    ASSERT_EQ(filInitHash(&boot), 0);
    ASSERT_EQ(pageInit(&boot, 256), 0);
    connect();
    joinStore();
    // Until its rows are on the pages, file 0 and the system tablespace are
    // known from here.
    memHooks = *pgHooks();
    // Only the catalog answers are replaced; the copy keeps the hooks that joinStore has just
    // installed. Copying before joinStore would lose them, as it resets the hooks first.
    memHooks.catFile = &memFile;
    memHooks.catFileRow = [](db_act* a, const OID&, PgCatFile* out) { return memFile(a, 0, out); };
    memHooks.catTs = [](db_act*, const OID&, PgCatTs* out) {
        *out = PgCatTs{0, OID{3, 0, 0, 0}};
        return 0;
    };
    // A new page count is accepted and dropped: memFile goes on answering with pages_.
    memHooks.catSetFilePages = [](db_act*, const OID&, std::int32_t) { return 0; };
    pgSetHooks(&memHooks);
    std::uint32_t units = pages;
    fc* f = nullptr;
    const std::string path = dataPath();
    ASSERT_EQ(filAdd(act, 0, 0, FIL_CREATE, path.c_str(), static_cast<int>(path.size()), &units, &f), 0);
    ASSERT_EQ(peExtendData(act, 0, f, 0, pages), 0);
    // The control block gets its full size once the extension has succeeded, and without FC_NEW it
    // no longer passes for a file being created.
    f->nUnits = pages;
    f->flags &= static_cast<std::uint8_t>(~FC_NEW);
    ASSERT_EQ(tuStartJournal(&boot, dir, names, 2, jnBlocks, 16), 0);
    ASSERT_EQ(ittConfigure(&boot, dir.file("tmp.TMP").c_str(), 0), 0);
}

void TuTxnDb::close() {
    // dbm is cleared at the end of close, so a second call returns here.
    if (dbm == nullptr) return;
    // Transactions end first, while the journal and the files still work. The memory of dbm goes
    // last, since the steps before it still use it.
    if (act != nullptr) {
        EXPECT_EQ(tranShutdown(act), 0);
        tranForgetConnection(act->con);
    }
    ittShutdown(&boot);
    jnStop(&boot);
    // boot stands in when no connection was made, so the files are closed in that case too.
    filCloseAll(act != nullptr ? act : &boot);
    pgStoreDetach(dbm);
    pgSetHooks(nullptr);
    dbResetHandlers();
    dbSetCoreOps(nullptr);
    dbReleaseDatabase(dbm);
    dbm = nullptr;
    act = nullptr;
    // Cleared only when it still points here, so closing an older database does not take the
    // pointer from a newer one.
    if (current() == this) current() = nullptr;
}

void TuTxnDb::joinStore() {
    // The reset comes first because the installs below add to the hooks in force. It also puts
    // memHooks out of use, so after a later call the catalog must be on its pages.
    pgSetHooks(nullptr);
    bufInstallJournal();
    jnInstallPageWrites();
    jnInstallRecoveryOps();
    caInstall();
}

void TuTxnDb::connect() {
    act = tuConnect(&boot, &rb);
    ASSERT_NE(act, nullptr);
    // tuConnect links the act to rb; this is the link back.
    rb.act = act;
}

int TuTxnDb::call(int code, std::int32_t iWord1) {
    rb.code = code;
    rb.iWord1 = iWord1;
    rb.act = act;
    // Codes up to and including RQ_ROLLBACK_SAVEPOINT go out without the flag; higher ones begin a
    // bracket.
    rb.stmtFlags = code > RQ_ROLLBACK_SAVEPOINT ? RB_BRACKET_BEGIN : 0;
    // Two results are kept apart: db_call1 itself must return 0, while the outcome of the request
    // is in rb.status and goes to the caller.
    EXPECT_EQ(db_call1(&rb), 0);
    return rb.status;
}

void TuTxnDb::formatCatalogPages() {
    for (int kind = 0; kind < CA_NKINDS; ++kind) {
        OID owner = caPageOwner(kind);
        std::int16_t fno = 0;
        std::uint32_t pno = caFirstPage(kind);
        ASSERT_EQ(peGetPage(act, CA_SYSTEM_TS, &owner, 1, &fno, &pno, 0), 0);
        // The catalog pages have fixed numbers, so getting any other page than the one asked for
        // is a failure.
        ASSERT_EQ(pno, caFirstPage(kind));
        unsigned char* pg = nullptr;
        ASSERT_EQ(pageGet(act, 0, pno, &pg, PG_NEW), 0);
        ASSERT_EQ(caFormatCatalogPage(act, pg, kind, OID{}), 0);
        ASSERT_EQ(pageUnpin(act, pg), 0);
    }
}

void TuTxnDb::addCatalogTables(int nCol, const OID& ts) {
    for (int kind = 0; kind < CA_NKINDS; ++kind) {
        ca_tb t{};
        t.inUse = CA_ROW_USED;
        t.system = 1;
        t.nCol = static_cast<std::uint8_t>(nCol);
        t.oidTs = ts;
        unsigned char img[CA_TB_SIZE];
        caTbEncode(t, img);
        const OID id = putNewRow(CA_KIND_TB, img, CA_TB_SIZE);
        // The pages of each kind are owned by the id of its table row. That holds only if these
        // rows are the first ones added, in the order of the kinds.
        ASSERT_TRUE(oidEqual(id, caPageOwner(kind)));
    }
}

OID TuTxnDb::putNewRow(int kind, const unsigned char* img, std::size_t n) {
    OID id{};
    unsigned char* row = nullptr;
    std::int32_t counter = 0;
    // The row lies on a page that stays pinned until the unpin below. When none is found the
    // expectation has failed and the id is returned as it stands.
    EXPECT_EQ(caGetFreeRow(act, kind, &id, &counter, &row), 0);
    if (row == nullptr) return id;
    EXPECT_EQ(pgHooks()->smWriteBytes(act, row, img, static_cast<int>(n)), 0);
    EXPECT_EQ(pageUnpin(act, row), 0);
    return id;
}

OID TuTxnDb::addTs(bool extensible, const OID& firstFile, std::int32_t nPage) {
    unsigned char img[CA_TS_SIZE];
    caTsEncode(ca_ts{CA_ROW_USED, static_cast<std::int16_t>(extensible ? 1 : 0), nPage, firstFile}, img);
    return putNewRow(CA_KIND_TS, img, CA_TS_SIZE);
}

// ---- Row values and request blocks.

TuVal tuInt(std::int32_t v) {
    TuVal x{VK_INT, std::vector<unsigned char>(4)};
    lePut32(x.bytes.data(), static_cast<std::uint32_t>(v));
    return x;
}

TuVal tuText(const std::string& s) { return TuVal{VK_CHAR, std::vector<unsigned char>(s.begin(), s.end())}; }

// Each value adds a two-byte directory word, kind and length joined by OR, so the length must stay
// below the kind's bits. A row of 5 and "ab" adds VK_INT | 4, VK_CHAR | 2 and 6 data bytes. nCol
// is that of the last row added, so the rows of a set need the same number of columns.
void TuRowSet::add(const std::vector<TuVal>& vals) {
    nCol = static_cast<int>(vals.size());
    for (const TuVal& v : vals) {
        unsigned char w[2];
        lePut16(w, static_cast<std::uint16_t>(v.kind | v.bytes.size()));
        dh.insert(dh.end(), w, w + 2);
        data.insert(data.end(), v.bytes.begin(), v.bytes.end());
    }
    ++count;
}

std::int32_t tuIntCol(const std::vector<unsigned char>& rec, int c) {
    // Columns count from 1, and the low 12 bits of word c - 1 are the column's offset from the
    // start of the record.
    const int s = leGet16(rec.data() + 2 * (c - 1)) & 0x0FFF;
    return static_cast<std::int32_t>(leGet32(rec.data() + s));
}

int tuColLen(const std::vector<unsigned char>& rec, int c) {
    // The first column starts where the directory ends, so word 0 also gives the directory's
    // length. With words 6, 10, 12 column 1 has 4 bytes and column 2 has 2; column 3 has no end
    // word (6 >= 6) and gives -1.
    const int hl = leGet16(rec.data()) & 0x0FFF;
    if (2 * c >= hl) return -1;
    return (leGet16(rec.data() + 2 * c) & 0x0FFF) - (leGet16(rec.data() + 2 * (c - 1)) & 0x0FFF);
}

int tuCompilePred(TuPred* p, const char* text, int keyCols, int unique, const std::uint8_t* keyBytes, int direction) {
    // The size is passed in bytes, 8 for each element of store.
    return utGetPred(text, p->store.data(), static_cast<std::int32_t>(p->store.size() * 8), &p->len,
                     static_cast<std::int16_t>(keyCols), static_cast<std::int16_t>(unique), keyBytes,
                     static_cast<std::int16_t>(direction));
}

// The same RB serves one request after another, so pointers and sizes of the last one must go.
// code, nCol, iRec and nDone are not touched; the caller sets what its request needs.
void tuClearRequest(RB* rb, const OID& tb) {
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

// The request only borrows the vectors, so rows must stay alive and unchanged until the call is
// done. The number of rows is not set here; tuInsert puts it in iRec.
void tuSetRows(RB* rb, const TuRowSet& rows) {
    rb->nCol = rows.nCol;
    rb->pDh = const_cast<unsigned char*>(rows.dh.data());
    rb->szDh = static_cast<std::int32_t>(rows.dh.size());
    rb->pRec = const_cast<unsigned char*>(rows.data.data());
    rb->szRec = static_cast<std::int32_t>(rows.data.size());
}

void tuSetCols(RB* rb, const std::vector<std::uint8_t>* cols) {
    rb->pCol = cols != nullptr ? const_cast<std::uint8_t*>(cols->data()) : nullptr;
    rb->szCol = cols != nullptr ? static_cast<std::int32_t>(cols->size()) : 0;
}

std::vector<unsigned char> tuOidList(const std::vector<OID>& oids) {
    std::vector<unsigned char> o(oids.size() * 8);
    for (std::size_t i = 0; i < oids.size(); ++i) oidEncode(oids[i], o.data() + 8 * i);
    return o;
}

int tuInsert(db_act* act, const OID& tb, const TuRowSet& rows, std::vector<OID>* oids, const std::uint8_t* cols) {
    RB* rb = act->rb;
    std::vector<unsigned char> out(static_cast<std::size_t>(rows.count) * 8);
    tuClearRequest(rb, tb);
    rb->iRec = rows.count;
    tuSetRows(rb, rows);
    rb->pCol = const_cast<std::uint8_t*>(cols);
    rb->pOid = out.data();
    rb->szOid = static_cast<std::int32_t>(out.size());
    const int rc = dbInsert(act);
    // The ids of nDone rows are decoded whatever rc is, and are added behind what oids already
    // holds.
    if (oids != nullptr)
        for (int i = 0; i < rb->nDone; ++i) oids->push_back(oidDecode(out.data() + 8 * i));
    return rc;
}

// ---- The catalog on a page store.

void tuFormatCatalogPages(db_act* act, const OID& page1Owner) {
    for (std::uint32_t p = 1; p <= 6; ++p) {
        unsigned char* e = nullptr;
        ASSERT_EQ(peGetEntry(act, 0, p, &e, PG_READ), 0);
        // Page 1 goes to the owner given; pages 2 to 6 go to kinds 0 to 4, so page 4 belongs to
        // kind 2. The entries are written directly, without asking the page allocator for pages.
        ASSERT_EQ(peSetEntry(act, e, PE_ALLOC, p == 1 ? page1Owner : caPageOwner(static_cast<int>(p) - 2), 1), 0);
        ASSERT_EQ(pageUnpin(act, e), 0);
    }
    for (int k = 0; k < CA_NKINDS; ++k) {
        unsigned char* pg = nullptr;
        ASSERT_EQ(pageGet(act, 0, caFirstPage(k), &pg, PG_NEW), 0);
        ASSERT_EQ(caFormatCatalogPage(act, pg, k, OID{}), 0);
        ASSERT_EQ(pageUnpin(act, pg), 0);
    }
}

void tuPokeCatalogRow(db_act* act, std::uint32_t pno, int slot, std::size_t rowSize, std::size_t off,
                      const unsigned char* bytes, std::size_t n) {
    unsigned char* pg = nullptr;
    ASSERT_EQ(pageGet(act, 0, pno, &pg, PG_READ), 0);
    unsigned char* r = caRowOfSlot(pg, slot, rowSize);
    if (r == nullptr) {
        // FAIL returns at once, so the pin has to be given back before it.
        pageUnpin(act, pg);
        FAIL() << "no row " << slot << " of size " << rowSize << " on page " << pno;
    }
    std::memcpy(r + off, bytes, n);
    // The bytes were copied straight into the buffer, past the write hook that putNewRow uses, so
    // the frame has to be marked as changed by hand.
    bufSetDirty(act, bufFrameOf(act, pg));
    ASSERT_EQ(pageUnpin(act, pg), 0);
}

std::vector<unsigned char> tuCatalogRow(db_act* act, std::uint32_t pno, int slot, std::size_t n) {
    unsigned char* pg = nullptr;
    EXPECT_EQ(pageGet(act, 0, pno, &pg, PG_READ), 0);
    // A failure still yields n zero bytes, so a caller may index the result after the expectation
    // has failed.
    std::vector<unsigned char> v(n);
    unsigned char* r = pg != nullptr ? caRowOfSlot(pg, slot, n) : nullptr;
    EXPECT_NE(r, nullptr);
    if (r != nullptr) std::memcpy(v.data(), r, n);
    if (pg != nullptr) pageUnpin(act, pg);
    return v;
}

ca_fl tuFileRow(std::int16_t fno, std::int16_t kind, const OID& ts, const OID& next, std::int32_t size,
                const std::string& name) {
    ca_fl f{};
    f.state = CA_ROW_USED;
    f.kind = kind;
    f.fileNo = fno;
    f.oidTs = ts;
    f.oidNext = next;
    f.size = size;
    std::snprintf(f.name, sizeof f.name, "%s", name.c_str());
    return f;
}

void TuCatalogDb::openCatalog(std::uint32_t pages, const OID& page1Owner) {
    btSetStore(btEngineStore());
    ts = s.addTs(true);
    ASSERT_EQ(s.addFile(ts, 0, 0, pages), 0);
    // An ASSERT in the helper returns only from the helper; the wrapper makes openCatalog stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(tuFormatCatalogPages(act, page1Owner));
}

void TuCatalogDb::closeCatalog() {
    EXPECT_EQ(caFlushSerials(act, 1), 0);
    // A pin left over here means that some call got a page and did not give it back.
    EXPECT_EQ(bufMaxPins(act), 0);
    btSetStore(nullptr);
}

ca_tb tuTableRow(const OID& ts, int nCol, const std::vector<int>& notNull) {
    ca_tb t{};
    t.inUse = 1;
    t.oidTs = ts;
    t.nCol = static_cast<std::uint8_t>(nCol);
    for (int c : notNull) caTbSetNotNull(&t, c);
    return t;
}

OID tuNewTable(db_act* act, const ca_tb& t) {
    OID id{};
    std::int32_t counter = 0;
    unsigned char* r = nullptr;
    EXPECT_EQ(caGetFreeRow(act, CA_KIND_TB, &id, &counter, &r), 0);
    if (r == nullptr) return id;
    caTbEncode(t, r);
    EXPECT_EQ(pageUnpin(act, r), 0);
    return id;
}

OID tuNewIndex(db_act* act, const OID& tb, const OID& ts, const std::vector<std::uint8_t>& cols, bool unique) {
    ca_tb t{};
    EXPECT_EQ(fkGetTb(act, tb, &t), 0);
    ca_bt b{};
    b.inUse = 1;
    b.ncTb = t.nCol;
    b.ncBt = static_cast<std::int16_t>(cols.size());
    // A key of a non-unique index has one part more than its columns: two columns give 2 when
    // unique and 3 otherwise.
    b.ncKey = static_cast<std::int16_t>(cols.size() + (unique ? 0 : 1));
    b.oidTb = tb;
    // The new index goes to the head of the table's chain: after A and then B, the table names B,
    // and B names A.
    b.oidNxBt = t.oidBt;
    b.oidTs = ts;
    std::memcpy(b.btCols, cols.data(), cols.size());
    OID id{};
    std::int32_t counter = 0;
    unsigned char* r = nullptr;
    EXPECT_EQ(caGetFreeRow(act, CA_KIND_BT, &id, &counter, &r), 0);
    if (r == nullptr) return id;
    // The load comes before the row is encoded because it fills in oidRoot, which the row must
    // carry.
    EXPECT_EQ(btLoad(act, tb, id, ts, b.ncKey, b.btCols, b.ncBt, OID{}, &b.oidRoot, 100), 0);
    caBtEncode(b, r);
    EXPECT_EQ(pageUnpin(act, r), 0);
    // The table's row names the new index first.
    EXPECT_EQ(caGetTuple(act, CA_KIND_TB, tb, &r, CA_MODE_UPDATE), 0);
    // Byte 12 of the encoded table row is where oidBt lies; this must agree with caTbEncode.
    oidEncode(id, r + 12);
    EXPECT_EQ(pageUnpin(act, r), 0);
    return id;
}

// ---- Records, scans and indexes.

std::vector<unsigned char> tuRecord(db_act* act, const OID& tb, const OID& r) {
    unsigned char* pg = nullptr;
    unsigned char* sl = nullptr;
    const unsigned char* hdr = nullptr;
    unsigned char* base = nullptr;
    std::vector<unsigned char> out;
    // A record that cannot be read gives an empty vector and no test failure, so callers can also
    // ask whether it exists.
    if (smGetRec(act, r, tb, 0, nullptr, nullptr, &pg, &sl, &hdr, &base) != 0) return out;
    int hl = 0, end = 0;
    EXPECT_TRUE(smHdrValid(hdr, REC_MAX_LEN, true, &hl, &end));
    // Directory and data may lie in different places. Taking the directory from hdr and the rest
    // from base + hl joins them so that the offsets in the directory hold for the copy.
    out.assign(hdr, hdr + hl);
    out.insert(out.end(), base + hl, base + end);
    EXPECT_EQ(pageUnpin(act, pg), 0);
    return out;
}

std::map<std::uint64_t, TuRecord> tuScanRows(db_act* act, const OID& tb) {
    std::map<std::uint64_t, TuRecord> out;
    db_scan* sc = nullptr;
    EXPECT_EQ(scanAlloc(act, &sc), 0);
    if (sc == nullptr) return out;
    sc->kind = SCAN_TABLE;
    sc->lockMode = 2;
    sc->table = tb;
    EXPECT_EQ(scanOpen(act, sc), 0);
    int rc = 0;
    while ((rc = scanNext(act, sc)) == 0) {
        int hl = 0, end = 0;
        EXPECT_TRUE(smHdrValid(sc->recDir, REC_MAX_LEN, true, &hl, &end));
        // Copied in the form tuRecord returns, since the scan's pointers belong to the current
        // record only.
        std::vector<unsigned char> r(sc->recDir, sc->recDir + hl);
        r.insert(r.end(), sc->recBase + hl, sc->recBase + end);
        out[tuOidKey(sc->pos.cur)] = {sc->pos.cur, r};
    }
    // Any non-zero result ends the loop, so this tells the normal end from an error on the way.
    EXPECT_EQ(rc, ERR_NO_MORE_REC);
    EXPECT_EQ(scanClose(act, sc), 0);
    scanFree(sc);
    return out;
}

int tuRowKey(db_act* act, BtScanInfo* info, const TuRecord& row, unsigned char* key, int* len) {
    const unsigned char* rec = row.second.data();
    const int rc = btMakeKeyDir(act, info, rec, key, len);
    // rec is passed twice, as directory and as data, because a TuRecord holds both in one buffer.
    // The length comes from btMakeKeyDir, so the key can only be filled after it; key needs room
    // for BT_MAX_KEY bytes.
    if (rc == 0) btFillKey(info, rec, rec, row.first, key, *len);
    return rc;
}

// Follows the table's chain of indexes and looks up the key of each row in each of them. The count
// of entries afterwards catches what the lookups cannot see, entries that belong to no row.
void tuExpectIndexesMatch(db_act* act, const OID& tb, const std::vector<TuRecord>& rows) {
    ca_tb t{};
    ASSERT_EQ(fkGetTb(act, tb, &t), 0);
    for (OID ix = t.oidBt; !oidIsNull(ix);) {
        ca_bt b{};
        ASSERT_EQ(fkGetBt(act, ix, &b), 0);
        BtScanInfo* info = nullptr;
        ASSERT_EQ(btPrepScan(act, ix, &b, &info), 0);
        for (const TuRecord& r : rows) {
            unsigned char kb[BT_MAX_KEY];
            int len = 0;
            ASSERT_EQ(tuRowKey(act, info, r, kb, &len), 0);
            unsigned char* lp = nullptr;
            int slot = 0;
            EXPECT_EQ(btFind(act, info, 0, kb, kb, 0, &lp, &slot, nullptr), 0);
            // btFind can leave its leaf pinned, and the pin is given back whether or not the key
            // was found.
            if (lp != nullptr) {
                EXPECT_EQ(pageUnpin(act, lp), 0);
            }
        }
        // As many entries as rows.
        unsigned char* lp = nullptr;
        int slot = 0;
        unsigned char any = 0;
        const int rc = btFind(act, info, 0, nullptr, &any, 0, &lp, &slot, nullptr);
        ASSERT_TRUE(rc == 0 || rc == ERR_NO_MORE_REC);
        std::size_t n = 0;
        // The loop counts the current entry before it steps, so a leaf without slots has to be
        // ruled out first, or an empty index would count 1.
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

namespace {

// Calls fn(fno, pno) for every allocated page or frame of owner in the
// files of kind of its tablespace; the walk's result (0 at its end).
template <typename Fn>
int walkOwned(db_act* act, const OID& owner, const OID& ts, std::int16_t kind, Fn fn) {
    PS ps{};
    ps.mark = PS_MARK;
    ps.ts = ts;
    ps.owner = owner;
    ps.kind = kind;
    ps.mode = 0;
    int rc = peGetObjRow(act, &ps);
    while (rc == 0) {
        rc = peNext(act, &ps);
        if (rc != 0) break;
        for (std::int32_t p = ps.first; p <= ps.last && rc == 0; ++p) {
            const PeEntry e = peDecode(ps.pePage + peEntryOff(static_cast<std::uint32_t>(p)));
            // The range can include entries of other owners and freed ones that still carry the
            // owner, so each entry is tested by itself.
            if (!(e.state & PE_ALLOC) || (e.state & PE_FREED) || !oidEqual(e.owner, owner)) continue;
            // A non-zero result of fn ends both loops and becomes the result of the walk.
            rc = fn(ps.curFno, static_cast<std::uint32_t>(p));
        }
    }
    // Reached on each way out of the loop, so the walk is ended after an error too.
    peEndWalk(act, &ps);
    // Running out of entries is the normal end, and a tablespace without a file of this kind
    // counts as empty.
    return rc == ERR_NO_MORE_REC || rc == ERR_TS_NO_FL ? 0 : rc;
}

}  // namespace

// Counts the long values of a table: small ones as slots on its data pages, huge ones by the root
// frames in its blob files. -1 means that a read failed on the way, so it cannot be taken for a
// table with no values.
std::int64_t tuTableBlobs(db_act* act, const OID& tb) {
    ca_tb t{};
    if (fkGetTb(act, tb, &t) != 0) return -1;
    std::int64_t small = 0;
    int rc = walkOwned(act, tb, t.oidTs, FK_DATA, [&](std::int16_t fno, std::uint32_t pno) {
        unsigned char* pg = nullptr;
        int r = pageGet(act, fno, pno, &pg, PG_READ);
        if (r != 0) return r;
        // An allocated page need not be a data page of this table, so flags, owner and space
        // fields are tested before its slots are read.
        if ((pgFlags(pg) & PGF_DATA) != 0 && oidEqual(pgOwner(pg), tb) && pgSpaceSane(pg)) {
            // Slots are two bytes each, from pgFsEnd up to and including PGO_SLOT0: an end 4 bytes
            // below PGO_SLOT0 means 3 slots, one above it none.
            for (int s = pgFsEnd(pg); s <= PGO_SLOT0; s += 2) {
                const std::uint16_t w = pgGet16(pg, s);
                // Passes over deleted slots and offsets that would point into the slot array
                // instead of at a record.
                if ((w & SL_DEL) || (w & SL_OFF) >= pgFsEnd(pg)) continue;
                if (smSlotIsSmallValue(pg, pg + s)) ++small;
            }
        }
        return pageUnpin(act, pg);
    });
    if (rc != 0) return -1;
    std::set<std::uint64_t> huge;
    BbFrameBuf* fb = nullptr;
    if (bbAllocFrameBuf(act, &fb) != 0) return -1;
    rc = walkOwned(act, tb, t.oidTs, FK_BLOB, [&](std::int16_t fno, std::uint32_t pno) {
        const int r = frGet(act, fno, pno, fb, FR_GET_READ);
        if (r != 0) return r;
        // The set keeps each owner once, so a value met through several root frames still counts
        // as one.
        if (leGet16(fb->data + FRO_TYPE) & FR_ROOT) huge.insert(tuOidKey(frOwnerOf(fb->data)));
        return 0;
    });
    // Freed before rc is looked at, so a failed walk gives the buffer back as well.
    bbFreeFrameBuf(act, fb);
    if (rc != 0) return -1;
    return small + static_cast<std::int64_t>(huge.size());
}
