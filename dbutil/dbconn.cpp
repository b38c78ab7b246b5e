// Plain connections: create a database, connect, disconnect, shut a
// database down, and the client's connect options with error capture.
#include "dbutil/dberr.h"
#include "dbutil/include/qvut.h"

namespace {

// Connect options of the client that these calls write.
constexpr UWORD OPT_CONNECT_MODE = 1402;   // 2: the connect creates the database
constexpr UWORD OPT_SHUTDOWN = 1403;       // 1: the disconnect shuts the database down
constexpr UWORD OPT_1113 = 1113;

// Allocates the environment when the caller's variable holds none, and a
// connection on it. allocatedEnv tells whether this call made the
// environment; envFailed that it could not.
RETCODE allocateConnection(HENV* henv, HDBC* hdbc, bool* allocatedEnv, bool* envFailed) {
    *hdbc = SQL_NULL_HDBC;
    *allocatedEnv = false;
    *envFailed = false;
    if (*henv == SQL_NULL_HENV) {
        RETCODE rc = SQLAllocEnv(henv);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            SetOwnError("%s", MSG_MEMORY);
            *envFailed = true;
            return rc;
        }
        *allocatedEnv = true;
    }
    return CaptureError(SQLAllocConnect(*henv, hdbc), *henv, SQL_NULL_HDBC, SQL_NULL_HSTMT);
}

// After a failed step: the environment this call made is offered back
// first, which the client refuses while it still holds the connection, and
// then the connection goes.
void cleanUp(HENV* henv, HDBC* hdbc, bool allocatedEnv) {
    if (allocatedEnv && SQLFreeEnv(*henv) == SQL_SUCCESS) *henv = SQL_NULL_HENV;
    if (*hdbc != SQL_NULL_HDBC) {
        SQLFreeConnect(*hdbc);
        *hdbc = SQL_NULL_HDBC;
    }
}

UCHAR* text(const char* s) { return reinterpret_cast<UCHAR*>(const_cast<char*>(s != nullptr ? s : "")); }

}  // namespace

extern "C" {

RETCODE GetConnectOption(HDBC hdbc, UWORD option, PTR value) {
    return CaptureError(SQLGetConnectOption(hdbc, option, value), SQL_NULL_HENV, hdbc, SQL_NULL_HSTMT);
}

RETCODE SetConnectOption(HDBC hdbc, UWORD option, UPTRWORD value) {
    return CaptureError(SQLSetConnectOption(hdbc, option, value), SQL_NULL_HENV, hdbc, SQL_NULL_HSTMT);
}

RETCODE CreateDB(const char* name, HENV* henv, HDBC* hdbc) {
    bool allocatedEnv = false, envFailed = false;
    RETCODE rc = allocateConnection(henv, hdbc, &allocatedEnv, &envFailed);
    if (envFailed) return rc;
    if (InSuccessSet(rc))
        rc = CaptureError(SQLSetConnectOption(*hdbc, OPT_CONNECT_MODE, 2), *henv, *hdbc, SQL_NULL_HSTMT);
    if (InSuccessSet(rc))
        rc = CaptureError(SQLConnect(*hdbc, text(name), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS), *henv,
                          *hdbc, SQL_NULL_HSTMT);
    if (!InSuccessSet(rc)) cleanUp(henv, hdbc, allocatedEnv);
    return rc;
}

RETCODE ConnectDB(const char* name, const char* user, const char* password, HENV* henv, HDBC* hdbc) {
    bool allocatedEnv = false, envFailed = false;
    RETCODE rc = allocateConnection(henv, hdbc, &allocatedEnv, &envFailed);
    if (envFailed) return rc;
    if (InSuccessSet(rc))
        rc = CaptureError(SQLConnect(*hdbc, text(name), SQL_NTS, text(user), SQL_NTS, text(password), SQL_NTS),
                          *henv, *hdbc, SQL_NULL_HSTMT);
    if (InSuccessSet(rc)) rc = SetConnectOption(*hdbc, OPT_1113, 0);
    if (!InSuccessSet(rc)) cleanUp(henv, hdbc, allocatedEnv);
    return rc;
}

RETCODE DisconnectDB(HENV* henv, HDBC* hdbc) {
    RETCODE rc = SQLDisconnect(*hdbc);
    // The diagnostic is read without the fallback text of the capture step.
    if (rc != SQL_SUCCESS)
        SQLError(*henv, *hdbc, SQL_NULL_HSTMT, reinterpret_cast<UCHAR*>(gLastError.sqlState),
                 &gLastError.nativeCode, reinterpret_cast<UCHAR*>(gLastError.message), sizeof gLastError.message,
                 &gLastError.messageLength);
    gLastError.message[sizeof gLastError.message - 1] = '\0';
    SQLFreeConnect(*hdbc);
    return rc;
}

RETCODE TerminateDB(HENV* henv, HDBC* hdbc) {
    RETCODE rc = CaptureError(SQLSetConnectOption(*hdbc, OPT_SHUTDOWN, 1), *henv, *hdbc, SQL_NULL_HSTMT);
    if (!InSuccessSet(rc)) return rc;
    rc = CaptureError(SQLDisconnect(*hdbc), *henv, *hdbc, SQL_NULL_HSTMT);
    if (!InSuccessSet(rc)) return rc;
    SQLFreeConnect(*hdbc);
    return rc;
}

}  // extern "C"
