// The range checks of computed dates, times and timestamps that value
// programs call before the value is stored.
#include "sql/ex/exstorechk.h"

#include <cstring>

#include "sql/ex/excvtstep.h"
#include "sql/ex/exfnint.h"
#include "ut/src/utdate.h"
#include "ut/src/uterrno.h"

namespace {

int checkDate(int count, ValueCell* args) {
    std::int32_t d = 0;
    if (count != 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    if (!exArgInt(args[0], &d)) return ERR_SQL_INTERNAL;
    if (utCheckDays(d) != 0) return ERR_DATA_CVT_OVERFLOW;
    return exReturnCell(args, args[0]);
}

int checkTime(int count, ValueCell* args) {
    std::int32_t t = 0;
    if (count != 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    if (!exArgInt(args[0], &t)) return ERR_SQL_INTERNAL;
    if (utCheckTime(t) != 0) return ERR_DATA_CVT_OVERFLOW;
    return exReturnCell(args, args[0]);
}

// A timestamp is its day number and the fraction of that day: the day part
// decides, as it does for a decimal stored into a TIMESTAMP column.
int checkTimestamp(int count, ValueCell* args) {
    PackedDecimal ts{};
    std::int32_t day = 0;
    if (count != 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    if (!exArgDec(args[0], &ts)) return ERR_SQL_INTERNAL;
    if (exDecToDay(&ts, &day) != 0) return ERR_DATA_CVT_OVERFLOW;
    return exReturnCell(args, args[0]);
}

}  // namespace

UtFunction exStoreCheckFunction(int sdt) {
    switch (sdt) {
    case SDT_DATE: return checkDate;
    case SDT_TIME: return checkTime;
    case SDT_TIMESTAMP: return checkTimestamp;
    default: return nullptr;
    }
}

const char* exStoreCheckName(int sdt) {
    switch (sdt) {
    case SDT_DATE: return "(check-date)";
    case SDT_TIME: return "(check-time)";
    case SDT_TIMESTAMP: return "(check-timestamp)";
    default: return nullptr;
    }
}

bool exStoreCheckNamed(const char* name, int length, std::int32_t* index) {
    int n = 0;
    while (n < length && name[n] != '\0' && name[n] != ' ') ++n;
    for (const int sdt : {SDT_DATE, SDT_TIME, SDT_TIMESTAMP}) {
        const char* own = exStoreCheckName(sdt);
        if (std::strlen(own) == static_cast<std::size_t>(n) && std::memcmp(own, name, static_cast<std::size_t>(n)) == 0)
            return exStoreCheckIndex(sdt, index) == 0;
    }
    return false;
}

int exStoreCheckIndex(int sdt, std::int32_t* index) {
    UdfDesc d{};
    d.fn = exStoreCheckFunction(sdt);
    if (d.fn == nullptr) return ERR_SQL_INTERNAL;
    // A DEC of precision 0 keeps the value's own digits; the program's
    // target type brings it to the column's afterwards.
    const UdfTypeEntry type = sdt == SDT_TIMESTAMP ? UdfTypeEntry{0, 0, VK_DEC, DEC_BUF_SIZE}
                                                   : UdfTypeEntry{0, 0, VK_INT, 4};
    d.types[0] = type;
    d.types[UDF_RESULT_ENTRY] = type;
    // An equal descriptor is handed out again: the table holds each check
    // once however many statements ask.
    return utFnAddDesc(&d, index);
}
