/*
 * Reads rows of a paged table kept in memory or in a file, either in order through an IttScan or
 * singly by row OID. Both routes find the page through locatePage, then let ittPageSane and
 * ittRowAt check it and resolve the slot. A scan is opened, stepped until ERR_NO_MORE_REC and
 * closed. It reads file pages into its own buffer, while ittGetRow uses the one in the IttCb, so
 * neither overwrites the other's page.
 */
#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/itt/itt.h"
#include "eng/itt/ittpriv.h"
#include "ut/src/uterrno.h"

namespace {

std::int32_t get32(const unsigned char* p, int off) { return static_cast<std::int32_t>(leGet32(p + off)); }

bool scanValid(const IttScan* sc) { return sc != nullptr && sc->mark == ITT_SCAN_MARK && sc->cb != nullptr; }

// Page index i of the table into reach: in memory directly, else the
// current page (always the last) or a read into buf.
int locatePage(db_act* act, IttCb* cb, std::int32_t i, unsigned char** buf, std::uint8_t* owned,
               unsigned char** page) {
    if (i < 0 || i >= cb->pageCount) return ENG_ERR1(act, ERR_ITT_NO_OID, i);
    // The last page comes from curPage under either kind of storage, before memPages or the file
    // is considered.
    if (i == cb->pageCount - 1) {
        *page = cb->curPage;
        return RTN_OK;
    }
    if (cb->storage == ITT_STORE_MEMORY) {
        unsigned char* p = i < ITT_MEM_PAGES ? cb->memPages[i] : nullptr;
        // The number stored in the page must equal its index, so an entry holding some other page
        // is refused.
        if (p == nullptr || get32(p, ITTP_NUMBER) != i) return ENG_ERR1(act, ERR_ITTPG_INV_ECP, i);
        *page = p;
        return RTN_OK;
    }
    // Allocated at the first file read and reused after that; owned tells the holder to free it.
    if (*buf == nullptr) {
        void* mem = nullptr;
        if (utMalloc(ITT_PAGE_SIZE, &mem) != RTN_OK) return ENG_ERRL(act, ERR_OUT_OF_MEM);
        *buf = static_cast<unsigned char*>(mem);
        *owned = 1;
    }
    int rc = ittReadFilePage(act, cb, i, *buf);
    if (rc != RTN_OK) return rc;
    *page = *buf;
    return RTN_OK;
}

// Slot numbers can pass 255, so ver carries the high byte: slot 300 is slo 44 and ver 1, and 44 |
// 256 gives 300 back.
int slotOfOid(const OID& row) { return row.slo | (row.ver << 8); }

}  // namespace

int ittScanOpen(db_act* act, IttCb* cb, IttScan** out) {
    *out = nullptr;
    if (cb == nullptr || cb->mark != ITT_CB_MARK) return ENG_ERRL(act, ERR_ITT_INV_ECP);
    void* mem = nullptr;
    if (utMalloc(sizeof(IttScan), &mem) != RTN_OK) return ENG_ERRL(act, ERR_OUT_OF_MEM);
    IttScan* sc = static_cast<IttScan*>(mem);
    std::memset(sc, 0, sizeof *sc);
    sc->mark = ITT_SCAN_MARK;
    sc->cb = cb;
    sc->pageIdx = 0;
    // The first ittScanNext increments this to slot 0.
    sc->slot = -1;
    int rc = locatePage(act, cb, 0, &sc->buf, &sc->ownBuf, &sc->page);
    if (rc != RTN_OK) {
        ittScanClose(act, sc);
        return rc;
    }
    *out = sc;
    return RTN_OK;
}

int ittScanNext(db_act* act, IttScan* sc, const unsigned char** dir, const unsigned char** base, OID* oid) {
    if (!scanValid(sc)) return ENG_ERRL(act, ERR_NO_ITTSC);
    IttCb* cb = sc->cb;
    if (sc->hold) {
        sc->hold = 0;
    } else {
        ++sc->slot;
    }
    for (;;) {
        // The slot directory fills the page's tail at two bytes a slot. Looping passes over pages
        // that have no slots.
        const std::int32_t nSlots = (ITT_PAGE_SIZE - get32(sc->page, ITTP_DIRSTART)) / 2;
        if (sc->slot < nSlots) break;
        if (sc->pageIdx >= cb->pageCount - 1) {
            sc->slot = nSlots;   // stays at the end
            return ERR_NO_MORE_REC;
        }
        int rc = locatePage(act, cb, sc->pageIdx + 1, &sc->buf, &sc->ownBuf, &sc->page);
        if (rc != RTN_OK) return rc;
        // Moved only once the page is in hand, so a failed read leaves the index unchanged.
        ++sc->pageIdx;
        sc->slot = 0;
    }
    if (!ittPageSane(sc->page) || !ittRowAt(sc->page, sc->slot, dir, base))
        return ENG_ERR2(act, ERR_ITTPG_INV_ECP, sc->pageIdx, sc->slot);
    if (oid != nullptr) {
        oid->pno = static_cast<std::uint32_t>(sc->pageIdx);
        oid->fno = 0;
        oid->slo = static_cast<std::uint8_t>(sc->slot & 0xFF);
        oid->ver = static_cast<std::uint8_t>(sc->slot >> 8);
    }
    return RTN_OK;
}

int ittScanHold(db_act* act, IttScan* sc) {
    if (!scanValid(sc)) return ENG_ERRL(act, ERR_NO_ITTSC);
    // Before the first row there is nothing to repeat, and a hold would make ittScanNext use slot
    // -1.
    if (sc->slot >= 0) sc->hold = 1;
    return RTN_OK;
}

int ittScanClose(db_act* act, IttScan* sc) {
    if (sc == nullptr || sc->mark != ITT_SCAN_MARK) return ENG_ERRL(act, ERR_NO_ITTSC);
    if (sc->ownBuf) utFree(sc->buf);
    sc->mark = 0;
    utFree(sc);
    return RTN_OK;
}

int ittGetRow(db_act* act, const OID& row, const OID& tableId, const unsigned char** page, std::uint16_t* slot,
              const unsigned char** dir, const unsigned char** base) {
    if (tableId.ver != OID_KIND_ITT) return ENG_ERRL(act, ERR_NOT_ITT);
    IttCb* cb = nullptr;
    int rc = ittFind(act, tableId, &cb);
    if (rc != RTN_OK) return rc;
    const std::int32_t i = static_cast<std::int32_t>(row.pno);
    if (row.fno != 0 || row.pno > 0x7FFFFFFFu) return ENG_ERR1(act, ERR_ITT_NO_OID, i);
    unsigned char* p = nullptr;
    // Repeated fetches from one page skip the lookup; the number in the page itself decides the
    // match.
    if (cb->readPage != nullptr && get32(cb->readPage, ITTP_NUMBER) == i) {
        p = cb->readPage;
    } else {
        rc = locatePage(act, cb, i, &cb->readBuf, &cb->ownBuf, &p);
        if (rc != RTN_OK) return rc;
    }
    cb->readPage = p;
    const int s = slotOfOid(row);
    if (!ittPageSane(p) || !ittRowAt(p, s, dir, base)) return ENG_ERR2(act, ERR_ITT_NO_OID, i, s);
    *page = p;
    *slot = leGet16(p + ITT_PAGE_SIZE - 2 * (s + 1));
    return RTN_OK;
}
