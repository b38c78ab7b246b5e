// The connect that registers: a plain connect, the database's own user
// name, the options stored for the database, and the record in the
// registry.
#include <cstdlib>
#include <cstring>

#include "dbutil/dberr.h"
#include "dbutil/dbreg.h"
#include "dbutil/include/qvut.h"

namespace {

constexpr UWORD OPT_1117 = 1117;
constexpr UWORD OPT_SECURED = 1408;  // 1 when the database enforces security

// A text copied within a field of size bytes, always terminated.
void copyField(char* field, std::size_t size, const char* s) {
    std::memset(field, 0, size);
    if (s != nullptr) std::memcpy(field, s, strnlen(s, size - 1));
}

}  // namespace

bool GetCurrentUser(HDBC hdbc, char* out, int size) {
    SqlCursor* cursor = nullptr;
    RETCODE rc = OpenSQL(hdbc, "select USER() from SYSTABLE", &cursor);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return false;
    SWORD count = 0;
    char** values = nullptr;
    rc = GetRowData(cursor, &count, &values, 1);
    bool found = (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && count > 0;
    if (found) copyField(out, static_cast<std::size_t>(size), values[0]);
    CloseSQL(&cursor);
    return found;
}

extern "C" RETCODE MdbConnectDB(OpenDatabase** db, const char* name, const char* user, const char* password,
                                HENV* henv) {
    if (RegistryCount() >= QVUT_MAX_DATABASES) return SQL_ERROR;
    HDBC hdbc = SQL_NULL_HDBC;
    RETCODE rc = ConnectDB(name, user, password, henv, &hdbc);
    // A warning is a connect all the same: the connection is registered
    // and its text stays in the last-error record.
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        if (hdbc != SQL_NULL_HDBC) {
            // Answered 99 or another code of the success set: the connection
            // is open but is not registered, so it must not stay behind.
            DisconnectDB(henv, &hdbc);
        }
        if (RegistryCount() == 0 && *henv != SQL_NULL_HENV) {
            SQLFreeEnv(*henv);
            *henv = SQL_NULL_HENV;
        }
        return rc;
    }
    auto* rec = static_cast<OpenDatabase*>(std::calloc(1, sizeof(OpenDatabase)));
    if (rec == nullptr) {
        DisconnectDB(henv, &hdbc);
        return SQL_ERROR;
    }
    SDWORD secured = 0;
    SQLGetConnectOption(hdbc, OPT_1117, &rec->option1117);
    SQLGetConnectOption(hdbc, OPT_SECURED, &secured);
    rec->secured = secured == 1 ? 1 : 0;
    copyField(rec->name, sizeof rec->name, name);
    char reported[QVUT_USER_SIZE];
    copyField(reported, sizeof reported, user);
    GetCurrentUser(hdbc, reported, sizeof reported);
    copyField(rec->user, sizeof rec->user, reported);
    copyField(rec->password, sizeof rec->password, password);
    rec->connection = hdbc;
    ApplyDbaOptions(rec);
    rec->referenceCount = 0;
    RegistryInsert(rec);
    *db = rec;
    return rc;
}
