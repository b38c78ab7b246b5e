// The release of a cursor: its statement closed, the transaction that
// OpenSQL opened committed, autocommit switched back on, the statement
// dropped and the memory freed.
#include <cstdlib>

#include "dbutil/dbcursor.h"
#include "dbutil/dberr.h"

namespace {

// Keeps the first failing step's result and diagnostic while the later
// steps run.
struct FirstFailure {
    bool failed = false;
    RETCODE rc = SQL_SUCCESS;
    LastErrorRecord record = {};

    void note(RETCODE r) {
        if (!failed && !InSuccessSet(r)) {
            failed = true;
            rc = r;
            record = gLastError;
        }
        if (!failed) rc = r;
    }
    RETCODE result() const {
        if (failed) gLastError = record;
        return rc;
    }
};

}  // namespace

RETCODE FreeCursor(SqlCursor* cursor) {
    if (cursor == nullptr) return SQL_SUCCESS;
    std::free(cursor->params);
    std::free(cursor->values);
    std::free(cursor->rowText);
    std::free(cursor->keyTexts);
    std::free(cursor->columns);
    cursor->params = nullptr;
    cursor->values = nullptr;
    cursor->rowText = nullptr;
    cursor->keyTexts = nullptr;
    cursor->columns = nullptr;
    HSTMT st = cursor->statement;
    if (st == SQL_NULL_HSTMT) {
        // An open that failed before its statement existed may already have
        // switched autocommit off: nothing ran, so it only goes back on.
        RETCODE rc = SQL_SUCCESS;
        if (cursor->autocommitWasOn != 0)
            rc = CaptureError(SQLSetConnectOption(cursor->connection, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON),
                              SQL_NULL_HENV, cursor->connection, SQL_NULL_HSTMT);
        std::free(cursor);
        return rc;
    }
    FirstFailure first;
    first.note(CaptureError(SQLFreeStmt(st, SQL_CLOSE), SQL_NULL_HENV, SQL_NULL_HDBC, st));
    if (cursor->autocommitWasOn != 0) {
        first.note(CaptureError(SQLExecDirect(st, reinterpret_cast<UCHAR*>(const_cast<char*>("commit work")), SQL_NTS),
                                SQL_NULL_HENV, SQL_NULL_HDBC, st));
        first.note(CaptureError(SQLSetConnectOption(cursor->connection, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON),
                                SQL_NULL_HENV, cursor->connection, SQL_NULL_HSTMT));
    }
    first.note(CaptureError(SQLFreeStmt(st, SQL_DROP), SQL_NULL_HENV, SQL_NULL_HDBC, st));
    std::free(cursor);
    return first.result();
}

extern "C" RETCODE CloseSQL(SqlCursor** cursor) {
    if (cursor == nullptr || *cursor == nullptr) return SQL_SUCCESS;
    RETCODE cancelled = SQLCancel((*cursor)->statement);
    RETCODE rc = FreeCursor(*cursor);
    *cursor = nullptr;
    return rc != SQL_SUCCESS ? rc : cancelled;
}
