// The engine's error queue of a connection or statement, fetched with
// request kind 17 when SQLError has reported the handle's own record.
#include <cstring>
#include <memory>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apigeterr.h"
#include "cli/api/apilost.h"
#include "cli/api/apireq.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "ut/src/utswap.h"
#include "ut/src/uterrno.h"

namespace {

struct QueueReply {
    bool hasQueue;
    ErrorQueue queue;
};

// The queue follows the header when the flags announce it; it is read whole,
// so that the connection stays in step whatever it holds.
int readQueue(MessageBlock* mb, const ReplyHeader& head, void* ctx) {
    auto* out = static_cast<QueueReply*>(ctx);
    out->hasQueue = (head.flags & (NET_FLAG_CONN_QUEUE | NET_FLAG_STMT_QUEUE)) != 0;
    if (!out->hasQueue) return RTN_OK;
    return netGet(mb, &out->queue, utSwapTable64, sizeof out->queue);
}

}  // namespace

int apiFetchQueue(CDCB* cdcb, CCMD* stmt, int* code) {
    CDCB* c = stmt != nullptr ? stmt->conn : cdcb;
    void* handle = stmt != nullptr ? static_cast<void*>(stmt) : static_cast<void*>(cdcb);
    if (c == nullptr || c->msg == nullptr) return ERR_NO_MORE_REC;
    RequestHeader req = stmt != nullptr ? netRequestHeader(NET_REQ_ERROR, NET_QUEUE_STATEMENT, 0, 0, stmt->stmtId)
                                        : netRequestHeader(NET_REQ_ERROR, NET_QUEUE_CONNECTION, 0, 0, c->sessionId);
    auto reply = std::make_unique<QueueReply>();
    ReplyHeader head{};
    int rc = apiExchange(c, handle, req, {}, &head, readQueue, reply.get());
    rc = apiClassCode(c, rc);
    if (rc != RTN_OK) return rc;
    if (!reply->hasQueue) return ERR_NO_MORE_REC;
    const std::int32_t first = head.a, end = head.b;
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
