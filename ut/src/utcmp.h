// Value comparison: the ordering of two values of one kind (keys, range
// checks, merge joins, the engine's column comparison) and the ordering of
// two value cells of possibly different kinds (the comparison operators and
// MIN/MAX of compiled expressions).
//
// Numbers of different kinds compare by value: an integer against a float is
// compared as double (every 32-bit integer is exact there, so 2^24 + 1 stays
// apart from 2^24), an integer against a decimal as decimal, a decimal
// against a float as double. A float that is not a number orders above every
// number and equal to another one, so that no comparison with it reads as
// "equal" by accident.
#pragma once
#include <cstdint>

#include "ut/src/utval.h"

// -1, 0 or 1 as a < b, a == b, a > b for two values of one kind, each read by
// its own length: CHAR over the shorter length, the longer one's rest against
// blanks; BIN (and OID) the same against zero bytes; INT of 1 byte unsigned,
// 2 or 4 bytes signed, another length as 0; FLT of 4 bytes a float, 8 bytes
// a double, another length as 0.0; DEC by numeric value. 1101
// (ERR_INV_DATA_TYP) for BLOB, NULL and the unused kinds; callers pass only
// comparable kinds, since 1101 is positive and reads as "greater".
int utCmpValue(std::uint16_t kind, std::uint16_t lengthA, const void* a, std::uint16_t lengthB,
               const void* b);

// The first n bytes as unsigned bytes: -1, 0, 1; 0 when n is below 1.
int utCmpBytes(const void* a, const void* b, int n);

// The n bytes against the pad byte: 0 when all equal it, else the first byte
// that differs decides (below the pad -1, above 1), reversed when flip is set.
int utCmpPad(const void* bytes, int n, unsigned char pad, int flip);

// Orders two non-NULL operand cells by the comparison operators' rules and
// stores -1, 0 or 1 in *out. Numbers of kinds INT, FLT, DEC compare by value;
// CHAR with CHAR blank padded; BIN and OID in any mix zero padded. Any other
// pair fails, the code chosen by the right operand: FLT 8307
// (ERR_PD_COMP_OPR_FLT), INT 8308, DEC 8309, else 8310 (ERR_PD_COMP_OPR).
// In cells INT payloads are 32-bit words, FLT payloads floats (length 4) or
// doubles, DEC payloads the packed decimal, the others pointers to their
// bytes. Callers deal with NULL and BLOB operands first.
int utCmpCells(const ValueCell* left, const ValueCell* right, int* out);
