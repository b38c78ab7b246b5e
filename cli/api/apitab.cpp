// SQLTables: the tables of the system catalog (SYSTEM.SYSTABLE) whose owner,
// name and type match the caller's patterns, or one of the three listings
// (qualifiers, owners, table types) that the arguments "%" and "" ask for.
#include "cli/api/apicat.h"
#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiqry.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

namespace {

// Answers a catalog question by composing one select in a fixed-size buffer and executing it on
// the caller's statement, so the application fetches the answer like any other result. apiTables
// first decides whether the arguments ask for a listing; if not, it adds conditions for the names
// and types, then the order. The helpers append at the shared length, so the order of the calls is
// the order of the SQL text.
constexpr char kBase[] =
    "select SQLCH8NULL() as TABLE_QUALIFIER,TABLE_OWNER,TABLE_NAME,TABLE_TYPE,REMARKS from SYSTEM.SYSTABLE";
// Keeps the five column names of the normal result, so an application can bind the same columns
// for a listing. distinct gives one row for each owner however many tables it has.
constexpr char kOwners[] =
    "select distinct SQLCH8NULL() as TABLE_QUALIFIER,TABLE_OWNER,SQLCH18NULL() as TABLE_NAME,SQLCH18NULL() as "
    "TABLE_TYPE,SQLCH8NULL() as REMARKS from SYSTEM.SYSTABLE order by TABLE_OWNER";
constexpr char kTypes[] =
    "select distinct SQLCH8NULL() as TABLE_QUALIFIER,SQLCH8NULL() as TABLE_OWNER,SQLCH18NULL() as "
    "TABLE_NAME,TABLE_TYPE,SQLCH8NULL() as REMARKS from SYSTEM.SYSTABLE order by TABLE_TYPE";

// Any other negative length rules out a listing and leaves the arguments to the pattern path.
bool lengthUsable(std::int16_t n) { return n >= 0 || n == SQL_NTS; }

// "%" alone: the first character, then the end of the text.
bool isPercent(const unsigned char* t, std::int16_t n) {
    // With length 1 the second character is not read, since the text need not be terminated. "%A"
    // with length 2 is a pattern, not a listing.
    return n != 0 && t[0] == '%' && (n == 1 || t[1] == '\0');
}

// The length is tested first, so a text of length 0 is not read.
bool isEmpty(const unsigned char* t, std::int16_t n) { return n == 0 || t[0] == '\0'; }

}  // namespace

int apiTables(CCMD* s, const unsigned char* qualifier, std::int16_t qualifierLength, const unsigned char* owner,
              std::int16_t ownerLength, const unsigned char* table, std::int16_t tableLength,
              const unsigned char* types, std::int16_t typesLength) {
    // The handle is checked before apiClearError works on the statement.
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    char text[API_CATALOG_TEXT_SIZE];
    std::int16_t length = 0;
    std::int16_t where = 0;
    const int size = API_CATALOG_TEXT_SIZE;
    apiTextAppend(text, &length, size, kBase);
    bool listing = false;
    // A null argument is not the same as an empty one: it excludes every listing, and the helpers
    // above may then read their text without a null test.
    if (qualifier != nullptr && owner != nullptr && table != nullptr && lengthUsable(qualifierLength) &&
        lengthUsable(ownerLength) && lengthUsable(tableLength)) {
        if (isPercent(qualifier, qualifierLength) && isEmpty(owner, ownerLength) && isEmpty(table, tableLength)) {
            // The engine has no qualifiers: an empty result of the same shape.
            apiTextAppend(text, &length, size, " where");
            apiTextAppend(text, &length, size, " 1 != 1");
            listing = true;
        } else if (isPercent(owner, ownerLength) && isEmpty(qualifier, qualifierLength) &&
                   isEmpty(table, tableLength)) {
            // Starts the text again, or the listing's select would follow kBase.
            length = 0;
            apiTextAppend(text, &length, size, kOwners);
            listing = true;
        } else if (isEmpty(qualifier, qualifierLength) && isEmpty(owner, ownerLength) &&
                   isEmpty(table, tableLength) && types != nullptr && (typesLength > 0 || typesLength == SQL_NTS) &&
                   isPercent(types, typesLength)) {
            length = 0;
            apiTextAppend(text, &length, size, kTypes);
            listing = true;
        }
    }
    if (!listing) {
        int rc = apiAddPatternConditions(s, qualifier, qualifierLength, owner, ownerLength, table, tableLength, text,
                                         &length, size, &where);
        if (rc != RTN_OK) return rc;
        if (types != nullptr) {
            // The types are alternatives, so their conditions are joined with or.
            static const ApiLikeGroup typeGroup{" or ", " TABLE_TYPE LIKE '", " TABLE_TYPE = ''"};
            char* list = nullptr;
            rc = apiCopyCatalogArg(s, types, typesLength, &list);
            if (rc == RTN_OK) rc = apiAddLikeGroup(s, list, typeGroup, text, &length, size, &where);
            if (rc != RTN_OK) return rc;
        }
        // The append fails when the buffer has no room left; the error carries the length reached
        // and the size.
        if (!apiTextAppend(text, &length, size, " order by TABLE_TYPE,TABLE_QUALIFIER,TABLE_OWNER,TABLE_NAME")) {
            return API_POST(s, ERR_PARSER_STACK_OVERFLOW, length, size, 0);
        }
    }
    const int rc = apiExecDirect(s, reinterpret_cast<const unsigned char*>(text), SQL_NTS);
    // Set after the execution and only on RTN_OK; any other code is returned without touching the
    // flag here.
    if (rc == RTN_OK) s->trimBlanks = 1;
    return rc;
}

extern "C" {

// The handle is cast unchecked because apiTables validates it; apiStmtReturn turns the internal
// code into the ODBC one.
RETCODE SQLTables(HSTMT hstmt, UCHAR* szTableQualifier, SWORD cbTableQualifier, UCHAR* szTableOwner,
                  SWORD cbTableOwner, UCHAR* szTableName, SWORD cbTableName, UCHAR* szTableType, SWORD cbTableType) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiTables(s, szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                                      cbTableName, szTableType, cbTableType));
}

}  // extern "C"
