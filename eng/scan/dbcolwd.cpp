/*
 * Turns each projected column's directory entry into a kind-and-length word and gathers the flags
 * over the whole row.
 */
#include "eng/scan/dbcolwd.h"

#include "eng/engut/engle.h"
#include "ut/src/utval.h"

int dbColWords(db_act*, unsigned char** out, const std::uint16_t* expected, const unsigned char* dir, int count,
               const std::uint8_t* proj, std::uint32_t* flags) {
    *flags = 0;
    // Word 0 holds the directory's size in bytes, itself included: 8 gives 8 / 2 - 1 = 3 columns.
    const int hl = leGet16(dir) & 0x0FFF;
    const int cols = hl >= 2 ? hl / 2 - 1 : 0;
    for (int i = 0; i < count; ++i) {
        const int c = proj != nullptr ? proj[i] : i + 1;
        std::uint16_t word;
        if (c == 255) {
            word = COLW_COMPUTED;
        } else if (c == 0) {
            word = COLW_OIDWORD;
        } else if (c > cols || (leGet16(dir + 2 * c) & VK_MASK) == VK_NULL) {
            word = COLW_NULLWORD;
            *flags |= COLW_NULL;
        } else {
            const std::uint16_t w = leGet16(dir + 2 * c);
            // Words hold end offsets, so a value starts where the previous column ends, column 1
            // at word 0's offset: 8 then 12 gives length 4.
            const int start = leGet16(dir + 2 * (c - 1)) & 0x0FFF;
            const int len = (w & 0x0FFF) - start;
            word = static_cast<std::uint16_t>((w & VK_MASK) | (len > 0 ? len : 0));
        }
        if (expected != nullptr) {
            // NULL and computed words carry length 0, so a non-zero expectation sets COLW_SHORT
            // for them.
            const int want = expected[i] & 0x0FFF, have = word & 0x0FFF;
            if (want < have) *flags |= COLW_LONG;
            else if (want > have) *flags |= COLW_SHORT;
        }
        if (out != nullptr) {
            lePut16(*out, word);
            *out += 2;
        }
    }
    return 0;
}
