/*
 * Builds the two files of a new database and the catalog rows that describe them. Both entry
 * points check their arguments, open an Unjournaled scope and run a chain of steps that stops at
 * the first status other than RTN_OK; scope.end then rolls back and gives the result.
 * dbCreateDataFile has to run first, because dbCreateBlobFile updates the file and tablespace rows
 * it wrote. A row is pinned by takeRow or caGetTuple and unpinned by writeRow.
 */
#include "eng/db/dbcreate.h"

#include <cstring>

#include "eng/bt/btidx.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/ca/casyspg.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbinitpg.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"

namespace {

// Page 3 of file 0, slots 0 and 1. These places are fixed in advance because the rows refer to
// each other by them; takeRow checks that each row really lands there.
constexpr OID kDataFileRow = {3, 0, 0, 0};
constexpr OID kBlobFileRow = {3, 0, 1, 0};
// Column counts by slot. The last one, 5, belongs to the file-object table, whose fifth column is
// indexed.
constexpr std::uint8_t kSysColumns[DB_NSYS_TABLES] = {19, 11, 5, 11, 11, 5};

int maxOf(int a, int b) { return a > b ? a : b; }

// Unpins the page that holds addr; the larger of rc and the unpin's result.
int unpinKeep(db_act* act, const void* addr, int rc) {
    if (addr == nullptr) return rc;
    return maxOf(rc, pageUnpin(act, addr));
}

bool isRawDevice(const char* path, int length) { return length >= 4 && std::strncmp(path, "/dev", 4) == 0; }

// Journaling off and a transaction of its own for the duration; the
// transaction is rolled back at the end, since nothing of it was journaled
// and nothing is to be committed.
class Unjournaled {
public:
    // saved_ is read before the body sets the bit, so a scope opened with journaling already off
    // leaves it off at the end.
    explicit Unjournaled(db_act* act) : act_(act), saved_(act->mode) { act_->mode |= ACT_NO_JOURNAL; }
    int begin() {
        int rc = tranBegin(act_);
        began_ = rc == RTN_OK;
        return rc;
    }
    // Can run twice: an explicit call takes the status, and the destructor covers a path that left
    // without one. began_ keeps the second call, or one after a failed begin, from rolling back
    // again. Only the journal bit is restored from saved_; other mode bits changed meanwhile stay.
    int end(int rc) {
        if (began_ && act_->tr != nullptr) {
            act_->tr->flags |= TRAN_MUST_ROLLBACK;
            rc = maxOf(rc, tranRollback(act_, nullptr, 1));
        }
        began_ = false;
        act_->mode = static_cast<std::uint8_t>((act_->mode & ~ACT_NO_JOURNAL) | (saved_ & ACT_NO_JOURNAL));
        return rc;
    }
    ~Unjournaled() { end(RTN_OK); }

private:
    db_act* act_;
    std::uint8_t saved_;
    bool began_ = false;
};

// A frame the request still holds is let go without marking: the page's
// own writes have marked what they changed.
void dropHold(db_act* act) {
    if (act->heldFrame != nullptr) bufMarkDirty(act, act->heldFrame, 0);
}

// The catalog rows a creation writes must land where every later start
// looks for them.
int takeRow(db_act* act, int kind, const OID& want, unsigned char** row) {
    OID got{};
    std::int32_t counter = 0;
    int rc = caGetFreeRow(act, kind, &got, &counter, row);
    if (rc != RTN_OK) return rc;
    // A row in another place is unpinned and refused. On success the row stays pinned, and the
    // caller owes the unpin.
    if (got.pno != want.pno || got.fno != want.fno || got.slo != want.slo)
        return unpinKeep(act, *row, ENG_ERR2(act, ERR_ENG_INTNL, kind, static_cast<std::int32_t>(got.pno)));
    return RTN_OK;
}

// Unpins the row whether or not the write succeeded, so the caller must not use it afterwards.
int writeRow(db_act* act, unsigned char* row, const unsigned char* image, std::size_t size) {
    int rc = pgHooks()->smWriteBytes(act, row, image, static_cast<int>(size));
    return unpinKeep(act, row, rc);
}

// The first page of a catalog kind: page kind + 2, owned by the catalog.
int makeCatalogPage(db_act* act, int kind) {
    const std::uint32_t pno = caFirstPage(kind);
    unsigned char* entry = nullptr;
    int rc = peGetEntry(act, FNO_SYSDATA, pno, &entry, PG_READ);
    if (rc != RTN_OK) return rc;
    rc = peSetEntry(act, entry, PE_ALLOC, caPageOwner(kind), pgHooks()->tranId(act));
    // The entry is released before the page is fetched, so one pin is held at a time here.
    rc = unpinKeep(act, entry, rc);
    if (rc != RTN_OK) return rc;
    unsigned char* page = nullptr;
    rc = pageGet(act, FNO_SYSDATA, pno, &page, PG_NEW);
    if (rc != RTN_OK) return rc;
    rc = caFormatCatalogPage(act, page, kind, OID{});
    dropHold(act);
    return unpinKeep(act, page, rc);
}

int writeSysTables(db_act* act, OID* fileObjTable) {
    for (int s = 0; s < DB_NSYS_TABLES; ++s) {
        unsigned char* row = nullptr;
        // The loop counter is the slot the row must get, so the tables have to be written in this
        // order on a page that is still empty. At s = 5 the row has 5 columns and its OID goes
        // back to the caller for the index.
        const OID want{caFirstPage(CA_KIND_TB), 0, static_cast<std::uint8_t>(s), 0};
        int rc = takeRow(act, CA_KIND_TB, want, &row);
        if (rc != RTN_OK) return rc;
        ca_tb tb{};
        tb.inUse = CA_ROW_USED;
        tb.system = 1;
        tb.lkLvl = 2;
        tb.oidTs = CA_SYSTEM_TS;
        tb.nCol = kSysColumns[s];
        if (s == DB_FILEOBJ_TABLE_SLOT) tb.serialCol = 1;
        unsigned char image[CA_TB_SIZE];
        caTbEncode(tb, image);
        rc = writeRow(act, row, image, CA_TB_SIZE);
        if (rc != RTN_OK) return rc;
        if (s == DB_FILEOBJ_TABLE_SLOT) *fileObjTable = want;
    }
    return RTN_OK;
}

int fileRowImage(std::int16_t kind, std::int16_t fno, const OID& next, std::int32_t size, const char* path, int length,
                 unsigned char out[CA_FL_SIZE]) {
    ca_fl fl{};
    fl.state = CA_ROW_USED;
    fl.kind = kind;
    fl.fileNo = fno;
    fl.oidTs = CA_SYSTEM_TS;
    fl.oidNext = next;
    fl.size = size;
    // Copies no terminator: the zeroed fl supplies the bytes after the path. The length must
    // already have passed checkPath.
    std::memcpy(fl.name, path, static_cast<std::size_t>(length));
    caFlEncode(fl, out);
    return RTN_OK;
}

int checkPath(db_act* act, const char* path, int length) {
    // The strnlen test refuses a path with a zero byte inside it: "a", zero, "b" with length 3
    // measures 1. A length of FIL_PATH_MAX itself is refused too, which leaves room for a
    // terminator.
    if (path == nullptr || length <= 0 || length >= FIL_PATH_MAX || strnlen(path, static_cast<std::size_t>(length)) != static_cast<std::size_t>(length))
        return ENG_ERR1(act, ERR_FL_CREATE, length);
    return RTN_OK;
}

}  // namespace

int dbCreateDataFile(db_act* act, const char* path, int length, std::int32_t pages, std::int32_t jnCount,
                     std::int32_t jnSize) {
    if (act == nullptr || !dbMainValid(act->dbm)) return ENG_ERRL(act, ERR_DB_INV_ECP);
    int rc = checkPath(act, path, length);
    // The fixed layout needs its first seven pages.
    if (rc == RTN_OK && pages < 7) rc = ENG_ERR1(act, ERR_INV_DB_SZ, pages);
    if (rc != RTN_OK) return rc;
    Unjournaled scope(act);
    rc = scope.begin();
    if (rc != RTN_OK) return scope.end(rc);

    std::uint32_t units = static_cast<std::uint32_t>(pages);
    // The file is added twice: with FIL_CREATE before its pages are laid out, then with FIL_OPEN
    // before the system page and catalogs are written. units is set again in between, since filAdd
    // gets its address and can change it.
    rc = filAdd(act, FNO_SYSDATA, FK_DATA, FIL_CREATE, path, length, &units);
    Serial stamp{};
    if (rc == RTN_OK) rc = utNextSerial(act, &stamp, &act->dbm->serial);
    if (rc == RTN_OK) rc = dbInitFilePages(act, FNO_SYSDATA, kDataFileRow, static_cast<std::uint32_t>(pages), stamp);
    units = static_cast<std::uint32_t>(pages);
    if (rc == RTN_OK) rc = filAdd(act, FNO_SYSDATA, FK_DATA, FIL_OPEN, path, length, &units);
    if (rc == RTN_OK) rc = caInitSysPage(act, jnCount, jnSize);
    // The first page of each catalog must exist before takeRow can hand out rows from it.
    for (int kind = 0; kind < CA_NKINDS && rc == RTN_OK; ++kind) rc = makeCatalogPage(act, kind);
    OID fileObjTable{};
    if (rc == RTN_OK) rc = writeSysTables(act, &fileObjTable);

    const bool raw = isRawDevice(path, length);
    if (rc == RTN_OK) {
        unsigned char* row = nullptr;
        rc = takeRow(act, CA_KIND_FL, kDataFileRow, &row);
        unsigned char image[CA_FL_SIZE];
        if (rc == RTN_OK) {
            // The row names itself as the next file, a ring of one until the blob file joins.
            fileRowImage(FK_DATA, FNO_SYSDATA, kDataFileRow, pages, path, length, image);
            rc = writeRow(act, row, image, CA_FL_SIZE);
        }
    }
    if (rc == RTN_OK) {
        unsigned char* row = nullptr;
        rc = takeRow(act, CA_KIND_TS, CA_SYSTEM_TS, &row);
        if (rc == RTN_OK) {
            ca_ts ts{};
            ts.state = CA_ROW_USED;
            ts.autoExtend = raw ? 0 : 1;
            ts.nPage = pages;
            ts.oidFl = kDataFileRow;
            unsigned char image[CA_TS_SIZE];
            caTsEncode(ts, image);
            rc = writeRow(act, row, image, CA_TS_SIZE);
        }
    }
    if (rc == RTN_OK) {
        // The path index of the file-object table; its rows are unique by
        // path, since a path already catalogued only gains a reference.
        std::uint8_t ver[8] = {};
        const std::uint8_t cols[1] = {5};
        OID ix{};
        rc = btCreateIndex(act, fileObjTable, ver, 1, cols, 9, &ix, 100);
    }
    rc = scope.end(rc);
    // The warning is given only when nothing else went wrong, so it cannot hide an error. The data
    // file is complete in this case, so a caller must not take every nonzero result for a failure.
    if (rc == RTN_OK && raw) {
        act->deferred = maxOf(act->deferred, WAR_SYS_TS_ON_RAW);
        return WAR_SYS_TS_ON_RAW;
    }
    return rc;
}

int dbCreateBlobFile(db_act* act, const char* path, int length, std::int32_t frames) {
    if (act == nullptr || !dbMainValid(act->dbm)) return ENG_ERRL(act, ERR_DB_INV_ECP);
    int rc = checkPath(act, path, length);
    if (rc == RTN_OK && frames < 1) rc = ENG_ERR1(act, ERR_INV_BB_SZ, frames);
    if (rc != RTN_OK) return rc;
    Unjournaled scope(act);
    rc = scope.begin();
    if (rc != RTN_OK) return scope.end(rc);

    unsigned char* row = nullptr;
    // Slot 1 is the next free one only because the data file's row already fills slot 0.
    rc = takeRow(act, CA_KIND_FL, kBlobFileRow, &row);
    if (rc == RTN_OK) {
        unsigned char image[CA_FL_SIZE];
        fileRowImage(FK_BLOB, FNO_SYSBLOB, kDataFileRow, frames, path, length, image);
        rc = writeRow(act, row, image, CA_FL_SIZE);
    }
    // The data file's row points on to the blob file's: the ring of two.
    if (rc == RTN_OK) rc = caGetTuple(act, CA_KIND_FL, kDataFileRow, &row, CA_MODE_UPDATE);
    if (rc == RTN_OK) {
        ca_fl fl{};
        // The row is decoded and encoded whole, so that its name, size and other fields survive
        // the change of the link.
        caFlDecode(row, &fl);
        fl.oidNext = kBlobFileRow;
        unsigned char image[CA_FL_SIZE];
        caFlEncode(fl, image);
        rc = writeRow(act, row, image, CA_FL_SIZE);
    }
    if (rc == RTN_OK) rc = caGetTuple(act, CA_KIND_TS, CA_SYSTEM_TS, &row, CA_MODE_UPDATE);
    if (rc == RTN_OK) {
        ca_ts ts{};
        caTsDecode(row, &ts);
        // The tablespace now points at the blob file's row, whose next is the data file's, so
        // following the links from here reaches both. The size adds frames to pages as plain
        // units: 1000 pages and 50 frames give 1050.
        ts.oidFl = kBlobFileRow;
        ts.nPage += frames;
        unsigned char image[CA_TS_SIZE];
        caTsEncode(ts, image);
        rc = writeRow(act, row, image, CA_TS_SIZE);
    }
    std::uint32_t units = static_cast<std::uint32_t>(frames);
    if (rc == RTN_OK) rc = filAdd(act, FNO_SYSBLOB, FK_BLOB, FIL_CREATE, path, length, &units);
    Serial stamp{};
    // The blob file takes a fresh serial from the same counter as the data file, and is formatted
    // with it before being added again for use.
    if (rc == RTN_OK) rc = utNextSerial(act, &stamp, &act->dbm->serial);
    if (rc == RTN_OK) rc = filFormat(act, FNO_SYSBLOB, kBlobFileRow, static_cast<std::uint32_t>(frames), stamp);
    units = static_cast<std::uint32_t>(frames);
    if (rc == RTN_OK) rc = filAdd(act, FNO_SYSBLOB, FK_BLOB, FIL_OPEN, path, length, &units);
    return scope.end(rc);
}
