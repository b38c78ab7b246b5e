// Cursor names (request kind 7) and statement options (kinds 19 and 20):
// the client keeps each statement's name for SQLGetCursorName and for the
// lookup of a positioned statement's cursor, the engine keeps them unique
// per connection; of the statement options only SQL_NOSCAN is accepted
// among ODBC's, and the vendor options 1101-1106 reach the engine's plan
// text, the last inserted row and a backup's journal file list.
#pragma once
#include <cstdint>

struct CCMD;

// The vendor statement options.
constexpr int API_OPT_INSERT_WORD = 1101;   // get: the engine's word of the last insert
constexpr int API_OPT_ROW_ID = 1102;        // get: the current row's id, or the last inserted row's
constexpr int API_OPT_JOURNAL_FILES = 1103; // get: an incremental backup's journal files
constexpr int API_OPT_PLAN = 1104;          // set and get: the engine's plan text on (1) or off (0)
constexpr int API_OPT_PLAN_TEXT = 1105;     // get: the plan text of the last prepare, terminated
constexpr int API_OPT_PLAN_LENGTH = 1106;   // get: the plan text's length from the last prepare

// name of length bytes (SQL_NTS: terminated), at most 18 characters, becomes
// the statement's cursor name on both sides. 5308 null name, 5311 too long
// (": 18 " as text), 5327 another negative length; the engine's 6103 when
// another statement of the connection has the name (nothing changes).
int apiSetCursorName(CCMD* stmt, const unsigned char* name, std::int16_t length);

// The cursor name up to its first blank, terminated, into buffer of length
// bytes (may be null); *outLength (may be null) its length. 64 when cut;
// 5327 for a negative length.
int apiGetCursorName(CCMD* stmt, unsigned char* buffer, std::int16_t length, std::int16_t* outLength);

int apiSetStmtOption(CCMD* stmt, int option, std::uint32_t value);

// target receives: 4 bytes for 1101, 1104 and 1106; 8 for 1102; the plan
// text and a terminator for 1105 (at most the length 1106 gives, plus 1);
// for 1103 the count and the third word (4 bytes each) and the 80-byte
// entries, its first 4 bytes giving its size on the way in.
int apiGetStmtOption(CCMD* stmt, int option, void* target);
