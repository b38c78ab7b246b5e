#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/capriv.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "ut/src/uterrno.h"

namespace {

// A frame the request still holds for change is let go without being
// marked changed: the new page's own records have marked what they changed.
void dropHold(db_act* act) {
    if (act->heldFrame != nullptr) bufMarkDirty(act, act->heldFrame, 0);
}

// Adds a page to the end of kind's chain, after the pinned page last; the
// new page comes back pinned.
int addPage(db_act* act, int kind, unsigned char* last, unsigned char** out) {
    *out = nullptr;
    OID owner = caPageOwner(kind);
    std::int16_t fno = 0;
    std::uint32_t pno = pgPno(last) + 1;
    int rc = peGetPage(act, CA_SYSTEM_TS, &owner, 1, &fno, &pno, FK_DATA);
    if (rc != RTN_OK) return rc;
    // Catalog ids name file 0 only.
    if (fno != 0) return ENG_ERR2(act, ERR_ENG_INTNL, fno, static_cast<std::int32_t>(pno));
    unsigned char* page = nullptr;
    rc = pageGet(act, 0, pno, &page, PG_NEW);
    if (rc != RTN_OK) return rc;
    rc = caFormatCatalogPage(act, page, kind, OID{pgPno(last), 0, 0, 0});
    if (rc != RTN_OK) return caUnpin(act, page, rc);
    dropHold(act);
    unsigned char link[OID_SIZE];
    oidEncode(OID{pno, 0, 0, 0}, link);
    rc = pgHooks()->smWriteBytes(act, last + PGO_NEXT, link, OID_SIZE);
    dropHold(act);
    if (rc != RTN_OK) return caUnpin(act, page, rc);
    *out = page;
    return RTN_OK;
}

}  // namespace

int caGetFreeRow(db_act* act, int kind, OID* out, std::int32_t* counter, unsigned char** row) {
    *out = OID{};
    *row = nullptr;
    const std::size_t size = caRowSize(kind);
    if (size == 0 || act == nullptr || act->dbm == nullptr) return ENG_ERR1(act, ERR_ENG_INTNL, kind);
    // The catalog row itself is always journaled; the id tells that the
    // object it describes is not. Only the request's table flag (changes of
    // unjournaled tables) is lifted here: journaling off for the whole
    // request (creation, recovery, a database run without journal) stays as
    // the caller set it and says nothing about the object.
    const bool noJnl = (act->mode & ACT_NOJNL_TABLE) != 0;
    const std::uint8_t ver = noJnl ? OID_KIND_NOJNL : 0;
    act->mode = static_cast<std::uint8_t>(act->mode & ~ACT_NOJNL_TABLE);
    auto finish = [&](int rc) {
        if (noJnl) act->mode |= ACT_NOJNL_TABLE;
        return rc;
    };
    std::int32_t position = 0;
    std::uint32_t pno = caFirstPage(kind);
    const std::uint32_t limit = caChainLimit(act);
    for (std::uint32_t i = 0;; ++i) {
        if (i >= limit) return finish(ENG_ERR2(act, ERR_PG_INV_ECP, kind, static_cast<std::int32_t>(pno)));
        unsigned char* page = nullptr;
        int rc = caPinPage(act, kind, pno, &page);
        if (rc != RTN_OK) return finish(rc);
        const int n = pgSlotCount(page);
        for (int s = 0; s < n; ++s) {
            unsigned char* r = caRowOfSlot(page, s, size);
            if (r == nullptr || r[0] != CA_ROW_FREE) continue;
            *out = OID{pno, 0, static_cast<std::uint8_t>(s), ver};
            *row = r;
            if (kind == CA_KIND_FL && counter != nullptr) *counter = position + s;
            return finish(RTN_OK);
        }
        position += CA_FL_PER_PAGE;
        std::uint32_t next = 0;
        rc = caNextPage(act, page, &next);
        if (rc == RTN_OK && next == 0) {
            unsigned char* fresh = nullptr;
            rc = addPage(act, kind, page, &fresh);
            rc = caUnpin(act, page, rc);
            if (rc != RTN_OK) {
                if (fresh != nullptr) pageUnpin(act, fresh);
                return finish(rc);
            }
            *out = OID{pgPno(fresh), 0, 0, ver};
            *row = caRowOfSlot(fresh, 0, size);
            if (*row == nullptr) return finish(caUnpin(act, fresh, ENG_ERRL(act, ERR_ENG_INTNL)));
            if (kind == CA_KIND_FL && counter != nullptr) *counter = position;
            return finish(RTN_OK);
        }
        rc = caUnpin(act, page, rc);
        if (rc != RTN_OK) return finish(rc);
        pno = next;
    }
}
