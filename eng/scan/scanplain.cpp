/*
 * Delivers a row whose projection holds only stored columns and row ids, copying values straight
 * from the record image into the caller's buffer. The projection check must pass first, because
 * the copy loop has no branch for a computed column (255) and reads the projection without a null
 * test.
 */
#include "eng/scan/scanplain.h"

#include <cstring>

#include "eng/engut/engle.h"
#include "eng/scan/dbcolwd.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

bool scanPlainProj(const std::uint8_t* proj, int projLen, int nCol) {
    if (proj == nullptr || nCol < 0 || projLen < nCol) return false;
    for (int i = 0; i < nCol; ++i)
        if (proj[i] == 255) return false;
    return true;
}

int scanPutPlain(unsigned char* dh, const std::uint16_t* widths, const unsigned char* dir, const unsigned char* base,
                 int nCol, const std::uint8_t* proj, const OID& rowOid, unsigned char** rec, int* left,
                 std::uint32_t* flags) {
    const int hl = leGet16(dir) & 0x0FFF;
    // Word 0 is the directory's own length: 8 bytes means three columns. A column numbered above
    // that is delivered as null.
    const int cols = hl >= 2 ? hl / 2 - 1 : 0;
    unsigned char* p = *rec;
    int room = *left;
    bool over = false;
    std::uint32_t f = 0;
    unsigned char oidBytes[OID_SIZE];
    for (int i = 0; i < nCol; ++i) {
        const int c = proj[i];
        std::uint16_t word;
        const unsigned char* src = nullptr;
        int len = 0;
        if (c == 0) {
            word = COLW_OIDWORD;
            oidEncode(rowOid, oidBytes);
            src = oidBytes;
            len = OID_SIZE;
        } else {
            const std::uint16_t w = c <= cols ? leGet16(dir + 2 * c) : static_cast<std::uint16_t>(VK_NULL);
            if ((w & VK_MASK) == VK_NULL) {
                word = COLW_NULLWORD;
                f |= COLW_NULL;
            } else {
                // A value starts where the previous one ends; for column 1 that is word 0. With
                // words 8, 12, 16, column 2 starts at 12 and has 4 bytes.
                const int start = leGet16(dir + 2 * (c - 1)) & 0x0FFF;
                const int n = (w & 0x0FFF) - start;
                len = n > 0 ? n : 0;
                word = static_cast<std::uint16_t>((w & VK_MASK) | len);
                src = base + start;
            }
        }
        int slot = len;
        if (widths != nullptr) {
            const int want = widths[i] & 0x0FFF, have = word & 0x0FFF;
            if (want < have) f |= COLW_LONG;
            else if (want > have) f |= COLW_SHORT;
            // With widths the slot is fixed: a 4-byte value in a 10-byte slot advances the output
            // by 10, and the 6 bytes behind it are not written.
            slot = want;
        }
        if (dh != nullptr) lePut16(dh + 2 * i, word);
        if (over) continue;
        if (slot > room) {
            // The words still go out in full; the values stop here.
            over = true;
            continue;
        }
        const int n = len < slot ? len : slot;
        if (n > 0) std::memcpy(p, src, static_cast<std::size_t>(n));
        p += slot;
        room -= slot;
    }
    *flags = f;
    // The caller's position and room stay as they were, though earlier values may already lie in
    // the buffer; the flags cover all columns.
    if (over) return ERR_REC_BUF_OVFL;
    *rec = p;
    *left = room;
    return 0;
}
