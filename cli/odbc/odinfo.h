// Driver information: the information table that SQLGetInfo answers from,
// the function table of SQLGetFunctions, and the ODBC type, precision and
// scale by which the describe calls report an engine column type.
#pragma once
#include <cstdint>
#include <span>

enum InfoKind : std::uint16_t {
    INFO_NOT_CAPABLE = 0,
    INFO_U16 = 1,
    INFO_U32 = 2,
    INFO_TEXT = 3,
};

struct InfoRow {
    std::uint16_t type;   // ODBC information type
    std::uint16_t kind;   // InfoKind
    std::uint32_t number; // INFO_U16 and INFO_U32
    const char* text;     // INFO_TEXT
};

// The 106 rows of the information table.
std::span<const InfoRow> apiInfoTable();

// The flag of a function number 0-72 (false outside).
bool apiFunctionExists(int fn);

// The ODBC SQL type, precision and scale of an SDT with its declared length,
// precision and scale. 0, or 5301 for an SDT outside 0-15 (outs untouched).
// Null outs are not written.
int apiSqlTypeAttr(int sdt, std::int32_t length, std::int32_t precision, std::int16_t scale,
                   std::int16_t* sqlType, std::int32_t* outPrecision, std::int16_t* outScale);
