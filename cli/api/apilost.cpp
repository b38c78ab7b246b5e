// Declaring a connection lost.
#include "cli/api/apilost.h"

#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiring.h"
#include "cli/net/netlogin.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// A statement keeps only what ties it to its connection and its memory; it
// carries the connection's error until it is freed.
void resetStmt(CDCB* c, CCMD* s) {
    if (s->resultKey != nullptr) utHeapFree(c->heap, HEAP_LVL_CMD, &s->resultKey);
    const CCMD keep = *s;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->mark = keep.mark;
    s->prev = keep.prev;
    s->next = keep.next;
    s->conn = keep.conn;
    s->ownKey = keep.ownKey;
    s->resultKey = keep.resultKey;
    s->queue = &s->queueArea;
    s->err = c->err;
    s->state = 0;
}

}  // namespace

void apiTakeNetError(CDCB* c, int code) {
    const NetErrorRecord& er = c->msg->error;
    c->err.blk.line = er.line;
    c->err.blk.value1 = er.value1;
    c->err.blk.value2 = er.value2;
    c->err.blk.value3 = er.value3;
    std::memset(c->err.blk.file, 0, sizeof c->err.blk.file);
    if (er.file != nullptr) utSrcFileName(c->err.blk.file, er.file);
    std::memcpy(c->err.blk.text, er.text, sizeof c->err.blk.text);
    c->err.blk.text[sizeof c->err.blk.text - 1] = '\0';
    c->err.code = static_cast<std::int16_t>(code);
}

int apiConnLost(CDCB* c, int code) {
    if (c == nullptr || c->mark != CDCB_MARK) return code;
    apiClearError(c);
    if (c->msg != nullptr && c->msg->error.code == code) apiTakeNetError(c, code);
    c->err.code = static_cast<std::int16_t>(code);

    apiForEachStmt(c, [c](CCMD* s) { resetStmt(c, s); });

    // Every handle on this CDCB is lost; each but the first moves to a spare
    // CDCB when one is parked. Handles that find none stay on this one, and
    // its bound count says how many do, so that it is freed only with the last.
    int keeping = 0;
    if (EnvRecord* env = c->env) {
        for (HdbcBlock* d = env->conns; d != nullptr; d = d->next) {
            if (d->mark != HDBC_MARK || d->cdcb != c) continue;
            CDCB* mine = c;
            if (keeping > 0 && env->spares != nullptr) {
                mine = env->spares;
                env->spares = mine->nextSpare;
                mine->nextSpare = nullptr;
                mine->boundHandles = 1;
                mine->liveConnects = 0;
                mine->sessionId = API_SESSION_LOST;
                d->cdcb = mine;
            } else {
                ++keeping;
            }
            d->session = API_SESSION_LOST;
        }
    }
    c->sessionId = API_SESSION_LOST;
    // A lost CDCB is never shared again: its password has no use left.
    netClearSecret(c->password, sizeof c->password);
    c->boundHandles = static_cast<std::int16_t>(keeping > 0 ? keeping : 1);
    c->liveConnects = 0;
    return c->err.code;
}
