// A walk over the pages of one engine catalog: from the kind's first page
// along the next-page links, each page checked to be one of the kind's,
// bounded by the data file's size so that a damaged chain ends.
#pragma once
#include <cstdint>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "ut/src/uterrno.h"

// Calls fn(pno, page) with each page pinned; fn returns 0 to go on, a code
// to stop with it, or -1 to stop with 0. The page is unpinned after fn.
template <typename Fn>
int dbCatWalk(db_act* act, int kind, Fn fn) {
    fc* f0 = filFind(act, FNO_SYSDATA);
    const std::uint32_t limit = f0 != nullptr && f0->nUnits > 0 ? f0->nUnits : 524287;
    std::uint32_t pno = caFirstPage(kind);
    for (std::uint32_t i = 0; pno != 0; ++i) {
        if (i >= limit) return ENG_ERR2(act, ERR_PG_INV_ECP, kind, static_cast<std::int32_t>(pno));
        unsigned char* page = nullptr;
        int rc = pageGet(act, FNO_SYSDATA, pno, &page, PG_READ);
        if (rc != RTN_OK) return rc;
        if (!caIsCatalogPage(page, kind) || !pgSpaceSane(page)) {
            pageUnpin(act, page);
            return ENG_ERR2(act, ERR_PG_INV_ECP, kind, static_cast<std::int32_t>(pno));
        }
        int r = fn(pno, page);
        const OID next = oidDecode(page + PGO_NEXT);
        int u = pageUnpin(act, page);
        if (r == -1) return u;
        if (r != RTN_OK) return r;
        if (u != RTN_OK) return u;
        if (oidIsNull(next)) return RTN_OK;
        if (next.fno != 0 || next.pno == 0) return ENG_ERR2(act, ERR_PG_INV_ECP, kind, static_cast<std::int32_t>(pno));
        pno = next.pno;
    }
    return RTN_OK;
}
