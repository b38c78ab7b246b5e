// The two built-in type tables: SQL types by SDT code, and the 16 rows of the
// SYSTYPEINFO catalog table.
#pragma once
#include <cstdint>

#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

struct SqlTypeRow {
    std::int16_t sdt;       // -1 ends the table
    std::int16_t odbcType;
    std::int32_t length;    // 0: the column declares it
    const char* name;
    std::int32_t precision; // -2: taken from the column
    std::int16_t scale;     // -1: none
    std::int16_t radix;     // -1: none
};

// 17 rows and an end row whose SDT is -1.
extern const SqlTypeRow SqlTypeTable[18];

// One SYSTYPEINFO row; its stored image is 112 bytes (utTypeInfoImage).
struct TypeInfoRow {
    const char* name;
    std::int16_t odbcType;
    std::int32_t precision;
    const char* prefix;
    const char* suffix;
    const char* createParams;
    std::int16_t nullable;
    std::int16_t caseSensitive;
    std::int16_t searchable;
    std::int16_t unsignedAttr;
    std::int16_t money;
    std::int16_t autoIncrement;
    const char* localName;
    std::int16_t minScale;
    std::int16_t maxScale;
};

extern const TypeInfoRow TypeInfoRows[16];
constexpr int TYPE_INFO_IMAGE_SIZE = 112;

// The SQL type name of an SDT code (0-16) into buffer (at least 14 bytes).
void utSdtName(int sdt, char* buffer);

// The first SqlTypeTable row of an SDT; for SDT 0 and 4 the length must match
// too. nullptr when there is none.
const SqlTypeRow* utSqlTypeRow(int sdt, int length);

// One 16-bit attribute of a type-information row widened into *out:
// 1 unsigned, 2 case sensitive, 3 searchable, 4 maximum scale; others store
// nothing.
void utTypeInfoField(int selector, const TypeInfoRow* row, std::int32_t* out);

// The 112-byte little-endian image of a type-information row, as the catalog
// stores it.
void utTypeInfoImage(const TypeInfoRow* row, unsigned char out[TYPE_INFO_IMAGE_SIZE]);

// Copies "QUILLON" into buffer; returns 0.
int utServerKind(char* buffer);

// Forms a type code; 8335 when the number does not fit in 12 bits.
int utTypeCode(std::uint16_t kind, int num, TypeCode* out);
