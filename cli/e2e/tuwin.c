/* The temporary Windows directory of the end-to-end C programs. */
#define _XOPEN_SOURCE 700
#include "tuwin.h"

#include <ftw.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int tuFailures = 0;

static char gDir[512];

static int configPath(char* out, size_t size) {
    int n = snprintf(out, size, "%s/qvconfig.ini", gDir);
    return n > 0 && (size_t)n < size ? 0 : -1;
}

int tuWinOpen(void) {
    const char* tmp = getenv("TMPDIR");
    char path[512];
    FILE* f;
    snprintf(gDir, sizeof gDir, "%s/tuwinXXXXXX", tmp != NULL && tmp[0] != '\0' ? tmp : "/tmp");
    if (mkdtemp(gDir) == NULL) {
        gDir[0] = '\0';
        return -1;
    }
    if (setenv("QV_WINDIR", gDir, 1) != 0 || configPath(path, sizeof path) != 0) return -1;
    f = fopen(path, "w");
    if (f == NULL) return -1;
    fclose(f);
    return 0;
}

int tuWinAddDatabase(const char* name, const char* extra) {
    char path[512];
    FILE* f;
    if (gDir[0] == '\0' || configPath(path, sizeof path) != 0) return -1;
    f = fopen(path, "a");
    if (f == NULL) return -1;
    fprintf(f, "[%s]\nDB_DBDIR = %s\nDB_DBFSZ = 25\nDB_JNLSZ = 100\nDB_NBUFS = 20\nDB_NJNLB = 16\nDB_NTRAN = 4\n%s\n",
            name, gDir, extra != NULL ? extra : "");
    fclose(f);
    return 0;
}

const char* tuWinDir(void) { return gDir; }

static int removeEntry(const char* path, const struct stat* sb, int flag, struct FTW* ftw) {
    (void)sb;
    (void)flag;
    (void)ftw;
    return remove(path);
}

void tuWinClose(void) {
    if (gDir[0] == '\0') return;
    nftw(gDir, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    gDir[0] = '\0';
}
