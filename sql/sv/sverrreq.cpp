// Request kind 17: the queued messages of the session or of one statement.
// Fetching them changes nothing; the next request's reset drops them.
#include "cli/net/netmul.h"
#include "sql/sv/sverr.h"
#include "sql/sv/svframe.h"
#include "sql/svi/svistmt.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "sverrreq";

}  // namespace

int svErrorRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    // Declared before the try, so it lives until the catch below has returned.
    NetArmed armed(block);
    try {
        svClearReply(&s->reply);
        ReplyBlock* reply = &s->reply;
        const MessageQueue* q = nullptr;
        std::uint16_t flags = 0;
        if (h->w1 == NET_QUEUE_STATEMENT) {
            SCMD* st = sviStmtOf(s, h->id);
            if (st == nullptr) return svRefuseStatementId(s, block, h->id);
            reply = &st->reply;
            // Only the reply is cleared. Resetting the statement's error record here would drop
            // the very messages that are being asked for.
            svClearReply(reply);
            q = st->mq;
            flags = NET_FLAG_STMT_QUEUE;
        } else if (h->w1 == NET_QUEUE_CONNECTION) {
            q = s->mq;
            flags = NET_FLAG_CONN_QUEUE;
        } else {
            // q stays null on this path, so the error reply goes out with no queue behind it.
            svSetError(reply, nullptr, ERR_SQL_INTERNAL, __LINE__, kSource, h->w1, 0, 0);
        }
        const bool unread = q != nullptr && q->first != q->end;
        if (unread) {
            reply->header.flags = flags;
            // The client gets both positions because the whole entry array follows, read entries
            // included; first and end tell it which ones are unread.
            reply->header.a = q->first;
            reply->header.b = q->end;
        }
        netmulPut(block, reply, nullptr, svReplyLength(reply->header.code));
        // An unread queue implies code 0, so this piece follows the short 20-byte header.
        if (unread) netmulPut(block, q->entries, nullptr, SV_QUEUE_BYTES);
        netmulTurn(block);
        return reply->header.code;
    } catch (const NetTransportFailure& failure) {
        // The block's own code takes precedence over the one the exception carries.
        return block->error.code != 0 ? block->error.code : failure.code;
    }
}
