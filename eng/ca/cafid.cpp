#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/capriv.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"

int caGetFid(db_act* act, int fileNo, OID* out) {
    *out = OID{};
    // The value reported is the first number of the page the file would be on.
    const int group = fileNo >= 0 ? fileNo - fileNo % CA_FL_PER_PAGE
                                  : fileNo - ((fileNo % CA_FL_PER_PAGE) + CA_FL_PER_PAGE) % CA_FL_PER_PAGE;
    if (fileNo < 0 || fileNo > INT16_MAX) return ENG_ERR1(act, ERR_INV_FL_NUM, group);
    const auto slot = static_cast<std::uint8_t>(fileNo % CA_FL_PER_PAGE);
    if (fileNo < CA_FL_PER_PAGE) {
        *out = OID{caFirstPage(CA_KIND_FL), 0, slot, 0};
        return RTN_OK;
    }
    std::uint32_t pno = caFirstPage(CA_KIND_FL);
    const std::uint32_t limit = caChainLimit(act);
    // Page i of the chain holds the numbers from 32 x i on, which its first
    // row confirms; the walk never goes past the wanted page, so a chain
    // damaged into a loop is caught by the first row of a page seen again.
    for (std::uint32_t i = 0, first = 0; pno != 0 && i < limit; ++i, first += CA_FL_PER_PAGE) {
        unsigned char* page = nullptr;
        int rc = caPinPage(act, CA_KIND_FL, pno, &page);
        if (rc != RTN_OK) return rc;
        const unsigned char* r0 = caRowOfSlot(page, 0, CA_FL_SIZE);
        ca_fl row{};
        if (r0 != nullptr) caFlDecode(r0, &row);
        // A free first row (its file removed) keeps no number to compare.
        if (r0 == nullptr || (row.state != CA_ROW_FREE && row.fileNo != static_cast<std::int32_t>(first)))
            return caUnpin(act, page, ENG_ERR1(act, ERR_INV_FL_NUM, group));
        if (static_cast<int>(first) == group) {
            *out = OID{pno, 0, slot, 0};
            return caUnpin(act, page, RTN_OK);
        }
        std::uint32_t next = 0;
        rc = caNextPage(act, page, &next);
        rc = caUnpin(act, page, rc);
        if (rc != RTN_OK) return rc;
        pno = next;
    }
    return ENG_ERR1(act, ERR_INV_FL_NUM, group);
}
