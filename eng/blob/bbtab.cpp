/*
 * Reads the catalog row of the request's table, refuses the request if the row's version differs
 * from the request's, and gives the caller the id stored in the row and the kind bits. A creating
 * call also sets or clears the journaling mark in act->mode.
 */
#include <cstring>

#include "eng/blob/bbpriv.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"

int bbCheckTable(db_act* act, bool forCreate, std::uint8_t* kindBits, OID* ts) {
    RB* rb = act->rb;
    if (rb == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    const OID tb = rb->oidTb;
    if (forCreate && tb.ver == OID_KIND_ITT) return ENG_ERR2(act, ERR_BLOB_CAN_NOT_ITT, tb.fno, static_cast<std::int32_t>(tb.pno));
    unsigned char buf[CA_TB_SIZE] = {};
    unsigned char* row = buf;
    int rc = caGetTuple(act, CA_KIND_TB, tb, &row, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    if (std::memcmp(row + 48, rb->verTb, 8) != 0)
        return ENG_ERR2(act, ERR_INV_RID_VER, static_cast<std::int32_t>(leGet32(row + 48)),
                        static_cast<std::int32_t>(leGet32(row + 52)));
    if (forCreate) {
        if (tb.ver & OID_KIND_NOJNL) {
            act->mode |= ACT_NOJNL_TABLE;
            if (kindBits != nullptr) *kindBits = BB_NOJNL;
        } else {
            // act->mode outlives this call, so a journaled table must clear the mark that an
            // earlier create may have left.
            act->mode &= static_cast<std::uint8_t>(~ACT_NOJNL_TABLE);
            if (kindBits != nullptr) *kindBits = 0;
        }
    }
    if (ts != nullptr) *ts = oidDecode(row + 4);
    return RTN_OK;
}

bool bbTolerant(db_act* act) { return (act->mode & ACT_TOLERANT) != 0; }
