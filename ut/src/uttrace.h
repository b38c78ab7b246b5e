// Trace output of every dump in the library (heaps, predicates, pages,
// journal records), the idle hook of the request builders, and the version
// banner. Each library carries its own copy of this state.
#pragma once
#include <cstddef>

// Receives trace text: len bytes at text (also NUL-terminated), with plain
// line feeds. A text is delivered in one chunk when it fits the 1792-byte
// output buffer, else in consecutive chunks.
using UtTraceSink = void (*)(const char* text, std::size_t len, void* ctx);

// Installs a sink with its context (nullptr removes it). Without a sink,
// tracing has no visible effect. Returns the previous sink.
UtTraceSink utSetTraceSink(UtTraceSink sink, void* ctx);

// Ready-made sinks: the standard error stream (ctx unused) and an open
// stdio stream (ctx is the FILE*, flushed after each text).
void utTraceSinkStderr(const char* text, std::size_t len, void* ctx);
void utTraceSinkFile(const char* text, std::size_t len, void* ctx);

// Formats like printf into a 256-character buffer (a longer text is cut at
// 255 characters), passes it to the sink and returns the number of
// characters passed (0 when the format fails).
int utTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Passes text through the output buffer to the sink; returns 0. A null text
// is treated as empty.
int utTraceText(const char* text);

// Called by the request builders while the storage engine works; the place
// for a wait or a yield. Does nothing.
void utIdle();

// The library's build stamp, set at load by each library that carries this
// code (the default is the SQL engine's). Null arguments keep their field;
// each field is kept to its first 12 characters, so the banner always
// fits UT_VERSION_TEXT_MAX.
void utSetVersionStamp(const char* version, const char* date, const char* time);

constexpr const char* UT_STAMP_VERSION = "090195-0105";
constexpr const char* UT_STAMP_DATE = "Dec  3 1996";
constexpr const char* UT_STAMP_TIME_SQL = "12:09:24";
constexpr const char* UT_STAMP_TIME_ENGINE = "10:40:27";
constexpr const char* UT_STAMP_TIME_API = "10:09:41";

// Writes "VER: [version], DATE: date, TIME: time\n" to the standard error
// stream.
void utVersion();

// Formats the same banner into buf, which holds at least UT_VERSION_TEXT_MAX
// bytes; returns its length.
constexpr std::size_t UT_VERSION_TEXT_MAX = 64;
int utVersionText(char* buf);
