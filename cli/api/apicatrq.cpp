// The catalog requests that the engine answers itself (kinds 16 and 18):
// the names and argument words go out after the request header, and the
// reply brings a description and the first block of rows of a result that
// the application then fetches like a query's.
#include <algorithm>
#include <cstring>

#include "cli/api/apicat.h"
#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiqry.h"
#include "cli/api/apireq.h"
#include "cli/api/apistate.h"
#include "cli/api/apitran.h"
#include "cli/include/qvapi.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "ut/src/uterrno.h"
#include "ut/src/utswap.h"

namespace {

struct CatalogTail {
    CCMD* stmt;
    int kind;
    const char* file;
    int code;  // a refusal met while the reply was read
};

int readCatalogReply(MessageBlock* mb, const ReplyHeader& h, void* ctx) {
    auto* t = static_cast<CatalogTail*>(ctx);
    CCMD* s = t->stmt;
    const std::uint16_t flags = netReplyBodyFlags(t->kind, h.code, h.flags);
    const std::int32_t rowBytes = (flags & NET_FLAG_ROWS) != 0 ? h.b : 0;
    if ((flags & NET_FLAG_DESCRIBE) != 0) {
        t->code = apiReadDescribe(s, mb, h.a);
    } else if (rowBytes != 0) {
        // Rows of a result that was never described cannot be served.
        t->code = apiPostError(s, ERR_API_INTERNAL, __LINE__, t->file, h.flags, h.b, 0);
    }
    if (t->code != RTN_OK) {
        if (rowBytes > 0) netSkip(mb, rowBytes);
        return RTN_OK;
    }
    if ((flags & NET_FLAG_DESCRIBE) != 0) s->hasResultSet = 1;
    if (rowBytes == 0) return RTN_OK;
    if (rowBytes < 0) {
        t->code = apiPostError(s, ERR_API_INTERNAL, __LINE__, t->file, rowBytes, 0, 0);
        return RTN_OK;
    }
    RowCursor* rc = nullptr;
    t->code = apiNewRowCursor(s, &rc);
    if (t->code != RTN_OK) {
        netSkip(mb, rowBytes);
        return RTN_OK;
    }
    t->code = apiReadRowBlock(s, mb, rc, rowBytes);
    if (t->code == RTN_OK) s->rows = rc;
    return RTN_OK;
}

}  // namespace

int apiCheckCatalogNames(CCMD* s, const ApiCatalogNames& names, const char* file) {
    const std::int16_t* n = names.length;
    for (int i = 0; i < 3; ++i) {
        // A terminated name longer than a length word holds cannot be sent.
        if ((n[i] < 0 && n[i] != SQL_NTS) || apiCatalogArgLength(names.text[i], n[i]) < 0) {
            return apiPostError(s, ERR_INV_BUFFER_LEN, __LINE__, file, n[0], n[1], n[2]);
        }
    }
    if (n[0] > 0 || (names.text[0] != nullptr && n[0] == SQL_NTS)) {
        return apiPostError(s, ERR_DRV_NOT_CAPABLE, __LINE__, file, n[0], 0, 0);
    }
    return RTN_OK;
}

int apiCatalogRequest(CCMD* s, int kind, int fn, const CatalogArgBlock& args, const ApiCatalogNames& names,
                      const char* file) {
    int rc = stateCheck(s, fn);
    if (rc != RTN_OK) return rc;
    s->err.pending = 0;
    CDCB* c = s->conn;
    static const unsigned char kAnyName[] = "%";
    ApiPiece body[4] = {};
    std::int16_t lengths[3] = {};
    for (int i = 0; i < 3; ++i) {
        const unsigned char* text = names.text[i];
        // A name the application did not give matches every name.
        lengths[i] = static_cast<std::int16_t>(text == nullptr ? 1 : apiCatalogArgLength(text, names.length[i]));
        body[i + 1] = {text == nullptr ? kAnyName : text, lengths[i]};
    }
    rc = apiClearResults(s);
    if (rc != RTN_OK) return rc;
    s->rowCount = 0;
    CatalogArgBlock wire = args;
    if (c->msg->swap != 0) utSwap3Words(&wire, sizeof wire);
    body[0] = {&wire, static_cast<std::int32_t>(sizeof wire)};
    ReplyHeader reply{};
    CatalogTail tail{s, kind, file, RTN_OK};
    int result = apiExchange(
        c, s, netRequestHeader(kind, lengths[0], lengths[1], lengths[2], s->stmtId, NET_ROW_BLOCK_SIZE), body,
        &reply, readCatalogReply, &tail);
    s->err.pending = 0;
    if (result < NET_CODE_SESSION_LOST) s->rowCount = reply.c;
    if (result < NET_CODE_FAILURE && tail.code != RTN_OK) {
        result = s->hasResultSet == 1 ? std::max(result, tail.code) : tail.code;
    }
    bool endTran = false;
    int last = result;
    if (result >= NET_CODE_SESSION_LOST) return apiClassCode(c, result);
    if (result >= NET_CODE_ROLLED_BACK) {
        last = std::max(result, apiClassCode(c, result));
    } else if (s->hasResultSet == 1) {
        // The reply's code is the first fetch's to report.
        s->trimBlanks = 1;
        s->err.pending = static_cast<std::int16_t>(result);
        apiSaveErrorBlock(s);
        last = RTN_OK;
    } else if (c->autocommit == 1) {
        endTran = true;
    }
    stateNext(s, fn, last);
    if (endTran) last = std::max(last, apiEndTran(c, 0));
    return last;
}
