// The delivery of a row whose projection names stored columns and the row's
// OID only, no computed column: the type-and-length words and the values in
// one walk of the record's directory. It gives exactly what dbColWords and
// then smProject give for such a projection (words, flags, values, and the
// bytes left), at a fraction of their cost, which a look-up or an inner row
// of a join pays once per row.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

// Whether the projection of nCol columns (projLen bytes) has no computed
// column, so that scanPutPlain can deliver it.
bool scanPlainProj(const std::uint8_t* proj, int projLen, int nCol);

// For a plain projection (scanPlainProj): writes the nCol words to dh (when
// not null) as dbColWords does with the widths as its expected words, sets
// *flags as it does, and copies the values to *rec as smProject does (each
// in a slot of its width when widths are given, else as long as it is).
// 0 with *rec moved on and *left down; 21 when the values do not fit, with
// *rec and *left as they were (the words are written all the same, as the
// two-step delivery writes them before the values).
int scanPutPlain(unsigned char* dh, const std::uint16_t* widths, const unsigned char* dir, const unsigned char* base,
                 int nCol, const std::uint8_t* proj, const OID& rowOid, unsigned char** rec, int* left,
                 std::uint32_t* flags);
