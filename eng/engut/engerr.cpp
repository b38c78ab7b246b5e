/*
 * Stores an error's code, place and values in the request block and hands the same code back, so a
 * caller can report and return in one expression. The variants taking a db_act all end in
 * engRetErr, while engRbErr starts from the RB. Both trace first, then record only if the marks
 * are right, so the code comes back even when nothing can be stored. engAddLoc depends on an
 * earlier error having filled errFile and errLine.
 */
#include "eng/engut/engerr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "ut/src/uttrace.h"

namespace {

bool g_trace = false;

void trace(int code, const char* file, int line, std::int32_t v1, std::int32_t v2, std::int32_t v3) {
    if (!g_trace) return;
    utTrace("\n*** RC %d \n", code);
    utTrace("  file: %s\n", file != nullptr ? file : "");
    utTrace("    r1: %ld\n", static_cast<long>(line));
    const std::int32_t vals[3] = {v1, v2, v3};
    const char* fmts[3] = {"    r2: %ld %lx\n", "    r3: %ld %lx\n", "    r4: %ld %lx\n"};
    for (int i = 0; i < 3; ++i) {
        // The values are 32-bit words: print them so, whatever the host's long.
        utTrace(fmts[i], static_cast<long>(vals[i]), static_cast<unsigned long>(static_cast<std::uint32_t>(vals[i])));
    }
}

// The part of a source path after its last separator, either kind.
const char* baseName(const char* file) {
    // Both "a/b.cpp" and "a\b.cpp" give "b.cpp", and a name without separators comes back whole.
    // The pointer must not be null.
    const char* base = file;
    for (const char* p = file; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') base = p + 1;
    }
    return base;
}

// A line of -1 keeps the place recorded earlier. Values stop at the first -1, so 7, -1, 9 stores
// only errVal1 and leaves the other two as they were.
void record(RB* rb, int code, const char* file, int line, std::int32_t v1, std::int32_t v2, std::int32_t v3) {
    rb->status = code;
    if (line != -1) {
        rb->errLine = line;
        const char* base = baseName(file != nullptr ? file : "");
        std::strncpy(rb->errFile, base, RB_FILE_SIZE);
        // strncpy writes no terminator when the name fills the field.
        rb->errFile[RB_FILE_SIZE - 1] = '\0';
    }
    if (v1 == -1) return;
    rb->errVal1 = v1;
    if (v2 == -1) return;
    rb->errVal2 = v2;
    if (v3 == -1) return;
    rb->errVal3 = v3;
}

}  // namespace

void engSetTrace(bool on) { g_trace = on; }

int engRbErr(RB* rb, int code, const char* file, int line, std::int32_t v1, std::int32_t v2, std::int32_t v3) {
    trace(code, file, line, v1, v2, v3);
    if (rb != nullptr && rb->mark == RB_MARK) record(rb, code, file, line, v1, v2, v3);
    return code;
}

int engRetErr(db_act* act, int code, const char* file, int line, std::int32_t v1, std::int32_t v2,
              std::int32_t v3) {
    trace(code, file, line, v1, v2, v3);
    // The order matters: each pointer is tested before the mark behind it is read.
    if (act == nullptr || act->mark != DB_ACT_MARK || act->rb == nullptr || act->rb->mark != RB_MARK) return code;
    record(act->rb, code, file, line, v1, v2, v3);
    return code;
}

// Changes only the status, leaving the file, line and values of an earlier error in place.
int engRetCode(db_act* act, int code) { return engRetErr(act, code, "", -1, -1, -1, -1); }
int engRetErrL(db_act* act, int code, const char* file, int line) {
    return engRetErr(act, code, file, line, -1, -1, -1);
}
int engRetErr1(db_act* act, int code, const char* file, int line, std::int32_t v1) {
    return engRetErr(act, code, file, line, v1, -1, -1);
}
int engRetErr2(db_act* act, int code, const char* file, int line, std::int32_t v1, std::int32_t v2) {
    return engRetErr(act, code, file, line, v1, v2, -1);
}

void engSetMsg(RB* rb, const char* format, ...) {
    if (rb == nullptr || rb->mark != RB_MARK) return;
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // After a failed format the buffer's content is not defined, so the message becomes empty.
    if (n < 0) buf[0] = '\0';
    std::strncpy(rb->msgText, buf, RB_TEXT_SIZE - 1);
    rb->msgText[RB_TEXT_SIZE - 1] = '\0';
}

void engAddLoc(db_act* act) {
    if (act == nullptr || act->mark != DB_ACT_MARK || act->rb == nullptr || act->rb->mark != RB_MARK) return;
    RB* rb = act->rb;
    // Ends the text by force, so that strlen stays inside the field.
    rb->locText[RB_TEXT_SIZE - 1] = '\0';
    std::size_t used = std::strlen(rb->locText);
    if (used >= RB_TEXT_SIZE - 1) return;
    char place[RB_TEXT_SIZE + 32];
    std::snprintf(place, sizeof place, "(%.*s:%d)", RB_FILE_SIZE - 1, rb->errFile, static_cast<int>(rb->errLine));
    // Leaves out the terminator's byte. With 3 bytes of room "(a.cpp:12)" is cut to "(a.";
    // repeated calls otherwise build a chain such as "(a.cpp:12)(b.cpp:40)".
    std::size_t room = RB_TEXT_SIZE - 1 - used;
    std::size_t n = strnlen(place, room);
    std::memcpy(rb->locText + used, place, n);
    rb->locText[used + n] = '\0';
}
