/*
 * Adds a file to a tablespace and makes it again at redo. A request first settles the name, path
 * and configured size, then takes a catalog row, writes the CFILE record, creates and formats the
 * file, and only then links the row into the tablespace's ring and raises the page total. The redo
 * joins halfway: it takes kind, name and size from the catalog row and shares createFile with the
 * request. Once the tablespace row is pinned, errors travel in rc down to the end, so that the
 * unpins still run.
 */
#include "eng/db/dbfilreq.h"

#include <cstdio>
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/cafile.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbfilpriv.h"
#include "eng/db/dbinitpg.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbts.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engtime.h"
#include "eng/fil/fil.h"
#include "eng/jn/jnapply.h"
#include "eng/jn/jnwrite.h"
#include "eng/page/pghooks.h"
#include "plat/plfile.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int RQ_ADD_FILE = 21;
constexpr int RQ_ALTER_FILE = 22;
// The caller's nCol values, which differ from the kinds stored in the row: a request's 1 is stored
// as FK_DATA and its 2 as FK_BLOB.
constexpr int KIND_REQ_DATA = 1;
constexpr int KIND_REQ_BLOB = 2;

int writeBytes(db_act* act, unsigned char* at, const void* src, int n) { return pgHooks()->smWriteBytes(act, at, src, n); }

// Encodes into a local buffer first, so that the page bytes change only through the page hook.
int writeOid(db_act* act, unsigned char* at, const OID& o) {
    unsigned char b[OID_SIZE];
    oidEncode(o, b);
    return writeBytes(act, at, b, OID_SIZE);
}

// The file's configuration line: its path and pages.
int readLine(db_act* act, const char* name, CfgPathNum* out) {
    char section[DB_NAME_MAX + 1];
    dbFilSection(act, section);
    ConfigFile cf{};
    char errText[CFG_ERRTEXT_SIZE] = {};
    int rc = proc_file_open(&cf, nullptr, section, "r");
    // The reader runs only on an opened file, but the close below runs either way. If the reader
    // left no text, the message falls back to the setting's name.
    if (rc == RTN_OK) rc = proc_get_para(&cf, errText, name, out, CFG_PATH_NUM, FIL_PATH_MAX);
    proc_file_close(&cf);
    if (rc != RTN_OK) {
        engSetMsg(act->rb, "%s", errText[0] != '\0' ? errText : name);
        return ENG_ERRL(act, rc);
    }
    // Ends the path whatever the last byte holds, because dbFilIsRaw reads it as a string.
    out->path[FIL_PATH_MAX - 1] = '\0';
    return RTN_OK;
}

// The tablespace's page summary after a file was added.
void summary(RB* rb, const ca_ts& ts, bool extensible, bool blob, std::int32_t pages) {
    // An extensible tablespace splits its total into data pages and blob frames. With 20 data
    // pages and a new blob file of 8, nPage is 28, so iWord3 is 20 and nDone 8. A fixed one
    // reports its whole total, but iRec counts the groups of the new file alone.
    if (extensible) {
        rb->iWord3 = blob ? ts.nPage - pages : pages;
        rb->nDone = ts.nPage - rb->iWord3;
        rb->iRec = dbTsGroups(rb->iWord3);
    } else {
        rb->iWord3 = ts.nPage;
        rb->nDone = 0;
        rb->iRec = blob ? 0 : dbTsGroups(pages);
    }
}

// The file, created and formatted; on failure it is closed and removed
// again, so that its name can be added once more after the roll-back.
int createFile(db_act* act, std::int16_t fno, std::int16_t kind, const char* name, int len, const OID& rowId,
               std::uint32_t pages, const Serial& serial) {
    // filAdd gets its own copy of the count through a pointer, while the formatting below keeps to
    // the caller's pages.
    std::uint32_t units = pages;
    fc* f = nullptr;
    int rc = filAdd(act, fno, kind, FIL_CREATE, name, len, &units, &f);
    if (rc != RTN_OK) return rc;
    if (kind == FK_BLOB)
        rc = filFormat(act, fno, rowId, pages, serial);
    else
        rc = dbInitFilePages(act, fno, rowId, pages, serial);
    // The path is copied out before filClose, so the removal does not depend on the control block
    // after the close. Without a control block there is nothing here to close or remove.
    if (rc != RTN_OK && f != nullptr) {
        char path[FIL_PATH_MAX];
        std::memcpy(path, f->path, sizeof path);
        path[FIL_PATH_MAX - 1] = '\0';
        filClose(act, fno);
        if (path[0] != '\0' && !dbFilIsRaw(path)) plFileRemove(path);
    }
    return rc;
}

}  // namespace

// With 16384-byte frames this gives 131071, since one frame more would make exactly 2 GB. Without
// a database or a frame size the result is 0, which makes the callers refuse every blob size.
std::int32_t dbBlobFileMax(const db_act* act) {
    const std::int32_t frame = act != nullptr && act->dbm != nullptr ? act->dbm->frameSize : 0;
    return frame > 0 ? 0x7FFFFFFF / frame : 0;
}

void dbFilSection(const db_act* act, char out[DB_NAME_MAX + 1]) {
    // Clearing the whole buffer supplies the closing NUL, even for a name cut at DB_NAME_MAX.
    std::memset(out, 0, DB_NAME_MAX + 1);
    const int n = act->dbm->nameLen < DB_NAME_MAX ? act->dbm->nameLen : DB_NAME_MAX;
    std::memcpy(out, act->dbm->name, static_cast<std::size_t>(n));
}

bool dbFilIsRaw(const char* path) { return std::strncmp(path, "/dev", 4) == 0; }

int dbFilWriteRecord(db_act* act, JournalRecordType type, std::int16_t fno, const Serial* serial) {
    // The file number sits at offset 24 and the serial at 28, filling the 36 bytes. With a null
    // serial those last bytes stay zero.
    unsigned char h[36] = {};
    jnInitHead(h, sizeof h, type);
    lePut16(h + 24, static_cast<std::uint16_t>(fno));
    if (serial != nullptr) utSerialEncode(*serial, h + 28);
    int rc = jnWrite(act, nullptr, h, static_cast<int>(sizeof h));
    return rc != RTN_OK ? rc : jnEndWrite(act);
}

int dbAddFile(db_act* act) {
    RB* rb = act->rb;
    // The name: up to szRec, a NUL or a blank, and never beyond 80 bytes.
    const char* src = static_cast<const char*>(rb->pRec);
    // A szRec of zero or less, or one of FIL_PATH_MAX or more, is replaced by FIL_PATH_MAX as the
    // bound of the scan.
    const int bound = rb->szRec > 0 && rb->szRec < FIL_PATH_MAX ? rb->szRec : FIL_PATH_MAX;
    int len = 0;
    while (src != nullptr && len < bound && src[len] != '\0' && src[len] != ' ') ++len;
    if (len == 0 || len > CFG_MAX_NAME) {
        engSetMsg(rb, ": file name of %d characters", len);
        return ENG_ERR1(act, ERR_INV_KEYWRD, len);
    }
    char name[FIL_PATH_MAX] = {};
    std::memcpy(name, src, static_cast<std::size_t>(len));
    if (rb->nCol != KIND_REQ_DATA && rb->nCol != KIND_REQ_BLOB) return ENG_ERR1(act, ERR_INV_NCOL, rb->nCol);
    const bool blob = rb->nCol == KIND_REQ_BLOB;

    CfgPathNum line{};
    int rc = readLine(act, name, &line);
    if (rc != RTN_OK) return rc;
    const std::int32_t pages = line.number;
    const std::int32_t limit = blob ? dbBlobFileMax(act) : DB_FILE_MAX_PAGES;
    if (pages < 2 || pages > limit) {
        // The two texts differ by a blank after the tilde, and the tests compare them character by
        // character.
        engSetMsg(rb, blob ? "number of pages of %s file is %d, valid range is %d ~ %d"
                           : "number of pages of %s file is %d, valid range is %d ~%d",
                  name, pages, 2, limit);
        return ENG_ERR1(act, ERR_INV_FIL_SPE, pages);
    }
    rc = filMakePath(act, name, len, 1);
    if (rc != RTN_OK) return rc;

    const OID tsId = oidDecode(rb->oidNew);
    unsigned char* tsRow = nullptr;
    // Leaves the row pinned for update until the unpin near the end, so from here on a failure
    // must not return directly.
    rc = caGetTuple(act, CA_KIND_TS, tsId, &tsRow, CA_MODE_UPDATE);
    if (rc != RTN_OK) return rc;
    ca_ts ts{};
    caTsDecode(tsRow, &ts);
    const bool extensible = ts.autoExtend == 1;
    std::int32_t existingPages = 0;
    // A ring whose entry file names itself holds one file. Only a blob file may join such a ring;
    // a data file, or a further file once two are linked, is refused.
    if (extensible && !oidIsNull(ts.oidFl)) {
        unsigned char buf[CA_FL_SIZE];
        unsigned char* fr = buf;
        rc = caGetTuple(act, CA_KIND_FL, ts.oidFl, &fr, CA_MODE_READ);
        if (rc == RTN_OK) {
            ca_fl first{};
            caFlDecode(fr, &first);
            if (!blob || !oidEqual(first.oidNext, ts.oidFl))
                rc = ENG_ERR2(act, ERR_FL_ADD_EXT_TS, tsId.slo, static_cast<std::int32_t>(tsId.pno));
            existingPages = first.size;
        }
    }
    // Counts from the catalog that a new file's pages would carry past the
    // 32-bit range mean a damaged row.
    if (rc == RTN_OK && (ts.nPage < 0 || existingPages < 0 || ts.nPage > 0x7FFFFFFF - pages ||
                         existingPages > 0x7FFFFFFF - pages))
        rc = ENG_ERR2(act, ERR_ENG_INTNL, ts.nPage, existingPages);
    if (rc == RTN_OK && extensible && dbFilIsRaw(line.path)) {
        engSetMsg(rb, ": %s", line.path);
        rc = ENG_ERRL(act, ERR_EXT_TS_ON_RAW);
    }
    OID rowId{};
    unsigned char* row = nullptr;
    std::int32_t fileNo = 0;
    if (rc == RTN_OK) rc = caGetFreeRow(act, CA_KIND_FL, &rowId, &fileNo, &row);
    // Numbers 0 and 1 belong to the system files, and the upper bound lets the number fit the
    // 16-bit field.
    if (rc == RTN_OK && (fileNo < 2 || fileNo > 0x7FFF)) rc = ENG_ERR1(act, ERR_INV_FL_NUM, fileNo);
    // The row goes in before the record and the file, because the redo finds name, kind and size
    // there. Its tablespace and next links stay null until the file exists.
    if (rc == RTN_OK) {
        ca_fl fl{};
        fl.state = CA_ROW_USED;
        fl.kind = blob ? FK_BLOB : FK_DATA;
        fl.fileNo = static_cast<std::int16_t>(fileNo);
        fl.size = pages;
        std::memcpy(fl.name, name, static_cast<std::size_t>(len));
        unsigned char img[CA_FL_SIZE];
        caFlEncode(fl, img);
        rc = writeBytes(act, row, img, static_cast<int>(CA_FL_SIZE));
    }
    Serial serial{};
    if (rc == RTN_OK) {
        // The same serial goes into the record and onto the pages, so a redo can format the file
        // with the same stamp.
        utNextSerial(act, &serial, &act->dbm->serial);
        rc = dbFilWriteRecord(act, JN_CFILE, static_cast<std::int16_t>(fileNo), &serial);
    }
    const std::int16_t fno = static_cast<std::int16_t>(fileNo);
    if (rc == RTN_OK)
        rc = createFile(act, fno, blob ? FK_BLOB : FK_DATA, name, len, rowId, static_cast<std::uint32_t>(pages), serial);
    if (rc == RTN_OK) rc = writeOid(act, row + 8, tsId);
    // Into the tablespace's ring of files, behind its entry file.
    if (rc == RTN_OK) {
        // The first file points at itself. A later one takes over the entry's next link before the
        // entry is pointed at it: after r2 alone, adding r3 gives r3 to r2 and r2 to r3. Reversing
        // the two writes is possible only because next was read beforehand.
        if (oidIsNull(ts.oidFl)) {
            rc = writeOid(act, row + 16, rowId);
        } else {
            unsigned char* entry = nullptr;
            rc = caGetTuple(act, CA_KIND_FL, ts.oidFl, &entry, CA_MODE_UPDATE);
            if (rc == RTN_OK) {
                const OID next = oidDecode(entry + 16);
                rc = writeOid(act, row + 16, next);
                if (rc == RTN_OK) rc = writeOid(act, entry + 16, rowId);
                rc = dbTabWorstOf(rc, pageUnpin(act, entry));
            }
        }
    }
    if (row != nullptr) rc = dbTabWorstOf(rc, pageUnpin(act, row));
    if (rc == RTN_OK) {
        ca_ts now = ts;
        now.oidFl = rowId;
        // Where the entry file's row records more pages than the tablespace, the file's size is
        // the base: with 20 in the tablespace, 25 in the file and 8 new, the total is 33.
        now.nPage = extensible && existingPages > ts.nPage ? existingPages + pages : ts.nPage + pages;
        unsigned char img[CA_TS_SIZE];
        caTsEncode(now, img);
        rc = writeBytes(act, tsRow, img, static_cast<int>(CA_TS_SIZE));
        if (rc == RTN_OK) {
            rb->oidAux = rowId;
            rb->iWord1 = pages;
            rb->iWord2 = fileNo;
            summary(rb, now, extensible, blob, pages);
        }
    }
    // The larger code wins, so a failed unpin shows even when everything before it succeeded.
    rc = dbTabWorstOf(rc, pageUnpin(act, tsRow));
    // Without backups the new file must be safe from a replay of older
    // journal: a checkpoint marks it.
    if (rc == RTN_OK && act->dbm->backupMode == 0) rc = jnCheckpoint(act, nullptr);
    return rc;
}

int dbRedoAddFile(db_act* act, std::int16_t fno, const Serial& serial) {
    OID rowId{};
    int rc = caGetFid(act, fno, &rowId);
    if (rc != RTN_OK) return rc;
    unsigned char buf[CA_FL_SIZE];
    unsigned char* r = buf;
    rc = caGetTuple(act, CA_KIND_FL, rowId, &r, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    ca_fl fl{};
    caFlDecode(r, &fl);
    const bool blob = fl.kind == FK_BLOB;
    const std::int32_t limit = blob ? dbBlobFileMax(act) : DB_FILE_MAX_PAGES;
    // The row is checked again because its size and kind drive the creation; the lower bound here
    // is 1, where the request asks for 2.
    if (fl.fileNo != fno || (fl.kind != FK_DATA && !blob) || fl.size < 1 || fl.size > limit)
        return ENG_ERR2(act, ERR_ENG_INTNL, fno, fl.size);
    int len = 0;
    while (len < FIL_PATH_MAX - 1 && fl.name[len] != '\0' && fl.name[len] != ' ') ++len;
    if (len == 0) return ENG_ERR1(act, ERR_ENG_INTNL, fno);
    return createFile(act, fno, fl.kind, fl.name, len, rowId, static_cast<std::uint32_t>(fl.size), serial);
}

void dbFilReqInstall() {
    dbSetHandler(RQ_ADD_FILE, EngineDispatchEntry{dbAddFile, nullptr});
    dbSetHandler(RQ_ALTER_FILE, EngineDispatchEntry{dbAlterFile, nullptr});
    // The tablespace drop removes each of its files through this request.
    dbTsSetRemoveFile(dbDropFile);
    // Recovery re-creates a file whose creation it redoes through this request.
    jnSetFileRecreator(dbRedoAddFile);
}
