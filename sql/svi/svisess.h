// Session blocks: allocation with their heap, request block and user block,
// the defaults of a new session, and the process-wide table of live
// sessions whose index plus 1 is a session's id.
#pragma once
#include <cstdint>

#include "sql/lx/lxsess.h"
#include "sql/sv/svci.h"

constexpr int SV_MAX_SESSIONS = 256;

extern "C" {

// A new session block through out: its own heap, a zeroed request block and
// user block, the defaults, the descriptor cache, free savepoints, and an
// entry in the table of live sessions. 0; 6104 for a null out; the heap's
// code (5001 among others); the descriptor cache's code; 5001 when the table
// of live sessions is full. A failure leaves nothing behind.
SQL_API int sviAllocDCB(SDCB** out);

// Ends the session when it has not ended yet (svEndSession: its transaction
// rolled back, its engine connection dropped), then removes it from the
// table of live sessions, clears its mark and destroys its heap with
// everything the session allocated; the heap's result. 6104 for a block
// that is not a live session (nothing is touched).
SQL_API int sviFreeDCB(SDCB* session);

}  // extern "C"

// The live session of id (index + 1); null for any other number.
SDCB* sviSessionById(std::int32_t id);
// Whether session is a live session block (the pointer is compared, never
// read, unless it is live).
bool sviIsLive(const SDCB* session);
// The number of live sessions.
int sviSessionCount();
