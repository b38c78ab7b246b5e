// The statement request frame and the sending of a reply.
#include "sql/sv/svframe.h"

#include "cli/net/netmul.h"
#include "sql/sv/sverr.h"
#include "sql/svi/svistmt.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "svframe";

bool usesStatementReply(int kind) { return (kind >= 1 && kind <= 6) || kind == 16 || kind == 18 || kind == 19 || kind == 20; }

}  // namespace

int svSendReply(MessageBlock* block, const ReplyBlock* reply) {
    netmulPut(block, reply, nullptr, svReplyLength(reply->header.code));
    netmulTurn(block);
    return reply->header.code;
}

int svRefuseStatementId(SDCB* s, MessageBlock* block, std::int32_t bad) {
    svClearReply(&s->reply);
    svSetError(&s->reply, nullptr, ERR_SQL_INTERNAL, __LINE__, kSource, bad, 0, 0);
    return svSendReply(block, &s->reply);
}

int svStatementFrame(SDCB* s, MessageBlock* block, const RequestHeader* h, SvFrameWork work) {
    NetArmed armed(block);
    try {
        const int kind = h->kind;
        // The pieces' arrays are read only up to nExtra: not cleared.
        SvFrame f;
        f.stmt = nullptr;
        f.reply = nullptr;
        f.errorBlock = nullptr;
        f.errorFilled = false;
        f.nExtra = 0;
        f.session = s;
        f.block = block;
        f.header = h;
        if (kind != 8) {
            f.stmt = sviStmtOf(s, h->id);
            if (f.stmt == nullptr) return svRefuseStatementId(s, block, h->id);
            svResetStmtError(f.stmt);
            f.errorBlock = f.stmt;
        } else {
            svResetStmtError(s);
            f.errorBlock = s;
        }
        f.reply = usesStatementReply(kind) ? &f.stmt->reply : &s->reply;
        svClearReply(f.reply);

        const int r = work(&f);

        ReplyBlock* reply = f.reply;
        reply->header.code = static_cast<std::int16_t>(r);
        // Only a reply of its full length carries the error part: below
        // that (an end of rows, a warning) nothing would read what it holds.
        if (svReplyLength(r) == SV_REPLY_FULL && !f.errorFilled) {
            if (const SvErrorRecord* e = svErrorRecordOf(f.errorBlock)) svReplyFromRecord(reply, r, *e);
        }
        if (r >= NET_CODE_ROLLED_BACK) {
            // Nothing follows such a reply, whatever the work announced.
            reply->header.flags = 0;
            reply->header.a = 0;
            reply->header.b = 0;
        }
        netmulPut(block, reply, nullptr, svReplyLength(r));
        if (netReplyCarriesBody(kind, r))
            for (int i = 0; i < f.nExtra; ++i) netmulPut(block, f.extra[i], nullptr, f.extraLength[i]);
        netmulTurn(block);
        return r;
    } catch (const NetTransportFailure& failure) {
        // The body was shorter than the request says: no reply.
        return block->error.code != 0 ? block->error.code : failure.code;
    }
}
