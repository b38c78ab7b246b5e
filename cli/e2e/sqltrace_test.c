/* The engine's diagnostics through the client library in-process: trace
 * letters set with connection option 1401 make a compile print its
 * executor-tree dump on the standard error stream, level 2 (letter # before
 * the letter) stops the statement with 6124 before anything runs, and
 * statement option 1104 then 1105 returns the plan text of a prepare. The
 * dumps go to the process that runs the engine, so this program runs
 * in-process only. */
#define _XOPEN_SOURCE 700
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cli/include/qvapi.h"
#include "tuwin.h"

/* Bits of the trace letter mask: "#QBOPETNMGCHAqbopetnmgcahvZzFf". */
#define TRACE_LEVEL2 (1L << 0) /* # */
#define TRACE_E (1L << 5)      /* E: executor tree */
#define TRACE_OFF_E (1L << 17) /* e */

static HENV env;
static HDBC dbc;

static RETCODE run(HSTMT st, const char* text) { return SQLExecDirect(st, (UCHAR*)text, SQL_NTS); }

static SDWORD nativeOf(HSTMT st) {
    char state[6];
    UCHAR msg[256];
    SDWORD native = 0;
    if (SQLError(env, dbc, st, (UCHAR*)state, &native, msg, sizeof msg, NULL) != SQL_SUCCESS) return 0;
    return native;
}

/* Runs text on st with the standard error stream going into a file; the
 * file's first bytes into out (terminated). The statement's result. */
static RETCODE runCapturing(HSTMT st, const char* text, char* out, size_t size) {
    char path[600];
    int saved, fd;
    RETCODE rc;
    ssize_t n;
    snprintf(path, sizeof path, "%s/stderr.txt", tuWinDir());
    fflush(stderr);
    saved = dup(2);
    fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (saved < 0 || fd < 0) {
        out[0] = '\0';
        return SQL_ERROR;
    }
    dup2(fd, 2);
    rc = run(st, text);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    lseek(fd, 0, SEEK_SET);
    n = read(fd, out, size - 1);
    out[n > 0 ? n : 0] = '\0';
    close(fd);
    return rc;
}

static int countRows(HSTMT st) {
    int n = 0;
    TU_CHECK(run(st, "SELECT ID FROM T3") == SQL_SUCCESS);
    while (SQLFetch(st) == SQL_SUCCESS) ++n;
    TU_CHECK(SQLFreeStmt(st, SQL_CLOSE) == SQL_SUCCESS);
    return n;
}

static void traceLetters(HSTMT st) {
    static char dump[65536];
    /* E at level 1: the dump, and the statement runs. */
    TU_CHECK(SQLSetConnectOption(dbc, 1401, TRACE_E) == SQL_SUCCESS);
    TU_CHECK(runCapturing(st, "INSERT INTO T3 VALUES (1, 'A')", dump, sizeof dump) == SQL_SUCCESS);
    TU_CHECK(strstr(dump, "Ex tree Dump") != NULL);
    TU_CHECK(strstr(dump, "EX_INSERT") != NULL);
    TU_CHECK(SQLSetConnectOption(dbc, 1401, TRACE_OFF_E) == SQL_SUCCESS);
    TU_CHECK(countRows(st) == 1);
    /* # then E: level 2 dumps and stops the statement before it runs. */
    TU_CHECK(SQLSetConnectOption(dbc, 1401, TRACE_LEVEL2 | TRACE_E) == SQL_SUCCESS);
    TU_CHECK(runCapturing(st, "INSERT INTO T3 VALUES (2, 'B')", dump, sizeof dump) == SQL_ERROR);
    TU_CHECK(nativeOf(st) == 6124);
    TU_CHECK(strstr(dump, "EX_INSERT") != NULL);
    /* e clears the field: nothing is printed and the statement runs. */
    TU_CHECK(SQLSetConnectOption(dbc, 1401, TRACE_OFF_E) == SQL_SUCCESS);
    TU_CHECK(runCapturing(st, "INSERT INTO T3 VALUES (3, 'C')", dump, sizeof dump) == SQL_SUCCESS);
    TU_CHECK(strstr(dump, "Ex tree Dump") == NULL);
    TU_CHECK(countRows(st) == 2);
}

static void planText(HSTMT st) {
    SDWORD length = -1;
    char text[4096];
    TU_CHECK(SQLSetStmtOption(st, 1104, 1) == SQL_SUCCESS);
    TU_CHECK(SQLPrepare(st, (UCHAR*)"SELECT A.ID FROM T3 A, T3 B WHERE A.ID = B.ID AND A.ID > 1", SQL_NTS) ==
             SQL_SUCCESS);
    TU_CHECK(SQLGetStmtOption(st, 1106, &length) == SQL_SUCCESS);
    TU_CHECK(length > 0 && length < (SDWORD)sizeof text);
    if (length <= 0 || length >= (SDWORD)sizeof text) return;
    TU_CHECK(SQLGetStmtOption(st, 1105, text) == SQL_SUCCESS);
    TU_CHECK((SDWORD)strlen(text) == length);
    TU_CHECK(strstr(text, "{ON Block 0}") != NULL);
    TU_CHECK(strstr(text, "Method     : Join") != NULL);
    TU_CHECK(strstr(text, "Table Name : T3") != NULL);
    TU_CHECK(strstr(text, "Factors    : (") != NULL);
    TU_CHECK(strstr(text, "Result Rows: ") != NULL);
    /* The prepared statement still runs. */
    TU_CHECK(SQLExecute(st) == SQL_SUCCESS);
    TU_CHECK(SQLFetch(st) == SQL_SUCCESS);
    TU_CHECK(SQLFetch(st) == SQL_NO_DATA_FOUND);
    TU_CHECK(SQLFreeStmt(st, SQL_CLOSE) == SQL_SUCCESS);
}

int main(void) {
    HSTMT st = SQL_NULL_HSTMT;
    if (tuWinOpen() != 0 || tuWinAddDatabase("E2ETDB", NULL) != 0) {
        fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    TU_CHECK(SQLAllocEnv(&env) == SQL_SUCCESS);
    TU_CHECK(SQLAllocConnect(env, &dbc) == SQL_SUCCESS);
    TU_CHECK(SQLSetConnectOption(dbc, 1402, 2) == SQL_SUCCESS);
    if (SQLConnect(dbc, (UCHAR*)"E2ETDB", SQL_NTS, (UCHAR*)"SYSADM", SQL_NTS, (UCHAR*)"", SQL_NTS) != SQL_SUCCESS) {
        fprintf(stderr, "connect failed: %d\n", (int)nativeOf(SQL_NULL_HSTMT));
        tuWinClose();
        return 1;
    }
    TU_CHECK(SQLAllocStmt(dbc, &st) == SQL_SUCCESS);
    TU_CHECK(run(st, "CREATE TABLE T3 (ID INTEGER NOT NULL, NAME CHAR(4))") == SQL_SUCCESS);
    traceLetters(st);
    planText(st);
    TU_CHECK(SQLFreeStmt(st, SQL_DROP) == SQL_SUCCESS);
    return tuFinish(env, dbc);
}
