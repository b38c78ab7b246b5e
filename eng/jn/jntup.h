// Journal writers for a record's column values: filling a freshly placed
// record, and the two ways an update is journaled (the whole new body, or
// only the changed columns). Lengths are u16 words whose low 12 bits count
// bytes (the row directory's words or a projection's widths): lenA says how
// far the source moves per column, lenB how many bytes are copied; either may
// be null and then the other serves for both.
#pragma once
#include <cstdint>

struct db_act;

// Copies count source values into the record at recBase whose directory is
// dir: value i to column i + 1, or to column map[i] (0 = none) with a map;
// a zero-length value copies nothing; *src moves on by lenA[i] for every
// value. With extraCol (1-based, 0 = none) its 4 bytes := extraVal. With
// last, the record's data bytes are appended to the open journal record,
// which is ended.
int jnWriteTuple(db_act* act, unsigned char* recBase, const unsigned char** src, const unsigned char* dir,
                 const std::uint16_t* lenA, const std::uint16_t* lenB, const std::uint8_t* map, int count,
                 int extraCol, std::uint32_t extraVal, int last);
// Journals (TUPUD) and makes an update of the record in slot that rewrites
// imageLen bytes at image: the bytes before, the values copied in as by
// jnWriteTuple, the bytes after.
int jnWriteTupUpd(db_act* act, unsigned char* page, unsigned char* slot, unsigned char* recBase,
                  const unsigned char* dir, const unsigned char** src, const std::uint16_t* lenA,
                  const std::uint16_t* lenB, const std::uint8_t* map, int count, int imageLen, unsigned char* image);
// Journals (TUPDUD) and makes an update of the listed columns (1-based) of
// the record in slot; changed is the sum of the new values' lengths.
int jnWriteTupDiff(db_act* act, unsigned char* page, unsigned char* slot, unsigned char* recBase,
                   const unsigned char* dir, const unsigned char** src, const std::uint16_t* lenA,
                   const std::uint16_t* lenB, const std::uint8_t* cols, int count, int changed);
