// SQLGetTypeInfo: the rows of the system catalog's type table
// (SYSTEM.SYSTYPEINFO) for one SQL type or for all of them; the engine's own
// types (OID, FILE, SERIAL) only when the connection asks for them with
// option 1127.
#include <cstdio>

#include "cli/api/apicat.h"
#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiqry.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

int apiGetTypeInfo(CCMD* s, int sqlType) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    static const char kAll[] = "select * from SYSTEM.SYSTYPEINFO";
    static const char kPlain[] =
        "select * from SYSTEM.SYSTYPEINFO where TYPE_NAME != 'OID' and TYPE_NAME != 'FILE' and "
        "TYPE_NAME != 'SERIAL'";
    char text[64];
    const char* chosen = text;
    if (sqlType == SQL_ALL_TYPES) {
        chosen = s->conn->opt1127 == 0 ? kPlain : kAll;
    } else if ((sqlType >= -7 && sqlType <= -1) || (sqlType >= 1 && sqlType <= 12)) {
        std::snprintf(text, sizeof text, "select * from SYSTEM.SYSTYPEINFO where DATA_TYPE=%d", sqlType);
    } else {
        return API_POST(s, ERR_INV_SQL_TYPE, sqlType, 0, 0);
    }
    const int rc = apiExecDirect(s, reinterpret_cast<const unsigned char*>(chosen), SQL_NTS);
    if (rc == RTN_OK) s->trimBlanks = 1;
    return rc;
}

extern "C" {

RETCODE SQLGetTypeInfo(HSTMT hstmt, SWORD fSqlType) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiGetTypeInfo(s, fSqlType));
}

}  // extern "C"
