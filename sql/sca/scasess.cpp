// Session set-up for the catalog: the request block.
#include "sql/sca/scasess.h"

int scaLinkSession(SDCB* session, RB* rb) {
    if (session != nullptr) session->rb = rb;
    return 0;
}
