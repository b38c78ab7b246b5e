/*
 * Copies column values into records and journals the change along the way. The record's directory
 * is decoded first, and the lengths are checked against its columns before a byte of the page
 * changes. An update then sends the old bytes to the journal, changes the record in place and
 * sends the new bytes from the same address. The source pointer belongs to the caller and moves on
 * with each value.
 */
#include "eng/jn/jntup.h"

#include <cstring>

#include "eng/engut/engerr.h"
#include "eng/jn/jnwrite.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kPage = 4096;

// Word 0 of the directory holds the header length, and word c the end of column c, which is also
// the start of column c + 1. Offsets count from the record's base. Words 8, 12, 20, 20 give hl 8
// and three columns: bytes 8-11, bytes 12-19 and an empty one.
struct Cols {
    const unsigned char* dir;
    int hl;
    int n;
    int start(int c) const { return leGet16(dir + 2 * (c - 1)) & 0x0FFF; }   // c from 1
    int end(int c) const { return leGet16(dir + 2 * c) & 0x0FFF; }
    int width(int c) const { return end(c) - start(c); }
};

// The header must be even and hold at least its own word, and the ends may not go down. From this
// follows that width() is never negative, on which the length checks rely.
bool readCols(const unsigned char* dir, Cols* out) {
    int hl = leGet16(dir) & 0x0FFF;
    if (hl < 2 || (hl & 1)) return false;
    out->dir = dir;
    out->hl = hl;
    out->n = (hl - 2) / 2;
    int prev = hl;
    for (int c = 1; c <= out->n; ++c) {
        if (out->end(c) < prev) return false;
        prev = out->end(c);
    }
    return true;
}

int lenOf(const std::uint16_t* l, int i) { return l[i] & 0x0FFF; }

// Every copy is checked before anything is changed: a value never spills
// over its column.
int checkCopies(db_act* act, const Cols& c, const std::uint16_t* lenB, const std::uint8_t* map, int count,
                int extraCol) {
    for (int i = 0; i < count; ++i) {
        int col = map != nullptr ? map[i] : i + 1;
        // Column 0 and columns beyond the directory are passed over here just as copyValues does;
        // the two conditions must stay alike.
        if (col == 0 || col > c.n) continue;
        if (lenOf(lenB, i) > c.width(col)) return ENG_ERR2(act, ERR_ENG_INTNL, col, lenOf(lenB, i));
    }
    // The extra value is always written as 4 bytes, so a narrower column is refused.
    if (extraCol > 0 && (extraCol > c.n || c.width(extraCol) < 4)) return ENG_ERR1(act, ERR_ENG_INTNL, extraCol);
    return RTN_OK;
}

// Relies on checkCopies having passed. The source moves by lenA even when a value is not copied:
// with lenA 10 and lenB 4, four bytes are copied and ten skipped. A value shorter than its column
// leaves the column's remaining bytes as they were.
void copyValues(unsigned char* recBase, const Cols& c, const unsigned char** src, const std::uint16_t* lenA,
                const std::uint16_t* lenB, const std::uint8_t* map, int count, int extraCol, std::uint32_t extraVal) {
    for (int i = 0; i < count; ++i) {
        int col = map != nullptr ? map[i] : i + 1;
        int b = lenOf(lenB, i);
        if (col != 0 && col <= c.n && b > 0) std::memcpy(recBase + c.start(col), *src, static_cast<std::size_t>(b));
        *src += lenOf(lenA, i);
    }
    if (extraCol > 0) lePut32(recBase + c.start(extraCol), extraVal);
}

// Fails only when both arrays are null.
bool pickLens(const std::uint16_t** a, const std::uint16_t** b) {
    if (*a == nullptr) *a = *b;
    if (*b == nullptr) *b = *a;
    return *a != nullptr;
}

}  // namespace

int jnWriteTuple(db_act* act, unsigned char* recBase, const unsigned char** src, const unsigned char* dir,
                 const std::uint16_t* lenA, const std::uint16_t* lenB, const std::uint8_t* map, int count,
                 int extraCol, std::uint32_t extraVal, int last) {
    Cols c{};
    if (!readCols(dir, &c) || count < 0 || (count > 0 && !pickLens(&lenA, &lenB)))
        return ENG_ERR1(act, ERR_ENG_INTNL, count);
    int rc = checkCopies(act, c, lenB, map, count, extraCol);
    if (rc != RTN_OK) return rc;
    copyValues(recBase, c, src, lenA, lenB, map, count, extraCol, extraVal);
    // Without last, the record is filled but nothing is journaled, so several calls can fill one
    // record. The closing call journals all column bytes, including those of earlier calls, and
    // needs a journal record opened by the caller.
    if (!last) return RTN_OK;
    const int endLast = c.n > 0 ? c.end(c.n) : c.hl;
    return jnWriteData(act, recBase + c.hl, endLast - c.hl, 1);
}

// The image range is the caller's choice and must cover every column that changes, because only
// bytes inside it are journaled. An image of 100 bytes gives a record of 54 + 2 * 100 = 254 bytes.
int jnWriteTupUpd(db_act* act, unsigned char* page, unsigned char* slot, unsigned char* recBase,
                  const unsigned char* dir, const unsigned char** src, const std::uint16_t* lenA,
                  const std::uint16_t* lenB, const std::uint8_t* map, int count, int imageLen, unsigned char* image) {
    Cols c{};
    if (!readCols(dir, &c) || count < 0 || (count > 0 && !pickLens(&lenA, &lenB)) || imageLen < 0 ||
        slot < page || slot + 2 > page + kPage || image < page || image + imageLen > page + kPage)
        return ENG_ERR1(act, ERR_ENG_INTNL, imageLen);
    int rc = checkCopies(act, c, lenB, map, count, 0);
    if (rc != RTN_OK) return rc;
    unsigned char h[54] = {};
    jnInitHead(h, static_cast<std::uint32_t>(54 + 2 * imageLen), JN_TUPUD);
    lePut16(h + 48, static_cast<std::uint16_t>(slot - page));
    lePut16(h + 50, 0);
    lePut16(h + 52, static_cast<std::uint16_t>(imageLen));
    rc = jnWrite(act, page, h, 54);
    if (rc == RTN_OK) rc = jnWriteData(act, image, imageLen, 0);
    // Up to here the page is untouched, so a failed journal write leaves the record with its old
    // values.
    if (rc != RTN_OK) return rc;
    copyValues(recBase, c, src, lenA, lenB, map, count, 0, 0);
    return jnWriteData(act, image, imageLen, 1);
}

// Unlike the other writers, this one refuses a column that is 0 or not in the directory. Two
// columns with new values of 4 and 8 bytes make changed 12 and the record 52 + 2 + 2 * 12 = 78
// bytes long.
int jnWriteTupDiff(db_act* act, unsigned char* page, unsigned char* slot, unsigned char* recBase,
                   const unsigned char* dir, const unsigned char** src, const std::uint16_t* lenA,
                   const std::uint16_t* lenB, const std::uint8_t* cols, int count, int changed) {
    Cols c{};
    if (!readCols(dir, &c) || count < 1 || count > 255 || !pickLens(&lenA, &lenB) || slot < page ||
        slot + 2 > page + kPage)
        return ENG_ERR1(act, ERR_ENG_INTNL, count);
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        if (cols[i] == 0 || cols[i] > c.n || lenOf(lenB, i) > c.width(cols[i]))
            return ENG_ERR2(act, ERR_ENG_INTNL, cols[i], lenOf(lenB, i));
        sum += lenOf(lenB, i);
    }
    // The record length in the header is computed from changed before the data is written, so it
    // must match the bytes the loop will send.
    if (sum != changed) return ENG_ERR2(act, ERR_ENG_INTNL, sum, changed);
    unsigned char h[52] = {};
    jnInitHead(h, static_cast<std::uint32_t>(52 + count + 2 * changed), JN_TUPDUD);
    lePut16(h + 48, static_cast<std::uint16_t>(slot - page));
    lePut16(h + 50, static_cast<std::uint16_t>(count));
    int rc = jnWrite(act, page, h, 52);
    if (rc == RTN_OK) rc = jnWriteData(act, cols, count, 0);
    for (int i = 0; i < count && rc == RTN_OK; ++i) {
        const int n = lenOf(lenB, i);
        unsigned char* dst = recBase + c.start(cols[i]);
        // Old and new bytes follow each other column by column, n bytes each. A zero-length value
        // journals and changes nothing, yet its source bytes are still skipped.
        if (n > 0) {
            rc = jnWriteData(act, dst, n, 0);
            if (rc != RTN_OK) break;
            std::memcpy(dst, *src, static_cast<std::size_t>(n));
            rc = jnWriteData(act, dst, n, 0);
        }
        *src += lenOf(lenA, i);
    }
    return rc != RTN_OK ? rc : jnEndWrite(act);
}
