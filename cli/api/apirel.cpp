// The release of a statement's result memory, alone, for the statements of a
// connection that do not keep their results over a commit, and for a
// statement that goes away.
#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apimark.h"
#include "cli/api/apiring.h"
#include "cli/api/apistmt.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

int apiReleaseStmtResults(CCMD* s) {
    if (s->resultKey != nullptr) {
        const int rc = apiTruncate(s->conn->heap, &s->resultKey);
        if (rc != RTN_OK && rc != ERR_HEAP_NO_MARK) return rc;
    }
    s->rows = nullptr;
    s->daeItems = nullptr;
    s->paramBlock = nullptr;
    return RTN_OK;
}

int apiReleaseUnkeptResults(CDCB* c) {
    const bool keeps = c->cursorCommit == 2;
    int rc = RTN_OK;
    apiForEachStmt(c, [&](CCMD* s) {
        if (rc != RTN_OK || (keeps && s->hasResultSet == 1)) return;
        rc = apiReleaseStmtResults(s);
    });
    return rc;
}

int apiDiscardStmt(CCMD* s) {
    CDCB* c = s->conn;
    if (s->next == s || s->next == nullptr) {
        if (c->stmts == s) c->stmts = nullptr;
    } else {
        s->prev->next = s->next;
        s->next->prev = s->prev;
        if (c->stmts == s) c->stmts = s->next;
    }
    s->prev = s->next = nullptr;
    apiLiveDrop(API_LIVE_STMT, s);
    s->mark = 0;
    int rc = RTN_OK;
    if (s->resultKey != nullptr) rc = utHeapFree(c->heap, HEAP_LVL_CMD, &s->resultKey);
    s->resultKey = nullptr;
    s->rows = s->keptRows = nullptr;
    // The block lives under its own key: nothing of it is read after this.
    HeapCmdList* own = s->ownKey;
    const int rc2 = own != nullptr ? utHeapFree(c->heap, HEAP_LVL_CMD, &own) : RTN_OK;
    return rc != RTN_OK ? rc : rc2;
}

int apiDiscardAllStmts(CDCB* c) {
    // Each discard takes its statement out of the ring, so the ring's first
    // statement is always the next one.
    int rc = RTN_OK;
    while (CCMD* s = c->stmts) {
        const int r = apiDiscardStmt(s);
        if (rc == RTN_OK && r != RTN_OK) rc = API_POST(c, r, 0, 0, 0);
    }
    return rc;
}

std::int16_t apiStmtReturn(CCMD* s, int code) {
    if (code == ERR_INV_CMD_HANDLE) return -2;
    // What apiRetCode does without a connection block, without its search
    // for one: the code becomes the live statement's last code.
    if (apiCmdOf(s) != nullptr) {
        s->err.code = static_cast<std::int16_t>(code);
        s->errMode = API_ERRMODE_RECORD;
    }
    return code == RTN_OK ? 0 : apiOdbcReturn(code);
}

std::int16_t apiLiveStmtReturn(CCMD* s, int code) {
    if (code == ERR_INV_CMD_HANDLE) return -2;
    s->err.code = static_cast<std::int16_t>(code);
    s->errMode = API_ERRMODE_RECORD;
    return code == RTN_OK ? 0 : apiOdbcReturn(code);
}
