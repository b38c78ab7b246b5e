// The options stored for a database in its section of qvdba.ini, read
// through the client's configuration reader, and the four of them that
// every new registered connection takes.
#include "dbutil/dbreg.h"
#include "ut/src/utcfg.h"

namespace {

constexpr const char* DBA_FILE = "qvdba.ini";
constexpr int OPTION_TYPE_INTEGER = 0;
constexpr int OPTION_TYPE_TEXT = 2;
constexpr int OPTION_TEXT_SIZE = 80;
constexpr int ERR_OPTION_RANGE = -2;
constexpr int ERR_OPTION = -4;

// One key of the section: type 0 a 32-bit integer, 2 an 80-byte text, 1
// reads nothing. 0, -2 for a type out of range, -4 for a missing file,
// section or key and a failed read or close.
int ReadDbaOption(const char* section, const char* key, int type, void* out) {
    if (type < OPTION_TYPE_INTEGER || type > OPTION_TYPE_TEXT) return ERR_OPTION_RANGE;
    ConfigFile cf = {};
    if (proc_file_open(&cf, DBA_FILE, section, "r") != 0) return ERR_OPTION;
    int rc = 0;
    if (type == OPTION_TYPE_INTEGER)
        rc = proc_get_para(&cf, nullptr, key, out, CFG_INT, 4);
    else if (type == OPTION_TYPE_TEXT)
        rc = proc_get_para(&cf, nullptr, key, out, CFG_TEXT, OPTION_TEXT_SIZE);
    // Type 1 reads no value: the output stays as it was.
    int closed = proc_file_close(&cf);
    return rc != 0 || closed != 0 ? ERR_OPTION : 0;
}

struct AppliedOption {
    const char* key;
    UWORD option;
    bool captured;                // set through SetConnectOption, else directly
    SDWORD (*value)(SDWORD stored);
};

const AppliedOption kApplied[] = {
    {"AutoCmt", SQL_AUTOCOMMIT, true, [](SDWORD v) -> SDWORD { return v == 1 ? 1 : 0; }},
    // Browse mode 1 reads uncommitted rows; anything else is serializable.
    {"BwsMode", SQL_TXN_ISOLATION, true, [](SDWORD v) -> SDWORD { return v == 1 ? 1 : 8; }},
    {"TimeOut", 1107, false, [](SDWORD v) { return v; }},
    {"CTimeOut", SQL_LOGIN_TIMEOUT, false, [](SDWORD v) { return v; }},
};

}  // namespace

void ApplyDbaOptions(OpenDatabase* db) {
    for (const AppliedOption& o : kApplied) {
        SDWORD stored = 0;
        if (ReadDbaOption(db->name, o.key, OPTION_TYPE_INTEGER, &stored) != 0) continue;
        SDWORD current = 0;
        if (GetConnectOption(db->connection, o.option, &current) != SQL_SUCCESS || current == stored) continue;
        // The results are not looked at: a connection keeps working with the
        // options it has.
        const auto value = static_cast<UPTRWORD>(static_cast<UDWORD>(o.value(stored)));
        if (o.captured)
            SetConnectOption(db->connection, o.option, value);
        else
            SQLSetConnectOption(db->connection, o.option, value);
    }
}
