#include "eng/jn/jnrecov.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "eng/blob/bbfoorph.h"
#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/jn/jnaddr.h"
#include "eng/jn/jnapply.h"
#include "eng/jn/jnblkck.h"
#include "eng/jn/jnbadpg.h"
#include "eng/jn/jnfile.h"
#include "eng/jn/jnpass.h"
#include "eng/jn/jnrdhdr.h"
#include "eng/jn/jnread.h"
#include "eng/jn/jnundo.h"
#include "eng/jn/jnwrite.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"

namespace {

// One copy of the journal status, decoded.
struct StatusCopy {
    Serial stamp;
    JournalAddress cur;
    std::int32_t free;
    int fileIndex;
    std::int32_t backupId;
    JournalAddress backupEnd;
    JournalTxEntry tx[JN_MAX_SLOTS];
};

bool entrySane(const JournalControl* jc, const JournalTxEntry& e) {
    if (e.lastB == 0) return true;
    return jnAddrValid(jc, e.lastB) && jnOffValid(e.lastO) && jnAddrValid(jc, e.firstB);
}

// A copy counts only when all six blocks were written by the same status
// write (a torn write leaves some blocks of the previous one) and what it
// records can be a journal's state.
bool decodeStatus(const JournalControl* jc, const unsigned char* buf, bool rollover, StatusCopy* out) {
    const Serial s = utSerialDecode(buf);
    for (int k = 0; k < JN_STS_BLOCKS; ++k) {
        const unsigned char* b = buf + k * JN_BLOCK;
        if (utCmpSerial(utSerialDecode(b), s) != 0 || utCmpSerial(utSerialDecode(b + JN_PAYLOAD_END), s) != 0)
            return false;
    }
    if (utCmpSerial(s, JN_LEAST_STAMP) < 0) return false;
    const JournalAddress cur = leGet32(buf + 8);
    const std::int32_t free = static_cast<std::int32_t>(leGet32(buf + 12));
    const JournalAddress top = jnMakeAddr(jc->nFiles - 1, jc->nBlocks);
    // The journal's first status, written before any block, names block 11.
    if (cur <= 10 || cur >= top || (cur != jnMakeAddr(0, JN_RESERVED_BLOCKS - 1) && !jnAddrValid(jc, cur))) return false;
    if (free < 0 || free >= jc->nFiles * jc->nBlocks) return false;
    if (!rollover && buf[19] != 0 && buf[18] != 0) return false;
    out->stamp = s;
    out->cur = cur;
    out->free = free;
    out->fileIndex = buf[17];
    out->backupId = static_cast<std::int32_t>(leGet32(buf + 20));
    out->backupEnd = leGet32(buf + JN_BLOCK + 12);
    for (int i = 0; i < JN_MAX_SLOTS; ++i) {
        const int at = i * JN_TXENTRY_SIZE;
        const unsigned char* e = buf + (at / JN_TXCHUNK) * JN_BLOCK + 24 + at % JN_TXCHUNK;
        // An entry never straddles two blocks: 480 is a multiple of 12.
        out->tx[i] = JournalTxEntry{leGet32(e), leGet32(e + 4), leGet16(e + 8), leGet16(e + 10)};
        if (!entrySane(jc, out->tx[i])) return false;
    }
    return true;
}

// One status copy into the status buffer. A copy that cannot be read is
// only one candidate less, so its error is not left in the request.
int readStatus(db_act* act, JournalControl* jc) {
    RB saved{};
    if (act->rb) std::memcpy(&saved, act->rb, sizeof saved);
    int rc = jnReadIo(act, &jc->stsIo);
    if (rc != RTN_OK && act->rb) std::memcpy(act->rb, &saved, sizeof saved);
    return rc;
}

Serial blockStamp(const unsigned char* b) { return utSerialDecode(b); }

bool blockIntact(const unsigned char* b) {
    return utCmpSerial(utSerialDecode(b), utSerialDecode(b + JN_PAYLOAD_END)) == 0 && leGet16(b + 8) <= JN_PAYLOAD;
}

// A block written whole: its stamps agree, its payload count is one a block
// can have, and in a database with checks its check holds.
bool blockSound(db_act* act, const unsigned char* b) {
    return blockIntact(b) && (!act->dbm->checks || jnBlockCheckOk(b));
}

// Journal blocks read ahead of the redo, a run of them at a time.
class BlockReader {
public:
    explicit BlockReader(db_act* act, JournalControl* jc) : act_(act), jc_(jc), buf_(kRun * JN_BLOCK) {}
    // The block at a, or nullptr when it cannot be read (its error is not
    // left in the request: an unreadable block is only not the log).
    const unsigned char* get(JournalAddress a) {
        const int file = jnAddrFile(a);
        const auto bn = static_cast<std::uint32_t>(jnAddrBlock(a));
        if (file != file_ || bn < first_ || bn >= first_ + count_) {
            const std::uint32_t left = static_cast<std::uint32_t>(jc_->nBlocks) - bn;
            JnIo io{0, file, bn, left < kRun ? left : kRun, buf_.data()};
            RB saved{};
            if (act_->rb) std::memcpy(&saved, act_->rb, sizeof saved);
            file_ = -1;
            if (jnReadIo(act_, &io) != RTN_OK) {
                if (act_->rb) std::memcpy(act_->rb, &saved, sizeof saved);
                return nullptr;
            }
            file_ = file;
            first_ = bn;
            count_ = io.count;
        }
        return buf_.data() + static_cast<std::size_t>(bn - first_) * JN_BLOCK;
    }

private:
    static constexpr std::uint32_t kRun = 64;
    db_act* act_;
    JournalControl* jc_;
    std::vector<unsigned char> buf_;
    int file_ = -1;
    std::uint32_t first_ = 0, count_ = 0;
};

// Before the redo changes anything: does the log go on past the block where
// the redo will stop? The redo stops at the first block after the status
// that is not sound or is older than the one before it. After a crash that
// is the log's end: the blocks a loss of power left behind it, old, torn or
// new in any mix, were all written after the last force that completed.
// Every block records how far back the journal was forced when it was
// written; a sound block of the log (not older than the last one redone)
// that records a force at or past the stop shows that the bad block had
// been forced before it: it was damaged afterwards, in the middle of the
// log, and a redo that stopped there would drop every commit after it. The
// start then refuses with 30002 and the bad block's address, having written
// nothing, so that the journal and the data can still be saved. The walk
// past the stop ends at the journal's free end, or after as many blocks in
// a row that are not the log as a flush can write at once (the ring), which
// no loss of power leaves behind a block of the log.
int refuseDamagedLog(db_act* act, JournalControl* jc) {
    BlockReader rd(act, jc);
    JournalAddress at = jc->cur;
    Serial last = jc->stamp;
    std::int32_t left = jc->freeBlocks;
    JournalAddress bad = 0;
    while (left > 0) {
        const JournalAddress next = jnAddrAdd(act, at, 1);
        --left;
        const unsigned char* b = rd.get(next);
        if (b == nullptr || !blockSound(act, b) || utCmpSerial(blockStamp(b), last) < 0) {
            bad = next;
            break;
        }
        at = next;
        last = blockStamp(b);
    }
    if (bad == 0) return RTN_OK;
    const std::int32_t most = jc->nRing > 64 ? jc->nRing : 64;
    JournalAddress j = bad;
    for (std::int32_t dist = 1, misses = 0; left > 0 && misses <= most; ++dist, --left) {
        j = jnAddrAdd(act, j, 1);
        const unsigned char* b = rd.get(j);
        const bool ofLog = b != nullptr && blockSound(act, b) && utCmpSerial(blockStamp(b), last) >= 0;
        if (!ofLog) {
            ++misses;
            continue;
        }
        misses = 0;
        // The block records a force up to D blocks before it: the bad block
        // lies at or before that point.
        const std::int32_t forced = jnBlockDurableBack(b);
        if (forced != 0 && dist >= forced) {
            engSetMsg(act->rb, ": damaged journal block %ld of file %d, the log goes on at block %ld",
                      static_cast<long>(jnAddrBlock(bad)), jnAddrFile(bad) + 1, static_cast<long>(jnAddrBlock(j)));
            return ENG_ERR(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(bad), static_cast<std::int32_t>(j), dist);
        }
    }
    return RTN_OK;
}

// Redoes one complete record, refusing one stamped by a clock ahead of ours.
int redoRecord(db_act* act, JournalAddress blk, int off, const Serial& now) {
    unsigned char h[JN_MAX_HDR];
    JnRecHead r{};
    int rc = jnReadBaseHeader(act, blk, off, h, &r);
    if (rc != RTN_OK) return rc;
    if (utCmpSerial(r.nTim, now) >= 0)
        return ENG_ERR(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(blk), off, static_cast<std::int32_t>(r.nTim.w0));
    return jnRedo(act, blk, off);
}

// Blocks beyond a cut record still carry stamps a later scan would accept:
// they are cleared on disk before anything is written after the cut.
int clearBlocksAfter(db_act* act, JournalControl* jc, JournalAddress from, std::int32_t n) {
    static const unsigned char zero[JN_BLOCK] = {};
    JournalAddress b = from;
    for (std::int32_t i = 0; i < n; ++i) {
        b = jnAddrAdd(act, b, 1);
        JnIo io{};
        io.file = jnAddrFile(b);
        io.first = static_cast<std::uint32_t>(jnAddrBlock(b));
        io.count = 1;
        io.buf = const_cast<unsigned char*>(zero);
        int rc = jnWriteIo(act, &io, i + 1 == n ? 1 : 0, 0);
        if (rc != RTN_OK) return rc;
    }
    if (jc->readFile != -2) jc->readFile = -2;   // the read buffer may hold one of them
    return RTN_OK;
}

}  // namespace

int jnRolApplyBlock(db_act* act, JournalAddress blk, const unsigned char* img, const Serial& now) {
    return jnRolApplyBlockEx(act, blk, img, JnRolRedo{now, Serial{0, 0}, false});
}

int jnRolApplyBlockEx(db_act* act, JournalAddress blk, const unsigned char* img, const JnRolRedo& how) {
    const Serial& now = how.newest;
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    const int used = leGet16(img + 8);
    if (used > JN_PAYLOAD) return ENG_ERR2(act, ERR_JNL_INV_BLK, -1, static_cast<std::int32_t>(blk));
    const int end = JN_PAYLOAD_OFF + used;
    int pos = JN_PAYLOAD_OFF;
    if (jc->incMissing > 0) {
        if (jc->incMissing > used) {
            // Only a full block lets a record go on into the next one.
            if (used < JN_PAYLOAD) return ENG_ERR(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(blk), pos, used);
            jc->incMissing -= used;
            return ERR_ROV_NEED_MORE;
        }
        pos += jc->incMissing;
        const JournalAddress recB = jc->incAddr;
        jc->incMissing = 0;
        jc->incAddr = 0;
        int rc = redoRecord(act, recB, jc->incOff, now);
        if (rc != RTN_OK) return rc;
    }
    while (pos < end) {
        if (end - pos < JN_BASE_HDR) return ENG_ERR(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(blk), pos, end - pos);
        const std::uint32_t len = leGet32(img + pos);
        if (len < static_cast<std::uint32_t>(JN_BASE_HDR) || len > static_cast<std::uint32_t>(jnUsable(jc)) * JN_PAYLOAD)
            return ENG_ERR(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(blk), pos, static_cast<std::int32_t>(len));
        const std::int32_t room = static_cast<std::int32_t>(jnRound4(len));
        if (how.limitOn && utCmpSerial(utSerialDecode(img + pos + JNH_NTIM), how.limit) > 0) {
            // Past the time limit: this record and all after it are cut.
            jc->incAddr = blk;
            jc->incOff = static_cast<std::uint16_t>(pos);
            jc->incMissing = room;
            return RTN_OK;
        }
        if (room <= end - pos) {
            int rc = redoRecord(act, blk, pos, now);
            if (rc != RTN_OK) return rc;
            pos += room;
            continue;
        }
        if (used < JN_PAYLOAD) return ENG_ERR(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(blk), pos, used);
        jc->incAddr = blk;
        jc->incOff = static_cast<std::uint16_t>(pos);
        jc->incMissing = room - (end - pos);
        break;
    }
    return ERR_ROV_NEED_MORE;
}

int jnRecover(db_act* act, const Serial& limit, int* undone, int* limitInForce) {
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr || act->dbm == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    jnInstallRecoveryOps();
    dbMain* dbm = act->dbm;
    const bool rollover = (act->mode & ACT_ROLLOVER) != 0;
    if (undone) *undone = 0;
    if (rollover && limitInForce) *limitInForce = 0;
    jnBadPageClear(jc);
    jc->stamp = Serial{0, 0};
    jc->readFile = -2;

    // The newest valid status of all files.
    StatusCopy cand{}, best{};
    bool found = false;
    int bestFirst = 0;
    std::int32_t firstFileId = 0;
    for (int i = 0; i < jc->nFiles; ++i) {
        bool fileValid = false;
        std::int32_t fileId = 0;
        for (int first = 0; first < JN_RESERVED_BLOCKS; first += JN_STS_BLOCKS) {
            jc->stsIo.file = i;
            jc->stsIo.first = static_cast<std::uint32_t>(first);
            jc->stsIo.count = JN_STS_BLOCKS;
            jc->stsIo.buf = jc->stsBuf;
            if (readStatus(act, jc) != RTN_OK) continue;   // unreadable: another copy may do
            if (!decodeStatus(jc, jc->stsBuf, rollover, &cand)) continue;
            if (cand.fileIndex != i) {
                engSetMsg(act->rb, "%s, ordinal value %d, expect %d", jc->files[i].name, cand.fileIndex + 1, i + 1);
                return ENG_ERR2(act, ERR_BKUP_NO_CKP, cand.fileIndex, i);
            }
            if (!fileValid || cand.backupId > fileId) fileId = cand.backupId;
            fileValid = true;
            if (!found || utCmpSerial(cand.stamp, best.stamp) > 0) {
                best = cand;
                bestFirst = first;
                found = true;
            }
        }
        if (rollover) {
            // The journal files of a restored backup come from one backup:
            // each has a status, none from a later backup than the first.
            if (!fileValid) {
                engSetMsg(act->rb, "%s", jc->files[i].name);
                return ENG_ERR1(act, ERR_BKUP_NO_CKP, i);
            }
            if (i == 0) {
                firstFileId = fileId;
            } else if (fileId > firstFileId) {
                engSetMsg(act->rb, " %s, expect backup id = %ld", jc->files[i].name, static_cast<long>(firstFileId));
                return ENG_ERR2(act, ERR_BKUP_NO_CKP, fileId, firstFileId);
            }
        }
    }
    // The limit counts when the status the redo starts from is older.
    if (rollover && limitInForce && found && utCmpSerial(best.stamp, limit) < 0) *limitInForce = 1;
    if (!found) return ENG_ERRL(act, rollover ? ERR_BKUP_NO_CKP : ERR_NO_BLK_REC);
    jc->stamp = best.stamp;
    jc->cur = best.cur;
    jc->durableTo = 0;
    jc->freeBlocks = best.free;
    jc->lastBackupEnd = best.backupEnd;
    jc->dataBackupEnd = best.backupEnd;
    jc->backupId = best.backupId;
    std::memcpy(jc->tx, best.tx, sizeof best.tx);
    jc->stsIo.first = bestFirst == 0 ? JN_STS_BLOCKS : 0;

    Serial now{};
    utNextSerial(act, &now, &dbm->serial);
    if (utCmpSerial(jc->stamp, now) >= 0) return ENG_ERRL(act, ERR_CLK_LOW_LOG);
    if (!rollover && dbm->checks) {
        int r = refuseDamagedLog(act, jc);
        if (r != RTN_OK) return r;
    }

    // The redo scan: every block written after the status, in order.
    const std::uint8_t mode = act->mode;
    tran* const ownTran = act->tr;
    tran sub{};
    sub.mark = TRAN_MARK;
    if (act->tr == nullptr) act->tr = &sub;
    act->mode |= ACT_NO_JOURNAL | ACT_ROLLOVER;
    jc->pending = 0;
    jc->emptySlots = jc->nRing;
    jc->curRing = jc->nRing - 1;
    jc->curClosed = 1;
    jc->incAddr = 0;
    jc->incMissing = 0;
    jc->incOff = 0;
    int rc = RTN_OK;
    // A restored copy is brought up to where the data copy of its backup
    // ended; what follows comes from the saved journal files.
    const JournalAddress stopAt = rollover && jc->dataBackupEnd != 0 ? jnAddrAdd(act, jc->dataBackupEnd, 1) : 0;
    while (jc->freeBlocks > 0) {
        const JournalAddress next = jnAddrAdd(act, jc->cur, 1);
        if (next == stopAt) break;
        const int slot = (jc->curRing + 1) % jc->nRing;
        unsigned char* img = jc->ringStart + static_cast<std::size_t>(slot) * JN_BLOCK;
        jc->dataIo.file = jnAddrFile(next);
        jc->dataIo.first = static_cast<std::uint32_t>(jnAddrBlock(next));
        jc->dataIo.count = 1;
        jc->dataIo.buf = img;
        // Every block lies inside the file (its size was checked): a failed
        // read is a failing disk, not the journal's end.
        rc = jnReadIo(act, &jc->dataIo);
        if (rc != RTN_OK) break;
        if (!blockSound(act, img) || utCmpSerial(blockStamp(img), jc->stamp) < 0) break;
        jc->cur = next;
        jc->durableTo = 0;
        jc->curRing = slot;
        jc->freeBlocks -= 1;
        jc->stamp = blockStamp(img);
        if (jc->emptySlots > 1) jc->emptySlots -= 1;
        rc = jnRolApplyBlock(act, next, img, now);
        if (rc == ERR_ROV_NEED_MORE) {
            rc = RTN_OK;
            continue;
        }
        if (rc != RTN_OK) break;
    }
    if (rc == RTN_OK && !rollover && jc->nBadPages > 0 && !jc->forcs) {
        // Damaged pages that no image in the journal rebuilt: nothing is
        // written (no abort record, no undo) before the start gives up.
        rc = jnWriteErrPageLog(act);
        if (rc < ERR_REC_BAD_PG) rc = ENG_ERRL(act, ERR_REC_BAD_PG);
    }
    if (rc == RTN_OK && !rollover) {
        act->mode &= static_cast<std::uint8_t>(~ACT_ROLLOVER);
        // The files the unfinished transactions made for their file
        // objects: named by their chains before the undo, removed after it.
        BbFoOrphans orphans;
        bbFoNoteOrphans(act, &orphans);
        rc = jnUndoUnfinished(act, undone);
        if (rc == RTN_OK) bbFoRemoveOrphans(act, orphans);
    }
    if (act->curFrame != nullptr) bufReleaseCurrent(act, act->curFrame);
    act->tr = ownTran;
    act->mode = mode;
    // The list serves the passes of this start only; its pages are in
    // "ERRPAGE.LOG" by now.
    if (!rollover) jnBadPageClear(jc);
    return rc;
}

int jnUndoUnfinished(db_act* act, int* undone) {
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    jnInstallRecoveryOps();
    int rc = RTN_OK;
    // Blocks after the journal's end may still carry the stamp of those
    // before it: a flush that power cut short can leave a later block of it
    // on disk without an earlier one, and a flush spans at most the ring.
    // They are cleared before anything is written after the end, or the
    // next redo would read on into them.
    const std::int32_t beyond = std::min(jc->nRing, jc->freeBlocks);
    if (jc->incMissing == 0 && jc->incAddr == 0 && beyond > 0) {
        rc = clearBlocksAfter(act, jc, jc->cur, beyond);
        if (rc != RTN_OK) return rc;
    }
    if (jc->incMissing > 0 || jc->incAddr != 0) {
        // The redo ended inside a record: the journal is cut at its start.
        const std::int32_t d = jnAddrDistance(act, jc->incAddr, jc->cur);
        if (d < 0 || d >= jc->nRing) return ENG_ERR2(act, ERR_ENG_INTNL, static_cast<std::int32_t>(jc->incAddr), d);
        int idx = (jc->curRing - d) % jc->nRing;
        if (idx < 0) idx += jc->nRing;
        unsigned char* img = jc->ringStart + static_cast<std::size_t>(idx) * JN_BLOCK;
        rc = clearBlocksAfter(act, jc, jc->incAddr, d + beyond);
        if (rc != RTN_OK) return rc;
        lePut16(img + 8, static_cast<std::uint16_t>(jc->incOff - JN_PAYLOAD_OFF));
        jc->cur = jc->incAddr;
        jc->durableTo = 0;
        jc->curRing = idx;
        jc->pending = 1;
        jc->curClosed = 0;
        jc->emptySlots = jc->emptySlots + d > jc->nRing ? jc->nRing : jc->emptySlots + d;
        jc->freeBlocks += d;
        jc->incAddr = 0;
        jc->incMissing = 0;
        jc->incOff = 0;
    }

    tran* const ownTran = act->tr;
    const std::uint8_t mode = act->mode;
    tran sub{};
    sub.mark = TRAN_MARK;
    act->tr = &sub;
    for (int i = 0; i < JN_MAX_SLOTS && rc == RTN_OK; ++i) {
        const JournalTxEntry e = jc->tx[i];
        if (e.lastB == 0) continue;
        if (undone) *undone = 1;
        sub = tran{};
        sub.mark = TRAN_MARK;
        sub.slot = static_cast<std::int16_t>(i);
        // The undo comes first and the abort record after it: the undo
        // journals images of the pages it changes, and a later redo must
        // meet them before the abort that makes it undo the chain again.
        // Should the start stop during the undo, the next start finds the
        // transaction unfinished (its chain now ending in those images) and
        // undoes it again.
        act->mode |= ACT_NO_JOURNAL;
        rc = jnUndoChain(act, e.lastB, e.lastO, 0, 0, Serial{0xFFFFFFFFu, 0xFFFFFFFFu});
        if (rc != RTN_OK) break;
        // The walk to the start cleared the slot unless images went on it;
        // the abort record continues the chain either way.
        if (jc->tx[i].lastB == 0) jc->tx[i] = e;
        act->mode &= static_cast<std::uint8_t>(~(ACT_NO_JOURNAL | ACT_ROLLOVER | ACT_NOJNL_TABLE));
        unsigned char h[JN_BASE_HDR] = {};
        jnInitHead(h, JN_BASE_HDR, JN_ATXN);
        rc = jnWrite(act, nullptr, h, JN_BASE_HDR);
        act->mode |= ACT_NO_JOURNAL;
        jc->tx[i] = JournalTxEntry{};
    }
    act->tr = ownTran;
    act->mode = mode;

    if (jc->nBadPages > 0) {
        int r = jnWriteErrPageLog(act);
        if (r > rc) rc = r;
        if (!jc->forcs && rc < ERR_REC_BAD_PG) rc = ENG_ERRL(act, ERR_REC_BAD_PG);
    }
    return rc;
}
