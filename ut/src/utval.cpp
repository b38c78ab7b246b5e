/*
 * Holds the constant tables that describe the SQL data types and the small lookups over them. A
 * type code leads to a name by direct indexing, or to an SqlTypeTable row by a scan that also
 * weighs the length where one code covers two types. TypeInfoRows is separate: a caller picks a
 * row, reads single attributes from it with utTypeInfoField, or turns it into a fixed byte image
 * with utTypeInfoImage. The functions keep no state, and the caller supplies the output buffers,
 * which must be large enough because no size is passed.
 */
#include "ut/src/utval.h"

#include <cstring>

#include "ut/src/utsdt.h"

namespace {

// Indexed directly by the SDT_ code, so the order must follow the enum; codes 13 and 16 share the
// name "UNKNOW".
const char* const kSdtNames[17] = {
    "INTEGER", "BINARY", "CHAR",          "VARCHAR", "FLOAT",  "DECIMAL", "OID",    "TIMESTAMP", "DATE",
    "MONEY",   "LONGVARCHAR", "LONGVARBINARY", "TIME", "UNKNOW", "FILE",    "SERIAL", "UNKNOW",
};

}  // namespace

// The row with code -1 ends the scan in utSqlTypeRow and must stay last. SDT_INT and SDT_FLT each
// have two rows that differ in their length.
const SqlTypeRow SqlTypeTable[18] = {
    {SDT_INT, 5, 2, "SMALLINT", 5, 0, 10},
    {SDT_INT, 4, 4, "INTEGER", 10, 0, 10},
    {SDT_SERIAL, 4, 4, "SERIAL", 10, 0, 10},
    {SDT_BIN, -2, 0, "BINARY", -2, -1, -1},
    {SDT_CHR, 1, 0, "CHAR", -2, -1, -1},
    {SDT_VAR, 12, 0, "VARCHAR", -2, -1, -1},
    {SDT_FLT, 7, 4, "FLOAT", 7, -1, 10},
    {SDT_FLT, 8, 8, "DOUBLE", 15, -1, 10},
    {SDT_DEC, 3, 0, "DECIMAL", -2, 0, 10},
    {SDT_TID, -2, 8, "OID", -2, -1, -1},
    {SDT_TIMESTAMP, 11, 0, "TIMESTAMP", 17, 10, -1},
    {SDT_TIME, 10, 0, "TIME", 8, -1, -1},
    {SDT_DATE, 9, 0, "DATE", 10, -1, -1},
    {SDT_MON, 0, 0, "MONEY", -2, -1, 10},
    {SDT_LCHR, -1, 0, "LONG VARCHAR", -2, -1, -1},
    {SDT_LBIN, -4, 0, "LONG VARBINARY", -2, -1, -1},
    {SDT_FILE, -1, 0, "FILE", -2, -1, -1},
    {-1, 0, 0, "", 0, 0, 0},
};

// name, ODBC type, precision, prefix, suffix, create parameters, nullable, case
// sensitive, searchable, unsigned, money, auto increment, local name, min and
// max scale.
const TypeInfoRow TypeInfoRows[16] = {
    {"CHAR", 1, 3990, "'", "'", "length", 1, 1, 3, 0, 0, 0, "", 0, 0},
    {"INTEGER", 4, 10, "", "", "", 1, 0, 2, 0, 0, 0, "", 0, 0},
    {"SMALLINT", 5, 5, "", "", "", 1, 0, 2, 0, 0, 0, "", 0, 0},
    {"FLOAT", 7, 7, "", "", "", 1, 0, 2, 0, 0, 0, "", 0, 0},
    {"DOUBLE", 8, 15, "", "", "", 1, 0, 2, 0, 0, 0, "", 0, 0},
    {"VARCHAR", 12, 3990, "'", "'", "max length", 1, 1, 3, 0, 0, 0, "", 0, 0},
    {"LONG VARCHAR", -1, -4, "'", "'", "", 1, 1, 0, 0, 0, 0, "", 0, 0},
    {"BINARY", -2, 3990, "'", "'X", "length", 1, 0, 2, 0, 0, 0, "", 0, 0},
    {"LONG VARBINARY", -4, -4, "'", "'X", "", 1, 0, 0, 0, 0, 0, "", 0, 0},
    {"OID", -2, 8, "'", "'X", "", 1, 0, 2, 0, 0, 0, "", 0, 0},
    {"DATE", 9, 11, "'", "'d", "", 1, 0, 2, 0, 0, 0, "", 0, 0},
    {"TIME", 10, 15, "'", "'t", "", 1, 0, 2, 0, 0, 0, "", 0, 0},
    {"FILE", -6, 80, "'", "'", "", 1, 1, 0, 0, 0, 0, "", 0, 0},
    {"DECIMAL", 3, 17, "", "", "precision,scale", 1, 0, 2, 0, 1, 0, "", 0, 17},
    {"TIMESTAMP", 11, 27, "'", "'ts", "", 1, 0, 2, 0, 0, 0, "", 0, 3},
    {"SERIAL", 4, 10, "", "", "", 1, 0, 2, 0, 0, 1, "", 0, 0},
};

// The buffer needs at least 14 bytes, for "LONGVARBINARY" and its terminator. A code outside 0 to
// 16 gives "UNKNOW" instead of indexing past the table.
void utSdtName(int sdt, char* buffer) {
    const char* name = (sdt >= 0 && sdt <= 16) ? kSdtNames[sdt] : "UNKNOW";
    std::strcpy(buffer, name);
}

const SqlTypeRow* utSqlTypeRow(int sdt, int length) {
    for (const SqlTypeRow* r = SqlTypeTable; r->sdt != -1; ++r) {
        if (r->sdt != sdt) continue;
        // Length decides only for these two codes: SDT_INT with 2 finds SMALLINT and with 8 finds
        // nothing, while SDT_VAR with 30 matches although its row says 0.
        if ((sdt == SDT_INT || sdt == SDT_FLT) && r->length != length) continue;
        return r;
    }
    return nullptr;
}

// An unlisted selector leaves *out as it was, so a caller that needs a defined result must set it
// beforehand.
void utTypeInfoField(int selector, const TypeInfoRow* row, std::int32_t* out) {
    switch (selector) {
        case 1: *out = row->unsignedAttr; break;
        case 2: *out = row->caseSensitive; break;
        case 3: *out = row->searchable; break;
        case 4: *out = row->maxScale; break;
        default: break;
    }
}

// The buffer needs at least 8 bytes, terminator included.
int utServerKind(char* buffer) {
    std::strcpy(buffer, "QUILLON");
    return 0;
}

int utTypeCode(std::uint16_t kind, int num, TypeCode* out) {
    // Checked before packing because tcMake masks the number to 12 bits: 4096 would silently
    // become 0. On this error *out is not written.
    if (num < 0 || num > TC_MAX_NUM) return ERR_KEY_TOO_LONG;
    *out = tcMake(kind, num);
    return 0;
}

namespace {

// Fills exactly width bytes. A text of width characters or more is cut and leaves no terminator,
// so a reader has to go by the width.
void putText(unsigned char* at, const char* text, int width, char pad) {
    int n = static_cast<int>(std::strlen(text));
    if (n > width) n = width;
    std::memcpy(at, text, n);
    std::memset(at + n, pad, width - n);
}

// Writes the low byte first whatever the byte order of the machine: 11 becomes 0B 00.
void putI16(unsigned char* at, std::int16_t v) {
    at[0] = static_cast<unsigned char>(v & 0xFF);
    at[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void putI32(unsigned char* at, std::int32_t v) {
    // The unsigned copy gives negative values a defined bit pattern to shift: -4 is stored as FC
    // FF FF FF.
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
}

}  // namespace

// The fields follow each other without gaps, from offset 0 through byte 111, so changing one width
// moves all later offsets. The name is padded with blanks, the other texts with zero bytes.
void utTypeInfoImage(const TypeInfoRow* row, unsigned char out[TYPE_INFO_IMAGE_SIZE]) {
    putText(out + 0, row->name, 18, ' ');
    putI16(out + 18, row->odbcType);
    putI32(out + 20, row->precision);
    putText(out + 24, row->prefix, 18, '\0');
    putText(out + 42, row->suffix, 18, '\0');
    putText(out + 60, row->createParams, 18, '\0');
    putI16(out + 78, row->nullable);
    putI16(out + 80, row->caseSensitive);
    putI16(out + 82, row->searchable);
    putI16(out + 84, row->unsignedAttr);
    putI16(out + 86, row->money);
    putI16(out + 88, row->autoIncrement);
    putText(out + 90, row->localName, 18, '\0');
    putI16(out + 108, row->minScale);
    putI16(out + 110, row->maxScale);
}
