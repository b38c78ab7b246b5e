/* SQL through the database utility library on the real engine in-process,
 * as the desktop program issues it: a database created by CreateDB, tables
 * made and rows written with ExecSQL with their row identifiers, a cursor
 * whose statements commit at its close, failures read back through
 * GetErrCode and GetErrMsg, and the database shut down by TerminateDB. */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "cli/e2e/tuwin.h"
#include "dbutil/include/qvut.h"

/* 16 upper-case hexadecimal digits. */
static int isOid(const char* text) {
    int i;
    if (strlen(text) != 16) return 0;
    for (i = 0; i < 16; ++i)
        if (!isxdigit((unsigned char)text[i]) || islower((unsigned char)text[i])) return 0;
    return 1;
}

int main(void) {
    HENV env = SQL_NULL_HENV;
    HDBC dbc = SQL_NULL_HDBC;
    SqlCursor* cur = NULL;
    char oid1[QVUT_OID_TEXT_SIZE] = "", oid2[QVUT_OID_TEXT_SIZE] = "";
    SDWORD autocommit = -1;
    RETCODE rc;
    if (tuWinOpen() != 0 || tuWinAddDatabase("UTDB", NULL) != 0) {
        fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    rc = CreateDB("UTDB", &env, &dbc);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        fprintf(stderr, "CreateDB: %d %d %s\n", (int)rc, (int)GetErrCode(), GetErrMsg());
        tuWinClose();
        return 1;
    }
    TU_CHECK(env != SQL_NULL_HENV && dbc != SQL_NULL_HDBC);

    TU_CHECK(ExecSQL(dbc, "CREATE TABLE T1 (ID INTEGER NOT NULL, NAME CHAR(10))", NULL) == SQL_SUCCESS);
    rc = ExecSQL(dbc, "INSERT INTO T1 VALUES (1, 'one')", oid1);
    if (rc != SQL_SUCCESS) fprintf(stderr, "ExecSQL with OID: %d %d %s\n", (int)rc, (int)GetErrCode(), GetErrMsg());
    TU_CHECK(rc == SQL_SUCCESS);
    TU_CHECK(ExecSQL(dbc, "INSERT INTO T1 VALUES (2, 'two')", oid2) == SQL_SUCCESS);
    TU_CHECK(isOid(oid1) && isOid(oid2));
    TU_CHECK(strcmp(oid1, oid2) != 0);

    /* A failure leaves the engine's code and text in the record. */
    TU_CHECK(ExecSQL(dbc, "INSERT INTO NOSUCH VALUES (1)", NULL) == SQL_ERROR);
    TU_CHECK(GetErrCode() != 0);
    TU_CHECK(GetErrMsg()[0] != '\0');
    rc = OpenSQL(dbc, "SELEC ID FROM T1", &cur);
    TU_CHECK(rc == SQL_ERROR);
    TU_CHECK(cur == NULL);
    TU_CHECK(GetErrCode() != 0);

    /* Autocommit is off for the cursor's life and back on after its
     * close, which commits. */
    TU_CHECK(OpenSQL(dbc, "UPDATE T1 SET NAME = 'changed' WHERE ID = 2", &cur) == SQL_SUCCESS);
    TU_CHECK(cur != NULL && cur->autocommitWasOn == 1 && cur->columnCount == 0);
    TU_CHECK(SQLGetConnectOption(dbc, SQL_AUTOCOMMIT, &autocommit) == SQL_SUCCESS && autocommit == 0);
    TU_CHECK(CloseSQL(&cur) == SQL_SUCCESS);
    TU_CHECK(cur == NULL);
    TU_CHECK(SQLGetConnectOption(dbc, SQL_AUTOCOMMIT, &autocommit) == SQL_SUCCESS && autocommit == 1);

    /* A query's columns are described at the open. */
    TU_CHECK(OpenSQL(dbc, "SELECT ID, NAME FROM T1", &cur) == SQL_SUCCESS);
    if (cur != NULL) {
        TU_CHECK(cur->columnCount == 2);
        TU_CHECK(strcmp(cur->columns[0].name, "ID") == 0 && cur->columns[0].sqlType == SQL_INTEGER);
        TU_CHECK(strcmp(cur->columns[1].name, "NAME") == 0 && cur->columns[1].sqlType == SQL_CHAR);
        TU_CHECK(cur->columns[1].precision == 10);
        TU_CHECK(CloseSQL(&cur) == SQL_SUCCESS);
    }

    /* The query by which a registered connection learns its user. */
    rc = OpenSQL(dbc, "select USER() from SYSTABLE", &cur);
    if (rc != SQL_SUCCESS) fprintf(stderr, "user query: %d %d %s\n", (int)rc, (int)GetErrCode(), GetErrMsg());
    TU_CHECK(rc == SQL_SUCCESS && cur != NULL && cur->columnCount == 1);
    TU_CHECK(CloseSQL(&cur) == SQL_SUCCESS);

    TU_CHECK(CheckSQL("create db UTDB") == 0);
    TU_CHECK(TerminateDB(&env, &dbc) == SQL_SUCCESS);
    TU_CHECK(SQLFreeEnv(env) == SQL_SUCCESS);

    /* A plain connect starts the database again and finds the rows. */
    env = SQL_NULL_HENV;
    TU_CHECK(ConnectDB("UTDB", "SYSADM", "", &env, &dbc) == SQL_SUCCESS);
    TU_CHECK(ExecSQL(dbc, "DELETE FROM T1 WHERE ID = 1", NULL) == SQL_SUCCESS);
    TU_CHECK(DisconnectDB(&env, &dbc) == SQL_SUCCESS);
    TU_CHECK(SQLFreeEnv(env) == SQL_SUCCESS);

    tuWinClose();
    if (tuFailures != 0) fprintf(stderr, "%d checks failed\n", tuFailures);
    return tuFailures != 0 ? 1 : 0;
}
