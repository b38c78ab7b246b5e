// Inside the packed-decimal module: a decimal taken apart into sign,
// magnitude and scale, and put back together. The arithmetic works on these
// binary magnitudes (17 digits fit a 64-bit word, a product fits 128 bits);
// only the byte form is the value's public shape.
#pragma once
#include <cstdint>

#include "ut/src/utdec.h"

struct DecNum {
    bool neg;            // sign digit 9 (a negative zero too)
    std::uint64_t mag;   // the digits as a binary number, below 10^17
    int scale;           // digits of mag after the point
};

// Powers of ten 10^0 .. 10^19.
extern const std::uint64_t utDecPow10[20];

// Takes a apart. 0, or 1 when a is malformed; n is filled either way, from at
// most 17 digits, a digit above 9 counting as 9.
int utDecUnpack(const PackedDecimal* a, DecNum* n);

// Number of decimal digits of v (0 for 0).
int utDecDigitCount(std::uint64_t v);
int utDecDigitCount128(unsigned __int128 v);

// Effective precision of a taken-apart value: its significant digits, at
// least its scale; a zero has 1.
int utDecEffPrecision(const DecNum& n);

// Writes DEC(precision, scale) of the magnitude mag (which has at most
// precision digits), complemented when neg. Writes only utDecLen bytes.
void utDecPack(bool neg, std::uint64_t mag, int precision, int scale, PackedDecimal* out);
