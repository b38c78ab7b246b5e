// The call-state machine: the checks that every call makes before its work
// and the state moves after it.
#include "cli/api/apistate.h"

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiring.h"
#include "cli/api/apistab.h"
#include "cli/odbc/odblk.h"
#include "ut/src/uterrno.h"

namespace {

// Drops the origin and cancelled bits: 6 | STATE_FROM_EXECUTE gives 6.
int stateOf(std::uint32_t word) { return static_cast<int>(word & STATE_MASK); }

// Executed statements go back to prepared (SQLExecute) or allocated
// (SQLExecDirect); with needData also those waiting for data.
void resetStmt(CCMD* s, bool needData) {
    const int st = stateOf(s->state);
    const bool d = (s->state & STATE_FROM_EXECDIRECT) != 0;
    const bool x = (s->state & STATE_FROM_EXECUTE) != 0;
    // -1 leaves the word as it is, bits included. It stands for the states not named below and for
    // a statement with neither origin bit. With both bits set, the SQLExecDirect branch wins.
    int next = -1;
    if (st == 4) {
        next = d ? 1 : x ? 2 : -1;
    } else if (st >= 5 && st <= 7) {
        next = d ? 1 : x ? 3 : -1;
    } else if (needData && st >= 8 && st <= 10) {
        // In states 8 to 10 the state does not tell whether the statement yields a result, so the
        // column count decides: 8 from SQLExecute goes to 2 with no columns and to 3 with two.
        next = d ? 1 : x ? (s->colCount == 0 ? 2 : 3) : -1;
    }
    // The bare number replaces the whole word, so the origin and cancelled bits go too.
    if (next >= 0) s->state = static_cast<std::uint32_t>(next);
}

bool isConnFunction(int fn) { return stateConnFunction(fn); }

int checkSession(void* block, std::int32_t session) {
    // The code is posted on the block passed in, which is the connection for checkConn and the
    // statement for checkStmt.
    if (session == API_SESSION_NONE) return API_POST(block, ERR_SESSION_UNCONNECTED, 0, 0, 0);
    if (session == API_SESSION_LOST) return API_POST(block, ERR_NET_OR_SERVER_FAILED, 0, 0, 0);
    return RTN_OK;
}

int checkConn(CDCB* c, int fn) {
    switch (fn) {
    case 3:
        return checkSession(c, c->sessionId);
    case 7:
        if (apiSessionOpen(c->sessionId)) return API_POST(c, ERR_SESSION_EXISTED, 0, 0, 0);
        return RTN_OK;
    case 14:
        if (apiSessionOpen(c->sessionId)) return API_POST(c, ERR_FREE_DCB_BEFORE_DISCON, 0, 0, 0);
        return RTN_OK;
    default:
        break;
    }
    // Function 29 is allowed before there is a session, but like the others that get here it is
    // refused while a statement is in a state above 7.
    if (fn != 29) {
        int rc = checkSession(c, c->sessionId);
        if (rc != RTN_OK) return rc;
    }
    int rc = RTN_OK;
    apiForEachStmt(c, [&](CCMD* s) {
        // The walk cannot stop early, so the test of rc keeps it to one post, made on the
        // connection and not on the waiting statement.
        if (rc == RTN_OK && stateOf(s->state) > 7) rc = API_POST(c, ERR_FUNC_SEQUENCE, 0, 0, 0);
    });
    return rc;
}

int checkStmt(CCMD* s, int fn) {
    CDCB* c = s->conn;
    // The session comes before the table, so even a function with an empty row is refused on a
    // closed or lost session. A statement without a connection skips this test.
    if (c != nullptr && !apiSessionOpen(c->sessionId)) return checkSession(s, c->sessionId);
    const StateCell* cell = stateCell(fn, stateOf(s->state));
    if (cell == nullptr) return RTN_OK;
    const int code = cell->refusal[stateCheckIndex(s->state, s->colCount)];
    if (code == 0) return RTN_OK;
    if (code == ERR_FUNC_SEQUENCE || code == ERR_INV_CURSOR_STATE) stateName(s, s->state);
    return API_POST(s, code, 0, 0, 0);
}

}  // namespace

const char* stateText(int state) {
    static const char* const texts[] = {
        ": Unallocated state",
        ": Allocated state",
        ": Prepared state with no result will be created",
        ": Prepared state with a result (possibly empty)",
        ": Executed state with no result",
        ": Executed state with result",
        ": Cursor state by SQLFetch",
        ": Cursor state by SQLExtendedFetch",
        ": Need data state (S8)",
        ": Need data state (S9)",
        ": Need data state (S10)",
        ": Still executing state",
        ": Asynchronous execution canceled state",
    };
    if (state < 0 || state > 12) return ": Undefined state";
    return texts[state];
}

void stateName(CCMD* stmt, std::uint32_t word) {
    // SQLExecute is tested first, so a word with both origin bits is named after it, although
    // resetStmt prefers SQLExecDirect.
    const char* origin = (word & STATE_FROM_EXECUTE)      ? " come from SQLExecute"
                         : (word & STATE_FROM_EXECDIRECT) ? " come from SQLExecDirect"
                                                          : "";
    const char* cancelled = (word & STATE_CANCELLED) ? " (canceled mark)" : "";
    apiSetErrorText(stmt, "%s%s%s", stateText(stateOf(word)), origin, cancelled);
}

int stateCheck(void* handle, int fn) {
    fn = stateAlias(fn);
    // These two pass before the handle is looked at, so even a null one is accepted.
    if (fn == 1 || fn == 42) return RTN_OK;
    if (handle == nullptr) return isConnFunction(fn) ? ERR_INV_DCB_HANDLE : ERR_INV_CMD_HANDLE;
    // Both block types must begin with their 32-bit mark, because it is read before the type is
    // known.
    const std::uint32_t mark = *static_cast<std::uint32_t*>(handle);
    if (isConnFunction(fn)) {
        if (mark != CDCB_MARK) return ERR_INV_DCB_HANDLE;
        return checkConn(static_cast<CDCB*>(handle), fn);
    }
    if (mark != CCMD_MARK) return ERR_INV_CMD_HANDLE;
    return checkStmt(static_cast<CCMD*>(handle), fn);
}

void stateNext(void* handle, int fn, int code) {
    fn = stateAlias(fn);
    switch (fn) {
    case 1:
    case 2:
    case 7:
    case 9:
    case 14:
    case 15:
    case 29:
    case 33:
    case 42:
    case 50:
        return;
    default:
        break;
    }
    if (handle == nullptr) return;
    const std::uint32_t mark = *static_cast<std::uint32_t*>(handle);
    if (fn == 23) {
        if (mark == CDCB_MARK) apiForEachStmt(static_cast<CDCB*>(handle), [](CCMD* s) { resetStmt(s, false); });
        return;
    }
    if (mark != CCMD_MARK) return;
    auto* s = static_cast<CCMD*>(handle);
    // Cleared before any of the returns below, so the mark goes even when the function has no move
    // from this state.
    s->state &= ~STATE_CANCELLED;
    const StateCell* cell = stateCell(fn, stateOf(s->state));
    if (cell == nullptr || !cell->moves) return;
    // The engine rolled the transaction back (or, for 10027, back to a
    // savepoint, closing every cursor): every statement starts again.
    if (code >= 10000) {
        apiForEachStmt(s->conn, [](CCMD* t) { resetStmt(t, true); });
        // The walk reaches no statement when there is no connection or its list is empty, so this
        // one is reset by itself.
        if (s->conn == nullptr || s->conn->stmts == nullptr) resetStmt(s, true);
        return;
    }
    // The cell holds the finished word, origin bits included, so it is assigned and not merged.
    const std::uint16_t word = cell->word[stateMoveIndex(s->state, s->colCount, code)];
    if (word != STATE_NO_MOVE) s->state = word;
}
