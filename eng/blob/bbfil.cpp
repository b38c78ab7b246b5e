/*
 * Stores, appends, links and reads long values whose content is a file of its own. Data arrives in
 * pieces, and a control block keeps the open file, its path and the current position from one call
 * to the next, so a later piece must name the same value and find the file still open. A new file
 * gets its row first, then the journal is flushed, then the file is created and noted in the
 * transaction. At the transaction's end the noted files are compared with their rows, and those
 * that no row names are removed.
 */
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "eng/blob/bbfo.h"
#include "eng/blob/bbhug.h"
#include "eng/blob/bbpriv.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/jn/jnctl.h"
#include "eng/page/pghooks.h"
#include "eng/sm/sm.h"
#include "eng/buf/buf.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"

namespace {

// Lengths and positions are kept in 32-bit signed fields, so no file may grow past this size.
constexpr std::int64_t kMaxLen = 0x7FFFFFFF;

// Puts at most 77 characters of the path in the message and passes the system's error number on
// with the code.
int fileErr(db_act* act, int code, const char* path, int err) {
    engSetMsg(act->rb, ": %.77s", path);
    return ENG_ERR1(act, code, err);
}

// Writes at the block's position and moves it on; the length grows only when the position passes
// it. An empty piece succeeds without touching the file.
int writeAt(db_act* act, BlobCb* cb, std::int32_t n, const unsigned char* data) {
    if (n <= 0) return RTN_OK;
    // The sum is formed in 64 bits: at position 0x7FFFFFF0 a piece of 15 bytes still fits, while
    // 16 would overflow the 32-bit position.
    if (static_cast<std::int64_t>(cb->pos) + n > kMaxLen) return ENG_ERR2(act, ERR_BLOB_INV_BUF_SIZE, cb->pos, n);
    int err = plFileWrite(cb->fd, data, static_cast<std::size_t>(n), cb->pos);
    if (err != 0) return fileErr(act, ERR_FL_WRITE, cb->path, err);
    cb->pos += n;
    if (cb->pos > cb->length) cb->length = cb->pos;
    return RTN_OK;
}

// The insert of the row that names a new file reaches the journal's disk
// before the file exists: should the process die before the transaction
// ends, the restart finds the insert among the unfinished transaction's
// records and removes the file that nothing names any more.
int journalAhead(db_act* act) {
    JournalControl* jc = jnCtl(act);
    return jc != nullptr ? pgHooks()->jnFlushTo(act, jc->cur) : RTN_OK;
}

// The file's bytes are made durable before the value is handed on: the row
// that names the file is committed after this, and a commit must not leave
// a file whose bytes a loss of power can still take.
int syncFile(db_act* act, BlobCb* cb) {
    if (cb->fd == PL_NO_FILE) return RTN_OK;
    int err = plFileSync(cb->fd);
    return err != 0 ? fileErr(act, ERR_FL_WRITE, cb->path, err) : RTN_OK;
}

}  // namespace

// Remembers a file just created, at the head of the transaction's list, for bbFoSweepCreated to
// check later. The zeroed block keeps the copied path terminated even when strncpy fills all it is
// given.
int bbFoNoteCreated(db_act* act, const BlobId& id, const char* path) {
    BbTxn* x = nullptr;
    int rc = bbTxnOf(act, &x);
    if (rc != RTN_OK) return rc;
    void* mem = nullptr;
    rc = utMalloc(sizeof(BbCreated), &mem);
    if (rc != RTN_OK) return ENG_ERR1(act, ERR_OUT_OF_MEM, rc);
    auto* c = static_cast<BbCreated*>(mem);
    std::memset(c, 0, sizeof *c);
    c->id = id;
    std::strncpy(c->path, path, sizeof c->path - 1);
    c->next = x->created;
    x->created = c;
    return RTN_OK;
}

// Runs through the files noted by bbFoNoteCreated, removes those without a matching row and frees
// the list. When the look-up fails for another reason, the file is left alone, since its row may
// still exist.
void bbFoSweepCreated(db_act* act, BbTxn* x) {
    if (x->created == nullptr) return;
    // Looking rows up must not leave a trace in the request's answer.
    RB saved{};
    if (act->rb != nullptr) saved = *act->rb;
    const std::uint8_t mode = act->mode;
    // The look-ups run without the tolerant mode, whatever the caller had set; the old mode comes
    // back at the end.
    act->mode &= static_cast<std::uint8_t>(~ACT_TOLERANT);
    for (BbCreated* c = x->created; c != nullptr;) {
        BbCreated* next = c->next;
        char path[BB_FO_NAME];
        std::uint8_t sort = 0xFF;
        int rc = bbFoPath(act, c->id, path, &sort);
        // A row that is gone, or that names another file now, was rolled
        // back: its file belongs to nobody.
        if ((rc == ERR_INV_REC_ID || rc == ERR_BLOB_INV_BLOB || rc == RTN_OK) &&
            (rc != RTN_OK || sort != BB_FO_SYSTEM || std::strcmp(path, c->path) != 0))
            plFileRemove(c->path);
        utFree(c);
        c = next;
    }
    x->created = nullptr;
    act->mode = mode;
    if (act->rb != nullptr) *act->rb = saved;
}

int bbPutFil(db_act* act, BlobId* id, std::int32_t flags, std::int32_t n, const unsigned char* data,
             std::int32_t* total, std::int32_t* putId) {
    if (flags & BB_PIECE_FIRST) *id = OID{};
    BlobCb* cb = nullptr;
    int rc = bbGetCb(act, &cb, putId, BCB_WRITE);
    if (rc != RTN_OK) return rc;
    // A later piece is accepted only for the value this block is writing, with its file still
    // open.
    if (!(flags & BB_PIECE_FIRST) && (!oidEqual(*id, cb->id) || cb->fd == PL_NO_FILE))
        return ENG_ERR1(act, ERR_BLOB_NO_CB, *putId);
    bool recorded = false;
    if (flags & BB_PIECE_FIRST) {
        rc = bbCloseFile(act, cb);
        cb->length = cb->pos = cb->openSize = 0;
        // The id is cleared before bbNewFo, so a failure before a row exists leaves it null and
        // the cleanup below drops nothing.
        cb->id = OID{};
        cb->state = BCB_USED | BCB_WRITE;
        if (rc == RTN_OK) rc = bbNewFo(act, cb->path, &cb->id);
        if (rc == RTN_OK) rc = journalAhead(act);
        if (rc == RTN_OK) {
            int err = plFileOpen(cb->path, PL_OPEN_RW | PL_OPEN_CREATE | PL_OPEN_TRUNC, &cb->fd);
            if (err != 0) {
                cb->fd = PL_NO_FILE;
                rc = fileErr(act, filMapError(err), cb->path, err);
            } else {
                // Noted only once the file exists, so that a roll-back of the row also gets rid of
                // the file.
                rc = bbFoNoteCreated(act, cb->id, cb->path);
            }
        }
    }
    if (rc == RTN_OK) rc = writeAt(act, cb, n, data);
    if (rc == RTN_OK) {
        *id = cb->id;
        *total = cb->length;
    }
    if (rc == RTN_OK && (flags & BB_PIECE_LAST)) {
        // The order matters: the bytes are synced while the file is open, and the value joins the
        // group only after both sync and close have succeeded.
        rc = syncFile(act, cb);
        if (rc == RTN_OK) rc = bbCloseFile(act, cb);
        if (rc == RTN_OK) rc = bbGroupAdd(act, *putId, cb->id);
        recorded = rc == RTN_OK;
    }
    // Codes from 100 to 9999 undo the whole put: the group is discarded, the row of the unfinished
    // object is dropped and the block is reset. Lower codes are no failures, and those from 10000
    // up skip this cleanup.
    if (rc >= 100 && rc < 10000) {
        int r = *putId > 0 ? bbGroupDiscard(act, *putId) : RTN_OK;
        if (!oidIsNull(cb->id) && !recorded) r = bbWorst(r, bbDropFo(act, cb->id));
        r = bbWorst(r, bbCloseFile(act, cb));
        bbResetCb(cb);
        *id = OID{};
        rc = bbWorst(rc, r < 100 ? RTN_OK : r);
    }
    bbNotePending(act);
    if (rc == ERR_JNL_FULL_SVP) rc = ENG_ERRL(act, ERR_JNL_FULL_ART);
    return rc;
}

// Works like bbPutFil on a file that already has its row: the first piece opens it and sets the
// position to its size. Adding 20 bytes to a file of 100 writes them at 100 and reports a total of
// 120. A failure closes the file but leaves the row alone.
int bbApdFil(db_act* act, BlobId* id, std::int32_t flags, std::int32_t n, const unsigned char* data,
             std::int32_t* total, std::int32_t* putId) {
    BlobCb* cb = nullptr;
    int rc = bbGetCb(act, &cb, putId, BCB_WRITE);
    if (rc != RTN_OK) return rc;
    if (!(flags & BB_PIECE_FIRST) && (!oidEqual(*id, cb->id) || cb->fd == PL_NO_FILE))
        return ENG_ERR1(act, ERR_BLOB_NO_CB, *putId);
    if (flags & BB_PIECE_FIRST) {
        rc = bbCloseFile(act, cb);
        cb->id = *id;
        cb->state = BCB_USED | BCB_WRITE;
        if (rc == RTN_OK) rc = bbFoPath(act, *id, cb->path, nullptr);
        if (rc == RTN_OK) {
            int err = plFileOpen(cb->path, PL_OPEN_RW, &cb->fd);
            std::int64_t size = 0;
            if (err == 0) err = plFileSize(cb->fd, &size);
            if (err != 0) rc = fileErr(act, filMapError(err), cb->path, err);
            else if (size > kMaxLen) rc = fileErr(act, ERR_FL_READ, cb->path, EFBIG);
            cb->length = cb->pos = cb->openSize = static_cast<std::int32_t>(rc == RTN_OK ? size : 0);
        }
    }
    if (rc == RTN_OK) rc = writeAt(act, cb, n, data);
    if (rc == RTN_OK) {
        *id = cb->id;
        *total = cb->length;
    }
    if (rc == RTN_OK && (flags & BB_PIECE_LAST)) {
        rc = syncFile(act, cb);
        // The file is closed even when the sync failed, and the worse of the two results is kept.
        rc = bbWorst(rc, bbCloseFile(act, cb));
        bbResetCb(cb);
    }
    if (rc >= 100 && rc < 10000) {
        int r = bbCloseFile(act, cb);
        bbResetCb(cb);
        rc = bbWorst(rc, r < 100 ? RTN_OK : r);
    }
    bbNotePending(act);
    return rc;
}

int bbLinkFil(db_act* act, BlobId* id, std::int32_t len, const char* path, std::int32_t* putId) {
    *id = OID{};
    char area[BB_FO_NAME] = {};
    // The length need not include a NUL; the path ends at the first NUL or after len bytes, and a
    // missing path counts as empty.
    const std::size_t given = len > 0 && path != nullptr ? strnlen(path, static_cast<std::size_t>(len)) : 0;
    auto fail = [&](int code) {
        engSetMsg(act->rb, ": %.*s", static_cast<int>(given < 77 ? given : 77), path != nullptr ? path : "");
        return ENG_ERRL(act, code);
    };
    if (given == 0 || path[0] != '/') return fail(ERR_FO_INV_PATH);
    // With 80 bytes for the name and its NUL, 79 characters are the longest path.
    if (given >= BB_FO_NAME) return fail(ERR_FO_NAME_TOO_LONG);
    if (path[given - 1] == '/') return fail(ERR_FILENAME_END_WITH_SLASH);
    std::memcpy(area, path, given);
    int rc = RTN_OK;
    struct stat st{};
    if (stat(area, &st) != 0) {
        const int err = errno;
        // Only a missing file or path component may be forgiven, and only while loading; other
        // errors are returned as 9000 plus the system's number.
        if (err != ENOENT && err != ENOTDIR) {
            engSetMsg(act->rb, ": %s", area);
            return ENG_ERR1(act, 9000 + err, err);
        }
        if (act->con == nullptr || act->con->loadOpt == 0) return fail(ERR_USERFL_NOT_EXIST);
        // The warning is raised only over a lower code, so a more serious one already waiting is
        // kept.
        if (act->deferred < ERR_FO_NOT_EXIST_WHEN_LOAD) act->deferred = ERR_FO_NOT_EXIST_WHEN_LOAD;
    } else if (S_ISDIR(st.st_mode)) {
        return fail(ERR_FO_IS_DIR);
    } else if (access(area, R_OK) != 0) {
        return fail(ERR_FO_NO_READ_RIGHT);
    }
    rc = bbLinkUserFo(act, area, id);
    if (rc == RTN_OK && *putId == 0) rc = bbNextId(act, putId);
    if (rc == RTN_OK) rc = bbGroupAdd(act, *putId, *id);
    if (rc >= 100 && rc < 10000) {
        int r = *putId > 0 ? bbGroupDiscard(act, *putId) : RTN_OK;
        if (!oidIsNull(*id) && !bbGroupHas(act, *putId)) r = bbWorst(r, bbDropFo(act, *id));
        *id = OID{};
        rc = bbWorst(rc, r < 100 ? RTN_OK : r);
    }
    if (rc == ERR_JNL_FULL_SVP) rc = ENG_ERRL(act, ERR_JNL_FULL_ART);
    return rc;
}

// Reuses the block when it already has this value's file open, which keeps its position for
// relative reads. Otherwise it closes the old file and starts at position 0.
int bbOpenFil(db_act* act, const BlobId& id, BlobCb* cb, int) {
    if (oidEqual(cb->id, id) && cb->fd != PL_NO_FILE) return RTN_OK;
    int rc = bbCloseFile(act, cb);
    if (rc != RTN_OK) return rc;
    cb->id = id;
    cb->pos = cb->length = cb->openSize = 0;
    cb->state = BCB_USED | BCB_READ;
    rc = bbFoPath(act, id, cb->path, nullptr);
    if (rc == RTN_OK) {
        int err = plFileOpen(cb->path, PL_OPEN_READ, &cb->fd);
        if (err != 0) {
            cb->fd = PL_NO_FILE;
            rc = fileErr(act, filMapError(err), cb->path, err);
        }
    }
    if (rc == RTN_OK) {
        std::int64_t size = 0;
        int err = plFileSize(cb->fd, &size);
        if (err != 0 || size > kMaxLen) rc = fileErr(act, ERR_FL_READ, cb->path, err != 0 ? err : EFBIG);
        else cb->length = cb->openSize = static_cast<std::int32_t>(size);
    }
    if (rc != RTN_OK) {
        bbCloseFile(act, cb);
        // With the id cleared, the next call cannot take this block for an open one.
        cb->id = OID{};
    }
    return rc;
}

int bbGetFIL(db_act* act, const BlobId& id, std::int32_t option, std::int32_t offset, std::int32_t cap,
             unsigned char* buf, std::int32_t* n, std::int32_t* ctlId, std::int32_t* avail) {
    *n = 0;
    *avail = 0;
    BlobCb* cb = nullptr;
    int rc = bbGetCb(act, &cb, ctlId, BCB_READ);
    if (rc == RTN_OK) rc = bbOpenFil(act, id, cb, !bbTolerant(act));
    if (rc != RTN_OK) return rc;
    std::int64_t at = offset;
    if (option & 0x02) at += cb->pos;
    // A position equal to the length is valid and gives zero bytes; one past it is an error.
    if (at < 0 || at > cb->length) return ENG_ERR2(act, ERR_BLOB_INV_POS, cb->length, static_cast<std::int32_t>(at));
    const std::int32_t left = cb->length - static_cast<std::int32_t>(at);
    const std::int32_t k = cap < left ? (cap > 0 ? cap : 0) : left;
    if (k > 0) {
        std::size_t done = 0;
        int err = plFileRead(cb->fd, buf, static_cast<std::size_t>(k), at, &done);
        if (err != 0 || done != static_cast<std::size_t>(k)) return fileErr(act, ERR_FL_READ, cb->path, err != 0 ? err : EIO);
    }
    // For a file of 10000 bytes read with cap 6000, the first relative read returns 6000 with
    // 10000 available and leaves the position at 6000. The second returns 4000 with 4000
    // available, reaches the end and sets the position back to 0.
    cb->pos = static_cast<std::int32_t>(at) + k;
    if (cb->pos >= cb->length) cb->pos = 0;
    *n = k;
    *avail = left;
    return RTN_OK;
}

int bbGetFName(db_act* act, const BlobId& id, std::int32_t cap, char* buf, std::int32_t* len) {
    *len = 0;
    char path[BB_FO_NAME];
    int rc = bbFoPath(act, id, path, nullptr);
    if (rc != RTN_OK) return rc;
    const auto n = static_cast<std::int32_t>(std::strlen(path));
    // The path and its NUL must fit the caller's buffer.
    if (buf == nullptr || cap < n + 1) return ENG_ERR2(act, ERR_BLOB_INV_BUF_SIZE, cap, n + 1);
    std::memcpy(buf, path, static_cast<std::size_t>(n) + 1);
    *len = n;
    return RTN_OK;
}
