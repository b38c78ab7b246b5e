#include "eng/jn/jnpass.h"

#include <cstring>
#include <map>
#include <utility>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/jn/jnaddr.h"
#include "eng/jn/jnapply.h"
#include "eng/jn/jnappriv.h"
#include "eng/jn/jnbadpg.h"
#include "eng/jn/jnimage.h"
#include "eng/jn/jnrdhdr.h"
#include "eng/jn/jnread.h"
#include "eng/jn/jnundo.h"
#include "eng/page/pagefmt.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"

namespace {

// Per page, the stamp of its oldest allocation in the chain being undone at
// start-up: records of the page older than that belong to a life of the
// page before it was allocated anew. A compaction is no such border: its
// undo puts back the page as it was just before, with the transaction's
// earlier changes, which the walk then takes back one by one as a
// roll-back does.
using PageList = std::map<std::pair<std::int16_t, std::uint32_t>, Serial>;
PageList* g_pageList = nullptr;

// Whether the undo under way journals page images before it changes a page
// for the first time since the last status write: a roll-back's changes are
// written to the files later like any other, and a torn write of them must
// find an image in the next redo. Not inside the redo, which writes nothing.
bool g_undoImages = true;

// Error records of a failure the pass decides to pass over are taken back,
// so the request does not report a failure that did not stop it.
struct RbKeep {
    explicit RbKeep(db_act* act) : rb(act != nullptr ? act->rb : nullptr) {
        if (rb) std::memcpy(&saved, rb, sizeof saved);
    }
    void restore() const {
        if (rb) std::memcpy(rb, &saved, sizeof saved);
    }
    RB* rb;
    RB saved{};
};

struct PageFields {
    int type;
    std::int16_t txIdx;
    std::int16_t fn;
    std::uint32_t pn;
    Serial nTim, oTim;
    JournalAddress pvJPB;
    std::uint16_t pvJPO;
    std::uint16_t flag;
};

PageFields pageFields(const unsigned char* h) {
    PageFields f{};
    f.type = jnHdrI16(h, JNH_TYPE);
    f.txIdx = jnHdrI16(h, JNH_TXIDX);
    f.fn = jnHdrI16(h, JNH_FN);
    f.pn = jnHdrU32(h, JNH_PN);
    f.nTim = utSerialDecode(h + JNH_NTIM);
    f.oTim = utSerialDecode(h + JNH_OTIM);
    f.pvJPB = jnHdrU32(h, JNH_PVJPB);
    f.pvJPO = jnHdrU16(h, JNH_PVJPO);
    f.flag = jnHdrU16(h, JNH_FLAG);
    return f;
}

bool pageLinkIs(const unsigned char* page, JournalAddress b, int o) {
    return pgGet32(page, PGO_JNBLK) == b && pgGet16(page, PGO_JNOFF) == static_cast<std::uint16_t>(o);
}

int larger(int a, int b) { return a > b ? a : b; }

// The page's frame is held while the handler changes it and released
// marked changed only when the change was made.
int applyHeld(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page, int type,
              bool* changed) {
    cdbBuf* fr = bufFrameOf(act, page);
    if (fr != nullptr) bufMarkHeld(act, fr);
    int rc = JournalHandlerTable[type](act, blk, off, hdr, page);
    *changed = rc == RTN_OK;
    if (fr != nullptr) bufMarkDirty(act, fr, *changed ? 1 : 0);
    return rc;
}

int badPage(db_act* act, JournalControl* jc, std::int16_t fn, std::uint32_t pn) {
    int rc = jnBadPageAdd(jc, fn, pn);
    return rc == RTN_OK ? RTN_OK : ENG_ERR2(act, rc, fn, static_cast<std::int32_t>(pn));
}

// The page's image ahead of an undo step, journaled although the undo runs
// with journaling off. A journal too full for it leaves the roll-back to go
// on without one (the roll-back must not fail for want of space); any other
// failure stops it.
int undoImage(db_act* act, unsigned char* page) {
    tran* t = act->tr;
    if (t == nullptr) return RTN_OK;
    const std::uint8_t mode = act->mode;
    const std::uint32_t flags = t->flags;
    RbKeep keep(act);
    act->mode = static_cast<std::uint8_t>(mode & ~(ACT_NO_JOURNAL | ACT_NOJNL_TABLE));
    int rc = jnWritePageImage(act, page);
    act->mode = mode;
    if (rc == ERR_JNL_FULL_ART || rc == ERR_JNL_FULL_SVP) {
        keep.restore();
        t->flags = flags;
        rc = RTN_OK;
    }
    return rc;
}

// One page record of a chain being undone.
int undoPage(db_act* act, const unsigned char* hdr, JournalAddress blk, int off, const Serial& limit) {
    JournalControl* jc = jnCtl(act);
    const PageFields f = pageFields(hdr);
    const bool startup = !jnApplyDbRunning(act);
    const bool recovering = jnApplyRecovering(act);
    RbKeep keep(act);
    unsigned char* page = nullptr;
    int rc = pageGet(act, f.fn, f.pn, &page, PG_READ);
    // A file that is no longer there, or a page beyond its end: the record
    // describes nothing that still exists. A page the redo already found
    // bad is reported at the end of the start or roll-over.
    if (rc == ERR_INV_FL_NUM || rc == ERR_PG_NUM ||
        (rc != RTN_OK && recovering && jc->nBadPages > 0 && jnBadPageFind(jc, f.fn, f.pn))) {
        keep.restore();
        return RTN_OK;
    }
    if (rc != RTN_OK) return rc;

    const Serial ps = pgSerial(page, PGO_JSTAMP);
    const bool inBad = jc->nBadPages > 0 && jnBadPageFind(jc, f.fn, f.pn);
    bool apply = false, restore = false;
    if (!inBad || f.type == JN_PGF) {
        if (utCmpSerial(ps, f.nTim) < 0) {
            // the change never reached this page
        } else if (utCmpSerial(ps, limit) < 0) {
            if (f.type == JN_PGA || f.type == JN_PGF || f.type == JN_PGSP || f.type == JN_PGCMP) {
                apply = restore = true;
            } else {
                bool newer = false;
                if (startup && g_pageList != nullptr) {
                    auto it = g_pageList->find({f.fn, f.pn});
                    newer = it != g_pageList->end() && utCmpSerial(it->second, f.nTim) > 0;
                }
                if (!newer && (!startup || pgGet32(page, PGO_JNBLK) != 0 || pgFlags(page) != 0)) {
                    apply = true;
                    restore = pageLinkIs(page, blk, off);
                }
            }
        }
    } else if (f.type == JN_PGA || f.type == JN_PGSP || f.type == JN_PGCMP) {
        jnBadPageRemove(jc, f.fn, f.pn);
        apply = true;
    }

    if (apply && g_undoImages && f.type != JN_PGJN && jnImageDue(jc, page)) {
        rc = undoImage(act, page);
        if (rc != RTN_OK) return larger(rc, pageUnpin(act, page));
    }
    if (apply) {
        bool changed = false;
        RbKeep beforeHandler(act);
        rc = applyHeld(act, blk, off, hdr, page, f.type, &changed);
        if (rc == RTN_OK && restore) {
            pgPut16(page, PGO_TSLOT, static_cast<std::uint16_t>(f.txIdx));
            pgPut32(page, PGO_JNBLK, f.pvJPB);
            pgPut16(page, PGO_JNOFF, f.pvJPO);
            if (f.type == JN_PGA || f.type == JN_PGF) std::memcpy(page + PGO_CSTAMP, hdr + 60, SERIAL_SIZE);
            if (f.flag & PGF_INDEX) pgSetSerial(page, PGO_JSTAMP, f.oTim);
        } else if (rc != RTN_OK && recovering && f.type != JN_PGF) {
            // The start goes on without this page; it is reported at the end.
            beforeHandler.restore();
            rc = badPage(act, jc, f.fn, f.pn);
        }
    }
    return larger(rc, pageUnpin(act, page));
}

int undoFrame(db_act* act, const unsigned char* hdr, JournalAddress blk, int off, const Serial&) {
    return JournalHandlerTable[jnHdrI16(hdr, JNH_TYPE)](act, blk, off, hdr, nullptr);
}

int undoFile(db_act* act, const unsigned char* hdr, JournalAddress blk, int off) {
    return jnApplyFile(act, blk, off, hdr);
}

const JnUndoOps kOps = {undoPage, undoFrame, undoFile};

// The start-up's first walk over the chain: where pages were allocated, and
// the slot the chain belongs to.
int undoScan(db_act* act, JournalAddress b, int o, JournalAddress stopB, int stopO, PageList* list, int* slot) {
    const JournalControl* jc = jnCtl(act);
    const std::int64_t most = static_cast<std::int64_t>(jnUsable(jc)) * (JN_PAYLOAD / JN_BASE_HDR + 1);
    for (std::int64_t n = 0; b != 0 && !(b == stopB && o == stopO); ++n) {
        if (n > most) return ENG_ERR2(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(b), o);
        unsigned char h[JN_MAX_HDR];
        JnRecHead r{};
        int rc = jnReadBaseHeader(act, b, o, h, &r);
        if (rc != RTN_OK) return rc;
        if (*slot < 0) *slot = r.txIdx;
        if (r.type == JN_RSV) {
            rc = jnRead(act, b, o + JN_BASE_HDR, JnHeaderLen[JN_RSV] - JN_BASE_HDR, h + JN_BASE_HDR);
            if (rc != RTN_OK) return rc;
            b = jnHdrU32(h, JNH_RSVB);
            o = jnHdrI16(h, JNH_RSVO);
            continue;
        }
        if (r.type == JN_PGA) {
            rc = jnRead(act, b, o + JN_BASE_HDR, JN_PAGE_HDR - JN_BASE_HDR, h + JN_BASE_HDR);
            if (rc != RTN_OK) return rc;
            (*list)[{jnHdrI16(h, JNH_FN), jnHdrU32(h, JNH_PN)}] = r.nTim;
        }
        b = r.pvB;
        o = r.pvO;
    }
    return RTN_OK;
}

}  // namespace

void jnInstallRecoveryOps() { jnSetUndoOps(&kOps); }

int jnUndoChain(db_act* act, JournalAddress fromB, int fromO, JournalAddress stopB, int stopO, const Serial& limit) {
    jnInstallRecoveryOps();
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    if (fromB == stopB && fromO == stopO) return RTN_OK;
    const std::uint8_t mode = act->mode;
    act->mode = static_cast<std::uint8_t>((mode | ACT_NO_JOURNAL) & ~ACT_ROLLOVER);
    const bool startup = !jnApplyDbRunning(act);
    PageList list;
    PageList* outer = g_pageList;
    const bool outerImages = g_undoImages;
    g_undoImages = (mode & ACT_ROLLOVER) == 0;
    int slot = -1;
    int rc = RTN_OK;
    if (startup) {
        rc = undoScan(act, fromB, fromO, stopB, stopO, &list, &slot);
        g_pageList = &list;
    }
    if (rc == RTN_OK) rc = jnUndo(act, fromB, fromO, stopB, stopO, limit);
    g_pageList = outer;
    g_undoImages = outerImages;
    // Images the walk journaled went on the slot's chain: it stays for the
    // abort record that follows them.
    if (rc == RTN_OK && startup && stopB == 0 && slot >= 0 && jc->tx[slot].lastB == fromB &&
        jc->tx[slot].lastO == static_cast<std::uint16_t>(fromO))
        jc->tx[slot] = JournalTxEntry{};
    act->mode = mode;
    return rc;
}

namespace {

// Redo of a page record on its page.
int redoPage(db_act* act, JournalControl* jc, JournalAddress blk, int off, const unsigned char* hdr) {
    const PageFields f = pageFields(hdr);
    RbKeep keep(act);
    unsigned char* page = nullptr;
    int rc = pageGet(act, f.fn, f.pn, &page, PG_READ);
    const bool fromFile = rc == RTN_OK;
    const bool damaged = rc == ERR_PG_INV_ECP || rc == ERR_PG_INV_UTIM2 || rc == ERR_PG_INV_DATA;
    bool fresh = false;
    // The image replaces the page whole: what the file holds (torn, garbled,
    // unreadable) does not matter. So does an allocation, as long as its
    // transaction does not commit: a new page written early and torn by the
    // crash is then freed again by the undo, and no reason to fail the start.
    const bool remake = f.type == JN_PGA && damaged && jnRemadeAdd(jc, f.fn, f.pn, f.txIdx) == RTN_OK;
    if (rc != RTN_OK && (f.type == JN_PGJN || remake) && rc != ERR_INV_FL_NUM && rc != ERR_PG_NUM) {
        keep.restore();
        rc = pageGet(act, f.fn, f.pn, &page, PG_NEW);
        fresh = rc == RTN_OK;
    }
    if (rc != RTN_OK) {
        // A damaged page waits in the bad-page list for an image later in
        // the journal; one that none mends fails the start (unless bad pages
        // are tolerated), as does one beyond its file when not tolerated.
        if (damaged || (jc->forcs && rc == ERR_PG_NUM)) {
            keep.restore();
            return badPage(act, jc, f.fn, f.pn);
        }
        return rc;
    }
    const Serial ps = pgSerial(page, PGO_JSTAMP);
    const bool inBad = jc->nBadPages > 0 && jnBadPageFind(jc, f.fn, f.pn);
    bool apply = false;
    if (f.type == JN_PGJN) {
        // The first record of a page after a status write is its image:
        // the page is rebuilt from it even when the file's page looks newer,
        // since a torn write can leave a page whose stamps agree around
        // old sectors. Not so a sound page still flagged NJL and newer than
        // the image: it holds work of its transaction that no record has
        // (written and forced by the commit), and a torn write of it would
        // have cleared the flag's sector or broken the stamps.
        if (inBad) jnBadPageRemove(jc, f.fn, f.pn);
        if (jc->nRemadePages > 0) jnRemadeRemove(jc, f.fn, f.pn);
        apply = !(fromFile && !inBad && (pgFlags(page) & PGF_NJL) && utCmpSerial(ps, f.nTim) > 0);
    } else if (!inBad || f.type == JN_PGF) {
        if (!(f.flag & PGF_INDEX)) {
            apply = utCmpSerial(ps, f.nTim) < 0;
        } else {
            const int c = utCmpSerial(ps, f.oTim);
            if (c == 0) apply = true;
            else if (c < 0) apply = f.type == JN_PGA || (f.type == JN_PGJN && pageLinkIs(page, f.pvJPB, f.pvJPO));
        }
    } else if (f.type == JN_PGA || f.type == JN_PGJN || f.type == JN_PGCMP) {
        jnBadPageRemove(jc, f.fn, f.pn);
        apply = true;
    }
    if (fresh) apply = true;
    if (apply) {
        bool changed = false;
        RbKeep beforeHandler(act);
        rc = applyHeld(act, blk, off, hdr, page, f.type, &changed);
        if (rc == RTN_OK) {
            pgPut16(page, PGO_TSLOT, static_cast<std::uint16_t>(f.txIdx));
            pgSetSerial(page, PGO_JSTAMP, f.nTim);
            pgPut32(page, PGO_JNBLK, blk);
            pgPut16(page, PGO_JNOFF, static_cast<std::uint16_t>(off));
            if (f.type == JN_PGA) pgSetSerial(page, PGO_CSTAMP, f.nTim);
        } else if (f.type != JN_PGF) {
            beforeHandler.restore();
            rc = badPage(act, jc, f.fn, f.pn);
        }
    }
    return larger(rc, pageUnpin(act, page));
}

}  // namespace

int jnRedo(db_act* act, JournalAddress blk, int off) {
    jnInstallRecoveryOps();
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    unsigned char hdr[JN_MAX_HDR];
    JnRecHead r{};
    int rc = jnReadBaseHeader(act, blk, off, hdr, &r);
    if (rc != RTN_OK) return rc;
    JournalTxEntry& e = jc->tx[r.txIdx];
    if (r.pvB != e.lastB || static_cast<std::uint16_t>(r.pvO) != e.lastO) {
        if (r.pvB != 0 || r.pvO != 0)
            return ENG_ERR(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(blk), off, static_cast<std::int32_t>(r.pvB));
        // A new transaction in a slot whose last one never ended: that one
        // is taken back first.
        rc = jnUndoChain(act, e.lastB, e.lastO, 0, 0, r.nTim);
        if (rc != RTN_OK) return rc;
        jnRemadeForget(jc, r.txIdx);
        e = JournalTxEntry{};
    }
    const int rest = JnHeaderLen[r.type] - JN_BASE_HDR;
    if (rest > 0 && (rc = jnRead(act, blk, off + JN_BASE_HDR, rest, hdr + JN_BASE_HDR)) != RTN_OK) return rc;

    bool ended = false;
    switch (r.type) {
    case JN_CTXN:
        rc = jnApplyDropsCommitted(act, r.pvB, r.pvO);
        if (rc == RTN_OK && (rc = jnRemadeCommitted(jc, r.txIdx)) != RTN_OK) rc = ENG_ERRL(act, rc);
        ended = true;
        break;
    case JN_ATXN:
        rc = jnUndoChain(act, e.lastB, e.lastO, 0, 0, r.nTim);
        jnRemadeForget(jc, r.txIdx);
        ended = true;
        break;
    case JN_RSV: {
        const JournalAddress rsvB = jnHdrU32(hdr, JNH_RSVB);
        const int rsvO = jnHdrI16(hdr, JNH_RSVO);
        if (r.pvB == 0) {
            ended = true;
            break;
        }
        if (rsvB == r.pvB && rsvO == r.pvO) break;
        rc = jnUndoChain(act, r.pvB, r.pvO, rsvB, rsvO, r.nTim);
        if (rc == RTN_OK && rsvB == 0) {
            // Rolled back to its start the transaction has nothing in the
            // journal, as the roll-back itself left the slot.
            e = JournalTxEntry{};
            return RTN_OK;
        }
        break;
    }
    case JN_CFILE:
    case JN_DFILE:
        rc = jnApplyFile(act, blk, off, hdr);
        break;
    case JN_EXTPG:
        rc = jnRedoExtPg(act, blk, off, hdr);
        break;
    case JN_SERN:
        rc = jnRedoSerial(act, blk, off, hdr);
        break;
    case JN_FRMARK:
        rc = jnRedoFrameMark(act, blk, off, hdr);
        break;
    default:
        if (jnTypeClass(r.type) == JN_CLASS_FRAME) rc = JournalHandlerTable[r.type](act, blk, off, hdr, nullptr);
        else rc = redoPage(act, jc, blk, off, hdr);
        break;
    }
    if (rc != RTN_OK) return rc;
    if (ended) {
        e = JournalTxEntry{};
    } else {
        e.lastB = blk;
        e.lastO = static_cast<std::uint16_t>(off);
        if (e.firstB == 0) e.firstB = blk;
    }
    return RTN_OK;
}
