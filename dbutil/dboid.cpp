// GetRowOID: the row identifier of a statement's last written row as 16
// upper-case hexadecimal digits, the first byte first.
#include <cstdio>

#include "dbutil/dberr.h"
#include "dbutil/include/qvut.h"

namespace {
constexpr UWORD OPT_ROW_OID = 1102;  // 8 bytes
}

extern "C" RETCODE GetRowOID(HSTMT hstmt, char* oid) {
    if (oid == nullptr) return SQL_SUCCESS;
    // Room beyond the 8 bytes the option writes, so that no client can
    // write past the local.
    unsigned char bytes[16] = {};
    RETCODE rc = CaptureError(SQLGetStmtOption(hstmt, OPT_ROW_OID, bytes), SQL_NULL_HENV, SQL_NULL_HDBC, hstmt);
    if (!InSuccessSet(rc)) return rc;
    for (int i = 0; i < 8; ++i) std::snprintf(oid + 2 * i, 3, "%02X", bytes[i]);
    return rc;
}
