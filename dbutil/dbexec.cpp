// ExecSQL: one statement run directly on a statement of its own,
// optionally with the row identifier of the row it touched.
#include "dbutil/dberr.h"
#include "dbutil/include/qvut.h"

extern "C" RETCODE ExecSQL(HDBC hdbc, const char* text, char* oid) {
    HSTMT st = SQL_NULL_HSTMT;
    RETCODE rc = CaptureError(SQLAllocStmt(hdbc, &st), SQL_NULL_HENV, hdbc, SQL_NULL_HSTMT);
    if (!InSuccessSet(rc)) return rc;
    rc = CaptureError(SQLExecDirect(st, reinterpret_cast<UCHAR*>(const_cast<char*>(text != nullptr ? text : "")),
                                    SQL_NTS),
                      SQL_NULL_HENV, hdbc, st);
    if (!InSuccessSet(rc)) {
        SQLFreeStmt(st, SQL_DROP);
        return rc;
    }
    if (oid != nullptr) rc = GetRowOID(st, oid);
    RETCODE dropped = SQLFreeStmt(st, SQL_DROP);
    return rc == SQL_SUCCESS ? dropped : rc;
}
