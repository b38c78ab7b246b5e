// The statement bracket: every executor routine that sends several engine
// requests for one statement opens one level around them, so that the
// engine keeps the statement's work inside its statement savepoint. Only
// the outermost level marks the requests (begin on the first request, end
// after the last); a level closes exactly the level it opened, on every
// path. When the outermost level closes with an error of 100-9999 after the
// statement sent requests, the statement's work is undone: the engine goes
// back to the statement savepoint (unless its own failing request already
// did) and the session's descriptor cache forgets what the statement
// cached, so a statement that fails on one of the SQL engine's own checks
// after earlier engine writes leaves none of its work behind.
#pragma once
#include <cstdint>

#include "sql/lx/lxsess.h"

class ExStmtBracket {
public:
    // Opens a level. With marks false (connection option 1406 for INSERT)
    // the level counts but gives the engine no bracket flags.
    explicit ExStmtBracket(SCMD* stmt, bool marks = true);
    ~ExStmtBracket();
    ExStmtBracket(const ExStmtBracket&) = delete;
    ExStmtBracket& operator=(const ExStmtBracket&) = delete;

    // Closes the level with the statement's result and answers it (or the
    // roll-back's worse code). A level left without close (an error that
    // unwinds) closes as a failure.
    int close(int result);

private:
    SCMD* stmt_;
    std::uint16_t level_;
    bool marks_;
    bool open_;
};
