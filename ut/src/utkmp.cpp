// Knuth-Morris-Pratt search carried across the chunks of a long value.
#include "ut/src/utkmp.h"

#include "ut/src/utstr.h"

namespace {

// What both searches compare with. alternate is indexed by the same j as pattern, so it must be at
// least as long.
struct Matcher {
    const unsigned char* pattern;
    const unsigned char* alternate;  // null unless case-insensitive
    const std::int32_t* next;

    bool matches(unsigned char c, int j) const {
        return c == pattern[j] || (alternate != nullptr && c == alternate[j]);
    }
    // A failure link always points to an earlier position; a damaged table
    // must not send the search backwards forever or outside the pattern.
    int fail(int j) const {
        const std::int32_t k = next[j];
        return k >= -1 && k < j ? k : -1;
    }
};

// Takes j over from the previous chunk and hands it back. For "aab" (links -1, -1, 1) the chunk
// "xaaaa" returns 2; in "ab" the a fails against b, falls back to 1 and matches there, then b
// completes the pattern.
int searchSingle(const unsigned char* text, int n, const Matcher& m, int patternLength, int j) {
    int i = 0;
    while (j < patternLength && i < n) {
        if (j == -1 || m.matches(text[i], j)) {
            ++i;
            ++j;
        } else {
            j = m.fail(j);
        }
    }
    return j;
}

// A match may only begin on a character boundary: the state tells whether
// the byte at hand is the trail byte of a character already begun.
int searchDouble(const unsigned char* text, int n, const Matcher& m, int patternLength, int j, std::int32_t* state) {
    int i = 0;
    if (*state == 2) {
        *state = 0;
        // The lead byte ended the previous chunk, so this first byte is its trail byte and is
        // skipped.
        if (n > 0) i = 1;
    }
    while (j < patternLength && i < n) {
        // Nothing matches here, so the rest of the character is skipped: one byte if its lead byte
        // was already matched, otherwise the whole character.
        if (j == -1) {
            if (*state == 1) {
                *state = 0;
                ++i;
            } else if (utIsLeadByte(text[i])) {
                if (i + 1 < n) {
                    i += 2;
                } else {
                    ++i;
                    *state = 2;
                }
            } else {
                ++i;
            }
            j = 0;
        } else if (j == 0 && *state != 0) {
            // A link led back to 0 just after a matched lead byte: with pattern 82 41 and text 82
            // 43, the 43 is a trail byte and cannot begin a match.
            ++i;
            *state = 0;
        } else if (m.matches(text[i], j)) {
            *state = *state == 0 && utIsLeadByte(text[i]) ? 1 : 0;
            ++i;
            ++j;
        } else {
            // The text index stays put, so the state still describes the same byte.
            j = m.fail(j);
        }
    }
    return j;
}

}  // namespace

void utKmpTable(const char* pattern, int n, std::int32_t* next) {
    if (pattern == nullptr || next == nullptr || n <= 0) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
    next[0] = -1;
    int i = 0;
    int k = -1;
    while (i < n - 1) {
        if (k == -1 || p[i] == p[k]) {
            ++i;
            ++k;
            // If both bytes are equal, falling back to k would fail on the same byte again, so k's
            // own link is taken.
            next[i] = p[i] != p[k] ? k : next[k];
        } else {
            k = next[k];
        }
    }
}

int utKmpSearch(const char* text, int textLength, const char* pattern, const char* alternate, int patternLength,
                int mode, std::int32_t* position, std::int32_t* dbcsState, const std::int32_t* next) {
    if (position == nullptr || dbcsState == nullptr || patternLength < 0) return 0;
    int j = *position;
    if (j < -1 || j > patternLength || *dbcsState < 0 || *dbcsState > 2) return 0;
    // Tested before pattern and text, so a finished search or an empty pattern answers 1 even
    // without them.
    if (j == patternLength) return 1;
    if (pattern == nullptr || next == nullptr) return 0;
    if (text == nullptr || textLength <= 0) return 0;

    const Matcher m{reinterpret_cast<const unsigned char*>(pattern),
                    mode == 0 ? reinterpret_cast<const unsigned char*>(alternate) : nullptr, next};
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    if (utCharSetCode() != 0 && mode != 2) {
        j = searchDouble(t, textLength, m, patternLength, j, dbcsState);
    } else {
        j = searchSingle(t, textLength, m, patternLength, j);
    }
    *position = j;
    return j >= patternLength ? 1 : 0;
}
