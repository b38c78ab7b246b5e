// The call-state machine: every client call asks stateCheck whether it is
// allowed in the current state of its handle before it works, and reports its
// internal code to stateNext afterwards, which moves the statement (or every
// statement of the connection) to its next state. The rules are one table
// indexed by ODBC function number (apistab.cpp).
#pragma once
#include <cstdint>

#include "cli/api/apicmd.h"
#include "cli/api/apistab.h"
#include "cli/odbc/odblk.h"

// Function numbers that stand for variants of a call.
enum StateFn : int {
    STATE_FN_DROP = 24,            // SQLFreeStmt with SQL_DROP
    STATE_FN_UNBIND_RESET = 25,    // SQLFreeStmt with SQL_UNBIND or SQL_RESET_PARAMS
    STATE_FN_ROW_NUMBER = 26,      // SQLGetStmtOption of option 14
    STATE_FN_BOOKMARK = 27,        // SQLGetStmtOption of option 13
    STATE_FN_CURSOR_OPTS = 28,     // SQLSetStmtOption of options 6, 7, 10, 12
    STATE_FN_CONN_OPTS = 29,       // SQLSetConnectOption of options 103, 1402, 1403
    STATE_FN_PLAN_GET = 30,        // SQLGetStmtOption of options 1105, 1106
    STATE_FN_PLAN_SET = 31,        // SQLSetStmtOption of option 1104
    STATE_FN_PLAN_OPT = 32,        // SQLGetStmtOption of option 1104
    STATE_FN_COMMIT_KEEP = 33,     // commit while cursors are kept over commits
};

// The handle is an EnvRecord for function 1, a CDCB for functions 3, 7, 9,
// 14, 23, 29, 33 and 50, else a statement block. 0 when the call is allowed,
// else the code, posted on the handle (with the state's text for 5307 and
// 5313 on a statement).
int stateCheck(void* handle, int fn);

// Moves the state after a call of fn that ended with code. The handle is a
// CDCB for function 23, else as for stateCheck.
void stateNext(void* handle, int fn, int code);

// The two inline for the statement calls, whose function numbers are
// constants: a call allowed on a statement of an open session, and a move
// that is no roll-back, are one look-up of the cell; everything else goes
// to stateCheck and stateNext.
constexpr std::uint64_t STATE_CONN_FUNCTIONS = (1ull << 3) | (1ull << 7) | (1ull << 9) | (1ull << 14) |
                                               (1ull << 23) | (1ull << 29) | (1ull << 33) | (1ull << 50);
constexpr bool stateConnFunction(int fn) {
    return fn >= 0 && fn < 64 && ((STATE_CONN_FUNCTIONS >> fn) & 1) != 0;
}
// Functions whose calls move no statement (23 moves the connection's).
constexpr std::uint64_t STATE_NO_MOVES = (1ull << 1) | (1ull << 2) | (1ull << 7) | (1ull << 9) | (1ull << 14) |
                                         (1ull << 15) | (1ull << 23) | (1ull << 29) | (1ull << 33) | (1ull << 42) |
                                         (1ull << 50);
constexpr bool stateMovesNone(int fn) { return fn >= 0 && fn < 64 && ((STATE_NO_MOVES >> fn) & 1) != 0; }

inline int stateCheckStmt(CCMD* s, int fn) {
    fn = stateAlias(fn);
    if (fn != 1 && fn != 42 && !stateConnFunction(fn) && s != nullptr && s->mark == CCMD_MARK &&
        (s->conn == nullptr || apiSessionOpen(s->conn->sessionId))) {
        const StateCell* cell = stateCell(fn, static_cast<int>(s->state & STATE_MASK));
        if (cell == nullptr || cell->refusal[stateCheckIndex(s->state, s->colCount)] == 0) return 0;
    }
    return stateCheck(s, fn);
}

inline void stateNextStmt(CCMD* s, int fn, int code) {
    fn = stateAlias(fn);
    if (!stateMovesNone(fn) && code < 10000 && s != nullptr && s->mark == CCMD_MARK) {
        s->state &= ~STATE_CANCELLED;
        const StateCell* cell = stateCell(fn, static_cast<int>(s->state & STATE_MASK));
        if (cell == nullptr || !cell->moves) return;
        const std::uint16_t word = cell->word[stateMoveIndex(s->state, s->colCount, code)];
        if (word != STATE_NO_MOVE) s->state = word;
        return;
    }
    stateNext(s, fn, code);
}

// Writes the text of a state word into the statement's detail text.
void stateName(CCMD* stmt, std::uint32_t word);

// The text of a state alone (": Allocated state" ...).
const char* stateText(int state);
