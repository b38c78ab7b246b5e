// In-process login and logout: the session block is made through the loaded
// engine library, the login body is packed with the client name "local", and
// the buffer that held the password is cleared as soon as the engine has
// read it.
#include <cstring>

#include "cli/net/netlogin.h"
#include "cli/net/netmul.h"
#include "cli/net/netpriv.h"
#include "ut/src/uterrno.h"

namespace {

// Frees a session block that the engine did not end itself (a login that
// failed, or whose reply could not be read): no request will ever use it.
void dropSession(MessageBlock* b) {
    if (b->mul.session == nullptr) return;
    netEngineFreeSession(b->mul.session);
    b->mul.session = nullptr;
}

// Reads the reply header and, for a failure, its ErrorBlock into the block's
// error record. The login and logout arm nothing: a shortage is returned.
int readReply(MessageBlock* b, ReplyHeader* rh) {
    int rc = netmulRead(b, rh, sizeof *rh);
    if (rc != RTN_OK) return rc;
    if (netReplyHasErrorBlock(rh->code)) netGetErrorBlock(b, rh->code);
    return RTN_OK;
}

}  // namespace

int netmulConnect(MessageBlock* block, const char* database, const char* user, const char* password,
                  std::int32_t* sessionId, int mode) {
    if (sessionId != nullptr) *sessionId = 0;
    if (netLoadEngine() != 0) return -1;
    // A session given up after a transport failure ends before the new one.
    dropSession(block);
    SDCB* session = nullptr;
    int rc = netEngineAllocSession(&session);
    if (rc != RTN_OK) return rc;
    block->mode = NET_MODE_IN_PROCESS;
    block->armed = 0;
    block->mul.session = session;

    unsigned char body[NET_LOGIN_BODY_MAX];
    std::int16_t length = 0;
    rc = netPackLogin(database, user, password, NET_LOCAL_CLIENT, body, sizeof body, &length);
    RequestHeader header =
        netRequestHeader(NET_REQ_CONNECT, length, mode, NET_LOGIN_IN_PROCESS, 0, NET_PROTOCOL_VERSION);
    if (rc == RTN_OK) rc = netmulPut(block, &header, utSwapRequestHeader, sizeof header);
    if (rc == RTN_OK) rc = netmulPut(block, body, nullptr, length);
    if (rc == RTN_OK) rc = netmulFlush(block);
    netClearSecret(body, sizeof body);
    if (rc != RTN_OK) {
        dropSession(block);
        return rc;
    }

    ReplyHeader reply{};
    rc = readReply(block, &reply);
    if (rc != RTN_OK || reply.code >= NET_CODE_FAILURE) {
        dropSession(block);
        return rc != RTN_OK ? rc : reply.code;
    }
    if (sessionId != nullptr) *sessionId = reply.a;
    return reply.code;
}

int netmulDisconnect(MessageBlock* block, std::int32_t sessionId, int shutdown) {
    block->armed = 0;
    RequestHeader header = netRequestHeader(NET_REQ_DISCONNECT, 0, shutdown, 0, sessionId, 0);
    int rc = netmulPut(block, &header, utSwapRequestHeader, sizeof header);
    if (rc == RTN_OK) rc = netmulFlush(block);
    if (rc != RTN_OK) return rc;
    ReplyHeader reply{};
    rc = readReply(block, &reply);
    if (rc != RTN_OK) return rc;
    if (reply.code >= 0 && reply.code < NET_CODE_FAILURE) netUnloadEngineIfIdle();
    return reply.code;
}
