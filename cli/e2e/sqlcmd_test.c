/* Stored commands through the client library: CREATE COMMAND over a SELECT
 * with parameters, an INSERT, an UPDATE by scan, a grouped query with a
 * subquery and a CREATE TABLE; EXECUTE of each, with its parameters bound
 * as for the statement itself, gives what the statement gives when run
 * directly, in the same session and after a new connect. */
#include <stdio.h>
#include <string.h>

#include "cli/include/qvapi.h"
#include "tuwin.h"

static HENV env;
static HDBC dbc;

static RETCODE run(HSTMT st, const char* text) { return SQLExecDirect(st, (UCHAR*)text, SQL_NTS); }

static SDWORD nativeOf(HSTMT st) {
    UCHAR msg[256], state[6];
    SDWORD native = 0;
    SWORD len = 0;
    if (SQLError(env, dbc, st, state, &native, msg, sizeof msg, &len) != SQL_SUCCESS) return 0;
    return native;
}

/* The rows of st's result as one text ("a,b;a,b;"), every column read as
 * characters; the column count goes to *cols. */
static void rowsOf(HSTMT st, char* out, size_t room, SWORD* cols) {
    char value[64];
    SDWORD len = 0;
    SWORD n = 0, c;
    size_t used = 0;
    out[0] = '\0';
    TU_CHECK(SQLNumResultCols(st, &n) == SQL_SUCCESS);
    *cols = n;
    while (SQLFetch(st) == SQL_SUCCESS) {
        for (c = 1; c <= n; ++c) {
            TU_CHECK(SQLGetData(st, (UWORD)c, SQL_C_CHAR, value, sizeof value, &len) == SQL_SUCCESS);
            if (len == SQL_NULL_DATA) strcpy(value, "NULL");
            used += (size_t)snprintf(out + used, room - used, "%s%s", value, c < n ? "," : ";");
            if (used >= room) return;
        }
    }
    TU_CHECK(SQLFreeStmt(st, SQL_CLOSE) == SQL_SUCCESS);
}

/* SELECT ID, NAME FROM T WHERE ID >= lo AND ID < hi: through the command
 * when command is set, else the statement itself. */
static void range(HSTMT st, int command, SDWORD lo, SDWORD hi, char* out, size_t room) {
    SWORD cols = 0;
    const char* text = command ? "EXECUTE COMMAND SEL" : "SELECT ID, NAME FROM T WHERE ID >= ? AND ID < ?";
    TU_CHECK(SQLPrepare(st, (UCHAR*)text, SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &lo, 0, NULL) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &hi, 0, NULL) == SQL_SUCCESS);
    TU_CHECK(SQLExecute(st) == SQL_SUCCESS);
    rowsOf(st, out, room, &cols);
    TU_CHECK(cols == 2);
    TU_CHECK(SQLFreeStmt(st, SQL_RESET_PARAMS) == SQL_SUCCESS);
}

static void query(HSTMT st, const char* text, char* out, size_t room) {
    SWORD cols = 0;
    TU_CHECK(run(st, text) == SQL_SUCCESS);
    rowsOf(st, out, room, &cols);
}

static const char* kGrouped =
    "SELECT GRP, COUNT(*), SUM(ID) FROM T WHERE PRICE > (SELECT MIN(PRICE) FROM T) GROUP BY GRP";

/* What every command gives against its statement, on the connection as it
 * stands; round 0 stores the commands first. */
static void compare(HSTMT st, int round) {
    char a[4096], b[4096];
    SDWORD id = 0, n = 0;
    double price = 0;
    char name[24];
    SDWORD nameLen = SQL_NTS;

    range(st, 0, 3, 9, a, sizeof a);
    range(st, 1, 3, 9, b, sizeof b);
    TU_CHECK(strcmp(a, b) == 0 && strlen(a) > 0);
    range(st, 1, 40, 45, b, sizeof b);
    range(st, 0, 40, 45, a, sizeof a);
    TU_CHECK(strcmp(a, b) == 0);

    query(st, kGrouped, a, sizeof a);
    query(st, "EXECUTE COMMAND GRP", b, sizeof b);
    TU_CHECK(strcmp(a, b) == 0 && strlen(a) > 0);

    /* The INSERT with its three parameters, then the UPDATE by scan: the
     * rows they leave are those the statements leave. */
    TU_CHECK(SQLPrepare(st, (UCHAR*)"EXECUTE COMMAND INS", SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, NULL) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 20, 0, name, 0, &nameLen) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_FLOAT, 0, 0, &price, 0, NULL) == SQL_SUCCESS);
    for (id = 1000 + 10 * round; id < 1003 + 10 * round; ++id) {
        snprintf(name, sizeof name, "C%d", (int)id);
        price = id / 2.0;
        TU_CHECK(SQLExecute(st) == SQL_SUCCESS);
        TU_CHECK(SQLRowCount(st, &n) == SQL_SUCCESS && n == 1);
    }
    TU_CHECK(SQLFreeStmt(st, SQL_RESET_PARAMS) == SQL_SUCCESS);
    snprintf(a, sizeof a, "SELECT COUNT(*) FROM T WHERE ID >= %d AND ID < %d AND PRICE * 2 = ID AND GRP IS NULL",
             1000 + 10 * round, 1010 + 10 * round);
    query(st, a, b, sizeof b);
    TU_CHECK(strcmp(b, "3;") == 0);
    snprintf(a, sizeof a, "SELECT NAME FROM T WHERE ID = %d", 1001 + 10 * round);
    query(st, a, b, sizeof b);
    snprintf(a, sizeof a, "C%d", 1001 + 10 * round);
    TU_CHECK(strncmp(b, a, strlen(a)) == 0);

    query(st, "SELECT SUM(PRICE) FROM T", a, sizeof a);
    TU_CHECK(run(st, "EXECUTE COMMAND UPD") == SQL_SUCCESS);
    TU_CHECK(SQLRowCount(st, &n) == SQL_SUCCESS && n == 10);
    TU_CHECK(run(st, "UPDATE T SET PRICE = PRICE - 1 WHERE ID < 10") == SQL_SUCCESS);
    query(st, "SELECT SUM(PRICE) FROM T", b, sizeof b);
    TU_CHECK(strcmp(a, b) == 0);

    /* The CREATE TABLE makes the table once; the second time both refuse. */
    if (round == 0) {
        TU_CHECK(run(st, "EXECUTE COMMAND DDL") == SQL_SUCCESS);
        TU_CHECK(run(st, "INSERT INTO NEWT VALUES (7)") == SQL_SUCCESS);
        query(st, "SELECT A FROM NEWT", a, sizeof a);
        TU_CHECK(strcmp(a, "7;") == 0);
    } else {
        TU_CHECK(run(st, "EXECUTE COMMAND DDL") == SQL_ERROR);
        TU_CHECK(run(st, "CREATE TABLE NEWT (A INTEGER)") == SQL_ERROR);
    }
    TU_CHECK(SQLTransact(env, dbc, SQL_COMMIT) == SQL_SUCCESS);
}

int main(void) {
    HSTMT st = SQL_NULL_HSTMT;
    SDWORD id = 0;
    char name[24], text[128];
    SDWORD nameLen = SQL_NTS;
    double price = 0;
    if (tuStart("E2ECMD", &env, &dbc) != 0) return 1;
    TU_CHECK(SQLAllocStmt(dbc, &st) == SQL_SUCCESS);
    TU_CHECK(run(st, "CREATE TABLE T (ID INTEGER, NAME CHAR(20), PRICE FLOAT, GRP INTEGER)") == SQL_SUCCESS);
    TU_CHECK(SQLPrepare(st, (UCHAR*)"INSERT INTO T VALUES (?, ?, ?, ?)", SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, NULL) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 20, 0, name, 0, &nameLen) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_FLOAT, 0, 0, &price, 0, NULL) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, NULL) == SQL_SUCCESS);
    for (id = 0; id < 50; ++id) {
        snprintf(name, sizeof name, "N%d", (int)id);
        price = id * 1.5;
        TU_CHECK(SQLExecute(st) == SQL_SUCCESS);
    }
    TU_CHECK(SQLFreeStmt(st, SQL_RESET_PARAMS) == SQL_SUCCESS);
    TU_CHECK(run(st, "UPDATE T SET GRP = ID - ID / 4 * 4") == SQL_SUCCESS);

    TU_CHECK(run(st, "CREATE COMMAND SEL AS SELECT ID, NAME FROM T WHERE ID >= ? AND ID < ?") == SQL_SUCCESS);
    TU_CHECK(run(st, "CREATE COMMAND INS AS INSERT INTO T (ID, NAME, PRICE) VALUES (?, ?, ?)") == SQL_SUCCESS);
    TU_CHECK(run(st, "CREATE COMMAND UPD AS UPDATE T SET PRICE = PRICE + 1 WHERE ID < 10") == SQL_SUCCESS);
    snprintf(text, sizeof text, "CREATE COMMAND GRP AS %s", kGrouped);
    TU_CHECK(run(st, text) == SQL_SUCCESS);
    TU_CHECK(run(st, "CREATE COMMAND DDL AS CREATE TABLE NEWT (A INTEGER)") == SQL_SUCCESS);
    TU_CHECK(SQLTransact(env, dbc, SQL_COMMIT) == SQL_SUCCESS);
    /* A name stored once; an unknown one. */
    TU_CHECK(run(st, "CREATE COMMAND SEL AS SELECT ID FROM T") == SQL_ERROR);
    TU_CHECK(run(st, "EXECUTE COMMAND NOSUCH") == SQL_ERROR && nativeOf(st) == 6521);

    compare(st, 0);
    TU_CHECK(SQLFreeStmt(st, SQL_DROP) == SQL_SUCCESS);
    TU_CHECK(SQLDisconnect(dbc) == SQL_SUCCESS);

    /* Another session: the commands load from the catalog alone. */
    TU_CHECK(SQLConnect(dbc, (UCHAR*)"E2ECMD", SQL_NTS, (UCHAR*)"SYSADM", SQL_NTS, (UCHAR*)"", SQL_NTS) ==
             SQL_SUCCESS);
    TU_CHECK(SQLAllocStmt(dbc, &st) == SQL_SUCCESS);
    compare(st, 1);

    TU_CHECK(SQLFreeStmt(st, SQL_DROP) == SQL_SUCCESS);
    return tuFinish(env, dbc);
}
