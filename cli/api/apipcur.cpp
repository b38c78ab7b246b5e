// The lookup of a named cursor's current row for statements prepared with
// WHERE CURRENT OF: the row id travels after the ParamBlock of the execute.
#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiparam.h"
#include "cli/api/apiqry.h"
#include "cli/odbc/odblk.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

constexpr int kRowIdSize = 8;

// The first statement of the ring whose cursor name equals name.
CCMD* findCursor(const CCMD* s, const char* name) {
    CCMD* first = s->conn->stmts;
    if (first == nullptr) return nullptr;
    CCMD* at = first;
    do {
        if (utStrCmpPad(at->cursorName, name, API_NAME_LEN) == 0) return at;
        at = at->next;
    } while (at != nullptr && at != first);
    return nullptr;
}

}  // namespace

int apiFindCursorRow(CCMD* s, const char* name, unsigned char rowId[8], std::int32_t* stmtId) {
    // The name is a fixed field, never terminated: compare a copy that is.
    char wanted[API_NAME_LEN + 1] = {};
    std::memcpy(wanted, name, API_NAME_LEN);
    CCMD* cur = findCursor(s, wanted);
    if (cur == nullptr) return API_POST(s, ERR_CURSOR_NOT_FOUND, 0, 0, 0);
    const RowCursor* rc = cur->rows;
    if (rc == nullptr) return API_POST(s, ERR_INV_CURSOR_STATE, 0, 0, 0);
    if (rc->rowIds == nullptr) return API_POST(s, ERR_NO_CURSOR_FOR_DELUPD, 0, 0, 0);
    if (rc->currentRow < 0) return API_POST(s, ERR_INV_CURSOR_STATE, rc->currentRow, 0, 0);
    if (rc->currentRow >= rc->rowCount) return API_POST(s, ERR_INV_CURSOR_STATE, rc->currentRow, rc->rowCount, 0);
    std::memcpy(rowId, rc->rowIds + kRowIdSize * rc->currentRow, kRowIdSize);
    *stmtId = cur->stmtId;
    return RTN_OK;
}
