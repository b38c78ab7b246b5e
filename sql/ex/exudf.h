// The session's function registry: one entry per function (built-in, or
// exported by a function library) with its parameter and result types, in
// a hash table of the session heap at the session level. It is built at
// connect from the SYSUSERFUNC rows, extended by CREATE FUNCTION and freed
// at disconnect with the libraries it loaded. The binder resolves the calls
// of a statement through it; compiled expression programs are rebound to
// the session's entries by function name.
//
// A compiled program names a function by the index of its call descriptor
// in this process's descriptor table (utFnAddDesc), never by an address:
// each entry registers its descriptor beside its SQL types, and rebinding
// writes the index of the current process into the program.
#pragma once
#include <cstdint>

#include "sql/qt/qtnode.h"
#include "ut/src/utfunc.h"

struct SDCB;
struct HashTable;
struct PredBlock;

constexpr int UDF_MAX_PARAMS = 8;
constexpr int UDF_BUCKETS = 127;
constexpr int UDF_NAME_LEN = QT_NAME_LEN;      // function and library names
constexpr int UDF_TYPE_TEXT = 14;              // one "%2d %4d %2d %2d " type text
constexpr int UDF_ROW_MAX = 4 + 18 + 18 + UDF_TYPE_TEXT + UDF_TYPE_TEXT * UDF_MAX_PARAMS;   // 166
constexpr int UDF_MODE_BUILTIN = 1;

// A parameter or result type as the catalog row gives it.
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
    char name[UDF_NAME_LEN + 1];  // cut at its first blank, NUL-terminated
    char libName[UDF_NAME_LEN + 1];
    // What a compiled expression reads of the function: desc.index is the
    // call descriptor's index in this process (-1 while unresolved).
    QtFuncDesc desc;
    std::int16_t argSdt[UDF_MAX_PARAMS];
};

struct UdfRegistry {
    HashTable* table;
};

// Builds the session's registry from every SYSUSERFUNC row: seeds RAND
// with the time in seconds modulo 37, creates the table and registers row
// after row. A row that fails is skipped and the others are registered;
// the scan is closed and the result is 71 (ERR_LOAD_LIB_WARNING) once when
// any row failed. A session that has a registry keeps it (0). Other codes:
// the heap's, or the engine's open or fetch result.
int udfCreateRegistry(SDCB* s);
// Releases every library the registry loaded (as often as it was loaded)
// and clears the session's registry; its memory goes with the session
// level. 0.
int udfFreeRegistry(SDCB* s);
// The registry of a session that has none yet, empty; 0 or the heap's code.
int udfEnsureRegistry(SDCB* s);

// The bucket of a name: the sum of its bytes (up to the first blank or NUL,
// at most 18) as signed characters, modulo 127.
int udfHashName(const char* name);

// Adds the function of a SYSUSERFUNC row (MODE and NUM_COL as 16-bit words,
// FILE_NAME 18, FUNC_NAME 18, RETURN_TYPE 14, then NUM_COL parameter type
// texts) of len bytes: a built-in (MODE 1) is found by name in the compiled
// table without touching the file system, a library function by name in
// its library (udfLoadLibrary). A parameter count outside 0-8 or a row too
// short for its count gives 6536 before any type text is read; 6535 when
// the library does not load; 6534 when the function is not found; 0, the
// heap's code, or the descriptor table's 10105 otherwise.
int udfRegisterRow(SDCB* s, const unsigned char* row, int len);
// Adds the entry of a row whose function is already in hand (fn, and the
// library that exports it or null), with udfRegisterRow's checks of the
// row. Null fn leaves the entry unresolved: udfResolve completes it from
// its catalog row.
int udfAddEntry(SDCB* s, const unsigned char* row, int len, UtFunction fn, void* library);

// The entry of a function name (at most 18 characters, trailing blanks not
// significant; the registry holds names in upper case): 0 and *out; 6534
// (ERR_INVALID_FUNCTION, also without a registry); 6535 when the function
// of an unresolved entry has lost its library; 6104 for an entry that lost
// its function or a lookup predicate that does not compile.
int udfResolve(SDCB* s, const char* name, UdfEntry** out);

// The SYSUSERFUNC row whose FUNC_NAME is name, into row (UDF_ROW_MAX
// bytes). The name is quoted at its fixed width, never formatted into the
// predicate. 0 with the row; 6534 when there is none; 6104 when the
// predicate does not compile.
int udfReadFunctionRow(SDCB* s, const char* name, unsigned char* row);

// The library called name (letters, digits and underscores, at most 18,
// cut at its first blank): directory/name.so, or the system folder's
// name.so when there is no directory or that load fails. Null for mode 1
// (a built-in has no library), for a name of any other characters (no load
// is tried), or when neither file loads.
void* udfLoadLibrary(const char* directory, const char* name, int mode);
// Releases a library udfLoadLibrary gave (null: nothing).
void udfFreeLibrary(void* library);
// The function called name (cut at its first blank, at most 18) exported
// by library, or null.
UtFunction udfGetProc(void* library, const char* name);

// Rebinds the function calls of one compiled program to the session's
// entries: the reference item of every call gets the index of the call
// descriptor of the function of that name (a column's range check, see
// exstorechk.h, by its own name). A call whose function does not
// resolve keeps its item, so that the failure shows when the statement is
// bound or run. A null or malformed program is left alone. Always 0.
int udfBindCalls(SDCB* s, PredBlock* program);
// Rebinds every program of a list of 16-bit signed offsets relative to
// the list: element 0 and elements 1 to count, 0 for none; a negative
// element names two programs, the second right behind the first (at the
// first one's length).
void udfBindProgram(SDCB* s, std::int16_t* list, int count);

// The connect's part of the functions: the session services below, then
// the session's registry (udfCreateRegistry's result). The disconnect's
// part is udfFreeRegistry.
int udfConnectSession(SDCB* s);

// Installs what the built-ins need of the SQL engine's sessions, for every
// statement evaluated in this process: the user and database services of
// the statement context ("SCMD") and the storage engine's clock for NOW.
// Called by the connect; installing again changes nothing.
void udfInstallSessionServices();
