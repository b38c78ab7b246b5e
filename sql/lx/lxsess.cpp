/*
 * Fills a statement's error record and unwinds with an error code. svSetError empties the text, so
 * the formatting calls must follow it and precede svRaiseError, which throws.
 */
#include "sql/lx/lxsess.h"

#include <cstdio>
#include <cstring>

void svSetError(SCMD* stmt, SDCB* /*session*/, int code, int line, const char* file, int v1, int v2,
                int v3) {
    SvErrorRecord& e = stmt->err;
    e.code = static_cast<std::int16_t>(code);
    e.line = line;
    e.values[0] = v1;
    e.values[1] = v2;
    e.values[2] = v3;
    // Only the pointer is kept, so the name must outlive the record.
    e.file = file;
    e.text[0] = '\0';
}

void svRaiseError(SCMD* /*stmt*/, int code) { throw SvRaise{code}; }

static void formatAt(SCMD* stmt, std::size_t at, const char* format, va_list ap) {
    char* text = stmt->err.text;
    if (at >= sizeof stmt->err.text) return;
    // vsnprintf cuts and terminates, so the record never overflows.
    std::vsnprintf(text + at, sizeof stmt->err.text - at, format, ap);
}

void svFormatErrorText(SCMD* stmt, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    formatAt(stmt, 0, format, ap);
    va_end(ap);
}

void svFormatErrorText2(SCMD* stmt, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    // Appends at the terminator: after 30 characters, 50 bytes remain, room for 49 more and a new
    // terminator.
    formatAt(stmt, strnlen(stmt->err.text, sizeof stmt->err.text), format, ap);
    va_end(ap);
}
