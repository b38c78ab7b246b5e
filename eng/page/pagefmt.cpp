/*
 * Lays out fresh page images in the caller's buffer and computes the checksums of pages and blob
 * frames.
 */
#include "eng/page/pagefmt.h"

#include "ut/src/utcrc.h"

std::uint32_t pgCheckOf(const unsigned char* pg) { return utCrc32c(0, pg, PGO_CHECK); }

std::uint32_t pgFrameCheckOf(const unsigned char* fr, std::int32_t frameSize) {
    const std::uint32_t head = utCrc32c(0, fr, PG_FRAME_CHECK);
    // Seeding with head joins both ranges into one checksum that skips bytes 64-67; frameSize must
    // be at least 68, or the length wraps to a huge value.
    return utCrc32c(head, fr + PG_FRAME_CHECK + 4, static_cast<std::size_t>(frameSize - PG_FRAME_CHECK - 4));
}

void pageInitBlank(unsigned char* pg, std::uint32_t mark, std::int16_t fno, std::uint32_t pno) {
    std::memset(pg, 0, PG_PAGE_SIZE);
    pgPut32(pg, PGO_MARK, mark);
    pgPut32(pg, PGO_PN, pno);
    pgPut16(pg, PGO_FN, static_cast<std::uint16_t>(fno));
}

void pageFormatSpace(unsigned char* pg) {
    pgPut16(pg, PGO_FSBEG, PGO_HDR_SIZE);
    pgPut16(pg, PGO_FSEND, PG_EMPTY_FSEND);
    pgPut16(pg, PGO_CSEND, PGO_HDR_SIZE);
    // 4010 is 4082 - 72, the whole gap between fsBeg and fsEnd.
    pgPut16(pg, PGO_NBFREE, PG_EMPTY_NBFREE);
    pgPut16(pg, PGO_FREECHAIN, PGO_FREECHAIN);
}

void pageFormatPe(unsigned char* pg, std::int16_t fno, std::uint32_t pno, const OID& fileRow, const Serial& serial) {
    // Must come first because it zeroes the page, which also leaves all 252 entries free.
    pageInitBlank(pg, PAGE_MARK_PE, fno, pno);
    pgPut16(pg, PGO_FLAGS, PGF_PE);
    pgSetOwner(pg, fileRow);
    pgSetSerial(pg, PGO_CSTAMP, serial);
    pgSetSerial(pg, PGO_JSTAMP, serial);
    pgSetSerial(pg, PGO_JSTAMP2, serial);
}
