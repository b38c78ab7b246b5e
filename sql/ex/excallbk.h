// The SQL engine's side of compiled programs: the operand fetch and the
// long-value match that the shared evaluator calls in evaluation mode 1, and
// the field offset of a row image whose directory holds lengths. Programs may
// come from the database (check constraints, domains), so every operand word,
// directory entry and value length is checked against the block before it is
// read.
//
// Evaluation context of mode 1 (the evaluator's ctx1 .. ctx5):
//   ctx1  the statement (SCMD); also the context of the long-value match
//   ctx2  the number of fields of the row image (the column map's length),
//         as an integer in a pointer
//   ctx3  the statement's SourceTable, or the values of the row image
//   ctx4  null, or the row image's directory (u16 kind | length per field);
//         with a directory ctx3 is the row image and source operands read
//         the sources of the statement's execution record
//   ctx5  null, or the column map (one byte per field: the column number
//         the field answers to)
#pragma once
#include <cstdint>

#include "sql/lx/lxsess.h"
#include "ut/src/utfunc.h"
#include "ut/src/utpdblk.h"

// The stored form of a long value in a row and in catalog rows.
constexpr int EX_LONG_HEADER = 20;
struct LongValueHeader {
    std::uint8_t blobId[8];     // low 4 bits of byte 7 the blob kind; eight 0xFF: inline bytes follow
    std::int32_t length;        // the value's bytes
    std::uint8_t tableId[8];    // the table owning the blob
};
static_assert(sizeof(LongValueHeader) == EX_LONG_HEADER, "a long-value header is 20 bytes");

// Pieces in which a stored long value is read for a match.
constexpr int EX_MATCH_PIECE = 3996;

// Fills *entry from the operand word at *position (counted in words from the
// program's start) and moves *position past it. 0; 8303 for a position past
// the program; 8304 for a constant whose directory entry or value lies
// outside the block or has no deliverable kind; 8317/8318 for an INT or FLT
// field of a length it cannot have; 8320 for a field of another kind; the
// pool's or the source table's code.
int exBlobPageGet(const PredBlock* program, Pool* work, std::int32_t* position, EvalEntry* entry, void* ctx1,
                  void* ctx2, void** ctx3, void** ctx4, void** ctx5);

// Sets *found to 1 when the long value (a cell pointing to its header, the
// inline bytes behind it) contains the pattern. mode 0 ignores letter case
// (MATCH), 1 respects it (CASE MATCH), 2 compares bytes. stmt is the SCMD
// whose session reads a stored value. 0 or an error code.
int exBlobMatch(void* stmt, Pool* work, const ValueCell* blob, const char* pattern, std::int32_t patternLength,
                std::int32_t mode, std::int32_t* found);

// The sum of the 12-bit lengths of the first n entries of a row directory:
// where field n begins.
int exFieldOffset(const unsigned char* directory, int n);
