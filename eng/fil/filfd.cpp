/*
 * Keeps a connection's system file handles in a fixed table and opens, replaces and closes them.
 * filGetFd asks filFindFd for the file's entry, which may push out another file's handle, and
 * opens the path when the entry is empty. Handles are closed through closeEntry, so pending writes
 * are flushed first. Whether a file is open is recorded in its fc, apart from the handle, so a
 * file can be open without having one.
 */
#include <cerrno>
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pgstore.h"
#include "ut/src/uterrno.h"

namespace {

bool isRawDevice(const char* path) { return std::strncmp(path, "/dev", 4) == 0; }

// Closes one entry's handle. A file with unflushed writes is flushed first:
// the written flag is the only record that the file still needs a flush at
// the next checkpoint, and it goes when the handle does.
int closeEntry(db_act* act, fc* f, FilFd* e) {
    int rc = RTN_OK;
    if (e->fd != PL_NO_FILE) {
        if (f != nullptr && (f->flags & FC_WRITTEN) && !isRawDevice(f->path)) {
            int err = plFileSync(e->fd);
            if (err != 0) {
                engSetMsg(act->rb, ": %s", f->path);
                rc = ENG_ERR2(act, ERR_FL_FSYNC, f->fno, err);
            } else {
                f->flags &= static_cast<std::uint8_t>(~FC_WRITTEN);
            }
        }
        // The handle is closed even after a failed flush; the flush error is then the one
        // returned, and FC_WRITTEN stays set.
        int err = plFileClose(e->fd);
        // A handle that is no longer valid counts as closed.
        if (err != 0 && err != EBADF && rc == RTN_OK) {
            engSetMsg(act->rb, ": %s", f != nullptr ? f->path : "");
            rc = ENG_ERR1(act, ERR_FL_CLOSE, e->fno);
        }
    }
    *e = FilFd{0, PL_NO_FILE};
    return rc;
}

}  // namespace

int filFindFd(db_act* act, fc* f, FilFd** out) {
    *out = nullptr;
    FilFd* t = filConnTable(act);
    if (t == nullptr) return ENG_ERRL(act, ERR_OUT_OF_MEM);
    // Temporary files have entries 28 and 29 to themselves; other files are looked up in 0 to 14.
    int lo = f->fno == FNO_TEMP ? 28 : 0, hi = f->fno == FNO_TEMP ? 29 : 14;
    for (int i = lo; i <= hi; ++i)
        if (t[i].fd != PL_NO_FILE && t[i].fno == f->fno) {
            *out = &t[i];
            return RTN_OK;
        }
    int pick = -1;
    if (f->fno == -2) {
        pick = 1;
    } else if (f->fno == FNO_TEMP) {
        pick = t[28].fd == PL_NO_FILE ? 28 : 29;
    } else {
        for (int i = 3; i <= 14 && pick < 0; ++i)
            if (t[i].fd == PL_NO_FILE) pick = i;
        if (pick < 0) {
            // All of 3 to 14 are taken, so the number decides: file 17 gives 17 % 12 + 3 = 8. The
            // remainder of a negative number is negative, and the next two lines bring the result
            // back into 1 to 14: -3 gives 0 and then 14, -5 gives -2 and then 2.
            int v = f->fno % 12 + 3;
            if (v == 0) v = 14;
            if (v < 0) v = -v;
            pick = v;
        }
    }
    int rc = RTN_OK;
    if (t[pick].fd != PL_NO_FILE) {
        fc* other = filFind(act, t[pick].fno);
        if (other != nullptr) {
            // The displaced file starts counting again with its next handle, and with it the
            // interval of its periodic flush.
            other->nReads = 0;
            other->nWrites = 0;
        }
        rc = closeEntry(act, other, &t[pick]);
    }
    *out = &t[pick];
    return rc;
}

int filGetFd(db_act* act, fc* f, FilFd** out) {
    FilFd* e = nullptr;
    int rc = filFindFd(act, f, &e);
    *out = e;
    if (e == nullptr) return rc;
    if (e->fd != PL_NO_FILE) return RTN_OK;
    unsigned mode = PL_OPEN_RW;
    if (isRawDevice(f->path)) {
    } else if (f->flags & FC_ALWAYS) {
        // Tested before FC_NEW because filAdd sets both flags for FIL_OPEN_ALWAYS; the other order
        // would truncate an existing file.
        mode |= PL_OPEN_CREATE;
    } else if (f->flags & FC_NEW) {
        mode |= PL_OPEN_CREATE | PL_OPEN_TRUNC;
    }
    PlFile fd = PL_NO_FILE;
    int err = plFileOpen(f->path, mode, &fd);
    if (err != 0) {
        engSetMsg(act->rb, ": %s", f->path);
        return ENG_ERR2(act, filMapError(err), f->fno, err);
    }
    *e = FilFd{f->fno, fd};
    return RTN_OK;
}

int filCloseHandle(db_act* act, fc* f) {
    FilFd* t = filConnTable(act);
    if (t == nullptr) return RTN_OK;
    int lo = f->fno == FNO_TEMP ? 28 : 0, hi = f->fno == FNO_TEMP ? 29 : 14;
    int rc = RTN_OK;
    for (int i = lo; i <= hi; ++i)
        if (t[i].fd != PL_NO_FILE && t[i].fno == f->fno) {
            int r = closeEntry(act, f, &t[i]);
            if (rc == RTN_OK) rc = r;
        }
    f->nReads = 0;
    f->nWrites = 0;
    return rc;
}

// Buffers are dropped before the handle goes. The fc stays in the hash with its flags cleared, so
// a later filAdd or filOpen opens it again. A file that is unknown or not open counts as closed.
int filClose(db_act* act, std::int16_t fno) {
    fc* f = filFind(act, fno);
    if (f == nullptr || !(f->flags & FC_OPEN)) return RTN_OK;
    int rc = bufDropFile(act, fno);
    int r = filCloseHandle(act, f);
    f->flags = 0;
    return rc != RTN_OK ? rc : r;
}

int filCloseAll(db_act* act) {
    FilFd* t = filConnTable(act);
    if (t == nullptr) return RTN_OK;
    int rc = RTN_OK;
    for (int i = 0; i < FIL_CONN_ENTRIES; ++i) {
        if (t[i].fd == PL_NO_FILE) continue;
        // May be null; closeEntry then closes the handle without a flush.
        fc* f = filFind(act, t[i].fno);
        int r = closeEntry(act, f, &t[i]);
        if (rc == RTN_OK) rc = r;
    }
    // Comes last because the loop reads the handles from this table. An error does not stop the
    // loop, and the first one is returned.
    filConnTableFree(act->con);
    return rc;
}
