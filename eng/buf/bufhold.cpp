#include "eng/buf/bufpriv.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"

int bufSetCurrent(db_act* act, cdbBuf* f) {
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
        if (f->flg & BF_UPD)
            f->flg &= static_cast<std::uint16_t>(~BF_UPD);
        else if (f->flg & BF_INW)
            f->flg &= static_cast<std::uint16_t>(~BF_INW);
        else
            f->flg &= static_cast<std::uint16_t>(~(BF_INR | BF_OK));
    }
    if (f->nPin > 0) f->nPin -= 1;
    return RTN_OK;
}
