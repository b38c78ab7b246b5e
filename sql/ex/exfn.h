// The built-in SQL functions: the table that finds their code by name, the
// declarations a new database receives for them, and the services of the
// session and the storage engine that some of them need.
//
// Every built-in follows the calling contract of library functions (see
// qvudf.h and utfunc.h): it gets the argument count and the first argument
// cell of the frame, writes its result through utFnResult and returns 0 or
// an error code. The function registry registers a built-in from its table
// row (name and code) and the types of its declaration.
#pragma once
#include <cstdint>

#include "ut/src/utfunc.h"

// ---------------------------------------------------------------------------
// The table

struct BuiltinFunction {
    const char* name;     // upper case, at most 18 characters
    UtFunction fn;
};

constexpr int BUILTIN_COUNT = 107;
constexpr int BUILTIN_NAME_MAX = 18;

// The 107 rows, sorted by name in plain byte order.
extern const BuiltinFunction BuiltinFunctionTable[BUILTIN_COUNT];

// The code of the built-in named name (compared on at most its first 18
// characters, up to the first blank; case-sensitive), or null.
UtFunction builtinLookup(const char* name);

// The 107 "CREATE BUILTIN FUNCTION libbd.NAME(parameters) RETURNS type"
// statements in table order, then "CREATE SYNONYM SYSUSERFUNC FOR
// SYSUSERFUNCVIEW". A new database runs them in order.
constexpr int BUILTIN_DECLARATION_COUNT = BUILTIN_COUNT + 1;
extern const char* const BuiltinFunctionDeclarations[BUILTIN_DECLARATION_COUNT];

// The library name of the built-ins in the function catalog.
constexpr const char* BUILTIN_LIBRARY = "libbd";

// ---------------------------------------------------------------------------
// Services for the functions that ask about the session, the database or its
// file objects. The evaluation context of the frame is the block on whose
// behalf the expression runs; its first four bytes are its mark: "SCMD" for
// a statement of the SQL engine, "CACA" for a scan control block of the
// storage engine. Each kind of block has its own services; the executor and
// the storage engine install them, tests install doubles. Every routine
// returns 0 or an error code, which the function returns unchanged.
struct ExFnServices {
    // The database name (at most cap bytes, no terminator needed) and its length.
    int (*databaseName)(void* context, char* out, int cap, int* length);
    // The current user name, 8 characters.
    int (*userName)(void* context, char out[8]);
    // The file name recorded for the file object blobId, at most cap bytes.
    int (*fileName)(void* context, const unsigned char blobId[8], char* out, int cap, int* length);
    // The size of the file object in bytes.
    int (*fileLength)(void* context, const unsigned char blobId[8], std::int32_t* length);
    // Sets the message parameter of the error the function is about to return.
    void (*errorParam)(void* context, const char* text);
};

enum ExFnContextKind : int {
    EX_FN_CTX_SQL = 0,      // mark "SCMD"
    EX_FN_CTX_ENGINE = 1,   // mark "CACA"
    EX_FN_CTX_KINDS = 2,
};

// Installs the services of one kind of context (null removes them).
void exFnSetServices(int kind, const ExFnServices* services);

// The storage engine's clock: seconds since 1970 and microseconds; 0 or a code.
using ExTimeOfDayFn = int (*)(std::int64_t* seconds, std::int32_t* microseconds);
void exFnSetTimeOfDay(ExTimeOfDayFn fn);

// Seeds the generator behind RAND (process-wide; every connect reseeds it).
void exRandSeed(std::uint32_t seed);
// The next number of the generator, 0 to 32767.
std::int32_t exRandNext();
