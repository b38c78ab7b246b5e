// The message layer's switch: netConnect chooses the transport from the
// database's configuration section, and every other operation follows the
// block's mode. Received bytes are converted here, once, for both transports.
#include "cli/net/netmsg.h"

#include <cstring>

#include "cli/net/netcs.h"
#include "cli/net/netmul.h"
#include "cli/net/netpriv.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSrc = "netmsg";

// 1 when the database's section holds the key DB_SvAdr, whatever its value:
// an empty address still means a server. No file, no section or no such key
// means the engine runs in this process.
bool namesServer(const char* database) {
    ConfigFile cf{};
    if (proc_file_open(&cf, nullptr, database, "r") != RTN_OK) {
        proc_file_close(&cf);
        return false;
    }
    char address[CFG_MAX_NAME + 2];
    char errText[CFG_ERRTEXT_SIZE];
    int rc = proc_get_para(&cf, errText, "DB_SvAdr", address, CFG_TEXT, sizeof address);
    proc_file_close(&cf);
    return rc != ERR_NO_DEF_CFG;
}

bool inProcess(const MessageBlock* b) { return b->mode == NET_MODE_IN_PROCESS; }

}  // namespace

void netInitBlock(MessageBlock* block) {
    std::memset(block, 0, sizeof *block);
    block->tcp.socket = -1;
}

int netSetError(MessageBlock* block, int code, const char* file, int line, std::int32_t value1,
                std::int32_t value2, std::int32_t value3) {
    NetErrorRecord& er = block->error;
    er.code = static_cast<std::int16_t>(code);
    er.line = line;
    er.value1 = value1;
    er.value2 = value2;
    er.value3 = value3;
    er.file = file;
    er.text[0] = '\0';
    return code;
}

int netReadFailure(MessageBlock* block, int code, const char* file, int line, std::int32_t value1,
                   std::int32_t value2) {
    netSetError(block, code, file, line, value1, value2);
    if (block->armed) throw NetTransportFailure(code);
    return code;
}

void netRecordErrorBlock(MessageBlock* block, int code, const ErrorBlock& eb) {
    NetErrorRecord& er = block->error;
    er.code = static_cast<std::int16_t>(code);
    er.line = eb.line;
    er.value1 = eb.value1;
    er.value2 = eb.value2;
    er.value3 = eb.value3;
    std::memcpy(block->fileStore, eb.file, NET_FILE_FIELD_LEN);
    block->fileStore[NET_FILE_FIELD_LEN - 1] = '\0';
    er.file = block->fileStore;
    std::memcpy(er.text, eb.text, NET_ERROR_TEXT_LEN);
    er.text[NET_ERROR_TEXT_LEN - 1] = '\0';
}

int netGetErrorBlock(MessageBlock* block, int code) {
    ErrorBlock eb{};
    int rc = netGet(block, &eb, utSwap4x4, sizeof eb);
    if (rc != RTN_OK) return rc;
    netRecordErrorBlock(block, code, eb);
    return RTN_OK;
}

int netConnect(MessageBlock* block, const char* database, const char* user, const char* password,
               std::int32_t* sessionId, int mode, int timeout) {
    if (sessionId != nullptr) *sessionId = 0;
    if (mode == NET_CONNECT_CREATE || !namesServer(database)) {
        block->mode = NET_MODE_IN_PROCESS;
        int rc = netmulConnect(block, database, user, password, sessionId, mode);
        // A database nobody has started yet is started by its first plain login.
        if (rc == ERR_ENG_NOT_STR && mode == NET_CONNECT_PLAIN)
            rc = netmulConnect(block, database, user, password, sessionId, NET_CONNECT_START);
        return rc;
    }
    block->mode = NET_MODE_TCP;
    return netcsConnect(block, database, user, password, sessionId, mode, timeout);
}

int netDisconnect(MessageBlock* block, std::int32_t sessionId, int shutdown) {
    if (inProcess(block)) return netmulDisconnect(block, sessionId, shutdown);
    return netcsDisconnect(block, sessionId, shutdown);
}

int netPut(MessageBlock* block, const void* data, UtSwapFn convert, std::int32_t length) {
    if (inProcess(block)) return netmulPut(block, data, convert, length);
    return netcsPut(block, data, convert, length);
}

int netGet(MessageBlock* block, void* dest, UtSwapFn convert, std::int32_t length) {
    int rc = inProcess(block) ? netmulGet(block, dest, convert, length) : netcsGet(block, dest, length);
    if (rc != RTN_OK || !block->swap || convert == nullptr || length <= 0) return rc;
    // A segment that its converter cannot read is as broken as a short one.
    int c = convert(dest, length);
    if (c < 0) return netReadFailure(block, -c, kSrc, __LINE__, length, c);
    return RTN_OK;
}

int netSkip(MessageBlock* block, std::int32_t length) {
    if (inProcess(block)) return netmulSkip(block, length);
    return netcsSkip(block, length);
}

int netFlush(MessageBlock* block) {
    if (inProcess(block)) return netmulFlush(block);
    return netcsFlush(block);
}

int netTurn(MessageBlock* block) {
    if (inProcess(block)) return netmulTurn(block);
    return netcsTurn(block);
}

void netClose(MessageBlock* block) {
    if (inProcess(block)) {
        netmulClose(block);
        return;
    }
    netcsClose(block);
}
