// Text routines for fixed-width blank-padded names and for single- or
// double-byte text: copy, compare, trim, case folding, unquoting, identifier
// tests, list items, hexadecimal digits, and the process-wide character-set
// code. In double-byte text a lead byte 0x81-0xFE and the byte after it are
// one character; 0x80 and 0xFF are single-byte characters.
// The LIKE matchers are declared in utlike.h, the substring search in utkmp.h.
#pragma once
#include <cstdint>

#include "ut/src/utexport.h"

// 1 when b is a lead byte of a double-byte character.
constexpr bool utIsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// The character-set code of the process (DB_LCODE: 0 single-byte text,
// 1 double-byte text). It starts as 1, the configuration default; any value
// other than 0 counts as double-byte.
void utSetCharSetCode(int code);
int utCharSetCode();

// Copies src into the n-byte field dst up to its NUL (a null src copies
// nothing) and fills the rest of the field with pad. Writes no terminator.
void utStrPadCopy(char* dst, const char* src, int n, char pad);

// Length of the first n bytes of text without trailing blanks; also stored
// into *out when out is not null.
int utTrimLen(const char* text, int n, std::int16_t* out);

// Length of the first n bytes of a field without trailing blanks and NULs.
int utFieldLen(const char* text, int n);

// 1 when text[position .. n-1] holds only blanks (also when position >= n);
// 0 when it does not, or when position is 0 or below (nothing was matched).
int utIsBlankTail(const char* text, int n, int position);

// Equality of two names of at most n bytes under blank padding: a NUL ends a
// text and the rest of the other, up to n, must then be blanks. 0 when equal;
// otherwise n - 1 when a still holds a non-blank after b has ended, else 1 - n.
// Null texts count as empty.
int utStrCmpPad(const char* a, const char* b, int n);

// Copies at most n bytes of src into dst, "a"-"z" upper-cased (not the trail
// byte of a double-byte character); writes a NUL after the copy when src
// ended before n. Returns dst.
char* utStrUpperN(const char* src, char* dst, int n);

// Case folding of length bytes of src into dst (dst may be src). Length 0
// means the whole of src up to its NUL, and dst is then NUL-terminated.
// The trail byte of a double-byte character is never folded. Returns the
// number of bytes folded. Exported by the client API library.
extern "C" UT_EXPORT int utStrUpper(const char* src, char* dst, int length);
extern "C" UT_EXPORT int utStrLower(const char* src, char* dst, int length);

// Unquotes a NUL-terminated text in place: for 'abc' (at least two bytes,
// quote first and last) *text moves past the opening quote, the closing quote
// is cut and every doubled quote inside becomes one; returns 0. Returns -1 and
// leaves the text alone when it is not so quoted, is exactly three quotes, or
// holds an inner quote that is not doubled.
int utUnquote(char** text);

// 0 when the first n bytes are letters A-Z a-z, digits, "_" or double-byte
// characters; 1 at the first other byte (also a lead byte whose trail byte
// would lie at or past n).
int utIsIdentifier(const char* text, int n);

// The base name of a source path (after its last "/" or "\\"; "unknown" for a
// null path) into out, cut or blank-padded to 10 bytes, out[11] = NUL; out[10]
// is left as it was. out holds at least 12 bytes.
void utSrcFileName(char* out, const char* path);

// Four blank-separated decimal integers, each with an optional "-", into
// *a .. *d (none of them may be null); returns the fourth. A number that is
// missing or malformed reads as 0; a value out of 32-bit range is clamped.
int utScanInts(const char* text, int* a, int* b, int* c, int* d);

// Cuts the next item of a comma-separated NUL-terminated list in place.
// *cursor is the list position (advanced past the item and its comma), *item
// becomes the item (pointing into the list) or null at the end of the list.
// An item in single quotes may hold commas; its quotes are cut, a doubled
// quote inside stays doubled. Blanks, tabs and line feeds around items are
// dropped. 0, or 5308 ERR_INV_ARG_VAL for a missing closing quote, a lone
// quote inside an item, or anything but a comma after a quoted item.
int utNextListItem(char** cursor, char** item);

// n hexadecimal digits (either case) into n / 2 bytes at out, which has room
// for outCap bytes; *outLength gets the byte count. 0; 6012 ERR_QUOTE_NO_HEX
// when n <= 0; 6013 ERR_ODD_NUM_HEX for an odd n; 8032 ERR_UT_INV_HEX for a
// character that is no hexadecimal digit; 5338 ERR_EXCEED_BUF when n / 2
// exceeds outCap. Nothing is written to *outLength on an error.
int utHexToBin(const char* text, int n, unsigned char* out, int outCap, int* outLength);
