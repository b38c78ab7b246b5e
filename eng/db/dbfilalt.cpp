/*
 * Grows a tablespace file by a number of pages, or takes a file out of the catalog; both requests
 * name the file by its row id in rb->oidAux. Growing extends the file, journals the new size and
 * updates the file's row, then brings the tablespace's page count into line and, for a tablespace
 * that does not extend itself, the configuration. Dropping overwrites the row, closes the file and
 * writes a journal record. Catalog rows stay pinned while they are used, and a failed step skips
 * the later ones but not the unpinning.
 */
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/cafile.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbfilpriv.h"
#include "eng/db/dbfilreq.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbts.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int FL_OFF_SIZE = 32;
constexpr int FL_OFF_NAME = 40;
// Byte offsets within the stored rows, for reading or writing a single field without decoding the
// whole row.
constexpr int FL_OFF_FNO = 6;
constexpr int TS_OFF_NPAGE = 4;

// The configuration key of an added file: its row's name up to a NUL or a
// blank.
void keyOf(const ca_fl& fl, char key[FIL_PATH_MAX + 1]) {
    // Stops at FIL_PATH_MAX characters, which is why the key has one byte more for the NUL; a name
    // stored as "EXTRA   " gives the key "EXTRA".
    int n = 0;
    while (n < FIL_PATH_MAX && fl.name[n] != '\0' && fl.name[n] != ' ') ++n;
    std::memcpy(key, fl.name, static_cast<std::size_t>(n));
    key[n] = '\0';
}

// Records a fixed tablespace's file's new size in the configuration: the
// system files' own keys, any other file's line with its path kept.
int recordSize(db_act* act, const OID& rowId, const ca_fl& fl, std::int32_t pages) {
    char section[DB_NAME_MAX + 1];
    dbFilSection(act, section);
    ConfigFile cf{};
    int rc = proc_file_open(&cf, nullptr, section, "r+");
    // Starts out empty, so the error message below can tell whether a key was chosen yet and names
    // the section if not.
    char key[FIL_PATH_MAX + 1] = {};
    if (rc == RTN_OK) {
        if (fl.fileNo == FNO_SYSDATA) {
            std::strcpy(key, "DB_DBFSZ");
            rc = proc_insert(&cf, key, &pages, CFG_INT, 4);
        } else if (fl.fileNo == FNO_SYSBLOB || (rowId.pno == caFirstPage(CA_KIND_FL) && rowId.slo == 1)) {
            std::strcpy(key, "DB_BBFSZ");
            rc = proc_insert(&cf, key, &pages, CFG_INT, 4);
        } else {
            keyOf(fl, key);
            CfgPathNum line{};
            // The line holds a path and a number, so it is read first and only the number
            // replaced; if it cannot be read, nothing is written.
            rc = proc_get_para(&cf, nullptr, key, &line, CFG_PATH_NUM, FIL_PATH_MAX);
            if (rc == RTN_OK) {
                line.number = pages;
                rc = proc_insert(&cf, key, &line, CFG_PATH_NUM, static_cast<int>(sizeof line));
            }
        }
    }
    // The close result counts only when nothing failed before it, so the first error is the one
    // reported.
    const int cr = proc_file_close(&cf);
    if (rc == RTN_OK) rc = cr;
    if (rc != RTN_OK) {
        engSetMsg(act->rb, ": %s", key[0] != '\0' ? key : section);
        return ENG_ERR1(act, rc, fl.fileNo);
    }
    return RTN_OK;
}

}  // namespace

// Grows the file by rb->iWord1 pages. On success iWord2 holds the file's new size, while iWord3,
// nDone and iRec depend on whether the tablespace extends itself.
int dbAlterFile(db_act* act) {
    RB* rb = act->rb;
    const OID rowId = rb->oidAux;
    unsigned char* row = nullptr;
    int rc = caGetTuple(act, CA_KIND_FL, rowId, &row, CA_MODE_UPDATE);
    if (rc != RTN_OK) return rc;
    ca_fl fl{};
    caFlDecode(row, &fl);
    const bool blob = fl.kind == FK_BLOB;
    const std::int32_t old = fl.size;
    const std::int32_t limit = blob ? dbBlobFileMax(act) : DB_FILE_MAX_PAGES;
    // Compared below with limit - old, since old + add could overflow: with a limit of 1000 and
    // 900 pages in use, 100 is the most accepted.
    const std::int32_t add = rb->iWord1;
    // A size outside the kind's range is a damaged row; a growth beyond it
    // a request the file cannot take.
    if (old < 0 || old > limit || fl.fileNo < 0 || (fl.kind != FK_DATA && fl.kind != FK_BLOB))
        rc = ENG_ERR2(act, ERR_ENG_INTNL, fl.fileNo, old);
    else if (add < 1 || add > limit - old)
        rc = ENG_ERR1(act, ERR_INV_FIL_SPE, add);
    fc* f = nullptr;
    if (rc == RTN_OK) rc = filOpen(act, fl.fileNo, nullptr, &f);
    if (rc == RTN_OK && dbFilIsRaw(f->path)) {
        engSetMsg(rb, ": %s", f->path);
        rc = ENG_ERRL(act, ERR_ALTER_FILE_ON_RAW);
    }
    unsigned char* tsRow = nullptr;
    if (rc == RTN_OK) rc = caGetTuple(act, CA_KIND_TS, fl.oidTs, &tsRow, CA_MODE_UPDATE);
    ca_ts ts{};
    if (rc == RTN_OK) {
        caTsDecode(tsRow, &ts);
        // The tablespace total needs the same headroom: it must stay within 0x7FFFFFFF once add is
        // on top.
        if (ts.nPage < 0 || ts.nPage > 0x7FFFFFFF - add) rc = ENG_ERR2(act, ERR_ENG_INTNL, ts.nPage, add);
    }
    const std::int32_t now = old + add;
    if (rc == RTN_OK) {
        rc = blob ? peExtendBlob(act, fl.fileNo, f, static_cast<std::uint32_t>(old), static_cast<std::uint32_t>(add))
                  : peExtendData(act, fl.fileNo, f, static_cast<std::uint32_t>(old), static_cast<std::uint32_t>(add));
    }
    // The journal gets the new total and not the growth, and only after the file has really been
    // extended.
    if (rc == RTN_OK) rc = pgHooks()->jnWriteExtend(act, fl.fileNo, static_cast<std::uint32_t>(now));
    if (rc == RTN_OK) rc = peSetFilePages(act, rowId, f, now);
    std::int32_t nPage = ts.nPage;
    if (rc == RTN_OK) {
        rb->iWord2 = now;
        if (ts.autoExtend == 1) {
            std::int32_t data = 0, frames = 0;
            // The totals are taken from the files' sizes here, not by adding to the old count, so
            // nPage becomes data plus frames.
            rc = caSyncFileSizes(act, tsRow, &data, &frames);
            if (rc == RTN_OK) {
                rb->iWord3 = data;
                rb->nDone = frames;
                rb->iRec = dbTsGroups(data);
                nPage = data + frames;
            }
        } else {
            rc = recordSize(act, rowId, fl, now);
            if (rc == RTN_OK) {
                nPage = ts.nPage + add;
                rb->iWord3 = nPage;
                rb->nDone = 0;
                // Only the groups the growth adds are reported, as the difference between the
                // counts after and before; a blob file adds none.
                rb->iRec = blob ? 0 : dbTsGroups(now) - dbTsGroups(old);
            }
        }
    }
    // The row is written only when the count changed, and through the hook, not by a direct store
    // into the page.
    if (rc == RTN_OK && nPage != ts.nPage)
        rc = pgHooks()->smWriteLong(act, tsRow + TS_OFF_NPAGE, static_cast<std::uint32_t>(nPage));
    // tsRow stays null if an earlier step failed. The unpins run on success and failure alike, and
    // the worse result is kept.
    if (tsRow != nullptr) rc = dbTabWorstOf(rc, pageUnpin(act, tsRow));
    return dbTabWorstOf(rc, pageUnpin(act, row));
}

int dbDropFile(db_act* act) {
    const OID rowId = act->rb->oidAux;
    unsigned char* row = nullptr;
    int rc = caGetTuple(act, CA_KIND_FL, rowId, &row, CA_MODE_UPDATE);
    if (rc != RTN_OK) return rc;
    // Read before the row is overwritten, since closing the file and the journal record below
    // still need the number.
    const std::int16_t fno = static_cast<std::int16_t>(leGet16(row + FL_OFF_FNO));
    // The system files never leave the catalog.
    if (fno == FNO_SYSDATA || fno == FNO_SYSBLOB || fno < 0) {
        rc = ENG_ERR1(act, ERR_INV_FL_NUM, fno);
    } else {
        // The image is zero but for the flag and the file number, so writing it wipes the name,
        // size and the other fields while the number stays readable.
        unsigned char img[CA_FL_SIZE] = {};
        img[0] = CA_ROW_UNFINISHED;
        lePut16(img + FL_OFF_FNO, static_cast<std::uint16_t>(fno));
        rc = pgHooks()->smWriteBytes(act, row, img, static_cast<int>(CA_FL_SIZE));
    }
    // The row is released before the file is closed, whether or not the write succeeded; the close
    // and the journal record follow only if both went well.
    rc = dbTabWorstOf(rc, pageUnpin(act, row));
    if (rc == RTN_OK) rc = filClose(act, fno);
    if (rc == RTN_OK) rc = dbFilWriteRecord(act, JN_DFILE, fno, nullptr);
    return rc;
}
