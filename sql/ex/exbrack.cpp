// The statement bracket.
#include "sql/ex/exbrack.h"

#include "eng/db/dbrb.h"
#include "sql/sca/scacache.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"

namespace {
// Tracks nested brackets through the depth and flags in the session's request block. Opening
// raises the depth and, at level 1, sets the begin flag; a flag still set at close tells that no
// request took it. Levels have to close innermost first, since each restores the depth from its
// own number.
constexpr const char* kSource = "sql/ex/exbrack";
}

ExStmtBracket::ExStmtBracket(SCMD* stmt, bool marks) : stmt_(stmt), level_(0), marks_(marks), open_(false) {
    RB* rb = stmt_->session->rb;
    if (rb == nullptr) return;
    level_ = static_cast<std::uint16_t>(rb->putDepth + 1);
    rb->putDepth = level_;
    open_ = true;
    if (level_ == 1 && marks_) rb->stmtFlags = static_cast<std::uint8_t>(rb->stmtFlags | RB_BRACKET_BEGIN);
}

ExStmtBracket::~ExStmtBracket() {
    if (open_) close(ERR_SQL_INTERNAL);
}

int ExStmtBracket::close(int result) {
    if (!open_) return result;
    open_ = false;
    SDCB* s = stmt_->session;
    RB* rb = s->rb;
    // Set from the stored level, not decremented: closing level 2 leaves 1 whatever the field
    // held.
    rb->putDepth = static_cast<std::uint16_t>(level_ - 1);
    if (level_ != 1 || !marks_) return result;
    if ((rb->stmtFlags & RB_BRACKET_BEGIN) != 0) {
        // No request went out: there is no statement savepoint to end.
        rb->stmtFlags = static_cast<std::uint8_t>(rb->stmtFlags & ~RB_BRACKET_BEGIN);
        return result;
    }
    int rc = result;
    // Results below 100 or from 10000 up keep the statement's work.
    if (result >= 100 && result < 10000) {
        // A failing request of the engine's own has already gone back.
        const bool engineDidIt = rb->status >= 100 && rb->status < 10000;
        if (!engineDidIt) {
            const int back = ciRollbackToSavepoint(rb, -1);
            if (back > 99) {
                svSetError(stmt_, s, back, __LINE__, kSource, result, 0, 0);
                // The numerically higher code wins.
                if (back > rc) rc = back;
            }
        }
        tdcFlush(s);
    }
    rb->stmtFlags = static_cast<std::uint8_t>(rb->stmtFlags | RB_BRACKET_END);
    return rc;
}
