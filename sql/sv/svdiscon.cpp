// The disconnect request: the session leaves the database, or shuts it
// down when the header's w2 is 1 and the user may.
#include <cstring>

#include "cli/net/netmul.h"
#include "sql/sv/svci.h"
#include "sql/sv/svconn.h"
#include "sql/sv/sverr.h"
#include "sql/sv/svframe.h"
#include "sql/sv/svhooks.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "svdiscon";
constexpr int kShutdown = 1;

}  // namespace

// Both branches treat a code below 100 as done, a warning included: sessionEnded is set and the
// registry is freed. From 100 on neither happens and the reply carries the error.
int svDisconnectRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    svClearReply(&s->reply);
    block->error.code = 0;
    svResetStmtError(s);
    int code = 0;
    if (h->w2 == kShutdown) {
        if (svCheckPrivilege(s, SV_PRIV_DBA) != 0) {
            // The null session keeps svSetError from looking at the engine block, since this
            // refusal did not come from the engine.
            svSetError(&s->reply, nullptr, ERR_NO_TERM_PRI, __LINE__, kSource, 0, 0, 0);
            return svSendReply(block, &s->reply);
        }
        code = cishut(s->rb);
        if (code < 100) {
            block->sessionEnded = 2;
            const int r = svFreeRegistry(s);
            // The higher code is answered, so 0 from the engine and 100 from the registry give
            // 100, while sessionEnded stays set.
            if (r > code) code = r;
        }
    } else {
        code = ciDisconnect(s->rb, s->engineSessionId);
        if (code < 100) {
            block->sessionEnded = 1;
            const int r = svFreeRegistry(s);
            if (r > code) code = r;
        }
    }
    s->reply.header.a = 0;
    s->reply.header.code = static_cast<std::int16_t>(code);
    // Passing s lets the engine's own line, values and text replace these arguments when its
    // status equals code.
    if (code >= 100) svSetError(&s->reply, s, code, __LINE__, kSource, 0, 0, 0);
    return svSendReply(block, &s->reply);
}
