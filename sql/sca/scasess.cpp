// The table of linked sessions: small and searched in full, as the SQL
// engine serves one request at a time and a process holds few sessions.
#include "sql/sca/scasess.h"

#include "sql/lx/lxsess.h"
#include "ut/src/uterrno.h"

namespace {

struct Link {
    SDCB* session;
    RB* rb;
};
Link gLinks[SCA_MAX_SESSIONS];

Link* find(SDCB* session) {
    if (session == nullptr) return nullptr;
    for (Link& l : gLinks)
        if (l.session == session) return &l;
    return nullptr;
}

}  // namespace

int scaLinkSession(SDCB* session, RB* rb) {
    Link* l = find(session);
    if (l == nullptr) {
        for (Link& f : gLinks)
            if (f.session == nullptr) {
                l = &f;
                break;
            }
    }
    if (l == nullptr) return ERR_OUT_OF_MEM;
    *l = Link{session, rb};
    return 0;
}

void scaUnlinkSession(SDCB* session) {
    if (Link* l = find(session)) *l = Link{};
}

RB* scaSessionRB(SDCB* session) {
    Link* l = find(session);
    return l != nullptr ? l->rb : nullptr;
}

bool scaSessionSecurityOn(const SDCB* session) {
    return session != nullptr && session->userBlock != nullptr && session->userBlock->securitySwitch != 0;
}
