/*
 * Lets the page and transaction layers reach the catalog through their hook tables, which
 * caInstall fills with the functions defined here. A look-up by file number first turns the number
 * into a row id, then reads the row and hands back a decoded copy, while the page-count setter
 * changes the row in place. The file look-ups share a depth counter that refuses a nested one.
 */
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/page/pghooks.h"
#include "eng/tran/tranops.h"
#include "ut/src/uterrno.h"

namespace {

// Reading a file row reads a page of file 0, which is attached before any
// row is read; a look-up that comes back here while one runs would loop.
int g_depth = 0;

// Lowering the depth in the destructor covers the early error return in readFileRow too; a count
// left raised would refuse every later file look-up.
struct DepthGuard {
    DepthGuard() { ++g_depth; }
    ~DepthGuard() { --g_depth; }
};

void toCatFile(const OID& id, const unsigned char* r, PgCatFile* out) {
    ca_fl fl{};
    caFlDecode(r, &fl);
    *out = PgCatFile{};
    out->row = id;
    out->kind = fl.kind;
    out->fno = fl.fileNo;
    out->nextFile = fl.oidNext;
    out->pages = fl.size;
    std::memcpy(out->name, fl.name, sizeof out->name);
}

int readFileRow(db_act* act, const OID& id, PgCatFile* out) {
    if (g_depth > 0) return ENG_ERR1(act, ERR_INV_FL_ID, id.slo);
    DepthGuard guard;
    unsigned char buf[CA_FL_SIZE];
    unsigned char* row = buf;
    int rc = caGetTuple(act, CA_KIND_FL, id, &row, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    toCatFile(id, row, out);
    return RTN_OK;
}

int catFile(db_act* act, std::int16_t fno, PgCatFile* out) {
    OID id{};
    // With 32 rows to a page, number 40 is slot 8 of the chain's second page; numbers 0 to 31 are
    // resolved without reading a page.
    int rc = caGetFid(act, fno, &id);
    if (rc != RTN_OK) return rc;
    rc = readFileRow(act, id, out);
    // A number the chain knows but whose row is free names no file.
    if (rc == RTN_OK && out->fno != fno) return ENG_ERR1(act, ERR_INV_FL_ID, fno);
    return rc;
}

int catFileRow(db_act* act, const OID& row, PgCatFile* out) { return readFileRow(act, row, out); }

int catTs(db_act* act, const OID& ts, PgCatTs* out) {
    unsigned char buf[CA_TS_SIZE];
    unsigned char* row = buf;
    int rc = caGetTuple(act, CA_KIND_TS, ts, &row, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    ca_ts t{};
    caTsDecode(row, &t);
    *out = PgCatTs{t.autoExtend, t.oidFl};
    return RTN_OK;
}

int catSetFilePages(db_act* act, const OID& id, std::int32_t pages) {
    unsigned char* row = nullptr;
    int rc = caGetTuple(act, CA_KIND_FL, id, &row, CA_MODE_UPDATE);
    if (rc != RTN_OK) return rc;
    if (static_cast<std::int32_t>(leGet32(row + 32)) != pages)
        rc = pgHooks()->smWriteLong(act, row + 32, static_cast<std::uint32_t>(pages));
    // The unpin follows whether or not the count differed or the write failed, and the larger of
    // the two codes is returned.
    int r = pageUnpin(act, row);
    return r > rc ? r : rc;
}

int flushSerials(db_act* act, int release) { return caFlushSerials(act, release); }
int imageSerials(db_act* act) { return caImageSerialPages(act); }
int journalSerials(db_act* act) { return caJournalSerials(act); }

PgCoreHooks g_hooks{};
TranOps g_tranOps{};

}  // namespace

void caInstall() {
    // Copying the current table first keeps the entries that are not replaced here.
    g_hooks = *pgHooks();
    g_hooks.catFile = catFile;
    g_hooks.catFileRow = catFileRow;
    g_hooks.catTs = catTs;
    g_hooks.catSetFilePages = catSetFilePages;
    pgSetHooks(&g_hooks);
    g_tranOps = *tranOps();
    g_tranOps.flushSerials = flushSerials;
    g_tranOps.imageSerials = imageSerials;
    g_tranOps.journalSerials = journalSerials;
    tranSetOps(&g_tranOps);
}
