// SQLStatistics: the table row and the index key columns of a table, which
// the engine gathers from its catalog (request kind 16). The owner and
// table-name lists go into a predicate text on the engine's side whose
// literals cannot hold a quote, so an item with a quote is refused here
// before anything is sent.
#include <cstring>
#include <string>

#include "cli/api/apicat.h"
#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/net/netproto.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// A name list the engine can match literally: well formed, no item with a
// quote. 0 or 5308 (posted).
int checkNameList(CCMD* s, const unsigned char* text, std::int32_t length) {
    if (text == nullptr) return RTN_OK;
    std::string list(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    list.resize(std::strlen(list.c_str()));
    char* cursor = list.data();
    for (int i = 0;; ++i) {
        char* item = nullptr;
        const int rc = utNextListItem(&cursor, &item);
        if (rc != RTN_OK) return API_POST(s, rc, i, 0, 0);
        if (item == nullptr) return RTN_OK;
        if (std::strchr(item, '\'') != nullptr) {
            return API_POST(s, ERR_INV_ARG_VAL, i, 1, 0);
        }
    }
}

}  // namespace

int apiStatistics(CCMD* s, const unsigned char* qualifier, std::int16_t qualifierLength,
                  const unsigned char* owner, std::int16_t ownerLength, const unsigned char* table,
                  std::int16_t tableLength, int unique, int accuracy) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    const ApiCatalogNames names{{qualifier, owner, table}, {qualifierLength, ownerLength, tableLength}};
    int rc = apiCheckCatalogNames(s, names, __FILE__);
    if (rc != RTN_OK) return rc;
    if (unique != SQL_INDEX_UNIQUE && unique != SQL_INDEX_ALL) return API_POST(s, ERR_INV_UNI_TYPE, unique, 0, 0);
    if (accuracy != SQL_QUICK && accuracy != SQL_ENSURE) return API_POST(s, ERR_INV_ACC_TYPE, accuracy, 0, 0);
    for (int i = 1; i < 3; ++i) {
        rc = checkNameList(s, names.text[i], apiCatalogArgLength(names.text[i], names.length[i]));
        if (rc != RTN_OK) return rc;
    }
    CatalogArgBlock args{};
    args.first = 0;
    args.second = static_cast<std::int16_t>(unique);
    args.third = static_cast<std::int16_t>(accuracy);
    return apiCatalogRequest(s, NET_REQ_STATISTICS, SQL_API_SQLSTATISTICS, args, names, __FILE__);
}

extern "C" {

RETCODE SQLStatistics(HSTMT hstmt, UCHAR* szTableQualifier, SWORD cbTableQualifier, UCHAR* szTableOwner,
                      SWORD cbTableOwner, UCHAR* szTableName, SWORD cbTableName, UWORD fUnique, UWORD fAccuracy) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiStatistics(s, szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner,
                                          szTableName, cbTableName, fUnique, fAccuracy));
}

}  // extern "C"
