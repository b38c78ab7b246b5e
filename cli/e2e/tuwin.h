/* Helpers of the end-to-end C programs: a temporary Windows directory
 * (QV_WINDIR) holding the configuration file with the sections of the
 * databases a program creates, removed again at the end, and the checks
 * that count a program's failures. */
#ifndef TUWIN_H
#define TUWIN_H

#include <stdio.h>

#include "cli/include/qvapi.h"

/* Makes a fresh directory, points QV_WINDIR at it and writes an empty
 * configuration file; 0 or -1. When TUWIN_DIR names a directory (a driver
 * that runs a server on it made it), that directory is used instead and
 * left in place at the close. */
int tuWinOpen(void);
/* Adds the section of a database kept in the directory; extra (may be
 * null) holds more lines of the section, each ended by a newline. The
 * lines of TUWIN_DBEXTRA ("\n" between them), when set, end every section:
 * a driver names its server there (DB_SVADR, DB_PTNUM). */
int tuWinAddDatabase(const char* name, const char* extra);
/* The directory (empty before tuWinOpen). */
const char* tuWinDir(void);
/* Removes the directory and everything in it. */
void tuWinClose(void);

/* Creates the database name through a connection of its own (a create
 * always runs in-process), shut down at its disconnect so that whichever
 * engine serves the database next starts it, then connects dbc in start
 * mode: in-process, or over TCP when the section names a server. The
 * result of that SQLConnect (the create's failure when it failed). */
RETCODE tuCreateAndConnect(HENV env, HDBC dbc, const char* name, const char* user, const char* password);

/* A program's start: the directory with the section of the database
 * name, env and dbc allocated, and dbc connected to the new database as
 * SYSADM with its empty password (tuCreateAndConnect). 0, else 1 with the
 * reason written and the directory gone. */
int tuStart(const char* name, HENV* env, HDBC* dbc);
/* A program's end: dbc disconnected and freed, env freed, the directory
 * removed; the program's exit code (1 when any check failed). */
int tuFinish(HENV env, HDBC dbc);

/* Failures counted by TU_CHECK; a program exits with 1 when any. */
extern int tuFailures;
#define TU_CHECK(cond)                                                              \
    do {                                                                            \
        if (!(cond)) {                                                              \
            ++tuFailures;                                                           \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                           \
    } while (0)

#endif
