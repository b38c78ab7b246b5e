/* SQL through the client library in-process, as an application uses it: a
 * database created by the first connect, a table and its unique index,
 * rows inserted and read back over several row blocks with bound columns,
 * row counts, errors read with SQLError, commit and roll-back. */
#include <stdio.h>
#include <string.h>

#include "cli/include/qvapi.h"
#include "tuwin.h"

#define ROWS 400

static HENV env;
static HDBC dbc;

static RETCODE run(HSTMT st, const char* text) {
    return SQLExecDirect(st, (UCHAR*)text, SQL_NTS);
}

/* The error of st after a failed call: its SQLSTATE, native code and a
 * message; 1 when there was one. */
static int readError(HSTMT st, char state[6], SDWORD* native) {
    UCHAR msg[256];
    SWORD len = 0;
    RETCODE rc = SQLError(env, dbc, st, (UCHAR*)state, native, msg, sizeof msg, &len);
    if (rc != SQL_SUCCESS) return 0;
    TU_CHECK(len > 0 && msg[0] != '\0');
    TU_CHECK(strlen(state) == 5);
    return 1;
}

static void expectError(HSTMT st, const char* text, const char* stateClass) {
    char state[6] = "";
    SDWORD native = 0;
    TU_CHECK(run(st, text) == SQL_ERROR);
    TU_CHECK(readError(st, state, &native));
    TU_CHECK(native >= 100);
    if (stateClass != NULL && strncmp(state, stateClass, 2) != 0) {
        fprintf(stderr, "%s: SQLSTATE %s\n", text, state);
        TU_CHECK(strncmp(state, stateClass, 2) == 0);
    }
    /* The error is read once. */
    TU_CHECK(SQLError(env, dbc, st, (UCHAR*)state, &native, NULL, 0, NULL) == SQL_NO_DATA_FOUND);
}

/* Rows of SELECT ID, NAME FROM T1 WHERE ID >= lo: their count and the sum
 * of their ids; each name must read "N<id>". */
static int selectFrom(HSTMT st, int lo, long* sum) {
    char text[96];
    SDWORD id = 0, idLen = 0, nameLen = 0;
    char name[32];
    int n = 0;
    RETCODE rc;
    snprintf(text, sizeof text, "SELECT ID, NAME FROM T1 WHERE ID >= %d", lo);
    TU_CHECK(SQLBindCol(st, 1, SQL_C_LONG, &id, sizeof id, &idLen) == SQL_SUCCESS);
    TU_CHECK(SQLBindCol(st, 2, SQL_C_CHAR, name, sizeof name, &nameLen) == SQL_SUCCESS);
    TU_CHECK(run(st, text) == SQL_SUCCESS);
    *sum = 0;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
        char want[32];
        snprintf(want, sizeof want, "N%d", (int)id);
        TU_CHECK(strcmp(name, want) == 0 || strcmp(name, "CHANGED") == 0);
        TU_CHECK(nameLen == (SDWORD)strlen(name));
        *sum += id;
        ++n;
    }
    TU_CHECK(rc == SQL_NO_DATA_FOUND);
    TU_CHECK(SQLFreeStmt(st, SQL_CLOSE) == SQL_SUCCESS);
    return n;
}

static void rowCount(HSTMT st, const char* text, SDWORD want) {
    SDWORD n = -7;
    TU_CHECK(run(st, text) == SQL_SUCCESS);
    TU_CHECK(SQLRowCount(st, &n) == SQL_SUCCESS);
    TU_CHECK(n == want);
}

int main(void) {
    HSTMT st = SQL_NULL_HSTMT;
    char text[96];
    long sum = 0;
    int i;
    /* The database is created secured, with SYSADM's empty password; the
     * connection of the run then starts it (in-process, or in the server
     * that the section names). */
    if (tuStart("E2EDB", &env, &dbc) != 0) return 1;
    TU_CHECK(SQLAllocStmt(dbc, &st) == SQL_SUCCESS);

    TU_CHECK(run(st, "CREATE TABLE T1 (ID INTEGER NOT NULL, NAME VARCHAR(20))") == SQL_SUCCESS);
    TU_CHECK(run(st, "CREATE UNIQUE INDEX T1ID ON T1 (ID)") == SQL_SUCCESS);
    for (i = 1; i <= ROWS; ++i) {
        snprintf(text, sizeof text, "INSERT INTO T1 VALUES (%d, 'N%d')", i, i);
        TU_CHECK(run(st, text) == SQL_SUCCESS);
    }
    /* More rows than one row block holds. */
    TU_CHECK(selectFrom(st, 1, &sum) == ROWS);
    TU_CHECK(sum == (long)ROWS * (ROWS + 1) / 2);
    TU_CHECK(selectFrom(st, ROWS - 9, &sum) == 10);
    TU_CHECK(selectFrom(st, ROWS + 1, &sum) == 0);

    rowCount(st, "UPDATE T1 SET NAME = 'CHANGED' WHERE ID <= 5", 5);
    rowCount(st, "DELETE FROM T1 WHERE ID > 390", 10);
    rowCount(st, "UPDATE T1 SET NAME = 'CHANGED' WHERE ID > 1000", 0);
    TU_CHECK(selectFrom(st, 1, &sum) == 390);

    expectError(st, "SELEC ID FROM T1", "37");
    expectError(st, "SELECT ID FROM NOSUCH", NULL);
    expectError(st, "INSERT INTO T1 VALUES (1, 'again')", "23");
    TU_CHECK(selectFrom(st, 1, &sum) == 390);

    /* A roll-back takes back what the transaction did; a commit keeps it. */
    TU_CHECK(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF) == SQL_SUCCESS);
    TU_CHECK(run(st, "INSERT INTO T1 VALUES (1000, 'N1000')") == SQL_SUCCESS);
    TU_CHECK(selectFrom(st, 1000, &sum) == 1);
    TU_CHECK(SQLTransact(env, dbc, SQL_ROLLBACK) == SQL_SUCCESS);
    TU_CHECK(selectFrom(st, 1000, &sum) == 0);
    TU_CHECK(run(st, "INSERT INTO T1 VALUES (1001, 'N1001')") == SQL_SUCCESS);
    TU_CHECK(SQLTransact(env, dbc, SQL_COMMIT) == SQL_SUCCESS);
    TU_CHECK(SQLTransact(env, dbc, SQL_ROLLBACK) == SQL_SUCCESS);
    TU_CHECK(selectFrom(st, 1000, &sum) == 1 && sum == 1001);

    TU_CHECK(SQLFreeStmt(st, SQL_DROP) == SQL_SUCCESS);
    return tuFinish(env, dbc);
}
