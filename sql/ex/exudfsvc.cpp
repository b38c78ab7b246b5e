// What the built-in functions ask of the SQL engine's sessions when they run
// inside a statement (context mark "SCMD"): the current user, the database
// name, the error text and the file objects' names and sizes, and the
// storage engine's clock for NOW. The same functions also run inside a
// storage-engine request (context mark "CACA", the engine's request block),
// where a scan tests its predicate or computes its projection: there the
// database and user names come from the request's database and connection
// blocks, and the file objects' names and sizes from the engine's own
// exports, which read them without another request.
#include <cstring>

#include "eng/db/dbapi.h"
#include "eng/db/dbcb.h"
#include "sql/ex/exblobsvc.h"
#include "sql/ex/exfn.h"
#include "sql/ex/exudf.h"
#include "sql/lx/lxsess.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"

namespace {

SDCB* sessionOf(void* context) {
    auto* stmt = static_cast<SCMD*>(context);
    return stmt != nullptr ? stmt->session : nullptr;
}

int statementDatabase(void* context, char* out, int cap, int* length) {
    SDCB* s = sessionOf(context);
    if (s == nullptr || s->rb == nullptr || out == nullptr || cap < 0) return ERR_SQL_INTERNAL;
    char text[CI_SHOW_TEXT + 1] = {};
    std::int32_t word = 0;
    const int rc = cishow(s->rb, 13, &word, nullptr, text);
    if (rc != 0) return rc;
    int n = static_cast<int>(strnlen(text, CI_SHOW_TEXT));
    if (n > cap) n = cap;
    std::memcpy(out, text, static_cast<std::size_t>(n));
    *length = n;
    return 0;
}

int statementUser(void* context, char out[8]) {
    SDCB* s = sessionOf(context);
    if (s == nullptr) return ERR_SQL_INTERNAL;
    std::memcpy(out, s->userName, sizeof s->userName);
    return 0;
}

void statementErrorParam(void* context, const char* text) {
    if (context != nullptr && text != nullptr) svFormatErrorText(context, "%s", text);
}

const ExFnServices kStatementServices = {statementDatabase, statementUser, exBlobFileName, exBlobFileLength,
                                         statementErrorParam};

const db_act* requestOf(void* context) {
    const auto* act = static_cast<const db_act*>(context);
    return act != nullptr && act->mark == DB_ACT_MARK ? act : nullptr;
}

int engineDatabase(void* context, char* out, int cap, int* length) {
    const db_act* act = requestOf(context);
    if (act == nullptr || act->dbm == nullptr || out == nullptr || cap < 0) return ERR_SQL_INTERNAL;
    int n = act->dbm->nameLen;
    if (n > DB_NAME_MAX) n = DB_NAME_MAX;
    if (n > cap) n = cap;
    std::memcpy(out, act->dbm->name, static_cast<std::size_t>(n));
    *length = n;
    return 0;
}

int engineUser(void* context, char out[8]) {
    const db_act* act = requestOf(context);
    if (act == nullptr || act->con == nullptr) return ERR_SQL_INTERNAL;
    std::memcpy(out, act->con->user, sizeof act->con->user);
    return 0;
}

void engineErrorParam(void*, const char*) {}

const ExFnServices kEngineServices = {engineDatabase, engineUser, exBlobEngineFileName, exBlobEngineFileLength,
                                      engineErrorParam};

int engineClock(std::int64_t* seconds, std::int32_t* microseconds) {
    EngTimeVal tv{};
    const int rc = engGettimeofday(&tv, nullptr);
    if (rc != 0) return ERR_SQL_INTERNAL;
    // The engine's 32-bit seconds are read unsigned, good until 2106.
    *seconds = static_cast<std::uint32_t>(tv.tv_sec);
    *microseconds = tv.tv_usec;
    return 0;
}

}  // namespace

void udfInstallSessionServices() {
    exFnSetServices(EX_FN_CTX_SQL, &kStatementServices);
    exFnSetServices(EX_FN_CTX_ENGINE, &kEngineServices);
    exFnSetTimeOfDay(engineClock);
}

int udfConnectSession(SDCB* s) {
    udfInstallSessionServices();
    return udfCreateRegistry(s);
}
