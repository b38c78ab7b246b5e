#include "eng/jn/jnimage.h"

#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/engut/engle.h"
#include "eng/jn/jnrec.h"
#include "eng/jn/jnwrite.h"
#include "eng/page/pagefmt.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kImageHdr = 54;

// The two parts of the image: the header and records below the free area,
// the slot directory above it. A page whose free area is not plausible (a
// page-extent page, a damaged one) is taken whole.
void imageParts(const unsigned char* page, int* len1, int* off2, int* len2) {
    const int fsBeg = pgFsBeg(page), fsEnd = pgFsEnd(page);
    if (std::memcmp(page, "GPGP", 4) == 0 && fsBeg >= PGO_HDR_SIZE && fsBeg <= fsEnd && fsEnd <= PGO_FRAMEREF) {
        *len1 = fsBeg;
        *off2 = fsEnd;
        *len2 = PGO_FRAMEREF - fsEnd;
    } else {
        *len1 = PGO_FRAMEREF;
        *off2 = PGO_FRAMEREF;
        *len2 = 0;
    }
}

}  // namespace

int jnImageBodyLen(const unsigned char* page) {
    int a = 0, o = 0, b = 0;
    imageParts(page, &a, &o, &b);
    return a + b;
}

int jnWritePageImage(db_act* act, unsigned char* page) {
    int len1 = 0, off2 = 0, len2 = 0;
    imageParts(page, &len1, &off2, &len2);
    unsigned char h[kImageHdr] = {};
    jnInitHead(h, static_cast<std::uint32_t>(kImageHdr + len1 + len2), JN_PGJN);
    lePut16(h + 48, static_cast<std::uint16_t>(len1));
    lePut16(h + 50, static_cast<std::uint16_t>(off2));
    lePut16(h + 52, static_cast<std::uint16_t>(len2));
    int rc = jnWrite(act, page, h, kImageHdr);
    // The page part of the header (stamp, link) is set by jnWrite before the
    // body is copied, so the image carries its own record's stamp and link.
    if (rc == RTN_OK) rc = jnWriteData(act, page, len1, len2 == 0 ? 1 : 0);
    if (rc == RTN_OK && len2 > 0) rc = jnWriteData(act, page + off2, len2, 1);
    return rc;
}

int jnImageIfDue(db_act* act, unsigned char* page) {
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr || act->tr == nullptr || (act->mode & ACT_NO_JOURNAL) || !jnImageDue(jc, page)) return RTN_OK;
    // Also under a table kept out of the journal: the image is of a catalog
    // page, which always is journaled.
    const auto noTable = static_cast<std::uint8_t>(act->mode & ACT_NOJNL_TABLE);
    act->mode = static_cast<std::uint8_t>(act->mode & ~ACT_NOJNL_TABLE);
    int rc = jnWritePageImage(act, page);
    act->mode = static_cast<std::uint8_t>(act->mode | noTable);
    return rc;
}

bool jnImagedSinceStatus(const JournalControl* jc, const unsigned char* page) {
    return jc != nullptr && (jc->stsStamp.w0 != 0 || jc->stsStamp.w1 != 0) &&
           utCmpSerial(pgSerial(page, PGO_JSTAMP), jc->stsStamp) >= 0;
}
