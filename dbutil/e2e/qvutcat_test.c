/* The catalog readers on the real engine in-process: an index with a
 * descending and an ascending key column and a foreign key of two columns,
 * expanded with the names of their key columns, and cursors on other
 * tables refused. */
#include <stdio.h>
#include <string.h>

#include "cli/e2e/tuwin.h"
#include "dbutil/include/qvut.h"

/* Builds a small schema in a temporary database, then checks what the two catalog readers return
   for it. The environment and connection below are shared by every helper: main fills them through
   CreateDB, and nothing else may run before that. The tables, index and foreign key must exist
   before the three check functions run, since these look them up by name. A failed check is
   counted and the run goes on, so the exit code reflects the whole run. */
static HENV env = SQL_NULL_HENV;
static HDBC dbc = SQL_NULL_HDBC;

/* A failed statement is printed and counted but does not stop the run, so later checks may fail as
   a consequence. */
static void exec(const char* text) {
    RETCODE rc = ExecSQL(dbc, text, NULL);
    if (rc != SQL_SUCCESS) fprintf(stderr, "%s: %d %d %s\n", text, (int)rc, (int)GetErrCode(), GetErrMsg());
    TU_CHECK(rc == SQL_SUCCESS);
}

/* May return null, so callers test the result before use. The caller owns the cursor and must
   close it, as autocommit stays off until then. */
static SqlCursor* openCursor(const char* text) {
    SqlCursor* cur = NULL;
    RETCODE rc = OpenSQL(dbc, text, &cur);
    if (rc != SQL_SUCCESS) fprintf(stderr, "%s: %d %d %s\n", text, (int)rc, (int)GetErrCode(), GetErrMsg());
    TU_CHECK(rc == SQL_SUCCESS && cur != NULL);
    return cur;
}

/* A null got counts as a mismatch and is printed as such; want must not be null. */
static int same(const char* got, const char* want) {
    if (got != NULL && strcmp(got, want) == 0) return 1;
    fprintf(stderr, "got \"%s\", want \"%s\"\n", got != NULL ? got : "(null)", want);
    return 0;
}

static void indexRow(void) {
    SqlCursor* cur = openCursor("SELECT * FROM SYSTEM.SYSINDEX WHERE INDEX_NAME = 'IXC'");
    SWORD n = 0;
    char** v = NULL;
    /* Starts at a value that is neither off nor on, so an option call that wrote nothing cannot
       pass the check. */
    SDWORD autocommit = -1;
    RETCODE rc;
    if (cur == NULL) return;
    rc = GetSYSINDEXData(cur, &n, &v, 1);
    if (rc != SQL_SUCCESS) fprintf(stderr, "GetSYSINDEXData: %d %d %s\n", (int)rc, (int)GetErrCode(), GetErrMsg());
    TU_CHECK(rc == SQL_SUCCESS);
    /* Two key columns add a direction and a name each: 2 * 2 = 4 texts behind the row's own. */
    TU_CHECK(n == cur->columnCount + 4);
    /* Tested again because a failed check does not return; without this guard the indexing below
       could run past the row's texts. */
    if (rc == SQL_SUCCESS && n == cur->columnCount + 4) {
        const int c = cur->columnCount;
        TU_CHECK(same(v[0], "IXC"));
        TU_CHECK(same(v[4], "2"));
        /* In ASCII this holds for 8, 9 and A to F, the hexadecimal digits whose high bit is set. */
        TU_CHECK(v[7][0] >= '8');  /* the first key column descends */
        TU_CHECK(same(v[c], "DES"));
        TU_CHECK(same(v[c + 1], "Z"));
        TU_CHECK(same(v[c + 2], "ASC"));
        TU_CHECK(same(v[c + 3], "A"));
    }
    /* The lookup's cursor is gone: only the reader's cursor keeps
     * autocommit off. */
    TU_CHECK(GetSYSINDEXData(cur, &n, &v, 1) == SQL_NO_DATA_FOUND);
    TU_CHECK(CloseSQL(&cur) == SQL_SUCCESS);
    TU_CHECK(SQLGetConnectOption(dbc, SQL_AUTOCOMMIT, &autocommit) == SQL_SUCCESS && autocommit == 1);

    /* convert 0 skips the row. */
    cur = openCursor("SELECT * FROM SYSTEM.SYSINDEX WHERE INDEX_NAME = 'IXC'");
    if (cur == NULL) return;
    /* A count that no reader returns, so the zero expected next must have been written by the
       call. */
    n = -1;
    TU_CHECK(GetSYSINDEXData(cur, &n, &v, 0) == SQL_SUCCESS && n == 0);
    TU_CHECK(CloseSQL(&cur) == SQL_SUCCESS);
}

static void foreignRow(void) {
    SqlCursor* cur = openCursor("SELECT * FROM SYSTEM.SYSFOREIGNKEY WHERE FK_TBL_NAME = 'C'");
    SWORD n = 0;
    char** v = NULL;
    RETCODE rc;
    if (cur == NULL) return;
    rc = GetSYSFOREIGNData(cur, &n, &v, 1);
    if (rc != SQL_SUCCESS) fprintf(stderr, "GetSYSFOREIGNData: %d %d %s\n", (int)rc, (int)GetErrCode(), GetErrMsg());
    TU_CHECK(rc == SQL_SUCCESS);
    TU_CHECK(n == cur->columnCount + 4);
    if (rc == SQL_SUCCESS && n == cur->columnCount + 4) {
        const int c = cur->columnCount;
        TU_CHECK(same(v[0], "C"));
        TU_CHECK(same(v[1], "P"));
        /* Unlike the index reader's pairs, the names come grouped: R1, R2, then K1, K2. */
        TU_CHECK(same(v[c], "R1"));
        TU_CHECK(same(v[c + 1], "R2"));
        TU_CHECK(same(v[c + 2], "K1"));
        TU_CHECK(same(v[c + 3], "K2"));
    }
    TU_CHECK(CloseSQL(&cur) == SQL_SUCCESS);
}

static void wrongTables(void) {
    SqlCursor* cur = openCursor("SELECT * FROM SYSTEM.SYSTABLE");
    SWORD n = 0;
    char** v = NULL;
    if (cur == NULL) return;
    TU_CHECK(GetSYSINDEXData(cur, &n, &v, 1) == SQL_ERROR);
    TU_CHECK(GetErrCode() == 5601 && same(GetErrMsg(), "Invalid INDEX table"));
    /* The refusal above leaves the cursor open, so the same one serves for the other reader. */
    TU_CHECK(GetSYSFOREIGNData(cur, &n, &v, 1) == SQL_ERROR);
    TU_CHECK(GetErrCode() == 5601 && same(GetErrMsg(), "Invalid FOREIGHKEY table"));
    TU_CHECK(CloseSQL(&cur) == SQL_SUCCESS);
    cur = openCursor("SELECT * FROM SYSTEM.SYSINDEX");
    if (cur == NULL) return;
    TU_CHECK(GetSYSFOREIGNData(cur, &n, &v, 1) == SQL_ERROR);
    TU_CHECK(GetErrCode() == 5601);
    TU_CHECK(CloseSQL(&cur) == SQL_SUCCESS);
}

int main(void) {
    RETCODE rc;
    if (tuWinOpen() != 0 || tuWinAddDatabase("CATDB", NULL) != 0) {
        fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    rc = CreateDB("CATDB", &env, &dbc);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        fprintf(stderr, "CreateDB: %d %d %s\n", (int)rc, (int)GetErrCode(), GetErrMsg());
        tuWinClose();
        return 1;
    }
    exec("CREATE TABLE P (K1 INTEGER NOT NULL, K2 INTEGER NOT NULL, X CHAR(4))");
    /* Must precede the foreign key, which names no referenced columns and so takes K1 and K2 from
       this primary key. */
    exec("ALTER TABLE P PRIMARY KEY (K1, K2)");
    /* Z is the thirteenth column: its order number takes both digits. */
    exec("CREATE TABLE C (A INTEGER, B INTEGER, R1 INTEGER, R2 INTEGER, C5 INTEGER, C6 INTEGER, C7 INTEGER, "
         "C8 INTEGER, C9 INTEGER, C10 INTEGER, C11 INTEGER, C12 INTEGER, Z CHAR(4))");
    /* Z comes last in the table but first in the key, so the reader must follow key order to
       return Z before A. */
    exec("CREATE INDEX IXC ON C (Z DESC, A)");
    exec("ALTER TABLE C FOREIGN KEY F (R1, R2) REFERENCES P");

    indexRow();
    foreignRow();
    wrongTables();

    TU_CHECK(TerminateDB(&env, &dbc) == SQL_SUCCESS);
    tuWinClose();
    return tuFailures == 0 ? 0 : 1;
}
