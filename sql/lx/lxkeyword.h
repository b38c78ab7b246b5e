// The SQL keywords: a table sorted by the upper-case texts, searched by
// bytes, and the lookup that turns a name into its keyword token.
#pragma once
#include <cstdint>

struct LxKeyword {
    const char* text;       // upper case, shorter than LX_KEYWORD_MAX
    std::int32_t token;
};

constexpr int LX_KEYWORD_COUNT = 196;
// Names of this many characters or more are never keywords.
constexpr int LX_KEYWORD_MAX = 16;

// The keywords in ascending byte order, followed by a row with a null text
// that ends the table for readers that walk it.
extern const LxKeyword lxKeywordTable[LX_KEYWORD_COUNT + 1];

// Looks the zero-terminated name up. With fold non-zero a copy with a-z
// turned into A-Z is looked up; with fold zero the name must match exactly.
// *found is 1 and *token the keyword's token when it is a keyword, else
// *found is 0 and *token is left alone. Returns 0.
int lxKeywordLookup(const char* name, std::int32_t* token, int* found, int fold);

// The first keyword text of a token (DATABASE for 299), or null.
const char* lxKeywordText(std::int32_t token);
