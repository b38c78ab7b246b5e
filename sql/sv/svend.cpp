// The end of a session and the release of its engine side.
#include "sql/sv/svend.h"

#include "sql/sv/svci.h"
#include "sql/sv/svhooks.h"
#include "sql/sv/svtran.h"

bool svSessionConnected(const SDCB* s) { return s != nullptr && s->rb != nullptr && s->rb->act != nullptr; }

int svEndSession(SDCB* s) {
    if (s == nullptr || s->ended != 0) return 0;
    s->ended = 1;
    int rc = 0;
    if (svSessionConnected(s)) {
        // First the roll-back, so that the statements' scans close while the
        // connection that owns them is still there.
        rc = svRollbackTran(s);
        if (rc < 100) rc = 0;
        int d = ciDisconnect(s->rb, s->engineSessionId);
        // A connection the engine would not let go is ended with its
        // database: nothing of this session may keep it.
        if (d >= 100 && svSessionConnected(s)) d = cishut(s->rb);
        if (d >= 100 && rc == 0) rc = d;
    } else {
        // The engine has let the session go already (a disconnect, or a
        // result that ended its connection): only the SQL side is left.
        svAbortTranAfterError(s);
    }
    svFreeRegistry(s);
    s->engineSessionId = 0;
    return rc;
}
