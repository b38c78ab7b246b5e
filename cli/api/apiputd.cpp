// Long parameter values stored in the engine before the statement runs: one
// put-data exchange (request kind 5), the pieces of a data-at-execution
// value gathered in its LongPutBuffer and stored whenever the buffer is
// full, and the cancel request that deletes what was stored.
#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apilong.h"
#include "cli/api/apirec.h"
#include "cli/api/apireq.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "ut/src/uterrno.h"

namespace {

struct PutTail {
    unsigned char* ref;
    bool first;
};

// The id of a new value follows the reply to its first piece.
int readPutReply(MessageBlock* mb, const ReplyHeader& h, void* ctx) {
    auto* t = static_cast<PutTail*>(ctx);
    if (h.code < NET_CODE_FAILURE && t->first) netGet(mb, t->ref, nullptr, API_BLOB_ID_SIZE);
    return RTN_OK;
}

}  // namespace

int apiSendPutData(CCMD* s, const void* d, std::int32_t n, int flags, unsigned char* ref) {
    CDCB* c = s->conn;
    const bool first = (flags & API_PIECE_FIRST) != 0;
    ApiPiece body[2];
    int pieces = 0;
    // Neither the id nor the data are ever converted between byte orders.
    if (!first) body[pieces++] = ApiPiece{ref, API_BLOB_ID_SIZE};
    if (n > 0) body[pieces++] = ApiPiece{d, n};
    ReplyHeader reply{};
    PutTail tail{ref, first};
    const int rc = apiExchange(c, s, netRequestHeader(NET_REQ_PUT_DATA, flags, 0, 0, s->stmtId, n),
                               std::span<const ApiPiece>(body, static_cast<std::size_t>(pieces)), &reply,
                               readPutReply, &tail);
    if (rc < NET_CODE_FAILURE) return RTN_OK;   // an engine warning is not passed on
    return apiClassCode(c, rc);
}

int apiPutLongPiece(CCMD* s, DataAtExecItem* item, unsigned char* ref, const void* d, std::int32_t n, int f) {
    const int flags = (item->putState == 0 ? API_PIECE_FIRST : API_PIECE_NEXT) | f;
    const int rc = apiSendPutData(s, d, n, flags, ref);
    if (rc != RTN_OK) return rc;
    item->putState = 1;
    item->valueLength = API_LONGREF_SIZE;
    return RTN_OK;
}

int apiCollectLongData(CCMD* s, DataAtExecItem* item, const void* d, std::int32_t n, int f) {
    auto* buffer = static_cast<unsigned char*>(item->value);
    apiSetLongRefLength(buffer, apiLongRefLength(buffer) + static_cast<std::uint32_t>(n));
    const std::int32_t waiting = item->valueLength - API_LONGREF_SIZE;
    if (n <= API_LONG_PUT_ROOM) {
        if (API_LONG_PUT_BUFFER - item->valueLength < n) {
            const int rc = apiPutLongPiece(s, item, buffer, buffer + API_LONGREF_SIZE, waiting, f);
            if (rc != RTN_OK) return rc;
        }
        if (d != nullptr && n > 0) {
            std::memcpy(buffer + item->valueLength, d, static_cast<std::size_t>(n));
            item->valueLength += n;
        }
        return RTN_OK;
    }
    // A piece larger than the buffer goes straight from the caller's memory,
    // after whatever was waiting.
    if (waiting > 0) {
        const int rc = apiPutLongPiece(s, item, buffer, buffer + API_LONGREF_SIZE, waiting, f);
        if (rc != RTN_OK) return rc;
    }
    // The engine takes at most a megabyte a piece: a longer value goes as
    // several, so no caller is refused for the size of its buffer.
    const auto* bytes = static_cast<const unsigned char*>(d);
    for (std::int32_t done = 0; done < n;) {
        const std::int32_t piece = n - done < API_PUT_PIECE_MAX ? n - done : API_PUT_PIECE_MAX;
        const int rc = apiPutLongPiece(s, item, buffer, bytes + done, piece, f);
        if (rc != RTN_OK) return rc;
        done += piece;
    }
    return RTN_OK;
}

int apiCancelPutData(CCMD* s) {
    CDCB* c = s->conn;
    ReplyHeader reply{};
    const int rc =
        apiExchange(c, s, netRequestHeader(NET_REQ_FREE_STMT, NET_FREE_CANCEL_LONG, 0, 0, s->stmtId, 0), {}, &reply);
    if (rc < NET_CODE_FAILURE) return RTN_OK;
    return apiClassCode(c, rc);
}
