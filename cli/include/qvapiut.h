/* Text and conversion routines of the utility library that libqvapi32.so
 * exports under their own names, for the database utility library and for
 * applications. The configuration-file routines (proc_file_open,
 * proc_file_close, proc_get_para, proc_insert) are exported too; they take
 * the library's configuration record and are declared with it.
 *
 * Compiles as C and as C++. */
#ifndef QVAPIUT_H
#define QVAPIUT_H

#include "cli/include/qvapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A moment as seconds and microseconds since 1970. */
typedef struct QvTimeVal {
    int32_t sec;
    int32_t usec;
} QvTimeVal;

/* The message text of an error code ("No such error code !!!!" for a code
 * that has none). */
QVAPI_EXPORT const char* utRetCode(int code);
/* Case folding of length bytes (0: the whole text) from src into dst, which
 * may be src; returns the number of bytes folded. */
QVAPI_EXPORT int utStrUpper(const char* src, char* dst, int length);
QVAPI_EXPORT int utStrLower(const char* src, char* dst, int length);
/* name, quoted with quote when it is no plain identifier, into out (at least
 * 2 * strlen(name) + 3 bytes); 1 for a plain identifier. */
QVAPI_EXPORT int utGenIdStr(const char* name, char quote, char* out);
/* A moment as local time "yy/mm/dd hh:mm:ss[ usec]" into text (32 bytes). */
QVAPI_EXPORT int proc_time_to_str(QvTimeVal time, char* text, int flags);
QVAPI_EXPORT int proc_str_to_time(QvTimeVal* out, const char* text, int flags);
/* An interval of seconds as "days-hours:minutes:seconds" (24 bytes). */
QVAPI_EXPORT int proc_intervl_to_str(int32_t seconds, char* text);
QVAPI_EXPORT int proc_str_to_intervl(int32_t* out, const char* text);

#ifdef __cplusplus
}
#endif

#endif /* QVAPIUT_H */
