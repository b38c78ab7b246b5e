// The clearing of a live statement's error record at the start of the
// statement calls that run for every execution and every fetched row: what
// apiClearError does for a statement block, without telling the block's kind
// from its mark (the caller has found it live as a statement already).
#pragma once
#include <cstring>

#include "cli/api/apicmd.h"

inline void apiClearStmtError(CCMD* s) {
    s->err.code = 0;
    // Cleared by wide stores in place, as apiClearError does.
    static_assert(sizeof(ApiErrorBlock) == 6 * 16 + 12, "an error block is six 16-byte pieces and 12 bytes");
    auto* z = reinterpret_cast<unsigned char*>(&s->err.blk);
    std::memset(z, 0, 16);
    std::memset(z + 16, 0, 16);
    std::memset(z + 32, 0, 16);
    std::memset(z + 48, 0, 16);
    std::memset(z + 64, 0, 16);
    std::memset(z + 80, 0, 16);
    std::memset(z + 96, 0, 12);
    s->queueArea.first = s->queueArea.end;
}
