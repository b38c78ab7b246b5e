/* File objects and long values through the client library on the real
 * engine, as the desktop program uses them: media uploaded from client
 * files into FILE columns and read back as paths with filename(), the
 * same stored path linked by a string literal into further rows, sorted,
 * grouped and DISTINCT queries over FILE functions and long columns, the
 * reference count of every file object through inserts, deletes, updates,
 * DROP TABLE and roll-backs (SYSFILEOBJ, the rows and the files on disk
 * must agree after each), and the move of the file-object directory told
 * to the engine with MOVE FILE OBJECT. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "cli/include/qvapi.h"
#include "tuwin.h"

#define DBNAME "FODB"
#define BIGLEN 100000

static HENV env;
static HDBC dbc;
static HSTMT st;
static char foDir[512];

static RETCODE run(const char* text) { return SQLExecDirect(st, (UCHAR*)text, SQL_NTS); }

/* The native code of st's last error (0 when none), its text into msg. */
static SDWORD nativeOf(char* msg, int room) {
    UCHAR state[6] = "", text[512] = "";
    SDWORD native = 0;
    SWORD len = 0;
    if (SQLError(env, dbc, st, state, &native, text, sizeof text, &len) != SQL_SUCCESS) native = 0;
    if (msg != NULL) snprintf(msg, (size_t)room, "%s", (const char*)text);
    return native;
}

/* Runs text and expects success; reports the error otherwise. */
static void ok(const char* text) {
    RETCODE rc = run(text);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        char msg[512];
        SDWORD n = nativeOf(msg, sizeof msg);
        fprintf(stderr, "%s: %d %s\n", text, (int)n, msg);
    }
    TU_CHECK(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO);
    SQLFreeStmt(st, SQL_CLOSE);
}

/* Runs text and expects the native error code. */
static void refused(const char* text, SDWORD code) {
    char msg[512] = "";
    RETCODE rc = run(text);
    SDWORD n = rc == SQL_ERROR ? nativeOf(msg, sizeof msg) : 0;
    if (n != code) fprintf(stderr, "%s: %d (%s), want %d\n", text, (int)n, msg, (int)code);
    TU_CHECK(n == code);
    SQLFreeStmt(st, SQL_CLOSE);
}

/* The one integer the query answers; -1 when it gives no row. */
static long queryLong(const char* text) {
    SDWORD v = -1, len = 0;
    RETCODE rc = run(text);
    if (rc != SQL_SUCCESS) {
        char msg[512];
        fprintf(stderr, "%s: %d %s\n", text, (int)nativeOf(msg, sizeof msg), msg);
    }
    TU_CHECK(rc == SQL_SUCCESS);
    if (SQLFetch(st) != SQL_SUCCESS || SQLGetData(st, 1, SQL_C_LONG, &v, sizeof v, &len) != SQL_SUCCESS || len < 0) v = -1;
    SQLFreeStmt(st, SQL_CLOSE);
    return v;
}

static void writeFile(const char* path, const char* data, long n) {
    FILE* f = fopen(path, "wb");
    TU_CHECK(f != NULL);
    if (f == NULL) return;
    TU_CHECK((long)fwrite(data, 1, (size_t)n, f) == n);
    fclose(f);
}

static int exists(const char* path) {
    struct stat sb;
    return stat(path, &sb) == 0 && S_ISREG(sb.st_mode);
}

static void letters(char* out, long n, int seed) {
    long i;
    for (i = 0; i < n; ++i) out[i] = (char)('a' + (seed + i) % 26);
}

/* Executes the prepared insert with a client file uploaded as its FILE
 * parameter number param (the others bound by the caller). */
static void bindFile(int param, const char* path, SDWORD* len) {
    *len = SQL_NTS;
    TU_CHECK(SQLBindParameter(st, (UWORD)param, SQL_PARAM_INPUT, SQL_C_TINYINT, SQL_LONGVARBINARY, 80, 0, (PTR)path, 0,
                              len) == SQL_SUCCESS);
}

/* INSERT INTO table (K, F) VALUES (k, <client file uploaded>); the stored
 * path into stored (read back with filename()). */
static void insertUpload(const char* table, long k, const char* client, char* stored) {
    char text[256];
    SDWORD kv = (SDWORD)k, kl = 0, fl = 0, len = 0;
    RETCODE rc;
    snprintf(text, sizeof text, "INSERT INTO %s (K, F) VALUES (?, ?)", table);
    TU_CHECK(SQLPrepare(st, (UCHAR*)text, SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &kv, 0, &kl) == SQL_SUCCESS);
    bindFile(2, client, &fl);
    rc = SQLExecute(st);
    if (rc != SQL_SUCCESS) {
        char msg[512];
        fprintf(stderr, "upload %s: %d %s\n", client, (int)nativeOf(msg, sizeof msg), msg);
    }
    TU_CHECK(rc == SQL_SUCCESS);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    SQLFreeStmt(st, SQL_CLOSE);
    snprintf(text, sizeof text, "SELECT FILENAME(F) FROM %s WHERE K = %ld", table, k);
    stored[0] = '\0';
    TU_CHECK(run(text) == SQL_SUCCESS);
    TU_CHECK(SQLFetch(st) == SQL_SUCCESS);
    TU_CHECK(SQLGetData(st, 1, SQL_C_CHAR, stored, 128, &len) == SQL_SUCCESS);
    SQLFreeStmt(st, SQL_CLOSE);
    TU_CHECK(exists(stored));
}

/* ------------------------------------------------------------------ */
/* Rows as text, to compare a sorted query with the unsorted one. */

#define MAXROWS 16
#define MAXCOLS 8

typedef struct {
    int n;
    int cols;
    char* v[MAXROWS][MAXCOLS];   /* each value as text ("<NULL>" for NULL) */
} Rows;

static void freeRows(Rows* r) {
    int i, j;
    for (i = 0; i < r->n; ++i)
        for (j = 0; j < r->cols; ++j) free(r->v[i][j]);
    r->n = 0;
}

/* All rows of text, every column read whole with SQLGetData in pieces. */
static int fetchRows(const char* text, Rows* r) {
    static char piece[4096];
    RETCODE rc;
    SWORD cols = 0;
    r->n = 0;
    r->cols = 0;
    rc = run(text);
    if (rc != SQL_SUCCESS) {
        char msg[512];
        fprintf(stderr, "%s: %d %s\n", text, (int)nativeOf(msg, sizeof msg), msg);
        SQLFreeStmt(st, SQL_CLOSE);
        return -1;
    }
    SQLNumResultCols(st, &cols);
    r->cols = cols;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
        int j;
        if (r->n == MAXROWS) break;
        for (j = 0; j < cols; ++j) {
            size_t have = 0;
            char* value = malloc(1);
            SDWORD len = 0;
            RETCODE g;
            value[0] = '\0';
            while ((g = SQLGetData(st, (UWORD)(j + 1), SQL_C_CHAR, piece, sizeof piece, &len)) == SQL_SUCCESS ||
                   g == SQL_SUCCESS_WITH_INFO) {
                size_t k;
                if (len == SQL_NULL_DATA) {
                    free(value);
                    value = strdup("<NULL>");
                    break;
                }
                k = strlen(piece);
                value = realloc(value, have + k + 1);
                memcpy(value + have, piece, k + 1);
                have += k;
                if (g == SQL_SUCCESS) break;
            }
            r->v[r->n][j] = value;
        }
        ++r->n;
    }
    if (rc != SQL_NO_DATA_FOUND) {
        char msg[512];
        fprintf(stderr, "%s: fetch %d %s\n", text, (int)nativeOf(msg, sizeof msg), msg);
    }
    SQLFreeStmt(st, SQL_CLOSE);
    return rc == SQL_NO_DATA_FOUND ? 0 : -1;
}

/* Orders rows as the sorted query must: by the columns keys lists (1-based,
 * negative descending), numbers compared as numbers. */
static const int* gKeys;
static int cmpRow(const void* a, const void* b) {
    char* const* x = (char* const*)a;
    char* const* y = (char* const*)b;
    int i;
    for (i = 0; gKeys[i] != 0; ++i) {
        int c = abs(gKeys[i]) - 1;
        double dx = atof(x[c]), dy = atof(y[c]);
        int r = dx < dy ? -1 : dx > dy ? 1 : strcmp(x[c], y[c]);
        if (r != 0) return gKeys[i] < 0 ? -r : r;
    }
    return 0;
}

static void sortRows(Rows* r, const int* keys) {
    gKeys = keys;
    qsort(r->v, (size_t)r->n, sizeof r->v[0], cmpRow);
}

/* The same rows and values in the same order. */
static int sameRows(const Rows* a, const Rows* b, const char* what) {
    int i, j, bad = 0;
    if (a->n != b->n || a->cols != b->cols) {
        fprintf(stderr, "%s: %d rows of %d columns, want %d of %d\n", what, a->n, a->cols, b->n, b->cols);
        return 0;
    }
    for (i = 0; i < a->n; ++i)
        for (j = 0; j < a->cols; ++j)
            if (strcmp(a->v[i][j], b->v[i][j]) != 0) {
                fprintf(stderr, "%s: row %d column %d: %.40s (%zu bytes), want %.40s (%zu bytes)\n", what, i + 1, j + 1,
                        a->v[i][j], strlen(a->v[i][j]), b->v[i][j], strlen(b->v[i][j]));
                if (++bad == 4) return 0;
            }
    return bad == 0;
}

/* ------------------------------------------------------------------ */

/* The desktop program's media table and its statement of the folder
 * lists: three media with thumbnails, fetched in FolderId, index order
 * with paths that exist. */
static void programStatement(void) {
    static const struct {
        long folder;
        double index;
        const char* title;
    } media[3] = {{2, 1000, "second"}, {1, 2000, "first b"}, {1, 1000, "first a"}};
    static const char* order[3] = {"first a", "first b", "second"};
    char client[512], nail[512], text[512];
    int i;
    Rows r;
    ok("create table MediaData (FolderId Integer,title char(256),description Long VarChar,media file,index float,"
       "MediaType integer,MediaNail File)");
    for (i = 0; i < 3; ++i) {
        SDWORD folder = (SDWORD)media[i].folder, type = 1, nl = 0, tl = SQL_NTS, ml = 0, nal = 0;
        double index = media[i].index;
        char body[64];
        snprintf(client, sizeof client, "%s/medium%d.bmp", tuWinDir(), i);
        snprintf(nail, sizeof nail, "%s/nail%d.bmp", tuWinDir(), i);
        snprintf(body, sizeof body, "medium %d", i);
        writeFile(client, body, (long)strlen(body));
        writeFile(nail, "nail", 4);
        TU_CHECK(SQLPrepare(st, (UCHAR*)"Insert into MediaData(FolderId,media,MediaType,index,title,MediaNail) values (?,?,?,?,?,?)",
                            SQL_NTS) == SQL_SUCCESS);
        TU_CHECK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &folder, 0, &nl) == SQL_SUCCESS);
        bindFile(2, client, &ml);
        TU_CHECK(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &type, 0, &nl) == SQL_SUCCESS);
        TU_CHECK(SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &index, 0, &nl) == SQL_SUCCESS);
        TU_CHECK(SQLBindParameter(st, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 256, 0, (PTR)media[i].title, 0, &tl) ==
                 SQL_SUCCESS);
        bindFile(6, nail, &nal);
        if (SQLExecute(st) != SQL_SUCCESS) {
            char msg[512];
            fprintf(stderr, "media insert: %d %s\n", (int)nativeOf(msg, sizeof msg), msg);
            ++tuFailures;
        }
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        SQLFreeStmt(st, SQL_CLOSE);
    }
    snprintf(text, sizeof text, "%s",
             "select OID,FolderId,title,filename(media),MediaType,index,filename(MediaNail) from MediaData order by FolderId,index");
    TU_CHECK(fetchRows(text, &r) == 0);
    TU_CHECK(r.n == 3);
    for (i = 0; i < r.n && i < 3; ++i) {
        TU_CHECK(strncmp(r.v[i][2], order[i], strlen(order[i])) == 0);
        TU_CHECK(exists(r.v[i][3]));
        TU_CHECK(exists(r.v[i][6]));
        TU_CHECK(strncmp(r.v[i][3], foDir, strlen(foDir)) == 0);
        TU_CHECK(strcmp(r.v[i][3], r.v[i][6]) != 0);
    }
    freeRows(&r);
}

/* Sorted, grouped and DISTINCT queries give the rows of the unsorted
 * query, ordered as they must be: long values of 0, 1,000, 3,500 and
 * 100,000 bytes and FILE functions ride along with the keys. */
static void sortedQueries(void) {
    static char big[BIGLEN + 8];
    static const long lengths[4] = {0, 1000, 3500, BIGLEN};
    static const struct {
        const char* sorted;
        const char* plain;
        int keys[4];
    } cases[] = {
        {"SELECT K, LV FROM R2 ORDER BY K", "SELECT K, LV FROM R2", {1, 0}},
        {"SELECT K, LB FROM R2 ORDER BY K DESC", "SELECT K, LB FROM R2", {-1, 0}},
        {"SELECT LV, K, G FROM R2 ORDER BY G, K DESC", "SELECT LV, K, G FROM R2", {3, -2, 0}},
        {"SELECT K, FILENAME(F), FILELEN(F), UNCNAME(F) FROM R2 ORDER BY K", "SELECT K, FILENAME(F), FILELEN(F), UNCNAME(F) FROM R2",
         {1, 0}},
        {"SELECT FILELEN(F), K, LV FROM R2 ORDER BY K DESC", "SELECT FILELEN(F), K, LV FROM R2", {-2, 0}},
        {"SELECT DISTINCT G, FILELEN(F) FROM R2", "SELECT G, FILELEN(F) FROM R2 WHERE K < 3", {1, 2, 0}},
        {"SELECT DISTINCT K, FILENAME(F) FROM R2", "SELECT K, FILENAME(F) FROM R2", {1, 0}},
        {"SELECT G, COUNT(*), MAX(FILELEN(F)) FROM R2 GROUP BY G", "SELECT 1, 2, 3 FROM R2 WHERE K < 0", {1, 0}},
        {"SELECT RTRIM(N), K FROM R2 ORDER BY K", "SELECT RTRIM(N), K FROM R2", {2, 0}},
        {"SELECT CONCAT(N, '!'), K + 1, K FROM R2 ORDER BY K DESC", "SELECT CONCAT(N, '!'), K + 1, K FROM R2", {-3, 0}},
        {"SELECT K + 1, LV FROM R2 ORDER BY K", "SELECT K + 1, LV FROM R2", {1, 0}},
        {"SELECT K, FILENAME(F) FROM R2 ORDER BY 2 DESC", "SELECT K, FILENAME(F) FROM R2", {-2, 0}},
        {"SELECT FILELEN(F), LB FROM R2 ORDER BY 1", "SELECT FILELEN(F), LB FROM R2", {1, 0}},
    };
    static const struct {
        const char* sorted;
        const char* plain;
        int keys[4];
    } computed[] = {
        {"SELECT A + 1, C + 1, D * 2, A FROM R3 ORDER BY A DESC", "SELECT A + 1, C + 1, D * 2, A FROM R3", {-4, 0}},
        {"SELECT A * 2 + C, RTRIM(V), CONCAT(V, '!'), A FROM R3 ORDER BY A", "SELECT A * 2 + C, RTRIM(V), CONCAT(V, '!'), A FROM R3",
         {4, 0}},
        {"SELECT DISTINCT A + 1, D FROM R3", "SELECT A + 1, D FROM R3", {1, 0}},
    };
    char client[512];
    size_t i;
    int k;
    ok("CREATE TABLE R2 (K INTEGER, G INTEGER, N VARCHAR(10), LV LONG VARCHAR, LB LONG VARBINARY, F FILE)");
    letters(big, BIGLEN, 3);
    for (k = 0; k < 4; ++k) {
        SDWORD kv = 4 - k, gv = k % 2, il = 0, lvl = (SDWORD)lengths[k], lbl = (SDWORD)lengths[k], fl = 0;
        char name[11];
        RETCODE rc;
        snprintf(name, sizeof name, "n%d  ", k);
        snprintf(client, sizeof client, "%s/r2file%d", tuWinDir(), k);
        writeFile(client, big, lengths[k] / 10);
        TU_CHECK(SQLPrepare(st, (UCHAR*)"INSERT INTO R2 VALUES (?, ?, ?, ?, ?, ?)", SQL_NTS) == SQL_SUCCESS);
        TU_CHECK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &kv, 0, &il) == SQL_SUCCESS);
        TU_CHECK(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &gv, 0, &il) == SQL_SUCCESS);
        TU_CHECK(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, name, 0, NULL) == SQL_SUCCESS);
        TU_CHECK(SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, BIGLEN, 0, big + k, 0, &lvl) ==
                 SQL_SUCCESS);
        TU_CHECK(SQLBindParameter(st, 5, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, BIGLEN, 0, big + 2 * k, 0, &lbl) ==
                 SQL_SUCCESS);
        bindFile(6, client, &fl);
        rc = SQLExecute(st);
        if (rc != SQL_SUCCESS) {
            char msg[512];
            fprintf(stderr, "R2 insert %d: %d %s\n", k, (int)nativeOf(msg, sizeof msg), msg);
            ++tuFailures;
        }
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        SQLFreeStmt(st, SQL_CLOSE);
    }
    /* Computed values of every kind above a sort. */
    ok("CREATE TABLE R3 (A SMALLINT, C DECIMAL(5,2), D FLOAT, V VARCHAR(10))");
    ok("INSERT INTO R3 VALUES (2, 1.25, 2.5, 'b  ')");
    ok("INSERT INTO R3 VALUES (1, 3.5, -1.0, 'a')");
    ok("INSERT INTO R3 VALUES (3, NULL, 0.25, NULL)");
    for (i = 0; i < sizeof computed / sizeof computed[0]; ++i) {
        Rows got, want;
        TU_CHECK(fetchRows(computed[i].sorted, &got) == 0);
        TU_CHECK(fetchRows(computed[i].plain, &want) == 0);
        sortRows(&want, computed[i].keys);
        if (!sameRows(&got, &want, computed[i].sorted)) ++tuFailures;
        freeRows(&got);
        freeRows(&want);
    }
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        Rows got, want;
        TU_CHECK(fetchRows(cases[i].sorted, &got) == 0);
        TU_CHECK(fetchRows(cases[i].plain, &want) == 0);
        sortRows(&want, cases[i].keys);
        if (strncmp(cases[i].sorted, "SELECT DISTINCT G", 17) == 0) {
            /* Two rows per group, the same file lengths within none. */
            TU_CHECK(got.n == 4);
        } else if (strncmp(cases[i].sorted, "SELECT G, COUNT", 15) == 0) {
            TU_CHECK(got.n == 2);
            if (got.n == 2) {
                TU_CHECK(strcmp(got.v[0][0], "0") == 0 && strcmp(got.v[0][1], "2") == 0 && strcmp(got.v[0][2], "350") == 0);
                TU_CHECK(strcmp(got.v[1][0], "1") == 0 && strcmp(got.v[1][1], "2") == 0 && strcmp(got.v[1][2], "10000") == 0);
            }
        } else if (!sameRows(&got, &want, cases[i].sorted)) {
            ++tuFailures;
        }
        freeRows(&got);
        freeRows(&want);
    }
}

/* ------------------------------------------------------------------ */
/* Reference counts: every row that names a file object holds one. */

/* The columns that hold file objects in this program's tables. */
static const char* const fileColumns[][2] = {
    {"MediaData", "media"}, {"MediaData", "MediaNail"}, {"R2", "F"}, {"SA", "F"}, {"SB", "F"},
};
static int dropped[sizeof fileColumns / sizeof fileColumns[0]];

/* The SHARE of the file object of path; 0 when it has no row. */
static long shareOf(const char* path) {
    char text[1400];
    long v;
    snprintf(text, sizeof text, "SELECT SHARE FROM SYSFILEOBJ WHERE FILE_NAME = '%s'", path);
    v = queryLong(text);
    return v < 0 ? 0 : v;
}

/* The rows of every table that name path. */
static long rowsNaming(const char* path) {
    char text[1400];
    long n = 0;
    size_t i;
    for (i = 0; i < sizeof fileColumns / sizeof fileColumns[0]; ++i) {
        if (dropped[i]) continue;
        snprintf(text, sizeof text, "SELECT COUNT(*) FROM %s WHERE FILENAME(%s) = '%s'", fileColumns[i][0], fileColumns[i][1],
                 path);
        n += queryLong(text);
    }
    return n;
}

/* SYSFILEOBJ, the rows and the directory agree: each registered object's
 * SHARE is the number of rows naming it, each named path is registered, and
 * the directory holds exactly the files of the registered objects. */
static void agree(const char* when) {
    Rows objects;
    DIR* d;
    struct dirent* e;
    int i, files = 0, bad = 0;
    TU_CHECK(fetchRows("SELECT RTRIM(FILE_NAME), SHARE FROM SYSFILEOBJ", &objects) == 0);
    for (i = 0; i < objects.n; ++i) {
        const char* name = objects.v[i][0];
        long share = atol(objects.v[i][1]), rows = rowsNaming(name);
        if (share != rows || !exists(name)) {
            fprintf(stderr, "%s: %s has SHARE %ld, %ld rows name it, file %s\n", when, name, share, rows,
                    exists(name) ? "there" : "gone");
            ++bad;
        }
    }
    d = opendir(foDir);
    TU_CHECK(d != NULL);
    while (d != NULL && (e = readdir(d)) != NULL) {
        char path[1200];
        if (e->d_name[0] == '.') continue;
        snprintf(path, sizeof path, "%s%s", foDir, e->d_name);
        ++files;
        if (shareOf(path) == 0) {
            fprintf(stderr, "%s: %s outlived its last row\n", when, path);
            ++bad;
        }
    }
    if (d != NULL) closedir(d);
    if (files != objects.n) {
        fprintf(stderr, "%s: %d files, %d registered objects\n", when, files, objects.n);
        ++bad;
    }
    freeRows(&objects);
    if (bad != 0) ++tuFailures;
}

static void insertPath(const char* table, long k, const char* path) {
    char text[1400];
    snprintf(text, sizeof text, "INSERT INTO %s VALUES (%ld, '%s')", table, k, path);
    ok(text);
}

static void shareCounts(void) {
    char p1[128], p2[128], p3[128], client[512], text[256];
    ok("CREATE TABLE SA (K INTEGER, F FILE)");
    ok("CREATE TABLE SB (K INTEGER, F FILE)");
    snprintf(client, sizeof client, "%s/shared.bin", tuWinDir());
    writeFile(client, "shared value", 12);
    agree("before");

    insertUpload("SA", 1, client, p1);
    TU_CHECK(shareOf(p1) == 1);
    /* The stored path as a literal links the same object. */
    insertPath("SA", 2, p1);
    insertPath("SB", 1, p1);
    TU_CHECK(shareOf(p1) == 3);
    agree("linked by literal");
    ok("DELETE FROM SA WHERE K = 1");
    TU_CHECK(shareOf(p1) == 2);
    /* A DELETE of every row goes another way inside the engine. */
    ok("DELETE FROM SA");
    TU_CHECK(shareOf(p1) == 1 && exists(p1));
    agree("deleted");

    /* An update to another file drops the old one's last reference. */
    insertUpload("SA", 3, client, p2);
    snprintf(text, sizeof text, "UPDATE SB SET F = '%s' WHERE K = 1", p2);
    ok(text);
    TU_CHECK(shareOf(p1) == 0 && !exists(p1));
    TU_CHECK(shareOf(p2) == 2);
    ok("UPDATE SA SET F = NULL WHERE K = 3");
    TU_CHECK(shareOf(p2) == 1);
    agree("updated");

    /* Roll-backs: of a link, of an upload, of the delete of the last row. */
    TU_CHECK(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF) == SQL_SUCCESS);
    insertPath("SA", 4, p2);
    TU_CHECK(shareOf(p2) == 2);
    TU_CHECK(SQLTransact(env, dbc, SQL_ROLLBACK) == SQL_SUCCESS);
    TU_CHECK(shareOf(p2) == 1);
    insertUpload("SA", 5, client, p3);
    TU_CHECK(shareOf(p3) == 1 && exists(p3));
    TU_CHECK(SQLTransact(env, dbc, SQL_ROLLBACK) == SQL_SUCCESS);
    TU_CHECK(shareOf(p3) == 0 && !exists(p3));
    ok("DELETE FROM SB WHERE K = 1");
    TU_CHECK(shareOf(p2) == 0);
    TU_CHECK(exists(p2));
    TU_CHECK(SQLTransact(env, dbc, SQL_ROLLBACK) == SQL_SUCCESS);
    TU_CHECK(shareOf(p2) == 1 && exists(p2));
    TU_CHECK(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON) == SQL_SUCCESS);
    agree("rolled back");

    /* DROP TABLE drops one reference per row. */
    insertPath("SA", 6, p2);
    insertPath("SA", 7, p2);
    TU_CHECK(shareOf(p2) == 3);
    ok("DROP TABLE SB");
    dropped[4] = 1;
    TU_CHECK(shareOf(p2) == 2);
    agree("one table dropped");
    ok("DROP TABLE SA");
    dropped[3] = 1;
    TU_CHECK(shareOf(p2) == 0 && !exists(p2));
    agree("both tables dropped");
}

/* ------------------------------------------------------------------ */
/* The file-object directory moves with the program's data. */

static char configFile[600];

/* Rewrites every occurrence of from in the configuration file as to. */
static void reconfigure(const char* from, const char* to) {
    static char text[8192], out[9000];
    FILE* f = fopen(configFile, "rb");
    size_t n = 0, at = 0, o = 0, fl = strlen(from), tl = strlen(to);
    TU_CHECK(f != NULL);
    if (f == NULL) return;
    n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    while (at < n && o + tl < sizeof out) {
        if (strncmp(text + at, from, fl) == 0) {
            memcpy(out + o, to, tl);
            o += tl;
            at += fl;
        } else {
            out[o++] = text[at++];
        }
    }
    writeFile(configFile, out, (long)o);
}

/* Shuts the database down with the disconnect and starts it again, so that
 * the engine reads its configuration anew. */
static void restart(void) {
    TU_CHECK(SQLFreeStmt(st, SQL_DROP) == SQL_SUCCESS);
    TU_CHECK(SQLSetConnectOption(dbc, 1403, 1) == SQL_SUCCESS);
    TU_CHECK(SQLDisconnect(dbc) == SQL_SUCCESS);
    TU_CHECK(SQLSetConnectOption(dbc, 1403, 0) == SQL_SUCCESS);
    TU_CHECK(SQLSetConnectOption(dbc, 1402, 1) == SQL_SUCCESS);
    if (SQLConnect(dbc, (UCHAR*)DBNAME, SQL_NTS, (UCHAR*)"SYSADM", SQL_NTS, (UCHAR*)"", SQL_NTS) != SQL_SUCCESS) {
        UCHAR state[6] = "", msg[512] = "";
        SDWORD native = 0;
        SQLError(env, dbc, SQL_NULL_HSTMT, state, &native, msg, sizeof msg, NULL);
        fprintf(stderr, "restart: %d %s\n", (int)native, (const char*)msg);
        ++tuFailures;
    }
    TU_CHECK(SQLAllocStmt(dbc, &st) == SQL_SUCCESS);
}

/* Every stored path lies in dir and names a file there. */
static int allPathsIn(const char* dir) {
    Rows r;
    int i, bad = 0;
    TU_CHECK(fetchRows("SELECT RTRIM(FILE_NAME) FROM SYSFILEOBJ", &r) == 0);
    for (i = 0; i < r.n; ++i)
        if (strncmp(r.v[i][0], dir, strlen(dir)) != 0 || strchr(r.v[i][0] + strlen(dir), '/') != NULL || !exists(r.v[i][0]))
            ++bad;
    if (r.n == 0) ++bad;
    freeRows(&r);
    return bad == 0;
}

static void moveDirectory(void) {
    char newDir[512], other[512], upper[512], text[1400];
    Rows before, after;
    size_t n = strlen(foDir);
    TU_CHECK(fetchRows("SELECT K, FILENAME(F), FILELEN(F) FROM R2 ORDER BY K", &before) == 0);
    snprintf(newDir, sizeof newDir, "%s/MediaStore/", tuWinDir());
    snprintf(other, sizeof other, "%s/other/", tuWinDir());
    mkdir(other, 0700);
    /* The program moves the directory, then the configuration follows. */
    foDir[n - 1] = '\0';
    newDir[strlen(newDir) - 1] = '\0';
    TU_CHECK(rename(foDir, newDir) == 0);
    foDir[n - 1] = '/';
    newDir[strlen(newDir)] = '/';
    reconfigure(foDir, newDir);
    restart();
    /* A target outside the directory is refused; so is a path that names
     * the directory in another letter case, which names nothing. */
    snprintf(text, sizeof text, "move file object '%s' to '%s'", foDir, other);
    refused(text, 317);
    snprintf(upper, sizeof upper, "%s", foDir);
    upper[n - 3] = 'F';
    upper[n - 2] = 'O';
    snprintf(text, sizeof text, "move file object '%s' to '%s'", upper, newDir);
    ok(text);
    TU_CHECK(allPathsIn(foDir) == 0);
    snprintf(text, sizeof text, "move file object '%s' to '%s'", foDir, newDir);
    ok(text);
    snprintf(foDir, sizeof foDir, "%s", newDir);
    TU_CHECK(allPathsIn(foDir));
    TU_CHECK(fetchRows("SELECT K, FILENAME(F), FILELEN(F) FROM R2 ORDER BY K", &after) == 0);
    TU_CHECK(after.n == before.n && after.n == 4);
    if (after.n == before.n) {
        int i;
        for (i = 0; i < after.n; ++i) {
            TU_CHECK(strcmp(after.v[i][0], before.v[i][0]) == 0 && strcmp(after.v[i][2], before.v[i][2]) == 0);
            TU_CHECK(strcmp(after.v[i][1] + strlen(newDir), before.v[i][1] + n) == 0);
        }
    }
    freeRows(&before);
    freeRows(&after);
    agree("moved");
    /* The moved objects are the engine's own still: the last row takes its
     * file along. */
    ok("DELETE FROM R2 WHERE K = 1");
    agree("deleted after the move");
}

/* ------------------------------------------------------------------ */
/* A FILE parameter's value put at execution time names a server file:
 * the name and its terminator share 80 bytes. */

static RETCODE putName(const char* name, SDWORD n) {
    SDWORD atExec = SQL_DATA_AT_EXEC;
    PTR token = NULL;
    RETCODE rc;
    TU_CHECK(SQLPrepare(st, (UCHAR*)"INSERT INTO PD VALUES (1, ?)", SQL_NTS) == SQL_SUCCESS);
    TU_CHECK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TINYINT, 80, 0, (PTR)1, 0, &atExec) == SQL_SUCCESS);
    TU_CHECK(SQLExecute(st) == SQL_NEED_DATA);
    TU_CHECK(SQLParamData(st, &token) == SQL_NEED_DATA);
    rc = SQLPutData(st, (PTR)name, n);
    if (rc == SQL_SUCCESS) {
        rc = SQLParamData(st, &token);
    } else {
        char msg[512];
        rc = nativeOf(msg, sizeof msg) == 5346 ? 5346 : rc;
        TU_CHECK(SQLCancel(st) == SQL_SUCCESS);
    }
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    SQLFreeStmt(st, SQL_CLOSE);
    return rc;
}

static void putDataNames(void) {
    static const struct {
        int length;
        RETCODE rc;
    } cases[] = {{79, SQL_SUCCESS}, {80, 5346}, {81, 5346}, {120, 5346}};
    char name[160], linked[160] = "";
    size_t i;
    ok("CREATE TABLE PD (K INTEGER, F FILE)");
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        int dir = (int)strlen(tuWinDir());
        RETCODE rc;
        /* An existing file whose path has the case's length. */
        snprintf(name, sizeof name, "%s/", tuWinDir());
        memset(name + dir + 1, 'p', (size_t)(cases[i].length - dir - 1));
        name[cases[i].length] = '\0';
        writeFile(name, "put", 3);
        rc = putName(name, cases[i].length);
        if (rc == SQL_SUCCESS) snprintf(linked, sizeof linked, "%s", name);
        if (rc != cases[i].rc) fprintf(stderr, "put of a name of %d: %d\n", cases[i].length, (int)rc);
        TU_CHECK(rc == cases[i].rc);
    }
    TU_CHECK(queryLong("SELECT COUNT(*) FROM PD") == 1);
    TU_CHECK(queryLong("SELECT FILELEN(F) FROM PD") == 3);
    TU_CHECK(shareOf(linked) == 1);
    /* A user's file loses its row with the last reference, never itself. */
    ok("DROP TABLE PD");
    TU_CHECK(shareOf(linked) == 0 && exists(linked));
}

int main(void) {
    char extra[1200];
    if (tuWinOpen() != 0) return 1;
    snprintf(configFile, sizeof configFile, "%s/qvconfig.ini", tuWinDir());
    snprintf(foDir, sizeof foDir, "%s/fo/", tuWinDir());
    mkdir(foDir, 0700);
    snprintf(extra, sizeof extra, "DB_FODIR = %s\nDB_USRFO = 1\n", foDir);
    if (tuWinAddDatabase(DBNAME, extra) != 0) return 1;
    TU_CHECK(SQLAllocEnv(&env) == SQL_SUCCESS);
    TU_CHECK(SQLAllocConnect(env, &dbc) == SQL_SUCCESS);
    if (tuCreateAndConnect(env, dbc, DBNAME, "SYSADM", "") != SQL_SUCCESS) {
        fprintf(stderr, "connect failed\n");
        tuWinClose();
        return 1;
    }
    TU_CHECK(SQLAllocStmt(dbc, &st) == SQL_SUCCESS);
    programStatement();
    sortedQueries();
    shareCounts();
    moveDirectory();
    putDataNames();
    TU_CHECK(SQLFreeStmt(st, SQL_DROP) == SQL_SUCCESS);
    return tuFinish(env, dbc);
}
