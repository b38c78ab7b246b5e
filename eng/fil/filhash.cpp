/*
 * Keeps one fc per file number in a hash table inside the page store and brings files into the
 * open state. filOpen reads a file's catalog row and passes it to filAdd, which finds or creates
 * the fc and calls filOpenPath to work out the path, get a handle and measure the file.
 * filInitHash must have run first, since lookups find nothing until the table carries its mark. An
 * fc stays chained after its file is closed and is used again at the next open.
 */
#include <cerrno>
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pghooks.h"
#include "eng/page/pgstore.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"

namespace {

// Null when there is no store or its table has not been set up; filFind then reports the file as
// unknown, while filAdd fails.
FilHash* hashOf(db_act* act) {
    PgStore* s = pgStoreOf(act);
    return s != nullptr && s->files.mark == FIL_HASH_MARK ? &s->files : nullptr;
}

// Copies a name of at most len bytes, ending at a NUL or a blank, into an
// 80-byte field; false when it does not fit.
bool copyName(char* dst, const char* src, int len) {
    int n = 0;
    while (n < len && src[n] != '\0' && src[n] != ' ') ++n;
    if (n >= FIL_PATH_MAX) return false;
    std::memcpy(dst, src, static_cast<std::size_t>(n));
    dst[n] = '\0';
    return true;
}

// The unit size of a file kind.
std::uint32_t unitOf(db_act* act, std::int16_t kind) {
    switch (kind) {
        case FK_BLOB: return static_cast<std::uint32_t>(act->dbm->frameSize);
        case FK_TEMP: return 16384;
        case FK_JOURNAL: return 512;
        default: return 4096;
    }
}

}  // namespace

// Can be called again without harm: a table that carries the mark is left alone, as clearing it
// would lose the chained files.
int filInitHash(db_act* act) {
    PgStore* s = nullptr;
    int rc = pgStoreAttach(act, &s);
    if (rc != RTN_OK) return rc;
    if (s->files.mark == FIL_HASH_MARK) return RTN_OK;
    std::memset(&s->files, 0, sizeof s->files);
    s->files.mark = FIL_HASH_MARK;
    // Used as a bit mask, so it has to be a power of two less one. File 17 goes to bucket 1, and a
    // negative number also lands in range: -2 & 15 is 14.
    s->files.bucketMask = 15;
    return RTN_OK;
}

fc* filFind(db_act* act, std::int16_t fno) {
    FilHash* h = hashOf(act);
    if (h == nullptr) return nullptr;
    for (fc* f = h->buckets[fno & h->bucketMask]; f != nullptr; f = f->hash)
        if (f->fno == fno) return f;
    return nullptr;
}

// Errors without a case of their own, such as EIO, become ERR_FL_CREATE. Callers that need the
// system's code pass it on separately.
int filMapError(int sysErr) {
    switch (sysErr) {
        case ENOENT: case ENOTDIR: return ERR_FL_NOT_EXIST;
        case EACCES: case EPERM: case EROFS: return ERR_FL_PERM_DENY;
        case EEXIST: return ERR_SAME_FL_NAME;
        case EMFILE: case ENFILE: return ERR_FL_TOO_MANY;
        case ENOSPC: case EDQUOT: return ERR_FL_NO_SPC;
        default: return ERR_FL_CREATE;
    }
}

// On entry units holds the count for a file being created; on return it holds the measured count
// of an existing one. If the file is already open, mode and name are ignored.
int filAdd(db_act* act, std::int16_t fno, std::int16_t kind, int mode, const char* name, int nameLen,
           std::uint32_t* units, fc** out) {
    if (out != nullptr) *out = nullptr;
    FilHash* h = hashOf(act);
    if (h == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    fc* f = filFind(act, fno);
    if (f == nullptr) {
        if (act->dbm->fcPool.blockSize < sizeof(fc)) return ENG_ERRL(act, ERR_ENG_INTNL);
        void* blk = nullptr;
        int rc = utcbGet(act, &act->dbm->fcPool, &blk);
        if (rc != RTN_OK) return rc;
        f = static_cast<fc*>(blk);
        f->poolLink = 0;
        f->fno = fno;
        f->kind = kind;
        f->flags = 0;
        f->path[0] = '\0';
        // The fc is chained before the open is tried. If that fails it stays without FC_OPEN, and
        // the next call takes the same fc and tries again.
        f->list = h->all;
        h->all = f;
        f->hash = h->buckets[fno & h->bucketMask];
        h->buckets[fno & h->bucketMask] = f;
    }
    if (!(f->flags & FC_OPEN)) {
        // Removes what an earlier failed creation left behind, so that the file is not created or
        // truncated now.
        if (mode & FIL_OPEN) f->flags &= static_cast<std::uint8_t>(~(FC_NEW | FC_ALWAYS));
        if (mode & FIL_CREATE) f->flags |= FC_NEW;
        if (mode & FIL_OPEN_ALWAYS) f->flags |= FC_NEW | FC_ALWAYS;
        f->kind = kind;
        f->nUnits = *units;
        f->unit = unitOf(act, kind);
        if (f->unit == 0) return ENG_ERRL(act, ERR_ENG_INTNL);
        // For temporary files and the two system files the name is the path itself; for others it
        // is a key in the configuration file.
        int rc = filOpenPath(act, f, name, nameLen, kind == FK_TEMP || fno == FNO_SYSDATA || fno == FNO_SYSBLOB);
        if (rc != RTN_OK) return rc;
    }
    if (!(f->flags & FC_NEW)) *units = f->nUnits;
    if (out != nullptr) *out = f;
    return RTN_OK;
}

// The kind and unit of f must be set before the call, because measuring the file depends on them.
int filOpenPath(db_act* act, fc* f, const char* name, int nameLen, int nameIsPath) {
    if (name == nullptr || nameLen < 0) return ENG_ERR1(act, ERR_FL_CREATE, f->fno);
    if (nameIsPath) {
        if (!copyName(f->path, name, nameLen)) {
            engSetMsg(act->rb, ": %.*s", nameLen > 70 ? 70 : nameLen, name);
            return ENG_ERR1(act, ERR_FL_CREATE, f->fno);
        }
    } else {
        char key[FIL_PATH_MAX];
        if (!copyName(key, name, nameLen)) return ENG_ERR1(act, ERR_FL_CREATE, f->fno);
        ConfigFile cf{};
        char section[DB_NAME_MAX + 1];
        std::memcpy(section, act->dbm->name, sizeof section);
        section[act->dbm->nameLen < DB_NAME_MAX ? act->dbm->nameLen : DB_NAME_MAX] = '\0';
        int rc = proc_file_open(&cf, nullptr, section, "r");
        CfgPathNum value{};
        if (rc == RTN_OK) rc = proc_get_para(&cf, nullptr, key, &value, CFG_PATH_NUM, FIL_PATH_MAX);
        proc_file_close(&cf);
        if (rc != RTN_OK) {
            engSetMsg(act->rb, ": %s", key);
            return ENG_ERR1(act, rc, f->fno);
        }
        // Ends the value inside its field before it is read as a string, however long the
        // configured path was.
        value.path[FIL_PATH_MAX - 1] = '\0';
        if (value.path[0] == '\0') {
            engSetMsg(act->rb, ": %s", key);
            return ENG_ERR1(act, ERR_FL_NOT_EXIST, f->fno);
        }
        std::memcpy(f->path, value.path, FIL_PATH_MAX);
    }
    FilFd* e = nullptr;
    int rc = filGetFd(act, f, &e);
    if (rc != RTN_OK) return rc;
    // A file being created keeps the count given to filAdd, since its size does not yet show how
    // many units it will have.
    if (!(f->flags & FC_NEW)) {
        rc = filPhysPages(act, f, e->fd, &f->nUnits);
        if (rc != RTN_OK) return rc;
    }
    f->nReads = 0;
    f->nWrites = 0;
    // Set last, so a failure on the way here leaves the file marked as not open.
    f->flags |= FC_OPEN;
    return RTN_OK;
}

int filOpen(db_act* act, std::int16_t fno, int* retry, fc** out) {
    *out = nullptr;
    // The first pass loads a file that is not open yet; the second finds it open and returns it
    // through the same branch as a file that was open from the start.
    for (int pass = 0; pass < 2; ++pass) {
        fc* f = filFind(act, fno);
        if (f != nullptr && (f->flags & FC_OPEN)) {
            FilFd* e = nullptr;
            int rc = filGetFd(act, f, &e);
            if (rc != RTN_OK) return rc;
            *out = f;
            return RTN_OK;
        }
        if (pass == 1) break;
        if (retry != nullptr) *retry = 0;
        PgCatFile row{};
        int rc = pgHooks()->catFile(act, fno, &row);
        if (rc != RTN_OK) return rc;
        std::uint32_t units = 0;
        // FIL_PATH_MAX is only the upper limit here, as copying stops at the first NUL or blank.
        rc = filAdd(act, fno, row.kind, FIL_OPEN, row.name, FIL_PATH_MAX, &units, &f);
        if (rc != RTN_OK) return rc;
        std::uint32_t cat = row.pages < 0 ? 0 : static_cast<std::uint32_t>(row.pages);
        // A catalog count above the file's means that pages are missing: 15 against 10 fails. A
        // lower one is corrected, so 6 against 10 becomes 10 in the catalog.
        if (cat > units) {
            engSetMsg(act->rb, ": %s", f->path);
            return ENG_ERR2(act, ERR_FL_SZ_MATCH, static_cast<std::int32_t>(cat), static_cast<std::int32_t>(units));
        }
        if (cat < units) {
            rc = pgHooks()->catSetFilePages(act, row.row, static_cast<std::int32_t>(units));
            if (rc != RTN_OK) return rc;
        }
    }
    return ENG_ERR1(act, ERR_ENG_INTNL, fno);
}
