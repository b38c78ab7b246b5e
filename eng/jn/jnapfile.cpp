#include <cstring>
#include <string>
#include <vector>

#include "eng/blob/bb.h"
#include "eng/blob/bbfr.h"
#include "eng/buf/buf.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/engut/engtime.h"
#include "eng/jn/jnapply.h"
#include "eng/jn/jnappriv.h"
#include "eng/jn/jnbadpg.h"
#include "eng/jn/jnundo.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "plat/plfile.h"
#include "ut/src/uterrno.h"

namespace {

struct DropList {
    std::vector<std::string> paths;
};

int noteDrop(db_act* act, const unsigned char* hdr, JournalAddress blk, int off, void* ctx) {
    std::string path;
    int rc = jnApplyTupDropPath(act, blk, off, hdr, &path);
    if (rc != RTN_OK || path.empty()) return rc;
    try {
        static_cast<DropList*>(ctx)->paths.push_back(std::move(path));
    } catch (...) {
        return ENG_ERRL(act, ERR_OUT_OF_MEM);
    }
    return RTN_OK;
}

}  // namespace

int jnApplyDropsCommitted(db_act* act, JournalAddress lastB, int lastO) {
    // The whole chain is walked, not only what this redo read: the drop may
    // lie before the checkpoint the redo began at, its page already on disk.
    DropList drops;
    int rc = jnWalkChain(act, lastB, lastO, 0, 0, noteDrop, &drops);
    if (rc != RTN_OK) return rc;
    // A file that cannot be removed stays behind unused; the drop itself is
    // done and committed, so recovery goes on.
    for (const std::string& p : drops.paths) plFileRemove(p.c_str());
    return RTN_OK;
}

namespace {
JnFileRecreateFn g_recreate = nullptr;
}  // namespace

void jnSetFileRecreator(JnFileRecreateFn fn) { g_recreate = fn; }

int jnApplyFile(db_act* act, JournalAddress blk, int, const unsigned char* hdr) {
    const bool redo = jnApplyIsRedo(act);
    const int type = jnHdrI16(hdr, JNH_TYPE);
    const std::int16_t fno = jnHdrI16(hdr, 24);
    if ((!redo && type == JN_CFILE) || (redo && type == JN_DFILE)) {
        if (filFind(act, fno) == nullptr) return RTN_OK;   // never attached: nothing open
        int rc = bufDropFile(act, fno);
        int rc2 = filClose(act, fno);
        return rc > rc2 ? rc : rc2;
    }
    if (!redo) return RTN_OK;   // the undo of a drop: the file was never removed
    if (filFind(act, fno) != nullptr) return RTN_OK;   // attached already
    // The record carries the serial the new file was formatted with, so the
    // file comes back exactly as the request made it.
    if (g_recreate != nullptr) return g_recreate(act, fno, utSerialDecode(hdr + 28));
    return ENG_ERR2(act, ERR_ENG_INTNL, type, static_cast<std::int32_t>(blk));
}

int jnRedoExtPg(db_act* act, JournalAddress, int, const unsigned char* hdr) {
    const std::int16_t fno = jnHdrI16(hdr, 24);
    const std::uint32_t nPg = jnHdrU32(hdr, 28);
    int retry = 1;
    fc* f = nullptr;
    int rc = filOpen(act, fno, &retry, &f);
    if (rc != RTN_OK) return rc;
    PgCatFile row{};
    rc = pgHooks()->catFile(act, fno, &row);
    if (rc != RTN_OK) return rc;
    if (f->nUnits < nPg) {
        const std::uint32_t first = f->nUnits;
        rc = f->kind == 0 ? peExtendData(act, fno, f, first, nPg - first) : peExtendBlob(act, fno, f, first, nPg - first);
        if (rc != RTN_OK) return rc;
        return peSetFilePages(act, row.row, f, static_cast<std::int32_t>(nPg));
    }
    if (row.pages < static_cast<std::int32_t>(nPg))
        return peSetFilePages(act, row.row, f, static_cast<std::int32_t>(f->nUnits));
    return RTN_OK;
}

int jnRedoSerial(db_act* act, JournalAddress, int, const unsigned char* hdr) {
    const OID tb = oidDecode(hdr + 24);
    const std::uint32_t newSer = jnHdrU32(hdr, 32);
    const Serial nTim = utSerialDecode(hdr + JNH_NTIM);
    unsigned char* page = nullptr;
    RB saved{};
    if (act->rb != nullptr) std::memcpy(&saved, act->rb, sizeof saved);
    int rc = pageGet(act, tb.fno, tb.pno, &page, PG_READ);
    if ((rc == ERR_PG_INV_ECP || rc == ERR_PG_INV_UTIM2 || rc == ERR_PG_INV_DATA) && jnCtl(act) != nullptr &&
        jnApplyRecovering(act)) {
        // A catalog page garbled by a write in place at the crash waits, as
        // for a page record, for its image later in the journal: the
        // transaction that took the serial journals the page before its end,
        // and the serial fields after the image. So too in a roll-over cut
        // short: the redo it wrote over the restored copy may be garbled.
        if (act->rb != nullptr) std::memcpy(act->rb, &saved, sizeof saved);
        rc = jnBadPageAdd(jnCtl(act), tb.fno, tb.pno);
        return rc == RTN_OK ? RTN_OK : ENG_ERR2(act, rc, tb.fno, static_cast<std::int32_t>(tb.pno));
    }
    if (rc != RTN_OK) return rc;
    const OID owner = pgOwner(page);
    const OID catalog = caPageOwner(0);
    if (oidEqual(owner, catalog)) {
        const int sw = pgSlotOff(tb.slo);
        if (pgSpaceSane(page) && sw >= pgFsEnd(page) && sw <= PGO_SLOT0) {
            const std::uint16_t w = pgGet16(page, sw);
            const int at = w & SL_OFF;
            if (!(w & SL_DEL) && at >= PGO_HDR_SIZE && at + 56 <= pgFsBeg(page) && page[at] == 1 &&
                utCmpSerial(utSerialDecode(page + at + 48), nTim) <= 0 &&
                static_cast<std::int32_t>(leGet32(page + at + 24)) < static_cast<std::int32_t>(newSer)) {
                cdbBuf* fr = bufFrameOf(act, page);
                if (fr != nullptr) bufMarkHeld(act, fr);
                lePut32(page + at + 24, newSer);
                if (fr != nullptr) bufMarkDirty(act, fr, 1);
            }
        }
    } else if (utCmpSerial(pgSerial(page, PGO_JSTAMP), nTim) <= 0) {
        rc = ENG_ERR(act, ERR_ENG_INTNL, tb.fno, static_cast<std::int32_t>(tb.pno), tb.slo);
    }
    int rc2 = pageUnpin(act, page);
    return rc > rc2 ? rc : rc2;
}

int jnRedoFrameMark(db_act* act, JournalAddress, int, const unsigned char* hdr) {
    // The note stands for a frame written without its image. Only a
    // roll-over, which replays the journal over a blob file restored from a
    // backup, can meet a frame older than the note: there the frame is
    // marked cut, so that its blob reads as truncated instead of as stale
    // bytes. A restart after a crash finds the frame as written (blob files
    // are forced before the commit), and must not cut a committed value.
    if (act->dbm == nullptr || !act->dbm->rollOver) return RTN_OK;
    const auto fno = static_cast<std::int16_t>(leGet16(hdr + 24));
    const std::uint32_t pno = leGet32(hdr + 28);
    BbFrameBuf* fb = nullptr;
    int rc = bbAllocFrameBuf(act, &fb);
    if (rc != RTN_OK) return rc;
    rc = frGet(act, fno, pno, fb, 2);
    if (rc == RTN_OK) {
        lePut16(fb->data + FRO_TYPE, FR_CUT);
        rc = frPut(act, fb, 0);
    }
    bbFreeFrameBuf(act, fb);
    return rc;
}
