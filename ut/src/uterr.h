// The error table: for every code its symbolic name, message text, ODBC
// return code and SQLSTATE, and the message file "qverr.msg" through which
// the texts can be replaced without rebuilding. Every library that carries
// the utility library has its own copy of the loaded state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ut/src/utexport.h"

// One row of the error table. Rows live in memory only.
struct ErrorTable {
    std::int32_t code;
    const char* name;        // RTN_OK, ERR_..., WAR_... or WARN_...
    const char* message;     // English, no final full stop
    std::int32_t retCode;    // 0, 1, 99, 100, -1 or -2 (-999 on the end row)
    char sqlState[6];        // five characters and a NUL
    std::int16_t mappedCode; // -1, or the code whose row stands in for this one
    std::int16_t detail;     // 1: diagnostics append the error's detail text
};

// The built-in rows in table order, closed by the end row (code -999,
// ERR_NO_SUCH_ERROR). utErrBuiltinCount counts the end row too.
extern const ErrorTable utErrBuiltin[];
extern const std::size_t utErrBuiltinCount;

// Code of the end row that closes every table.
constexpr std::int32_t UT_ERR_END_CODE = -999;
// Message of utRetCode for a code without a row.
constexpr const char* UT_ERR_NO_SUCH_TEXT = "No such error code !!!!";
// Bytes a utGetWinDir buffer needs: a directory of up to 63 characters, the
// separator and the NUL.
constexpr std::size_t UT_WINDIR_SIZE = 65;
// Name of the message file.
constexpr const char* UT_ERR_MSG_FILE = "qverr.msg";
// A path of the message-file search is cut to this many characters.
constexpr std::size_t UT_ERR_PATH_MAX = 79;
// A line of the message file is read up to this many characters; the rest
// of a longer line is skipped.
constexpr std::size_t UT_ERR_LINE_MAX = 255;
// Size of one text block that holds replacement messages (one byte spare).
constexpr std::size_t UT_ERR_TEXT_BLOCK = 4096;

extern "C" {

// Diagnostic of a code. Loads the table on first use. sqlState (6 bytes or
// more), nativeCode and message receive the row used: the code's own row, or
// the row of its mapped code (mappedFlag 1). Codes 9000-9100 without a row
// give "S1000" and "Error happens during system call, errno is N" (N = code -
// 9000; valid until the next call). Returns 0, or 8062 (ERR_UT_INTERNAL)
// when the code, or its mapped code, has no row: nativeCode then receives
// that code and the other texts are left alone. Any out pointer may be null.
int utErrInfo(int code, char* sqlState, int* nativeCode, const char** message, int* detailFlag,
              int* mappedFlag);

// The ODBC return code of a code's row, after following its mapped code, in
// *out. An unknown code gives -1 and result 0; a mapped code without a row
// gives -1 and 8062. Reads the rows in use and never loads.
int utErrMapCode(int code, int* out);

// The message of a code's row, or "No such error code !!!!". Loads the table
// on first use.
UT_EXPORT const char* utRetCode(int code);

// The Windows directory followed by the path separator, in buf (size bytes,
// at most UT_WINDIR_SIZE are used). A directory that does not fit gives ""
// rather than a cut path. Always returns 0.
int utGetWinDir(char* buf, std::size_t size = UT_WINDIR_SIZE);

// Loads the message file over the built-in texts, once per process whatever
// the outcome; later calls do nothing. Every failure is silent. Returns 0.
int utErrLoad(void);

}  // extern "C"

// The rows in use: the built-in rows until the first load, then the loaded
// copy.
const ErrorTable* utErrRows();

// Tests only: frees the loaded copy and its texts and makes the next
// utErrInfo or utRetCode load again.
void utErrResetForTest();
