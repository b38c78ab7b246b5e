// What the operand fetches of both engines share: the operation word at a
// position of a block's program, the value of a data-area constant, and the
// truth of a condition's result. Blocks may come from disk, so every offset
// is checked against the block's own lengths before it is read.
#pragma once
#include <cstdint>

#include "ut/src/utpdblk.h"
#include "ut/src/utval.h"

// The operation word at *position (counted in words from the program's
// start) into *word, and *position moved past it. 8303 when the program
// section does not fit the block or holds no word there.
int utPdProgramWord(const PredBlock* block, std::int32_t* position, std::uint16_t* word);

// The data-area constant whose directory entry lies at offset v (from byte
// 28). INT, FLT and DEC are copied into the cell; CHAR and BIN point to the
// bytes after their 16-bit length; OID points to its 8 bytes; BLOB to its
// 20-byte header with the length of the whole stored value (an inline long
// value's bytes follow the header); NULL is empty. 8304 for an entry or a
// value outside the data area, or a kind no constant has.
int utPdConstant(const PredBlock* block, int v, ValueCell* cell);

// Whether a condition's evaluation (its code and result) holds: the result
// of a comparison or logical operator, an INT whose kind word is exactly
// INT, other than 0. NULL, another kind and a failed evaluation do not hold.
inline bool utPdHolds(int code, const ValueCell& result) {
    if (code != 0 || result.kind != VK_INT) return false;
    std::int32_t v;
    std::memcpy(&v, result.payload, 4);
    return v != 0;
}
