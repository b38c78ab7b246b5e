// The sets of live client blocks: every environment handle, connection
// handle, CDCB and statement block that the library has made and not yet
// freed. A handle is looked up here before a byte of it is read, so a freed
// or foreign handle is refused without touching its memory; for a handle in
// its set the mark is still tested. No locks: one calling thread at a time.
#pragma once
#include <cstdint>

struct CCMD;
struct CDCB;
struct HdbcBlock;
struct HenvBlock;

enum ApiLiveKind : int {
    API_LIVE_ENV = 0,
    API_LIVE_DBC = 1,
    API_LIVE_CDCB = 2,
    API_LIVE_STMT = 3,
};

// Records a new block. 0, or 10105 (ERR_OUT_OF_MEM) when the set cannot grow.
int apiLiveAdd(ApiLiveKind kind, const void* block);
// Forgets a block (nothing when it is not in the set).
void apiLiveDrop(ApiLiveKind kind, const void* block);
// True when the block is in its set.
bool apiLiveHas(ApiLiveKind kind, const void* block);

// The block behind a handle when it is live and carries its mark, else null.
HenvBlock* apiEnvOf(const void* handle);
HdbcBlock* apiDbcOf(const void* handle);
CDCB* apiCdcbOf(const void* block);
CCMD* apiCmdOf(const void* handle);
