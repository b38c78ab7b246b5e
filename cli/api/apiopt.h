// Connection options: those the CDCB keeps, those the engine keeps (request
// kinds 14 and 15), and those that are both sent and remembered.
#pragma once
#include <cstdint>

struct CDCB;

// Option numbers of this system beyond ODBC's.
enum ApiConnOption : int {
    API_OPT_AUTOCOMMIT = 102,
    API_OPT_LOGIN_TIMEOUT = 103,
    API_OPT_TXN_ISOLATION = 108,
    API_OPT_LOCK_TIMEOUT = 1107,
    API_OPT_DATE_IN = 1110,
    API_OPT_DATE_OUT = 1111,
    API_OPT_TIME_IN = 1112,
    API_OPT_TIME_OUT = 1113,
    API_OPT_ENGINE_TEXT = 1123,
    API_OPT_ENGINE_PAIR = 1124,
    API_OPT_CURSOR_COMMIT = 1126,
    API_OPT_KEEP_INT = 1127,
    API_OPT_TRACE = 1401,
    API_OPT_CONNECT_MODE = 1402,
    API_OPT_SHUTDOWN = 1403,
    API_OPT_VERBOSE = 1404,
    API_OPT_FORMATS = 1405,
};

// Longest text of option 1123 (the engine holds 80 bytes with the
// terminator), and the size of its answer.
constexpr int API_OPT_TEXT_MAX = 79;
constexpr int API_OPT_TEXT_SIZE = 80;

// Sets an option. value is a number (its low 32 bits count) or, for 1123, the
// address of a zero-terminated text and, for 1124, of two 32-bit values.
// 5103, 5312 unknown option, 5328 not capable, 5308 a value outside the
// option's set, a call-state refusal, or the engine's code.
int apiSetConnectOption(CDCB* cdcb, int option, std::uintptr_t value);

// Reads an option into out when out is not null: 4 bytes, the 80-byte text
// of 1123, or the two 32-bit values of 1124. Codes as apiSetConnectOption's;
// an engine option of a connection that is not open answers 5305 (25350
// when lost) without a request.
int apiGetConnectOption(CDCB* cdcb, int option, void* out);

// The six format words packed as option 1405 carries them (word n in bits
// 4n to 4n+3), and unpacked into the CDCB.
std::int32_t apiPackFormats(const CDCB* cdcb);
void apiUnpackFormats(CDCB* cdcb, std::uint32_t packed);
