// The clearing of an error record and its queue, in place: every call of
// the library clears its record, so it is made of wide stores rather than a
// string instruction or a call of memset, which cost more than the clearing.
// apiClearStmtError is apiClearError for a statement block that the caller
// has already found live as one (it does not tell the kind from the mark):
// the statement calls that run for every execution and every fetched row.
#pragma once
#include <cstring>

#include "cli/api/apicmd.h"

inline void apiWipeErrorRecord(ApiErrorRecord* rec, ApiErrorQueue* queue) {
    rec->code = 0;
    static_assert(sizeof(ApiErrorBlock) == 6 * 16 + 12, "an error block is six 16-byte pieces and 12 bytes");
    auto* z = reinterpret_cast<unsigned char*>(&rec->blk);
    std::memset(z, 0, 16);
    std::memset(z + 16, 0, 16);
    std::memset(z + 32, 0, 16);
    std::memset(z + 48, 0, 16);
    std::memset(z + 64, 0, 16);
    std::memset(z + 80, 0, 16);
    std::memset(z + 96, 0, 12);
    queue->first = queue->end;
}

inline void apiClearStmtError(CCMD* s) { apiWipeErrorRecord(&s->err, &s->queueArea); }
