// The integer arithmetic the drawing computations share: the scaled
// division of the ruler and the gradient, and the rounding of the
// transitions' band sizes. Both are written out here rather than taken from
// the host (floating-point rounding modes, libm) so every machine draws the
// same pixels.
#pragma once
#include <cstdint>

// a * b / c with a 64-bit intermediate, rounded to the nearest integer with
// halves away from zero (MulDiv(1, 1, 2) = 1, MulDiv(-1, 1, 2) = -1). As the
// platform routine it replaces, it answers -1 when c is 0 or the result does
// not fit 32 bits.
int MulDiv(int a, int b, int c);

// The same with 64-bit operands, for the ruler's intermediate sums that may
// pass 32 bits; a result beyond 64 bits saturates, c = 0 answers -1.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c);

// Rounds x to the nearest integer, a half going to the even neighbour
// (2.5 -> 2, 3.5 -> 4, -2.5 -> -2), independently of the floating-point
// environment's rounding mode.
int RoundHalfEven(double x);
