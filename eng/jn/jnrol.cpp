#include "eng/jn/jnrol.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/jn/jnaddr.h"
#include "eng/jn/jnblkck.h"
#include "eng/jn/jnapply.h"
#include "eng/jn/jnbadpg.h"
#include "eng/jn/jnfile.h"
#include "eng/jn/jnpass.h"
#include "eng/jn/jnrdhdr.h"
#include "eng/jn/jnrecov.h"
#include "eng/tran/tranx.h"
#include "plat/plfile.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kStsBytes = JN_STS_BLOCKS * JN_BLOCK;                   // one status copy
constexpr std::int64_t kHeadBytes = JN_RESERVED_BLOCKS * JN_BLOCK;     // both copies

// One status copy of a saved journal file, decoded.
struct SavedStatus {
    Serial stamp;
    JournalAddress cur;
    std::int32_t free;
    int index;
    int state;
    bool online;
    std::int32_t id;
    JournalAddress dataEnd;
    bool compacted;
    std::uint32_t first;   // copied range of a compacted copy
    std::uint32_t last;
};

struct Saved {
    PlFile fd = PL_NO_FILE;
    char name[JN_NAME_MAX + 1] = {};
    std::int64_t size = 0;
    SavedStatus st{};
    ~Saved() {
        if (fd != PL_NO_FILE) plFileClose(fd);
    }
};

RB* rbOf(db_act* act) { return act != nullptr ? act->rb : nullptr; }

// A copy counts when all six blocks carry the stamp of one status write and
// what it records can be a state of this journal.
bool decodeCopy(const JournalControl* jc, const unsigned char* buf, SavedStatus* out) {
    const Serial s = utSerialDecode(buf);
    for (int k = 0; k < JN_STS_BLOCKS; ++k) {
        const unsigned char* b = buf + k * JN_BLOCK;
        if (utCmpSerial(utSerialDecode(b), s) != 0 || utCmpSerial(utSerialDecode(b + JN_PAYLOAD_END), s) != 0)
            return false;
    }
    if (!utSerialValid(s)) return false;
    const JournalAddress cur = leGet32(buf + 8);
    const std::int32_t free = static_cast<std::int32_t>(leGet32(buf + 12));
    if (cur <= 10 || cur >= jnMakeAddr(jc->nFiles - 1, jc->nBlocks)) return false;
    if (cur != jnMakeAddr(0, JN_RESERVED_BLOCKS - 1) && !jnAddrValid(jc, cur)) return false;
    if (free < 0 || free >= jc->nFiles * jc->nBlocks) return false;
    out->stamp = s;
    out->cur = cur;
    out->free = free;
    out->index = buf[17];
    out->state = buf[18];
    out->online = buf[19] != 0;
    out->id = static_cast<std::int32_t>(leGet32(buf + 20));
    out->dataEnd = leGet32(buf + JN_BLOCK + 12);
    out->compacted = buf[JN_BLOCK + 16] != 0;
    out->first = leGet32(buf + 2 * JN_BLOCK + 8);
    out->last = leGet32(buf + 2 * JN_BLOCK + 12);
    return true;
}

// The path in an 80-byte area of the request: it must end inside the area.
int takeName(db_act* act, const char* area, char out[JN_NAME_MAX + 1]) {
    const void* z = std::memchr(area, '\0', JN_NAME_MAX);
    if (z == nullptr || z == area) {
        engSetMsg(rbOf(act), " %.40s, name empty or longer than %d characters", z == area ? "" : area, JN_NAME_MAX - 1);
        return ENG_ERR1(act, ERR_ROV_FIL_OPEN, JN_NAME_MAX);
    }
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(z) - area);
    std::memcpy(out, area, n);
    out[n] = '\0';
    return RTN_OK;
}

// Opens a saved journal file for reading: a regular file only, so that no
// name leads the engine into a device, a pipe or a directory.
int openSaved(db_act* act, const char* area, Saved* s) {
    int rc = takeName(act, area, s->name);
    if (rc != RTN_OK) return rc;
    struct stat sb {};
    if (::stat(s->name, &sb) != 0) {
        const int e = errno;
        engSetMsg(rbOf(act), " %s, %s", s->name, std::strerror(e));
        return ENG_ERR1(act, ERR_ROV_FIL_OPEN, e);
    }
    if (!S_ISREG(sb.st_mode)) {
        engSetMsg(rbOf(act), " %s, not a regular file", s->name);
        return ENG_ERR1(act, ERR_ROV_FIL_OPEN, 0);
    }
    int e = plFileOpen(s->name, PL_OPEN_READ, &s->fd);
    if (e != 0) {
        s->fd = PL_NO_FILE;
        engSetMsg(rbOf(act), " %s, %s", s->name, std::strerror(e));
        return ENG_ERR1(act, ERR_ROV_FIL_OPEN, e);
    }
    struct stat fb {};
    if (::fstat(s->fd, &fb) == 0 && !S_ISREG(fb.st_mode)) {
        engSetMsg(rbOf(act), " %s, not a regular file", s->name);
        return ENG_ERR1(act, ERR_ROV_FIL_OPEN, 0);
    }
    if ((e = plFileSize(s->fd, &s->size)) != 0) {
        engSetMsg(rbOf(act), " %s", s->name);
        return ENG_ERR1(act, ERR_ROV_FIL_READ, e);
    }
    return RTN_OK;
}

std::int64_t rangeBlocks(std::int32_t n, std::uint32_t first, std::uint32_t last) {
    if (last >= first) return static_cast<std::int64_t>(last) - first + 1;
    return static_cast<std::int64_t>(n) - first + (static_cast<std::int64_t>(last) - JN_RESERVED_BLOCKS + 1);
}

// Reads and checks the status of a saved file. incremental: a copy of an
// incremental backup, whose backup id must follow the database's; else a
// journal file in its own right (expect: its journal file index), whose
// backup id must be the database's.
int readSavedStatus(db_act* act, const JournalControl* jc, Saved* s, bool incremental, int expect) {
    unsigned char buf[2 * kStsBytes];
    std::size_t got = 0;
    int e = plFileRead(s->fd, buf, sizeof buf, 0, &got);
    if (e != 0 || got != sizeof buf) {
        engSetMsg(rbOf(act), " %s", s->name);
        return ENG_ERR1(act, ERR_ROV_FIL_READ, e);
    }
    const std::int32_t dbId = jc->backupId;
    bool found = false, otherId = false;
    for (int c = 0; c < 2; ++c) {
        SavedStatus st{};
        if (!decodeCopy(jc, buf + c * kStsBytes, &st)) continue;
        if (incremental) {
            if (!st.online) continue;
            if (st.id > dbId + 1) {
                engSetMsg(rbOf(act), " %s, expect backup id = %ld", s->name, static_cast<long>(dbId) + 1);
                return ENG_ERR2(act, ERR_ROV_BKID, st.id, dbId + 1);
            }
            if (st.state != 2 || st.id != dbId + 1) continue;
        } else {
            if (st.online && st.state != 0) continue;
            if (st.id != dbId) {
                otherId = true;
                continue;
            }
        }
        if (!found || utCmpSerial(st.stamp, s->st.stamp) > 0) s->st = st;
        found = true;
    }
    if (!found) {
        if (otherId) {
            engSetMsg(rbOf(act), " %s, expect backup id = %ld", s->name, static_cast<long>(dbId));
            return ENG_ERR1(act, ERR_ROV_BKID, dbId);
        }
        engSetMsg(rbOf(act), " %s", s->name);
        return ENG_ERRL(act, ERR_ROV_FIL);
    }
    const SavedStatus& st = s->st;
    if (st.index >= jc->nFiles || (expect >= 0 && st.index != expect)) {
        engSetMsg(rbOf(act), "%s, value %d, expect value %ld", s->name, st.index + 1,
                  static_cast<long>(expect >= 0 ? expect + 1 : jc->nFiles));
        return ENG_ERR2(act, ERR_ROV_FIL_NO, st.index, expect);
    }
    if (incremental && !jnAddrValid(jc, st.dataEnd)) {
        engSetMsg(rbOf(act), " %s", s->name);
        return ENG_ERR1(act, ERR_ROV_FIL, static_cast<std::int32_t>(st.dataEnd));
    }
    std::int64_t want = static_cast<std::int64_t>(jc->nBlocks) * JN_BLOCK;
    if (st.compacted) {
        const auto n = static_cast<std::uint32_t>(jc->nBlocks);
        if (st.first < JN_RESERVED_BLOCKS || st.first >= n || st.last < JN_RESERVED_BLOCKS || st.last >= n) {
            engSetMsg(rbOf(act), " %s", s->name);
            return ENG_ERR2(act, ERR_ROV_FIL, static_cast<std::int32_t>(st.first), static_cast<std::int32_t>(st.last));
        }
        want = kHeadBytes + rangeBlocks(jc->nBlocks, st.first, st.last) * JN_BLOCK;
        if (s->size < want) {
            engSetMsg(rbOf(act), "%s, expect file size %ld (bytes)", s->name, static_cast<long>(want));
            return ENG_ERR1(act, ERR_ROV_FIL_SZ, static_cast<std::int32_t>(s->size));
        }
    } else if (s->size != want) {
        engSetMsg(rbOf(act), "%s, expect file size %ld (bytes)", s->name, static_cast<long>(want));
        return ENG_ERR1(act, ERR_ROV_FIL_SZ, static_cast<std::int32_t>(s->size));
    }
    return RTN_OK;
}

bool readSavedBlock(const Saved* s, std::int32_t nBlocks, std::uint32_t bn, unsigned char* img) {
    const std::int64_t off = s->st.compacted ? jnRolSavedOffset(nBlocks, s->st.first, s->st.last, bn)
                                             : static_cast<std::int64_t>(bn) * JN_BLOCK;
    if (off < 0) return false;
    std::size_t got = 0;
    return plFileRead(s->fd, img, JN_BLOCK, off, &got) == 0 && got == JN_BLOCK;
}

// Journaling off, a substitute transaction and the recovery's undo steps
// for the length of a redo; the current frame is let go at its end.
class RedoScope {
public:
    explicit RedoScope(db_act* act) : act_(act), mode_(act->mode), tr_(act->tr) {
        jnInstallRecoveryOps();
        sub_.mark = TRAN_MARK;
        if (act->tr == nullptr) act->tr = &sub_;
        act->mode |= ACT_NO_JOURNAL | ACT_ROLLOVER;
    }
    ~RedoScope() {
        if (act_->curFrame != nullptr) bufReleaseCurrent(act_, act_->curFrame);
        act_->tr = tr_;
        act_->mode = mode_;
    }
    RedoScope(const RedoScope&) = delete;
    RedoScope& operator=(const RedoScope&) = delete;

private:
    db_act* act_;
    std::uint8_t mode_;
    tran* tr_;
    tran sub_{};
};

// Where the blocks of a redo come from: by journal file index a saved file,
// or (null) the database's own journal file.
struct BlockSource {
    const Saved* files[JN_MAX_FILES] = {};
    Serial newest{};    // no block may be newer
    bool strict = false;  // a bad block is an error, not the journal's end
};

// Redoes the blocks after the current address, one by one, each written
// into the database's own journal file first (when it comes from a saved
// file) so that the journal stays whole. Ends with 53 when next would leave
// journal file stay (>= 0), reach stopAt (non-zero), or (not strict) meets
// a block that does not continue the journal; 0 when the time limit ends
// the redo (*limitHit).
int redoBlocks(db_act* act, JournalControl* jc, const BlockSource& src, const JnRolRedo& how, int stay,
               JournalAddress stopAt, bool* limitHit, bool written[JN_MAX_FILES]) {
    // A circle of blocks at most: stamps may repeat, so nothing else is
    // sure to end a walk over a damaged journal.
    for (std::int32_t guard = jnUsable(jc); guard > 0; --guard) {
        const JournalAddress next = jnAddrAdd(act, jc->cur, 1);
        if (stay >= 0 && jnAddrFile(next) != stay) return ERR_ROV_NEED_MORE;
        if (stopAt != 0 && next == stopAt) return ERR_ROV_NEED_MORE;
        const int slot = (jc->curRing + 1) % jc->nRing;
        unsigned char* img = jc->ringStart + static_cast<std::size_t>(slot) * JN_BLOCK;
        const int fi = jnAddrFile(next);
        const std::uint32_t bn = static_cast<std::uint32_t>(jnAddrBlock(next));
        const Saved* sf = src.files[fi];
        bool ok = true;
        if (sf != nullptr) {
            ok = readSavedBlock(sf, jc->nBlocks, bn, img);
        } else {
            JnIo io{0, fi, bn, 1, img};
            int rc = jnReadIo(act, &io);
            if (rc != RTN_OK) return rc;
        }
        const Serial bs = utSerialDecode(img);
        const int used = leGet16(img + 8);
        const bool good = ok && utCmpSerial(bs, utSerialDecode(img + JN_PAYLOAD_END)) == 0 && used <= JN_PAYLOAD &&
                          utSerialValid(bs) && utCmpSerial(bs, jc->stamp) >= 0 && utCmpSerial(bs, src.newest) <= 0 &&
                          (!act->dbm->checks || jnBlockCheckOk(img));
        if (!good) {
            if (src.strict) return ENG_ERR2(act, ERR_JNL_INV_BLK, static_cast<std::int32_t>(next), used);
            return ERR_ROV_NEED_MORE;
        }
        if (sf != nullptr) {
            JnIo w{0, fi, bn, 1, img};
            int rc = jnWriteIo(act, &w, 0, 0);
            if (rc != RTN_OK) return rc;
            written[fi] = true;
        }
        jc->cur = next;
        jc->durableTo = 0;
        jc->curRing = slot;
        if (jc->freeBlocks > 0) jc->freeBlocks -= 1;
        jc->stamp = bs;
        if (jc->emptySlots > 1) jc->emptySlots -= 1;
        int rc = jnRolApplyBlockEx(act, next, img, how);
        if (rc == ERR_ROV_NEED_MORE) continue;
        if (rc == RTN_OK) *limitHit = true;
        return rc;
    }
    return ERR_ROV_NEED_MORE;
}

// The journal files that took blocks, to disk.
int syncWritten(db_act* act, const JournalControl* jc, const bool written[JN_MAX_FILES]) {
    for (int i = 0; i < jc->nFiles; ++i) {
        if (!written[i]) continue;
        int rc = jnSyncFile(act, i);
        if (rc != RTN_OK) return rc;
    }
    return RTN_OK;
}

JnRolRedo redoRule(const JournalControl* jc, const Serial& limit, const Serial& newest) {
    return JnRolRedo{newest, limit, jc->limitInForce != 0 && utSerialValid(limit)};
}

// One saved incremental copy: 53 when it was applied (or held nothing the
// database needs yet), 0 when the time limit ended the redo in it.
int applyCopy(db_act* act, JournalControl* jc, const char* area, const Serial& limit, bool* opened, bool* limitHit) {
    Saved s;
    int rc = openSaved(act, area, &s);
    if (rc == RTN_OK) {
        *opened = true;
        rc = readSavedStatus(act, jc, &s, true, -1);
    }
    if (rc != RTN_OK) return rc;
    // The clock itself, not a counter that reads it only now and then: a
    // copy refused as ahead of the clock is taken once the clock passed it.
    Serial now{};
    utTouchSerial(act, &act->dbm->serial);
    utNextSerial(act, &now, &act->dbm->serial);
    if (utCmpSerial(s.st.stamp, now) >= 0) {
        engSetMsg(rbOf(act), " %s", s.name);
        return ENG_ERRL(act, ERR_CLK_LOW_LOG);
    }
    const JournalAddress next = jnAddrAdd(act, jc->cur, 1);
    bool written[JN_MAX_FILES] = {};
    if (jnAddrFile(next) == s.st.index || jc->nFiles == 1) {
        if (jc->nFiles > 1 && jnAddrFile(s.st.dataEnd) == s.st.index && s.st.dataEnd < next) {
            // The copied stretch goes round the whole journal and ends in
            // this same file: its head is wanted again later.
            std::memcpy(jc->keptName, s.name, sizeof jc->keptName);
            engSetMsg(rbOf(act), ", do not delete file %s", s.name);
        }
        BlockSource src;
        src.files[s.st.index] = &s;
        src.newest = s.st.stamp;
        src.strict = true;
        RedoScope scope(act);
        rc = redoBlocks(act, jc, src, redoRule(jc, limit, s.st.stamp), jc->nFiles == 1 ? -1 : s.st.index,
                        jnAddrAdd(act, s.st.dataEnd, 1), limitHit, written);
        if (rc != ERR_ROV_NEED_MORE && rc != RTN_OK) return rc;
    }
    int r = syncWritten(act, jc, written);
    if (r != RTN_OK) return r;
    // The copy is part of the database now: its id is the database's.
    jc->backupId = s.st.id;
    jc->lastBackupEnd = jc->dataBackupEnd;
    jc->dataBackupEnd = s.st.dataEnd;
    std::int32_t free = 0;
    jnFreeBlocksOf(jc, &free, nullptr);
    jc->freeBlocks = free;
    return *limitHit ? RTN_OK : ERR_ROV_NEED_MORE;
}

// The finishing scan: the database's own journal files, or one saved file
// per journal file (names), from the current address on for as long as the
// blocks continue the journal.
int finishScan(db_act* act, JournalControl* jc, const Serial& limit, const char (*names)[JN_NAME_MAX], int count,
               bool* limitHit) {
    if (count != 0 && count != jc->nFiles) {
        engSetMsg(rbOf(act), "valid value = 0 or %ld", static_cast<long>(jc->nFiles));
        return ENG_ERR1(act, ERR_ROV_NUM_FILS, count);
    }
    Saved files[JN_MAX_FILES];
    BlockSource src;
    Serial now{};
    utTouchSerial(act, &act->dbm->serial);
    utNextSerial(act, &now, &act->dbm->serial);
    for (int i = 0; i < count; ++i) {
        int rc = openSaved(act, names[i], &files[i]);
        if (rc == RTN_OK) rc = readSavedStatus(act, jc, &files[i], false, i);
        if (rc == RTN_OK && utCmpSerial(files[i].st.stamp, now) >= 0) {
            engSetMsg(rbOf(act), " %s", files[i].name);
            rc = ENG_ERRL(act, ERR_CLK_LOW_LOG);
        }
        if (rc != RTN_OK) return rc;
        src.files[i] = &files[i];
    }
    src.newest = now;
    bool written[JN_MAX_FILES] = {};
    int rc;
    {
        RedoScope scope(act);
        rc = redoBlocks(act, jc, src, redoRule(jc, limit, now), -1, 0, limitHit, written);
    }
    if (rc != ERR_ROV_NEED_MORE && rc != RTN_OK) return rc;
    return syncWritten(act, jc, written);
}

// The end of a roll-over: the transactions still open are undone and the
// journal continues after the last whole record redone.
int finishRollover(db_act* act, JournalControl* jc, int* undone) {
    const std::uint8_t mode = act->mode;
    // All of the journal's space but that of the transactions still open
    // may be used again.
    std::int32_t free = 0;
    jnFreeBlocksOf(jc, &free, nullptr);
    jc->freeBlocks = free;
    act->mode = static_cast<std::uint8_t>(act->mode & ~ACT_ROLLOVER);
    int rc = jnUndoUnfinished(act, undone);
    if (act->curFrame != nullptr) bufReleaseCurrent(act, act->curFrame);
    jnBadPageClear(jc);
    if (rc != RTN_OK) {
        act->mode = mode;
        return rc;
    }
    act->dbm->rollOver = 0;
    jc->incStart = 0;
    jc->incStartSaved = 0;
    jc->lastBackupEnd = jc->cur;
    jc->dataBackupEnd = jc->cur;
    jc->keptName[0] = '\0';
    return RTN_OK;
}

}  // namespace

std::int64_t jnRolSavedOffset(std::int32_t nBlocks, std::uint32_t first, std::uint32_t last, std::uint32_t bn) {
    const auto n = static_cast<std::uint32_t>(nBlocks);
    if (bn < static_cast<std::uint32_t>(JN_RESERVED_BLOCKS)) return static_cast<std::int64_t>(bn) * JN_BLOCK;
    if (bn >= n) return -1;
    std::int64_t pos;
    if (last >= first) {
        if (bn < first || bn > last) return -1;
        pos = bn - first;
    } else if (bn >= first) {
        pos = bn - first;
    } else if (bn <= last) {
        pos = static_cast<std::int64_t>(n - first) + (bn - JN_RESERVED_BLOCKS);
    } else {
        return -1;
    }
    return kHeadBytes + pos * JN_BLOCK;
}

int jnRollover(db_act* act, const Serial& limit, int* undone, int mode, const char (*names)[JN_NAME_MAX], int count,
               std::int32_t* backupId) {
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr || !dbMainValid(act->dbm)) return ENG_ERRL(act, ERR_ENG_INTNL);
    dbMain* dbm = act->dbm;
    if (undone != nullptr) *undone = 0;
    if (act->rb != nullptr) act->rb->msgText[0] = '\0';
    if (count < 0 || count > JN_MAX_FILES || (count > 0 && names == nullptr))
        return ENG_ERR1(act, ERR_ROV_NUM_FILS, count);
    int rc = RTN_OK;
    bool limitHit = false;
    int dummy = 0;
    if (dbm->rollOver && mode == JN_ROL_APPLY) {
        for (int i = 0; i < count; ++i) {
            bool opened = false;
            rc = applyCopy(act, jc, names[i], limit, &opened, &limitHit);
            if (limitHit) break;
            if (rc == ERR_ROV_NEED_MORE) continue;
            *backupId = jc->backupId;
            if (act->rb != nullptr) act->rb->errVal3 = opened ? i + 1 : i;
            return rc;
        }
        if (!limitHit) {
            *backupId = jc->backupId;
            return ERR_ROV_NEED_MORE;
        }
    } else {
        if (!dbm->rollOver || (mode != JN_ROL_APPLY && mode != JN_ROL_FINISH)) {
            // The begin: the database's own journal, the copies of its full
            // backup, up to where the data copy ended.
            act->mode |= ACT_ROLLOVER;
            int limitOn = 0;
            rc = jnRecover(act, limit, &dummy, &limitOn);
            if (rc != RTN_OK) return rc;
            jc->limitInForce = limitOn ? 1 : 0;
            jc->savedFree = jc->freeBlocks;
            jc->incStart = jnAddrAdd(act, jc->cur, 1);
            jc->incStartSaved = jc->cur;
            jc->keptName[0] = '\0';
            *backupId = jc->backupId;
            dbm->rollOver = 1;
            if (mode != JN_ROL_FINISH) return ERR_ROV_NEED_MORE;
            count = 0;
        }
        rc = finishScan(act, jc, limit, names, count, &limitHit);
        *backupId = jc->backupId;
        if (rc != RTN_OK) return rc;
    }
    rc = finishRollover(act, jc, undone);
    *backupId = jc->backupId;
    return rc;
}
