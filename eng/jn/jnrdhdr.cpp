/*
 * Reads a record header in two steps: jnReadBaseHeader checks the address, fetches the common
 * bytes and checks the decoded fields, and jnReadHeader then uses the checked type to fetch the
 * rest. Both write into the caller's buffer.
 */
#include "eng/jn/jnrdhdr.h"

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/jn/jnread.h"
#include "ut/src/uterrno.h"

bool jnAddrValid(const JournalControl* jc, JournalAddress addr) {
    const int f = jnAddrFile(addr);
    const int b = jnAddrBlock(addr);
    return jc != nullptr && f < jc->nFiles && b >= JN_RESERVED_BLOCKS && b < jc->nBlocks;
}

int jnReadBaseHeader(db_act* act, JournalAddress blk, int off, unsigned char* hdr, JnRecHead* head) {
    const std::int32_t b = static_cast<std::int32_t>(blk);
    if (!jnAddrValid(jnCtl(act), blk) || !jnOffValid(off)) return ENG_ERR2(act, ERR_ENG_INTNL, b, off);
    int rc = jnRead(act, blk, off, JN_BASE_HDR, hdr);
    if (rc != RTN_OK) return rc;
    *head = jnDecodeHead(hdr);
    // This check has to come first, because the type indexes JnHeaderLen below.
    if (!jnTypeValid(head->type)) return ENG_ERR(act, ERR_JNL_INV_DATA, b, off, head->type);
    if (head->txIdx < 0 || head->txIdx >= JN_MAX_SLOTS) return ENG_ERR(act, ERR_JNL_INV_DATA, b, off, head->txIdx);
    if (head->len < static_cast<std::uint32_t>(JnHeaderLen[head->type]))
        return ENG_ERR(act, ERR_JNL_INV_DATA, b, off, static_cast<std::int32_t>(head->len));
    return RTN_OK;
}

int jnReadHeader(db_act* act, JournalAddress blk, int off, unsigned char* hdr, JnRecHead* head) {
    int rc = jnReadBaseHeader(act, blk, off, hdr, head);
    if (rc != RTN_OK) return rc;
    // The rest follows the common bytes in both journal and buffer; a type without more header
    // bytes needs no second read.
    const int rest = JnHeaderLen[head->type] - JN_BASE_HDR;
    return rest > 0 ? jnRead(act, blk, off + JN_BASE_HDR, rest, hdr + JN_BASE_HDR) : RTN_OK;
}
