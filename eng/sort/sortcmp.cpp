/*
 * Sets up the control block, validates a record's directory and orders two records by their keys.
 * sortCompare finds each key column through column(), tries cmpFixed() for the common number
 * formats and falls back to btCmpCol for the rest; the first unequal key decides. A record should
 * have passed sortRecLen first, since the comparison takes no length to check offsets against.
 */
#include <cstring>

#include "eng/bt/btkey.h"
#include "eng/engut/engerr.h"
#include "eng/sort/sort.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

struct Col {
    std::uint16_t kind;
    int len;
    const unsigned char* p;
};

// A position outside the directory, or an end before its start, gives an empty NULL column, so the
// length is never negative.
Col column(const unsigned char* rec, int pos) {
    int n = btDirCols(rec);
    if (pos < 1 || pos > n) return {VK_NULL, 0, rec};
    int start = btDirEnd(rec, pos - 1), end = btDirEnd(rec, pos);
    if (end < start) return {VK_NULL, 0, rec};
    return {static_cast<std::uint16_t>(btDirWord(rec, pos) & VK_MASK), end - start, rec + start};
}

}  // namespace

void sortCbInit(SortCb* cb, int nKeys, const std::uint8_t* keys, const std::uint8_t* descBitmap, int mode,
                int recordClass) {
    std::memset(cb, 0, sizeof *cb);
    cb->mark = SORT_CB_MARK;
    cb->keyCount = nKeys < 0 ? 0 : (nKeys > SORT_MAX_KEYS ? SORT_MAX_KEYS : nKeys);
    for (int i = 0; i < cb->keyCount; ++i) {
        cb->keyCols[i] = keys[i];
        // Bits count from the lowest: key 9 is bit 1 of byte 1.
        cb->desc[i] = descBitmap != nullptr && (descBitmap[i / 8] >> (i % 8)) & 1;
    }
    cb->mode = mode;
    cb->recordClass = recordClass;
}

// Directory length 6 with ends 10 and 11 gives 11, or 0 when avail is less. A directory without
// columns gives its own length, 2.
int sortRecLen(const unsigned char* rec, int avail) {
    if (avail < 2) return 0;
    int hl = leGet16(rec) & 0x0FFF;
    if (hl < 2 || hl % 2 != 0 || hl > avail) return 0;
    int prev = hl;
    for (int i = 1; i < hl / 2; ++i) {
        int e = leGet16(rec + 2 * i) & 0x0FFF;
        if (e < prev) return 0;
        prev = e;
    }
    return prev <= avail ? prev : 0;
}

namespace {

// The fixed-size numbers that most sort keys are (4-byte integers, floats of
// 4 and 8 bytes), compared in place with the
// order of btCmpCol (a NaN after every other double, two NaNs equal); 2 when
// the pair is not one of them and needs the general comparison.
int cmpFixed(const Col& x, const Col& y) {
    if (x.kind != y.kind || x.len != y.len) return 2;
    if (x.kind == VK_INT && x.len == 4) {
        const auto a = static_cast<std::int32_t>(leGet32(x.p));
        const auto b = static_cast<std::int32_t>(leGet32(y.p));
        // Subtracting the values could overflow at the extremes.
        return (a > b) - (a < b);
    }
    if (x.kind == VK_FLT && (x.len == 8 || x.len == 4)) {
        double a, b;
        if (x.len == 8) {
            std::memcpy(&a, x.p, 8);
            std::memcpy(&b, y.p, 8);
        } else {
            float fa, fb;
            std::memcpy(&fa, x.p, 4);
            std::memcpy(&fb, y.p, 4);
            a = fa;
            b = fb;
        }
        if (a < b) return -1;
        if (a > b) return 1;
        if (a == b) return 0;
        // Only pairs with a NaN get here, as all three comparisons above fail for them.
        const bool na = a != a, nb = b != b;
        return (na && !nb) - (nb && !na);
    }
    return 2;
}

}  // namespace

int sortCompare(db_act* act, const SortCb* cb, const unsigned char* a, const unsigned char* b) {
    bool hasNull = false;
    for (int i = 0; i < cb->keyCount; ++i) {
        Col x = column(a, cb->keyCols[i]), y = column(b, cb->keyCols[i]);
        if (x.kind == VK_NULL || y.kind == VK_NULL) hasNull = true;
        int r = cmpFixed(x, y);
        if (r == 2) r = btCmpCol(x.kind, x.len, x.p, y.kind, y.len, y.p);
        if (r != 0) {
            // An error code must not be negated for a descending key.
            if (r != 1 && r != -1) return ENG_ERR1(act, r, cb->keyCols[i]);
            return cb->desc[i] ? -r : r;
        }
    }
    if (cb->mode != SORT_MODE_UNIQUE) return 0;
    if (!hasNull) return ENG_ERRL(act, ERR_UNIQ_VIOLATE);
    Col x = column(a, cb->keyCount + 1), y = column(b, cb->keyCount + 1);
    int r = btCmpCol(x.kind, x.len, x.p, y.kind, y.len, y.p);
    return r;
}
