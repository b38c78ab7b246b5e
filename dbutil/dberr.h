// The process-wide last-error record and the capture step that every call
// of this library performs right after each client call.
#pragma once
#include <cstdint>

#include "cli/include/qvapi.h"

struct LastErrorRecord {
    char sqlState[16];
    std::int32_t nativeCode;
    char message[256];
    std::int16_t messageLength;  // filled by SQLError, read by nobody
};

// All zero at load; one for the process, unlocked (one calling thread).
extern LastErrorRecord gLastError;

// 0, 1 and 99 let a routine go on; anything else (100 included) ends it.
inline bool InSuccessSet(RETCODE rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NEED_DATA;
}

// A non-zero rc copies the client's diagnostic for the given handles into
// the record; when SQLError itself fails the message reads "Error of
// SQLError" with native code 0. Returns rc.
RETCODE CaptureError(RETCODE rc, HENV henv, HDBC hdbc, HSTMT hstmt);

// The record takes one of this library's own messages, native code 0.
void SetOwnError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text of an allocation failure.
constexpr const char* MSG_MEMORY = "Memory allocation error";
