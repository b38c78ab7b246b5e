// Knuth-Morris-Pratt substring search over a long value read chunk by chunk:
// the caller keeps the matched position and the double-byte state between
// chunks, so a match may straddle two chunks.
#pragma once
#include <cstdint>

// Fills next[0 .. n-1], the failure table of the n-byte pattern.
void utKmpTable(const char* pattern, int n, std::int32_t* next);

// Continues a search over one more chunk of text. *position is the number of
// pattern bytes matched so far (0 before the first chunk; -1 also means none
// matched, at a failure between two chunks); *dbcsState is 0 at
// a character boundary, 1 after a matched lead byte, 2 when the previous chunk
// ended inside a double-byte character (0 before the first chunk). Mode 0
// matches a text byte equal to either pattern[j] or alternate[j] (the pattern
// in the two cases); any other mode compares pattern only and alternate may be
// null. The double-byte search is used when the character-set code is not 0
// and the mode is not 2. Returns 1 when the whole pattern has been matched
// (at once for a pattern of no bytes), else 0; a state out of range is
// answered with 0 and left as it was.
int utKmpSearch(const char* text, int textLength, const char* pattern, const char* alternate, int patternLength,
                int mode, std::int32_t* position, std::int32_t* dbcsState, const std::int32_t* next);
