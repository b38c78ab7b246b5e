// The LIKE matchers of text values: "%" any run of characters, "_" one
// character, the escape character takes the next pattern character literally.
// The text counts as followed by blanks without end, so trailing blanks of a
// fixed-width pattern match past the text's end. The evaluator calls one of
// the two through a function pointer chosen by the character-set code.
#pragma once

// Escape argument for a pattern without an escape character.
constexpr int UT_LIKE_NO_ESCAPE = -1;

// Signature shared by both matchers, for the evaluator's callback entry.
using UtLikeFn = int (*)(const char* text, int textLength, const char* pattern, int patternLength, int escape);

// Single-byte text: 1 when text matches pattern, else 0. escape is a byte
// value 0-255 or UT_LIKE_NO_ESCAPE. A pattern ending in the escape character
// matches nothing. Negative lengths count as 0.
int utLikeMatch(const char* text, int textLength, const char* pattern, int patternLength, int escape);

// Double-byte text: the same, by characters (a lead byte 0x81-0xFE and the
// byte after it are one character; a lead byte that is the last byte of its
// text stands alone).
int utLikeMatchDbcs(const char* text, int textLength, const char* pattern, int patternLength, int escape);
