/*
 * Reads and rewrites the entries that describe a file's pages, which sit in a group page at the
 * start of each page group. An entry is reached through its pinned group page, decoded, and
 * changed through the page hooks rather than in place. Whoever obtains an entry from peGetEntry
 * owns that pin and must give it back.
 */
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "ut/src/uterrno.h"

// On success the group page stays pinned, and the caller unpins it by passing the entry pointer
// itself, as peFreePage does. On failure *entry is null and no pin is left.
int peGetEntry(db_act* act, std::int16_t fno, std::uint32_t pno, unsigned char** entry, int mode) {
    *entry = nullptr;
    unsigned char* pe = nullptr;
    std::uint32_t group = peGroupStart(pno);
    int rc = pageGet(act, fno, group, &pe, mode);
    if (rc != RTN_OK) return rc;
    if (pgMark(pe) != PAGE_MARK_PE) {
        // The mark is copied before the unpin, since the frame may be reused afterwards.
        std::uint32_t mark = pgMark(pe);
        pageUnpin(act, pe);
        return ENG_ERR(act, ERR_PG_INV_DATA, fno, static_cast<std::int32_t>(group), static_cast<std::int32_t>(mark));
    }
    *entry = pe + peEntryOff(pno);
    return RTN_OK;
}

int peSetEntry(db_act* act, unsigned char* entry, std::uint32_t state, const OID& owner, std::int32_t tranId) {
    unsigned char img[PE_ENTRY_SIZE];
    peEncode(PeEntry{state, static_cast<std::uint32_t>(tranId), owner}, img);
    return pgHooks()->smWriteBytes(act, entry, img, PE_ENTRY_SIZE);
}

// Freeing keeps the old owner but stores the current transaction's number, by which peScanEntries
// decides whether the page can be taken again.
int peFreePage(db_act* act, std::int16_t fno, std::uint32_t pno, int op) {
    if (op < PE_OP_FREE || op > PE_OP_FULL) return ENG_ERR1(act, ERR_PAR_LST_ECP, op);
    unsigned char* e = nullptr;
    int rc = peGetEntry(act, fno, pno, &e, PG_READ);
    if (rc != RTN_OK) return rc;
    PeEntry v = peDecode(e);
    const PgCoreHooks* k = pgHooks();
    if (op == PE_OP_FREE || op == PE_OP_RELEASE) {
        rc = peSetEntry(act, e, op == PE_OP_FREE ? PE_FREED : PE_RELEASED, v.owner, k->tranId(act));
    } else if (op == PE_OP_UNFULL) {
        if (v.state & PE_FULLBIT) rc = k->smWriteFlag(act, e, PE_FULLBIT, 0, 4);
    } else {
        rc = k->smWriteFlag(act, e, 0, PE_FULLBIT, 4);
    }
    // The pin is dropped even when the write failed, and the write's error wins over the unpin's.
    int r = pageUnpin(act, e);
    return rc != RTN_OK ? rc : r;
}

int peSetFilePages(db_act* act, const OID& fileRow, fc* f, std::int32_t pages) {
    int rc = pgHooks()->catSetFilePages(act, fileRow, pages);
    // The count in memory follows only a successful catalog update, so the two do not part on an
    // error.
    if (rc == RTN_OK && f != nullptr) f->nUnits = static_cast<std::uint32_t>(pages);
    return rc;
}

int peSetEntryFull(db_act* act, unsigned char* entry) {
    if (peDecode(entry).state & PE_FULLBIT) return RTN_OK;
    return pgHooks()->smWriteFlag(act, entry, 0, PE_FULLBIT, 4);
}
