// Letting go of a scan's pages between requests while keeping its place,
// the restart key of index scans, and the slot step through linked pages.
#include <algorithm>
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/engut/engerr.h"
#include "eng/itt/itt.h"
#include "eng/page/pagefmt.h"
#include "eng/scan/scan.h"
#include "eng/scan/scanpriv.h"
#include "ut/src/uterrno.h"

// Copies the current entry into startKey, so that the scan can find its place after the leaf is
// let go. Without a current entry nothing is saved and 0 is returned.
int scanSaveKey(db_act* act, db_scan* sc) {
    if (sc->keyDir == nullptr) return 0;
    // With two columns hl is 6 and the word at offset 4 holds the end of the last value. If that
    // is 20, 6 bytes of directory and 14 of values are copied. Bad lengths are refused before
    // anything is written.
    const int hl = leGet16(sc->keyDir) & 0x0FFF;
    const int cols = hl >= 2 ? hl / 2 - 1 : 0;
    const int last = cols > 0 ? leGet16(sc->keyDir + 2 * cols) & 0x0FFF : hl;
    if (hl < 2 || last < hl || last > SCAN_KEY_BUF) return ENG_ERR1(act, ERR_IDX_KEY_LONG, last);
    if (sc->startKey == nullptr) sc->startKey = scanKeyRoom(sc);
    // Directory and values as one image, whatever the entry's header form.
    std::memcpy(sc->startKey, sc->keyDir, static_cast<std::size_t>(hl));
    std::memcpy(sc->startKey + hl, sc->keyBase + hl, static_cast<std::size_t>(last - hl));
    if (sc->leaf != nullptr) sc->pos.leafStamp = btStampGet(sc->leaf + BTP_STAMP);
    return 0;
}

// Mode 1 sets the scan back so that the current row is met again, mode 2 marks it as ended.
// SCF_RELEASED makes a second call do nothing. Releases go on after an error, and the largest code
// is returned.
int scanUnpin(db_act* act, db_scan* sc, int mode) {
    if (sc == nullptr || sc->mark != SCAN_MARK) return ENG_ERRL(act, ERR_CTL_BLK_ECP);
    if (sc->flags & SCF_RELEASED) return 0;
    int rc = 0;
    if (mode == 2) sc->flags |= SCF_END;
    ScanPos& p = sc->pos;
    switch (sc->kind) {
    case SCAN_INDEX:
        if (mode == 1) p.hold = 1;
        // Must precede the unpin, as the entry is read from its page.
        if (mode <= 1 && sc->keyDir != nullptr) rc = scanSaveKey(act, sc);
        if (sc->leaf != nullptr) rc = std::max(rc, pageUnpin(act, sc->leaf));
        sc->leaf = nullptr;
        sc->keyDir = sc->keyBase = nullptr;
        break;
    case SCAN_TABLE:
        if (p.ps.pePage != nullptr) rc = std::max(rc, scanLetGo(act, sc, p.ps.pePage, 0));
        p.ps.pePage = nullptr;
        if (mode == 1) p.stepBack = 1;
        break;
    case SCAN_LIST:
        if (mode == 1) {
            if (sc->itt != nullptr) {
                if (p.ittRows > 0 && ittScanHold(act, sc->itt) == 0) --p.ittRows;
            } else {
                p.hold = 1;
            }
        }
        break;
    case SCAN_THREAD:
        if (mode == 1) {
            // On the first row of the thread the scan counts as not yet started again.
            if (oidEqual(p.cur, p.first)) sc->flags |= SCF_START;
            p.next = p.cur;
        }
        break;
    default: break;
    }
    if (sc->page != nullptr) rc = std::max(rc, scanLetGo(act, sc, sc->page, 1));
    sc->page = nullptr;
    if (sc->extraPage != nullptr) rc = std::max(rc, pageUnpin(act, sc->extraPage));
    sc->extraPage = nullptr;
    sc->recDir = sc->recBase = nullptr;
    sc->flags |= SCF_RELEASED;
    return rc;
}

// Slot words run down from PGO_SLOT0 to fsEnd, so a step forward subtracts 2. At the end of the
// chain page and offset stay as they were.
int scanStepSlot(db_act* act, unsigned char** page, std::int32_t* slotOff, int direction) {
    unsigned char* pg = *page;
    const int fsEnd = pgFsEnd(pg);
    if (direction != 0 && *slotOff > fsEnd && *slotOff <= PGO_SLOT0) {
        *slotOff -= 2;
        return 0;
    }
    if (direction == 0 && *slotOff < PGO_SLOT0 && *slotOff >= fsEnd) {
        *slotOff += 2;
        return 0;
    }
    const OID link = oidDecode(pg + (direction != 0 ? PGO_NEXT : PGO_PREV));
    if (oidIsNull(link)) return ERR_NO_MORE_REC;
    unsigned char* np = nullptr;
    // The neighbour is pinned before the old page is released; a failure here leaves the caller
    // its page and place.
    int rc = pageGet(act, link.fno, link.pno, &np, PG_READ);
    if (rc != 0) return rc;
    // fsEnd of the new page becomes a slot offset below, so it is checked first.
    if (!pgSpaceSane(np)) {
        pageUnpin(act, np);
        return ENG_ERR2(act, ERR_PG_INV_DATA, link.fno, static_cast<std::int32_t>(link.pno));
    }
    rc = pageUnpin(act, pg);
    *page = np;
    *slotOff = direction != 0 ? PGO_SLOT0 : pgFsEnd(np);
    return rc;
}
