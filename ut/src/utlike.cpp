// LIKE matching with one remembered "%": after a failure the text is retried
// one character further behind the last "%", which is enough because a later
// "%" can absorb whatever an earlier one would have. Where the pattern goes on
// with literal characters after that "%", every retry at a place where the
// text does not start with them fails, so the text jumps straight to the next
// occurrence of those literals (a byte search in single-byte text and in the
// plain stretch of double-byte text, a walk over character starts past it)
// instead of running each character through the whole loop. A "%" that ends
// the pattern matches whatever is left.
#include "ut/src/utlike.h"

#include <cstdint>
#include <cstring>

#include "ut/src/utstr.h"

namespace {

struct Text {
    const unsigned char* p;
    int n;
    bool dbcs;
    // In double-byte text: no byte of [plainFrom, high) has its high bit set,
    // and high is n or such a byte. Found once and extended on demand, since
    // the retries after each jump only move forward.
    mutable int plainFrom = 0;
    mutable int high = -1;

    bool usedUp(int i) const { return i >= n; }
    // Bytes of the character at i: a lead byte with its trail inside the text
    // makes two; a lead byte that ends the text stands alone.
    int charLen(int i) const { return dbcs && i + 1 < n && utIsLeadByte(p[i]) ? 2 : 1; }
    int firstHighFrom(int i) const;
};

// The first byte at or after i (before n) whose high bit is set, else n.
// Four words at a time: texts are mostly plain, and the test is one OR.
int firstHighByte(const unsigned char* p, int i, int n) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + i, sizeof w);
        if (((w[0] | w[1] | w[2] | w[3]) & kHigh) != 0) break;
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        if ((w & kHigh) != 0) break;
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

int Text::firstHighFrom(int i) const {
    if (i < plainFrom || i > high) {
        plainFrom = i;
        high = firstHighByte(p, i, n);
    }
    return high;
}

constexpr int kNoJump = -1;   // the pattern does not go on with a literal that can be searched for
constexpr int kAbsent = -2;   // the literal does not occur again: no retry can succeed

// Length of the run of plain literal bytes at lit: bytes below 0x80 that are
// no wildcard, no escape and no blank (a blank also matches past the text's
// end, so it cannot be searched for). Every such byte is a character of its
// own in either mode, and the text must hold them one for one.
int plainRun(const Text& pat, int lit, int escape) {
    int i = lit;
    while (i < pat.n) {
        const unsigned char c = pat.p[i];
        if (c >= 0x80 || c == ' ' || c == '%' || c == '_' || static_cast<int>(c) == escape) break;
        ++i;
    }
    return i - lit;
}

// The first place in [from, limit) where the run of run bytes occurs whole
// inside [from, limit), else -1.
int findRun(const unsigned char* p, int from, int limit, const unsigned char* run, int len) {
    const unsigned char first = run[0];
    while (limit - from >= len) {
        const void* hit = std::memchr(p + from, first, static_cast<std::size_t>(limit - from - len + 1));
        if (hit == nullptr) return -1;
        const int at = static_cast<int>(static_cast<const unsigned char*>(hit) - p);
        // Runs are short: a byte loop beats a call.
        int k = 1;
        while (k < len && p[at + k] == run[k]) ++k;
        if (k == len) return at;
        from = at + 1;
    }
    return -1;
}

// The first character start at or after ti where the literal characters that
// the pattern holds from pi can begin in the text. A blank is not searched
// for, nor a wildcard or a malformed escape.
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
    // An escaped literal starts a run of one; the bytes after it may go on
    // with the run only when they are plain literals themselves.
    const int run = litLen == 1 && first < 0x80 ? 1 + plainRun(pat, lit + 1, escape) : 0;
    if (!t.dbcs) {
        // Every byte is a character of its own: a high literal byte is searched for alone.
        const int at = findRun(t.p, ti, t.n, pat.p + lit, run > 0 ? run : 1);
        return at < 0 ? kAbsent : at;
    }
    // Below the first byte with its high bit set every byte is a character
    // of its own (lead bytes all have it), so the byte search serves there;
    // a plain run cannot reach across that byte. Where it finds nothing the
    // walk over character starts begins at that byte.
    const int high = t.firstHighFrom(ti);
    if (run > 0 && high > ti) {
        const int at = findRun(t.p, ti, high, pat.p + lit, run);
        if (at >= 0) return at;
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
                if (pi >= pat.n) return 1;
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
