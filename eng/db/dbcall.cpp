#include <cstdio>
#include <cstring>

#include "eng/db/dbapi.h"
#include "eng/db/dbexec.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"

namespace {

// The blocks whose request is inside the engine right now. The engine serves
// one request per block at a time; a second call with a block that is still
// inside (from a handler, say) is refused and the running request's block
// is left alone.
constexpr int kMaxNested = 8;
RB* g_inside[kMaxNested];
int g_depth = 0;

bool inside(const RB* rb) {
    for (int i = 0; i < g_depth; ++i)
        if (g_inside[i] == rb) return true;
    return false;
}

}  // namespace

std::int32_t db_call1(RB* rb) {
    if (rb == nullptr || inside(rb) || g_depth == kMaxNested) return -1;
    if (rb->mark != RB_MARK) {
        if ((rb->mark >> 16) == RB_MARK_HIGH) {
            rb->msgText[0] = '\0';
            std::snprintf(rb->msgText, RB_TEXT_SIZE, ", client version is %4x, server version is %4x",
                          static_cast<unsigned>(rb->mark & 0xFFFFu), static_cast<unsigned>(RB_VERSION));
            rb->status = ERR_VER_NOT_COMP;
        } else {
            rb->status = ERR_INV_RB_MARK;
        }
        return -1;
    }
    if (rb->act == nullptr && rb->code != RQ_START && rb->code != RQ_CONNECT) {
        rb->status = ERR_NOT_CONN;
        return -1;
    }
    rb->reserved2 = 0;
    // No exception may cross the exported entry: a handler's unexpected
    // throw becomes an internal error of the request.
    g_inside[g_depth++] = rb;
    try {
        int rc = dbExec(rb);
        if (rc != 0 && rb->status == 0) rb->status = rc;
    } catch (...) {
        rb->status = ERR_ENG_INTNL;
    }
    --g_depth;
    return 0;
}

int engGettimeofday(EngTimeVal* tv, EngTimeZone* tz) { return engTimeOfDay(tv, tz); }
