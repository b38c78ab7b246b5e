/*
 * Builds a record's directory from the kinds and lengths of its columns, taking each from the new
 * source or from an old record. The result starts with its own length, followed by one word per
 * column with the kind and the offset where its data ends. Trailing NULL columns get no word.
 */
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Every column 1-252 has its own bit in the map (a multiple of 8 included),
// so every NOT NULL column is enforced.
bool notNull(const SmTableDesc* td, int c) {
    return td->notNullMap != nullptr && caNotNullBit(td->notNullMap, c);
}

}  // namespace

int smSumColLens(db_act*, const unsigned char* dir, int n, int* sum) {
    int s = 0;
    for (int i = 0; i < n; ++i) s += leGet16(dir + 2 * i) & SL_OFF;
    *sum = s;
    return RTN_OK;
}

int smNewRecHdr(db_act* act, const unsigned char* srcDir, const unsigned char* oldHdr, const std::uint8_t* colMap,
                const SmTableDesc* td, unsigned char* outHdr, int* recLen, int* dataLen, int skipNotNull) {
    const int n = td->nCol;
    if (n < 0 || n > 2046) return ENG_ERR1(act, ERR_INV_NCOL, n);
    int oldCols = 0, oldHl = 0, oldLast = 0;
    if (oldHdr != nullptr) {
        if (!smHdrValid(oldHdr, PG_PAGE_SIZE, false, &oldHl, &oldLast)) return ENG_ERRL(act, ERR_ENG_INTNL);
        oldCols = (oldHl - 2) / 2;
    }
    int total = 0, kept = 0;
    // Kinds and lengths first, in the words that become end offsets below.
    for (int c = 1; c <= n; ++c) {
        std::uint16_t kind = VK_NULL;
        int len = 0;
        int src = colMap != nullptr ? colMap[c - 1] : c;
        // A map entry of 0 keeps the old value, and a column past the end of the old directory
        // reads as NULL.
        if (src == 0) {
            if (c <= oldCols) {
                std::uint16_t w = leGet16(oldHdr + 2 * c);
                // The length is the distance from the previous end, and for column 1 the leading
                // length word serves as that end. Old words 6, 10, 18 give lengths 4 and 8.
                int prev = leGet16(oldHdr + 2 * (c - 1)) & SL_OFF;
                kind = w & VK_MASK;
                len = (w & SL_OFF) - prev;
            }
        } else {
            std::uint16_t e = leGet16(srcDir + 2 * (src - 1));
            kind = e & VK_MASK;
            len = e & SL_OFF;
        }
        if (kind == VK_NULL) len = 0;
        if (kind == VK_NULL && !skipNotNull && c != td->serialCol && notNull(td, c))
            return ENG_ERR1(act, ERR_INS_NULL_ON_NONULL_COL, c);
        total += len;
        lePut16(outHdr + 2 * c, static_cast<std::uint16_t>(kind | (len & SL_OFF)));
        if (kind != VK_NULL) kept = c;
    }
    // Lengths 4, NULL, 8, NULL keep three columns: hl is 8, the ends are 12, 12 and 20, so recLen
    // is 20 and dataLen 12.
    const int hl = 2 + 2 * kept;
    if (hl + total > REC_MAX_LEN) return ENG_ERR1(act, ERR_REC_TOO_LONG, hl + total);
    lePut16(outHdr, static_cast<std::uint16_t>(hl));
    int end = hl;
    for (int c = 1; c <= kept; ++c) {
        std::uint16_t w = leGet16(outHdr + 2 * c);
        end += w & SL_OFF;
        lePut16(outHdr + 2 * c, static_cast<std::uint16_t>((w & VK_MASK) | end));
    }
    *recLen = end;
    *dataLen = total;
    return RTN_OK;
}
