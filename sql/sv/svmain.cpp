// The request entry, the request table and the invalid-request reply.
#include "sql/sv/svmain.h"

#include <cstring>
#include <type_traits>

#include "cli/net/netmul.h"
#include "sql/sv/svcatreq.h"
#include "sql/sv/svconn.h"
#include "sql/sv/svend.h"
#include "sql/sv/sverr.h"
#include "sql/sv/svopt.h"
#include "sql/sv/svframe.h"
#include "sql/sv/svsqlreq.h"
#include "sql/sv/svtran.h"
#include "sql/svi/svisess.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "svmain";

void* gInstance = nullptr;

// The one reply to a request that names no session: its content is fixed.
const ReplyBlock kNoSessionReply = [] {
    ReplyBlock r{};
    r.header.magic = NET_REPLY_MAGIC;
    r.header.code = ERR_SQL_INTERNAL;
    r.error.line = SV_NO_SESSION_LINE;
    std::memcpy(r.error.file, "SVMAIN", 6);
    return r;
}();

// Answers code in the session's reply as the invalid request does, after
// dropping whatever part of a reply was already put.
void answerFailure(SDCB* s, MessageBlock* block) {
    NetSide& side = block->mul.side[block->mul.current & 1];
    side.index = 0;
    if (s == nullptr) {
        netmulPut(block, &kNoSessionReply, nullptr, SV_REPLY_FULL);
        netmulTurn(block);
        return;
    }
    svClearReply(&s->reply);
    svSetError(&s->reply, nullptr, ERR_SQL_INTERNAL, __LINE__, kSource, 0, 0, 0);
    svSendReply(block, &s->reply);
    block->sessionEnded = 1;
}

// Copies the reply that a handler wrote (pieces in the session's memory)
// into the block's kept-reply buffer; a reply too long to keep is dropped
// rather than left pointing at released memory.
void keepReply(MessageBlock* block) {
    const std::int16_t armed = block->armed;
    block->armed = 0;
    if (netmulKeepReply(block) != 0) block->mul.side[(block->mul.current & 1) ^ 1] = NetSide{};
    block->armed = armed;
}

}  // namespace

// The types the client binds the entry points by.
static_assert(std::is_same_v<decltype(sqlCall), NetSqlCallEntry>);
static_assert(std::is_same_v<decltype(sviAllocDCB), NetAllocDcbEntry>);
static_assert(std::is_same_v<decltype(sviFreeDCB), NetFreeDcbEntry>);

const SvHandler svRequestTable[SV_REQUEST_KINDS] = {
    svInvalidRequest,     // 0
    svPrepareRequest, // 1 prepare
    svExecuteRequest, // 2 execute
    svFetchRequest,   // 3 fetch
    svExecDirectRequest,// 4 execute direct
    svPutDataRequest,     // 5 put data
    svGetDataRequest,     // 6 get long data
    svSetCursorNameRequest,  // 7 set cursor name
    svAllocStmtRequest,   // 8 allocate statement
    svFreeStmtRequest,    // 9 free or cancel statement
    svConnectRequest,     // 10 connect
    svDisconnectRequest,  // 11 disconnect
    svCommitRequest,      // 12 commit
    svRollbackRequest,    // 13 roll back
    svSetConnectOptionRequest,  // 14 set connection option
    svGetConnectOptionRequest,  // 15 get connection option
    svStatisticsRequest,  // 16 statistics
    svErrorRequest,       // 17 error queue
    svSpecialColumnsRequest,  // 18 special columns
    svSetStmtOptionRequest,  // 19 set statement option
    svGetStmtOptionRequest,  // 20 get statement option
};

int svInvalidRequest(SDCB* s, MessageBlock* block, const RequestHeader* /*header*/) {
    if (s == nullptr) {
        netmulPut(block, &kNoSessionReply, nullptr, SV_REPLY_FULL);
        netmulTurn(block);
        return kNoSessionReply.header.code;
    }
    svClearReply(&s->reply);
    svSetError(&s->reply, nullptr, ERR_INV_SV_FUNC, __LINE__, kSource, 0, 0, 0);
    return svSendReply(block, &s->reply);
}

int svEnterHook() { return 0; }
void svLeaveHook() {}

std::int32_t sqlCall(SDCB* s, MessageBlock* block, RequestHeader* header) {
    if (block == nullptr) return 0;   // nowhere to answer
    // A block that is not a live session is never read: it is answered as
    // a request without a session.
    if (!sviIsLive(s)) s = nullptr;
    const std::int16_t side = block->mul.current;
    try {
        const int kind = header != nullptr ? header->kind : -1;
        if (s == nullptr || kind <= 0 || kind >= SV_REQUEST_KINDS) {
            svInvalidRequest(s, block, header);
            if (s != nullptr) block->sessionEnded = 1;
        } else {
            const bool inProcess = (s->optionWord & SDCB_OPT_IN_PROCESS) != 0;
            if (inProcess && svEnterHook() != 0) {
                svInvalidRequest(s, block, header);
                block->sessionEnded = 1;
            } else {
                // The LIKE routine follows the character-set code of this session.
                svUseSessionCharset(s);
                const int r = svRequestTable[kind](s, block, header);
                if (r >= NET_CODE_SESSION_LOST)
                    block->sessionEnded = 1;
                else if (r >= NET_CODE_ROLLED_BACK && r != ERR_USER_ABORT_TRN)
                    svAbortTranAfterError(s);
                if (inProcess) svLeaveHook();
            }
        }
    } catch (...) {
        try {
            answerFailure(s, block);
        } catch (...) {
            block->sessionEnded = 1;
        }
    }
    if (s != nullptr && block->sessionEnded != 0) {
        // The session ends with this request: its reply must outlive the
        // memory that the end releases, and the engine lets it go now.
        if (block->mul.current != side) keepReply(block);
        try {
            svEndSession(s);
        } catch (...) {
            // Nothing is left to answer: the reply is kept already.
        }
    }
    return 0;
}

int LibMain(void* instance, int reason, void* /*reserved*/) {
    if (reason == 1) gInstance = instance;
    return 1;
}

int WEP(int /*parameter*/) { return 1; }
