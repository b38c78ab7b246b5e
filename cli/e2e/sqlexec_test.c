/* Prepared statements through the client library in-process, as an
 * application uses them: an INSERT prepared once and executed with rebound
 * parameter values, a parameterised SELECT executed again with new values,
 * the checks of the bindings, data at execution answered with
 * SQL_NEED_DATA, cursor names set and read on both sides, UPDATE and DELETE
 * ... WHERE CURRENT OF another statement's cursor, statement options with
 * the row id of the current row and of the last inserted one, and the plan
 * text of the plan option; a prepared UNION executed again gives its rows
 * each time. */
#include <stdio.h>
#include <string.h>

#include "cli/include/qvapi.h"
#include "tuwin.h"

#define ROWS 300

static HENV env;
static HDBC dbc;

static RETCODE run(HSTMT st, const char* text) { return SQLExecDirect(st, (UCHAR*)text, SQL_NTS); }

/* The native code and SQLSTATE of st's error; 0 when there is none. */
static SDWORD nativeOf(HSTMT st, char state[6]) {
    UCHAR msg[256];
    SDWORD native = 0;
    SWORD len = 0;
    state[0] = '\0';
    if (SQLError(env, dbc, st, (UCHAR*)state, &native, msg, sizeof msg, &len) != SQL_SUCCESS) return 0;
    return native;
}

/* Rows of SELECT ID, NAME, PRICE FROM T2 WHERE ID >= lo AND ID < hi through
 * the prepared st with its two parameters bound to *lo and *hi: their
 * count and id sum; each name must read N<id> (or what changed says) and
 * each price id * 1.5. */
static int countRange(HSTMT st, long* sum, const char* changed) {
    SDWORD id = 0, nameLen = 0;
    char name[32];
    double price = 0;
    int n = 0;
    RETCODE rc;
    TU_CHECK(SQLBindCol(st, 1, SQL_C_LONG, &id, sizeof id, NULL) == SQL_SUCCESS);
    TU_CHECK(SQLBindCol(st, 2, SQL_C_CHAR, name, sizeof name, &nameLen) == SQL_SUCCESS);
    TU_CHECK(SQLBindCol(st, 3, SQL_C_DOUBLE, &price, sizeof price, NULL) == SQL_SUCCESS);
    TU_CHECK(SQLExecute(st) == SQL_SUCCESS);
    *sum = 0;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
        char want[32];
        snprintf(want, sizeof want, "N%d", (int)id);
        TU_CHECK(strcmp(name, want) == 0 || (changed != NULL && strcmp(name, changed) == 0));
        TU_CHECK(nameLen == (SDWORD)strlen(name));
        TU_CHECK(price == id * 1.5);
        *sum += id;
        ++n;
    }
    TU_CHECK(rc == SQL_NO_DATA_FOUND);
    TU_CHECK(SQLFreeStmt(st, SQL_CLOSE) == SQL_SUCCESS);
    return n;
}

/* A UNION prepared once and executed three times: the same five ids each
 * time (the sort over the union's result set must not leave a buffer held
 * into the next execution). */
static void unionAgain(HSTMT st) {
    SDWORD id = 0;
    RETCODE rc;
    int run, n;
    long sum;
    TU_CHECK(SQLPrepare(st, (UCHAR*)"SELECT ID FROM T2 WHERE ID < 4 UNION SELECT ID FROM T2 WHERE ID > 299 AND ID < 302",
                        SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLBindCol(st, 1, SQL_C_LONG, &id, sizeof id, NULL) == SQL_SUCCESS);
    for (run = 0; run < 3; ++run) {
        TU_CHECK(SQLExecute(st) == SQL_SUCCESS);
        n = 0;
        sum = 0;
        while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
            sum += id;
            ++n;
        }
        TU_CHECK(rc == SQL_NO_DATA_FOUND);
        TU_CHECK(n == 5 && sum == 1 + 2 + 3 + 300 + 301);
        TU_CHECK(SQLFreeStmt(st, SQL_CLOSE) == SQL_SUCCESS);
    }
    TU_CHECK(SQLFreeStmt(st, SQL_UNBIND) == SQL_SUCCESS);
}

static void cursorNames(HSTMT a, HSTMT b) {
    UCHAR name[32];
    SWORD len = -1;
    char state[6];
    TU_CHECK(SQLGetCursorName(a, name, sizeof name, &len) == SQL_SUCCESS);
    TU_CHECK(strncmp((char*)name, "SQL_CUR_", 8) == 0 && len == (SWORD)strlen((char*)name));
    TU_CHECK(SQLSetCursorName(a, (UCHAR*)"ROWS_OF_T2", SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLGetCursorName(a, name, sizeof name, &len) == SQL_SUCCESS);
    TU_CHECK(strcmp((char*)name, "ROWS_OF_T2") == 0 && len == 10);
    /* The engine refuses a name another statement has; the old one stays. */
    TU_CHECK(SQLSetCursorName(b, (UCHAR*)"ROWS_OF_T2", SQL_NTS) == SQL_ERROR);
    TU_CHECK(nativeOf(b, state) == 6103);
    TU_CHECK(SQLGetCursorName(b, name, sizeof name, &len) == SQL_SUCCESS);
    TU_CHECK(strncmp((char*)name, "SQL_CUR_", 8) == 0);
    /* 18 characters are allowed, 19 are not. */
    TU_CHECK(SQLSetCursorName(b, (UCHAR*)"EIGHTEEN_CHARS_ABC", SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLSetCursorName(b, (UCHAR*)"NINETEEN_CHARS_ABCD", SQL_NTS) == SQL_ERROR);
    TU_CHECK(nativeOf(b, state) == 5311 && strcmp(state, "34000") == 0);
    /* Read back into a short buffer: cut and terminated. */
    TU_CHECK(SQLGetCursorName(b, name, 5, &len) == SQL_SUCCESS_WITH_INFO);
    TU_CHECK(strcmp((char*)name, "EIGH") == 0 && len == 18);
    TU_CHECK(SQLSetCursorName(b, (UCHAR*)"CHANGER", SQL_NTS) == SQL_SUCCESS);
}

/* UPDATE and DELETE ... WHERE CURRENT OF the cursor of a (named ROWS_OF_T2)
 * over the rows with ids 1-10, prepared on b. */
static void positioned(HSTMT a, HSTMT b) {
    SDWORD id = 0, n = -1;
    unsigned char rid[8], rid2[8];
    char state[6];
    TU_CHECK(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF) == SQL_SUCCESS);
    TU_CHECK(SQLFreeStmt(a, SQL_UNBIND) == SQL_SUCCESS);
    TU_CHECK(SQLBindCol(a, 1, SQL_C_LONG, &id, sizeof id, NULL) == SQL_SUCCESS);
    TU_CHECK(run(a, "SELECT ID FROM T2 WHERE ID <= 10 FOR UPDATE") == SQL_SUCCESS);
    /* Before the first fetch there is no current row to update. */
    TU_CHECK(SQLPrepare(b, (UCHAR*)"UPDATE T2 SET NAME = 'POS' WHERE CURRENT OF ROWS_OF_T2", SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLExecute(b) == SQL_ERROR);
    TU_CHECK(nativeOf(b, state) == 5307);
    TU_CHECK(SQLFetch(a) == SQL_SUCCESS && id == 1);
    TU_CHECK(SQLFetch(a) == SQL_SUCCESS && id == 2);
    /* The row id of the current row, without a request, one per row. */
    TU_CHECK(SQLGetStmtOption(a, 1102, rid) == SQL_SUCCESS);
    TU_CHECK(SQLExecute(b) == SQL_SUCCESS);
    TU_CHECK(SQLRowCount(b, &n) == SQL_SUCCESS && n == 1);
    TU_CHECK(SQLFetch(a) == SQL_SUCCESS && id == 3);
    TU_CHECK(SQLGetStmtOption(a, 1102, rid2) == SQL_SUCCESS);
    TU_CHECK(memcmp(rid, rid2, 8) != 0);
    TU_CHECK(SQLExecute(b) == SQL_SUCCESS);
    TU_CHECK(SQLFetch(a) == SQL_SUCCESS && id == 4);
    /* Execute direct of a positioned DELETE: prepared, then executed with
     * the cursor's row at once. */
    TU_CHECK(SQLFreeStmt(b, SQL_CLOSE) == SQL_SUCCESS);
    TU_CHECK(run(b, "DELETE FROM T2 WHERE CURRENT OF ROWS_OF_T2") == SQL_SUCCESS);
    TU_CHECK(SQLRowCount(b, &n) == SQL_SUCCESS && n == 1);
    TU_CHECK(SQLFreeStmt(a, SQL_CLOSE) == SQL_SUCCESS);
    TU_CHECK(SQLTransact(env, dbc, SQL_COMMIT) == SQL_SUCCESS);
    TU_CHECK(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON) == SQL_SUCCESS);
}

static void planText(HSTMT st) {
    SDWORD length = -1, on = -1;
    char text[4096];
    char state[6];
    /* Plan option off at the prepare: no plan text. */
    TU_CHECK(SQLPrepare(st, (UCHAR*)"SELECT ID FROM T2 WHERE ID > 5", SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLGetStmtOption(st, 1105, text) == SQL_ERROR);
    TU_CHECK(nativeOf(st, state) == 5114);
    TU_CHECK(SQLSetStmtOption(st, 1104, 1) == SQL_SUCCESS);
    TU_CHECK(SQLGetStmtOption(st, 1104, &on) == SQL_SUCCESS && on == 1);
    TU_CHECK(SQLPrepare(st, (UCHAR*)"SELECT ID, NAME FROM T2 WHERE ID > 5", SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLGetStmtOption(st, 1106, &length) == SQL_SUCCESS);
    TU_CHECK(length > 0 && length < (SDWORD)sizeof text);
    if (length <= 0 || length >= (SDWORD)sizeof text) return;
    memset(text, 'Z', sizeof text);
    TU_CHECK(SQLGetStmtOption(st, 1105, text) == SQL_SUCCESS);
    TU_CHECK((SDWORD)strlen(text) == length);
    TU_CHECK(strstr(text, "{ON Block 0}") != NULL);
    TU_CHECK(strstr(text, "Method     : Scan") != NULL);
    TU_CHECK(strstr(text, "Table Name : T2") != NULL);
    TU_CHECK(SQLSetStmtOption(st, 1104, 0) == SQL_SUCCESS);
    TU_CHECK(SQLGetStmtOption(st, 1104, &on) == SQL_SUCCESS && on == 0);
}

int main(void) {
    HSTMT ins = SQL_NULL_HSTMT, sel = SQL_NULL_HSTMT, st = SQL_NULL_HSTMT;
    SDWORD id = 0, n = 0, lo = 0, hi = 0, nameLen = SQL_NTS, dae = SQL_DATA_AT_EXEC;
    char name[32];
    double price = 0;
    long sum = 0;
    unsigned char rid[8];
    char state[6];
    int i;
    if (tuStart("E2EXDB", &env, &dbc) != 0) return 1;
    TU_CHECK(SQLAllocStmt(dbc, &ins) == SQL_SUCCESS);
    TU_CHECK(SQLAllocStmt(dbc, &sel) == SQL_SUCCESS);
    TU_CHECK(SQLAllocStmt(dbc, &st) == SQL_SUCCESS);
    TU_CHECK(run(st, "CREATE TABLE T2 (ID INTEGER NOT NULL, NAME VARCHAR(20), PRICE DOUBLE)") == SQL_SUCCESS);
    TU_CHECK(run(st, "CREATE UNIQUE INDEX T2ID ON T2 (ID)") == SQL_SUCCESS);

    /* One INSERT prepared, executed with the current values each time. */
    TU_CHECK(SQLPrepare(ins, (UCHAR*)"INSERT INTO T2 VALUES (?, ?, ?)", SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, NULL) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, name, 0, &nameLen) ==
             SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(ins, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &price, 0, NULL) ==
             SQL_SUCCESS);
    for (i = 1; i <= ROWS; ++i) {
        id = i;
        price = i * 1.5;
        snprintf(name, sizeof name, "N%d", i);
        n = -1;
        TU_CHECK(SQLExecute(ins) == SQL_SUCCESS);
        TU_CHECK(SQLRowCount(ins, &n) == SQL_SUCCESS && n == 1);
    }
    /* The row id of the row the INSERT inserted last. */
    TU_CHECK(SQLGetStmtOption(ins, 1102, rid) == SQL_SUCCESS);
    /* A duplicate key fails the execution; the statement stays prepared. */
    id = 7;
    TU_CHECK(SQLExecute(ins) == SQL_ERROR);
    TU_CHECK(nativeOf(ins, state) >= 100 && strncmp(state, "23", 2) == 0);
    id = ROWS + 1;
    price = id * 1.5;
    snprintf(name, sizeof name, "N%d", (int)id);
    TU_CHECK(SQLExecute(ins) == SQL_SUCCESS);

    /* A SELECT with two parameters, executed again with new values; its
     * rows span several row blocks. */
    TU_CHECK(SQLPrepare(sel, (UCHAR*)"SELECT ID, NAME, PRICE FROM T2 WHERE ID >= ? AND ID < ?", SQL_NTS) ==
             SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(sel, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &lo, 0, NULL) == SQL_SUCCESS);
    /* Only one of two parameters bound: 07001, nothing runs. */
    TU_CHECK(SQLExecute(sel) == SQL_ERROR);
    TU_CHECK(nativeOf(sel, state) == 5309 && strcmp(state, "07001") == 0);
    TU_CHECK(SQLBindParameter(sel, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &hi, 0, NULL) == SQL_SUCCESS);
    lo = 1;
    hi = ROWS + 2;
    TU_CHECK(countRange(sel, &sum, NULL) == ROWS + 1);
    TU_CHECK(sum == (long)(ROWS + 1) * (ROWS + 2) / 2);
    lo = 11;
    hi = 21;
    TU_CHECK(countRange(sel, &sum, NULL) == 10 && sum == 155);
    lo = 1000;
    hi = 2000;
    TU_CHECK(countRange(sel, &sum, NULL) == 0);
    unionAgain(st);

    /* Data at execution: the execution waits for the value, sending
     * nothing; a cancel ends the wait. */
    TU_CHECK(SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, name, 0, &dae) ==
             SQL_SUCCESS);
    TU_CHECK(SQLExecute(ins) == SQL_NEED_DATA);
    TU_CHECK(SQLCancel(ins) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, name, 0, &nameLen) ==
             SQL_SUCCESS);

    /* Execute direct with a parameter marker executes at once with the
     * bound value. */
    id = 5000;
    TU_CHECK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, NULL) == SQL_SUCCESS);
    TU_CHECK(run(st, "UPDATE T2 SET PRICE = PRICE WHERE ID < ?") == SQL_SUCCESS);
    TU_CHECK(SQLRowCount(st, &n) == SQL_SUCCESS && n == ROWS + 1);
    TU_CHECK(SQLFreeStmt(st, SQL_RESET_PARAMS) == SQL_SUCCESS);

    /* Statement options the client answers itself. */
    TU_CHECK(SQLSetStmtOption(st, SQL_NOSCAN, 1) == SQL_SUCCESS);
    TU_CHECK(SQLSetStmtOption(st, SQL_QUERY_TIMEOUT, 5) == SQL_ERROR);
    TU_CHECK(nativeOf(st, state) == 5330);

    cursorNames(sel, st);
    positioned(sel, st);
    /* Row 2 and 3 were changed, row 4 deleted. */
    TU_CHECK(SQLFreeStmt(sel, SQL_UNBIND) == SQL_SUCCESS);
    TU_CHECK(SQLPrepare(sel, (UCHAR*)"SELECT ID, NAME, PRICE FROM T2 WHERE ID >= ? AND ID < ?", SQL_NTS) ==
             SQL_SUCCESS);
    lo = 1;
    hi = 11;
    TU_CHECK(countRange(sel, &sum, "POS") == 9 && sum == 55 - 4);
    planText(st);

    TU_CHECK(SQLFreeStmt(ins, SQL_DROP) == SQL_SUCCESS);
    TU_CHECK(SQLFreeStmt(sel, SQL_DROP) == SQL_SUCCESS);
    TU_CHECK(SQLFreeStmt(st, SQL_DROP) == SQL_SUCCESS);
    return tuFinish(env, dbc);
}
