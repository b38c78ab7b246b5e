/*
 * Keeps one row for each file object in the BB_FO_TABLE table (file name, sort, count of
 * references) and an entry for it in the BB_FO_INDEX name index. A request comes in with a path or
 * with a blob id; a path is padded to 80 bytes and looked up in the index to get the row's id, and
 * an id leads straight to the row on its pinned page. Row and index entry must change together, so
 * inserting, dropping and moving each touch both, and whatever was pinned is unpinned on the way
 * out. Failures come back as return codes, the worse one winning when unpinning fails as well.
 */
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "eng/blob/bbfo.h"
#include "eng/blob/bbpriv.h"
#include "eng/bt/bt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btupd.h"
#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbins.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/page/pghooks.h"
#include "eng/sm/sm.h"
#include "eng/tran/tranx.h"
#include "ut/src/utval.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kHdr = 12;
// The data takes 88 bytes: one byte at 12, the sort at 13, two bytes at 14, the share at 16 and
// the name from 20 up to 100.
constexpr int kImage = kHdr + BB_FO_ROW_DATA;   // 100
constexpr int kNameAt = 20;
constexpr int kShareAt = 16;
constexpr int kMaxTries = 4096;
constexpr char kUsrFoText[] = "should set DB_USRFO = 1 in qvconfig.ini to turn on USER file object function";

// Offsets count from the start of the row. The first entry is where the data begins, right behind
// the six 2-byte entries, and the last is its end. The tags VK_INT and VK_CHAR sit on the entries
// that end the share and the name.
const std::uint16_t kDir[6] = {kHdr, 13, 14, 16, VK_INT | 20, VK_CHAR | 100};

// File-object rows are journaled whatever table the request works on.
struct Journaled {
    db_act* act;
    std::uint8_t saved;
    // The destructor puts the whole mode byte back, so any other change made to it during the
    // scope is lost too.
    explicit Journaled(db_act* a) : act(a), saved(a->mode) { a->mode &= static_cast<std::uint8_t>(~ACT_NOJNL_TABLE); }
    ~Journaled() { act->mode = saved; }
};

// The result has no terminating NUL. Row images and index keys need exactly this blank-padded
// form, or the same path would give a different key.
void pad80(const char* name, char out[BB_FO_NAME]) {
    std::size_t n = strnlen(name, BB_FO_NAME);
    std::memset(out, ' ', BB_FO_NAME);
    std::memcpy(out, name, n);
}

// The row image {1, sort, 0, share, name} with its directory.
void makeImage(const char name80[BB_FO_NAME], std::uint8_t sort, std::int32_t share, unsigned char img[kImage]) {
    std::memset(img, 0, kImage);
    for (int i = 0; i < 6; ++i) lePut16(img + 2 * i, kDir[i]);
    img[12] = 1;
    img[13] = sort;
    lePut32(img + kShareAt, static_cast<std::uint32_t>(share));
    std::memcpy(img + kNameAt, name80, BB_FO_NAME);
}

// A row on its pinned page. The pointers may be used only until unpinRow; the row's fields are
// read at fixed offsets from base.
struct FoRow {
    unsigned char* page = nullptr;
    unsigned char* slot = nullptr;
    const unsigned char* hdr = nullptr;
    unsigned char* base = nullptr;
};

int unpinRow(db_act* act, FoRow* r) {
    int rc = r->page != nullptr ? pageUnpin(act, r->page) : RTN_OK;
    // Clearing the pointer makes a second call harmless.
    r->page = nullptr;
    return rc;
}

// Fetches a row by its id and checks that it is laid out as a file-object row.
int fetchRow(db_act* act, const BlobId& id, FoRow* r) {
    if (bbKind(id) != BB_FILE) return ENG_ERR1(act, ERR_BLOB_INV_BLOB, id.ver);
    // Table and index know the row under a last byte of 0; the kind bits in a BlobId's ver are not
    // part of the row's address.
    const OID rec{id.pno, id.fno, id.slo, 0};
    int rc = smGetRec(act, rec, BB_FO_TABLE, 2, nullptr, nullptr, &r->page, &r->slot, &r->hdr, &r->base);
    if (rc == ERR_SKIP_REC) return ENG_ERR(act, ERR_BLOB_HAD_DROP, id.fno, static_cast<std::int32_t>(id.pno), id.slo);
    if (rc != RTN_OK) return rc;
    bool ok = r->hdr != nullptr;
    // The directory must match entry for entry, because the callers read and write share, sort and
    // name at fixed offsets without looking at it.
    for (int i = 0; ok && i < 6; ++i) ok = leGet16(r->hdr + 2 * i) == kDir[i];
    if (ok) {
        int len = BB_FO_ROW_DATA;
        unsigned char* p = nullptr;
        // The data must also lie directly behind the directory, in one piece, for base plus offset
        // to reach it.
        ok = smRdRec(act, r->page, r->slot, 0, &len, &p) == RTN_OK && len == BB_FO_ROW_DATA && p == r->base + kHdr;
    }
    if (!ok) {
        // On this path the page is released here; after RTN_OK the caller has to call unpinRow.
        unpinRow(act, r);
        return ENG_ERR(act, bbTolerant(act) ? ERR_BLOB_HAD_DROP : ERR_BLOB_INV_BLOB, id.fno,
                       static_cast<std::int32_t>(id.pno), id.slo);
    }
    return RTN_OK;
}

// FILE_NAME as a path: up to a NUL, without trailing blanks.
void pathOf(const unsigned char* base, char out[BB_FO_NAME]) {
    std::memset(out, 0, BB_FO_NAME);
    const char* s = reinterpret_cast<const char*>(base + kNameAt);
    std::size_t n = strnlen(s, BB_FO_NAME);
    while (n > 0 && s[n - 1] == ' ') --n;
    // A name that fills all 80 bytes loses its last one, so that out still ends in a NUL.
    if (n > BB_FO_NAME - 1) n = BB_FO_NAME - 1;
    std::memcpy(out, s, n);
}

// The name index, for the length of a call, described by its catalog row
// (the copy the start keeps unless another is given).
struct FoIndex {
    db_act* act;
    BtScanInfo* info = nullptr;
    // The result of the constructor, which cannot return one: info may be used only when this is
    // RTN_OK.
    int rc;
    explicit FoIndex(db_act* a, const unsigned char* btRow = nullptr) : act(a) {
        ca_bt row = caBtDecode(btRow != nullptr ? btRow : a->dbm->sysFoBtRow);
        rc = btPrepScan(a, BB_FO_INDEX, &row, &info);
    }
    ~FoIndex() {
        if (info != nullptr) btReleaseScan(act, info);
    }
    // A copy would release the same scan twice.
    FoIndex(const FoIndex&) = delete;
    FoIndex& operator=(const FoIndex&) = delete;
    // The leaf entry of a row image and its OID.
    int key(const unsigned char* img, const OID& oid, unsigned char* out) {
        int len = 0;
        int r = btMakeKeyDir(act, info, img, out, &len);
        if (r != RTN_OK) return r;
        btFillKey(info, img, img, oid, out, len);
        return RTN_OK;
    }
};

// Adds or removes the entry for the name in img. To remove one, name and oid must be those it was
// added with; sort and share play no part, as callers pass other values for them when adding,
// finding and removing.
int indexChange(db_act* act, const unsigned char* img, const OID& oid, bool add) {
    FoIndex ix(act);
    if (ix.rc != RTN_OK) return ix.rc;
    unsigned char key[BT_MAX_KEY];
    int rc = ix.key(img, oid, key);
    if (rc != RTN_OK) return rc;
    return add ? btInsKey(act, ix.info, 0, key, key) : btDelKey(act, ix.info, 0, key, key);
}

// Writes the row first, since its final OID goes into the index key, and sets out only when both
// row and index entry are in place.
int insertRow(db_act* act, const char name80[BB_FO_NAME], std::uint8_t sort, BlobId* out) {
    *out = OID{};
    Journaled j(act);
    unsigned char img[kImage];
    makeImage(name80, sort, 1, img);
    unsigned char* row = act->dbm->sysFoTbRow;
    OID place{};
    unsigned char* page = nullptr;
    int rc = dbInsPinHint(act, BB_FO_TABLE, row, &place, &page, 5);
    const unsigned char* sHdr = nullptr;
    unsigned char* base = nullptr;
    OID oid = place;
    if (rc == RTN_OK) rc = dbInsPlaceRec(act, BB_FO_TABLE, row, &oid, &page, img, &sHdr, &base, 5, SM_INS_PLAIN);
    if (rc == RTN_OK) {
        std::memcpy(base + kHdr, img + kHdr, BB_FO_ROW_DATA);
        rc = pgHooks()->jnWriteData(act, base + kHdr, BB_FO_ROW_DATA, 1);
    }
    // A page may be pinned even though a step failed, so this does not depend on rc.
    if (page != nullptr) rc = bbWorst(rc, pageUnpin(act, page));
    const OID rec{oid.pno, oid.fno, oid.slo, 0};
    if (rc == RTN_OK) rc = indexChange(act, img, rec, true);
    if (rc == RTN_OK) *out = OID{oid.pno, oid.fno, oid.slo, static_cast<std::uint8_t>(BB_FLAG | BB_FILE)};
    return rc;
}

int changeShare(db_act* act, const BlobId& id, int delta) {
    Journaled j(act);
    FoRow r;
    int rc = fetchRow(act, id, &r);
    if (rc != RTN_OK) return rc;
    const auto share = static_cast<std::int32_t>(leGet32(r.base + kShareAt));
    // A row in use counts at least 1, and adding 1 to 0x7FFFFFFF would overflow; both are refused
    // before anything is written.
    if (share <= 0 || share == 0x7FFFFFFF) rc = ENG_ERR2(act, ERR_BLOB_INV_BLOB, share, id.fno);
    else rc = pgHooks()->smWriteLong(act, r.base + kShareAt, static_cast<std::uint32_t>(share + delta));
    return bbWorst(rc, unpinRow(act, &r));
}

// The directory engine-made names live in, ending in a separator.
bool foDir(db_act* act, char out[BB_FO_NAME]) {
    dbMain* dbm = act->dbm;
    std::size_t n = strnlen(dbm->foDir, sizeof dbm->foDir);
    if (n > dbm->foDirLen && dbm->foDirLen > 0) n = dbm->foDirLen;
    // Only an absolute directory names one place whatever the process's own.
    if (n == 0 || n > BB_FO_NAME - 14 || dbm->foDir[0] != '/') return false;
    std::memset(out, 0, BB_FO_NAME);
    std::memcpy(out, dbm->foDir, n);
    // The longest directory accepted is 66 bytes: with the separator 67, with a 12-character file
    // name 79, and the NUL fills the 80.
    if (out[n - 1] != '/') out[n] = '/';
    return true;
}

// Whether a path is an engine-made name in the file-object directory: only
// such a file is ever deleted for a dropped row, whatever the row says.
bool engineMade(db_act* act, const char* path) {
    char dir[BB_FO_NAME];
    // Without a usable directory the answer is no, and a dropped row then leaves its file where it
    // is.
    return foDir(act, dir) && bbFoEngineMade(dir, path);
}

}  // namespace

bool bbFoFollowsDir(db_act* act, const char* oldPath, const char* newPath) {
    const std::size_t o = strnlen(oldPath, BB_FO_NAME), n = strnlen(newPath, BB_FO_NAME);
    // Both paths must end in the same 12 characters, the length of ZZxxxxxx.FOB: /a/ZZ00001A.FOB
    // may become /b/ZZ00001A.FOB but not /b/ZZ00001B.FOB.
    if (o < 12 || n < 12 || std::strcmp(oldPath + o - 12, newPath + n - 12) != 0) return false;
    // Those 12 characters must be the whole last component of the old path; engineMade checks the
    // same for the new one.
    if (o > 12 && oldPath[o - 13] != '/') return false;
    return engineMade(act, newPath);
}

bool bbFoEngineMade(const char* dir, const char* path) {
    const std::size_t d = strnlen(dir, BB_FO_NAME);
    if (d == 0 || d >= BB_FO_NAME - 12 || dir[0] != '/' || dir[d - 1] != '/') return false;
    // The exact length rules out subdirectories and anything after the extension.
    if (std::strncmp(path, dir, d) != 0 || strnlen(path, BB_FO_NAME) != d + 12) return false;
    const char* f = path + d;
    if (f[0] != 'Z' || f[1] != 'Z' || std::strcmp(f + 8, ".FOB") != 0) return false;
    for (int i = 2; i < 8; ++i)
        if (!((f[i] >= '0' && f[i] <= '9') || (f[i] >= 'A' && f[i] <= 'Z'))) return false;
    return true;
}

// Writes the counter as six base-36 digits, lowest last: 46 is 1 * 36 + 10 and gives ZZ00001A.FOB.
// Six digits hold 2176782336 values, more than a non-negative 32-bit counter can take, so
// different counters give different names.
void bbFoName(std::uint32_t counter, const char* dir, char out[BB_FO_NAME]) {
    std::memset(out, 0, BB_FO_NAME);
    std::size_t n = strnlen(dir, BB_FO_NAME - 13);
    std::memcpy(out, dir, n);
    std::memcpy(out + n, "ZZxxxxxx.FOB", 12);
    for (int i = 0; i < 6; ++i) {
        std::uint32_t d = counter % 36;
        out[n + 7 - i] = static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
        counter /= 36;
    }
}

int bbFoFind(db_act* act, const char name[BB_FO_NAME], OID* out) { return bbFoFindIn(act, nullptr, name, out); }

// Expects the name blank-padded to 80 bytes. Callers take ERR_NO_MORE_REC to mean that no row has
// this name, and any other code as a failure.
int bbFoFindIn(db_act* act, const unsigned char* btRow, const char name[BB_FO_NAME], OID* out) {
    *out = OID{};
    FoIndex ix(act, btRow);
    if (ix.rc != RTN_OK) return ix.rc;
    unsigned char img[kImage];
    makeImage(name, 0, 0, img);
    unsigned char key[BT_MAX_KEY];
    // The row's OID is what is being looked for, so the search key carries a zero one.
    int rc = ix.key(img, OID{}, key);
    if (rc != RTN_OK) return rc;
    unsigned char* page = nullptr;
    int slot = 0, diff = 0;
    rc = btFind(act, ix.info, 0, key, key, 0, &page, &slot, &diff);
    if (rc == RTN_OK) {
        BtEntry e{};
        rc = btEntryAt(page, slot, &e);
        if (rc == RTN_OK && e.len >= 8) {
            // The OID is the last 8 bytes of the leaf entry, hence the length check before it.
            OID o = oidDecode(e.base + e.len - 8);
            *out = OID{o.pno, o.fno, o.slo, 0};
        } else if (rc == RTN_OK) {
            rc = ENG_ERR1(act, ERR_PG_INV_DATA, e.len);
        }
    }
    if (page != nullptr) rc = bbWorst(rc, pageUnpin(act, page));
    return rc;
}

// Picks an unused name and registers it with a share of 1. It creates no file; the caller gets the
// name back.
int bbNewFo(db_act* act, char name[BB_FO_NAME], BlobId* out) {
    *out = OID{};
    char dir[BB_FO_NAME];
    if (!foDir(act, dir)) {
        engSetMsg(act->rb, "should set DB_FODIR value in qvconfig.ini");
        return ENG_ERRL(act, ERR_NO_CFG_FODIR);
    }
    unsigned char* row = act->dbm->sysFoTbRow;
    for (int tries = 0;; ++tries) {
        const auto counter = static_cast<std::int32_t>(leGet32(row + 24));
        // A negative counter has run past the largest 32-bit value. The limit on tries ends the
        // search when thousands of names in a row are taken.
        if (counter < 0 || tries >= kMaxTries) return ENG_ERR1(act, ERR_SAME_FL_NAME, counter);
        // The counter moves on before the name is tested, so a name found taken is not tried
        // again.
        lePut32(row + 24, static_cast<std::uint32_t>(counter + 1));
        row[29] = 1;
        bbFoName(static_cast<std::uint32_t>(counter), dir, name);
        struct stat st{};
        // Only these two errors show that nothing has this name. Any other failure, such as a
        // denied search, counts as taken.
        if (stat(name, &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) break;
    }
    char padded[BB_FO_NAME];
    pad80(name, padded);
    return insertRow(act, padded, BB_FO_SYSTEM, out);
}

// A path has one row however often it is linked: the first link inserts it with share 1, and each
// later one adds 1 and returns the same id.
int bbLinkUserFo(db_act* act, const char* path, BlobId* out) {
    *out = OID{};
    if (!act->dbm->usrFo) {
        engSetMsg(act->rb, "%s", kUsrFoText);
        return ENG_ERRL(act, ERR_USR_FO_OFF);
    }
    char padded[BB_FO_NAME];
    pad80(path, padded);
    OID found{};
    int rc = bbFoFind(act, padded, &found);
    if (rc == ERR_NO_MORE_REC) return insertRow(act, padded, BB_FO_USER, out);
    if (rc != RTN_OK) return rc;
    const BlobId id{found.pno, found.fno, found.slo, static_cast<std::uint8_t>(BB_FLAG | BB_FILE)};
    rc = changeShare(act, id, 1);
    if (rc == RTN_OK) *out = id;
    return rc;
}

int bbAddRefFo(db_act* act, const BlobId& id) { return changeShare(act, id, 1); }

// Takes one reference away. Only the last one removes the index entry and the row, and for an
// engine-made name hands the file over for deletion.
int bbDropFo(db_act* act, const BlobId& id) {
    Journaled j(act);
    FoRow r;
    int rc = fetchRow(act, id, &r);
    if (rc != RTN_OK) return rc;
    const auto share = static_cast<std::int32_t>(leGet32(r.base + kShareAt));
    if (share >= 2) {
        rc = pgHooks()->smWriteLong(act, r.base + kShareAt, static_cast<std::uint32_t>(share - 1));
        return bbWorst(rc, unpinRow(act, &r));
    }
    if (share <= 0) {
        rc = ENG_ERR2(act, ERR_BLOB_INV_BLOB, share, id.fno);
        return bbWorst(rc, unpinRow(act, &r));
    }
    char path[BB_FO_NAME];
    pathOf(r.base, path);
    // The file is not removed on the spot, because the transaction may still roll back and its row
    // would then need the file.
    if (r.base[13] == BB_FO_SYSTEM && engineMade(act, path)) rc = tranDeferDelete(act, path);
    unsigned char img[kImage];
    char padded[BB_FO_NAME];
    // The path lost its trailing blanks in pathOf; the index key needs them back.
    pad80(path, padded);
    makeImage(padded, r.base[13], 0, img);
    if (rc == RTN_OK) rc = indexChange(act, img, OID{id.pno, id.fno, id.slo, 0}, false);
    if (rc == RTN_OK) rc = smDelRec(act, r.page, r.slot, 1);
    return bbWorst(rc, unpinRow(act, &r));
}

int bbFoPath(db_act* act, const BlobId& id, char path[BB_FO_NAME], std::uint8_t* sort) {
    FoRow r;
    int rc = fetchRow(act, id, &r);
    if (rc != RTN_OK) return rc;
    pathOf(r.base, path);
    if (sort != nullptr) *sort = r.base[13];
    return unpinRow(act, &r);
}

// Makes a row name another path; the file itself is not touched and must already be at the new
// place. All checks come before the first change, so a refusal by them leaves row and index as
// they were.
int bbMoveFo(db_act* act, const char oldName[BB_FO_NAME], const char newName[BB_FO_NAME]) {
    char oldPad[BB_FO_NAME], newPad[BB_FO_NAME];
    pad80(oldName, oldPad);
    pad80(newName, newPad);
    OID found{};
    int rc = bbFoFind(act, oldPad, &found);
    if (rc == ERR_NO_MORE_REC) {
        // The unknown path alone is the message text.
        engSetMsg(act->rb, "%.79s", oldName);
        return ENG_ERRL(act, ERR_FO_NOT_FOUND);
    }
    if (rc != RTN_OK) return rc;
    const BlobId id{found.pno, found.fno, found.slo, static_cast<std::uint8_t>(BB_FLAG | BB_FILE)};
    char oldPath[BB_FO_NAME];
    std::uint8_t sort = BB_FO_SYSTEM;
    rc = bbFoPath(act, id, oldPath, &sort);
    if (rc != RTN_OK) return rc;
    // A user file object follows its file only while linking user files is
    // on. An engine-made file is deleted with its last reference: its row
    // may only follow the file to the same name directly inside the
    // configured directory (a program that moved the directory tells the
    // engine so), never to another file, which its last drop would delete.
    if (sort == BB_FO_USER && !act->dbm->usrFo) {
        engSetMsg(act->rb, "%s", kUsrFoText);
        return engRetCode(act, ERR_USR_FO_OFF);
    }
    if (newName[0] != '/' || (sort != BB_FO_USER && !bbFoFollowsDir(act, oldPath, newName))) {
        engSetMsg(act->rb, ": %.79s", sort != BB_FO_USER ? oldName : newName);
        return ENG_ERRL(act, ERR_FO_INV_PATH);
    }
    struct stat st{};
    if (stat(newName, &st) != 0) {
        engSetMsg(act->rb, ": %.79s", newName);
        return ENG_ERR1(act, errno == ENOENT || errno == ENOTDIR ? ERR_USERFL_NOT_EXIST : 9000 + errno, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        engSetMsg(act->rb, ": %.79s", newName);
        return ENG_ERRL(act, ERR_FO_IS_DIR);
    }
    // A target that is registered already is refused before anything changes.
    OID taken{};
    // Moving a file object to its own name ends here too, since the lookup finds its own row.
    rc = bbFoFind(act, newPad, &taken);
    if (rc == RTN_OK) {
        engSetMsg(act->rb, ": %.79s", newName);
        return ENG_ERRL(act, ERR_FO_TARGET_EXIST);
    }
    if (rc != ERR_NO_MORE_REC) return rc;
    Journaled j(act);
    FoRow r;
    rc = fetchRow(act, id, &r);
    if (rc != RTN_OK) return rc;
    // The row was unpinned after the first look, and the checks above hold only for the sort they
    // saw.
    if (r.base[13] != sort) {
        unpinRow(act, &r);
        engSetMsg(act->rb, ": %.79s", oldName);
        return ENG_ERRL(act, ERR_FO_INV_PATH);
    }
    unsigned char img[kImage];
    makeImage(oldPad, sort, 0, img);
    const OID rec{id.pno, id.fno, id.slo, 0};
    // The old entry goes first, then the name in the row, then the new entry. Both keys come from
    // images built here, so the page can be released before the last step.
    rc = indexChange(act, img, rec, false);
    if (rc == RTN_OK) rc = pgHooks()->smWriteBytes(act, r.base + kNameAt, newPad, BB_FO_NAME);
    rc = bbWorst(rc, unpinRow(act, &r));
    if (rc == RTN_OK) {
        makeImage(newPad, sort, 0, img);
        rc = indexChange(act, img, rec, true);
        // The index has the last word on uniqueness, and its refusal is reported like that of the
        // lookup above.
        if (rc == ERR_UNIQ_VIOLATE) {
            engSetMsg(act->rb, ": %.79s", newName);
            rc = ENG_ERRL(act, ERR_FO_TARGET_EXIST);
        }
    }
    return rc;
}
