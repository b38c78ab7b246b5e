/* Helpers of the end-to-end C programs: a temporary Windows directory
 * (QV_WINDIR) holding the configuration file with the sections of the
 * databases a program creates, removed again at the end, and the checks
 * that count a program's failures. */
#ifndef TUWIN_H
#define TUWIN_H

#include <stdio.h>

/* Makes a fresh directory, points QV_WINDIR at it and writes an empty
 * configuration file; 0 or -1. */
int tuWinOpen(void);
/* Adds the section of a database kept in the directory; extra (may be
 * null) holds more lines of the section, each ended by a newline. */
int tuWinAddDatabase(const char* name, const char* extra);
/* The directory (empty before tuWinOpen). */
const char* tuWinDir(void);
/* Removes the directory and everything in it. */
void tuWinClose(void);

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
