#include "eng/jn/jnwrite.h"

#include <algorithm>
#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/jn/jnaddr.h"
#include "eng/jn/jnblkck.h"
#include "eng/jn/jnfile.h"
#include "eng/jn/jnimage.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kMaxRoomTries = 4;

// The journal of act's database, as jnCtl finds it, inline: the writers
// below look it up on every record and every piece of one.
inline JournalControl* ctlOf(db_act* act) {
    if (act == nullptr || act->dbm == nullptr) return nullptr;
    JournalControl* jc = act->dbm->journal;
    return jc != nullptr && jc->mark == JN_CTL_MARK ? jc : nullptr;
}

// A serial's eight bytes as utSerialEncode lays them out (two little-endian
// words), written in place: every record stamps its header and its page.
inline void putSerial(const Serial& v, unsigned char* out) {
    lePut32(out, v.w0);
    lePut32(out + 4, v.w1);
}

unsigned char* ringBlock(JournalControl* jc, int idx) { return jc->ringStart + static_cast<std::size_t>(idx) * JN_BLOCK; }

Serial newSerial(db_act* act) {
    Serial s{};
    utNextSerial(act, &s, &act->dbm->serial);
    return s;
}

void endHold(db_act* act, JournalControl* jc, int changed) {
    if (jc->rec.heldFrame != nullptr) {
        jnStoreOps()->markDirty(act, jc->rec.heldFrame, changed);
        jc->rec.heldFrame = nullptr;
    }
}

int failRecord(db_act* act, JournalControl* jc, int rc) {
    jc->rec.remaining = 0;
    endHold(act, jc, 0);
    return rc;
}

// The address of the ring block at index idx, counted back from the current.
JournalAddress ringAddr(JournalControl* jc, int idx) {
    int back = (jc->curRing - idx + jc->nRing) % jc->nRing;
    return jnStepBack(jc->nFiles, jc->nBlocks, jc->cur, back);
}

void groupCommit(db_act* act, JournalControl* jc) {
    ++jc->gcCount;
    if (jc->gcCount >= jc->gcChk) {
        Serial now = utClockSerial();
        std::uint32_t sec = now.w0;
        if (sec > jc->gcSec + jc->gcMxt) {
            jc->gcAllowed = 0;
        } else {
            TranTable* tt = tranTable(act);
            std::int32_t active = tt != nullptr ? tt->active : 0;
            std::int32_t w = jc->gcRat > 0 ? active / jc->gcRat : 0;
            jc->gcAllowed = static_cast<std::uint16_t>(std::min<std::int32_t>(w, jc->gcMxw));
        }
        jc->gcSec = sec;
        jc->gcUsec = now.w1 >> 12;
        jc->gcCount = 0;
    }
    // The engine serves one request at a time: a wait would find nobody to
    // join it, so it is only counted.
    if (jc->gcAllowed > 0 && jc->gcWaits < jc->gcAllowed) ++jc->nGcWaits;
}

// Forces every journal file that holds blocks written without force. Only
// the file being written can hold such blocks: a flush forces a file before
// it moves on to the next.
int forceWritten(db_act* act, JournalControl* jc) {
    for (int i = 0; i < jc->nFiles; ++i) {
        if (!jc->files[i].written) continue;
        int rc = jnSyncFile(act, i);
        if (rc != RTN_OK) return rc;
    }
    return RTN_OK;
}

// Seals the run of blocks about to be written: each notes how far back the
// journal is known forced at this moment, so that a start meeting a bad
// block before it knows that bad block had been forced, and was not cut
// short by a loss of power, when it lies within that distance.
void sealRun(JournalControl* jc, JournalAddress start, int src, std::int32_t run) {
    JournalAddress a = start;
    for (std::int32_t i = 0; i < run; ++i) {
        const std::int32_t back = jc->durableTo == 0 ? 0 : jnDistance(jc->nFiles, jc->nBlocks, jc->durableTo, a);
        jnBlockSeal(ringBlock(jc, (src + i) % jc->nRing), back);
        a = jnAdvance(jc->nFiles, jc->nBlocks, a, 1);
    }
}

// Writes the filled blocks up to and including addr. A durable flush forces
// what it wrote (and what earlier flushes wrote without force); a flush that
// only makes room in the ring leaves the forcing to the next durable one, so
// a transaction larger than the ring pays one force per journal file, not
// one per block it pushes out.
int flushBlocks(db_act* act, JournalAddress addr, int commit, bool durable) {
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    if (jc->failed != 0) return ENG_ERRL(act, jc->failed);
    if (addr == 0) return RTN_OK;
    std::int32_t d = jc->pending == 0 ? 0 : jnDistance(jc->nFiles, jc->nBlocks, addr, jc->cur);
    if (jc->pending == 0 || d + 1 > jc->pending) {
        if (!durable) return RTN_OK;
        // Blocks written since the last force do not concern a page whose
        // records a force already covered.
        if (jc->durableTo != 0 && jnDistance(jc->nFiles, jc->nBlocks, addr, jc->cur) >=
                                      jnDistance(jc->nFiles, jc->nBlocks, jc->durableTo, jc->cur))
            return RTN_OK;
        int rc = forceWritten(act, jc);
        if (rc == RTN_OK) jc->durableTo = jnStepBack(jc->nFiles, jc->nBlocks, jc->cur, jc->pending);
        return rc;
    }
    // A record still being filled must not have its blocks written: they
    // would change after reaching the file.
    if (jc->rec.remaining > 0 && !(act->mode & ACT_JN_SKIP)) {
        JournalAddress open = ringAddr(jc, jc->rec.ring);
        std::int32_t dOpen = jnDistance(jc->nFiles, jc->nBlocks, open, jc->cur);
        if (d <= dOpen) return ENG_ERR2(act, ERR_ENG_INTNL, static_cast<std::int32_t>(addr), jc->rec.remaining);
    }
    if (commit) groupCommit(act, jc);
    std::int32_t toWrite = jc->pending - d;
    JournalAddress start = jnStepBack(jc->nFiles, jc->nBlocks, jc->cur, jc->pending - 1);
    int src = ((jc->curRing - (jc->pending - 1)) % jc->nRing + jc->nRing) % jc->nRing;
    while (toWrite > 0) {
        std::int32_t run = std::min({jc->nRing - src, jc->nBlocks - jnAddrBlock(start), toWrite});
        JournalAddress after = jnAdvance(jc->nFiles, jc->nBlocks, start, run);
        bool last = run == toWrite;
        // Every file a flush wrote is forced, each once, before the flush
        // moves on to the next file: a later file never holds durable blocks
        // whose predecessors may still be lost.
        bool force = (last && durable) || jnAddrFile(after) != jnAddrFile(start);
        if (act->dbm->checks) sealRun(jc, start, src, run);
        jc->dataIo.file = jnAddrFile(start);
        jc->dataIo.first = static_cast<std::uint32_t>(jnAddrBlock(start));
        jc->dataIo.count = static_cast<std::uint32_t>(run);
        jc->dataIo.buf = ringBlock(jc, src);
        int rc = jnWriteIo(act, &jc->dataIo, force ? 1 : 0, 0);
        if (rc != RTN_OK) return rc;
        jc->pending -= run;
        toWrite -= run;
        start = after;
        src = (src + run) % jc->nRing;
    }
    if (d == 0) jc->curClosed = 1;
    // A durable flush leaves every written block forced: each file it wrote
    // was forced, and so was every file an earlier flush left.
    if (durable) jc->durableTo = jnStepBack(jc->nFiles, jc->nBlocks, jc->cur, jc->pending);
    return RTN_OK;
}

}  // namespace

int jnFlushBlocks(db_act* act, JournalAddress addr, int commit) { return flushBlocks(act, addr, commit, true); }

int jnForcePage(db_act* act, JournalAddress addr) { return jnFlushBlocks(act, addr, 0); }

int jnMakeRoom(db_act* act, std::int32_t* blocks) {
    JournalControl* jc = jnCtl(act);
    dbMain* dbm = act->dbm;
    if (jc->freeBlocks - jc->reserved >= *blocks) return RTN_OK;
    const bool online = (dbm->state & DB_ST_BACKUP) != 0;
    std::int32_t free = jc->freeBlocks;
    bool mayRaise = !online;
    if (!online) {
        if (dbm->backupMode == 0) {
            jnFreeBlocksOf(jc, &free, nullptr);
        } else if (jc->incStart != 0) {
            // Blocks not yet backed up stay in use.
            std::int32_t used = jnUsable(jc) - jc->freeBlocks;
            std::int32_t span = jnDistance(jc->nFiles, jc->nBlocks, jc->incStart, jc->cur);
            if (span > used) free = jnUsable(jc) - span;
            else mayRaise = false;
        }
    }
    if (free == jc->freeBlocks && act->tr != nullptr) {
        if (dbm->backupMode != 0 && mayRaise && jc->backupNeeded == 0) jc->backupNeeded = 1;
        return ERR_NO_MORE_REC;
    }
    utNextSerial(act, &jc->stamp, &dbm->serial);
    int rc = jnWriteStatus(act, free);
    if (rc != RTN_OK) return rc;
    jc->freeBlocks = free;
    ++jc->nCheckpoints;
    return RTN_OK;
}

namespace {

// The journal cannot take the record: 11311 (the transaction must roll
// back) or 1310 (the statement goes back to its internal savepoint).
int journalFull(db_act* act, JournalControl* jc, tran* t, int type, std::int32_t want, std::int32_t rest,
                std::uint32_t len) {
    bool art = type == JN_RSV || t->savepoints == nullptr || t->savepoints->number != SP_INTERNAL ||
               t->pendingFrames != nullptr;
    if (art) t->flags |= TRAN_MUST_ROLLBACK;
    jc->rec.remaining = 0;
    return ENG_ERR(act, art ? ERR_JNL_FULL_ART : ERR_JNL_FULL_SVP, want, rest, static_cast<std::int32_t>(len));
}

// Blocks a record of len bytes can take at most, wherever it starts.
std::int32_t mostBlocks(std::uint32_t len) { return static_cast<std::int32_t>(jnRound4(len) / JN_PAYLOAD) + 1; }

// Room for a page's image and the change after it at once: a status write
// between the two would start the next redo after the image, so that the
// change would be the page's first record there with no image before it.
int roomForImage(db_act* act, JournalControl* jc, tran* t, int type, const unsigned char* page, std::uint32_t len) {
    const std::uint32_t imageLen = 54u + static_cast<std::uint32_t>(jnImageBodyLen(page));
    std::int32_t want = JN_TX_RESERVE - t->jnReserve + mostBlocks(imageLen) + mostBlocks(len);
    if (jc->freeBlocks - jc->reserved >= want) return RTN_OK;
    const std::int32_t asked = want;
    int rc = jnMakeRoom(act, &want);
    if (rc == ERR_NO_MORE_REC) return journalFull(act, jc, t, type, asked, static_cast<std::int32_t>(len), imageLen);
    return rc;
}

int jnWriteImpl(db_act* act, unsigned char* target, const unsigned char* hdrIn, int hdrLen, bool keepLink) {
    JournalControl* jc = ctlOf(act);
    tran* t = act != nullptr ? act->tr : nullptr;
    if (jc == nullptr || t == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    JnOpenRecord& r = jc->rec;
    r.heldFrame = nullptr;
    r.heldPage = nullptr;
    r.remaining = 0;
    if (jc->failed != 0) return ENG_ERRL(act, jc->failed);

    const std::uint32_t len = leGet32(hdrIn + JNH_LEN);
    const int type = static_cast<std::int16_t>(leGet16(hdrIn + JNH_TYPE));
    if (!jnTypeValid(type) || hdrLen < JnHeaderLen[type] || hdrLen > JN_PAYLOAD ||
        len < static_cast<std::uint32_t>(hdrLen) || len > 0x7FFFFF00u)
        return ENG_ERR2(act, ERR_ENG_INTNL, type, static_cast<std::int32_t>(len));
    const JnRecClass cls = jnTypeClass(type);
    if ((cls == JN_CLASS_PAGE || cls == JN_CLASS_FRAME) && target == nullptr)
        return ENG_ERR1(act, ERR_ENG_INTNL, type);
    const std::int32_t bodyLen = static_cast<std::int32_t>(len) - hdrLen;

    const bool jnOff = (act->mode & ACT_NO_JOURNAL) != 0;
    bool skip = jnOff;
    bool clearNjl = false;
    const JnStoreOps* so = jnStoreOps();
    if (cls == JN_CLASS_PAGE) {
        if (act->mode & ACT_NOJNL_TABLE) skip = true;
        std::uint16_t flags = leGet16(target + PG_FLAGS);
        if ((flags & PG_FLAG_NJL) && !jnOff) {
            Serial created = utSerialDecode(target + PG_CREATED);
            Serial pstamp = utSerialDecode(target + PG_STAMP);
            std::int16_t pslot = static_cast<std::int16_t>(leGet16(target + PG_SLOT));
            bool mustWrite = utCmpSerial(created, t->start) < 0 || pslot != t->slot ||
                             (t->savepoints != nullptr && utCmpSerial(pstamp, t->savepoints->serial) < 0);
            if (mustWrite) clearNjl = true;
            else skip = true;
        }
    }
    // A page's first journaled change since the last status write is
    // preceded by the page's image. So is the change that ends a page's
    // unjournaled life (NJL): what it got meanwhile is in no record. An
    // allocation that starts such a life gets none: the redo would put the
    // image back over the unjournaled work that follows it.
    const bool njlAlloc = type == JN_PGA && (leGet16(hdrIn + 50) & PG_FLAG_NJL) != 0 && !clearNjl;
    const bool imaging = cls == JN_CLASS_PAGE && type != JN_PGJN && !skip && !njlAlloc;
    if (imaging && (clearNjl || jnImageDue(jc, target))) {
        int rc = roomForImage(act, jc, t, type, target, len);
        if (rc == RTN_OK) rc = jnWritePageImage(act, target);
        r.heldFrame = nullptr;
        r.heldPage = nullptr;
        r.remaining = 0;
        if (rc != RTN_OK) return rc;
        // The image's own record has taken the page out of NJL.
        clearNjl = false;
    }
    if (cls == JN_CLASS_PAGE) {
        if (act->heldFrame == nullptr) {
            cdbBuf* fr = so->frameOf(act, target);
            if (fr != nullptr) {
                so->markHeld(act, fr);
                r.heldFrame = fr;
                r.heldPage = target;
            }
        }
    } else if (cls == JN_CLASS_FRAME) {
        if (act->mode & ACT_NOJNL_TABLE) skip = true;
    }
    if (skip) act->mode |= ACT_JN_SKIP;
    else act->mode &= static_cast<std::uint8_t>(~ACT_JN_SKIP);

    JournalAddress startAddr = 0;
    int startIdx = 0, off = 0;
    bool movedFile = false;
    Serial nTim{};
    if (!skip) {
        if (type == JN_PGA && !keepLink) {
            Serial created = utSerialDecode(target + PG_CREATED);
            if ((created.w0 != 0 || created.w1 != 0) && target[PG_OWNER_KIND] != OID_KIND_NOJNL) {
                lePut32(target + PG_JNB, 0);
                lePut16(target + PG_JNO, 0);
            }
        }
        const std::uint32_t L = jnRound4(len);
        int tries = 0;
        for (;;) {
            std::int32_t reserve = cls == JN_CLASS_TRAN ? -t->jnReserve : JN_TX_RESERVE - t->jnReserve;
            unsigned char* curBlk = ringBlock(jc, jc->curRing);
            std::uint32_t used = jc->curClosed ? JN_PAYLOAD : leGet16(curBlk + 8);
            std::uint32_t room = used >= JN_PAYLOAD ? 0 : JN_PAYLOAD - used;
            bool inCur = !jc->curClosed && (L <= room || static_cast<std::uint32_t>(hdrLen) <= room);
            std::uint32_t rest = inCur ? (L > room ? L - room : 0) : L;
            std::int32_t nb = rest == 0 ? 0 : static_cast<std::int32_t>((rest - 1) / JN_PAYLOAD + 1);
            if (nb > jc->nRing) return failRecord(act, jc, ENG_ERR2(act, ERR_ENG_INTNL, nb, jc->nRing));
            if (!(reserve + nb <= jc->freeBlocks - jc->reserved || type == JN_RSV)) {
                endHold(act, jc, 0);
                std::int32_t want = reserve + nb;
                int rc = ++tries > kMaxRoomTries ? ERR_NO_MORE_REC : jnMakeRoom(act, &want);
                if (rc == ERR_NO_MORE_REC)
                    return journalFull(act, jc, t, type, reserve + nb, static_cast<std::int32_t>(rest), L);
                if (rc != RTN_OK) return failRecord(act, jc, rc);
                if (imaging && jnImageDue(jc, target)) {
                    // The status just written moved the next redo's start
                    // past the page's image: it needs another one.
                    unsigned char* heldPage = r.heldPage;
                    rc = jnWritePageImage(act, target);
                    r.heldFrame = nullptr;
                    r.heldPage = heldPage;
                    r.remaining = 0;
                    if (rc != RTN_OK) return rc;
                    if (skip) act->mode |= ACT_JN_SKIP;
                    else act->mode &= static_cast<std::uint8_t>(~ACT_JN_SKIP);
                }
                if (cls == JN_CLASS_PAGE && r.heldPage != nullptr && act->heldFrame == nullptr) {
                    cdbBuf* fr = so->frameOf(act, r.heldPage);
                    if (fr != nullptr) {
                        so->markHeld(act, fr);
                        r.heldFrame = fr;
                    }
                }
                continue;
            }
            if (jc->nRing - jc->pending < nb) {
                // Every filled block goes out at once, not just the few the
                // record needs: a large transaction would otherwise write
                // its journal one block per call once the ring is full. The
                // current block stays (the record may start in it) unless
                // the record needs the whole ring.
                JournalAddress next = jnAdvance(jc->nFiles, jc->nBlocks, jc->cur, 1);
                JournalAddress upTo = nb < jc->nRing ? jnStepBack(jc->nFiles, jc->nBlocks, jc->cur, 1)
                                                     : jnStepBack(jc->nFiles, jc->nBlocks, next, jc->nRing - nb + 1);
                int rc = flushBlocks(act, upTo, 0, false);
                if (rc != RTN_OK) return failRecord(act, jc, rc);
                continue;
            }
            // Place the record.
            t->jnReserve += reserve;
            jc->reserved += reserve;
            if (inCur) {
                startIdx = jc->curRing;
                startAddr = jc->cur;
                off = JN_PAYLOAD_OFF + static_cast<int>(used);
                lePut16(curBlk + 8, static_cast<std::uint16_t>(used + (L - rest)));
            } else {
                off = JN_PAYLOAD_OFF;
            }
            jc->curClosed = 0;
            for (std::int32_t i = 0; i < nb; ++i) {
                --jc->freeBlocks;
                ++jc->pending;
                if (jc->emptySlots > 0) --jc->emptySlots;
                jc->curRing = (jc->curRing + 1) % jc->nRing;
                JournalAddress next = jnAdvance(jc->nFiles, jc->nBlocks, jc->cur, 1);
                if (jnAddrFile(next) != jnAddrFile(jc->cur) || next <= jc->cur) movedFile = true;
                jc->cur = next;
                unsigned char* b = ringBlock(jc, jc->curRing);
                putSerial(jc->stamp, b);
                putSerial(jc->stamp, b + JN_PAYLOAD_END);
                std::uint32_t u = std::min<std::uint32_t>(rest, JN_PAYLOAD);
                lePut16(b + 8, static_cast<std::uint16_t>(u));
                rest -= u;
                if (!inCur && i == 0) {
                    startIdx = jc->curRing;
                    startAddr = jc->cur;
                }
            }
            break;
        }
        ++jc->nRecords;
        jc->nBytes += L;
        if (act->con != nullptr) act->con->jnBytes += len;
        // The header.
        unsigned char* h = ringBlock(jc, startIdx) + off;
        std::memcpy(h, hdrIn, static_cast<std::size_t>(hdrLen));
        JournalTxEntry& e = jc->tx[t->slot];
        lePut16(h + JNH_TXIDX, static_cast<std::uint16_t>(t->slot));
        lePut32(h + JNH_PVB, e.lastB);
        lePut16(h + JNH_PVO, e.lastO);
        nTim = newSerial(act);
        putSerial(nTim, h + JNH_NTIM);
        if (type == JN_CTXN) {
            e = JournalTxEntry{};
            int rc = jnFlushBlocks(act, jc->cur, 1);
            if (rc != RTN_OK) return failRecord(act, jc, rc);
        } else if (type == JN_ATXN) {
            e = JournalTxEntry{};
        } else {
            if (e.lastB == 0) e.firstB = startAddr;
            e.lastB = startAddr;
            e.lastO = static_cast<std::uint16_t>(off);
        }
        r.ring = startIdx;
        r.pos = off + hdrLen;
        r.remaining = bodyLen;
        // The page part: the page's state before this change.
        if (cls == JN_CLASS_PAGE) {
            if (clearNjl) {
                lePut16(target + PG_FLAGS, static_cast<std::uint16_t>(leGet16(target + PG_FLAGS) & ~PG_FLAG_NJL));
            }
            std::memcpy(h + JNH_OTIM, target + PG_STAMP, SERIAL_SIZE);
            putSerial(nTim, target + PG_STAMP);
            std::memcpy(h + JNH_FN, target + PG_FN, 2);
            std::memcpy(h + JNH_PN, target + PG_PN, 4);
            std::memcpy(h + JNH_PVJPB, target + PG_JNB, 4);
            std::memcpy(h + JNH_PVJPO, target + PG_JNO, 2);
            if (type != JN_PGA) std::memcpy(h + JNH_FLAG, target + PG_FLAGS, 2);
            else std::memcpy(h + JNH_FLAG, hdrIn + 50, 2);
            lePut16(target + PG_SLOT, static_cast<std::uint16_t>(t->slot));
            lePut32(target + PG_JNB, startAddr);
            lePut16(target + PG_JNO, static_cast<std::uint16_t>(off));
            // Also when the caller holds the frame itself: the page must
            // not reach its file before this record.
            cdbBuf* fr = r.heldFrame != nullptr ? r.heldFrame : so->frameOf(act, target);
            if (fr != nullptr) so->setFrameJnAddr(act, fr, jc->cur);
        } else if (cls == JN_CLASS_FRAME) {
            std::memcpy(h + JNH_OTIM, target + FR_STAMP, SERIAL_SIZE);
            putSerial(nTim, target + FR_STAMP);
            std::memcpy(h + JNH_FN, target + FR_FN, 2);
            std::memcpy(h + JNH_PN, target + FR_PN, 4);
            std::memcpy(h + JNH_PVJPB, target + FR_JNB, 4);
            std::memcpy(h + JNH_PVJPO, target + FR_JNO, 2);
            std::memcpy(h + JNH_FLAG, target + FR_FLAGS, 2);
            lePut16(target + FR_SLOT, static_cast<std::uint16_t>(t->slot));
            lePut32(target + FR_JNB, startAddr);
            lePut16(target + FR_JNO, static_cast<std::uint16_t>(off));
        }
    } else {
        r.remaining = bodyLen;
    }
    if (skip && (cls == JN_CLASS_PAGE || cls == JN_CLASS_FRAME)) {
        // Not journaled, but a later reader of the page must still see that
        // it changed.
        if (!jnOff || act->dbm->noJournal) {
            Serial s = newSerial(act);
            utSerialEncode(s, target + (cls == JN_CLASS_PAGE ? PG_STAMP : FR_STAMP));
        }
    }
    // Backup wanted soon.
    dbMain* dbm = act->dbm;
    if (dbm->backupMode != 0 && jc->backupNeeded == 0) {
        if ((jc->fullThreshold == 0 && movedFile) ||
            (jc->fullThreshold >= 1 && jc->fullThreshold <= 100 &&
             static_cast<std::int64_t>(jc->freeBlocks) * 100 <
                 static_cast<std::int64_t>(jnUsable(jc)) * (100 - jc->fullThreshold)))
            jc->backupNeeded = 1;
    }
    return RTN_OK;
}

}  // namespace

int jnWrite(db_act* act, unsigned char* target, const unsigned char* hdr, int hdrLen) {
    return jnWriteImpl(act, target, hdr, hdrLen, false);
}

int jnWriteData(db_act* act, const void* bytes, int n, int last) {
    JournalControl* jc = ctlOf(act);
    if (jc == nullptr || n < 0) return ENG_ERRL(act, ERR_ENG_INTNL);
    JnOpenRecord& r = jc->rec;
    if (n > r.remaining) return failRecord(act, jc, ENG_ERR2(act, ERR_ENG_INTNL, n, r.remaining));
    r.remaining -= n;
    if (!(act->mode & ACT_JN_SKIP)) {
        const unsigned char* src = static_cast<const unsigned char*>(bytes);
        while (n > 0) {
            if (r.pos >= JN_PAYLOAD_END) {
                r.ring = (r.ring + 1) % jc->nRing;
                r.pos = JN_PAYLOAD_OFF;
            }
            int k = std::min(JN_PAYLOAD_END - r.pos, n);
            std::memcpy(ringBlock(jc, r.ring) + r.pos, src, static_cast<std::size_t>(k));
            r.pos += k;
            src += k;
            n -= k;
        }
    }
    // The end as jnEndWrite makes it, on the control already found.
    if (last) {
        endHold(act, jc, 1);
        r.remaining = 0;
    }
    return RTN_OK;
}

int jnEndWrite(db_act* act) {
    JournalControl* jc = ctlOf(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    endHold(act, jc, 1);
    jc->rec.remaining = 0;
    return RTN_OK;
}

namespace {

std::uint16_t newPageFlag(int kind) {
    static const std::uint16_t kFlags[6] = {0x4000, 0x2000, 0x2800, 0x3000, 0x3800, 0x0200};
    return kind >= 0 && kind < 6 ? kFlags[kind] : 0;
}

}  // namespace

int jnWritePgAlloc(db_act* act, unsigned char* page, const OID& owner, const OID& prev, const OID& next, int kind,
                   int mode, int format) {
    if (kind < 0 || kind > 5) return ENG_ERR1(act, ERR_ENG_INTNL, kind);
    tran* t = act->tr;
    if (t == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    const bool links = !oidIsNull(prev) || !oidIsNull(next);
    const int len = links ? 84 : 68;
    const bool jnOn = (act->mode & ACT_NO_JOURNAL) == 0;
    std::uint16_t flag = newPageFlag(kind);
    // A page journaled since the last status write may have an image in the
    // journal that the redo would put back over unjournaled work: such a
    // page keeps journaling its changes. (A page made new has no record.)
    const bool mayHaveImage = !jnImageDue(jnCtl(act), page) && (leGet32(page + PG_JNB) != 0 || leGet16(page + PG_JNO) != 0);
    bool njl = owner.ver != OID_KIND_NOJNL && jnOn && (mode != 0 || (act->con != nullptr && act->con->loadOpt != 0)) &&
               !mayHaveImage;
    if (njl) flag |= PG_FLAG_NJL;
    if (mode == 2) {
        lePut16(page + PG_FLAGS, flag);
        std::memcpy(page + PG_CREATED, page + PG_STAMP, SERIAL_SIZE);
        lePut16(page + PG_SLOT, static_cast<std::uint16_t>(t->slot));
    }
    unsigned char h[84] = {};
    jnInitHead(h, static_cast<std::uint32_t>(len), JN_PGA);
    lePut16(h + 50, flag);
    oidEncode(owner, h + 52);
    if (links) {
        oidEncode(prev, h + 68);
        oidEncode(next, h + 76);
    }
    int rc = jnWriteImpl(act, page, h, len, mode == 2);
    if (rc != RTN_OK) return rc;
    if (owner.ver == OID_KIND_NOJNL && jnOn) lePut16(page + PG_SLOT, static_cast<std::uint16_t>(t->slot));
    lePut16(page + PG_FLAGS, flag);
    oidEncode(owner, page + PG_OWNER);
    std::memcpy(page + PG_CREATED, page + PG_STAMP, SERIAL_SIZE);
    if (format) {
        std::memcpy(page, "GPGP", 4);
        oidEncode(prev, page + 56);
        oidEncode(next, page + 64);
        lePut16(page + 4082, 4082);
        lePut16(page + 42, 72);
        lePut16(page + 44, 4082);
        lePut16(page + 40, 4010);
        lePut16(page + 46, 72);
    }
    if (njl && mode != 2) {
        rc = jnStoreOps()->addWrittenFile(act, page);
        if (rc != RTN_OK) {
            jnEndWrite(act);
            return rc;
        }
    }
    return jnEndWrite(act);
}

int jnWritePgFree(db_act* act, unsigned char* page) {
    unsigned char h[68] = {};
    jnInitHead(h, 68, JN_PGF);
    std::memcpy(h + 50, page + PG_FLAGS, 2);
    std::memcpy(h + 52, page + PG_OWNER, 8);
    std::memcpy(h + 60, page + PG_CREATED, 8);
    int rc = jnWrite(act, page, h, 68);
    if (rc != RTN_OK) return rc;
    std::memset(page + PG_OWNER, 0, 8);
    std::memset(page + PG_CREATED, 0, 8);
    lePut16(page + PG_FLAGS, 0);
    return jnEndWrite(act);
}

int jnWriteShHdrFree(db_act* act, unsigned char* page) {
    constexpr int kHdrAt = 72;
    int l = leGet16(page + kHdrAt) & 0x0FFF;
    if (l > 4092 - kHdrAt) return ENG_ERR1(act, ERR_PG_INV_ECP, l);
    unsigned char h[50] = {};
    jnInitHead(h, static_cast<std::uint32_t>(50 + l), JN_SHF);
    lePut16(h + 48, static_cast<std::uint16_t>(l));
    int rc = jnWrite(act, page, h, 50);
    if (rc == RTN_OK) rc = jnWriteData(act, page + kHdrAt, l, 0);
    if (rc != RTN_OK) return rc;
    lePut16(page + 42, kHdrAt);
    lePut16(page + 46, kHdrAt);
    lePut16(page + 40, static_cast<std::uint16_t>(leGet16(page + 40) + l));
    return jnEndWrite(act);
}

int jnWriteSerial(db_act* act, const OID& table, std::uint32_t newSerial) {
    unsigned char h[36] = {};
    jnInitHead(h, 36, JN_SERN);
    oidEncode(table, h + JNH_SERN_OID);
    lePut32(h + JNH_SERN_NEW, newSerial);
    int rc = jnWrite(act, nullptr, h, 36);
    return rc != RTN_OK ? rc : jnEndWrite(act);
}

int jnWriteExtend(db_act* act, std::int16_t fno, std::uint32_t pages) {
    unsigned char h[32] = {};
    jnInitHead(h, 32, JN_EXTPG);
    lePut16(h + 24, static_cast<std::uint16_t>(fno));
    lePut32(h + 28, pages);
    int rc = jnWrite(act, nullptr, h, 32);
    return rc != RTN_OK ? rc : jnEndWrite(act);
}
