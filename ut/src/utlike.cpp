// LIKE matching with one remembered "%": after a failure the text is retried
// one character further behind the last "%", which is enough because a later
// "%" can absorb whatever an earlier one would have.
#include "ut/src/utlike.h"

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
