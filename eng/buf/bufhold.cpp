/*
 * Keeps the relations between a request and a frame: current frame, held frame, shared list and
 * the hold across a rebuild. Each relation is recorded twice, in the request's fields and in the
 * frame's flags or counts, and the functions change both sides together. bufMarkHeld and
 * bufMarkDirty bracket a change, bufHoldFrame and bufReleaseFrame bracket a rebuild, and bufDetach
 * ends whatever relation the frame is in and drops one pin.
 */
#include "eng/buf/bufpriv.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"

namespace {

// Removes one entry of the frame from the request's shared list; the frame
// stays shared while other shared pins remain.
bool unshare(db_act* act, cdbBuf* f) {
    const int n = act->nFrames > ACT_MAX_FRAMES ? ACT_MAX_FRAMES : act->nFrames;
    for (int i = 0; i < n; ++i) {
        if (act->frames[i] != f) continue;
        for (int j = i + 1; j < n; ++j) act->frames[j - 1] = act->frames[j];
        act->frames[n - 1] = nullptr;
        act->nFrames = n - 1;
        // A frame shared twice has two entries and nSh 2; one call removes the first entry and
        // leaves BF_SH set until the second goes.
        if (f->nSh > 0) f->nSh -= 1;
        if (f->nSh == 0) f->flg &= static_cast<std::uint16_t>(~BF_SH);
        return true;
    }
    return false;
}

}  // namespace

int bufSetCurrent(db_act* act, cdbBuf* f) {
    // The flag is added only to a frame that is not being changed, current or shared, but curFrame
    // is set in every case.
    if (!(f->flg & (BF_UPD | BF_IUP | BF_SH))) f->flg |= BF_IUP;
    act->curFrame = f;
    return RTN_OK;
}

int bufReleaseCurrent(db_act* act, cdbBuf* f) {
    if (act->curFrame == f) act->curFrame = nullptr;
    if (f != nullptr) {
        f->pwAct = nullptr;
        f->flg &= static_cast<std::uint16_t>(~BF_IUP);
    }
    return RTN_OK;
}

int bufMarkHeld(db_act* act, cdbBuf* f) {
    // Without a current frame, BF_UPD goes only on a frame with none of these flags; with one,
    // only a write in progress prevents it. heldFrame is overwritten either way, so pageGet saves
    // and restores it around its own use.
    if (act->curFrame == nullptr) {
        if (!(f->flg & (BF_INW | BF_IUP | BF_UPD | BF_SH))) f->flg |= BF_UPD;
    } else if (!(f->flg & BF_INW)) {
        f->flg |= BF_UPD;
    }
    act->heldFrame = f;
    return RTN_OK;
}

int bufSetDirty(db_act* act, cdbBuf* f) {
    f->flg |= BF_DIR;
    if (BufPool* pool = bufPoolOf(act)) pool->nDirtyMarks += 1;
    return RTN_OK;
}

int bufMarkDirty(db_act* act, cdbBuf* f, int changed) {
    f->flg &= static_cast<std::uint16_t>(~BF_UPD);
    if (act->heldFrame == f) act->heldFrame = nullptr;
    // With changed 0 only the hold ends; a BF_DIR set earlier stays.
    if (changed) {
        bufSetDirty(act, f);
        f->writer = bufTranStart(act);
    }
    return RTN_OK;
}

int bufDetach(db_act* act, cdbBuf* f) {
    f->pwAct = nullptr;
    if (act->curFrame == f && !(act->heldFrame == f && (f->flg & BF_INW))) bufReleaseCurrent(act, f);
    if (act->heldFrame == f) {
        act->heldFrame = nullptr;
        // One state is ended, change before write. With neither flag set BF_OK is cleared, and
        // pageGet's search then passes over the frame. The held-page stack is not touched here;
        // pageUnpin removes that entry itself.
        if (f->flg & BF_UPD)
            f->flg &= static_cast<std::uint16_t>(~BF_UPD);
        else if (f->flg & BF_INW)
            f->flg &= static_cast<std::uint16_t>(~BF_INW);
        else
            f->flg &= static_cast<std::uint16_t>(~(BF_INR | BF_OK));
    } else {
        unshare(act, f);
    }
    if (f->nPin > 0) f->nPin -= 1;
    return RTN_OK;
}

int bufShare(db_act* act, cdbBuf* f) {
    // A frame someone changes or works in is never shared; a full list leaves
    // the pin an ordinary one, which only costs the reader its tolerance.
    if ((f->flg & (BF_UPD | BF_IUP)) || f->nExcl != 0) return RTN_OK;
    if (act->nFrames < 0 || act->nFrames >= ACT_MAX_FRAMES) return RTN_OK;
    // The pin was already counted by the caller; this adds only the list entry and the shared
    // count.
    act->frames[act->nFrames++] = f;
    f->nSh += 1;
    f->flg |= BF_SH;
    return RTN_OK;
}

int bufHoldFrame(db_act* act, cdbBuf* f) {
    if (f == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    act->holdFrame = f;
    // The request has a single slot for a former link, so it can remember one relinked frame at a
    // time.
    if ((f->flg & BF_SH) && f->link != act) {
        act->linkedFrame = f;
        act->linkedPrev = f->link;
        f->link = act;
    } else if (!(f->flg & BF_SH)) {
        // pageGet's victim search skips a frame with nHold above 0, so the page stays even when
        // nPin falls to 0.
        f->nHold += 1;
    }
    return RTN_OK;
}

int bufReleaseFrame(db_act* act, cdbBuf* f) {
    if (f == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    if (act->holdFrame == f) act->holdFrame = nullptr;
    if (f->link == act) {
        // Hand the frame back to the request that held it before.
        f->link = act->linkedFrame == f ? act->linkedPrev : nullptr;
        act->linkedFrame = nullptr;
        act->linkedPrev = nullptr;
    } else if (f->nHold > 0) {
        // Only a hold that raised the count lowers it.
        f->nHold -= 1;
    }
    return RTN_OK;
}

int bufDropShared(db_act* act, cdbBuf* f) {
    if (!unshare(act, f)) return ENG_ERRL(act, ERR_PG_UNPIN);
    // The link is kept while other shared pins remain.
    if (f->nSh == 0) f->link = nullptr;
    if (f->nPin > 0) f->nPin -= 1;
    return RTN_OK;
}
