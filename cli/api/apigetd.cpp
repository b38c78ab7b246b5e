// SQLGetData: the value of one unbound column of the current row, in pieces
// when the application's buffer is smaller than the value. Ordinary values
// come from the RowBlock; long values are read from the engine piece by
// piece (request kind 6) or written into a client file. After the last
// piece the column answers SQL_NO_DATA_FOUND until the next fetch.
#include "cli/api/apierr.h"
#include "cli/api/apilong.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/net/netproto.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

int apiGetData(CCMD* s, int column, int cType, void* buffer, std::int32_t length, std::int32_t* lengthPtr) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    if (cType == API_C_UTINYINT || cType == API_C_STINYINT || cType == SQL_C_BIT)
        return API_POST(s, ERR_DRV_NOT_CAPABLE, cType, 0, 0);
    if (!apiFetchCType(cType)) return API_POST(s, ERR_INV_C_TYPE, cType, 0, 0);
    if (buffer == nullptr) return API_POST(s, ERR_INV_ARG_VAL, column, 0, 0);
    if (length < 0 && !apiFixedCType(cType)) return API_POST(s, ERR_INV_BUFFER_LEN, cType, length, 0);
    int rc = stateCheckStmt(s, SQL_API_SQLGETDATA);
    if (rc != RTN_OK) return rc;
    if (column < 1 || column > s->colCount) {
        apiSetErrorText(s, ": 1 ~ %d", s->colCount);
        return API_POST(s, ERR_COL_OUT_OF_RANGE, column, s->colCount, 0);
    }
    ColumnBinding* b = apiColumnBinding(s, column);
    if (b != nullptr && b->bound == 1) return API_POST(s, ERR_COLUMN_BINDED, column, 0, 0);
    const RowCursor* rows = s->rows;
    if (rows == nullptr || rows->currentRow < 0 || rows->currentRow >= rows->rowCount || rows->rowStart == nullptr ||
        rows->colCount < column)
        return API_POST(s, ERR_NO_MORE_DATA, column, 0, 0);
    if (b == nullptr || b->value == nullptr) return API_POST(s, ERR_NO_MORE_DATA, column, 0, 0);
    const std::uint16_t tc = leGet16(rows->rowStart + 2 * (column - 1));
    const int start = column == 1 ? 2 * rows->colCount : tcNum(leGet16(rows->rowStart + 2 * (column - 2)));
    const std::int32_t size = tcNum(tc) - start;
    const auto* value = static_cast<const unsigned char*>(b->value);
    // A long value is found by its reference at the start; other values are
    // taken on from the bytes already returned.
    if (tcKind(tc) != VK_BLOB) value += b->returned;
    std::int32_t out = 0;
    rc = apiConvertValue(s, &s->cols[column - 1], b, tcKind(tc), size, value, cType, buffer, length, &out);
    if (rc < NET_CODE_FAILURE && lengthPtr != nullptr) *lengthPtr = out;
    if (rc >= NET_CODE_SESSION_LOST) return rc;
    stateNextStmt(s, SQL_API_SQLGETDATA, rc);
    return rc;
}

extern "C" {

RETCODE SQLGetData(HSTMT hstmt, UWORD icol, SWORD fCType, PTR rgbValue, SDWORD cbValueMax, SDWORD* pcbValue) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiGetData(s, icol, fCType, rgbValue, cbValueMax, pcbValue));
}

}  // extern "C"
