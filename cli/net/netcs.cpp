// The TCP side of the switch while no socket transport exists: a connect
// cannot reach a server, and every other routine answers as a block without
// a socket does (nothing is sent, nothing can be read).
#include "cli/net/netcs.h"

#include "cli/net/netpriv.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSrc = "netcs";

int noSocketPut(MessageBlock* b, int line) {
    int code = netSetError(b, ERR_CANT_SND_SRV, kSrc, line);
    b->error.pending = static_cast<std::int16_t>(code);
    return code;
}

}  // namespace

int netcsConnect(MessageBlock* block, const char*, const char*, const char*, std::int32_t* sessionId, int, int) {
    if (sessionId != nullptr) *sessionId = 0;
    block->tcp.socket = -1;
    return netSetError(block, ERR_CANT_CON_SRV, kSrc, __LINE__);
}

int netcsDisconnect(MessageBlock* block, std::int32_t, int) {
    if (block->error.pending != 0) return block->error.pending;
    return netSetError(block, ERR_CANT_SND_SRV, kSrc, __LINE__);
}

int netcsPut(MessageBlock* block, const void*, UtSwapFn, std::int32_t) {
    if (block->error.pending != 0) return block->error.pending;
    return noSocketPut(block, __LINE__);
}

int netcsGet(MessageBlock* block, void*, std::int32_t length) {
    netcsClose(block);
    return netReadFailure(block, ERR_CANT_RD_SRV, kSrc, __LINE__, 0, length);
}

int netcsSkip(MessageBlock* block, std::int32_t length) { return netcsGet(block, nullptr, length); }

int netcsFlush(MessageBlock* block) {
    if (block->error.pending != 0) return block->error.pending;
    return netSetError(block, ERR_CANT_SND_SRV, kSrc, __LINE__);
}

int netcsTurn(MessageBlock* block) { return netcsFlush(block); }

void netcsClose(MessageBlock* block) {
    block->tcp.socket = -1;
    block->tcp.buffered = 0;
}
