// The lexical scanner of SQL text: one token per call (operators and
// punctuation, identifiers, quoted identifiers, strings, numbers and typed
// constants), with the constant converted into its value at once. Also the
// quoting of names for output.
//
// The scanner reads untrusted text. Every token comes back with a kind and
// either a value or an error code in the token record; it never writes past
// the value area the caller handed over and never reads past the last index.
#pragma once
#include <cstdint>
#include <cstring>

#include "ut/src/utexport.h"

// Character classes, one per byte (lxCharClass). Punctuation classes equal
// the kind of their one-character token.
enum LxCharClassCode : std::uint16_t {
    LXC_END = 0,       // NUL, and every read past the last character
    LXC_OTHER = 1,     // blank, control characters, & [ \ ] ^ ` { | } ~, 0x7F-0xFF
    LXC_COLON = 2,
    LXC_COMMA = 3,
    LXC_DOT = 4,
    LXC_EQ = 5,
    LXC_GT = 7,
    LXC_LT = 9,
    LXC_LPAREN = 10,
    LXC_MINUS = 11,
    LXC_EXCL = 13,
    LXC_PERCENT = 14,
    LXC_PLUS = 15,
    LXC_QUESTION = 16,
    LXC_RPAREN = 17,
    LXC_SEMI = 18,
    LXC_SLASH = 19,
    LXC_STAR = 20,
    LXC_LETTER = 21,   // letters, "_", "#", "$", "@"
    LXC_DIGIT = 25,
    LXC_QUOTE = 26,    // '
    LXC_DQUOTE = 27,   // "
};

// The 256 character classes.
extern const std::uint16_t lxCharClass[256];

inline std::uint16_t lxClassOf(unsigned char c) { return lxCharClass[c]; }

// Token kinds (LxToken::kind).
enum LxKind : std::int16_t {
    LX_END = 0,          // end of text
    LX_SYNTAX = 1,       // a malformed number, suffix or braced constant (error 6002)
    LX_COLON = 2,
    LX_COMMA = 3,
    LX_DOT = 4,
    LX_EQ = 5,
    LX_GE = 6,           // >=
    LX_GT = 7,
    LX_LE = 8,           // <=
    LX_LT = 9,
    LX_LPAREN = 10,
    LX_MINUS = 11,
    LX_NE = 12,          // <> or !=
    LX_EXCL = 13,
    LX_PERCENT = 14,
    LX_PLUS = 15,
    LX_QUESTION = 16,
    LX_RPAREN = 17,
    LX_SEMI = 18,
    LX_SLASH = 19,
    LX_STAR = 20,
    LX_IDENT = 21,       // identifier; value = its characters
    LX_HEX = 22,         // hexadecimal constant; value = its bytes
    LX_DATE = 23,        // DATE constant; value = i32 day number
    LX_DEC = 24,         // decimal constant; value = i16 scale, sign, digits
    LX_INT = 25,         // integer constant; value = i32
    LX_STRING = 26,      // string; value = its characters
    LX_QIDENT = 27,      // quoted identifier; value = its characters
    LX_FLOAT = 28,       // floating-point constant; value = double
    LX_TIME = 29,        // TIME constant; value = i32 tenths of a millisecond
    LX_TIMESTAMP = 30,   // TIMESTAMP constant; value = 11-byte packed decimal
};
// An invalid character (class 1) comes back with error 6002 and the
// character's own code (1-255) as its kind, which may coincide with a kind
// above: always test the error before the kind.

// The value area must be at least this long whatever the maximum length: a
// decimal constant takes 2 + 1 + 17 bytes, a TIMESTAMP 11, a double 8.
constexpr std::int32_t LX_MIN_VALUE = 20;

// Source file named in the scanner's error records.
constexpr const char* LX_SOURCE_FILE = "ut/src/lxscan";

// The token record. The value lives in an area of the caller's (value,
// valueSize); bind it with lxTokenInit. The scanner stores into at most
// min(maximum length, valueSize) bytes for texts and names and refuses
// (6001) a fixed-size value that would not fit.
struct LxToken {
    std::int16_t kind;
    std::int32_t start;         // position of the first character
    std::int32_t end;           // position of the last character, or of the error
    std::int32_t length;        // bytes of the value (see LxKind); for a
                                // decimal the sign and digits, without the scale
    std::uint8_t isSigned;      // 1 when a number was written with a sign
    std::int16_t error;         // 0 or the error code
    std::int32_t line;          // line of the scanner that recorded the error
    std::int32_t values[3];     // error values (the bound that was crossed)
    const char* file;           // LX_SOURCE_FILE when an error is recorded
    char text[80];              // error detail text, NUL-terminated
    std::int32_t dateFormat;    // date input format of 'd' constants (caller)
    std::int32_t timeFormat;    // time input format of 't' and 'ts' constants (caller)
    unsigned char* value;       // the caller's value area
    std::int32_t valueSize;     // its size in bytes (at least LX_MIN_VALUE)
};

// Clears the token, binds the value area and sets the date and time formats
// to "try every format" (11 and 12); the caller may set its own afterwards.
void lxTokenInit(LxToken* tok, void* area, std::int32_t areaSize);

// A token with its own value area, for callers that want no separate buffer.
// Not copyable: the token points into the object.
template <std::int32_t N>
struct LxTokenArea {
    static_assert(N >= LX_MIN_VALUE, "value area too small");
    LxToken tok;
    unsigned char area[N];
    LxTokenArea() { lxTokenInit(&tok, area, N); }
    LxTokenArea(const LxTokenArea&) = delete;
    LxTokenArea& operator=(const LxTokenArea&) = delete;
};

// Reads the next token after *position (the index of the last character of
// the previous token, -1 at the start) of text[0 .. last]; maxLength bounds
// the value of strings, identifiers and hexadecimal constants; upper
// upper-cases identifiers ("a"-"z"). Stores the token's last position back
// into *position and returns it. At the end of the text the token is kind 0
// at position last + 1, and further calls return the same.
std::int32_t lxScanToken(const char* text, std::int32_t* position, std::int32_t last,
                         std::int32_t maxLength, int upper, LxToken* tok);

// Readers of a token's value (the area is not aligned).
inline std::int32_t lxTokInt(const LxToken& t) {
    std::int32_t v;
    std::memcpy(&v, t.value, 4);
    return v;
}
inline double lxTokDouble(const LxToken& t) {
    double v;
    std::memcpy(&v, t.value, 8);
    return v;
}
// Decimal constants: the scale, then length bytes of sign ("+" or "-") and
// digits ("0" for none) from lxTokDecText.
inline std::int16_t lxTokDecScale(const LxToken& t) {
    std::int16_t v;
    std::memcpy(&v, t.value, 2);
    return v;
}
inline const char* lxTokDecText(const LxToken& t) {
    return reinterpret_cast<const char*>(t.value) + 2;
}

// Writes name (NUL-terminated) into out as it is when it is a plain
// identifier (a class-21 character followed only by class-21 and class-25
// characters), else enclosed in quote with every quote inside doubled; out
// is NUL-terminated and needs 2 * strlen(name) + 3 bytes. 1 for a plain
// identifier, 0 otherwise. Exported by the client API library.
extern "C" UT_EXPORT int utGenIdStr(const char* name, char quote, char* out);

// The same with the double quote for the first length characters of name
// (fewer when a NUL comes first); *count (when not null) receives the number
// of quotes doubled. out needs 2 * length + 3 bytes.
int utQuoteIdStr(const char* name, int length, char* out, int* count);
