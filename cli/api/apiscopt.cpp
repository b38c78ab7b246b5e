// SQLSetConnectOption: options that the CDCB keeps are stored at once;
// engine options are checked here and sent (request kind 14), and those
// that the client also remembers are stored once the engine took them.
#include <cstring>

#include "cli/api/apierr.h"
#include "cli/api/apiopt.h"
#include "cli/api/apioptab.h"
#include "cli/api/apireq.h"
#include "cli/api/apistate.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odhdl.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

namespace {

// Highest code of each format nibble of option 1405: date input, date
// output, time input, time output.
constexpr std::uint32_t kFormatMax[4] = {11, 10, 12, 11};

// Rows whose check is none of the three listed accept every value. The range test is unsigned, so
// -1 arrives as 4294967295 and fails unless hi is that large.
bool valueAllowed(const OptRow& r, std::uint32_t v) {
    switch (r.check) {
    case OPT_RANGE:
        return v >= static_cast<std::uint32_t>(r.lo) && v <= static_cast<std::uint32_t>(r.hi);
    case OPT_ISOLATION:
        return v == 1 || v == 8 || v == 257;
    case OPT_FORMATS:
        // The lowest nibble is tested first. 0xBCAB is the largest accepted low word; 0xB0 fails
        // because nibble 1 is 11 and its limit is 10. Bits above the low 16 are not looked at
        // here, and storeLocally masks them off.
        for (int n = 0; n < 4; ++n) {
            if (((v >> (4 * n)) & 0xF) > kFormatMax[n]) return false;
        }
        return true;
    default:
        return true;
    }
}

// The CDCB's part of an option, after the engine took it (or alone).
void storeLocally(CDCB* c, int option, std::uint32_t v) {
    const auto w = static_cast<std::int16_t>(v);
    switch (option) {
    case API_OPT_AUTOCOMMIT: c->autocommit = w; break;
    case API_OPT_LOGIN_TIMEOUT: c->loginTimeout = w; break;
    case API_OPT_DATE_IN: c->dateIn = w; break;
    case API_OPT_DATE_OUT: c->dateOut = w; break;
    case API_OPT_TIME_IN: c->timeIn = w; break;
    case API_OPT_TIME_OUT: c->timeOut = w; break;
    case API_OPT_CURSOR_COMMIT: c->cursorCommit = w; break;
    case API_OPT_KEEP_INT: c->opt1127 = w; break;
    case API_OPT_CONNECT_MODE: c->connectMode = static_cast<std::uint8_t>(v); break;
    case API_OPT_SHUTDOWN: c->shutdownAtDisconnect = static_cast<std::uint8_t>(v); break;
    case API_OPT_VERBOSE: c->verbose = w; break;
    // apiUnpackFormats writes six fields, so masking to four nibbles sets format5 and format6 to 0
    // whenever this option is stored.
    case API_OPT_FORMATS: apiUnpackFormats(c, v & 0xFFFF); break;
    // An option without a case leaves nothing in the CDCB.
    default: break;
    }
}

// For text and pair options value is an address, and v is then just its low 32 bits. Such an
// option must have no case in storeLocally, or those bits would be stored as a setting.
int sendOption(CDCB* c, const OptRow& r, int option, std::uintptr_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    RequestHeader h = netRequestHeader(NET_REQ_SET_CONNECT_OPTION, option, 0, 0, c->sessionId,
                                       static_cast<std::int32_t>(v));
    char text[API_OPT_TEXT_SIZE] = {};
    // The body goes with every request; its length stays 0 unless a text is copied in.
    ApiPiece body{text, 0};
    if (r.set == OPT_SET_TEXT) {
        // The engine holds 80 bytes: a longer text is refused here, before
        // a byte of it is sent.
        const auto* src = reinterpret_cast<const char*>(value);
        if (src == nullptr) return API_POST(c, ERR_INV_ARG_VAL, option, 0, 0);
        // Reading stops one byte past the limit: a text of exactly API_OPT_TEXT_MAX bytes passes,
        // and longer ones all yield one more and are refused.
        const std::size_t n = strnlen(src, API_OPT_TEXT_MAX + 1);
        if (n > API_OPT_TEXT_MAX) return API_POST(c, ERR_INV_ARG_VAL, option, 0, 0);
        std::memcpy(text, src, n);
        body.length = static_cast<std::int32_t>(n);
        h.e = body.length;
    } else if (r.set == OPT_SET_PAIR) {
        const auto* pair = reinterpret_cast<const std::int32_t*>(value);
        if (pair == nullptr) return API_POST(c, ERR_INV_ARG_VAL, option, 0, 0);
        // The caller must supply two 32-bit integers. The first is split over w2 and w3, the
        // second travels whole in e.
        h.w2 = netHighWord(pair[0]);
        h.w3 = netLowWord(pair[0]);
        h.e = pair[1];
    }
    ReplyHeader reply{};
    const int code = apiExchange(c, c, h, {&body, 1}, &reply);
    // The CDCB changes only after the exchange, so a failed request leaves the old setting in
    // place.
    if (code < NET_CODE_FAILURE) storeLocally(c, option, v);
    return code;
}

}  // namespace

// Packs one nibble per field, dateIn lowest: dateIn 1 and dateOut 2 with the rest 0 give 0x21.
// Just 24 bits are used, so the result is never negative.
std::int32_t apiPackFormats(const CDCB* c) {
    const std::int16_t words[6] = {c->dateIn, c->dateOut, c->timeIn, c->timeOut, c->format5, c->format6};
    std::uint32_t packed = 0;
    for (int n = 0; n < 6; ++n) packed |= (static_cast<std::uint32_t>(words[n]) & 0xF) << (4 * n);
    return static_cast<std::int32_t>(packed);
}

// The inverse of apiPackFormats; the field order in both must stay the same. All six fields are
// overwritten, so a nibble missing from packed becomes 0.
void apiUnpackFormats(CDCB* c, std::uint32_t packed) {
    std::int16_t* words[6] = {&c->dateIn, &c->dateOut, &c->timeIn, &c->timeOut, &c->format5, &c->format6};
    for (int n = 0; n < 6; ++n) *words[n] = static_cast<std::int16_t>((packed >> (4 * n)) & 0xF);
}

int apiSetConnectOption(CDCB* c, int option, std::uintptr_t value) {
    if (apiCdcbOf(c) == nullptr) return ERR_INV_DCB_HANDLE;
    apiClearError(c);
    const OptRow& r = apiOptRow(option);
    // The same fn must go to stateCheck and stateNext, so that the check and the move follow the
    // same rules.
    const int fn = r.beforeConnect ? STATE_FN_CONN_OPTS : SQL_API_SQLSETCONNECTOPTION;
    int rc = stateCheck(c, fn);
    if (rc != RTN_OK) return rc;
    const auto v = static_cast<std::uint32_t>(value);
    switch (r.set) {
    case OPT_SET_NOT_CAPABLE:
        return API_POST(c, ERR_DRV_CONV_NOT_CAPABLE, option, 0, 0);
    case OPT_SET_UNKNOWN:
        return API_POST(c, ERR_OPTION_OUT_OF_RANGE, option, 0, 0);
    default:
        break;
    }
    if (!valueAllowed(r, v)) {
        // valueIsOption decides whether the error reports the option number or the rejected value.
        return API_POST(c, ERR_INV_ARG_VAL, r.valueIsOption ? option : static_cast<std::int32_t>(v), 0, 0);
    }
    rc = RTN_OK;
    // An ignored option takes neither branch and succeeds with nothing stored or sent.
    if (r.set == OPT_SET_LOCAL) {
        storeLocally(c, option, v);
    } else if (r.set != OPT_SET_IGNORE) {
        rc = sendOption(c, r, option, value);
    }
    // The code is converted first, so stateNext judges the same code that the caller gets. The
    // refusals above return before this point and do not reach stateNext.
    rc = apiClassCode(c, rc);
    stateNext(c, fn, rc);
    return rc;
}

extern "C" {

RETCODE SQLSetConnectOption(HDBC hdbc, UWORD fOption, UPTRWORD vParam) {
    HdbcBlock* d = apiDbcOf(hdbc);
    CDCB* c = d != nullptr ? apiCdcbOf(d->cdcb) : nullptr;
    if (c == nullptr) return SQL_INVALID_HANDLE;
    return apiDbcReturn(d, c, apiSetConnectOption(c, fOption, vParam));
}

}  // extern "C"
