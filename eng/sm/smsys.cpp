// New catalog pages: allocated to their catalog and filled with empty rows,
// so that taking a row later is an in-place change of a free one.
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr int kRowHdr = 4;       // a catalog row's header: length word and one column
constexpr int kMaxRow = 120;     // the largest catalog row

}  // namespace

int smFormatSysPage(db_act* act, unsigned char* page, int kind, const OID& owner, const OID& prev) {
    const std::size_t size = caRowSize(kind);
    if (page == nullptr || size == 0 || size > kMaxRow) return ENG_ERR1(act, ERR_ENG_INTNL, kind);
    int rc = pgHooks()->jnWritePgAlloc(act, page, owner, prev, OID{}, PGK_LIST, 1, 1);
    if (rc != RTN_OK) return rc;
    // Every row of a kind has the same header: one binary column of the row's
    // size. The rows are logged as zeros, the bytes they have on the page, so
    // that a redo of the inserts rebuilds the page exactly.
    unsigned char image[kRowHdr + kMaxRow] = {};
    lePut16(image, kRowHdr);
    lePut16(image + 2, static_cast<std::uint16_t>(VK_BIN | (kRowHdr + size)));
    const int room = pgRoom(static_cast<int>(size)) + 2;
    for (;;) {
        // The first row also places the shared header.
        const int shared = pgFsBeg(page) == PGO_HDR_SIZE ? kRowHdr : 0;
        if (pgSlotCount(page) >= PG_MAX_SLOTS || pgNbFree(page) < room + shared ||
            pgFsBeg(page) + shared + room > pgFsEnd(page))
            break;
        rc = smInsRec(act, page, nullptr, SM_INS_PLAIN, 0, 0, image, image, nullptr, nullptr);
        if (rc == ERR_NO_SPACE) break;
        if (rc != RTN_OK) return rc;
    }
    return RTN_OK;
}

int smInsSysRec(db_act* act, std::int16_t fno, std::uint32_t pno, unsigned char** outPage, int kind,
                const OID& owner) {
    *outPage = nullptr;
    if (caRowSize(kind) == 0) return ENG_ERR1(act, ERR_ENG_INTNL, kind);
    unsigned char* page = nullptr;
    int rc = pageGet(act, fno, pno, &page, PG_NEW);
    if (rc != RTN_OK) return rc;
    rc = smFormatSysPage(act, page, kind, owner, OID{});
    if (rc != RTN_OK) {
        pageUnpin(act, page);
        return rc;
    }
    *outPage = page;
    return RTN_OK;
}
