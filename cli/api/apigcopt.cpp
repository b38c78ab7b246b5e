// SQLGetConnectOption: options that the CDCB keeps are answered from it;
// engine options are read with request kind 15.
#include <cstring>

#include "cli/api/apierr.h"
#include "cli/api/apiopt.h"
#include "cli/api/apioptab.h"
#include "cli/api/apireq.h"
#include "cli/api/apistate.h"
#include "cli/include/qvapi.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odhdl.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

namespace {

// The option's table row decides the path: refused, answered from the CDCB by localValue, or read
// from the engine by readOption in a single exchange. Values reach the caller through put32, or as
// a copy of fixed size for text, so the buffer has to fit the kind of option. Only the engine path
// passes its result on to stateNext; a refusal or a local answer returns before it.
std::int32_t localValue(const CDCB* c, int option) {
    switch (option) {
    case API_OPT_AUTOCOMMIT: return c->autocommit;
    case API_OPT_LOGIN_TIMEOUT: return c->loginTimeout;
    // Only a stored 2 is reported as 2; 0 or any other value reads as 1.
    case API_OPT_CURSOR_COMMIT: return c->cursorCommit == 2 ? 2 : 1;
    case API_OPT_KEEP_INT: return c->opt1127;
    case API_OPT_CONNECT_MODE: return c->connectMode;
    case API_OPT_SHUTDOWN: return c->shutdownAtDisconnect;
    default: return 0;
    }
}

void put32(void* out, std::int32_t v) {
    if (out != nullptr) std::memcpy(out, &v, sizeof v);
}

// The 80 bytes after the reply of option 1123, kept terminated.
int readText(MessageBlock* mb, const ReplyHeader& head, void* ctx) {
    if (head.code >= NET_CODE_FAILURE) return RTN_OK;
    auto* text = static_cast<char*>(ctx);
    const int rc = netGet(mb, text, nullptr, API_OPT_TEXT_SIZE);
    // Overwrites the last of the 80 bytes, so at most 79 characters of text survive.
    text[API_OPT_TEXT_SIZE - 1] = '\0';
    return rc;
}

int readOption(CDCB* c, const OptRow& r, int option, void* out) {
    if (c->sessionId == API_SESSION_NONE) return API_POST(c, ERR_SESSION_UNCONNECTED, option, 0, 0);
    if (c->sessionId == API_SESSION_LOST) return API_POST(c, ERR_NET_OR_SERVER_FAILED, option, 0, 0);
    // Text is received here first, so the caller's buffer is written only once the exchange has
    // succeeded.
    char text[API_OPT_TEXT_SIZE] = {};
    ReplyHeader reply{};
    const bool isText = r.get == OPT_GET_TEXT;
    const int code = apiExchange(c, c, netRequestHeader(NET_REQ_GET_CONNECT_OPTION, option, 0, 0, c->sessionId, 0),
                                 {}, &reply, isText ? readText : nullptr, text);
    // With a null out the request has still been made, so the caller learns the engine's code and
    // only the value is dropped.
    if (code >= NET_CODE_FAILURE || out == nullptr) return code;
    switch (r.get) {
    case OPT_GET_ISOLATION:
        // There are just two answers: 0 in the reply gives 8, and anything else, a 2 as well as a
        // 1, gives 1.
        put32(out, reply.a == 0 ? 8 : 1);
        break;
    case OPT_GET_TEXT:
        std::memcpy(out, text, sizeof text);
        break;
    case OPT_GET_PAIR:
        put32(out, reply.a);
        // The second number lies 4 bytes after the first, so a pair needs room for 8 bytes. A null
        // out has already returned above.
        put32(static_cast<char*>(out) + 4, reply.b);
        break;
    default:
        put32(out, reply.a);
        break;
    }
    return code;
}

}  // namespace

int apiGetConnectOption(CDCB* c, int option, void* out) {
    if (apiCdcbOf(c) == nullptr) return ERR_INV_DCB_HANDLE;
    apiClearError(c);
    const OptRow& r = apiOptRow(option);
    int rc = stateCheck(c, SQL_API_SQLGETCONNECTOPTION);
    if (rc != RTN_OK) return rc;
    switch (r.get) {
    case OPT_GET_NOT_CAPABLE:
        return API_POST(c, ERR_DRV_CONV_NOT_CAPABLE, option, 0, 0);
    case OPT_GET_UNKNOWN:
        return API_POST(c, ERR_OPTION_OUT_OF_RANGE, option, 0, 0);
    case OPT_GET_LOCAL:
        put32(out, localValue(c, option));
        return RTN_OK;
    default:
        break;
    }
    rc = apiClassCode(c, readOption(c, r, option, out));
    stateNext(c, SQL_API_SQLGETCONNECTOPTION, rc);
    return rc;
}

extern "C" {

RETCODE SQLGetConnectOption(HDBC hdbc, UWORD fOption, PTR pvParam) {
    HdbcBlock* d = apiDbcOf(hdbc);
    CDCB* c = d != nullptr ? apiCdcbOf(d->cdcb) : nullptr;
    if (c == nullptr) return SQL_INVALID_HANDLE;
    return apiDbcReturn(d, c, apiGetConnectOption(c, fOption, pvParam));
}

}  // extern "C"
