/* The temporary Windows directory of the end-to-end C programs. */
#define _XOPEN_SOURCE 700
#include "tuwin.h"

#include <ftw.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Gives each test program a directory of its own holding a qvconfig.ini, points QV_WINDIR at it,
   and creates and connects a database there. The order matters: tuWinOpen picks the directory and
   empties the configuration, tuWinAddDatabase appends a section, and only then can a connect find
   the name. tuStart runs these steps and tuFinish undoes them. They share gDir, where an empty
   string means no directory is open. */
int tuFailures = 0;

static char gDir[512];
/* Set when the directory came from TUWIN_DIR, so that tuWinClose leaves it on disk. */
static int gKeep = 0;

static int configPath(char* out, size_t size) {
    int n = snprintf(out, size, "%s/qvconfig.ini", gDir);
    /* snprintf returns the length it wanted to write, so a result of size or more means the path
       was cut. */
    return n > 0 && (size_t)n < size ? 0 : -1;
}

int tuWinOpen(void) {
    const char* tmp = getenv("TMPDIR");
    const char* given = getenv("TUWIN_DIR");
    char path[512];
    FILE* f;
    if (given != NULL && given[0] != '\0') {
        if (strlen(given) >= sizeof gDir) return -1;
        snprintf(gDir, sizeof gDir, "%s", given);
        gKeep = 1;
    } else {
        snprintf(gDir, sizeof gDir, "%s/tuwinXXXXXX", tmp != NULL && tmp[0] != '\0' ? tmp : "/tmp");
        if (mkdtemp(gDir) == NULL) {
            /* The failed template must not stay behind, since the other functions take a non-empty
               gDir for an open directory. */
            gDir[0] = '\0';
            return -1;
        }
    }
    if (setenv("QV_WINDIR", gDir, 1) != 0 || configPath(path, sizeof path) != 0) return -1;
    /* Mode "w" empties a configuration left in a reused TUWIN_DIR; sections are appended
       afterwards. */
    f = fopen(path, "w");
    if (f == NULL) return -1;
    fclose(f);
    return 0;
}

/* The lines of TUWIN_DBEXTRA, its two-character "\n" turned into line ends. */
static void driverLines(FILE* f) {
    const char* p = getenv("TUWIN_DBEXTRA");
    if (p == NULL) return;
    for (; *p != '\0'; ++p) {
        if (p[0] == '\\' && p[1] == 'n') {
            fputc('\n', f);
            /* Steps over the n as well: A\nB becomes two lines, while a backslash before another
               character is copied as it stands. */
            ++p;
        } else {
            fputc(*p, f);
        }
    }
    fputc('\n', f);
}

int tuWinAddDatabase(const char* name, const char* extra) {
    char path[512];
    FILE* f;
    if (gDir[0] == '\0' || configPath(path, sizeof path) != 0) return -1;
    f = fopen(path, "a");
    if (f == NULL) return -1;
    fprintf(f, "[%s]\nDB_DBDIR = %s\nDB_DBFSZ = 25\nDB_JNLSZ = 100\nDB_NBUFS = 20\nDB_NJNLB = 16\nDB_NTRAN = 4\n%s",
            name, gDir, extra != NULL ? extra : "");
    driverLines(f);
    fputc('\n', f);
    fclose(f);
    return 0;
}

/* A separate connection creates the database and is disconnected before dbc connects with option
   1402 at 1 instead of 2. */
RETCODE tuCreateAndConnect(HENV env, HDBC dbc, const char* name, const char* user, const char* password) {
    HDBC maker = SQL_NULL_HDBC;
    RETCODE rc;
    if (SQLAllocConnect(env, &maker) != SQL_SUCCESS) return SQL_ERROR;
    rc = SQLSetConnectOption(maker, 1402, 2);
    if (rc == SQL_SUCCESS) rc = SQLSetConnectOption(maker, 1403, 1);
    if (rc == SQL_SUCCESS) rc = SQLConnect(maker, (UCHAR*)name, SQL_NTS, (UCHAR*)user, SQL_NTS, (UCHAR*)password, SQL_NTS);
    if (rc != SQL_SUCCESS) {
        fprintf(stderr, "%s: the create failed\n", name);
        SQLFreeConnect(maker);
        return rc;
    }
    rc = SQLDisconnect(maker);
    SQLFreeConnect(maker);
    if (rc != SQL_SUCCESS) return rc;
    rc = SQLSetConnectOption(dbc, 1402, 1);
    if (rc != SQL_SUCCESS) return rc;
    return SQLConnect(dbc, (UCHAR*)name, SQL_NTS, (UCHAR*)user, SQL_NTS, (UCHAR*)password, SQL_NTS);
}

int tuStart(const char* name, HENV* env, HDBC* dbc) {
    char state[6] = "";
    SDWORD native = 0;
    UCHAR msg[256] = "";
    if (tuWinOpen() != 0 || tuWinAddDatabase(name, NULL) != 0) {
        fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    TU_CHECK(SQLAllocEnv(env) == SQL_SUCCESS);
    TU_CHECK(SQLAllocConnect(*env, dbc) == SQL_SUCCESS);
    if (tuCreateAndConnect(*env, *dbc, name, "SYSADM", "") == SQL_SUCCESS) return 0;
    SQLError(*env, *dbc, SQL_NULL_HSTMT, (UCHAR*)state, &native, msg, sizeof msg, NULL);
    fprintf(stderr, "connect failed: %s %d %s\n", state, (int)native, msg);
    tuWinClose();
    return 1;
}

int tuFinish(HENV env, HDBC dbc) {
    TU_CHECK(SQLDisconnect(dbc) == SQL_SUCCESS);
    TU_CHECK(SQLFreeConnect(dbc) == SQL_SUCCESS);
    TU_CHECK(SQLFreeEnv(env) == SQL_SUCCESS);
    tuWinClose();
    if (tuFailures != 0) fprintf(stderr, "%d checks failed\n", tuFailures);
    return tuFailures != 0 ? 1 : 0;
}

const char* tuWinDir(void) { return gDir; }

static int removeEntry(const char* path, const struct stat* sb, int flag, struct FTW* ftw) {
    (void)sb;
    (void)flag;
    (void)ftw;
    /* A nonzero result ends the nftw walk, leaving the remaining entries in place. */
    return remove(path);
}

void tuWinClose(void) {
    if (gDir[0] == '\0') return;
    /* FTW_DEPTH visits contents before their directory, which remove needs empty; FTW_PHYS keeps
       the walk from following symbolic links. */
    if (!gKeep) nftw(gDir, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    gDir[0] = '\0';
}
