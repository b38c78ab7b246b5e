// Session set-up for the catalog: request block and security switch.
#include "sql/sca/scasess.h"

#include "ut/src/utmem.h"

int scaLinkSession(SDCB* session, RB* rb, bool securityOn) {
    if (session == nullptr) return 0;
    session->rb = rb;
    if (session->userBlock == nullptr) {
        // With security off, a session that has no user block stays without one:
        // scaSessionSecurityOn reads a missing block as off, so the heap is needed only to switch
        // security on.
        if (!securityOn) return 0;
        void* p = nullptr;
        const int rc = utHeapAlloc(session->heap, HEAP_LVL_SESSION, sizeof(UserBlock), &p, nullptr);
        if (rc != 0) return rc;
        session->userBlock = static_cast<UserBlock*>(p);
    }
    session->userBlock->securitySwitch = securityOn ? 1 : 0;
    return 0;
}
