// The engine's error queue of a connection or statement, fetched with
// request kind 17 when SQLError has reported the handle's own record.
#include <cstring>
#include <memory>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apigeterr.h"
#include "cli/api/apilost.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "ut/src/utswap.h"
#include "ut/src/uterrno.h"

namespace {

struct QueueReply {
    ReplyHeader head;
    bool hasQueue;
    ErrorQueue queue;
};

// One exchange: the request, then the reply read whole, so that the
// connection stays in step whatever the reply holds.
int exchange(CDCB* c, void* handle, RequestHeader* req, QueueReply* out) {
    MessageBlock* mb = c->msg;
    int rc = netPut(mb, req, utSwapRequestHeader, sizeof *req);
    if (rc == RTN_OK) rc = netFlush(mb);
    if (rc != RTN_OK) return apiConnLost(c, rc);
    try {
        NetArmed armed(mb);
        rc = netGet(mb, &out->head, utSwapReplyHeader, sizeof out->head);
        if (rc != RTN_OK) return apiConnLost(c, rc);
        const int code = out->head.code;
        if (code >= NET_CODE_FAILURE) {
            ErrorBlock eb{};
            rc = netGet(mb, &eb, utSwap4x4, sizeof eb);
            if (rc != RTN_OK) return apiConnLost(c, rc);
            if (ApiErrorRecord* rec = apiErrParts(handle).rec) {
                static_assert(sizeof rec->blk == sizeof eb, "an error record holds an error block");
                std::memcpy(&rec->blk, &eb, sizeof eb);
                rec->blk.file[API_ERR_FILE_SIZE - 1] = '\0';
                rec->blk.text[API_ERR_TEXT_SIZE - 1] = '\0';
            }
            netRecordErrorBlock(mb, code, eb);
            return code;
        }
        out->hasQueue = (out->head.flags & (NET_FLAG_CONN_QUEUE | NET_FLAG_STMT_QUEUE)) != 0;
        if (out->hasQueue) {
            rc = netGet(mb, &out->queue, utSwapTable64, sizeof out->queue);
            if (rc != RTN_OK) return apiConnLost(c, rc);
        }
        return code;
    } catch (const NetTransportFailure& f) {
        return apiConnLost(c, f.code);
    }
}

}  // namespace

int apiFetchQueue(CDCB* cdcb, CCMD* stmt, int* code) {
    CDCB* c = stmt != nullptr ? stmt->conn : cdcb;
    void* handle = stmt != nullptr ? static_cast<void*>(stmt) : static_cast<void*>(cdcb);
    if (c == nullptr || c->msg == nullptr) return ERR_NO_MORE_REC;
    RequestHeader req = stmt != nullptr ? netRequestHeader(NET_REQ_ERROR, NET_QUEUE_STATEMENT, 0, 0, stmt->stmtId)
                                        : netRequestHeader(NET_REQ_ERROR, NET_QUEUE_CONNECTION, 0, 0, c->sessionId);
    auto reply = std::make_unique<QueueReply>();
    int rc = exchange(c, handle, &req, reply.get());
    if (rc >= NET_CODE_SESSION_LOST) return apiConnLost(c, rc);
    if (rc != RTN_OK) return rc;
    if (!reply->hasQueue) return ERR_NO_MORE_REC;
    const std::int32_t first = reply->head.a, end = reply->head.b;
    if (netErrorQueueUnread(first, end) < 0) return API_POST(handle, ERR_API_INTERNAL, first, end, 0);
    ApiErrParts p = apiErrParts(handle);
    for (int i = 0; i < API_QUEUE_ENTRIES; ++i) {
        const ErrorQueueEntry& e = reply->queue.entry[i];
        ApiQueueEntry& q = p.queue->entries[i];
        q.code = e.code;
        q.unused = 0;
        std::memcpy(q.text, e.text, sizeof q.text);
        q.text[sizeof q.text - 1] = '\0';
    }
    p.queue->first = static_cast<std::int16_t>(first);
    p.queue->end = static_cast<std::int16_t>(end);
    *p.mode = API_ERRMODE_QUEUE;
    if (first == end) return ERR_NO_MORE_REC;
    *code = p.queue->entries[first].code;
    return RTN_OK;
}
