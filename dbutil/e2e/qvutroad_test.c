/* The desktop program's road through the database utility library on the
 * real engine in-process: CreateDB (then TerminateDB, as the data-recovery
 * wizard does), MdbConnectDB, ExecSQL with a row
 * identifier, an INSERT whose parameters come from SetParamValue and
 * SetParamFromFile and end with SetParamEnd and the identifier, run again by
 * RepeatSQL, a SELECT
 * read with GetRowData (CHAR, INTEGER, DOUBLE, REAL, DECIMAL, DATE, NULLs,
 * a long column as its length text and one written into a target file),
 * CloseSQL committing, MdbDisconnectDB, and TerminateDB at the end. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/e2e/tuwin.h"
#include "dbutil/include/qvut.h"

#define NOTE_SIZE 10000

static int isOid(const char* text) {
    int i;
    if (strlen(text) != 16) return 0;
    for (i = 0; i < 16; ++i)
        if (!isxdigit((unsigned char)text[i]) || islower((unsigned char)text[i])) return 0;
    return 1;
}

static int ok(RETCODE rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

static void report(const char* what, RETCODE rc) {
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NEED_DATA)
        fprintf(stderr, "%s: %d %d %s\n", what, (int)rc, (int)GetErrCode(), GetErrMsg());
}

/* The whole of a file, or NULL; *size its length. */
static char* slurp(const char* path, long* size) {
    FILE* f = fopen(path, "rb");
    char* data;
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    data = malloc((size_t)*size + 1);
    if (data != NULL && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
        free(data);
        data = NULL;
    }
    fclose(f);
    return data;
}

int main(void) {
    HENV adminEnv = SQL_NULL_HENV, env = SQL_NULL_HENV;
    HDBC admin = SQL_NULL_HDBC;
    OpenDatabase* db = NULL;
    SqlCursor* cur = NULL;
    char oid1[QVUT_OID_TEXT_SIZE] = "", oid2[QVUT_OID_TEXT_SIZE] = "";
    char notePath[600], outPath[600];
    char note[NOTE_SIZE];
    SWORD count = 0;
    char** v = NULL;
    long outSize = 0;
    char* out;
    RETCODE rc;
    FILE* f;
    int i;
    if (tuWinOpen() != 0 || tuWinAddDatabase("ROADDB", NULL) != 0) {
        fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    snprintf(notePath, sizeof notePath, "%s/note.txt", tuWinDir());
    snprintf(outPath, sizeof outPath, "%s/out.txt", tuWinDir());
    for (i = 0; i < NOTE_SIZE; ++i) note[i] = (char)('a' + i % 26);
    f = fopen(notePath, "wb");
    TU_CHECK(f != NULL && fwrite(note, 1, NOTE_SIZE, f) == NOTE_SIZE);
    if (f != NULL) fclose(f);

    rc = CreateDB("ROADDB", &adminEnv, &admin);
    report("CreateDB", rc);
    if (!ok(rc)) {
        tuWinClose();
        return 1;
    }
    /* As the data-recovery wizard does: the new database is shut down and
     * its environment freed before the working connection is made. */
    TU_CHECK(TerminateDB(&adminEnv, &admin) == SQL_SUCCESS);
    TU_CHECK(SQLFreeEnv(adminEnv) == SQL_SUCCESS);
    adminEnv = SQL_NULL_HENV;

    rc = MdbConnectDB(&db, "ROADDB", "SYSADM", "", &env);
    report("MdbConnectDB", rc);
    TU_CHECK(ok(rc) && db != NULL);
    if (db == NULL) {
        tuWinClose();
        return 1;
    }
    TU_CHECK(strcmp(db->user, "SYSADM") == 0);
    TU_CHECK(FindDB("ROADDB") == db);

    TU_CHECK(ExecSQL(db->connection,
                     "CREATE TABLE MEDIA (ID INTEGER NOT NULL, NAME CHAR(10), D DOUBLE, R FLOAT, N DECIMAL(8,2), "
                     "DT DATE, NOTE LONG VARCHAR)",
                     NULL) == SQL_SUCCESS);
    rc = ExecSQL(db->connection,
                 "INSERT INTO MEDIA VALUES (1, 'first', 0.1, -2.5, 123.45, '12/17/2026', NULL)", oid1);
    report("ExecSQL", rc);
    TU_CHECK(rc == SQL_SUCCESS && isOid(oid1));

    /* The second row through parameters, fed in order. */
    rc = OpenSQL(db->connection, "INSERT INTO MEDIA VALUES (?, ?, ?, ?, ?, ?, ?)", &cur);
    report("OpenSQL insert", rc);
    TU_CHECK(rc == SQL_NEED_DATA && cur != NULL && cur->paramCount == 7);
    if (cur != NULL) {
        TU_CHECK(ok(SetParamValue(cur, "2", SQL_NTS)));
        TU_CHECK(ok(SetParamValue(cur, "", SQL_NULL_DATA)));
        TU_CHECK(ok(SetParamValue(cur, "1.5", SQL_NTS)));
        TU_CHECK(ok(SetParamValue(cur, "", SQL_NULL_DATA)));
        TU_CHECK(ok(SetParamValue(cur, "-7.25", SQL_NTS)));
        TU_CHECK(ok(SetParamValue(cur, "", SQL_NULL_DATA)));
        rc = SetParamFromFile(cur, notePath);
        report("SetParamFromFile", rc);
        TU_CHECK(ok(rc));
        rc = SetParamEnd(cur, oid2);
        report("SetParamEnd", rc);
        TU_CHECK(ok(rc) && isOid(oid2) && strcmp(oid1, oid2) != 0);
        /* The same statement again for a third row. */
        rc = RepeatSQL(cur);
        report("RepeatSQL", rc);
        TU_CHECK(rc == SQL_NEED_DATA);
        for (i = 0; i < 7; ++i) TU_CHECK(ok(SetParamValue(cur, i == 0 ? "3" : "", i == 0 ? SQL_NTS : SQL_NULL_DATA)));
        TU_CHECK(ok(SetParamEnd(cur, NULL)));
        TU_CHECK(CloseSQL(&cur) == SQL_SUCCESS);
    }

    /* Both rows as texts; the long column as its length. */
    rc = OpenSQL(db->connection, "SELECT NAME, ID, D, R, N, DT, NOTE FROM MEDIA ORDER BY ID", &cur);
    report("OpenSQL select", rc);
    TU_CHECK(rc == SQL_SUCCESS && cur != NULL);
    if (cur != NULL) {
        rc = GetRowData(cur, &count, &v, 1);
        report("GetRowData 1", rc);
        TU_CHECK(ok(rc) && count == 7);
        if (ok(rc) && count == 7) {
            TU_CHECK(strcmp(v[0], "first") == 0);
            TU_CHECK(strcmp(v[1], "1") == 0);
            TU_CHECK(strcmp(v[2], " 1.00000000000000e-001") == 0);
            TU_CHECK(strcmp(v[3], "-2.500000e+000") == 0);
            TU_CHECK(strcmp(v[4], "123.45") == 0);
            TU_CHECK(strstr(v[5], "17") != NULL);
            TU_CHECK(strcmp(v[6], "<BLOB>:NULL") == 0);
        }
        rc = GetRowData(cur, &count, &v, 1);
        report("GetRowData 2", rc);
        TU_CHECK(ok(rc) && count == 7);
        if (ok(rc) && count == 7) {
            TU_CHECK(strcmp(v[0], "") == 0);
            TU_CHECK(strcmp(v[1], "2") == 0);
            TU_CHECK(strcmp(v[2], " 1.50000000000000e+000") == 0);
            TU_CHECK(strcmp(v[3], "") == 0);
            TU_CHECK(strcmp(v[4], "-7.25") == 0);
            TU_CHECK(strcmp(v[5], "") == 0);
            TU_CHECK(strcmp(v[6], "<BLOB>:10000") == 0);
        }
        rc = GetRowData(cur, &count, &v, 1);
        TU_CHECK(ok(rc) && count == 7);
        if (ok(rc) && count == 7) {
            TU_CHECK(strcmp(v[1], "3") == 0 && strcmp(v[2], "") == 0 && strcmp(v[6], "<BLOB>:NULL") == 0);
        }
        TU_CHECK(GetRowData(cur, &count, &v, 1) == SQL_NO_DATA_FOUND && count == 0);
        TU_CHECK(CloseSQL(&cur) == SQL_SUCCESS);
    }

    /* The long column written into a target file, as the desktop program
     * asks for it: precision -1 and the file's name before the fetch. */
    rc = OpenSQL(db->connection, "SELECT NOTE FROM MEDIA WHERE ID = 2", &cur);
    TU_CHECK(rc == SQL_SUCCESS && cur != NULL);
    if (cur != NULL) {
        cur->columns[0].precision = -1;
        /* The name must fit its field. */
        TU_CHECK(strlen(outPath) < QVUT_FILE_NAME_SIZE);
        memcpy(cur->columns[0].targetFile, outPath, strlen(outPath) + 1 < QVUT_FILE_NAME_SIZE ? strlen(outPath) + 1 : 0);
        rc = GetRowData(cur, &count, &v, 1);
        report("GetRowData file", rc);
        TU_CHECK(ok(rc) && count == 1 && strcmp(v[0], outPath) == 0);
        out = slurp(outPath, &outSize);
        TU_CHECK(out != NULL && outSize == NOTE_SIZE && memcmp(out, note, NOTE_SIZE) == 0);
        free(out);
        TU_CHECK(CloseSQL(&cur) == SQL_SUCCESS);
    }

    TU_CHECK(MdbDisconnectDB(db, &env) == SQL_SUCCESS);
    TU_CHECK(env == SQL_NULL_HENV);
    TU_CHECK(FindDB("ROADDB") == NULL);
    /* The database shut down at the end. */
    TU_CHECK(ConnectDB("ROADDB", "SYSADM", "", &adminEnv, &admin) == SQL_SUCCESS);
    TU_CHECK(TerminateDB(&adminEnv, &admin) == SQL_SUCCESS);
    TU_CHECK(SQLFreeEnv(adminEnv) == SQL_SUCCESS);
    tuWinClose();
    if (tuFailures != 0) fprintf(stderr, "%d checks failed\n", tuFailures);
    return tuFailures != 0 ? 1 : 0;
}
