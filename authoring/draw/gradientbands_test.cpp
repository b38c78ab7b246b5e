// The gradient's bands: edges by rounded scaled division, meeting without
// gaps and ending at the far edge in the end colour, in all four directions.
#include "authoring/draw/gradientbands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr uint32_t kBlue = 0x0000FF, kBlack = 0x000000, kWhite = 0xFFFFFF;

TEST(CbDrawGradientBands, BandEdgesFollowRoundedDivisionInEveryDirection) {
  for (TFillDirection d : {fdTopToBottom, fdBottomToTop, fdLeftToRight, fdRightToLeft})
    for (int N : {1, 2, 16, 255}) {
      const bool vertical = d == fdTopToBottom || d == fdBottomToTop;
      const bool reverse = d == fdBottomToTop || d == fdRightToLeft;
      std::vector<TGradientBand> bands = GradientBands(kBlue, kWhite, d, N, 105, 105);
      ASSERT_EQ(bands.size(), size_t(N));
      for (int i = 0; i < N; ++i) {
        const TDrawRect& r = bands[i].rect;
        const int lo = static_cast<int>(std::lround(i * 105.0 / N));
        const int hi = static_cast<int>(std::lround((i + 1) * 105.0 / N));
        const TDrawRect want = vertical ? TDrawRect{0, lo, 105, hi} : TDrawRect{lo, 0, hi, 105};
        EXPECT_EQ(r, want) << d << " N " << N << " i " << i;
      }
      // From the near edge to the far edge, start colour to end colour.
      EXPECT_EQ(bands.front().rgb, reverse ? kWhite : kBlue);
      EXPECT_EQ(bands.back().rgb, N == 1 ? bands.front().rgb : (reverse ? kBlue : kWhite));
      EXPECT_EQ(vertical ? bands.back().rect.bottom : bands.back().rect.right, 105);
    }
}

TEST(CbDrawGradientBands, ColoursStepByRoundedDivision) {
  // Blue to black in 16 bands: blue falls by 17 a band.
  std::vector<TGradientBand> bands = GradientBands(kBlue, kBlack, fdTopToBottom, 16, 105, 105);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bands[i].rgb, uint32_t(255 - 17 * i)) << i;
  // Each byte steps on its own, halves rounded away from zero.
  bands = GradientBands(0x102030, 0x132010, fdLeftToRight, 3, 30, 10);
  EXPECT_EQ(bands[0].rgb, 0x102030u);
  EXPECT_EQ(bands[1].rgb, 0x122020u);  // red 16 + MulDiv(1, 3, 2) = 18, blue 48 - 16
  EXPECT_EQ(bands[2].rgb, 0x132010u);
  // Out-of-range band counts are taken as the nearest in 1..255.
  EXPECT_EQ(GradientBands(kBlue, kBlack, fdTopToBottom, 0, 10, 10).size(), 1u);
  EXPECT_EQ(GradientBands(kBlue, kBlack, fdTopToBottom, 1000, 10, 10).size(), 255u);
}

}  // namespace
