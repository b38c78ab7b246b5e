#include <cerrno>
#include <cstring>
#include <ctime>

#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pgstore.h"
#include "ut/src/uterrno.h"

namespace {

bool isRawDevice(const char* path) { return std::strncmp(path, "/dev", 4) == 0; }

std::int64_t nowNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Counts a transfer in the database's statistics: files of number 0 and more
// apart from the journal and temporary files.
void countUnits(db_act* act, const fc* f, std::uint32_t count, bool write, std::int64_t started) {
    PgStore* s = pgStoreOf(act);
    if (s == nullptr) return;
    int k = f->fno >= 0 ? 0 : 1;
    (write ? s->unitsWritten : s->unitsRead)[k] += count;
    s->ioCount += 1;
    s->ioNanos += nowNanos() - started;
}

int syncFd(db_act* act, fc* f, PlFile fd) {
    if (isRawDevice(f->path)) return RTN_OK;
    int err = plFileSync(fd);
    if (err != 0) {
        engSetMsg(act->rb, ": %s", f->path);
        return ENG_ERR2(act, ERR_FL_FSYNC, f->fno, err);
    }
    f->flags &= static_cast<std::uint8_t>(~FC_WRITTEN);
    return RTN_OK;
}

}  // namespace

int filUnitSpan(const fc* f, std::uint32_t unit, std::uint32_t count, std::int64_t* off, std::int64_t* len) {
    if (f->kind == FK_BLOB) {
        std::int64_t g = unit / BLOB_GROUP_UNITS, r = unit % BLOB_GROUP_UNITS;
        std::int64_t G = filBlobGroupBytes(f->unit);
        if (r == 0) {
            if (count != 1) return ERR_BLOB_INV_NOP;
            *off = g * G;
            *len = 4096;
            return RTN_OK;
        }
        // Frames of one transfer stay inside their group: the next group page
        // lies between them and the following group's frames.
        if (count == 0 || r - 1 + count > BLOB_GROUP_UNITS - 1) return ERR_BLOB_INV_NOP;
        *off = g * G + 4096 + (r - 1) * static_cast<std::int64_t>(f->unit);
        *len = static_cast<std::int64_t>(count) * f->unit;
        return RTN_OK;
    }
    *off = static_cast<std::int64_t>(unit) * f->unit;
    *len = static_cast<std::int64_t>(count) * f->unit;
    return RTN_OK;
}

std::uint32_t filUnitsOfSize(std::int16_t kind, std::uint32_t unit, std::int64_t size) {
    if (unit == 0 || size <= 0) return 0;
    if (kind != FK_BLOB) return static_cast<std::uint32_t>(size / unit);
    std::int64_t G = filBlobGroupBytes(unit);
    std::int64_t units = size / G * BLOB_GROUP_UNITS;
    std::int64_t R = size % G;
    if (R != 0) {
        R -= 4096;
        if (R == 0)
            units += 1;
        else if (R > 0)
            units += R / unit + 1;
    }
    return static_cast<std::uint32_t>(units);
}

int filPhysPages(db_act* act, fc* f, PlFile fd, std::uint32_t* units) {
    // A raw device is not measured: it keeps the count it was given.
    if (isRawDevice(f->path)) return RTN_OK;
    std::int64_t size = 0;
    int err = plFileSize(fd, &size);
    if (err != 0) {
        engSetMsg(act->rb, ": %s", f->path);
        return ENG_ERR2(act, ERR_FL_READ, f->fno, err);
    }
    *units = filUnitsOfSize(f->kind, f->unit, size);
    return RTN_OK;
}

namespace {

// What a write put aside to make room for the checks: the in-memory words
// of up to one transfer's units.
struct CheckSlots {
    unsigned char* at[BLOB_GROUP_UNITS];
    std::uint32_t was[BLOB_GROUP_UNITS];
    int n = 0;
    void keep(unsigned char* p) {
        at[n] = p;
        was[n] = leGet32(p);
        ++n;
    }
    void restore() {
        for (int i = 0; i < n; ++i) lePut32(at[i], was[i]);
    }
};

// In a database with checks every page and frame leaves for its file with
// its check in place, whoever writes it: the check is worked out over the
// unit as the buffer holds it, into the field the unit keeps for it (which
// holds an in-memory value otherwise, put back after the write). A write of
// part of a frame carries the check when it covers the check's field; the
// frame's other bytes then are those of the file, so the check is the one
// of the whole frame once the write is done.
void putChecks(db_act* act, const IoBlock* io, std::int64_t from, std::int64_t part, CheckSlots* slots) {
    const fc* f = io->file;
    if (act == nullptr || act->dbm == nullptr || !act->dbm->checks || f->fno < 0) return;
    if (f->kind != FK_DATA && f->kind != FK_BLOB) return;
    const bool groupPage = f->kind == FK_BLOB && io->unit % BLOB_GROUP_UNITS == 0;
    if (f->kind == FK_DATA || groupPage) {
        for (std::uint32_t i = 0; i < io->count; ++i) {
            unsigned char* pg = io->buf + static_cast<std::size_t>(i) * PG_PAGE_SIZE;
            if (part >= 0 && (from > PGO_CHECK || from + part < PGO_CHECK + 4)) continue;
            slots->keep(pg + PGO_CHECK);
            pgCheckSet(pg);
        }
        return;
    }
    const std::int64_t F = f->unit;
    for (std::uint32_t i = 0; i < io->count; ++i) {
        const std::int64_t at = static_cast<std::int64_t>(i) * F;
        if (part >= 0 && (from > at + PG_FRAME_CHECK || from + part < at + PG_FRAME_CHECK + 4)) continue;
        unsigned char* fr = io->buf + at;
        slots->keep(fr + PG_FRAME_CHECK);
        pgFrameCheckSet(fr, static_cast<std::int32_t>(F));
    }
}

}  // namespace

// from/part: a byte range inside the units (part -1: all of them).
static int transfer(db_act* act, IoBlock* io, bool write, std::int64_t from = 0, std::int64_t part = -1) {
    if (io == nullptr || io->mark != IO_MARK || io->file == nullptr || io->buf == nullptr)
        return ENG_ERRL(act, ERR_ENG_INTNL);
    fc* f = io->file;
    std::int64_t off = 0, len = 0;
    int rc = filUnitSpan(f, io->unit, io->count, &off, &len);
    if (rc != RTN_OK) return ENG_ERR1(act, rc, static_cast<std::int32_t>(io->count));
    if (part >= 0) {
        if (from < 0 || from + part > len) return ENG_ERR2(act, ERR_ENG_INTNL, static_cast<std::int32_t>(from), static_cast<std::int32_t>(part));
        off += from;
        len = part;
    }
    FilFd* e = nullptr;
    rc = filGetFd(act, f, &e);
    if (rc != RTN_OK) return rc;
    std::int64_t started = nowNanos();
    int err = 0;
    if (write) {
        CheckSlots slots;
        if (io->count > BLOB_GROUP_UNITS) return ENG_ERR1(act, ERR_ENG_INTNL, static_cast<std::int32_t>(io->count));
        putChecks(act, io, from, part, &slots);
        err = plFileWrite(e->fd, io->buf + (part >= 0 ? from : 0), static_cast<std::size_t>(len), off);
        slots.restore();
    } else {
        std::size_t done = 0;
        err = plFileRead(e->fd, io->buf, static_cast<std::size_t>(len), off, &done);
        if (err == 0 && done != static_cast<std::size_t>(len)) err = EIO;
    }
    countUnits(act, f, io->count, write, started);
    if (err != 0) {
        engSetMsg(act->rb, ": %s", f->path);
        return ENG_ERR(act, write ? ERR_FL_WRITE : ERR_FL_READ, f->fno, static_cast<std::int32_t>(io->unit), err);
    }
    if (!write) {
        f->nReads += 1;
        return RTN_OK;
    }
    f->nWrites += 1;
    bool flush = (io->flags & IO_FORCE) || (!(f->flags & FC_NEW) && f->nWrites % FIL_FLUSH_EVERY == 0);
    if (flush && !isRawDevice(f->path)) return syncFd(act, f, e->fd);
    f->flags |= FC_WRITTEN;
    return RTN_OK;
}

int filRead(db_act* act, IoBlock* io) { return transfer(act, io, false); }
int filWrite(db_act* act, IoBlock* io) { return transfer(act, io, true); }

int filWritePart(db_act* act, IoBlock* io, std::int64_t from, std::int64_t len) {
    return transfer(act, io, true, from, len);
}

int filSync(db_act* act, fc* f) {
    if (f == nullptr || f->mark != FC_MARK || !(f->flags & FC_OPEN)) return RTN_OK;
    if (!(f->flags & FC_WRITTEN)) return RTN_OK;
    FilFd* e = nullptr;
    int rc = filGetFd(act, f, &e);
    if (rc != RTN_OK) return rc;
    return syncFd(act, f, e->fd);
}

int filSyncAll(db_act* act) {
    PgStore* s = pgStoreOf(act);
    if (s == nullptr) return RTN_OK;
    int rc = RTN_OK;
    for (fc* f = s->files.all; f != nullptr; f = f->list) {
        if (f->fno < 0) continue;
        int r = filSync(act, f);
        if (r > rc) rc = r;
    }
    return rc;
}

int filNewIo(db_act* act, unsigned char* buf, IoBlock** out) {
    *out = nullptr;
    if (act->dbm->ioPool.blockSize < sizeof(IoBlock)) return ENG_ERRL(act, ERR_ENG_INTNL);
    void* blk = nullptr;
    int rc = utcbGet(act, &act->dbm->ioPool, &blk);
    if (rc != RTN_OK) return rc;
    auto* io = static_cast<IoBlock*>(blk);
    io->link = 0;
    io->flags = 0;
    io->unit = 0;
    io->count = 1;
    io->buf = buf;
    io->file = nullptr;
    *out = io;
    return RTN_OK;
}
