/*
 * Writes sorted records into a forward-linked chain of new pages. After sortOutInit,
 * sortAppendOutput fills the current page until the reserve would be touched, then newPage takes
 * the next one and links it. The current page stays pinned between calls, until its successor
 * replaces it or sortOutClose unpins it.
 */
#include "eng/sort/sortout.h"

#include <algorithm>

#include "eng/bt/btfmt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btstore.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"

void sortOutInit(SortOut* out, const OID& ts, const OID& owner, const OID& table, int kind, int fill) {
    out->ts = ts;
    out->owner = owner;
    out->table = table;
    out->kind = kind;
    // A fill outside 1 to 100 counts as 100 and reserves nothing; 90 reserves 10 * 4010 / 100 =
    // 401 bytes.
    out->reserve = sortPageReserve(fill < 1 || fill > 100 ? 100 : fill);
    out->first = OID{0, 0, 0, 0};
    out->cur = nullptr;
    out->pages = 0;
}

namespace {

int takePage(db_act* act, SortOut* out);

// A page's allocation and its link are journaled even while the records
// written onto the pages are not.
int newPage(db_act* act, SortOut* out) {
    if (act == nullptr) return takePage(act, out);
    const std::uint8_t saved = act->mode;
    act->mode = static_cast<std::uint8_t>(act->mode & ~ACT_NO_JOURNAL);
    int rc = takePage(act, out);
    // Puts back the journal bit alone, so other mode changes made meanwhile survive.
    act->mode = static_cast<std::uint8_t>((act->mode & ~ACT_NO_JOURNAL) | (saved & ACT_NO_JOURNAL));
    return rc;
}

int takePage(db_act* act, SortOut* out) {
    const BtStoreOps* ops = btStore();
    std::int16_t fno = 0;
    std::uint32_t pno = 0;
    OID prev{0, 0, 0, 0};
    if (out->cur != nullptr) {
        prev = btPgAddr(out->cur);
        fno = prev.fno;
        pno = prev.pno;
    }
    int rc = ops->peGetPage(act, out->ts, out->owner, out->table, 0, out->kind, &fno, &pno);
    if (rc != 0) return rc;
    unsigned char* pg = nullptr;
    rc = ops->pageGet(act, fno, pno, &pg, 1);
    if (rc != 0) return rc;
    rc = ops->jnWritePgAlloc(act, pg, out->owner, prev, OID{0, 0, 0, 0}, out->kind, 0, 1);
    OID addr{pno, fno, 0, 0};
    // The next link must be written before the unpin below, while the old page is still pinned.
    if (rc == 0 && out->cur != nullptr) rc = ops->smWriteOid(act, out->cur + BTP_NEXT, addr);
    if (out->cur != nullptr) rc = std::max(rc, ops->pageUnpin(act, out->cur));
    // Set even after a failure, so that sortOutClose unpins the new page.
    out->cur = pg;
    if (rc != 0) return rc;
    if (oidIsNull(out->first)) out->first = addr;
    ++out->pages;
    return 0;
}

}  // namespace

int sortAppendOutput(db_act* act, SortOut* out, const unsigned char* rec) {
    const BtStoreOps* ops = btStore();
    if (ops == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    int len = btDirEnd(rec, btDirCols(rec));
    // Length rounded up to even, at least 8, plus 2 for the slot: 13 bytes need 16, 5 bytes need
    // 10. With reserve 401 and 450 bytes free, a need of 58 would leave 392, so a new page is
    // taken.
    int need = std::max(8, (len + 1) & ~1) + 2;
    int rc = 0;
    if (out->cur == nullptr ||
        (btPgFsEnd(out->cur) <= BT_SLOT0 && btPgNbFree(out->cur) - need < out->reserve))
        rc = newPage(act, out);
    if (rc != 0) return rc;
    rc = ops->smInsRec(act, out->cur, btPgFsEnd(out->cur) - 2, rec, rec);
    // A page without records is not retried, as a fresh one would have no more room.
    if (rc == ERR_NO_SPACE && btPgFsEnd(out->cur) <= BT_SLOT0) {
        rc = newPage(act, out);
        if (rc == 0) rc = ops->smInsRec(act, out->cur, btPgFsEnd(out->cur) - 2, rec, rec);
    }
    return rc;
}

// No append may follow: with cur null, the next page would not be linked to the chain.
int sortOutClose(db_act* act, SortOut* out) {
    if (out->cur == nullptr) return 0;
    int rc = btStore()->pageUnpin(act, out->cur);
    out->cur = nullptr;
    return rc;
}
