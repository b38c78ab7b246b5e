// Column value conversion: every INSERT and UPDATE builds its new row image
// column by column through exCvtColumnValue, which writes the column's
// stored bytes (a constant converted at preparation, NULL, a parameter of
// the execute request, a function's result, the column's default, or a
// program the engine evaluates per row) and answers its value kind and
// stored length. Parameters of every type meet every column type here, with
// range checks, rescaling, padding and the truncation warning; long values
// stay inside the row or go to blobs; file names become file objects.
// Errors are recorded in the statement's error record before they are
// returned; the warnings 63 and 86 are returned unrecorded.
#pragma once
#include <cstdint>

#include "sql/cg/cgdml.h"
#include "sql/ex/expbind.h"
#include "sql/ex/exlong.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

struct SCMD;
struct UdfEntry;

constexpr int EX_ROW_DATA_MAX = 3996;    // data bytes of one row image
constexpr int EX_INLINE_LONG_MAX = 1000; // longest long value kept in the row on a first attempt
constexpr std::int16_t EX_PARAM_STORED_LONG = -2;
constexpr std::uint16_t EX_KIND_PROGRAM = 0x7000;   // a program the engine evaluates per row

// Value kind of an SDT code (0xF000 for codes outside 0-15).
std::uint16_t exSdtKind(int sdt);

// A parameter area with its entry 0 checked once, for the many values an
// INSERT's rows take from it: the values begin at first, behind count
// entries (count 0 when the area has no values or entry 0 is not sound).
struct ExHostArea {
    const unsigned char* data;
    std::int32_t size;
    std::int32_t first;
    std::int32_t count;
};
ExHostArea exHostArea(const ExParamArea& params);

// One host value of a checked area, with exHostValue's answers.
inline int exHostValueAt(const ExHostArea& a, int h, std::int16_t* type, const unsigned char** bytes,
                         std::int32_t* length) {
    if (h < 1 || h > a.count) return ERR_SQL_INTERNAL;
    const unsigned char* e = a.data + EX_PARAM_ENTRY * h;
    const auto begin = static_cast<std::int32_t>(leGet32(e - EX_PARAM_ENTRY + 4));
    const auto end = static_cast<std::int32_t>(leGet32(e + 4));
    if (begin < a.first || end < begin || end > a.size) return ERR_SQL_INTERNAL;
    *type = static_cast<std::int16_t>(leGet16(e));
    *bytes = a.data + begin;
    *length = end - begin;
    return 0;
}

// One host value of the execution's parameter area: 0, or 6104 when the
// area has no such value or its entries do not lie within it.
inline int exHostValue(const ExParamArea& params, int h, std::int16_t* type, const unsigned char** bytes,
                       std::int32_t* length) {
    return exHostValueAt(exHostArea(params), h, type, bytes, length);
}

// mode 0: an INSERT's first attempt (short long values stay inline);
// 1: an UPDATE or an INSERT's second attempt (long values go to blobs).
int exCvtColumnValue(SCMD* stmt, const DmlValue* v, const DmlColumn* c, const CiTableId* tid, unsigned char* base,
                     int start, int limit, int* total, std::uint16_t* kind, int* length, int mode);

// The value of a parameter (type, bytes, length) for column c at dst with
// room bytes: the parameter rules of exCvtColumnValue.
int exCvtParamValue(SCMD* stmt, int type, const unsigned char* src, int srcLen, const DmlColumn* c,
                    const CiTableId* tid, unsigned char* dst, int room, int* total, std::uint16_t* kind,
                    int* length, int mode);

// The direct path of exCvtParamValue for a parameter of the column's own
// kind that needs no conversion: a 4-byte integer into INTEGER(4), an
// 8-byte float into FLOAT(8) or, within range, FLOAT(4), a text that fits
// into CHAR (padded with blanks). 0 with the same bytes, kind and lengths
// as exCvtParamValue, or -1 (nothing written) when the general rules apply.
int exCvtParamDirect(int type, const unsigned char* src, int srcLen, const DmlColumn* c, unsigned char* dst, int room,
                     int* total, std::uint16_t* kind, int* length);

// Character, binary and long data for a column of (sdt, len, prec, scale);
// stored 1: the source is a long value in stored form.
int exCvtTextValue(SCMD* stmt, const DmlColumn* c, unsigned char* dst, int room, int* total,
                   const unsigned char* src, int srcLen, int* storedLen, const CiTableId* tid, int mode, int stored);

// A function named as a value (18 characters), called without arguments,
// its result in the column's type: 0 with *kind, *length and *data (from
// pool), or the code (recorded).
int exCallValueFunction(SCMD* stmt, Pool* pool, const char* name, const DmlColumn* c, const unsigned char** data,
                        std::uint16_t* kind, int* length);

// Calls one function entry with argc argument cells through the shared call
// frame; the result cell's memory comes from pool.
int exCallFunction(SCMD* stmt, const UdfEntry* fn, int argc, const ValueCell* args, Pool* pool, ValueCell* result);

// Moves the inline long values among the first n entries of a row's
// directory of lengths out into blobs and compacts the row: 0 when one
// moved, 26 when there was none.
int exMoveInlineLongs(SCMD* stmt, std::uint16_t* dir, int n, unsigned char* base, int* total, int* offset,
                      const CiTableId* tid);

// text without trailing blanks into buffer (NUL-terminated): 0, or 5338
// when it needs size characters or more.
int exTrimToBuffer(const char* text, char* buffer, int length, int size);
