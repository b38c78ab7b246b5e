// The connection option table.
#include "cli/api/apioptab.h"

#include "cli/api/apiopt.h"

namespace {

// Holds the fixed rules by which connection options are set and read, and looks up the row for an
// option number. The small builders fill in the fields that rows of one kind share, and the whole
// table is built at compile time. Unless a row says otherwise, its option cannot be set before
// connecting.
constexpr OptRow row(int option, OptSet set, OptCheck check, int lo, int hi, bool valueIsOption, OptGet get,
                     bool beforeConnect = false) {
    return {static_cast<std::uint16_t>(option), set, check, lo, hi, valueIsOption, beforeConnect, get};
}

constexpr OptRow notCapable(int option) {
    return row(option, OPT_SET_NOT_CAPABLE, OPT_ANY, 0, 0, false, OPT_GET_NOT_CAPABLE);
}
// The value must lie in lo to hi, both included. byOption picks what a refusal reports: 1120=3
// reports 3, while 1122=101 reports 1122.
constexpr OptRow sendRange(int option, int lo, int hi, OptGet get = OPT_GET_READ, bool byOption = false) {
    return row(option, OPT_SET_SEND, OPT_RANGE, lo, hi, byOption, get);
}
constexpr OptRow sendAny(int option, OptGet get = OPT_GET_READ) {
    return row(option, OPT_SET_SEND, OPT_ANY, 0, 0, false, get);
}
// Reads go to the engine, but a set is refused as if the option were unknown.
constexpr OptRow readOnly(int option) { return row(option, OPT_SET_UNKNOWN, OPT_ANY, 0, 0, false, OPT_GET_READ); }

// Each option number appears once. The lookup takes the first match, so a second row for the same
// number would have no effect.
constexpr OptRow kRows[] = {
    row(101, OPT_SET_NOT_CAPABLE, OPT_ANY, 0, 0, false, OPT_GET_LOCAL),
    sendRange(API_OPT_AUTOCOMMIT, 0, 1, OPT_GET_LOCAL),
    row(API_OPT_LOGIN_TIMEOUT, OPT_SET_LOCAL, OPT_ANY, 0, 0, false, OPT_GET_LOCAL, true),
    notCapable(104),
    notCapable(105),
    notCapable(106),
    notCapable(107),
    row(API_OPT_TXN_ISOLATION, OPT_SET_SEND, OPT_ISOLATION, 0, 0, false, OPT_GET_ISOLATION),
    notCapable(109),
    notCapable(110),
    notCapable(111),
    notCapable(112),
    sendRange(1105, 0, 1),
    sendRange(1106, 0, 1),
    sendAny(API_OPT_LOCK_TIMEOUT),
    row(1108, OPT_SET_IGNORE, OPT_ANY, 0, 0, false, OPT_GET_LOCAL),
    sendRange(API_OPT_DATE_IN, 0, 11, OPT_GET_READ, true),
    sendRange(API_OPT_DATE_OUT, 0, 10, OPT_GET_READ, true),
    sendRange(API_OPT_TIME_IN, 0, 12, OPT_GET_READ, true),
    sendRange(API_OPT_TIME_OUT, 0, 11, OPT_GET_READ, true),
    readOnly(1114),
    readOnly(1115),
    readOnly(1117),
    sendAny(1119, OPT_GET_UNKNOWN),
    sendRange(1120, 0, 2),
    sendRange(1121, 0, 0, OPT_GET_READ, true),
    sendRange(1122, 0, 100, OPT_GET_READ, true),
    row(API_OPT_ENGINE_TEXT, OPT_SET_TEXT, OPT_ANY, 0, 0, true, OPT_GET_TEXT),
    row(API_OPT_ENGINE_PAIR, OPT_SET_PAIR, OPT_ANY, 0, 0, false, OPT_GET_PAIR),
    sendRange(1125, 0, 1, OPT_GET_READ, true),
    sendAny(API_OPT_CURSOR_COMMIT, OPT_GET_LOCAL),
    row(API_OPT_KEEP_INT, OPT_SET_LOCAL, OPT_RANGE, 0, 1, false, OPT_GET_LOCAL),
    sendAny(API_OPT_TRACE, OPT_GET_UNKNOWN),
    row(API_OPT_CONNECT_MODE, OPT_SET_LOCAL, OPT_RANGE, 0, 2, false, OPT_GET_LOCAL, true),
    row(API_OPT_SHUTDOWN, OPT_SET_LOCAL, OPT_RANGE, 0, 1, false, OPT_GET_LOCAL, true),
    row(API_OPT_VERBOSE, OPT_SET_LOCAL, OPT_RANGE, 0, 1, false, OPT_GET_UNKNOWN),
    row(API_OPT_FORMATS, OPT_SET_SEND, OPT_FORMATS, 0, 0, true, OPT_GET_READ),
    sendRange(1406, 0, 1),
    sendRange(1407, 0, 1, OPT_GET_UNKNOWN),
    readOnly(1408),
};

// Its option field is 0, not the number asked for, so a caller that reports the option must use
// its own number.
constexpr OptRow kUnknown = row(0, OPT_SET_UNKNOWN, OPT_ANY, 0, 0, false, OPT_GET_UNKNOWN);

}  // namespace

// The reference is to a constant that lives as long as the program, so it may be kept.
const OptRow& apiOptRow(int option) {
    for (const OptRow& r : kRows) {
        if (r.option == option) return r;
    }
    return kUnknown;
}
