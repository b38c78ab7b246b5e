// SQL through the client library's calls for tests that run a real database
// end to end: statements run directly, a count read back, the native code
// of a handle's last error, and a database created with a table of rows
// that a test splits into committed and uncommitted ones.
#pragma once
#include <cstring>
#include <string>

#include "cli/include/qvapi.h"

namespace tusql {

inline UCHAR* text(const char* s) { return reinterpret_cast<UCHAR*>(const_cast<char*>(s)); }

// The native code of the connection's last error (0 when none).
inline SDWORD native(HDBC dbc, HSTMT st = SQL_NULL_HSTMT) {
    UCHAR state[6] = {};
    UCHAR msg[256] = {};
    SDWORD n = 0;
    SQLError(SQL_NULL_HENV, dbc, st, state, &n, msg, sizeof msg, nullptr);
    return n;
}

// Runs sql on a statement of its own; true when it succeeded.
inline bool exec(HDBC dbc, const std::string& sql) {
    HSTMT st = SQL_NULL_HSTMT;
    if (SQLAllocStmt(dbc, &st) != SQL_SUCCESS) return false;
    const RETCODE rc = SQLExecDirect(st, text(sql.c_str()), SQL_NTS);
    SQLFreeStmt(st, SQL_DROP);
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// The one integer that sql selects; -1 when it cannot be had.
inline long count(HDBC dbc, const std::string& sql) {
    HSTMT st = SQL_NULL_HSTMT;
    if (SQLAllocStmt(dbc, &st) != SQL_SUCCESS) return -1;
    SDWORD v = -1;
    SDWORD len = 0;
    long out = -1;
    if (SQLExecDirect(st, text(sql.c_str()), SQL_NTS) == SQL_SUCCESS && SQLFetch(st) == SQL_SUCCESS &&
        SQLGetData(st, 1, SQL_C_LONG, &v, sizeof v, &len) == SQL_SUCCESS)
        out = v;
    SQLFreeStmt(st, SQL_DROP);
    return out;
}

// Connects dbc as SYSADM with the empty password; the call's result.
// In-process the client starts a database that is not running by itself;
// over TCP start asks for the start (connect mode 1).
inline RETCODE connect(HDBC dbc, const char* database, bool start = false) {
    if (start && SQLSetConnectOption(dbc, 1402, 1) != SQL_SUCCESS) return SQL_ERROR;
    return SQLConnect(dbc, text(database), SQL_NTS, text("SYSADM"), SQL_NTS, text(""), SQL_NTS);
}

// Creates database with the table T (ID INTEGER, TAG CHAR(8)) through a
// connection of its own that shuts it down at its disconnect; true when
// all of it worked.
inline bool createWithTable(HENV env, const char* database) {
    HDBC maker = SQL_NULL_HDBC;
    if (SQLAllocConnect(env, &maker) != SQL_SUCCESS) return false;
    bool ok = SQLSetConnectOption(maker, 1402, 2) == SQL_SUCCESS && SQLSetConnectOption(maker, 1403, 1) == SQL_SUCCESS &&
              connect(maker, database) == SQL_SUCCESS && exec(maker, "CREATE TABLE T (ID INTEGER, TAG CHAR(8))");
    if (SQLDisconnect(maker) != SQL_SUCCESS) ok = false;
    SQLFreeConnect(maker);
    return ok;
}

// Inserts rows first..first+n-1 tagged tag on dbc (in its transaction).
inline bool insertRows(HDBC dbc, int first, int n, const char* tag) {
    for (int i = first; i < first + n; ++i)
        if (!exec(dbc, "INSERT INTO T VALUES (" + std::to_string(i) + ", '" + tag + "')")) return false;
    return true;
}

}  // namespace tusql
