// Filling row buffers: the loop that writes a child's rows into a buffer,
// one row per child fetch, until the buffer is full or the child ends
// (exFillRows), and the writer of one value (exPutValue), which converts
// the value to a target column's description when rows are bound for a
// table. The EX_PROJ reply, result pools and result sets share them.
#pragma once
#include <cstdint>

#include "sql/cg/cgproj.h"
#include "sql/cg/exnode.h"
#include "sql/ex/srcpool.h"

// A target column: the column map of SELECT INTO and result sets; the
// value writer reads the fields after the column number. kind: the value
// kind in the top 4 bits, bit 0 set for a variable-length column, bits 1-3
// for a DATE, TIME or TIMESTAMP column, whose values must lie in the type's
// range (a date function's overflow value fails there).
struct ColMap {
    std::int16_t column;
    std::uint16_t kind;
    std::uint32_t length;
    std::uint32_t precision;
    std::int16_t scale;
    std::int16_t nullable;     // 0 NOT NULL
};
constexpr std::uint16_t COLMAP_VARIABLE = 0x0001;
constexpr std::uint16_t COLMAP_DATE = 0x0002;
constexpr std::uint16_t COLMAP_TIME = 0x0004;
constexpr std::uint16_t COLMAP_TIMESTAMP = 0x0008;

// Fills buffer with rows of child. pairs (u8 source, u8 column per field) or
// fields say where each value comes from; targets (indexed by column - 1)
// may be null. idSource: the source whose row ids go with the rows (0
// none). *status receives the child's end (41 or 21); *carry bridges a row
// that did not fit into the next call. 0 (full or ended), 6137 for a row
// that fits no buffer, or an error.
int exFillRows(SCMD* stmt, RowBuffer* buffer, int idSource, std::int16_t* status, std::int16_t* carry, int nFld,
               const std::uint8_t* pairs, ProjField* fields, ex_t* child, const ColMap* targets);

// Appends a value (typeCode kind | length, address null for NULL) to the
// row being written as its column (from 1); 24 when it does not fit below
// the capacity; with targets the conversion's codes (6107, 5002, 5003, 6104).
int exPutValue(SCMD* stmt, RowBuffer* buffer, int column, std::uint16_t typeCode, const unsigned char* address,
               const ColMap* targets);
