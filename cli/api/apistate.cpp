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

int stateOf(std::uint32_t word) { return static_cast<int>(word & STATE_MASK); }

bool condHolds(std::uint8_t cond, const CCMD* s, int code) {
    if ((cond & SC_S) && !(code < 100 && code != ERR_NO_MORE_REC)) return false;
    if ((cond & SC_E) && code != ERR_NO_MORE_REC) return false;
    if ((cond & SC_F) && !(code >= 100 && code != ERR_API_NEED_DATA)) return false;
    if ((cond & SC_N) && code != ERR_API_NEED_DATA) return false;
    if ((cond & SC_C0) && s->colCount != 0) return false;
    if ((cond & SC_C1) && s->colCount == 0) return false;
    if ((cond & SC_D) && !(s->state & STATE_FROM_EXECDIRECT)) return false;
    if ((cond & SC_X) && !(s->state & STATE_FROM_EXECUTE)) return false;
    return true;
}

// Executed statements go back to prepared (SQLExecute) or allocated
// (SQLExecDirect); with needData also those waiting for data.
void resetStmt(CCMD* s, bool needData) {
    const int st = stateOf(s->state);
    const bool d = (s->state & STATE_FROM_EXECDIRECT) != 0;
    const bool x = (s->state & STATE_FROM_EXECUTE) != 0;
    int next = -1;
    if (st == 4) {
        next = d ? 1 : x ? 2 : -1;
    } else if (st >= 5 && st <= 7) {
        next = d ? 1 : x ? 3 : -1;
    } else if (needData && st >= 8 && st <= 10) {
        next = d ? 1 : x ? (s->colCount == 0 ? 2 : 3) : -1;
    }
    if (next >= 0) s->state = static_cast<std::uint32_t>(next);
}

bool isConnFunction(int fn) {
    switch (fn) {
    case 3:
    case 7:
    case 9:
    case 14:
    case 23:
    case 29:
    case 33:
    case 50:
        return true;
    default:
        return false;
    }
}

int checkSession(void* block, std::int32_t session) {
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
    if (fn != 29) {
        int rc = checkSession(c, c->sessionId);
        if (rc != RTN_OK) return rc;
    }
    int rc = RTN_OK;
    apiForEachStmt(c, [&](CCMD* s) {
        if (rc == RTN_OK && stateOf(s->state) > 7) rc = API_POST(c, ERR_FUNC_SEQUENCE, 0, 0, 0);
    });
    return rc;
}

int checkStmt(CCMD* s, int fn) {
    CDCB* c = s->conn;
    if (c != nullptr) {
        int rc = checkSession(s, c->sessionId);
        if (rc != RTN_OK) return rc;
    }
    const int st = stateOf(s->state);
    for (const StateEntry& e : stateRow(fn)) {
        if (e.from > st) break;
        if (e.error == 0 || st > e.to) continue;
        // Only the origin and the column count decide a refusal.
        if (e.cond & ~(SC_D | SC_X | SC_C0)) continue;
        if (!condHolds(e.cond, s, 0)) continue;
        if (e.error == ERR_FUNC_SEQUENCE || e.error == ERR_INV_CURSOR_STATE) stateName(s, s->state);
        return API_POST(s, e.error, 0, 0, 0);
    }
    return RTN_OK;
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
    const char* origin = (word & STATE_FROM_EXECUTE)      ? " come from SQLExecute"
                         : (word & STATE_FROM_EXECDIRECT) ? " come from SQLExecDirect"
                                                          : "";
    const char* cancelled = (word & STATE_CANCELLED) ? " (canceled mark)" : "";
    apiSetErrorText(stmt, "%s%s%s", stateText(stateOf(word)), origin, cancelled);
}

int stateCheck(void* handle, int fn) {
    fn = stateAlias(fn);
    if (fn == 1 || fn == 42) return RTN_OK;
    if (handle == nullptr) return isConnFunction(fn) ? ERR_INV_DCB_HANDLE : ERR_INV_CMD_HANDLE;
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
    s->state &= ~STATE_CANCELLED;
    const int st = stateOf(s->state);
    const StateEntry* found = nullptr;
    auto row = stateRow(fn);
    for (const StateEntry& e : row) {
        if (e.from > st) break;
        if (e.error == 0 && st <= e.to) {
            found = &e;
            break;
        }
    }
    if (found == nullptr) return;
    // The engine rolled the transaction back (or, for 10027, back to a
    // savepoint, closing every cursor): every statement starts again.
    if (code >= 10000) {
        apiForEachStmt(s->conn, [](CCMD* t) { resetStmt(t, true); });
        if (s->conn == nullptr || s->conn->stmts == nullptr) resetStmt(s, true);
        return;
    }
    const StateEntry* take = nullptr;
    for (const StateEntry& e : row) {
        if (e.from > st) break;
        if (e.error == 0 && st <= e.to && condHolds(e.cond, s, code)) {
            take = &e;
            break;
        }
    }
    if (take == nullptr) return;
    const int next = take->next == STATE_STAYS ? st : take->next;
    const auto n = static_cast<std::uint32_t>(next);
    if (fn == 5) {
        s->state = n | STATE_CANCELLED;
    } else if ((next == 4 || next == 5 || next == 8) && fn == 12) {
        s->state = n | STATE_FROM_EXECUTE;
    } else if ((next == 4 || next == 5 || next == 8) && (fn == 11 || fn == 40)) {
        s->state = n | STATE_FROM_EXECDIRECT;
    } else if (next < 4) {
        s->state = n;
    } else {
        s->state = (s->state & STATE_ORIGIN) | n;
    }
}
