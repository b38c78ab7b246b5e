// Writing the fields of a catalog row image by column number: each field at
// the offset its table's row gives, never beyond the column's own width.
#pragma once
#include <cstdint>
#include <cstring>

#include "eng/engut/engoid.h"
#include "sql/sca/scacat.h"
#include "ut/src/utval.h"

// Text blank-padded (pad ' ') or NUL-padded (pad 0) to the column's width,
// cut at its NUL or the width.
inline void scaPutText(unsigned char* row, const SysCatRow& t, int col, const char* text, char pad = ' ') {
    const int off = scaColumnOffset(t, col);
    const int len = scaColumnLen(t, col);
    if (off < 0) return;
    std::memset(row + off, pad, static_cast<std::size_t>(len));
    if (text != nullptr) std::memcpy(row + off, text, strnlen(text, static_cast<std::size_t>(len)));
}
// An integer in the column's width (2 or 4 bytes).
inline void scaPutInt(unsigned char* row, const SysCatRow& t, int col, std::int32_t v) {
    const int off = scaColumnOffset(t, col);
    if (off < 0) return;
    if (scaColumnLen(t, col) == 2) lePut16(row + off, static_cast<std::uint16_t>(v));
    else if (scaColumnLen(t, col) == 4) lePut32(row + off, static_cast<std::uint32_t>(v));
}
inline std::int32_t scaGetInt(const unsigned char* row, const SysCatRow& t, int col) {
    const int off = scaColumnOffset(t, col);
    if (off < 0) return 0;
    if (scaColumnLen(t, col) == 2) return static_cast<std::int16_t>(leGet16(row + off));
    if (scaColumnLen(t, col) == 4) return static_cast<std::int32_t>(leGet32(row + off));
    return 0;
}
inline void scaPutOid(unsigned char* row, const SysCatRow& t, int col, const OID& o) {
    const int off = scaColumnOffset(t, col);
    if (off >= 0 && scaColumnLen(t, col) == OID_SIZE) oidEncode(o, row + off);
}
inline OID scaGetOid(const unsigned char* row, const SysCatRow& t, int col) {
    const int off = scaColumnOffset(t, col);
    return off >= 0 && scaColumnLen(t, col) == OID_SIZE ? oidDecode(row + off) : OID{};
}
// n raw bytes (at most the column's width).
inline void scaPutBytes(unsigned char* row, const SysCatRow& t, int col, const void* bytes, int n) {
    const int off = scaColumnOffset(t, col);
    const int len = scaColumnLen(t, col);
    if (off < 0) return;
    std::memset(row + off, 0, static_cast<std::size_t>(len));
    std::memcpy(row + off, bytes, static_cast<std::size_t>(n < len ? n : len));
}
// A creation time stamp: u32 seconds since 1970, u32 microseconds.
struct ScaTime {
    std::uint32_t sec;
    std::uint32_t usec;
};
inline void scaPutTime(unsigned char* row, const SysCatRow& t, int col, const ScaTime& when) {
    unsigned char b[8];
    lePut32(b, when.sec);
    lePut32(b + 4, when.usec);
    scaPutBytes(row, t, col, b, 8);
}
// The current time; 0, or 6104 when the clock cannot be read.
int scaNow(ScaTime* out);

// DATA_TYPE, TYPE_NAME, PRECISION, SCALE and RADIX of a SYSCOLUMN row image
// from the type-information table for a column of code sdt and length len
// (a DECIMAL keeps the precision and scale the row holds). false when the
// code has no entry.
bool scaDescribeColumnType(unsigned char* colRow, int sdt, int len);
