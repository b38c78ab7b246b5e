#include "ut/src/uttrace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// A formatted trace line stays below this many characters.
constexpr std::size_t kFormatBuffer = 256;
// The sink receives at most this many bytes at once, terminator included.
constexpr std::size_t kOutputBuffer = 1792;

std::mutex gSinkMutex;
UtTraceSink gSink = nullptr;
void* gSinkCtx = nullptr;

struct SinkRef {
    UtTraceSink fn;
    void* ctx;
};

// The sink is copied out under the lock and called outside it, so a sink may
// itself trace (or replace the sink) without deadlocking.
SinkRef currentSink() {
    std::lock_guard<std::mutex> lock(gSinkMutex);
    return {gSink, gSinkCtx};
}

void deliver(const char* text, std::size_t len) {
    SinkRef sink = currentSink();
    if (sink.fn == nullptr || len == 0) return;
    char out[kOutputBuffer];
    std::size_t pos = 0;
    while (pos < len) {
        // Flush early rather than run past the buffer with a long text.
        std::size_t take = std::min(len - pos, kOutputBuffer - 1);
        std::memcpy(out, text + pos, take);
        out[take] = '\0';
        sink.fn(out, take, sink.ctx);
        pos += take;
    }
}

// Each field of the stamp is kept short enough that the banner fits in
// UT_VERSION_TEXT_MAX bytes.
constexpr std::size_t kStampField = 13;
char gVersion[kStampField] = "090195-0105";
char gDate[kStampField] = "Dec  3 1996";
char gTime[kStampField] = "12:09:24";

void setField(char* field, const char* value) {
    if (value == nullptr) return;
    std::size_t n = strnlen(value, kStampField - 1);
    std::memcpy(field, value, n);
    field[n] = '\0';
}

}  // namespace

UtTraceSink utSetTraceSink(UtTraceSink sink, void* ctx) {
    std::lock_guard<std::mutex> lock(gSinkMutex);
    UtTraceSink old = gSink;
    gSink = sink;
    gSinkCtx = sink ? ctx : nullptr;
    return old;
}

void utTraceSinkStderr(const char* text, std::size_t len, void*) {
    std::fwrite(text, 1, len, stderr);
}

void utTraceSinkFile(const char* text, std::size_t len, void* ctx) {
    auto* f = static_cast<std::FILE*>(ctx);
    if (f == nullptr) return;
    std::fwrite(text, 1, len, f);
    std::fflush(f);
}

int utTrace(const char* format, ...) {
    if (format == nullptr) return 0;
    char buf[kFormatBuffer];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return 0;
    std::size_t len = std::min(static_cast<std::size_t>(n), kFormatBuffer - 1);
    deliver(buf, len);
    return static_cast<int>(len);
}

int utTraceText(const char* text) {
    if (text != nullptr) deliver(text, std::strlen(text));
    return 0;
}

void utIdle() {}

void utSetVersionStamp(const char* version, const char* date, const char* time) {
    setField(gVersion, version);
    setField(gDate, date);
    setField(gTime, time);
}

int utVersionText(char* buf) {
    if (buf == nullptr) return 0;
    int n = std::snprintf(buf, UT_VERSION_TEXT_MAX, "VER: [%s], DATE: %s, TIME: %s\n", gVersion,
                          gDate, gTime);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    return std::min(n, static_cast<int>(UT_VERSION_TEXT_MAX - 1));
}

void utVersion() {
    char buf[UT_VERSION_TEXT_MAX];
    utVersionText(buf);
    std::fputs(buf, stderr);
}
