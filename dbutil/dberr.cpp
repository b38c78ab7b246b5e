// The last-error record, the capture step and the exports that read the
// record and turn codes into texts.
#include "dbutil/dberr.h"

#include <cstdarg>
#include <cstdio>

#include "cli/include/qvapiut.h"
#include "dbutil/dbmsg.h"
#include "dbutil/include/qvut.h"

LastErrorRecord gLastError = {};

RETCODE CaptureError(RETCODE rc, HENV henv, HDBC hdbc, HSTMT hstmt) {
    if (rc == SQL_SUCCESS) return rc;
    // Success with information and no-data are captured too: the record
    // then holds the client's warning although the call goes on.
    RETCODE er = SQLError(henv, hdbc, hstmt, reinterpret_cast<UCHAR*>(gLastError.sqlState),
                          &gLastError.nativeCode, reinterpret_cast<UCHAR*>(gLastError.message),
                          sizeof gLastError.message, &gLastError.messageLength);
    if (er != SQL_SUCCESS && er != SQL_SUCCESS_WITH_INFO) {
        std::snprintf(gLastError.message, sizeof gLastError.message, "%s", "Error of SQLError");
        gLastError.nativeCode = 0;
    }
    // Whatever the client wrote, the texts stay terminated within their fields.
    gLastError.sqlState[sizeof gLastError.sqlState - 1] = '\0';
    gLastError.message[sizeof gLastError.message - 1] = '\0';
    return rc;
}

void SetOwnError(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(gLastError.message, sizeof gLastError.message, format, ap);
    va_end(ap);
    gLastError.nativeCode = 0;
}

extern "C" {

SDWORD GetErrCode(void) { return gLastError.nativeCode; }

char* GetErrMsg(void) { return gLastError.message; }

const char* GetErrMsgWithCode(SDWORD code) { return utRetCode(code); }

const char* GetKputError(SDWORD code) {
    const auto wanted = static_cast<std::int16_t>(static_cast<std::uint16_t>(code & 0xFFFF));
    for (const MessageEntry& row : MessageTable)
        if (row.code == wanted || row.code == -999) return row.message;
    return MessageTable[MESSAGE_TABLE_ROWS - 1].message;
}

}  // extern "C"
