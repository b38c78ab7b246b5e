// SQLSetCursorName, SQLGetCursorName, SQLSetStmtOption, SQLGetStmtOption.
#include "cli/api/apistopt.h"

#include <algorithm>
#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiqry.h"
#include "cli/api/apireq.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

namespace {

// Serves four ODBC statement calls: setting and reading the cursor name, and setting and reading
// statement options. The entry points at the end cast the handle, call the matching api function
// and map its code with apiStmtReturn. Those functions refuse a dead handle, clear the old error
// and ask stateCheck for leave, then answer locally or make one apiExchange, and normally finish
// in stateNext. For an option read from the engine, readOptionReply writes straight into the
// application's buffer and hands its own failures back through OptionTail.
constexpr int kRowIdSize = 8;

// The length of the name up to its first blank or terminator.
int nameLength(const char* field) {
    // A name that fills the field has no terminator, so the bound is tested before the byte. Both
    // endings occur: the name given at allocation is followed by zeros, one from apiSetCursorName
    // by blanks.
    int n = 0;
    while (n < API_NAME_LEN && field[n] != ' ' && field[n] != '\0') ++n;
    return n;
}

// Picks the entry for stateCheck. The plan option has a check of its own here but shares the
// general transition in stmtOptionNextFn, so the two switches differ on purpose and must be kept
// in step.
int stmtOptionFn(int option) {
    switch (option) {
    case 6: case 7: case 10: case 12: return STATE_FN_CURSOR_OPTS;
    case API_OPT_PLAN: return STATE_FN_PLAN_SET;
    default: return SQL_API_SQLSETSTMTOPTION;
    }
}

int stmtOptionNextFn(int option) {
    switch (option) {
    case 6: case 7: case 10: case 12: return STATE_FN_CURSOR_OPTS;
    default: return SQL_API_SQLSETSTMTOPTION;
    }
}

int getOptionFn(int option) {
    switch (option) {
    case 14: return STATE_FN_ROW_NUMBER;
    case 13: return STATE_FN_BOOKMARK;
    case API_OPT_PLAN_TEXT: case API_OPT_PLAN_LENGTH: return STATE_FN_PLAN_GET;
    case API_OPT_PLAN: return STATE_FN_PLAN_OPT;
    default: return SQL_API_SQLGETSTMTOPTION;
    }
}

int getOptionNextFn(int option) {
    switch (option) {
    case 14: return STATE_FN_ROW_NUMBER;
    case 13: return STATE_FN_BOOKMARK;
    default: return SQL_API_SQLGETSTMTOPTION;
    }
}

// Travels through apiExchange as the untyped context. The code starts as RTN_OK and replaces the
// exchange's result only when that is below NET_CODE_FAILURE.
struct OptionTail {
    CCMD* stmt;
    int option;
    unsigned char* target;
    int code;
};

// Reads n bytes of the reply's option data into at, at most room of them;
// the rest is passed over. Returns the bytes kept.
std::int32_t takeData(MessageBlock* mb, unsigned char* at, std::int32_t n, std::int32_t room) {
    // A negative room is raised to 0 first because std::clamp needs its low bound not above its
    // high one. With n 120 and room 100, 100 bytes are kept and 20 skipped.
    const std::int32_t keep = std::clamp(n, 0, std::max(room, 0));
    if (keep > 0) netGet(mb, at, nullptr, keep);
    if (n > keep) netSkip(mb, n - keep);
    return keep;
}

int readOptionReply(MessageBlock* mb, const ReplyHeader& h, void* ctx) {
    auto* t = static_cast<OptionTail*>(ctx);
    CCMD* s = t->stmt;
    // An error reply leaves the application's buffer untouched; its code comes back as
    // apiExchange's result.
    if (h.code >= NET_CODE_FAILURE) return RTN_OK;
    const bool data = (h.flags & NET_FLAG_EXTRA) != 0 && h.b > 0;
    // From here b is never negative, and 0 stands for a reply without option data.
    const std::int32_t b = data ? h.b : 0;
    switch (t->option) {
    case API_OPT_INSERT_WORD:
    case API_OPT_PLAN:
        std::memcpy(t->target, &h.a, 4);
        if (b > 0) netSkip(mb, b);
        break;
    case API_OPT_ROW_ID:
        // The target has room for exactly one row id, so any other length, none included, is
        // passed over and nothing is written.
        if (b != kRowIdSize) {
            if (b > 0) netSkip(mb, b);
            t->code = API_POST(s, ERR_API_INTERNAL, t->option, b, 0);
        } else {
            netGet(mb, t->target, nullptr, kRowIdSize);
        }
        break;
    case API_OPT_PLAN_TEXT: {
        // Never more than the prepare announced: that is what the
        // application made room for.
        const std::int32_t kept = takeData(mb, t->target, b, s->planTextLen);
        // The terminator follows the kept bytes, so the buffer needs planTextLen + 1 bytes. The
        // length cannot be negative here, since apiGetStmtOption refuses that before sending.
        t->target[kept] = '\0';
        break;
    }
    case API_OPT_JOURNAL_FILES: {
        std::int32_t size = 0;
        // On entry the first four bytes of the buffer hold its size, set by the application. They
        // must be read before the file count overwrites them.
        std::memcpy(&size, t->target, 4);
        // One 80-byte name for each file the reply counts, or the reply is
        // not one to take.
        if (h.a < 0 || h.a > b / 80 || b != 80 * h.a) {
            if (b > 0) netSkip(mb, b);
            t->code = API_POST(s, ERR_API_INTERNAL, t->option, h.a, b);
            break;
        }
        // Eight bytes for the two header words come before the names, so three files need 248. The
        // error text tells the application the size to offer.
        if (size < b + 8) {
            if (b > 0) netSkip(mb, b);
            apiSetErrorText(s, ": %d", b + 8);
            t->code = API_POST(s, ERR_EXCEED_BUF, size, b + 8, 0);
            break;
        }
        std::memcpy(t->target, &h.a, 4);
        std::memcpy(t->target + 4, &h.c, 4);
        if (b > 0) netGet(mb, t->target + 8, nullptr, b);
        break;
    }
    default:
        if (b > 0) netSkip(mb, b);
        break;
    }
    // A refused reply also ends in RTN_OK, because its data has been consumed; the refusal travels
    // in t->code.
    return RTN_OK;
}

}  // namespace

int apiSetCursorName(CCMD* s, const unsigned char* name, std::int16_t length) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    if (name == nullptr) return API_POST(s, ERR_INV_ARG_VAL, 0, 0, 0);
    const char* text = reinterpret_cast<const char*>(name);
    int n = length;
    // Looking one byte past the limit is enough to tell that a name is too long, without scanning
    // further.
    if (length == SQL_NTS) n = static_cast<int>(strnlen(text, API_NAME_LEN + 1));
    if (n > API_NAME_LEN) {
        apiSetErrorText(s, ": %d ", API_NAME_LEN);
        return API_POST(s, ERR_INV_CURSORNAME, n, 0, 0);
    }
    if (n < 0) return API_POST(s, ERR_INV_BUFFER_LEN, length, 0, 0);
    int rc = stateCheck(s, SQL_API_SQLSETCURSORNAME);
    if (rc != RTN_OK) return rc;
    char field[API_NAME_LEN];
    std::memset(field, ' ', sizeof field);
    // A terminator inside the given length ends the name early, and the rest of the field stays
    // blank.
    for (int i = 0; i < n && text[i] != '\0'; ++i) field[i] = text[i];
    CDCB* c = s->conn;
    const ApiPiece body[] = {{field, API_NAME_LEN}};
    ReplyHeader reply{};
    rc = apiExchange(c, s, netRequestHeader(NET_REQ_SET_CURSOR_NAME, 0, 0, 0, s->stmtId, 0), body, &reply);
    // The statement takes the new name only after the engine has accepted it, so a refusal leaves
    // the old one in place. Warnings become RTN_OK.
    if (rc < NET_CODE_FAILURE) {
        std::memcpy(s->cursorName, field, sizeof field);
        rc = RTN_OK;
    }
    rc = apiClassCode(c, rc);
    // With the session lost, no transition is made on the statement.
    if (rc < NET_CODE_SESSION_LOST) stateNext(s, SQL_API_SQLSETCURSORNAME, rc);
    return rc;
}

int apiGetCursorName(CCMD* s, unsigned char* buffer, std::int16_t length, std::int16_t* outLength) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    if (length < 0) return API_POST(s, ERR_INV_BUFFER_LEN, length, 0, 0);
    int rc = stateCheck(s, SQL_API_SQLGETCURSORNAME);
    if (rc != RTN_OK) return rc;
    const int n = nameLength(s->cursorName);
    if (buffer != nullptr) {
        // The comparison is strict to leave room for the terminator. SQL_CUR_3 has 9 characters: a
        // length of 10 holds it whole, 9 gives SQL_CUR_ with ERR_DATA_TRUNCATED, and 0 writes
        // nothing but still reports truncation.
        if (n < length) {
            std::memcpy(buffer, s->cursorName, static_cast<std::size_t>(n));
            buffer[n] = '\0';
        } else {
            if (length > 0) {
                std::memcpy(buffer, s->cursorName, static_cast<std::size_t>(length - 1));
                buffer[length - 1] = '\0';
            }
            rc = API_POST(s, ERR_DATA_TRUNCATED, n, length, 0);
        }
    }
    // The full length is reported even when the name was cut or no buffer was given, so a caller
    // can ask for the size first.
    if (outLength != nullptr) *outLength = static_cast<std::int16_t>(n);
    stateNext(s, SQL_API_SQLGETCURSORNAME, rc);
    return rc;
}

int apiSetStmtOption(CCMD* s, int option, std::uint32_t value) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    int rc = stateCheck(s, stmtOptionFn(option));
    if (rc != RTN_OK) return rc;
    const int next = stmtOptionNextFn(option);
    // What passes this test is either the plan option or below 13. Of those, the plan option and
    // SQL_NOSCAN take 0 or 1, and the others are known but not supported.
    if (option > API_OPT_PLAN || (option >= 13 && option < API_OPT_PLAN)) {
        rc = API_POST(s, ERR_OPTION_OUT_OF_RANGE, option, 0, 0);
    } else if (option == API_OPT_PLAN || option == SQL_NOSCAN) {
        if (value != 0 && value != 1) rc = API_POST(s, ERR_INV_ARG_VAL, option, static_cast<std::int32_t>(value), 0);
    } else {
        rc = API_POST(s, ERR_DRV_NOT_CAPABLE, option, 0, 0);
    }
    // SQL_NOSCAN succeeds without a request; only the plan option goes to the engine.
    if (rc == RTN_OK && option == API_OPT_PLAN) {
        CDCB* c = s->conn;
        ReplyHeader reply{};
        rc = apiExchange(c, s,
                         netRequestHeader(NET_REQ_SET_STMT_OPTION, option, 0, 0, s->stmtId,
                                          static_cast<std::int32_t>(value)),
                         {}, &reply);
        if (rc < NET_CODE_FAILURE) rc = RTN_OK;
        rc = apiClassCode(c, rc);
        if (rc >= NET_CODE_SESSION_LOST) return rc;
    }
    stateNext(s, next, rc);
    return rc;
}

int apiGetStmtOption(CCMD* s, int option, void* target) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    if (target == nullptr) return API_POST(s, ERR_INV_ARG_VAL, option, 0, 0);
    int rc = stateCheck(s, getOptionFn(option));
    if (rc != RTN_OK) return rc;
    const int next = getOptionNextFn(option);
    auto* out = static_cast<unsigned char*>(target);
    bool send = false;
    // Tested before the range so that these two report ERR_DRV_NOT_CAPABLE rather than an unknown
    // option.
    if (option == 13 || option == 14) {
        rc = API_POST(s, ERR_DRV_NOT_CAPABLE, option, 0, 0);
    } else if (option < API_OPT_INSERT_WORD || option > API_OPT_PLAN_LENGTH) {
        rc = API_POST(s, ERR_OPTION_OUT_OF_RANGE, option, 0, 0);
    } else if (option == API_OPT_ROW_ID && s->hasResultSet == 1) {
        const RowCursor* cur = s->rows;
        if (cur != nullptr && cur->rowIds != nullptr && cur->currentRow >= 0 && cur->currentRow < cur->rowCount) {
            std::memcpy(out, cur->rowIds + kRowIdSize * cur->currentRow, kRowIdSize);
            return RTN_OK;
        }
        rc = API_POST(s, ERR_OPT_INV_AT_TIME, option, 0, 0);
    } else if (option == API_OPT_PLAN_TEXT || option == API_OPT_PLAN_LENGTH) {
        // A negative length means there is no plan text to give. Otherwise the length is answered
        // from the statement, and only the text needs a request.
        if (s->planTextLen < 0) {
            rc = API_POST(s, ERR_DUMP_PLAN, option, s->planTextLen, 0);
        } else if (option == API_OPT_PLAN_LENGTH) {
            std::memcpy(out, &s->planTextLen, 4);
            return RTN_OK;
        } else {
            send = true;
        }
    } else {
        send = true;
    }
    if (send) {
        CDCB* c = s->conn;
        ReplyHeader reply{};
        OptionTail tail{s, option, out, RTN_OK};
        rc = apiExchange(c, s, netRequestHeader(NET_REQ_GET_STMT_OPTION, option, 0, 0, s->stmtId, 0), {}, &reply,
                         readOptionReply, &tail);
        // The exchange can succeed while readOptionReply refused the data, so its code takes over
        // here.
        if (rc < NET_CODE_FAILURE) rc = tail.code;
        rc = apiClassCode(c, rc);
        if (rc >= NET_CODE_SESSION_LOST) return rc;
    }
    stateNext(s, next, rc);
    return rc;
}

extern "C" {

RETCODE SQLSetCursorName(HSTMT hstmt, UCHAR* szCursor, SWORD cbCursor) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiSetCursorName(s, szCursor, cbCursor));
}

RETCODE SQLGetCursorName(HSTMT hstmt, UCHAR* szCursor, SWORD cbCursorMax, SWORD* pcbCursor) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiGetCursorName(s, szCursor, cbCursorMax, pcbCursor));
}

// Widening the unsigned option keeps it from being negative, which is why apiSetStmtOption tests
// no lower bound.
RETCODE SQLSetStmtOption(HSTMT hstmt, UWORD fOption, UDWORD vParam) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiSetStmtOption(s, fOption, vParam));
}

// No buffer size is passed, so pvParam must suit the option: four bytes for a number, eight for a
// row id, the announced length plus one for the plan text, and a leading size for the journal
// files.
RETCODE SQLGetStmtOption(HSTMT hstmt, UWORD fOption, PTR pvParam) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiGetStmtOption(s, fOption, pvParam));
}

}  // extern "C"
