// The options stored for a database in its section of qvdba.ini, read
// through the client's configuration reader, and the four of them that
// every new registered connection takes.
#include "dbutil/dbopt.h"
#include "dbutil/dbreg.h"
#include "ut/src/utcfg.h"

namespace {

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
