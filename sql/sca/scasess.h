// What the catalog's row access needs of a session beyond what the session
// block carries so far: the engine request block the session's requests
// travel in, and whether security is on for it. Until the session block
// holds these itself, the server side links them to the block here when it
// sets a session up, and unlinks them when it frees it.
#pragma once
#include <cstdint>

struct RB;
struct SDCB;

constexpr int SCA_MAX_SESSIONS = 64;

// Links rb and the security flag to session; 0, or 10105 when the table of
// linked sessions is full. Linking a session again replaces its entry.
int scaLinkSession(SDCB* session, RB* rb, bool securityOn);
// Forgets the session's link (nothing when there is none).
void scaUnlinkSession(SDCB* session);
// The session's request block; nullptr for a session never linked.
RB* scaSessionRB(SDCB* session);
// Whether security is on for the session (false when it is not linked).
bool scaSessionSecurityOn(SDCB* session);
