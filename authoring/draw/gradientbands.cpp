// The gradient's bands; see gradientbands.h.
#include "authoring/draw/gradientbands.h"

#include <algorithm>

#include "authoring/draw/drawmath.h"

// The bands run from the top or left whatever the direction; a reverse direction swaps only the
// two colours.
std::vector<TGradientBand> GradientBands(uint32_t beginRgb, uint32_t endRgb, TFillDirection direction,
                                         int numberOfColors, int width, int height) {
  const int N = std::clamp(numberOfColors, 1, 255);
  const bool reverse = direction == fdBottomToTop || direction == fdRightToLeft;
  const bool vertical = direction == fdTopToBottom || direction == fdBottomToTop;
  const uint32_t start = reverse ? endRgb : beginRgb;
  const uint32_t stop = reverse ? beginRgb : endRgb;
  int first[3], delta[3];
  for (int k = 0; k < 3; ++k) {
    const int shift = 16 - 8 * k;
    first[k] = static_cast<int>((start >> shift) & 0xFF);
    delta[k] = static_cast<int>((stop >> shift) & 0xFF) - first[k];
  }
  std::vector<TGradientBand> bands;
  bands.reserve(N);
  for (int i = 0; i < N; ++i) {
    TGradientBand band;
    // One band's far edge is computed by the same expression as the next one's near edge, so
    // rounding leaves no gap or overlap: height 105 in 2 bands gives 0 to 53 and 53 to 105.
    band.rect = vertical ? TDrawRect{0, MulDiv(i, height, N), width, MulDiv(i + 1, height, N)}
                         : TDrawRect{MulDiv(i, width, N), 0, MulDiv(i + 1, width, N), height};
    band.rgb = 0;
    for (int k = 0; k < 3; ++k) {
      // Dividing by N - 1 makes the last band land exactly on the stop colour; a single band would
      // divide by zero, so it keeps the start colour.
      const int step = N > 1 ? MulDiv(i, delta[k], N - 1) : 0;
      band.rgb |= static_cast<uint32_t>((first[k] + step) & 0xFF) << (16 - 8 * k);
    }
    bands.push_back(band);
  }
  return bands;
}
