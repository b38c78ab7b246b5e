/*
 * Orders two values as -1, 0 or 1. utCmpValue reads raw bytes of one kind by their own lengths and
 * returns the order itself, while utCmpCells takes value cells, returns a result code and stores
 * the order through out. Both send text and binary data through cmpPadded, which rests on
 * utCmpBytes and utCmpPad. Mixed numbers in cells go through cmpNumbers, which picks a common form
 * for each pair. No state is kept between calls.
 */
#include "ut/src/utcmp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"

namespace {

// Two tests instead of a subtraction keep extreme operands right: INT32_MIN minus 1 would
// overflow, while the tests give -1.
int sign3(bool less, bool greater) { return less ? -1 : (greater ? 1 : 0); }

// Doubles with a total order: a NaN above every number, equal to a NaN.
int cmpDouble(double a, double b) {
    bool na = std::isnan(a), nb = std::isnan(b);
    // An ordinary comparison with a NaN is false both ways and would end as 0, so NaNs are settled
    // first: NaN against 1.0 gives 1, 1.0 against NaN gives -1, two NaNs give 0.
    if (na || nb) return sign3(nb && !na, na && !nb);
    return sign3(a < b, a > b);
}

std::int32_t readInt(const unsigned char* p, int length) {
    switch (length) {
    case 1: return p[0];
    case 2: {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 4: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: return 0;
    }
}

double readFlt(const unsigned char* p, int length) {
    if (length == 4) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    if (length == 8) {
        double d;
        std::memcpy(&d, p, 8);
        return d;
    }
    return 0.0;
}

void readDec(const unsigned char* p, int length, PackedDecimal* out) {
    // Cleared first, so that a value shorter than the struct leaves zero bytes behind it and not
    // stack contents.
    std::memset(out, 0, sizeof *out);
    if (length > 0) std::memcpy(out, p, static_cast<std::size_t>(std::min(length, DEC_BUF_SIZE)));
}

// Bytes over the shorter length, then the longer value's rest against pad.
int cmpPadded(const unsigned char* a, int la, const unsigned char* b, int lb, unsigned char pad) {
    la = std::max(la, 0);
    lb = std::max(lb, 0);
    int n = std::min(la, lb);
    int c = utCmpBytes(a, b, n);
    if (c != 0) return c;
    if (la > n) return utCmpPad(a + n, la - n, pad, 0);
    // The rest belongs to b here, so the result is reversed: for "ab" against "abc" the c lies
    // above the blank, which gives 1, and flip makes it -1.
    if (lb > n) return utCmpPad(b + n, lb - n, pad, 1);
    return 0;
}

bool isNumeric(std::uint16_t kind) { return kind == VK_INT || kind == VK_FLT || kind == VK_DEC; }

double cellDouble(const ValueCell* c) { return readFlt(c->payload, c->length == 4 ? 4 : 8); }

// Copies the whole struct and ignores the cell's length, unlike readDec.
void cellDec(const ValueCell* c, PackedDecimal* out) { std::memcpy(out, c->payload, sizeof *out); }

int cmpNumbers(const ValueCell* l, const ValueCell* r) {
    PackedDecimal dl, dr;
    // utCmpCells admits only INT, FLT and DEC, so a right operand that is neither INT nor FLT must
    // be DEC, and the default case means a DEC on the left.
    switch (l->kind) {
    case VK_INT:
        if (r->kind == VK_INT) return sign3(vcInt(*l) < vcInt(*r), vcInt(*l) > vcInt(*r));
        if (r->kind == VK_FLT) return cmpDouble(static_cast<double>(vcInt(*l)), cellDouble(r));
        cellDec(r, &dr);
        return utI32CmpDec(vcInt(*l), &dr);
    case VK_FLT:
        if (r->kind == VK_INT) return cmpDouble(cellDouble(l), static_cast<double>(vcInt(*r)));
        if (r->kind == VK_FLT) return cmpDouble(cellDouble(l), cellDouble(r));
        // A decimal is a number, so a NaN on the left is greater without a look at it; utDblCmpDec
        // then gets no NaN.
        if (std::isnan(cellDouble(l))) return 1;
        cellDec(r, &dr);
        return utDblCmpDec(cellDouble(l), &dr);
    default:
        cellDec(l, &dl);
        if (r->kind == VK_INT) return utDecCmpI32(&dl, vcInt(*r));
        if (r->kind == VK_FLT) {
            if (std::isnan(cellDouble(r))) return -1;
            return utDecCmpDbl(&dl, cellDouble(r));
        }
        cellDec(r, &dr);
        return utDecCmp(&dl, &dr);
    }
}

}  // namespace

int utCmpBytes(const void* a, const void* b, int n) {
    // Must come before the cast below, where a negative n would turn into a huge size.
    if (n < 1) return 0;
    int c = std::memcmp(a, b, static_cast<std::size_t>(n));
    // memcmp promises only the sign of its result, so it is brought to -1, 0 or 1 here.
    return sign3(c < 0, c > 0);
}

int utCmpPad(const void* bytes, int n, unsigned char pad, int flip) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (int i = 0; i < n; ++i) {
        if (p[i] != pad) {
            int c = p[i] < pad ? -1 : 1;
            return flip ? -c : c;
        }
    }
    return 0;
}

int utCmpValue(std::uint16_t kind, std::uint16_t lengthA, const void* a, std::uint16_t lengthB,
               const void* b) {
    const unsigned char* pa = static_cast<const unsigned char*>(a);
    const unsigned char* pb = static_cast<const unsigned char*>(b);
    // Bits of kind outside VK_MASK are ignored here, whereas utCmpCells compares the kinds of its
    // cells as they stand.
    switch (kind & VK_MASK) {
    case VK_CHAR: return cmpPadded(pa, lengthA, pb, lengthB, 0x20);
    case VK_BIN:
    case VK_OID: return cmpPadded(pa, lengthA, pb, lengthB, 0x00);
    case VK_INT: {
        std::int32_t x = readInt(pa, lengthA), y = readInt(pb, lengthB);
        return sign3(x < y, x > y);
    }
    case VK_FLT: return cmpDouble(readFlt(pa, lengthA), readFlt(pb, lengthB));
    case VK_DEC: {
        PackedDecimal x, y;
        readDec(pa, lengthA, &x);
        readDec(pb, lengthB, &y);
        return utDecCmp(&x, &y);
    }
    default: return ERR_INV_DATA_TYP;
    }
}

int utCmpCells(const ValueCell* left, const ValueCell* right, int* out) {
    // On an error code *out stays as it was, so callers must look at the return value before
    // reading it.
    std::uint16_t lk = left->kind, rk = right->kind;
    if (isNumeric(lk) && isNumeric(rk)) {
        *out = cmpNumbers(left, right);
        return 0;
    }
    if (lk == VK_CHAR && rk == VK_CHAR) {
        *out = cmpPadded(vcPtr(*left), left->length, vcPtr(*right), right->length, 0x20);
        return 0;
    }
    bool lb = lk == VK_BIN || lk == VK_OID, rb = rk == VK_BIN || rk == VK_OID;
    if (lb && rb) {
        *out = cmpPadded(vcPtr(*left), left->length, vcPtr(*right), right->length, 0x00);
        return 0;
    }
    switch (rk) {
    case VK_FLT: return ERR_PD_COMP_OPR_FLT;
    case VK_INT: return ERR_PD_COMP_OPR_INT;
    case VK_DEC: return ERR_PD_COMP_OPR_DEC;
    default: return ERR_PD_COMP_OPR;
    }
}
