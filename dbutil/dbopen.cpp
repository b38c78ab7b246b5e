// OpenSQL: a statement prepared, its parameters bound as data at
// execution, its columns described, and executed.
#include <cstdlib>

#include "dbutil/dbcursor.h"
#include "dbutil/dberr.h"

namespace {

// The room for a column name told to the client, terminator included; it must not exceed the name
// field of ColumnInfo.
constexpr UWORD NAME_FIELD = QVUT_NAME_SIZE;

// How a parameter is bound: every value travels as text, a LONG VARBINARY
// one as bytes, and a FILE one as a LONG VARCHAR.
void bindTypes(SWORD sqlType, SWORD* cType, SWORD* boundType) {
    *cType = sqlType == SQL_LONGVARBINARY ? SQL_C_BINARY : SQL_C_CHAR;
    *boundType = sqlType == SQL_FILE ? SQL_LONGVARCHAR : sqlType;
}

// Each handle, array and flag goes into the cursor as soon as it exists. A failing step can then
// simply return, and OpenSQL releases whatever was reached through FreeCursor.
RETCODE openSteps(SqlCursor* c, HDBC hdbc, const char* text) {
    SDWORD autocommit = 0;
    RETCODE rc = CaptureError(SQLGetConnectOption(hdbc, SQL_AUTOCOMMIT, &autocommit), SQL_NULL_HENV, hdbc,
                              SQL_NULL_HSTMT);
    if (!InSuccessSet(rc)) return rc;
    if (autocommit == 1) {
        // The statements of the cursor commit together at its close.
        rc = CaptureError(SQLSetConnectOption(hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_NULL_HENV, hdbc,
                          SQL_NULL_HSTMT);
        if (!InSuccessSet(rc)) return rc;
        // Set only after the switch succeeded, so the flag never records a change that did not
        // happen.
        c->autocommitWasOn = 1;
    }
    rc = CaptureError(SQLAllocStmt(hdbc, &c->statement), SQL_NULL_HENV, hdbc, SQL_NULL_HSTMT);
    if (!InSuccessSet(rc)) return rc;
    HSTMT st = c->statement;
    rc = CaptureError(SQLPrepare(st, reinterpret_cast<UCHAR*>(const_cast<char*>(text)), SQL_NTS), SQL_NULL_HENV,
                      hdbc, st);
    if (!InSuccessSet(rc)) return rc;
    // Parameters and columns can be asked for only now, as the client knows them from the prepared
    // text.
    rc = CaptureError(SQLNumParams(st, &c->paramCount), SQL_NULL_HENV, hdbc, st);
    if (!InSuccessSet(rc)) return rc;
    if (c->paramCount > 0) {
        c->params = static_cast<ParamInfo*>(std::calloc(static_cast<std::size_t>(c->paramCount), sizeof(ParamInfo)));
        if (c->params == nullptr) {
            SetOwnError("%s", MSG_MEMORY);
            return SQL_ERROR;
        }
        // One indicator serves all parameters. The client keeps its address and reads it at
        // execution, so it lives in the cursor and not in a local.
        c->dataAtExec = SQL_DATA_AT_EXEC;
        // The client numbers parameters from 1, the array from 0.
        for (UWORD i = 1; i <= static_cast<UWORD>(c->paramCount); ++i) {
            ParamInfo& p = c->params[i - 1];
            UDWORD precision = 0;
            rc = CaptureError(SQLDescribeParam(st, i, &p.sqlType, &precision, &p.scale, &p.nullable), SQL_NULL_HENV,
                              hdbc, st);
            if (!InSuccessSet(rc)) return rc;
            p.precision = static_cast<SDWORD>(precision);
            SWORD cType = 0, boundType = 0;
            bindTypes(p.sqlType, &cType, &boundType);
            // No value address is given, since the data comes after execution. The described
            // precision and scale are passed on unchanged, even when bindTypes replaced the type.
            rc = CaptureError(SQLSetParam(st, i, cType, boundType, precision, p.scale, nullptr, &c->dataAtExec),
                              SQL_NULL_HENV, hdbc, st);
            if (!InSuccessSet(rc)) return rc;
        }
    }
    rc = CaptureError(SQLNumResultCols(st, &c->columnCount), SQL_NULL_HENV, hdbc, st);
    if (!InSuccessSet(rc)) return rc;
    // A negative count would become a huge number in the casts below.
    if (c->columnCount < 0) c->columnCount = 0;
    if (c->columnCount > 0) {
        c->columns =
            static_cast<ColumnInfo*>(std::calloc(static_cast<std::size_t>(c->columnCount), sizeof(ColumnInfo)));
        if (c->columns == nullptr) {
            SetOwnError("%s", MSG_MEMORY);
            return SQL_ERROR;
        }
        for (UWORD j = 1; j <= static_cast<UWORD>(c->columnCount); ++j) {
            ColumnInfo& col = c->columns[j - 1];
            UDWORD precision = 0;
            rc = CaptureError(SQLDescribeCol(st, j, reinterpret_cast<UCHAR*>(col.name), NAME_FIELD, &col.nameLength,
                                             &col.sqlType, &precision, &col.scale, &col.nullable),
                              SQL_NULL_HENV, hdbc, st);
            if (!InSuccessSet(rc)) return rc;
            // Keeps the name terminated even if the client filled the whole field.
            col.name[sizeof col.name - 1] = '\0';
            col.precision = static_cast<SDWORD>(precision);
        }
    }
    // With parameters the normal answer is SQL_NEED_DATA: the statement completes only after the
    // values have been sent through SQLParamData and SQLPutData. The code becomes the result of
    // OpenSQL, so the caller can tell this from a finished execution.
    return CaptureError(SQLExecute(st), SQL_NULL_HENV, hdbc, st);
}

}  // namespace

extern "C" RETCODE OpenSQL(HDBC hdbc, const char* text, SqlCursor** cursor) {
    // Zeroed, so that parts the open never reached are null or 0 when FreeCursor gets the cursor.
    auto* c = static_cast<SqlCursor*>(std::calloc(1, sizeof(SqlCursor)));
    if (c == nullptr) {
        SetOwnError("%s", MSG_MEMORY);
        return SQL_ERROR;
    }
    *cursor = c;
    // Set before the first step, so that even a cursor released early knows its connection.
    c->connection = hdbc;
    // A null text is prepared as an empty statement, which leaves the verdict to the client.
    RETCODE rc = openSteps(c, hdbc, text != nullptr ? text : "");
    if (!InSuccessSet(rc)) {
        // The release's own results do not replace the failure that ended
        // the open, nor its diagnostic.
        LastErrorRecord failure = gLastError;
        FreeCursor(c);
        gLastError = failure;
        *cursor = nullptr;
    }
    return rc;
}
