// LIKE matching with one remembered "%": after a failure the text is retried
// one character further behind the last "%", which is enough because a later
// "%" can absorb whatever an earlier one would have. Where the pattern goes on
// with a literal character after that "%", every retry at a character other
// than that literal fails at once, so the text jumps straight to the next
// occurrence of the literal (a byte search in single-byte text, a walk over
// character starts in double-byte text) instead of running each character
// through the whole loop.
#include "ut/src/utlike.h"

#include <cstdint>
#include <cstring>

#include "ut/src/utstr.h"

namespace {

struct Text {
    const unsigned char* p;
    int n;
    bool dbcs;

    bool usedUp(int i) const { return i >= n; }
    // Bytes of the character at i: a lead byte with its trail inside the text
    // makes two; a lead byte that ends the text stands alone.
    int charLen(int i) const { return dbcs && i + 1 < n && utIsLeadByte(p[i]) ? 2 : 1; }
};

// The first byte at or after i (before n) whose high bit is set, else n.
int firstHighByte(const unsigned char* p, int i, int n) {
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        if ((w & 0x8080808080808080ull) != 0) break;
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

constexpr int kNoJump = -1;   // the pattern does not go on with a literal that can be searched for
constexpr int kAbsent = -2;   // the literal does not occur again: no retry can succeed

// The first character start at or after ti where the literal character that
// the pattern holds at pi occurs in the text. A blank is not searched for (it
// also matches past the text's end), nor a wildcard or a malformed escape.
int nextLiteral(const Text& t, int ti, const Text& pat, int pi, int escape) {
    if (pi >= pat.n) return kNoJump;
    int lit = pi;
    const unsigned char c = pat.p[pi];
    if (pat.charLen(pi) == 1) {
        if (static_cast<int>(c) == escape) {
            lit = pi + 1;
            if (lit >= pat.n) return kNoJump;
        } else if (c == '%' || c == '_') {
            return kNoJump;
        }
    }
    const int litLen = pat.charLen(lit);
    const unsigned char first = pat.p[lit];
    if (litLen == 1 && first == ' ') return kNoJump;
    if (ti >= t.n) return kAbsent;
    if (!t.dbcs) {
        const void* hit = std::memchr(t.p + ti, first, static_cast<std::size_t>(t.n - ti));
        return hit == nullptr ? kAbsent : static_cast<int>(static_cast<const unsigned char*>(hit) - t.p);
    }
    // Below the first byte with its high bit set every byte is a character
    // of its own (lead bytes all have it), so the byte search serves there,
    // and where it finds nothing the walk over character starts begins at
    // that byte: plain text is searched as fast as in single-byte mode.
    const int high = firstHighByte(t.p, ti, t.n);
    if (litLen == 1 && first < 0x80 && high > ti) {
        const void* hit = std::memchr(t.p + ti, first, static_cast<std::size_t>(high - ti));
        if (hit != nullptr) return static_cast<int>(static_cast<const unsigned char*>(hit) - t.p);
    }
    const unsigned char second = litLen == 2 ? pat.p[lit + 1] : 0;
    for (int j = high; j < t.n;) {
        const int len = t.charLen(j);
        if (t.p[j] == first && len == litLen && (len == 1 || t.p[j + 1] == second)) return j;
        j += len;
    }
    return kAbsent;
}

int likeMatch(const char* text, int textLength, const char* pattern, int patternLength, int escape, bool dbcs) {
    const Text t{reinterpret_cast<const unsigned char*>(text), text != nullptr && textLength > 0 ? textLength : 0,
                 dbcs};
    const Text pat{reinterpret_cast<const unsigned char*>(pattern),
                   pattern != nullptr && patternLength > 0 ? patternLength : 0, dbcs};
    int ti = 0;
    int pi = 0;
    bool haveRetry = false;
    int retryPattern = 0;
    int retryText = 0;

    for (;;) {
        bool matched = false;
        if (pi >= pat.n) {
            if (t.usedUp(ti)) return 1;
            if (t.p[ti] == ' ') {
                ++ti;
                continue;
            }
        } else {
            const int plen = pat.charLen(pi);
            const unsigned char c = pat.p[pi];
            const bool special = plen == 1 && static_cast<int>(c) != escape;
            if (special && c == '%') {
                ++pi;
                const int jump = nextLiteral(t, ti, pat, pi, escape);
                if (jump == kAbsent) return 0;
                if (jump != kNoJump) ti = jump;
                retryPattern = pi;
                haveRetry = !t.usedUp(ti);
                if (haveRetry) retryText = ti + t.charLen(ti);
                continue;
            }
            if (special && c == '_') {
                ti += t.usedUp(ti) ? 1 : t.charLen(ti);
                ++pi;
                continue;
            }
            int lit = pi;
            if (plen == 1 && static_cast<int>(c) == escape) {
                lit = pi + 1;
                // A pattern that ends on its escape character is malformed.
                if (lit >= pat.n) return 0;
            }
            const int litLen = pat.charLen(lit);
            if (t.usedUp(ti)) {
                matched = litLen == 1 && pat.p[lit] == ' ';
                if (matched) ++ti;
            } else if (t.charLen(ti) == litLen && t.p[ti] == pat.p[lit] &&
                       (litLen == 1 || t.p[ti + 1] == pat.p[lit + 1])) {
                matched = true;
                ti += litLen;
            }
            if (matched) {
                pi = lit + litLen;
                continue;
            }
        }
        if (!haveRetry) return 0;
        ti = retryText;
        pi = retryPattern;
        const int jump = nextLiteral(t, ti, pat, pi, escape);
        if (jump == kAbsent) return 0;
        if (jump != kNoJump) ti = jump;
        haveRetry = !t.usedUp(ti);
        if (haveRetry) retryText = ti + t.charLen(ti);
    }
}

}  // namespace

int utLikeMatch(const char* text, int textLength, const char* pattern, int patternLength, int escape) {
    return likeMatch(text, textLength, pattern, patternLength, escape, false);
}

int utLikeMatchDbcs(const char* text, int textLength, const char* pattern, int patternLength, int escape) {
    return likeMatch(text, textLength, pattern, patternLength, escape, true);
}
