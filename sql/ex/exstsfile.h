// The statistics file: a text file of LF-ended lines (a CR before the LF is
// accepted), each empty or a key line: an 8-character key field, "= " and
// the value. This module turns the catalog's 8-byte low and high value
// images into their texts and back, reads and splits key lines and reads
// the numbers. The file's content is untrusted: every reader answers a code
// for text it cannot take, never reads or writes past its buffers.
#pragma once
#include <cstdint>
#include <cstdio>

// The key codes, as the file's key table numbers them.
enum StatKey : int {
    STK_DBNAME = 1, STK_TBOWNER, STK_TBNAME, STK_TBPAGES, STK_TBROWS, STK_TBAVLEN,
    STK_CONAME, STK_COTYPE, STK_CODIST, STK_COAVLEN, STK_COLOW, STK_COHIGH,
    STK_IXNAME, STK_IXPAGES, STK_IXLEVEL, STK_IXLEAF, STK_IXDIST, STK_IXDISTC1, STK_IXCOUNT,
};
constexpr int EX_STS_KEYS = 19;
// The key field of code k (1-19): 8 characters, blank-padded.
const char* exStatKeyField(int code);

constexpr int EX_STS_IMAGE = 8;           // bytes of a low or high value image
constexpr int EX_STS_VALUE_TEXT = 89;     // a value text: 88 characters and the NUL
constexpr int EX_STS_LINE = 100;          // a line: 99 characters and the NUL

// The text of a low or high value image by the column's type code, length
// and scale (precision is not used); text holds EX_STS_VALUE_TEXT bytes.
// 7101 for an integer or float length the image cannot have, 8052 for a
// timestamp image that is no valid number.
int exStatFormatValue(int type, int length, int precision, int scale, const unsigned char* value, char* text);

// The next known key line: 0 with its code and value (EX_STS_LINE bytes),
// 7104 at the end of the file, 7105 for a key line without "=". lineCount
// counts every line read, blank and comment lines included.
int exStatReadLine(std::FILE* file, std::uint32_t* lineCount, int* code, char* value);
// Splits a line in place: the line ends at its first "//"; key is where its
// first non-blank starts, value after the first "=" with leading blanks
// skipped, or null without "=". Key and value are not trimmed here.
void exStatSplitLine(char* line, char** key, char** value);

// A value text into the 8-byte image of a column of that type and length.
int exStatParseValue(int type, int length, unsigned char* image, const char* text);
int exStatParseInt(const char* text, std::int32_t* value);
// An integer figure: -1 (never gathered) or more.
int exStatParseCount(const char* text, std::int32_t* value);
int exStatParseFloat(const char* text, double* value);
// n bytes from up to 2n hexadecimal digits, high half first; zero-filled.
int exStatParseHex(const char* text, unsigned char* bytes, int n);
