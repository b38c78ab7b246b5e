// The session's function registry as the binder resolves calls through it:
// one entry per function (built-in or from a function library) with its
// parameter and result types. The registry lives in the session heap at the
// session level; entries are added from SYSUSERFUNC rows (at connect, and by
// CREATE FUNCTION) and looked up by name, the entry added last winning.
#pragma once
#include <cstdint>

#include "sql/qt/qtnode.h"

struct SDCB;

constexpr int UDF_MAX_PARAMS = 8;
constexpr int UDF_BUCKETS = 127;
constexpr int UDF_TYPE_TEXT = 14;              // one "%2d %4d %2d %2d " type text
constexpr int UDF_ROW_MAX = 4 + 18 + 18 + UDF_TYPE_TEXT + UDF_TYPE_TEXT * UDF_MAX_PARAMS;   // 166

// A parameter or result type.
struct UdfType {
    std::uint32_t precision;
    std::uint16_t scale;
    std::uint16_t type;           // SDT code
    std::uint32_t length;
};

struct UdfEntry {
    void* function;               // what the evaluator calls; null while unresolved
    void* library;                // the loaded library; null for a built-in
    UdfType params[UDF_MAX_PARAMS];
    UdfType result;
    std::uint16_t paramCount;     // 0 to 8
    std::uint8_t mode;            // 1 built-in
    char name[QT_NAME_LEN + 1];   // cut at its first blank, NUL-terminated
    char libName[QT_NAME_LEN + 1];
    // What a compiled expression reads of the function.
    QtFuncDesc desc;
    std::int16_t argSdt[UDF_MAX_PARAMS];
    UdfEntry* next;               // bucket chain
};

struct UdfRegistry {
    UdfEntry* buckets[UDF_BUCKETS];
    std::int32_t count;
};

// The session's registry, created empty when it has none; 0 or the heap's
// code.
int udfCreateRegistry(SDCB* s);
// Forgets the registry (its memory goes with the session level).
void udfFreeRegistry(SDCB* s);

// The bucket of a name: the sum of its bytes (up to the first blank or NUL,
// at most 18) as signed characters.
int udfHashName(const char* name);

// Adds the function of a SYSUSERFUNC row (MODE and NUM_COL as 16-bit words,
// FILE_NAME 18, FUNC_NAME 18, RETURN_TYPE 14, then NUM_COL parameter type
// texts) of len bytes. A parameter count outside 0-8 is refused with 6536
// before any type text is read, a row too short for its count with 6536
// too; 0 or the heap's code otherwise.
int udfRegisterRow(SDCB* s, const unsigned char* row, int len);

// The entry of a function name (at most 18 characters, trailing blanks not
// significant; the registry holds names in upper case): 0 and *out, or 6534
// ERR_INVALID_FUNCTION (also without a registry).
int udfResolve(SDCB* s, const char* name, UdfEntry** out);
