// RepeatSQL: the cursor's prepared statement executed again, for the next
// set of parameter values.
#include "dbutil/dberr.h"
#include "dbutil/include/qvut.h"

extern "C" RETCODE RepeatSQL(SqlCursor* cursor) {
    HSTMT st = cursor->statement;
    RETCODE rc = CaptureError(SQLCancel(st), SQL_NULL_HENV, SQL_NULL_HDBC, st);
    if (!InSuccessSet(rc)) return rc;
    return CaptureError(SQLExecute(st), SQL_NULL_HENV, SQL_NULL_HDBC, st);
}
