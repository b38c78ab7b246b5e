// What the catalog's row access needs of a session beyond what the session
// block carries so far: the engine request block the session's requests
// travel in. Until the session block holds it itself, the server side links
// it to the block here when it sets a session up, and unlinks it when it
// frees it. Whether security is on is the session's own user block's.
#pragma once
#include <cstdint>

struct RB;
struct SDCB;

constexpr int SCA_MAX_SESSIONS = 64;

// Links rb to session; 0, or 10105 when the table of linked sessions is
// full. Linking a session again replaces its entry.
int scaLinkSession(SDCB* session, RB* rb);
// Forgets the session's link (nothing when there is none).
void scaUnlinkSession(SDCB* session);
// The session's request block; nullptr for a session never linked.
RB* scaSessionRB(SDCB* session);
// Whether security is on for the session: its user block's switch (off
// without a user block).
bool scaSessionSecurityOn(const SDCB* session);
