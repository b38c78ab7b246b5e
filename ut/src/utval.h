// Typed values: value kinds, type codes, the 16-byte value cell and the SQL
// data type codes that every library of the system shares.
#pragma once
#include <cstdint>
#include <cstring>

// Value kinds live in the top four bits of a 16-bit word.
enum ValueKind : std::uint16_t {
    VK_BIN = 0x0000,
    VK_CHAR = 0x1000,
    VK_INT = 0x2000,
    VK_FLT = 0x3000,
    VK_OID = 0x4000,
    VK_BLOB = 0x5000,
    VK_DEC = 0x6000,
    VK_NULL = 0xF000,
};

constexpr std::uint16_t VK_MASK = 0xF000;
constexpr std::uint16_t TC_NUM_MASK = 0x0FFF;
constexpr int TC_MAX_NUM = 4095;

// A type code: kind in bits 12-15, a length or an end offset in bits 0-11.
using TypeCode = std::uint16_t;

constexpr std::uint16_t tcKind(TypeCode tc) { return tc & VK_MASK; }
constexpr int tcNum(TypeCode tc) { return tc & TC_NUM_MASK; }
constexpr TypeCode tcMake(std::uint16_t kind, int num) {
    return static_cast<TypeCode>((kind & VK_MASK) | (num & TC_NUM_MASK));
}

// The value cell of the executor, the built-in functions and the conversions.
// Payload: INT a 32-bit word; FLT a float (length 4) or double (length 8);
// DEC the packed decimal itself; CHAR, BIN, OID, BLOB a pointer to length
// bytes in the pool of whoever made the cell; NULL nothing. The payload is not
// aligned for a pointer or a double, so it is read and written by copy.
struct ValueCell {
    std::uint16_t kind;
    std::int16_t length;
    unsigned char payload[12];
};
static_assert(sizeof(ValueCell) == 16, "a value cell is 16 bytes");

inline std::int32_t vcInt(const ValueCell& c) {
    std::int32_t v;
    std::memcpy(&v, c.payload, 4);
    return v;
}
inline void vcSetInt(ValueCell& c, std::int32_t v, std::int16_t len = 4) {
    c.kind = VK_INT;
    c.length = len;
    std::memcpy(c.payload, &v, 4);
}
inline double vcDouble(const ValueCell& c) {
    if (c.length == 4) {
        float f;
        std::memcpy(&f, c.payload, 4);
        return f;
    }
    double d;
    std::memcpy(&d, c.payload, 8);
    return d;
}
inline void vcSetDouble(ValueCell& c, double d) {
    c.kind = VK_FLT;
    c.length = 8;
    std::memcpy(c.payload, &d, 8);
}
inline void vcSetFloat(ValueCell& c, float f) {
    c.kind = VK_FLT;
    c.length = 4;
    std::memcpy(c.payload, &f, 4);
}
inline const unsigned char* vcPtr(const ValueCell& c) {
    const unsigned char* p;
    std::memcpy(&p, c.payload, sizeof p);
    return p;
}
inline void vcSetPtr(ValueCell& c, std::uint16_t kind, const void* p, std::int16_t len) {
    c.kind = kind;
    c.length = len;
    std::memcpy(c.payload, &p, sizeof p);
}
inline void vcSetNull(ValueCell& c) {
    c.kind = VK_NULL;
    c.length = 0;
    std::memset(c.payload, 0, sizeof c.payload);
}

// SQL data type codes of columns, host variables and constants.
enum Sdt : std::int16_t {
    SDT_INT = 0,
    SDT_BIN = 1,
    SDT_CHR = 2,
    SDT_VAR = 3,
    SDT_FLT = 4,
    SDT_DEC = 5,
    SDT_TID = 6,
    SDT_TIMESTAMP = 7,
    SDT_DATE = 8,
    SDT_MON = 9,
    SDT_LCHR = 10,
    SDT_LBIN = 11,
    SDT_TIME = 12,
    SDT_NULL = 13,
    SDT_FILE = 14,
    SDT_SERIAL = 15,
    SDT_DEFAULT = 16,
};
