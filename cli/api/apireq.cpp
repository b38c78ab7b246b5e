// The request pattern shared by every sender.
#include "cli/api/apireq.h"

#include <cstring>

#include "cli/api/apierr.h"
#include "cli/api/apilost.h"
#include "cli/api/apistate.h"
#include "cli/include/qvapi.h"
#include "cli/api/apitran.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "ut/src/uterrno.h"
#include "ut/src/utswap.h"

// Works in strict stream order: request header, body pieces, flush, reply header, error block,
// then tail. The reply code comes back unclassified, so callers pass it to apiClassCode.
int apiExchange(CDCB* c, void* handle, const RequestHeader& req, std::span<const ApiPiece> body,
                ReplyHeader* reply, ApiReplyTail tail, void* ctx) {
    MessageBlock* mb = c->msg;
    RequestHeader h = req;
    *reply = ReplyHeader{};
    int rc = netPut(mb, &h, utSwapRequestHeader, sizeof h);
    for (const ApiPiece& p : body) {
        // A failed put skips the remaining pieces and the flush, and its code goes to apiConnLost.
        if (rc != RTN_OK) break;
        if (p.length > 0) rc = netPut(mb, p.data, nullptr, p.length);
    }
    if (rc == RTN_OK) rc = netFlush(mb);
    if (rc != RTN_OK) return apiConnLost(c, rc);
    try {
        // The guard's scope is the try block, so it is destroyed before the handler below runs.
        NetArmed armed(mb);
        rc = netGet(mb, reply, utSwapReplyHeader, sizeof *reply);
        if (rc != RTN_OK) return apiConnLost(c, rc);
        const int code = reply->code;
        if (netReplyHasErrorBlock(code)) {
            ErrorBlock eb{};
            // Read even when handle has no record; otherwise these bytes would be taken for the
            // tail or the next reply.
            rc = netGet(mb, &eb, utSwap4x4, sizeof eb);
            if (rc != RTN_OK) return apiConnLost(c, rc);
            if (ApiErrorRecord* rec = apiErrParts(handle).rec) {
                static_assert(sizeof rec->blk == sizeof eb, "an error record holds an error block");
                std::memcpy(&rec->blk, &eb, sizeof eb);
                // The engine's strings may arrive unterminated, so the last byte of each is forced
                // to zero.
                rec->blk.file[API_ERR_FILE_SIZE - 1] = '\0';
                rec->blk.text[API_ERR_TEXT_SIZE - 1] = '\0';
                rec->code = static_cast<std::int16_t>(code);
            }
            netRecordErrorBlock(mb, code, eb);
        }
        if (tail != nullptr && netReplyCarriesBody(h.kind, code)) {
            const int t = tail(mb, *reply, ctx);
            if (t != RTN_OK) return t;
        }
        return code;
    } catch (const NetTransportFailure& f) {
        return apiConnLost(c, f.code);
    }
}

int apiClassCode(CDCB* c, int code) {
    // The higher class is tested first, since 20905 would also pass the rollback test below.
    if (code >= NET_CODE_SESSION_LOST) {
        // apiExchange may already have declared the loss; the code then passes through unchanged.
        if (c->sessionId == API_SESSION_LOST) return code;
        return apiConnLost(c, code);
    }
    if (code >= NET_CODE_ROLLED_BACK) {
        // The engine closed every cursor: the statements' results go, and
        // executed statements move back as after a roll back.
        apiReleaseResults(c);
        stateNext(c, SQL_API_SQLTRANSACT, code);
    }
    return code;
}
