// The engine's error queue of a connection or statement, fetched with
// request kind 17. Until the message layer is linked in, nothing is queued.
#include "cli/api/apigeterr.h"
#include "ut/src/uterrno.h"

int apiFetchQueue(CDCB* /*cdcb*/, CCMD* /*stmt*/, int* /*code*/) { return ERR_NO_MORE_REC; }
