// Scaled division rounds halves away from zero and refuses what it cannot
// answer; the transitions' rounding sends halves to the even neighbour.
#include "authoring/draw/drawmath.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(CbDrawMath, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int a, b, c, want;
  } cases[] = {
      {1, 1, 2, 1},
      {-1, 1, 2, -1},
      {1, -1, 2, -1},
      {-1, -1, 2, 1},
      {3, 1, -2, -2},
      {1, 1, 3, 0},
      {2, 1, 3, 1},
      {100, 96, 254, 38},
      {5, 105, 16, 33},
      {255, 15, 15, 255},
      // The intermediate passes 32 bits.
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {INT_MIN, 2, 4, INT_MIN / 2},
      // Division by zero and a result beyond 32 bits answer -1.
      {5, 5, 0, -1},
      {INT_MAX, 2, 1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
  EXPECT_EQ(MulDiv64(int64_t{1} << 40, 3, 2), (int64_t{3} << 39));
  EXPECT_EQ(MulDiv64(-5, 1, 2), -3);
  EXPECT_EQ(MulDiv64(INT64_MAX, INT64_MAX, 1), INT64_MAX);
  EXPECT_EQ(MulDiv64(1, 1, 0), -1);
}

TEST(CbDrawMath, RoundHalfEvenSendsHalvesToTheEvenNeighbour) {
  struct Case {
    double x;
    int want;
  } cases[] = {{2.5, 2},   {3.5, 4},    {0.5, 0},    {1.5, 2},      {0.25, 0},     {2.75, 3}, {-2.5, -2},
               {-3.5, -4}, {2.4999, 2}, {2.5001, 3}, {10.0 / 3, 3}, {11.0 / 3, 4}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.x), c.want) << c.x;
}

}  // namespace
