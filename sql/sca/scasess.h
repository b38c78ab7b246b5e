// What the catalog's row access reads of a session: the engine request block
// the session's requests travel in, and whether security is on for it. Both
// live in the session block; these accessors keep the catalog's calls short.
#pragma once
#include <cstdint>

#include "sql/lx/lxsess.h"

struct RB;

// Gives session its request block and security switch (a user block is
// made in the session's heap when the session has none); 0 or the heap's
// code. Test fixtures set up sessions with it.
int scaLinkSession(SDCB* session, RB* rb, bool securityOn);
// Forgets the session's request block.
inline void scaUnlinkSession(SDCB* session) {
    if (session != nullptr) session->rb = nullptr;
}
// The session's request block; nullptr when it has none.
inline RB* scaSessionRB(SDCB* session) { return session != nullptr ? session->rb : nullptr; }
// Whether security is on for the session.
inline bool scaSessionSecurityOn(SDCB* session) {
    return session != nullptr && session->userBlock != nullptr && session->userBlock->securitySwitch != 0;
}
