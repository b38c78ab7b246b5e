// SQLBindCol and SQLFetch: the RowCursor serves the rows of the current
// RowBlock one by one, converting every bound column into its buffer and
// noting where every other value lies, and asks the engine for the next
// block (request kind 3) only when the current one is used up. Only the codes
// of the engine end the result; a refusal of the client's own (a bound column
// beyond the result, a conversion error) leaves the row current, commits
// nothing, and the next fetch goes on.
#include <algorithm>

#include "cli/api/apicvtfast.h"
#include "cli/api/apiclrst.h"
#include "cli/api/apierr.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/api/apireq.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/api/apitran.h"
#include "cli/include/qvapi.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

namespace {

struct FetchTail {
    CCMD* stmt;
    int code;
};

// The reply to a fetch: flags 2 bring the next block; flags 0 nothing; any
// other flags are no reply the engine writes, and are refused.
int readFetchReply(MessageBlock* mb, const ReplyHeader& h, void* ctx) {
    auto* t = static_cast<FetchTail*>(ctx);
    CCMD* s = t->stmt;
    if (h.flags == NET_FLAG_ROWS) {
        t->code = apiReadRowBlock(s, mb, s->rows, h.b);
    } else if (h.flags != 0) {
        if ((h.flags & NET_FLAG_ROWS) != 0 && h.b > 0) netSkip(mb, h.b);
        t->code = API_POST(s, ERR_API_INTERNAL, h.flags, h.b, 0);
    }
    return RTN_OK;
}

// Steps to the row after the current one; the block was checked when it
// was read, so every offset lies inside it.
void stepRow(RowCursor* rc) {
    if (rc->currentRow != 0) {
        const int end = rc->colCount > 0 ? tcNum(leGet16(rc->rowStart + 2 * (rc->colCount - 1))) : 0;
        rc->rowStart += (end + 1) & ~1;
    }
    rc->values = rc->rowStart + 2 * rc->colCount;
}

// The first bound column beyond the result, 0 when there is none. No column
// above the highest ever bound is bound, so only the columns between the
// result's last and that one are looked at, in column order.
int boundBeyond(CCMD* s) {
    for (int col = s->colCount > 0 ? s->colCount + 1 : 1; col <= s->boundHigh; ++col) {
        const ColumnBinding* group = s->colGroups[(col - 1) / API_GROUP_SIZE];
        if (group != nullptr && group[(col - 1) % API_GROUP_SIZE].bound == 1) return col;
    }
    return 0;
}

}  // namespace

int apiServeRow(CCMD* s, RowCursor* rc, int result) {
    // The row, its column count and the descriptions are read once into
    // locals: the conversions write through pointers the compiler cannot
    // tell from the statement's, and would make it read them again for
    // every column. The block was checked when it was read, and its column
    // count is the statement's.
    const int n = rc->colCount;
    const unsigned char* const row = rc->rowStart;
    const ColumnDescription* desc = s->cols;
    ColumnBinding* b = nullptr;
    int prev = 2 * n;
    for (int i = 0; i < n; ++i, ++b, ++desc) {
        if (i % API_GROUP_SIZE == 0) {
            // A row has at most 252 columns, so its group is always one of
            // the statement's eight.
            b = s->colGroups[i / API_GROUP_SIZE];
            if (b == nullptr) {
                const int g = apiAllocColumnGroup(s, i + 1);
                if (g >= NET_CODE_FAILURE) return g;
                if (g != RTN_OK) result = g;
                b = s->colGroups[i / API_GROUP_SIZE];
            }
        }
        const std::uint16_t tc = leGet16(row + 2 * i);
        const int end = tcNum(tc);
        const unsigned char* value = row + prev;
        b->returned = 0;
        if (b->bound != 1) {
            b->value = value;
        } else {
            b->value = nullptr;
            std::int32_t out = 0;
            if (apiConvertCommon(s, desc, b, tcKind(tc), end - prev, value, b->cType, b->buffer, b->bufferLength,
                                 &out)) {
                if (b->length != nullptr) *b->length = out;
                prev = end;
                continue;
            }
            const int cv = apiConvertValue(s, desc, b, tcKind(tc), end - prev, value, b->cType, b->buffer,
                                           b->bufferLength, &out);
            if (cv >= NET_CODE_FAILURE) return cv;
            if (b->length != nullptr) *b->length = out;
            if (cv != RTN_OK) result = cv;
        }
        prev = end;
    }
    return result;
}

int apiBindCol(CCMD* s, int column, int cType, void* buffer, std::int32_t length, std::int32_t* lengthPtr) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    if (column < 1 || column > API_MAX_BOUND_COLUMN) {
        apiSetErrorText(s, ": 1 ~ %d", API_MAX_BOUND_COLUMN);
        return API_POST(s, ERR_COL_OUT_OF_RANGE, column, 0, 0);
    }
    if (length < 0 && !apiFixedCType(cType)) return API_POST(s, ERR_INV_BUFFER_LEN, cType, length, 0);
    if (cType == API_C_UTINYINT || cType == API_C_STINYINT || cType == SQL_C_BIT) {
        return API_POST(s, ERR_DRV_NOT_CAPABLE, cType, 0, 0);
    }
    if (!apiFetchCType(cType)) return API_POST(s, ERR_INV_C_TYPE, cType, 0, 0);
    int rc = stateCheckStmt(s, SQL_API_SQLBINDCOL);
    if (rc != RTN_OK) return rc;
    rc = apiAllocColumnGroup(s, column);
    if (rc != RTN_OK) return rc;
    ColumnBinding* b = apiColumnBinding(s, column);
    if (buffer == nullptr) {
        b->bound = 0;
    } else {
        b->bound = 1;
        if (column > s->boundHigh) s->boundHigh = column;
        b->cType = static_cast<std::int16_t>(cType);
        b->buffer = buffer;
        b->bufferLength = length;
        b->length = lengthPtr;
    }
    stateNextStmt(s, SQL_API_SQLBINDCOL, RTN_OK);
    return RTN_OK;
}

int apiFetch(CCMD* s) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearStmtError(s);
    int result = stateCheckStmt(s, SQL_API_SQLFETCH);
    if (result != RTN_OK) return result;
    CDCB* c = s->conn;
    RowCursor* rc = s->rows;
    bool fromEngine = false;  // the result is a code of the engine's
    bool ends = false;        // the pending code ends the result whatever it is
    if (rc == nullptr) {
        result = s->err.pending != 0 ? static_cast<int>(s->err.pending) : static_cast<int>(ERR_NO_MORE_REC);
        apiRestoreErrorBlock(s);
        fromEngine = ends = true;
    } else if (const int col = boundBeyond(s); col != 0) {
        apiSetErrorText(s, ": 1 ~ %d", s->colCount);
        result = API_POST(s, ERR_COL_OUT_OF_RANGE, s->colCount, col, 0);
    } else {
        bool serve = true;
        if (rc->currentRow + 1 >= rc->rowCount) {
            const int pending = s->err.pending;
            serve = false;
            fromEngine = true;
            if (pending >= NET_CODE_FAILURE || pending == ERR_NO_MORE_REC) {
                result = pending;
                apiRestoreErrorBlock(s);
                ends = true;
            } else {
                ReplyHeader reply{};
                FetchTail tail{s, RTN_OK};
                result = apiExchange(c, s,
                                     netRequestHeader(NET_REQ_FETCH, 0, NET_ROW_BLOCK_SIZE, 0, s->stmtId, 0), {},
                                     &reply, readFetchReply, &tail);
                s->err.pending = 0;
                if (result < NET_CODE_ROLLED_BACK) {
                    if (tail.code != RTN_OK) {
                        result = tail.code;
                    } else if (reply.flags == 0) {
                        rc->rowCount = 0;
                    } else {
                        s->err.pending = static_cast<std::int16_t>(result);
                        apiSaveErrorBlock(s);
                        rc->currentRow = -1;
                        rc->rowStart = nullptr;
                        apiRowHeadSetUp(rc);
                        serve = rc->rowCount > 0;
                        fromEngine = !serve;
                        result = serve ? RTN_OK : result;
                    }
                }
            }
        }
        if (serve) {
            rc->currentRow = static_cast<std::int16_t>(rc->currentRow + 1);
            stepRow(rc);
            result = RTN_OK;
            const int pending = s->err.pending;
            if (rc->currentRow == rc->rowCount - 1 && pending != 0 && pending < NET_CODE_FAILURE &&
                pending != ERR_NO_MORE_REC) {
                result = pending;
                apiRestoreErrorBlock(s);
            }
            result = apiServeRow(s, rc, result);
        }
    }
    // Step 9: only the engine's end of the rows or its failure ends the result.
    bool endResult = false;
    int last = result;
    if (result >= NET_CODE_SESSION_LOST) return apiClassCode(c, result);
    if (result >= NET_CODE_ROLLED_BACK) {
        last = std::max(result, apiClassCode(c, result));
    } else if (ends || (fromEngine && (result == ERR_NO_MORE_REC || result >= 99))) {
        endResult = true;
    }
    stateNextStmt(s, SQL_API_SQLFETCH, last);
    if (endResult) {
        if (c->autocommit == 1) {
            last = std::max(last, apiEndTran(c, 1));
        } else {
            const int r = apiReleaseStmtResults(s);
            if (r != RTN_OK && r > last) last = API_POST(s, r, 0, 0, 0);
        }
    }
    return last;
}

extern "C" {

RETCODE SQLBindCol(HSTMT hstmt, UWORD icol, SWORD fCType, PTR rgbValue, SDWORD cbValueMax, SDWORD* pcbValue) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiBindCol(s, icol, fCType, rgbValue, cbValueMax, pcbValue));
}

RETCODE SQLFetch(HSTMT hstmt) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiLiveStmtReturn(s, apiFetch(s));
}

}  // extern "C"
