// The error record that every client handle carries (the connection block and
// every statement), and the error-queue area beside it. From line to text the
// record has the order of the protocol's ErrorBlock, so a received block
// fills it in one step.
#pragma once
#include <cstdint>

constexpr int API_ERR_FILE_SIZE = 12;   // base name, blank-padded to 10, NUL
constexpr int API_ERR_TEXT_SIZE = 80;   // zero-terminated detail text
constexpr int API_QUEUE_ENTRIES = 64;   // entries of an error queue
constexpr int API_QUEUE_TEXT_SIZE = 80;

// The ErrorBlock part of a record: what an engine error carries.
struct ApiErrorBlock {
    std::int32_t line;
    std::int32_t value1;
    std::int32_t value2;
    std::int32_t value3;
    char file[API_ERR_FILE_SIZE];
    char text[API_ERR_TEXT_SIZE];
};
static_assert(sizeof(ApiErrorBlock) == 108, "an error block is 108 bytes");

struct ApiErrorRecord {
    std::int16_t code;      // last internal code of the handle, 0 none
    std::int16_t pending;   // statements: a reply code kept for a later fetch
    ApiErrorBlock blk;
};
static_assert(sizeof(ApiErrorRecord) == 112, "code, pending code, error block");

// One message of the engine's queue.
struct ApiQueueEntry {
    std::int16_t code;
    std::int16_t unused;    // written as 0 by the engine, never read
    char text[API_QUEUE_TEXT_SIZE];
};
static_assert(sizeof(ApiQueueEntry) == 84, "a queue entry is 84 bytes");

// A circular queue: first is the first unread entry, end one past the last.
struct ApiErrorQueue {
    std::int16_t first;
    std::int16_t end;
    ApiQueueEntry entries[API_QUEUE_ENTRIES];
};
static_assert(sizeof(ApiErrorQueue) == 4 + 5376, "two indexes and 64 entries");

// SQLError's position in a handle's errors.
enum ApiErrMode : std::int16_t {
    API_ERRMODE_RECORD = 0,  // the record is not reported yet
    API_ERRMODE_ASK = 1,     // the record was reported; the engine's queue is next
    API_ERRMODE_QUEUE = 2,   // the fetched queue is being read
};
