/* Views and domains through the client library in-process: a view over a
 * view keeps its status when the table under the inner view is dropped,
 * since only the direct dependents of a dropped object are invalidated; a
 * view column named by a quoted name with a doubled quote answers to that
 * name; a domain of a length out of range says which lengths it may have. */
#include <stdio.h>
#include <string.h>

#include "cli/include/qvapi.h"
#include "tuwin.h"

static HENV env;
static HDBC dbc;
static HSTMT st;

static RETCODE run(const char* text) { return SQLExecDirect(st, (UCHAR*)text, SQL_NTS); }

/* The native code of st's last error (0 when none) and its text. */
static SDWORD nativeOf(char* msg, int room) {
    UCHAR state[6] = "", text[512] = "";
    SDWORD native = 0;
    SWORD len = 0;
    if (SQLError(env, dbc, st, state, &native, text, sizeof text, &len) != SQL_SUCCESS) native = 0;
    snprintf(msg, (size_t)room, "%s", (const char*)text);
    return native;
}

/* Runs text; its native code (0 on success) and message. */
static SDWORD answer(const char* text, char* msg, int room) {
    RETCODE rc = run(text);
    SDWORD n = 0;
    msg[0] = '\0';
    if (rc == SQL_ERROR) n = nativeOf(msg, room);
    SQLFreeStmt(st, SQL_CLOSE);
    return n;
}

/* The first column of the first row as text; "" when there is none. */
static void firstValue(const char* text, char* out, int room) {
    SDWORD len = 0;
    out[0] = '\0';
    if (run(text) == SQL_SUCCESS && SQLFetch(st) == SQL_SUCCESS) SQLGetData(st, 1, SQL_C_CHAR, out, room, &len);
    SQLFreeStmt(st, SQL_CLOSE);
}

int main(void) {
    static const struct {
        const char* text;
        SDWORD code;
        const char* message; /* a piece of the message, or NULL */
    } cases[] = {
        /* Views over views and the drop of the table under them. */
        {"CREATE TABLE VT (A INTEGER, B INTEGER)", 0, NULL},
        {"INSERT INTO VT VALUES (1, 2)", 0, NULL},
        {"CREATE VIEW V1 AS SELECT A, B FROM VT", 0, NULL},
        {"CREATE VIEW V2 AS SELECT A FROM V1", 0, NULL},
        {"CREATE VIEW V3 AS SELECT V2.A, VT.B FROM V2, VT", 0, NULL},
        {"DROP TABLE VT", 0, NULL},
        /* A quoted name with a doubled quote names one column. */
        {"CREATE TABLE TQ (\"A\"\"B\" INTEGER, C INTEGER)", 0, NULL},
        {"INSERT INTO TQ VALUES (7, 8)", 0, NULL},
        {"CREATE VIEW VQ AS SELECT \"A\"\"B\", C FROM TQ", 0, NULL},
        {"SELECT \"A\"\"B\" FROM TQ", 0, NULL},
        {"SELECT \"A\"\"B\" FROM VQ", 0, NULL},
        {"CREATE VIEW VQ2 (X, \"Y\"\"Z\") AS SELECT \"A\"\"B\", C FROM VQ", 0, NULL},
        {"SELECT \"Y\"\"Z\", X FROM VQ2", 0, NULL},
        /* Domain lengths. */
        {"CREATE DOMAIN D0 CHAR(4000)", 6566, ": should be between 1 to 3992"},
        {"CREATE DOMAIN D1 CHAR(3992)", 0, NULL},
    };
    static const struct {
        const char* view;
        const char* status;
    } statuses[] = {{"V1", "0"}, {"V2", "1"}, {"V3", "0"}};
    char msg[512], value[64], text[256];
    size_t i;
    if (tuStart("VIEWDB", &env, &dbc) != 0) return 1;
    TU_CHECK(SQLAllocStmt(dbc, &st) == SQL_SUCCESS);
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SDWORD n = answer(cases[i].text, msg, sizeof msg);
        if (n != cases[i].code || (cases[i].message != NULL && strstr(msg, cases[i].message) == NULL)) {
            fprintf(stderr, "%s: %d %s\n", cases[i].text, (int)n, msg);
            ++tuFailures;
        }
    }
    /* V1 reads the dropped table, V3 too; V2 reads only V1. */
    for (i = 0; i < sizeof statuses / sizeof statuses[0]; ++i) {
        snprintf(text, sizeof text, "SELECT STATUS FROM SYSVIEWDATA WHERE VIEW_NAME = '%s'", statuses[i].view);
        firstValue(text, value, sizeof value);
        if (strcmp(value, statuses[i].status) != 0) {
            fprintf(stderr, "%s: STATUS %s, want %s\n", statuses[i].view, value, statuses[i].status);
            ++tuFailures;
        }
    }
    firstValue("SELECT \"Y\"\"Z\" FROM VQ2", value, sizeof value);
    TU_CHECK(strcmp(value, "8") == 0);
    firstValue("SELECT COLUMN_NAME FROM SYSCOLUMN WHERE TABLE_NAME = 'VQ' AND COLUMN_NAME <> 'C'", value, sizeof value);
    TU_CHECK(strncmp(value, "A\"B", 3) == 0 && (value[3] == ' ' || value[3] == '\0'));
    TU_CHECK(SQLFreeStmt(st, SQL_DROP) == SQL_SUCCESS);
    return tuFinish(env, dbc);
}
