// What the message layer's own modules share and nobody else calls: the
// failure path of a read, the side records of the in-process block, and the
// loaded engine library with its count of live session blocks.
#pragma once
#include <cstdint>

#include "cli/net/netmul.h"

// Records code (with the two values) in the block; throws NetTransportFailure
// when the block is armed, else returns code.
int netReadFailure(MessageBlock* block, int code, const char* file, int line, std::int32_t value1,
                   std::int32_t value2);

// The side being written and the side being read.
inline NetSide& netWriteSide(MessageBlock* b) { return b->mul.side[b->mul.current & 1]; }
inline NetSide& netReadSide(MessageBlock* b) { return b->mul.side[(b->mul.current & 1) ^ 1]; }
inline const NetSide& netReadSide(const MessageBlock* b) { return b->mul.side[(b->mul.current & 1) ^ 1]; }

// Reads without throwing (the flush and the login read their own headers).
int netmulRead(MessageBlock* block, void* dest, std::int32_t length);

// Keeps the reply without throwing.
int netmulKeep(MessageBlock* block);

// The bound entry points while the library is loaded.
struct NetEngine {
    NetSqlCallFn sqlCall;
    NetAllocDcbFn allocDcb;
    NetFreeDcbFn freeDcb;
};

// Loads the library and binds its entry points when it is not loaded yet.
// 0, or -1 after the message box when it cannot be loaded or lacks an entry.
int netLoadEngine();

// The loaded entry points, or null.
const NetEngine* netEngine();

// A new session block through the engine (counted when it is given); the
// engine's code, 6104 when it gives none, -1 when nothing is loaded.
int netEngineAllocSession(SDCB** session);

// Frees a session block through the engine and counts it off.
void netEngineFreeSession(SDCB* session);

// Unloads the library when it is loaded and no session block is left.
void netUnloadEngineIfIdle();
