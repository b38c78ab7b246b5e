// The gradient fill paints the bands of its list, edge to edge, in all
// four directions.
#include "authoring/ui/gfvcl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "authoring/ui/uitestapp.h"

namespace {

TEST(CbDrawGradientFill, Defaults) {
  UiTestApp();
  TGradientFill g;
  EXPECT_EQ(g.size(), QSize(105, 105));
  EXPECT_EQ(g.BeginColor(), QColor(0, 0, 255));
  EXPECT_EQ(g.EndColor(), QColor(0, 0, 0));
  EXPECT_EQ(g.FillDirection(), fdTopToBottom);
  EXPECT_EQ(g.NumberOfColors(), 16);
  EXPECT_FALSE(g.AutoSize());
  g.SetNumberOfColors(0);
  EXPECT_EQ(g.NumberOfColors(), 1);
  g.SetNumberOfColors(300);
  EXPECT_EQ(g.NumberOfColors(), 255);
}

TEST(CbDrawGradientFill, PaintsEveryBandToTheFarEdge) {
  UiTestApp();
  const QColor begin(10, 200, 40), end(250, 20, 140);
  for (TFillDirection d : {fdTopToBottom, fdBottomToTop, fdLeftToRight, fdRightToLeft})
    for (int N : {1, 2, 16, 255}) {
      TGradientFill g;
      g.SetBeginColor(begin);
      g.SetEndColor(end);
      g.SetFillDirection(d);
      g.SetNumberOfColors(N);
      const QImage img = g.grab().toImage().convertToFormat(QImage::Format_RGB32);
      ASSERT_EQ(img.size(), QSize(105, 105));
      const bool vertical = d == fdTopToBottom || d == fdBottomToTop;
      const bool reverse = d == fdBottomToTop || d == fdRightToLeft;
      const auto bands = GradientBands(begin.rgb() & 0xFFFFFF, end.rgb() & 0xFFFFFF, d, N, 105, 105);
      // Every pixel along the axis (and across, at both sides) lies in its band's colour.
      size_t band = 0;
      for (int t = 0; t < 105; ++t) {
        while (vertical ? t >= bands[band].rect.bottom : t >= bands[band].rect.right) ++band;
        for (int across : {0, 52, 104}) {
          const QRgb px = vertical ? img.pixel(across, t) : img.pixel(t, across);
          ASSERT_EQ(px & 0xFFFFFF, bands[band].rgb) << d << " N " << N << " at " << t;
        }
      }
      // The far edge is in the end colour; one band is the start colour.
      // (With more bands than pixels the last bands are empty and the far
      // pixel belongs to an earlier one.)
      if (N > 105) continue;
      const QRgb far = vertical ? img.pixel(52, 104) : img.pixel(104, 52);
      const QColor farColour = N == 1 ? (reverse ? end : begin) : (reverse ? begin : end);
      EXPECT_EQ(far, farColour.rgb()) << d << " N " << N;
    }
}

}  // namespace
