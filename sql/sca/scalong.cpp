/*
 * Moves long values between memory and the engine's blob requests, and ties each to its catalog
 * row by a descriptor holding the value's id and length. The puts of one operation share a put id,
 * handed from call to call through putId, and scaFreeLongs settles it once the operation's result
 * is known. Reading stands apart: it collects the pieces in a loop and closes its own read.
 */
#include "sql/sca/scalong.h"

#include <cstring>

#include "eng/blob/dbblob.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scarowint.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {
constexpr std::int32_t kWhole = 0x05;   // first and last piece in one
}

int scaPutLong(SDCB* s, int r, const void* data, int len, unsigned char* lv, std::int32_t* putId) {
    std::memset(lv, 0, SCA_LONG_DESC_LEN);
    if (len <= 0) return 0;
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, r, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    scaReqTable(rb, *t);
    rb->iWord1 = kWhole;
    rb->iWord2 = *putId;
    rb->pRec = const_cast<void*>(data);
    rb->szRec = len;
    const int rc = scaReqCall(rb, RQ_BLOB_PUT);
    rb->pRec = nullptr;
    // A failed put leaves before *putId or lv is filled, so lv stays all zero.
    if (rc >= 100) return rc;
    *putId = rb->iWord2;
    oidEncode(rb->oidRec, lv);
    lePut32(lv + SCA_LV_LENGTH, static_cast<std::uint32_t>(len));
    return 0;
}

int scaFreeLongs(SDCB* s, int result, std::int32_t* putId) {
    if (*putId <= 0 || result == ERR_INV_RID_VER || result >= 10000) return result;
    RB* rb = scaSessionRB(s);
    if (rb == nullptr) return result != 0 ? result : SCA_NO_SESSION;
    scaReqTable(rb, SystemCatalogTable[SCA_SYSTABLE]);
    rb->iWord1 = *putId;
    rb->iWord2 = result < 99 ? BB_CLOSE_KEEP : BB_CLOSE_DISCARD;
    *putId = 0;
    const int rc = scaReqCall(rb, RQ_BLOB_CLOSE);
    return scaWorst(result, rc >= 100 ? rc : 0);
}

int scaGetLong(SDCB* s, int r, const unsigned char* lv, unsigned char* out, int room, int* len) {
    *len = 0;
    const std::int32_t n = static_cast<std::int32_t>(leGet32(lv + SCA_LV_LENGTH));
    if (n == 0) return 0;
    if (n < 0 || n > room) return ERR_INV_NCOL;
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, r, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    std::int32_t control = 0;
    int done = 0, rc = 0;
    while (rc == 0 && done < n) {
        scaReqTable(rb, *t);
        rb->oidRec = oidDecode(lv);
        rb->iWord1 = 1;
        // The offset of the next piece: with n 100 and a first piece of 60, the second request
        // asks for 40 bytes from 60.
        rb->iWord2 = done;
        rb->iWord3 = control;
        rb->pRec = out + done;
        rb->szRec = n - done;
        rc = scaReqCall(rb, RQ_BLOB_GET);
        rb->pRec = nullptr;
        if (rc >= 100) break;
        rc = 0;
        control = rb->iWord3;
        // Each piece must move done forward and stay within the rest; an empty one would repeat
        // the loop forever.
        if (rb->szUsed <= 0 || rb->szUsed > n - done) rc = ERR_INV_NCOL;
        else done += rb->szUsed;
    }
    // An opened read is closed after a failed piece too, and the worse of the two results is
    // returned.
    if (control > 0) {
        scaReqTable(rb, *t);
        rb->iWord1 = control;
        rb->iWord2 = BB_CLOSE_READ;
        const int closed = scaReqCall(rb, RQ_BLOB_CLOSE);
        rc = scaWorst(rc, closed >= 100 ? closed : 0);
    }
    if (rc == 0) *len = n;
    return rc;
}
