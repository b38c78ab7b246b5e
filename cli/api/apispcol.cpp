// SQLSpecialColumns: the columns that identify a row, which the engine
// answers itself (request kind 18): its row identifier for the best row id
// within a transaction, and nothing otherwise.
#include "cli/api/apicat.h"
#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/net/netproto.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

// Checks the arguments of a special-columns query and passes them to the engine as a catalog
// request. The handle is tested first, then the names, column type, scope and nullability, and the
// first failure ends the call before the request is made. The ODBC entry point casts its handle
// and hands the resulting code to apiStmtReturn.
int apiSpecialColumns(CCMD* s, int columnType, const unsigned char* qualifier, std::int16_t qualifierLength,
                      const unsigned char* owner, std::int16_t ownerLength, const unsigned char* table,
                      std::int16_t tableLength, int scope, int nullable) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    const ApiCatalogNames names{{qualifier, owner, table}, {qualifierLength, ownerLength, tableLength}};
    int rc = apiCheckCatalogNames(s, names, __FILE__);
    if (rc != RTN_OK) return rc;
    if (columnType != SQL_BEST_ROWID && columnType != SQL_ROWVER) {
        return API_POST(s, ERR_INV_COL_TYPE, columnType, 0, 0);
    }
    // The scope constants are consecutive, so two comparisons cover all three, while the other
    // arguments are compared with each permitted value.
    if (scope < SQL_SCOPE_CURROW || scope > SQL_SCOPE_SESSION) return API_POST(s, ERR_INV_SCOPE_TYPE, scope, 0, 0);
    if (nullable != SQL_NO_NULLS && nullable != SQL_NULLABLE) return API_POST(s, ERR_INV_NULLABLE_TYPE, nullable, 0, 0);
    CatalogArgBlock args{};
    // The checks above leave only small constants, so narrowing to 16 bits loses nothing.
    args.first = static_cast<std::int16_t>(columnType);
    args.second = static_cast<std::int16_t>(scope);
    args.third = static_cast<std::int16_t>(nullable);
    return apiCatalogRequest(s, NET_REQ_SPECIAL_COLUMNS, SQL_API_SQLSPECIALCOLUMNS, args, names, __FILE__);
}

extern "C" {

RETCODE SQLSpecialColumns(HSTMT hstmt, UWORD fColType, UCHAR* szTableQualifier, SWORD cbTableQualifier,
                          UCHAR* szTableOwner, SWORD cbTableOwner, UCHAR* szTableName, SWORD cbTableName,
                          UWORD fScope, UWORD fNullable) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiSpecialColumns(s, fColType, szTableQualifier, cbTableQualifier, szTableOwner,
                                              cbTableOwner, szTableName, cbTableName, fScope, fNullable));
}

}  // extern "C"
