// Inside the built-in functions: reading argument cells of the declared
// kinds, handing results to the frame, and the code of every built-in for
// the function table.
#pragma once
#include <cstdint>

#include "sql/ex/exfn.h"
#include "ut/src/utdec.h"
#include "ut/src/utval.h"

// A date or time result that cannot be formed: one step beyond the valid
// range, so that storing or converting it fails and not the function.
constexpr std::int32_t EX_DATE_OVERFLOW = 3652062;
constexpr std::int32_t EX_TIME_OVERFLOW = 864000001;

// The longest text a value cell can carry.
constexpr std::int64_t EX_TEXT_MAX = 32767;

inline bool exIsNull(const ValueCell& c) { return c.kind == VK_NULL; }

// Argument readers: false when the cell is not of the kind (the function
// then answers 6104). An INT of 2 bytes is read as such; a FLT of 4 bytes as
// the float it is; a text is CHAR or BIN bytes.
bool exArgInt(const ValueCell& c, std::int32_t* out);
bool exArgDouble(const ValueCell& c, double* out);
bool exArgText(const ValueCell& c, const char** text, std::int32_t* length);
bool exArgDec(const ValueCell& c, PackedDecimal* out);

// Results. exReturnCell hands a cell as it is (an argument "unchanged").
int exReturnCell(ValueCell* args, const ValueCell& c);
int exReturnNull(ValueCell* args);
int exReturnInt(ValueCell* args, std::int32_t v);
int exReturnDouble(ValueCell* args, double v);
int exReturnDec(ValueCell* args, const PackedDecimal& d);
// A CHAR result of length bytes copied from text; 8325 (ERR_PD_OVERFLOW)
// when length is beyond what a value holds.
int exReturnText(ValueCell* args, const char* text, std::int64_t length);
// length bytes of scratch from the frame's pool for a text result; 8325
// when the length is beyond what a value holds, else the pool's code.
int exTextAlloc(ValueCell* args, std::int64_t length, char** out);

// White space as the C locale classifies it: blank, tab, LF, VT, FF, CR.
inline bool exIsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The services of the frame's evaluation context: 8304 (ERR_PD_INVALID_OPD)
// for a context that is neither a statement nor a scan; 6104 when its kind
// has no services installed.
int exFnServicesOf(ValueCell* args, const ExFnServices** services, void** context);
// The clock installed with exFnSetTimeOfDay, or null.
ExTimeOfDayFn exFnTimeOfDay();
// The host clock that CURDATE and CURTIME read (the system's real-time clock
// unless a test installs another; null restores it).
void exFnSetHostClock(ExTimeOfDayFn fn);
ExTimeOfDayFn exFnHostClock();

// ---------------------------------------------------------------------------
// The built-ins, by family.
#define EX_FN(name) int name(int count, ValueCell* args)

// Dates and times
EX_FN(exFnAddDays); EX_FN(exFnAddHours); EX_FN(exFnAddMins); EX_FN(exFnAddMonths); EX_FN(exFnAddSecs);
EX_FN(exFnAddYears); EX_FN(exFnCurdate); EX_FN(exFnCurtime); EX_FN(exFnDate); EX_FN(exFnDatepart);
EX_FN(exFnDayname); EX_FN(exFnDayofmonth); EX_FN(exFnDayofweek); EX_FN(exFnDayofyear);
EX_FN(exFnDaysBetween); EX_FN(exFnHms); EX_FN(exFnHour); EX_FN(exFnInvdate); EX_FN(exFnInvtime);
EX_FN(exFnInvtimestamp); EX_FN(exFnLastDay); EX_FN(exFnMdy); EX_FN(exFnMinute); EX_FN(exFnMonth);
EX_FN(exFnMonthname); EX_FN(exFnNextDay); EX_FN(exFnNow); EX_FN(exFnQuarter); EX_FN(exFnSecond);
EX_FN(exFnSecsBetween); EX_FN(exFnTbeg15); EX_FN(exFnTbeg30); EX_FN(exFnTbeg5); EX_FN(exFnTbeg60);
EX_FN(exFnTimepart); EX_FN(exFnTimestampadd); EX_FN(exFnTimestampdiff); EX_FN(exFnWeek); EX_FN(exFnYear);

// System
EX_FN(exFnDatabase); EX_FN(exFnFilelen); EX_FN(exFnFilename); EX_FN(exFnSqlch18null);
EX_FN(exFnSqlch8null); EX_FN(exFnSqllength); EX_FN(exFnSqlprecision); EX_FN(exFnSqlradix);
EX_FN(exFnSqlscale); EX_FN(exFnSqlsdt2name); EX_FN(exFnSqludfparam); EX_FN(exFnUncname); EX_FN(exFnUser);

// Strings
EX_FN(exFnAscii); EX_FN(exFnChar); EX_FN(exFnConcat); EX_FN(exFnDifference); EX_FN(exFnInsert);
EX_FN(exFnLcase); EX_FN(exFnLeft); EX_FN(exFnLength); EX_FN(exFnLocate); EX_FN(exFnLtrim);
EX_FN(exFnRepeat); EX_FN(exFnReplace); EX_FN(exFnRight); EX_FN(exFnRtrim); EX_FN(exFnSoundex);
EX_FN(exFnSpace); EX_FN(exFnSubstring); EX_FN(exFnUcase);

// Numbers
EX_FN(exFnAbs); EX_FN(exFnAcos); EX_FN(exFnAsin); EX_FN(exFnAtan); EX_FN(exFnAtan2); EX_FN(exFnAtof);
EX_FN(exFnCeiling); EX_FN(exFnCos); EX_FN(exFnCosh); EX_FN(exFnCot); EX_FN(exFnDegrees); EX_FN(exFnExp);
EX_FN(exFnFix); EX_FN(exFnFloor); EX_FN(exFnFrexpe); EX_FN(exFnFrexpm); EX_FN(exFnFtoa); EX_FN(exFnHypot);
EX_FN(exFnLdexp); EX_FN(exFnLog); EX_FN(exFnLog10); EX_FN(exFnMod); EX_FN(exFnModfi); EX_FN(exFnModfm);
EX_FN(exFnPi); EX_FN(exFnPow); EX_FN(exFnRadians); EX_FN(exFnRand); EX_FN(exFnRound); EX_FN(exFnSign);
EX_FN(exFnSin); EX_FN(exFnSinh); EX_FN(exFnSqrt); EX_FN(exFnTan); EX_FN(exFnTanh);

#undef EX_FN
