/* A C program's use of the public header: allocation, an information call
 * that needs no connection, the function flags and the error of a refused
 * call, a connection option set before connecting, refused connect and
 * statement calls, through the shared library. */
#include <string.h>

#include "cli/include/qvapi.h"
#include "cli/include/qvapiut.h"

int qvapiHeaderProbe(char* version, int size, char* state);

int qvapiHeaderProbe(char* version, int size, char* state) {
    HENV henv = SQL_NULL_HENV;
    HDBC hdbc = SQL_NULL_HDBC;
    HSTMT hstmt = SQL_NULL_HSTMT;
    SDWORD timeout = 0;
    SWORD len = 0;
    UWORD flags[SQL_API_ALL_FUNCTIONS_SIZE];
    SDWORD native = 0;
    UCHAR msg[SQL_MAX_MESSAGE_LENGTH];
    UCHAR dummy[8];
    int bad = 0;
    if (SQLAllocEnv(&henv) != SQL_SUCCESS) return 1;
    if (SQLAllocConnect(henv, &hdbc) != SQL_SUCCESS) return 2;
    if (SQLGetInfo(hdbc, SQL_DRIVER_ODBC_VER, version, (SWORD)size, &len) != SQL_SUCCESS) bad = 3;
    if (!bad && SQLGetFunctions(hdbc, SQL_API_ALL_FUNCTIONS, flags) != SQL_SUCCESS) bad = 4;
    if (!bad && (flags[SQL_API_SQLBINDPARAMETER] != 1 || flags[SQL_API_SQLBROWSECONNECT] != 0)) bad = 5;
    if (!bad && SQLGetInfo(hdbc, SQL_DBMS_NAME, dummy, sizeof dummy, &len) != SQL_ERROR) bad = 6;
    if (!bad && SQLError(henv, hdbc, SQL_NULL_HSTMT, (UCHAR*)state, &native, msg, sizeof msg, &len) != SQL_SUCCESS)
        bad = 7;
    if (!bad && strcmp(utRetCode(5305), (const char*)msg) != 0) bad = 8;
    if (!bad && SQLSetConnectOption(hdbc, SQL_LOGIN_TIMEOUT, 10) != SQL_SUCCESS) bad = 11;
    if (!bad && (SQLGetConnectOption(hdbc, SQL_LOGIN_TIMEOUT, &timeout) != SQL_SUCCESS || timeout != 10)) bad = 12;
    if (!bad && SQLConnect(hdbc, (UCHAR*)"ABCDEFGHIJKLMNOPQRS", SQL_NTS, NULL, 0, NULL, 0) != SQL_ERROR) bad = 13;
    if (!bad && SQLAllocStmt(hdbc, &hstmt) != SQL_ERROR) bad = 14;
    if (!bad && SQLTransact(henv, SQL_NULL_HDBC, SQL_COMMIT) != SQL_SUCCESS) bad = 15;
    if (!bad && SQLDisconnect(hdbc) != SQL_ERROR) bad = 16;
    if (SQLFreeConnect(hdbc) != SQL_SUCCESS && !bad) bad = 9;
    if (SQLFreeEnv(henv) != SQL_SUCCESS && !bad) bad = 10;
    return bad;
}
