// Read-back and conversion of the ClearBook tables' rows.
#include "authoring/db/cbrowread.h"

#include <cmath>

// Fetches the row a caller has just written and turns column texts into numbers. End and Fetch run
// only when the step before them succeeded, and a row with too few columns counts as a failure.
bool CbReadBack(DbSession& s, std::string_view text, const std::string& oid, int msgId, std::string_view suffix,
                std::size_t columns, DbRow* row) {
    DbCall c(s);
    c.Open(text);
    RETCODE rc = c.Params({DbParam::Text(oid)});
    if (DbParamOk(rc)) rc = c.End();
    if (DbOk(rc)) rc = c.Fetch(row);
    if (rc == 0 && row->size() >= columns) return true;
    c.Close();
    DbReport(s, msgId, suffix);
    return false;
}

std::int32_t CbIntOf(std::string_view text, std::int32_t fallback) {
    std::int32_t v = 0;
    if (DbTextToInt(text, &v)) return v;
    double d = 0;
    // The range is tested before the cast, since casting a double outside int32 is undefined.
    // Fractions are dropped toward zero: -2.9 gives -2.
    if (DbTextToReal(text, &d) && std::isfinite(d) && d >= INT32_MIN && d <= INT32_MAX)
        return static_cast<std::int32_t>(std::trunc(d));
    return fallback;
}

double CbRealOf(std::string_view text, double fallback) {
    double d = 0;
    return DbTextToReal(text, &d) ? d : fallback;
}
