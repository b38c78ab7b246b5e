/*
 * Moves whole blocks between memory and the journal's files, and opens, closes, syncs and
 * head-copies those files. A transfer is described by a JnIo, whose file index is resolved to a
 * JnFile. A write marks its file as written and a successful sync clears the mark, so a sync with
 * nothing pending returns at once. The first write or sync failure sticks in jc->failed, and
 * jnWriteIo then refuses further work with that code; read, open and close failures leave it
 * alone.
 */
#include "eng/jn/jnfile.h"

#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"

namespace {

// Index -1 selects the spare file; any other index outside 0 to nFiles - 1 gives null, which
// callers report as ERR_ENG_INTNL.
JnFile* fileOf(JournalControl* jc, int index) {
    if (index == -1) return &jc->spare;
    if (index < 0 || index >= jc->nFiles) return nullptr;
    return &jc->files[index];
}

RB* rbOf(db_act* act) { return act != nullptr ? act->rb : nullptr; }

int failJournal(db_act* act, JournalControl* jc, int code, const JnFile* f, std::uint32_t unit, int sysErr) {
    // Later failures keep the first code, so jnCheckFailed goes on reporting the original cause.
    if (jc->failed == 0) jc->failed = code;
    engSetMsg(rbOf(act), ": %s", f->name);
    return ENG_ERR(act, code, f->fno, static_cast<std::int32_t>(unit), sysErr);
}

}  // namespace

int jnCheckFailed(db_act* act) {
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    if (jc->failed == 0) return RTN_OK;
    return ENG_ERRL(act, jc->failed);
}

int jnSyncFile(db_act* act, int index) {
    JournalControl* jc = jnCtl(act);
    JnFile* f = fileOf(jc, index);
    if (f == nullptr || f->fd == PL_NO_FILE) return ENG_ERR1(act, ERR_ENG_INTNL, index);
    if (!f->written) return RTN_OK;
    int e = plFileSync(f->fd);
    if (e != 0) return failJournal(act, jc, ERR_FL_FSYNC, f, 0, e);
    // Cleared only after the sync succeeded; a failed one leaves the file marked as holding
    // unforced writes.
    f->written = 0;
    ++jc->nSyncs;
    return RTN_OK;
}

int jnWriteIo(db_act* act, JnIo* io, int force, int alternate) {
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    if (jc->failed != 0) return ENG_ERRL(act, jc->failed);
    // The flag is set or cleared on each call, so a reused JnIo does not carry over an earlier
    // force.
    if (force) io->flags |= JN_IO_FORCE;
    else io->flags &= static_cast<std::uint8_t>(~JN_IO_FORCE);
    JnFile* f = fileOf(jc, io->file);
    if (f == nullptr || f->fd == PL_NO_FILE || io->buf == nullptr || io->count == 0 ||
        io->first + io->count > static_cast<std::uint32_t>(jc->nBlocks))
        return ENG_ERR2(act, ERR_ENG_INTNL, io->file, static_cast<std::int32_t>(io->first));
    // Widened before multiplying: with 512-byte blocks, block 2^23 starts at byte 2^32, which 32
    // bits cannot hold.
    const std::int64_t off = static_cast<std::int64_t>(io->first) * JN_BLOCK;
    int e = plFileWrite(f->fd, io->buf, static_cast<std::size_t>(io->count) * JN_BLOCK, off);
    if (e != 0) return failJournal(act, jc, ERR_FL_WRITE, f, io->first, e);
    f->written = 1;
    ++jc->nBlockWrites;
    if (io->flags & JN_IO_FORCE) {
        int rc = jnSyncFile(act, io->file);
        if (rc != RTN_OK) return rc;
    }
    // Reached only after the write and any requested sync succeeded, so the next status write
    // overwrites the other copy and leaves this one intact.
    if (alternate && io->first < static_cast<std::uint32_t>(JN_RESERVED_BLOCKS))
        io->first = io->first < static_cast<std::uint32_t>(JN_STS_BLOCKS) ? JN_STS_BLOCKS : 0;
    return RTN_OK;
}

int jnReadIo(db_act* act, JnIo* io) {
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    JnFile* f = fileOf(jc, io->file);
    if (f == nullptr || f->fd == PL_NO_FILE || io->buf == nullptr)
        return ENG_ERR2(act, ERR_ENG_INTNL, io->file, static_cast<std::int32_t>(io->first));
    const std::int64_t off = static_cast<std::int64_t>(io->first) * JN_BLOCK;
    const std::size_t want = static_cast<std::size_t>(io->count) * JN_BLOCK;
    std::size_t got = 0;
    int e = plFileRead(f->fd, io->buf, want, off, &got);
    // A short read fails even when the system error is 0.
    if (e != 0 || got != want) {
        engSetMsg(rbOf(act), ": %s", f->name);
        return ENG_ERR(act, ERR_FL_READ, f->fno, static_cast<std::int32_t>(io->first), e);
    }
    return RTN_OK;
}

int jnOpenFile(db_act* act, JnFile* f, int index, const char* name, int create) {
    std::memset(f, 0, sizeof *f);
    f->fd = PL_NO_FILE;
    // The spare (-1) gets number -1, file 0 gets -2 and file 1 gets -3.
    f->fno = static_cast<std::int16_t>(-2 - index);
    std::size_t n = strnlen(name, JN_NAME_MAX);
    std::memcpy(f->name, name, n);
    f->name[n] = '\0';
    unsigned mode = PL_OPEN_RW | (create ? PL_OPEN_CREATE : 0u);
    int e = plFileOpen(f->name, mode, &f->fd);
    if (e != 0) {
        f->fd = PL_NO_FILE;
        engSetMsg(rbOf(act), ": %s", f->name);
        int code = e == 2 ? ERR_FL_NOT_EXIST : ERR_FL_CREATE;
        return ENG_ERR2(act, code, f->fno, e);
    }
    return RTN_OK;
}

int jnCloseFile(db_act* act, JnFile* f) {
    if (f->fd == PL_NO_FILE) return RTN_OK;
    int e = plFileClose(f->fd);
    // Forgotten even when the close failed, so a second call returns RTN_OK without touching the
    // old handle.
    f->fd = PL_NO_FILE;
    f->written = 0;
    if (e != 0) {
        engSetMsg(rbOf(act), ": %s", f->name);
        return ENG_ERR1(act, ERR_FL_CLOSE, e);
    }
    return RTN_OK;
}

int jnCopyFileHead(PlFile to, PlFile from, std::int64_t first, std::int64_t last) {
    constexpr std::size_t kBuf = 16384;
    void* mem = nullptr;
    if (utMalloc(kBuf, &mem) != RTN_OK) return ERR_OUT_OF_MEM;
    unsigned char* buf = static_cast<unsigned char*>(mem);
    int rc = RTN_OK;
    auto copy = [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t off = a; rc == RTN_OK && off <= b;) {
            // The end b is inclusive: bytes 6144 to 30000 are 23857 bytes, copied as 16384 and
            // then 7473.
            std::size_t n = static_cast<std::size_t>(b - off + 1 < static_cast<std::int64_t>(kBuf) ? b - off + 1 : kBuf);
            std::size_t got = 0;
            // Read, short-read and write failures share one code; once rc is set, neither this
            // loop nor a later copy call goes on.
            if (plFileRead(from, buf, n, off, &got) != 0 || got != n || plFileWrite(to, buf, n, off) != 0)
                rc = ERR_ROV_FIL_READ;
            off += static_cast<std::int64_t>(n);
        }
    };
    copy(0, static_cast<std::int64_t>(JN_RESERVED_BLOCKS) * JN_BLOCK - 1);
    if (first <= last) copy(first, last);
    utFree(buf);
    return rc;
}
