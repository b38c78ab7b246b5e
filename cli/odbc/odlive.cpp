// Live-block sets of the client library.
#include "cli/odbc/odlive.h"

#include <new>
#include <unordered_set>

#include "cli/api/apicmd.h"
#include "cli/odbc/odblk.h"
#include "ut/src/uterrno.h"

namespace {

// Built on first use and never destroyed, so that handles freed by an
// application's own static destructors still find their set.
std::unordered_set<const void*>& liveSet(ApiLiveKind kind) {
    static auto* sets = new std::unordered_set<const void*>[4];
    return sets[kind];
}

// The block of each kind that was last found in its set (or added to it):
// an application calls on the same statement over and over, and this saves
// the hashing of every call. A block leaves it when it leaves its set.
const void* lastLive[4] = {};

}  // namespace

int apiLiveAdd(ApiLiveKind kind, const void* block) {
    try {
        liveSet(kind).insert(block);
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEM;
    }
    if (block != nullptr) lastLive[kind] = block;
    return RTN_OK;
}

void apiLiveDrop(ApiLiveKind kind, const void* block) {
    if (lastLive[kind] == block) lastLive[kind] = nullptr;
    liveSet(kind).erase(block);
}

namespace {

// The search of the set, out of line so that a call on the block last found
// needs no frame.
[[gnu::noinline]] bool liveFind(ApiLiveKind kind, const void* block) {
    if (liveSet(kind).count(block) == 0) return false;
    lastLive[kind] = block;
    return true;
}

}  // namespace

bool apiLiveHas(ApiLiveKind kind, const void* block) {
    if (block == nullptr) return false;
    if (block == lastLive[kind]) return true;
    return liveFind(kind, block);
}

HenvBlock* apiEnvOf(const void* handle) {
    if (!apiLiveHas(API_LIVE_ENV, handle)) return nullptr;
    auto* b = static_cast<HenvBlock*>(const_cast<void*>(handle));
    return b->mark == HENV_MARK ? b : nullptr;
}

HdbcBlock* apiDbcOf(const void* handle) {
    if (!apiLiveHas(API_LIVE_DBC, handle)) return nullptr;
    auto* b = static_cast<HdbcBlock*>(const_cast<void*>(handle));
    return b->mark == HDBC_MARK ? b : nullptr;
}

CDCB* apiCdcbOf(const void* block) {
    if (!apiLiveHas(API_LIVE_CDCB, block)) return nullptr;
    auto* b = static_cast<CDCB*>(const_cast<void*>(block));
    return b->mark == CDCB_MARK ? b : nullptr;
}

CCMD* apiCmdOf(const void* handle) {
    if (!apiLiveHas(API_LIVE_STMT, handle)) return nullptr;
    auto* b = static_cast<CCMD*>(const_cast<void*>(handle));
    return b->mark == CCMD_MARK ? b : nullptr;
}
