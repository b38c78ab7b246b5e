// SQLError and its body. The message is composed in a buffer of the
// library's own and copied to the caller cut to the caller's size.
#include "cli/api/apigeterr.h"

#include <cstdio>
#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterr.h"
#include "ut/src/uterrno.h"

namespace {

// Codes that report a fault inside this system rather than the caller's.
bool internalCode(int code) {
    switch (code) {
    case ERR_API_INTERNAL:
    case ERR_SQL_INTERNAL:
    case ERR_UT_INTERNAL:
    case ERR_LX_INTERNAL:
    case ERR_SEC_INTERNAL:
    case ERR_STS_INTERNAL:
    case ERR_IPL_INTERNAL:
    case ERR_SYSTEM_INTERNAL:
        return true;
    default:
        return false;
    }
}

// Length of a text field that may lack its terminator.
int fieldLen(const char* f, std::size_t cap) { return static_cast<int>(strnlen(f, cap)); }

// The pointers reach into the statement or CDCB itself, so the cleared code and the changed mode
// outlast the call. A null rec stands for the environment, which has neither a mode nor a queue.
struct Source {
    ApiErrorRecord* rec;
    std::int16_t* mode;
    ApiErrorQueue* queue;
    CDCB* conn;
};

// The next code of a CDCB or statement by its SQLError mode, with the text
// that goes with it ("own"). 41 when none is left.
int nextCode(const Source& src, CDCB* cdcb, CCMD* stmt, int* code, const char** own, int* ownLen) {
    // One call yields one code, and the mode says where the next comes from: first the handle's
    // own record, then a request to the engine, then the ring that is already loaded.
    ApiErrorQueue* q = src.queue;
    switch (*src.mode) {
    case API_ERRMODE_RECORD:
        // An empty record ends the list here and leaves the mode alone, so the engine is not
        // asked.
        if (src.rec->code == 0 || src.rec->code == ERR_NO_MORE_REC) return ERR_NO_MORE_REC;
        *code = src.rec->code;
        // Only the code is cleared. The block's text, file and line stay, because the caller still
        // composes the message from them.
        src.rec->code = 0;
        *own = src.rec->blk.text;
        *ownLen = fieldLen(src.rec->blk.text, sizeof src.rec->blk.text);
        *src.mode = API_ERRMODE_ASK;
        return RTN_OK;
    case API_ERRMODE_ASK: {
        // Without an open session there is no engine to ask, so the list ends with 41 instead of a
        // failure.
        if (src.conn == nullptr || !apiSessionOpen(src.conn->sessionId)) return ERR_NO_MORE_REC;
        int rc = apiFetchQueue(cdcb, stmt, code);
        // An empty engine queue comes back as 41 and passes through here like a failure code.
        if (rc != RTN_OK) return rc;
        break;
    }
    case API_ERRMODE_QUEUE:
        // An empty ring must be caught before the step, which would otherwise carry first past
        // end.
        if (q->first == q->end) return ERR_NO_MORE_REC;
        // first stays on the entry reported last, so it is advanced before reading; the modulo
        // takes the last index back to 0.
        q->first = static_cast<std::int16_t>((q->first + 1) % API_QUEUE_ENTRIES);
        if (q->first == q->end) return ERR_NO_MORE_REC;
        *code = q->entries[q->first].code;
        break;
    default:
        return ERR_API_INTERNAL;
    }
    // Shared by the two queue modes: first now names the entry being reported, and own points into
    // the ring without a copy.
    const ApiQueueEntry& e = q->entries[q->first];
    *own = e.text;
    *ownLen = fieldLen(e.text, sizeof e.text);
    return RTN_OK;
}

}  // namespace

int apiGetError(EnvRecord* env, CDCB* cdcb, CCMD* stmt, char* sqlState, std::int32_t* native,
                char* message, std::int16_t size, std::int16_t* length) {
    // The outputs get their "no error" values before any check, so each early return leaves them
    // defined. The six bytes include the terminator.
    if (sqlState != nullptr) std::memcpy(sqlState, "00000", 6);
    if (native != nullptr) *native = 0;
    if (message != nullptr && size > 0) message[0] = '\0';
    if (length != nullptr) *length = 0;
    // Refused before a code is taken, so the same error can still be fetched with a valid size.
    // Zero is allowed.
    if (size < 0) return ERR_INV_BUFFER_LEN;

    Source src{nullptr, nullptr, nullptr, nullptr};
    if (stmt != nullptr) {
        if (apiCmdOf(stmt) == nullptr) return ERR_INV_CMD_HANDLE;
        src = {&stmt->err, &stmt->errMode, &stmt->queueArea, apiCdcbOf(stmt->conn)};
        // The statement takes precedence. Clearing cdcb means the queue request is given the
        // statement alone.
        cdcb = nullptr;
    } else if (cdcb != nullptr) {
        if (apiCdcbOf(cdcb) == nullptr) return ERR_INV_DCB_HANDLE;
        src = {&cdcb->err, &cdcb->errMode, &cdcb->queueArea, cdcb};
    } else if (env == nullptr) {
        return ERR_NO_MORE_REC;
    } else if (env->mark != ENVREC_MARK) {
        return ERR_INV_ENV_HANDLE;
    }

    int code = 0;
    const char* own = "";
    int ownLen = 0;
    // Only the environment case leaves rec null, and the checks above have then shown env to be
    // non-null and marked.
    if (src.rec == nullptr) {
        if (env->code == 0 || env->code == ERR_NO_MORE_REC) return ERR_NO_MORE_REC;
        code = env->code;
        env->code = 0;
    } else {
        int rc = nextCode(src, cdcb, stmt, &code, &own, &ownLen);
        if (rc != RTN_OK) return rc;
    }

    char state[6] = "S1000";
    int nativeCode = code;
    const char* text = "";
    int append = 0;
    int mapped = 0;
    int rc = utErrInfo(code, state, &nativeCode, &text, &append, &mapped);
    if (native != nullptr) *native = nativeCode;
    // By now the code is consumed and native is set, but a failed lookup leaves sqlState at
    // "00000" and the message empty.
    if (rc != RTN_OK) return rc;
    // Keeps the code as it was before the lookup; the verbose form prints it as its last number.
    if (mapped != 0 && src.rec != nullptr) src.rec->blk.value3 = code;

    char buf[1024];
    int full = 0;
    if (src.rec == nullptr) {
        full = std::snprintf(buf, sizeof buf, "%s", text);
    } else {
        const ApiErrorBlock& b = src.rec->blk;
        const int fileLen = fieldLen(b.file, sizeof b.file);
        const bool verbose = src.conn != nullptr && src.conn->verbose != 0 && nativeCode > 99;
        const bool internal = internalCode(nativeCode);
        if (append == 1) {
            if (verbose) {
                full = std::snprintf(buf, sizeof buf, "%s %.*s [%.*s %d],%d,%d,%d", text, ownLen, own,
                                     fileLen < 8 ? fileLen : 8, b.file, b.line, b.value1, b.value2, b.value3);
            } else if (internal) {
                full = std::snprintf(buf, sizeof buf, "%s %.*s (%.*s%d)", text, ownLen, own,
                                     fileLen < 8 ? fileLen : 8, b.file, b.line);
            } else {
                full = std::snprintf(buf, sizeof buf, "%s %.*s", text, ownLen, own);
            }
        } else if (append == 0) {
            if (verbose) {
                full = std::snprintf(buf, sizeof buf, "%s [%.*s %d],%d,%d,%d", text, fileLen < 8 ? fileLen : 8,
                                     b.file, b.line, b.value1, b.value2, b.value3);
            } else if (internal) {
                full = std::snprintf(buf, sizeof buf, "%s (%.*s%d)", text, fileLen < 8 ? fileLen : 8, b.file, b.line);
            } else {
                full = std::snprintf(buf, sizeof buf, "%s", text);
            }
        } else {
            return ERR_API_INTERNAL;
        }
    }
    if (full < 0) full = 0;
    // snprintf returns the length the whole text needs, which can exceed buf; have is what buf
    // really holds, at most 1023.
    const int have = full < static_cast<int>(sizeof buf) ? full : static_cast<int>(sizeof buf) - 1;

    if (sqlState != nullptr) {
        std::memcpy(sqlState, state, 5);
        sqlState[5] = '\0';
    }
    int copied = have;
    int result = RTN_OK;
    // With size 10 and a text of 25, 9 characters are copied, the result is ERR_DATA_TRUNCATED and
    // the length reported is 25. Size 0 always counts as cut.
    if (full > size - 1) {
        // The smaller of the two limits: size - 1 leaves room for the terminator, and have keeps
        // the copy within what buf holds.
        copied = size > 0 ? (have < size - 1 ? have : size - 1) : 0;
        result = ERR_DATA_TRUNCATED;
    }
    if (message != nullptr && size > 0) {
        std::memcpy(message, buf, static_cast<std::size_t>(copied));
        message[copied] = '\0';
    }
    // Reports the uncut length, capped at 32767 because the output is 16 bits wide.
    if (length != nullptr) *length = static_cast<std::int16_t>(full > 32767 ? 32767 : full);
    return result;
}

extern "C" RETCODE SQLError(HENV henv, HDBC hdbc, HSTMT hstmt, UCHAR* szSqlState, SDWORD* pfNativeError,
                            UCHAR* szErrorMsg, SWORD cbErrorMsgMax, SWORD* pcbErrorMsg) {
    HenvBlock* h = apiEnvOf(henv);
    EnvRecord* env = nullptr;
    if (h != nullptr && h->env != nullptr && h->env->mark == ENVREC_MARK) {
        env = h->env;
        // apiGetError reads and clears the record, not the handle, so the handle's last code is
        // brought over first.
        env->code = h->lastCode;
    }
    HdbcBlock* d = apiDbcOf(hdbc);
    CDCB* c = d != nullptr ? apiCdcbOf(d->cdcb) : nullptr;
    // Several connection handles can share one CDCB, so its record takes this handle's own code
    // before it is read.
    if (c != nullptr) c->err.code = d->lastCode;

    auto* msg = reinterpret_cast<char*>(szErrorMsg);
    auto* state = reinterpret_cast<char*>(szSqlState);
    // Stays as it is when all three handles are null, which gives SQL_NO_DATA_FOUND.
    int rc = ERR_NO_MORE_REC;
    if (hstmt != nullptr) {
        rc = apiGetError(env, c, static_cast<CCMD*>(hstmt), state, pfNativeError, msg, cbErrorMsgMax, pcbErrorMsg);
    } else if (hdbc != nullptr) {
        // A connection handle without a live CDCB is refused here; passing the null on would
        // report the environment's error instead.
        rc = c == nullptr ? ERR_INV_DCB_HANDLE
                          : apiGetError(env, c, nullptr, state, pfNativeError, msg, cbErrorMsgMax, pcbErrorMsg);
    } else if (henv != nullptr) {
        rc = env == nullptr ? ERR_INV_ENV_HANDLE
                            : apiGetError(env, nullptr, nullptr, state, pfNativeError, msg, cbErrorMsgMax,
                                          pcbErrorMsg);
        // The environment's code is copied in on every call: once reported
        // it must be gone from the handle too, or it would come back forever.
        if (rc == RTN_OK || rc == ERR_DATA_TRUNCATED) h->lastCode = 0;
    }
    switch (rc) {
    case RTN_OK:
        return SQL_SUCCESS;
    case ERR_NO_MORE_REC:
        return SQL_NO_DATA_FOUND;
    // A cut message is still a reported one: its code is consumed, and the next call moves on
    // rather than returning the rest.
    case ERR_DATA_TRUNCATED:
        return SQL_SUCCESS_WITH_INFO;
    case ERR_INV_ENV_HANDLE:
    case ERR_INV_DCB_HANDLE:
    case ERR_INV_CMD_HANDLE:
        return SQL_INVALID_HANDLE;
    // Lookup failures, failed queue requests and a negative buffer size end here.
    default:
        return SQL_ERROR;
    }
}
