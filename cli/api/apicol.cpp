// SQLColumns: the columns of the system catalog (SYSTEM.SYSCOLUMN) whose
// owner, table and column names match the caller's patterns, in the order of
// their tables and their places in them, with the precision, length, scale
// and radix that an application expects of the stored type.
#include "cli/api/apicat.h"
#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiqry.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

namespace {

constexpr char kBaseFirst[] =
    "select SQLCH8NULL() as TABLE_QUALIFIER,TABLE_OWNER,TABLE_NAME,COLUMN_NAME,DATA_TYPE,TYPE_NAME,"
    "SQLPRECISION(RESERVE1,PRECISION) as PRECISION,";
constexpr char kBaseSecond[] =
    "SQLLENGTH(RESERVE1,LENGTH) as LENGTH,SQLSCALE(RESERVE1,SCALE) as SCALE,SQLRADIX(RESERVE1,RADIX) as "
    "RADIX,NULLABLE,REMARKS from SYSTEM.SYSCOLUMN";

}  // namespace

int apiColumns(CCMD* s, const unsigned char* qualifier, std::int16_t qualifierLength, const unsigned char* owner,
               std::int16_t ownerLength, const unsigned char* table, std::int16_t tableLength,
               const unsigned char* column, std::int16_t columnLength) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    char text[API_CATALOG_TEXT_SIZE];
    std::int16_t length = 0;
    std::int16_t where = 0;
    const int size = API_CATALOG_TEXT_SIZE;
    apiTextAppend(text, &length, size, kBaseFirst);
    apiTextAppend(text, &length, size, kBaseSecond);
    int rc = apiAddPatternConditions(s, qualifier, qualifierLength, owner, ownerLength, table, tableLength, text,
                                     &length, size, &where);
    if (rc != RTN_OK) return rc;
    if (column != nullptr) {
        static const ApiLikeGroup columnGroup{" or ", " COLUMN_NAME LIKE '", " COLUMN_NAME = ''"};
        char* list = nullptr;
        rc = apiCopyCatalogArg(s, column, columnLength, &list);
        if (rc == RTN_OK) rc = apiAddLikeGroup(s, list, columnGroup, text, &length, size, &where);
        if (rc != RTN_OK) return rc;
    }
    if (!apiTextAppend(text, &length, size, " order by TABLE_OWNER,TABLE_NAME,COLUMN_ORDER")) {
        return API_POST(s, ERR_PARSER_STACK_OVERFLOW, length, size, 0);
    }
    // The execute direct has posted its own code on the statement: a warning
    // stays a warning and an error keeps its code.
    rc = apiExecDirect(s, reinterpret_cast<const unsigned char*>(text), length);
    if (rc == RTN_OK) s->trimBlanks = 1;
    return rc;
}

extern "C" {

RETCODE SQLColumns(HSTMT hstmt, UCHAR* szTableQualifier, SWORD cbTableQualifier, UCHAR* szTableOwner,
                   SWORD cbTableOwner, UCHAR* szTableName, SWORD cbTableName, UCHAR* szColumnName,
                   SWORD cbColumnName) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiColumns(s, szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner,
                                       szTableName, cbTableName, szColumnName, cbColumnName));
}

}  // extern "C"
