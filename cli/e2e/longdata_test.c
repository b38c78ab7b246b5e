/* Long values through the client library in-process, as an application
 * moves them: a LONG VARCHAR put at execution time in pieces and a LONG
 * VARBINARY from a client file, read back with SQLGetData in pieces and
 * into a client file; a short value that travels with the parameters; a
 * cancelled sequence that stores nothing. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/include/qvapi.h"
#include "tuwin.h"

#define BIG 10000
#define PIECE 1000

static HENV env;
static HDBC dbc;

static RETCODE run(HSTMT st, const char* text) { return SQLExecDirect(st, (UCHAR*)text, SQL_NTS); }

static void alphabetRun(char* out, int n, int seed) {
    int i;
    for (i = 0; i < n; ++i) out[i] = (char)('a' + (seed + i) % 26);
}

static void showError(HSTMT st, const char* what) {
    UCHAR state[6] = "", msg[256] = "";
    SDWORD native = 0;
    SQLError(env, dbc, st, state, &native, msg, sizeof msg, NULL);
    fprintf(stderr, "%s: %s %d %s\n", what, state, (int)native, msg);
}

/* INSERT INTO L VALUES (id, ?, NULL, 1) with the text put at execution time in
 * pieces of PIECE bytes. */
static void insertText(HSTMT st, SDWORD id, const char* text, int n) {
    SDWORD atExec = SQL_DATA_AT_EXEC, idLen = 0;
    PTR token = NULL;
    int at;
    RETCODE rc;
    TU_CHECK(SQLPrepare(st, (UCHAR*)"INSERT INTO L VALUES (?, ?, NULL, 1)", SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &idLen) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, BIG, 0, (PTR)2, 0, &atExec) ==
             SQL_SUCCESS);
    TU_CHECK(SQLExecute(st) == SQL_NEED_DATA);
    TU_CHECK(SQLParamData(st, &token) == SQL_NEED_DATA);
    TU_CHECK(token == (PTR)2);
    /* Before a put the next SQLParamData is out of sequence. */
    TU_CHECK(SQLParamData(st, &token) == SQL_ERROR);
    for (at = 0; at < n; at += PIECE) {
        int k = n - at < PIECE ? n - at : PIECE;
        TU_CHECK(SQLPutData(st, (PTR)(text + at), k) == SQL_SUCCESS);
    }
    rc = SQLParamData(st, &token);
    if (rc != SQL_SUCCESS) showError(st, "insert");
    TU_CHECK(rc == SQL_SUCCESS);
    TU_CHECK(SQLFreeStmt(st, SQL_RESET_PARAMS) == SQL_SUCCESS);
}

/* The TXT of row id read with SQLGetData in pieces of up to `room` characters. */
static int readText(HSTMT st, SDWORD id, char* out, int room) {
    char text[64], buf[4096];
    SDWORD len = 0;
    int got = 0;
    RETCODE rc;
    snprintf(text, sizeof text, "SELECT TXT FROM L WHERE ID = %d", (int)id);
    TU_CHECK(run(st, text) == SQL_SUCCESS);
    rc = SQLFetch(st);
    if (rc != SQL_SUCCESS) showError(st, "fetch");
    TU_CHECK(rc == SQL_SUCCESS);
    while ((rc = SQLGetData(st, 1, SQL_C_CHAR, buf, room, &len)) == SQL_SUCCESS ||
           rc == SQL_SUCCESS_WITH_INFO) {
        int k = (int)strlen(buf);
        memcpy(out + got, buf, (size_t)k);
        got += k;
        if (rc == SQL_SUCCESS) break;
    }
    TU_CHECK(rc == SQL_SUCCESS);
    TU_CHECK(SQLGetData(st, 1, SQL_C_CHAR, buf, room, &len) == SQL_NO_DATA_FOUND);
    TU_CHECK(SQLFreeStmt(st, SQL_CLOSE) == SQL_SUCCESS);
    return got;
}

static long fileSize(const char* path, char* content, long room) {
    FILE* f = fopen(path, "rb");
    long n;
    if (f == NULL) return -1;
    n = (long)fread(content, 1, (size_t)room, f);
    fclose(f);
    return n;
}

int main(void) {
    HSTMT st = SQL_NULL_HSTMT;
    static char big[BIG], back[BIG + 8], fromFile[3 * BIG];
    char inPath[512], outPath[512];
    SDWORD id = 0, idLen = 0, nameLen = SQL_NTS, len = 0, atExec = SQL_DATA_AT_EXEC;
    PTR token = NULL;
    FILE* f;
    if (tuStart("LONGDB", &env, &dbc) != 0) return 1;
    TU_CHECK(SQLAllocStmt(dbc, &st) == SQL_SUCCESS);
    TU_CHECK(run(st, "CREATE TABLE L (ID INTEGER NOT NULL, TXT LONG VARCHAR, BIN LONG VARBINARY, Z INTEGER)") == SQL_SUCCESS);

    /* A value stored in the engine in pieces, read back in pieces. */
    alphabetRun(big, BIG, 0);
    insertText(st, 1, big, BIG);
    memset(back, 0, sizeof back);
    TU_CHECK(readText(st, 1, back, 4096) == BIG);
    TU_CHECK(memcmp(back, big, BIG) == 0);
    /* A short value travels with the parameters. */
    insertText(st, 2, "short text", 10);
    memset(back, 0, sizeof back);
    TU_CHECK(readText(st, 2, back, 4) == 10);
    TU_CHECK(memcmp(back, "short text", 10) == 0);

    /* A client file as the value of a LONG VARBINARY parameter, and the
     * stored value written into another client file. */
    snprintf(inPath, sizeof inPath, "%s/in.bin", tuWinDir());
    snprintf(outPath, sizeof outPath, "%s/out.bin", tuWinDir());
    f = fopen(inPath, "wb");
    TU_CHECK(f != NULL);
    if (f != NULL) {
        alphabetRun(fromFile, 3 * BIG, 5);
        fwrite(fromFile, 1, 3 * BIG, f);
        fclose(f);
    }
    id = 3;
    TU_CHECK(SQLPrepare(st, (UCHAR*)"INSERT INTO L VALUES (?, NULL, ?, 1)", SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &idLen) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_TINYINT, SQL_LONGVARBINARY, 80, 0, inPath, 0, &nameLen) ==
             SQL_SUCCESS);
    if (SQLExecute(st) != SQL_SUCCESS) showError(st, "file parameter");
    TU_CHECK(SQLFreeStmt(st, SQL_RESET_PARAMS) == SQL_SUCCESS);
    TU_CHECK(run(st, "SELECT BIN FROM L WHERE ID = 3") == SQL_SUCCESS);
    TU_CHECK(SQLFetch(st) == SQL_SUCCESS);
    TU_CHECK(SQLGetData(st, 1, SQL_C_TINYINT, outPath, (SDWORD)strlen(outPath), &len) == SQL_SUCCESS);
    TU_CHECK(len == 3 * BIG);
    TU_CHECK(SQLFreeStmt(st, SQL_CLOSE) == SQL_SUCCESS);
    {
        static char got[3 * BIG + 8];
        TU_CHECK(fileSize(outPath, got, sizeof got) == 3 * BIG);
        TU_CHECK(memcmp(got, fromFile, 3 * BIG) == 0);
    }

    /* A cancelled sequence stores nothing. */
    id = 4;
    TU_CHECK(SQLPrepare(st, (UCHAR*)"INSERT INTO L VALUES (?, ?, NULL, 1)", SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &idLen) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, BIG, 0, (PTR)2, 0, &atExec) ==
             SQL_SUCCESS);
    TU_CHECK(SQLExecute(st) == SQL_NEED_DATA);
    TU_CHECK(SQLParamData(st, &token) == SQL_NEED_DATA);
    TU_CHECK(SQLPutData(st, big, BIG) == SQL_SUCCESS);
    TU_CHECK(SQLCancel(st) == SQL_SUCCESS);
    TU_CHECK(SQLFreeStmt(st, SQL_RESET_PARAMS) == SQL_SUCCESS);
    TU_CHECK(run(st, "SELECT ID FROM L WHERE ID = 4") == SQL_SUCCESS);
    TU_CHECK(SQLFetch(st) == SQL_NO_DATA_FOUND);
    TU_CHECK(SQLFreeStmt(st, SQL_CLOSE) == SQL_SUCCESS);

    TU_CHECK(SQLFreeStmt(st, SQL_DROP) == SQL_SUCCESS);
    return tuFinish(env, dbc);
}
