// SQLFreeStmt and SQLMoreResults: closing a statement's result set, dropping
// the statement, and forgetting its column and parameter bindings.
#include "cli/api/apicmd.h"
#include "cli/api/apiclrst.h"
#include "cli/api/apierr.h"
#include "cli/api/apirec.h"
#include "cli/api/apireq.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/api/apitran.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

namespace {

// Checks the handle, the option and the statement's state, asks the engine to free the statement
// for a drop or for a close in states 5 to 7, and then lets go of the local side. A failed
// exchange returns before results or bindings are released here. SQLMoreResults is a close whose
// outcome is reported differently.
int stateFn(int option) {
    switch (option) {
    case SQL_CLOSE:
        return SQL_API_SQLFREESTMT;
    case SQL_DROP:
        return STATE_FN_DROP;
    default:
        return STATE_FN_UNBIND_RESET;
    }
}

bool hasResultSetState(const CCMD* s) {
    const int st = static_cast<int>(s->state & STATE_MASK);
    return st >= 5 && st <= 7;
}

void unbindColumns(CCMD* s) {
    // Unlike resetParams, the walk ends at the first missing group, so it relies on column groups
    // being filled without gaps.
    for (int g = 0; g < API_STMT_GROUPS && s->colGroups[g] != nullptr; ++g) {
        for (int i = 0; i < API_GROUP_SIZE && g * API_GROUP_SIZE + i < API_MAX_BOUND_COLUMN; ++i) {
            ColumnBinding& b = s->colGroups[g][i];
            b.bound = 0;
            b.length = nullptr;
            b.value = nullptr;
            b.returned = 0;
        }
    }
}

void resetParams(CCMD* s) {
    // Groups are allocated where a parameter is first bound, so a later group
    // may exist while an earlier one does not.
    for (int g = 0; g < API_STMT_GROUPS; ++g) {
        if (s->paramGroups[g] == nullptr) continue;
        for (int i = 0; i < API_GROUP_SIZE && g * API_GROUP_SIZE + i < API_MAX_PARAM; ++i) {
            s->paramGroups[g][i].bound = 0;
        }
    }
}

int closeLocally(CCMD* s) {
    CDCB* c = s->conn;
    const int st = static_cast<int>(s->state & STATE_MASK);
    // Under autocommit a cursor that fetched holds the transaction open; its
    // close ends it.
    if (c->autocommit == 1 && (st == 6 || st == 7)) return apiEndTran(c, 1);
    // Reached with autocommit off, or in a state other than 6 and 7: only this statement's results
    // go, and the transaction is left alone.
    const int rc = apiReleaseStmtResults(s);
    if (rc != RTN_OK) return API_POST(s, rc, 0, 0, 0);
    return RTN_OK;
}

}  // namespace

int apiFreeStmt(CCMD* s, int option) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearStmtError(s);
    if (option < SQL_CLOSE || option > SQL_RESET_PARAMS) return API_POST(s, ERR_OPTION_OUT_OF_RANGE, option, 0, 0);
    const int fn = stateFn(option);
    int rc = stateCheckStmt(s, fn);
    if (rc != RTN_OK) return rc;
    CDCB* c = s->conn;

    if (option == SQL_DROP || (option == SQL_CLOSE && hasResultSetState(s))) {
        ReplyHeader reply{};
        rc = apiExchange(c, s, netRequestHeader(NET_REQ_FREE_STMT, option, 0, 0, s->stmtId, 0), {}, &reply);
        if (rc >= NET_CODE_FAILURE) {
            rc = apiClassCode(c, rc);
            if (option != SQL_DROP) stateNextStmt(s, fn, rc);
            return rc;
        }
    }

    switch (option) {
    case SQL_CLOSE:
        rc = closeLocally(s);
        break;
    case SQL_DROP:
        // Returns at once, because s must not be touched after it is discarded.
        return apiDiscardStmt(s);
    case SQL_UNBIND:
        unbindColumns(s);
        rc = RTN_OK;
        break;
    default:
        resetParams(s);
        rc = RTN_OK;
        break;
    }
    rc = apiClassCode(c, rc);
    // The handle is tested again before s is written to, since ending the transaction in
    // closeLocally reaches beyond this one statement. If it no longer checks out, only the code
    // goes back.
    if (apiCmdOf(s) == nullptr) return rc;
    stateNextStmt(s, fn, rc);
    if (rc == RTN_OK) s->errMode = API_ERRMODE_RECORD;
    return rc;
}

extern "C" {

RETCODE SQLFreeStmt(HSTMT hstmt, UWORD fOption) {
    auto* s = static_cast<CCMD*>(hstmt);
    const int code = apiFreeStmt(s, fOption);
    // After a successful drop there is no statement left to hand to apiStmtReturn, so success is
    // answered without it.
    if (code == RTN_OK) return SQL_SUCCESS;
    return apiStmtReturn(s, code);
}

RETCODE SQLMoreResults(HSTMT hstmt) {
    auto* s = static_cast<CCMD*>(hstmt);
    int code = apiFreeStmt(s, SQL_CLOSE);
    if (code == ERR_INV_CMD_HANDLE) return SQL_INVALID_HANDLE;
    // A close that did not fail becomes ERR_NO_MORE_REC, so the caller is never told of a further
    // result set; failures keep their own code.
    if (code < NET_CODE_FAILURE) code = ERR_NO_MORE_REC;
    return apiStmtReturn(s, code);
}

}  // extern "C"
