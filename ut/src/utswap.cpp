// Byte-order conversion of message segments. Every structure is walked twice:
// first only to check that each count, directory and offset lies inside the
// segment, then to convert, so that a refused segment is never half converted.
#include "ut/src/utswap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr int kTruncated = -ERR_NET_UNDERFLOW;
constexpr int kMalformed = -ERR_NET_INV_RB;

constexpr std::int16_t kTypeInt = 0;
constexpr std::int16_t kTypeFlt = 4;
constexpr std::int16_t kTypeOid = 6;
constexpr std::int16_t kTypeDate = 8;
constexpr std::int16_t kTypeTime = 12;
constexpr std::int16_t kTypeLongRef = -2;

// Offset of the 32-bit total length inside a long-value reference.
constexpr int kLongRefLengthAt = 8;

void reverse(unsigned char* p, int width) { std::reverse(p, p + width); }

// A segment walked once to check it and once more to convert it.
struct Walk {
    unsigned char* p;
    int length;
    bool apply;

    bool fits(std::int64_t off, std::int64_t width) const { return off >= 0 && width >= 0 && off + width <= length; }
    void swap(int off, int width) const {
        if (apply) reverse(p + off, width);
    }
    // Words of a received segment, in the sender's order, read as they will be
    // once swapped.
    std::uint16_t foreign16(int off) const {
        unsigned char b[2] = {p[off + 1], p[off]};
        std::uint16_t v;
        std::memcpy(&v, b, 2);
        return v;
    }
    // Words of a segment to be sent, still in our own order.
    std::uint16_t native16(int off) const {
        std::uint16_t v;
        std::memcpy(&v, p + off, 2);
        return v;
    }
    std::int32_t native32(int off) const {
        std::int32_t v;
        std::memcpy(&v, p + off, 4);
        return v;
    }
};

int swapFixed(void* segment, int length, int need, std::initializer_list<std::pair<int, int>> fields) {
    if (segment == nullptr || length < need) return kTruncated;
    unsigned char* p = static_cast<unsigned char*>(segment);
    for (const auto& [off, width] : fields) reverse(p + off, width);
    return 0;
}

// Converts one RowBlock value by its ValueKind. A value of no bytes holds
// nothing to convert; a numeric value of another width is malformed.
int swapValue(const Walk& w, std::uint16_t kind, int off, int len) {
    if (len == 0) return 0;
    switch (kind) {
    case VK_INT:
        if (len != 2 && len != 4) return kMalformed;
        w.swap(off, len);
        return 0;
    case VK_FLT:
        if (len != 4 && len != 8) return kMalformed;
        w.swap(off, len);
        return 0;
    case VK_BLOB:
        if (len < kLongRefLengthAt + 4) return kMalformed;
        w.swap(off + kLongRefLengthAt, 4);
        return 0;
    default:
        return 0;
    }
}

// One row of values whose directory of c TypeCodes lies at dirAt; end
// offsets count from rowAt. Returns the row's last end offset (2c for a row
// without columns) or a negative code.
int swapRowValues(const Walk& w, int dirAt, int rowAt, int c, bool swapDir) {
    int prev = 2 * c;
    for (int j = 0; j < c; ++j) {
        const TypeCode tc = w.foreign16(dirAt + 2 * j);
        const int end = tcNum(tc);
        if (end < prev) return kMalformed;
        if (!w.fits(rowAt, end)) return kTruncated;
        const int rc = swapValue(w, tcKind(tc), rowAt + prev, end - prev);
        if (rc < 0) return rc;
        prev = end;
    }
    if (swapDir) {
        for (int j = 0; j < c; ++j) w.swap(dirAt + 2 * j, 2);
    }
    return prev;
}

int walkValues(const Walk& w) {
    if (!w.fits(0, 4)) return kTruncated;
    const int kind = w.p[0];
    const int c = w.p[1];
    const std::int16_t n = static_cast<std::int16_t>(w.foreign16(2));
    if (n < 0) return kMalformed;
    if (kind != 1 && kind != 4 && kind != 5 && kind != 6 && kind != 7) return kMalformed;
    w.swap(2, 2);

    std::int64_t pos = 4;
    if (kind == 1 || kind == 5 || kind == 7) {
        // Row ids are opaque and stay as they are.
        if (!w.fits(pos, 8LL * n)) return kTruncated;
        pos += 8LL * n;
    }
    if (kind == 6 || kind == 7) {
        for (int r = 0; r < n; ++r) {
            if (!w.fits(pos, 2LL * c)) return kTruncated;
            const int at = static_cast<int>(pos);
            const int rowLen = swapRowValues(w, at, at, c, true);
            if (rowLen < 0) return rowLen;
            pos += (rowLen + 1) & ~1;
        }
        return kind;
    }
    if (kind == 4 || kind == 5) {
        // One directory for every row; the values' offsets count as if it
        // stood in front of each row.
        if (!w.fits(pos, 2LL * c)) return kTruncated;
        const int dirAt = static_cast<int>(pos);
        pos += 2LL * c;
        for (int r = 0; r < n; ++r) {
            const std::int64_t rowAt = pos - 2LL * c;
            if (!w.fits(pos, 0)) return kTruncated;
            const int end = swapRowValues(w, dirAt, static_cast<int>(rowAt), c, false);
            if (end < 0) return end;
            pos = (rowAt + end + 1) & ~1LL;
        }
        for (int j = 0; j < c; ++j) w.swap(dirAt + 2 * j, 2);
        return n;
    }
    return kind;
}

int walkColumnList(const Walk& w) {
    if (!w.fits(0, 4)) return kTruncated;
    const std::int16_t m = static_cast<std::int16_t>(w.foreign16(0));
    const std::int16_t k = static_cast<std::int16_t>(w.foreign16(2));
    if (m < 0 || k < 0) return kMalformed;
    if (!w.fits(4, 28LL * m + 12LL * k)) return kTruncated;
    w.swap(0, 2);
    w.swap(2, 2);
    int pos = 4;
    for (int i = 0; i < m; ++i, pos += 28) {
        for (int word = 0; word < 5; ++word) w.swap(pos + 2 * word, 2);
    }
    for (int i = 0; i < k; ++i, pos += 12) {
        for (int word = 0; word < 5; ++word) w.swap(pos + 2 * word, 2);
    }
    return k;
}

int swapParamValue(const Walk& w, std::int16_t type, int off, int len) {
    if (len == 0) return 0;
    switch (type) {
    case kTypeInt:
        if (len != 2 && len != 4) return kMalformed;
        w.swap(off, len);
        return 0;
    case kTypeFlt:
        if (len != 4 && len != 8) return kMalformed;
        w.swap(off, len);
        return 0;
    case kTypeDate:
    case kTypeTime:
        if (len != 4) return kMalformed;
        w.swap(off, 4);
        return 0;
    case kTypeOid:
        return 0;
    case kTypeLongRef:
        if (len < kLongRefLengthAt + 4) return kMalformed;
        w.swap(off + kLongRefLengthAt, 4);
        return 0;
    default:
        return 0;
    }
}

int walkRow(const Walk& w) {
    if (!w.fits(0, 8)) return kTruncated;
    const std::int32_t size = w.native32(4);
    if (size < 8 || size % 8 != 0) return kMalformed;
    if (!w.fits(0, size)) return kTruncated;
    const int cols = size / 8 - 1;
    std::int32_t prev = size;
    for (int i = 1; i <= cols; ++i) {
        const std::int16_t type = static_cast<std::int16_t>(w.native16(8 * i));
        const std::int32_t end = w.native32(8 * i + 4);
        if (end < prev) return kMalformed;
        if (!w.fits(0, end)) return kTruncated;
        const int rc = swapParamValue(w, type, prev, end - prev);
        if (rc < 0) return rc;
        prev = end;
    }
    for (int i = 0; i <= cols; ++i) {
        w.swap(8 * i, 2);
        w.swap(8 * i + 4, 4);
    }
    return cols;
}

// Checks the segment, then converts it when the check passed.
int checkThenApply(void* segment, int length, int (*walk)(const Walk&)) {
    if (segment == nullptr) return kTruncated;
    unsigned char* p = static_cast<unsigned char*>(segment);
    const int rc = walk(Walk{p, length, false});
    if (rc < 0) return rc;
    return walk(Walk{p, length, true});
}

}  // namespace

int utSwap2(void* field, int length) { return swapFixed(field, length, 2, {{0, 2}}); }

int utSwap4(void* field, int length) { return swapFixed(field, length, 4, {{0, 4}}); }

int utSwap8(void* field, int length) { return swapFixed(field, length, 8, {{0, 8}}); }

int utSwapNone(void*, int) { return 0; }

int utSwapWord8(void* field, int length) { return swapFixed(field, length, 8, {}); }

int utSwapRequestHeader(void* header, int length) {
    return swapFixed(header, length, 20, {{0, 4}, {4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 4}, {16, 4}});
}

int utSwapReplyHeader(void* header, int length) {
    return swapFixed(header, length, 20, {{0, 4}, {4, 2}, {6, 2}, {8, 4}, {12, 4}, {16, 4}});
}

int utSwap4x4(void* block, int length) { return swapFixed(block, length, 16, {{0, 4}, {4, 4}, {8, 4}, {12, 4}}); }

int utSwap3Words(void* record, int length) { return swapFixed(record, length, 8, {{0, 2}, {4, 2}, {6, 2}}); }

int utSwapTable64(void* table, int length) {
    constexpr int kRows = 64;
    constexpr int kRowSize = 84;
    if (table == nullptr || length < kRows * kRowSize) return kTruncated;
    unsigned char* p = static_cast<unsigned char*>(table);
    for (int r = 0; r < kRows; ++r) {
        reverse(p + r * kRowSize, 2);
        reverse(p + r * kRowSize + 2, 2);
    }
    return 0;
}

int utSwapColumnList(void* list, int length) { return checkThenApply(list, length, walkColumnList); }

int utSwapValues(void* block, int length) { return checkThenApply(block, length, walkValues); }

int utSwapRow(void* row, int length) { return checkThenApply(row, length, walkRow); }
