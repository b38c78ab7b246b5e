#include <algorithm>
#include <cstring>

#include "eng/blob/bbfr.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engtime.h"
#include "eng/jn/jnctl.h"
#include "eng/jn/jnrec.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kFrUdHdr = 56;
constexpr int kFrJnHdr = 52;
constexpr int kFrNote = 32;

// Blob backup: the backup mode covers blobs, or a backup that does is under way.
bool blobBackup(db_act* act) {
    dbMain* dbm = act->dbm;
    if (dbm->backupMode & 0x02) return true;
    if (!(dbm->state & DB_ST_BACKUP)) return false;
    JournalControl* jc = jnCtl(act);
    return jc != nullptr && jc->backupState != 0;
}

}  // namespace

int frDataStart(int level) {
    static const int kStart[] = {1760, 1680, 68};
    return level >= 0 && level <= 2 ? kStart[level] : 0;
}

std::int32_t frCapacity(std::int32_t F, int level) {
    static const std::int32_t kLess[] = {1768, 1848, 76};
    return level >= 0 && level <= 2 ? F - kLess[level] : 0;
}

std::int32_t frSize(db_act* act) {
    std::int32_t F = act != nullptr && act->dbm != nullptr ? act->dbm->frameSize : 0;
    return F >= FR_MIN_SIZE && F <= FR_MAX_SIZE && F % 1024 == 0 ? F : 0;
}

int frGet(db_act* act, std::int16_t fno, std::uint32_t pno, BbFrameBuf* fb, int mode) {
    if (fb == nullptr || fb->mark != BBFRAME_MARK || mode < FR_GET_NEW || mode > FR_GET_RAW)
        return ENG_ERR1(act, ERR_ENG_INTNL, mode);
    const bool jnOff = (act->mode & ACT_NO_JOURNAL) != 0;
    if (act->work2 != 0 && !jnOff) {
        int rc = act->work2;
        act->work2 = 0;
        return ENG_ERRL(act, rc);
    }
    if (act->brk != nullptr && (*act->brk & RB_BRK_ASKED) && !(*act->brk & RB_BRK_SEEN) && !jnOff) {
        *act->brk |= RB_BRK_SEEN;
        return ENG_ERRL(act, ERR_INT_BRK_KEY);
    }
    fc* f = nullptr;
    int rc = filOpen(act, fno, nullptr, &f);
    if (rc == ERR_INV_FL_ID || (rc == RTN_OK && f->kind != FK_BLOB))
        return ENG_ERR2(act, ERR_INV_FL_NUM, fno, static_cast<std::int32_t>(pno));
    if (rc != RTN_OK) return rc;
    if (static_cast<std::int32_t>(f->unit) != fb->size) return ENG_ERR2(act, ERR_ENG_INTNL, fno, fb->size);
    // A group page holds page-extent entries, never a frame.
    if (pno % BLOB_GROUP_UNITS == 0) return ENG_ERR(act, ERR_BLOB_INV_FR_HDR, fno, static_cast<std::int32_t>(pno), 0);
    if (pno >= f->nUnits)
        return ENG_ERR(act, ERR_PG_NUM, fno, static_cast<std::int32_t>(pno), static_cast<std::int32_t>(f->nUnits));
    fb->io.unit = pno;
    fb->io.count = 1;
    fb->io.file = f;
    fb->inFile = mode != FR_GET_NEW ? 1 : 0;
    unsigned char* d = fb->data;
    const std::int32_t F = fb->size;
    if (mode == 1) {
        // The journal link survives when the old frame was never initialised
        // or belonged to a table that is not journaled.
        unsigned char keep[6] = {};
        Serial created = utSerialDecode(d + FRO_CREATED);
        if ((created.w0 == 0 && created.w1 == 0) || (d[FRO_OWNER + 7] & BB_NOJNL)) std::memcpy(keep, d + FRO_JNO, 6);
        std::memset(d, 0, static_cast<std::size_t>(F));
        lePut32(d + FRO_MARK, FR_MARK);
        lePut16(d + FRO_FNO, static_cast<std::uint16_t>(fno));
        lePut32(d + FRO_PNO, pno);
        Serial s{};
        utNextSerial(act, &s, &act->dbm->serial);
        utSerialEncode(s, d + FRO_UTIM);
        std::memcpy(d + FRO_JNO, keep, 6);
        return RTN_OK;
    }
    rc = filRead(act, &fb->io);
    if (rc != RTN_OK) {
        // What was read is not a frame of anyone's.
        std::memset(d + FRO_OWNER, 0, 8);
        fb->inFile = 0;
        return rc;
    }
    if (mode == FR_GET_RAW) return RTN_OK;
    // In a database with checks nothing is taken from a frame whose bytes
    // are not the ones written. A frame the start mends from the journal
    // is read as the loss of power left it: the mending rewrites its check.
    if (mode != FR_GET_MEND && act->dbm->checks && !pgFrameCheckOk(d, F)) {
        std::memset(d + FRO_OWNER, 0, 8);
        return ENG_ERR(act, ERR_BLOB_INV_FR_HDR, fno, static_cast<std::int32_t>(pno), 1);
    }
    if (leGet32(d + FRO_MARK) != FR_MARK || static_cast<std::int16_t>(leGet16(d + FRO_FNO)) != fno ||
        leGet32(d + FRO_PNO) != pno) {
        std::memset(d + FRO_OWNER, 0, 8);
        return ENG_ERR(act, ERR_BLOB_INV_FR_HDR, fno, static_cast<std::int32_t>(pno), 0);
    }
    if (mode != FR_GET_MEND && std::memcmp(d + FRO_UTIM, d + F - FR_TRAILER, FR_TRAILER) != 0) {
        std::memset(d + FRO_OWNER, 0, 8);
        return ENG_ERR(act, ERR_BLOB_INV_UTIM2, fno, static_cast<std::int32_t>(pno), 0);
    }
    return RTN_OK;
}

int frPrepare(db_act* act, BbFrameBuf* fb, int flush) {
    if (fb == nullptr || fb->mark != BBFRAME_MARK || fb->io.file == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    unsigned char* d = fb->data;
    if (leGet32(d + FRO_MARK) != FR_MARK || leGet32(d + FRO_PNO) != fb->io.unit)
        return ENG_ERR2(act, ERR_BLOB_INV_FR_HDR, static_cast<std::int32_t>(fb->io.unit), static_cast<std::int32_t>(leGet32(d + FRO_PNO)));
    std::memcpy(d + fb->size - FR_TRAILER, d + FRO_UTIM, FR_TRAILER);
    // To the journal's last block: the frame's link names only the block
    // where its last record starts, which may go on into the next.
    const JournalControl* jc = jnCtl(act);
    return flush && jc != nullptr ? pgHooks()->jnFlushTo(act, jc->cur) : RTN_OK;
}

namespace {

constexpr int kSector = 512;

}  // namespace

int frEdgeSize(std::int32_t F) { return F / 2 < FR_EDGE ? F / 2 : FR_EDGE; }

int frPut(db_act* act, BbFrameBuf* fb, int flush) {
    int rc = frPrepare(act, fb, flush);
    return rc == RTN_OK ? filWrite(act, &fb->io) : rc;
}

int frPutEdges(db_act* act, BbFrameBuf* fb, int flush, int off, int n) {
    int rc = frPrepare(act, fb, flush);
    if (rc != RTN_OK) return rc;
    const std::int32_t F = fb->size;
    const int S = frEdgeSize(F);
    rc = filWritePart(act, &fb->io, 0, S);
    if (rc == RTN_OK && n > 0 && off + n > S && off < F - S) {
        const int from = off / kSector * kSector;
        const int to = (off + n + kSector - 1) / kSector * kSector;
        rc = filWritePart(act, &fb->io, from, (to < F ? to : F) - from);
    }
    if (rc == RTN_OK) rc = filWritePart(act, &fb->io, F - S, S);
    return rc;
}

int frPutSectors(db_act* act, BbFrameBuf* fb, int off, int n) {
    const std::int32_t F = fb->size;
    // A trailer apart from the stamp (torn, or the stamp just put back) is
    // written with the sectors named.
    const bool tail = std::memcmp(fb->data + FRO_UTIM, fb->data + F - FR_TRAILER, FR_TRAILER) != 0;
    int rc = frPrepare(act, fb, 0);
    if (rc != RTN_OK) return rc;
    const int from = off / kSector * kSector;
    const int to = std::min((off + n + kSector - 1) / kSector * kSector, F);
    // The frame's check lies in its first sector: with checks it is written
    // too, carrying the check of the frame as these sectors make it.
    if (act->dbm->checks && from > 0) rc = filWritePart(act, &fb->io, 0, kSector);
    if (rc == RTN_OK && to > from) rc = filWritePart(act, &fb->io, from, to - from);
    if (rc == RTN_OK && tail && to <= F - kSector) rc = filWritePart(act, &fb->io, F - kSector, kSector);
    return rc;
}

int frInit(db_act* act, BbFrameBuf* fb, const BlobId& owner, const OID& prev, const OID& next, int level) {
    static const std::uint16_t kType[] = {FR_ROOT, FR_INDEX, FR_DATA};
    if (level < 0 || level > 2) return ENG_ERR1(act, ERR_BLOB_INV_FR_TYP, level);
    unsigned char* d = fb->data;
    lePut16(d + FRO_SLOT, static_cast<std::uint16_t>(pgHooks()->tranSlot(act)));
    oidEncode(owner, d + FRO_OWNER);
    std::memcpy(d + FRO_CREATED, d + FRO_UTIM, 8);
    lePut32(d + FRO_FREE, static_cast<std::uint32_t>(frCapacity(fb->size, level)));
    oidEncode(level == 0 ? prev : OID{}, d + FRO_PREV);
    oidEncode(level == 0 ? next : OID{}, d + FRO_NEXT);
    lePut16(d + FRO_TYPE, kType[level]);
    // Frames are not journaled: their file is forced before the commit.
    return fb->io.file != nullptr ? flistAdd(act, fb->io.file) : RTN_OK;
}

int bbWriteFrame(db_act* act, BbFrameBuf* fb) {
    if (blobBackup(act)) {
        int rc = bbJnFrImage(act, fb);
        if (rc != RTN_OK) return rc;
    }
    return frPutInPlace(act, fb);
}

int bbJnFrUpd(db_act* act, BbFrameBuf* fb, int off, const void* bytes, int n) {
    if (n <= 0 || off < FRO_FREE || off + n > fb->size - FR_TRAILER) return ENG_ERR2(act, ERR_ENG_INTNL, off, n);
    unsigned char h[kFrUdHdr] = {};
    jnInitHead(h, static_cast<std::uint32_t>(kFrUdHdr + 2 * n), JN_FRUD);
    lePut32(h + 48, static_cast<std::uint32_t>(off));
    lePut32(h + 52, static_cast<std::uint32_t>(n));
    const PgCoreHooks* k = pgHooks();
    unsigned char* at = fb->data + off;
    int rc = k->jnWrite(act, fb->data, h, kFrUdHdr);
    if (rc != RTN_OK) return rc;
    rc = k->jnWriteData(act, at, n, 0);
    if (rc != RTN_OK) {
        k->jnEndWrite(act);
        return rc;
    }
    if (bytes == nullptr) return RTN_OK;  // the caller appends the new image
    std::memmove(at, bytes, static_cast<std::size_t>(n));
    return k->jnWriteData(act, at, n, 1);
}

int bbJnFrUpd4(db_act* act, BbFrameBuf* fb, int off, std::uint32_t value) {
    unsigned char v[4];
    lePut32(v, value);
    return bbJnFrUpd(act, fb, off, v, 4);
}

int bbJnFrSet4(db_act* act, BbFrameBuf* fb, int off, std::uint32_t value) {
    // The frame's head and tail go to the journal as they are (the head as
    // an image, the tail as an update to the same bytes); the change lies
    // in the head, and only head and tail are written, so that the redo
    // has every byte the write may garble.
    const std::int32_t F = fb->size;
    const int S = frEdgeSize(F);
    if (off < FRO_FREE || off + 4 > S) return ENG_ERR2(act, ERR_ENG_INTNL, off, S);
    int rc = bbJnFrImagePart(act, fb, S);
    if (rc == RTN_OK) rc = bbJnFrUpd(act, fb, F - S, fb->data + F - S, S - FR_TRAILER);
    if (rc == RTN_OK) rc = bbJnFrUpd4(act, fb, off, value);
    return rc == RTN_OK ? frPutEdges(act, fb, 1, 0, 0) : rc;
}

int bbJnFrImage(db_act* act, BbFrameBuf* fb) {
    const std::int32_t freeBytes = static_cast<std::int32_t>(leGet32(fb->data + FRO_FREE));
    std::int32_t m = fb->size - freeBytes - FR_TRAILER;
    if (freeBytes < 0 || m < FRO_FREE || m > fb->size - FR_TRAILER) m = fb->size - FR_TRAILER;
    return bbJnFrImagePart(act, fb, m);
}

int bbJnFrImagePart(db_act* act, BbFrameBuf* fb, std::int32_t m) {
    if (m < FRO_FREE + 4 || m > fb->size - FR_TRAILER) return ENG_ERR1(act, ERR_ENG_INTNL, m);
    unsigned char h[kFrJnHdr] = {};
    jnInitHead(h, static_cast<std::uint32_t>(kFrJnHdr + m), JN_FRJN);
    lePut32(h + 48, static_cast<std::uint32_t>(m));
    const PgCoreHooks* k = pgHooks();
    int rc = k->jnWrite(act, fb->data, h, kFrJnHdr);
    if (rc != RTN_OK) return rc;
    return k->jnWriteData(act, fb->data, m, 1);
}

int bbJnFrNote(db_act* act, BbFrameBuf* fb) {
    unsigned char h[kFrNote] = {};
    jnInitHead(h, kFrNote, JN_FRMARK);
    std::memcpy(h + 24, fb->data + FRO_FNO, 2);
    std::memcpy(h + 28, fb->data + FRO_PNO, 4);
    const PgCoreHooks* k = pgHooks();
    int rc = k->jnWrite(act, nullptr, h, kFrNote);
    if (rc != RTN_OK) return rc;
    return k->jnEndWrite(act);
}

int bbApplyFrUpd(db_act* act, const unsigned char* hdr, const unsigned char* body, std::uint32_t bodyLen, int redo) {
    const std::uint32_t len = leGet32(hdr + JNH_LEN);
    const std::uint32_t off = leGet32(hdr + 48);
    const std::uint32_t n = (len - kFrUdHdr) / 2;
    const std::int32_t F = frSize(act);
    if (F == 0 || len < kFrUdHdr || bodyLen < 2 * n || n == 0 || off < FRO_FREE ||
        off + n > static_cast<std::uint32_t>(F - FR_TRAILER))
        return ENG_ERR2(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(off), static_cast<std::int32_t>(len));
    const auto fno = static_cast<std::int16_t>(leGet16(hdr + JNH_FN));
    const std::uint32_t pno = leGet32(hdr + JNH_PN);
    BbFrameBuf* fb = nullptr;
    int rc = bbAllocFrameBuf(act, &fb);
    if (rc != RTN_OK) return rc;
    // At the start, a frame whose last write a loss of power cut short holds,
    // sector by sector, the frame before or after that write. A frame changed
    // through journaled updates differs between the two only in the updated
    // bytes and its stamps, so putting the record's bytes in and writing
    // them with the trailer mends it; refusing it would stop the start for
    // good. So too in a roll-over, which such a loss may have cut short. A
    // running database has lost no power: such a frame is damaged.
    const bool starting =
        act->dbm == nullptr || !(act->dbm->state & DB_ST_STARTED) || act->dbm->rollOver != 0;
    rc = frGet(act, fno, pno, fb, starting ? FR_GET_MEND : FR_GET_READ);
    // A frame made anew after the record belongs to another value now.
    if (rc == RTN_OK && utCmpSerial(utSerialDecode(fb->data + FRO_CREATED), utSerialDecode(hdr + JNH_NTIM)) > 0) {
        bbFreeFrameBuf(act, fb);
        return RTN_OK;
    }
    if (rc == RTN_OK) {
        std::memcpy(fb->data + off, body + (redo ? n : 0), n);
        // Only the sectors the record names (and a torn trailer's) are
        // written: every committed byte of a sector written in place is in
        // the journal, the others are left as the file holds them, so that a
        // loss of power during this write cannot garble them.
        rc = frPutSectors(act, fb, static_cast<int>(off), static_cast<int>(n));
    }
    bbFreeFrameBuf(act, fb);
    return rc;
}
