/*
 * Reconciles the recorded page counts of database files with the files themselves. caFileCheck
 * opens the data file, then has checkRows walk the chain of file rows, freeing unfinished ones and
 * bringing the data and blob rows to the open files' counts. caSyncFileSizes starts from a
 * tablespace row instead and follows its ring of files; syncFile measures a file and carries the
 * count into control block, catalog row and configuration. Rows are changed in place through the
 * page hooks, so a pin has to outlast the writes made under it.
 */
#include "eng/ca/cafile.h"

#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/capriv.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/tran/tranx.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"

namespace {

// Byte offsets in the raw file row, for fields read or written in place on the page; they have to
// agree with the layout caFlDecode reads.
constexpr int kOffSize = 32;
constexpr int kOffName = 40;

int maxOf(int a, int b) { return a > b ? a : b; }

// Brings a row's recorded size to the open file's. A file shorter than its
// row has lost pages the catalog counts on: the start is refused (11205)
// unless it is forced to tolerate bad pages.
int syncRowSize(db_act* act, unsigned char* r, const fc* f, bool force) {
    if (f == nullptr || !(f->flags & FC_OPEN)) return RTN_OK;
    const std::uint32_t recorded = leGet32(r + kOffSize);
    if (recorded == f->nUnits) return RTN_OK;
    // A row saying 1000 with an open file of 900 pages stops here unless forced; forced, the row
    // drops to 900. A file of 1100 pages raises the row to 1100 either way.
    if (recorded > f->nUnits && !force) {
        engSetMsg(act->rb, ": %s", f->path);
        return ENG_ERR2(act, ERR_FL_SZ_MATCH, static_cast<std::int32_t>(recorded), static_cast<std::int32_t>(f->nUnits));
    }
    return pgHooks()->smWriteLong(act, r + kOffSize, f->nUnits);
}

int checkRows(db_act* act, bool force) {
    std::uint32_t pno = caFirstPage(CA_KIND_FL);
    const std::uint32_t limit = caChainLimit(act);
    for (std::uint32_t i = 0; pno != 0; ++i) {
        // Reaching the limit with a page still to visit means the links are damaged, for instance
        // into a circle.
        if (i >= limit) return ENG_ERR2(act, ERR_PG_INV_ECP, CA_KIND_FL, static_cast<std::int32_t>(pno));
        unsigned char* page = nullptr;
        int rc = caPinPage(act, CA_KIND_FL, pno, &page);
        if (rc != RTN_OK) return rc;
        const int n = pgSlotCount(page);
        for (int s = 0; s < n && rc == RTN_OK; ++s) {
            unsigned char* r = caRowOfSlot(page, s, CA_FL_SIZE);
            if (r == nullptr || r[0] == CA_ROW_FREE) continue;
            if (r[0] == CA_ROW_UNFINISHED) {
                const unsigned char free = CA_ROW_FREE;
                rc = pgHooks()->smWriteBytes(act, r, &free, 1);
            } else if (pno == caFirstPage(CA_KIND_FL) && s == 0) {
                rc = syncRowSize(act, r, filFind(act, FNO_SYSDATA), force);
            } else if (pno == caFirstPage(CA_KIND_FL) && s == 1 && leGet16(r + 2) == FK_BLOB) {
                // Slot 1 is taken for the blob file only if its kind field says so; with another
                // kind the recorded size is left alone.
                rc = syncRowSize(act, r, filFind(act, FNO_SYSBLOB), force);
            }
        }
        std::uint32_t next = 0;
        if (rc == RTN_OK) rc = caNextPage(act, page, &next);
        rc = caUnpin(act, page, rc);
        if (rc != RTN_OK) return rc;
        pno = next;
    }
    return RTN_OK;
}

// The configuration key of an added file: its row's name, up to a NUL or a
// blank.
void keyOf(const unsigned char* r, char key[81]) {
    // Stopping at 80 leaves room for the NUL in key[81], even when the name has neither a NUL nor
    // a blank.
    int n = 0;
    while (n < 80 && r[kOffName + n] != '\0' && r[kOffName + n] != ' ') ++n;
    std::memcpy(key, r + kOffName, static_cast<std::size_t>(n));
    key[n] = '\0';
}

int writeConfig(db_act* act, ConfigFile* cf, const OID& id, const unsigned char* r, std::int16_t fno,
                std::uint32_t units) {
    std::int32_t v = static_cast<std::int32_t>(units);
    int rc;
    if (fno == FNO_SYSDATA) {
        rc = proc_insert(cf, "DB_DBFSZ", &v, CFG_INT, 4);
    } else if (id.pno == caFirstPage(CA_KIND_FL) && id.slo == 1) {
        rc = proc_insert(cf, "DB_BBFSZ", &v, CFG_INT, 4);
    } else {
        char key[81];
        keyOf(r, key);
        CfgPathNum pn{};
        // The stored pair is read first so that its path survives and only the number is replaced;
        // if the read fails, nothing is inserted and the key becomes the message text.
        rc = proc_get_para(cf, nullptr, key, &pn, CFG_PATH_NUM, FIL_PATH_MAX);
        if (rc == RTN_OK) {
            pn.number = v;
            rc = proc_insert(cf, key, &pn, CFG_PATH_NUM, static_cast<int>(sizeof pn));
        }
        if (rc != RTN_OK) engSetMsg(act->rb, " : %s", key);
    }
    return rc == RTN_OK ? RTN_OK : ENG_ERR1(act, rc, fno);
}

// One file of the tablespace: measured, recorded, configured.
int syncFile(db_act* act, ConfigFile* cf, const OID& id, OID* next, std::int32_t* dataPages, std::int32_t* blobFrames) {
    unsigned char* r = nullptr;
    // Update mode yields the row on its pinned page, so the write below reaches the page itself,
    // and once this succeeds the function must leave through caUnpin.
    int rc = caGetTuple(act, CA_KIND_FL, id, &r, CA_MODE_UPDATE);
    if (rc != RTN_OK) return rc;
    ca_fl row{};
    caFlDecode(r, &row);
    *next = row.oidNext;
    fc* f = nullptr;
    FilFd* e = nullptr;
    std::uint32_t units = 0;
    rc = filOpen(act, row.fileNo, nullptr, &f);
    if (rc == RTN_OK) rc = filGetFd(act, f, &e);
    if (rc == RTN_OK) rc = filPhysPages(act, f, e->fd, &units);
    if (rc == RTN_OK) {
        if (row.kind == FK_BLOB)
            *blobFrames = static_cast<std::int32_t>(units);
        else
            *dataPages = static_cast<std::int32_t>(units);
        f->nUnits = units;
        // The row is written only when it differs, but the configuration below is written in
        // either case, since it can disagree on its own.
        if (static_cast<std::uint32_t>(row.size) != units) rc = pgHooks()->smWriteLong(act, r + kOffSize, units);
    }
    if (rc == RTN_OK) rc = writeConfig(act, cf, id, r, row.fileNo, units);
    return caUnpin(act, r, rc);
}

}  // namespace

int caFileCheck(db_act* act, const char* dataPath, int length, int force) {
    if (act == nullptr || act->dbm == nullptr) return ENG_ERRL(act, ERR_ACT_INV_ECP);
    const std::uint8_t saved = act->mode;
    act->mode |= ACT_NO_JOURNAL;
    int rc = RTN_OK;
    const bool own = act->tr == nullptr;
    if (own) rc = tranBegin(act);
    if (rc == RTN_OK) {
        std::uint32_t units = 0;
        rc = filAdd(act, FNO_SYSDATA, FK_DATA, FIL_OPEN, dataPath, length, &units);
        if (rc == RTN_OK) rc = checkRows(act, force != 0);
        // This also runs after a failed open or check, so that a transaction begun here is ended
        // here; one supplied by the caller is left alone.
        if (own && act->tr != nullptr) {
            // Nothing was journaled: the roll-back only ends the transaction.
            act->tr->flags |= TRAN_MUST_ROLLBACK;
            rc = maxOf(rc, tranRollback(act, nullptr, 1));
        }
    }
    // Only the journal bit goes back to the caller's setting; other mode bits changed during the
    // check keep their new values.
    act->mode = static_cast<std::uint8_t>((act->mode & ~ACT_NO_JOURNAL) | (saved & ACT_NO_JOURNAL));
    return rc;
}

int caSyncFileSizes(db_act* act, const unsigned char* tsRow, std::int32_t* dataPages, std::int32_t* blobFrames) {
    *dataPages = 0;
    *blobFrames = 0;
    if (act == nullptr || act->dbm == nullptr || tsRow == nullptr) return ENG_ERRL(act, ERR_ACT_INV_ECP);
    ca_ts ts{};
    caTsDecode(tsRow, &ts);
    char section[DB_NAME_MAX + 1] = {};
    std::memcpy(section, act->dbm->name, act->dbm->nameLen < DB_NAME_MAX ? act->dbm->nameLen : DB_NAME_MAX);
    ConfigFile cf{};
    int rc = proc_file_open(&cf, nullptr, section, "r+");
    if (rc != RTN_OK) {
        proc_file_close(&cf);
        return ENG_ERRL(act, rc);
    }
    OID cur = ts.oidFl;
    // A tablespace has at most two files: its data file and its blob file.
    for (int i = 0; i < 2 && rc == RTN_OK && !oidIsNull(cur); ++i) {
        OID next{};
        rc = syncFile(act, &cf, cur, &next, dataPages, blobFrames);
        // The ring's second member must be a file row like the first.
        if (i == 1 && rc == ERR_INV_FL_ID) rc = ENG_ERR2(act, ERR_ENG_INTNL, cur.slo, static_cast<std::int32_t>(cur.pno));
        // A tablespace with one file ends here after one round, its row linking to nothing or back
        // to itself; with two, the second links back to the first.
        if (oidIsNull(next) || oidEqual(next, ts.oidFl)) break;
        cur = next;
    }
    int cr = proc_file_close(&cf);
    return rc != RTN_OK ? rc : (cr == RTN_OK ? RTN_OK : ENG_ERRL(act, cr));
}
