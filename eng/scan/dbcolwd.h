// The type-and-length words with which a delivered row is described to its
// receiver, one per projected column, and the flags that say whether the
// row's values can be copied as they are.
#pragma once
#include <cstdint>

struct db_act;

// Flags of dbColWords.
constexpr std::uint32_t COLW_NULL = 1;     // a projected column is absent or NULL
constexpr std::uint32_t COLW_SHORT = 2;    // a value is shorter than expected
constexpr std::uint32_t COLW_LONG = 4;     // a value is longer than expected

// Words of a computed column before its value is known, of a NULL, of the OID.
constexpr std::uint16_t COLW_COMPUTED = 0x7000;
constexpr std::uint16_t COLW_NULLWORD = 0xF000;
constexpr std::uint16_t COLW_OIDWORD = 0x4008;

// For i in 0..count-1, column c = proj[i] (or i + 1 without a list): a
// column beyond the record's last or stored NULL gives 0xF000 and flag 1;
// column 0 (the row's OID) 0x4008; 255 (a computed column) 0x7000; any
// other the record's kind of c with its length. With expected words the
// low 12 bits are compared (flag 4 when the expected length is smaller, 2
// when larger). With *out the words are written there little-endian and
// *out advances past them. Always 0.
int dbColWords(db_act* act, unsigned char** out, const std::uint16_t* expected, const unsigned char* dir, int count,
               const std::uint8_t* proj, std::uint32_t* flags);
