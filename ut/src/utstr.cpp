// Text routines for blank-padded names and single- or double-byte text.
#include "ut/src/utstr.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "ut/src/uterrno.h"

namespace {

// The character-set code is read by the substring search on every call and
// set once at connect; atomic so that a connect in one thread never tears a
// read in another.
std::atomic<int> g_charSetCode{1};

// NUL is not among these, so the loops that skip blanks stop at the end of the text.
bool isBlankTabLf(char c) { return c == ' ' || c == '\t' || c == '\n'; }

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folds dst[0 .. length-1] in place; the trail byte of a double-byte character
// is skipped because it may look like a letter.
void foldInPlace(char* dst, int length, bool upper) {
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(dst[i]);
        if (utIsLeadByte(c)) {
            ++i;
            continue;
        }
        if (upper && c >= 'a' && c <= 'z') dst[i] = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') dst[i] = static_cast<char>(c - 'A' + 'a');
    }
}

// Length 0 means a NUL-terminated src: its length is measured and dst gets a terminator, so it
// needs one byte more. A positive length copies exactly that many bytes and adds no terminator.
// dst may be src or overlap it. Null pointers or a negative length return 0 and write nothing.
int foldCase(const char* src, char* dst, int length, bool upper) {
    if (src == nullptr || dst == nullptr || length < 0) return 0;
    if (length == 0) {
        length = static_cast<int>(std::strlen(src));
        if (dst != src) std::memmove(dst, src, static_cast<std::size_t>(length));
        dst[length] = '\0';
    } else if (dst != src) {
        std::memmove(dst, src, static_cast<std::size_t>(length));
    }
    foldInPlace(dst, length, upper);
    return length;
}

}  // namespace

void utSetCharSetCode(int code) { g_charSetCode.store(code, std::memory_order_relaxed); }

int utCharSetCode() { return g_charSetCode.load(std::memory_order_relaxed); }

// Fills exactly n bytes and writes no terminator: "AB" with n 4 and a blank pad gives "AB" and two
// blanks, a longer src is cut, and a null src gives n pads.
void utStrPadCopy(char* dst, const char* src, int n, char pad) {
    if (dst == nullptr || n <= 0) return;
    int i = 0;
    if (src != nullptr) {
        for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
    }
    for (; i < n; ++i) dst[i] = pad;
}

int utTrimLen(const char* text, int n, std::int16_t* out) {
    int len = 0;
    if (text != nullptr && n > 0) {
        len = n;
        while (len > 0 && text[len - 1] == ' ') --len;
    }
    if (out != nullptr) *out = static_cast<std::int16_t>(len);
    return len;
}

// Unlike utTrimLen, which stops at a NUL, this strips blanks and NULs in any mix from the end.
int utFieldLen(const char* text, int n) {
    if (text == nullptr || n <= 0) return 0;
    int len = n;
    while (len > 0 && (text[len - 1] == ' ' || text[len - 1] == '\0')) --len;
    return len;
}

// Position 0 or below gives 0 even for an all-blank field, while a position at or past n gives 1
// because no tail is left to test.
int utIsBlankTail(const char* text, int n, int position) {
    if (position <= 0) return 0;
    if (text == nullptr) return position >= n ? 1 : 0;
    for (int i = position; i < n; ++i) {
        if (text[i] != ' ') return 0;
    }
    return 1;
}

// Trailing blanks do not count, so "AB" equals "AB  ". The sign gives no sort order: with n 8,
// "ABC" against "AB" returns 7, but "AB" against "ABC" and any mismatch of two characters,
// whichever is greater, return -7.
int utStrCmpPad(const char* a, const char* b, int n) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    // With n below 2 the two difference values would be 0 or positive, and a
    // difference must never read as equality.
    const int aHolds = n >= 2 ? n - 1 : 1;
    const int differ = n >= 2 ? 1 - n : -1;
    for (int i = 0; i < n; ++i) {
        const char ca = a[i];
        const char cb = b[i];
        if (ca == '\0' && cb == '\0') return 0;
        if (ca == '\0') {
            for (int k = i; k < n && b[k] != '\0'; ++k) {
                if (b[k] != ' ') return differ;
            }
            return 0;
        }
        if (cb == '\0') {
            for (int k = i; k < n && a[k] != '\0'; ++k) {
                if (a[k] != ' ') return aHolds;
            }
            return 0;
        }
        if (ca != cb) return differ;
    }
    return 0;
}

// dst is terminated only when src ends before n bytes; a src of n or more characters fills dst
// without a NUL.
char* utStrUpperN(const char* src, char* dst, int n) {
    if (src == nullptr || dst == nullptr) return dst;
    int i = 0;
    for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
    if (i < n) dst[i] = '\0';
    foldInPlace(dst, i, true);
    return dst;
}

int utStrUpper(const char* src, char* dst, int length) { return foldCase(src, dst, length, true); }

int utStrLower(const char* src, char* dst, int length) { return foldCase(src, dst, length, false); }

// Works in place: 'it''s' becomes it's, and *text moves one past the opening quote, so a caller
// that must release the buffer has to keep the old pointer.
int utUnquote(char** text) {
    if (text == nullptr || *text == nullptr) return -1;
    char* t = *text;
    const std::size_t len = std::strlen(t);
    if (len < 2 || t[0] != '\'' || t[len - 1] != '\'') return -1;
    if (len == 3 && t[1] == '\'') return -1;
    // Check every inner quote before changing anything, so that a refused
    // text is left exactly as it was.
    for (std::size_t i = 1; i + 1 < len; ++i) {
        if (t[i] != '\'') continue;
        // The bound keeps the closing quote from serving as the second half of a pair: 'a'' is
        // refused, 'a''' is accepted.
        if (i + 2 < len && t[i + 1] == '\'') {
            ++i;
            continue;
        }
        return -1;
    }
    std::size_t w = 1;
    for (std::size_t i = 1; i + 1 < len; ++i) {
        t[w++] = t[i];
        if (t[i] == '\'') ++i;
    }
    t[w] = '\0';
    *text = t + 1;
    return 0;
}

// Returns 0 when all n bytes are acceptable and 1 otherwise. A leading digit passes; a lead byte
// in the last position fails because its trail byte would lie beyond n.
int utIsIdentifier(const char* text, int n) {
    if (text == nullptr) return n > 0 ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') continue;
        if (utIsLeadByte(c) && i + 1 < n) {
            ++i;
            continue;
        }
        return 1;
    }
    return 0;
}

void utSrcFileName(char* out, const char* path) {
    if (out == nullptr) return;
    const char* base = "unknown";
    if (path != nullptr) {
        base = path;
        for (const char* p = path; *p != '\0'; ++p) {
            // Either separator starts a new base name, so a path that ends in one leaves an empty
            // name, which is padded to ten blanks.
            if (*p == '/' || *p == '\\') base = p + 1;
        }
    }
    utStrPadCopy(out, base, 10, ' ');
    out[11] = '\0';
}

// Reads four blank-separated numbers; missing ones become 0, and a null output still uses up its
// number. "12 -3x 7" gives 12, -3, 7 and 0.
int utScanInts(const char* text, int* a, int* b, int* c, int* d) {
    int* outs[4] = {a, b, c, d};
    const char* p = text != nullptr ? text : "";
    for (int* out : outs) {
        while (*p == ' ') ++p;
        bool negative = false;
        if (*p == '-') {
            negative = true;
            ++p;
        }
        long long v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            // Once v is past INT_MAX further digits are dropped, so it cannot overflow yet stays
            // large enough for the clamp below.
            if (v <= INT_MAX) v = v * 10 + (*p - '0');
        }
        if (negative) v = -v;
        if (v > INT_MAX) v = INT_MAX;
        if (v < INT_MIN) v = INT_MIN;
        // Anything else up to the next blank belongs to no number.
        while (*p != '\0' && *p != ' ') ++p;
        if (out != nullptr) *out = static_cast<int>(v);
    }
    return d != nullptr ? *d : 0;
}

// Cuts the caller's text in place: *item points into it and a NUL ends the item. A null *item with
// return 0 means the end of the list, whereas "a,,b" yields an empty string in the middle. An
// error leaves the cursor where it was. Doubled quotes inside an item are kept doubled.
int utNextListItem(char** cursor, char** item) {
    if (item != nullptr) *item = nullptr;
    if (cursor == nullptr || item == nullptr) return ERR_INV_ARG_VAL;
    char* p = *cursor;
    if (p == nullptr) return 0;
    while (isBlankTabLf(*p)) ++p;
    if (*p == '\0') {
        *cursor = p;
        return 0;
    }
    if (*p == '\'') {
        char* start = p + 1;
        char* q = start;
        for (;;) {
            if (*q == '\0') return ERR_INV_ARG_VAL;
            if (*q == '\'') {
                if (q[1] != '\'') break;
                q += 2;
                continue;
            }
            ++q;
        }
        char* r = q + 1;
        while (isBlankTabLf(*r)) ++r;
        if (*r != ',' && *r != '\0') return ERR_INV_ARG_VAL;
        *q = '\0';
        *cursor = *r == ',' ? r + 1 : r;
        *item = start;
        return 0;
    }
    char* q = p;
    while (*q != '\0' && *q != ',') {
        if (*q == '\'') {
            if (q[1] != '\'') return ERR_INV_ARG_VAL;
            ++q;
        }
        ++q;
    }
    // Found before the NUL is written, since with no blanks to trim that NUL replaces the comma
    // itself and the list would seem to end here.
    char* next = *q == ',' ? q + 1 : q;
    char* end = q;
    while (end > p && isBlankTabLf(end[-1])) --end;
    *end = '\0';
    *cursor = next;
    *item = p;
    return 0;
}

// Digits and room are checked before the first write, so a failed call leaves out and *outLength
// untouched. "A0ff" with n 4 gives the two bytes A0 and FF.
int utHexToBin(const char* text, int n, unsigned char* out, int outCap, int* outLength) {
    if (n <= 0 || text == nullptr) return ERR_QUOTE_NO_HEX;
    if (n % 2 != 0) return ERR_ODD_NUM_HEX;
    for (int i = 0; i < n; ++i) {
        if (hexDigit(static_cast<unsigned char>(text[i])) < 0) return ERR_UT_INV_HEX;
    }
    const int bytes = n / 2;
    if (out == nullptr || bytes > outCap) return ERR_EXCEED_BUF;
    for (int i = 0; i < bytes; ++i) {
        const int hi = hexDigit(static_cast<unsigned char>(text[2 * i]));
        const int lo = hexDigit(static_cast<unsigned char>(text[2 * i + 1]));
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    if (outLength != nullptr) *outLength = bytes;
    return 0;
}
