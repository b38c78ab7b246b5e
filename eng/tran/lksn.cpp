/*
 * Copies two fields of a cached table descriptor into the row image on its catalog page, holding
 * the page pinned from the slot lookup until the copy is marked dirty.
 */
#include "eng/tran/lksn.h"

#include "eng/buf/buf.h"
#include "eng/ca/carow.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/page/pagefmt.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kSerialAt = 24;     // nextSerial in the row image
constexpr int kLastInsAt = 36;    // lastInsOid in the row image

}  // namespace

int lkSnWrite(db_act* act, std::uint32_t pno, std::uint32_t fileSlot, ca_tb* desc) {
    const std::int16_t fno = static_cast<std::int16_t>(fileSlot & 0xFFFF);
    const int slot = static_cast<int>((fileSlot >> 16) & 0xFF);
    unsigned char* page = nullptr;
    int rc = pageGet(act, fno, pno, &page, PG_READ);
    if (rc == ERR_INV_FL_NUM || rc == ERR_PG_NUM)
        return ENG_ERR(act, ERR_INV_TB_ID, fno, static_cast<std::int32_t>(pno), rc);
    if (rc != RTN_OK) return rc;
    // Slot words lie downwards from PGO_SLOT0, two bytes each, so slot 2 is read 4 bytes below it.
    const int row = leGet16(page + PGO_SLOT0 - 2 * slot) & SL_OFF;
    const int fsEnd = leGet16(page + PGO_FSEND);
    // The whole row must lie between the page header and fsEnd before a byte is written.
    if (row < PGO_HDR_SIZE || row + static_cast<int>(CA_TB_SIZE) > fsEnd) {
        rc = ENG_ERR2(act, ERR_PG_INV_ECP, static_cast<std::int32_t>(pno), slot);
    } else {
        desc->modified = 0;
        lePut32(page + row + kSerialAt, static_cast<std::uint32_t>(desc->nextSerial));
        oidEncode(desc->lastInsOid, page + row + kLastInsAt);
        rc = bufSetDirty(act, bufFrameOf(act, page));
    }
    // The page is unpinned after a bad slot too, and the higher of the two codes is returned.
    int ur = pageUnpin(act, page);
    return rc > ur ? rc : ur;
}
