// The ruler control: its properties and effective extents, Kind's size
// swap, and what it paints on the page and the shaded strip.
#include "authoring/ui/ruler.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>

#include "authoring/ui/uitestapp.h"

namespace {

TEST(CbDrawRuler, DefaultsAndEffectiveExtents) {
  UiTestApp();
  TRuler ruler;
  EXPECT_EQ(ruler.size(), QSize(121, 15));
  EXPECT_EQ(ruler.BaseExtent(), 254);
  EXPECT_EQ(ruler.ScaleExtent(), 254);
  EXPECT_EQ(ruler.ScaleDivision(), 25);
  EXPECT_EQ(ruler.ScaleInterval(), 100);
  EXPECT_EQ(ruler.ScaleUnit(), 100);
  EXPECT_EQ(ruler.Max(), INT_MAX);
  EXPECT_EQ(ruler.Min(), 0);
  EXPECT_EQ(ruler.Size(), -1);
  EXPECT_EQ(ruler.Kind(), rbHorizontal);
  EXPECT_EQ(ruler.BorderStyle(), TRulerBorderStyle::bsSingle);
  EXPECT_FALSE(ruler.Transparent());
  EXPECT_EQ(ruler.font().family(), "Small Fonts");
  EXPECT_EQ(ruler.font().pointSize(), 7);
  // Pixel extents of 0 mean the pixels per inch.
  EXPECT_EQ(ruler.Params().pixelExtent, ruler.logicalDpiY());
  EXPECT_EQ(ruler.Params().scalePixelExtent, ruler.logicalDpiY());

  // Steps of 0 or less are ignored.
  ruler.SetScaleDivision(0);
  ruler.SetScaleInterval(-60);
  ruler.SetScaleUnit(0);
  EXPECT_EQ(ruler.ScaleDivision(), 25);
  EXPECT_EQ(ruler.ScaleInterval(), 100);
  EXPECT_EQ(ruler.ScaleUnit(), 100);

  // An extent of 0 follows its pixel extent.
  ruler.SetPixelExtent(120);
  ruler.SetBaseExtent(0);
  EXPECT_EQ(ruler.Params().baseExtent, 120);
  ruler.SetPixelExtent(150);
  EXPECT_EQ(ruler.Params().baseExtent, 150);
  ruler.SetScalePixelExtent(120);
  ruler.SetScaleExtent(0);
  EXPECT_EQ(ruler.Params().scaleExtent, 120);
  ruler.SetScaleExtent(180);
  EXPECT_EQ(ruler.Params().scaleExtent, 180);
  EXPECT_EQ(ruler.Params().scalePixelExtent, 120);
  ruler.SetPixelExtent(0);
  EXPECT_EQ(ruler.Params().pixelExtent, ruler.logicalDpiY());
  EXPECT_EQ(ruler.Params().baseExtent, ruler.logicalDpiY());
}

TEST(CbDrawRuler, KindSwapsTheSizeExceptWhileLoading) {
  UiTestApp();
  TRuler ruler;
  ruler.move(5, 9);
  ruler.SetKind(rbVertical);
  EXPECT_EQ(ruler.geometry(), QRect(5, 9, 15, 121));
  ruler.SetKind(rbVertical);  // unchanged: no second swap
  EXPECT_EQ(ruler.size(), QSize(15, 121));
  ruler.BeginLoading();
  ruler.SetKind(rbHorizontal);
  ruler.EndLoading();
  EXPECT_EQ(ruler.size(), QSize(15, 121));
  EXPECT_EQ(ruler.Kind(), rbHorizontal);
}

TEST(CbDrawRuler, TimelineSettingsNumberEveryFortyPixels) {
  UiTestApp();
  TRuler ruler;
  ruler.resize(500, 15);
  ruler.SetMax(0);
  ruler.SetScaleDivision(10);
  ruler.SetScaleExtent(180);
  ruler.SetScaleInterval(60);
  ruler.SetScalePixelExtent(120);
  ruler.SetScaleUnit(30);
  // With the control's own font: 2, 4, 6 ... at 40, 80, 120 ...
  TRulerMarks m = ruler.Marks();
  ASSERT_GE(m.labels.size(), 10u);
  for (size_t k = 0; k < m.labels.size(); ++k) {
    EXPECT_EQ(m.labels[k].pos, 40 * int(k + 1));
    EXPECT_EQ(m.labels[k].text, std::to_string(2 * (k + 1)));
  }
}

QRgb Pixel(TRuler& ruler, int x, int y) { return ruler.grab().toImage().pixel(x, y) & 0xFFFFFFu; }
QRgb Rgb(const QColor& c) { return c.rgb() & 0xFFFFFFu; }

TEST(CbDrawRuler, PaintsThePageAndShadesTheStripWithoutOne) {
  UiTestApp();
  TRuler ruler;
  ruler.SetPixelExtent(96);
  ruler.SetScalePixelExtent(96);
  ruler.SetColor(QColor(255, 255, 0));
  ruler.SetFontColor(QColor(200, 0, 0));
  QSignalSpy painted(&ruler, &TRuler::OnPaint);

  // Inside the page, clear of ticks and numbers: the page colour; the half
  // tick at 19 in the font colour; the top edge framed.
  EXPECT_EQ(Pixel(ruler, 14, 3), 0xFFFF00u);
  EXPECT_EQ(Pixel(ruler, 19, 7), 0xC80000u);
  EXPECT_EQ(Pixel(ruler, 14, 0), Rgb(ruler.palette().color(QPalette::Shadow)));
  EXPECT_GE(painted.count(), 1);

  // Max 0: no page, the strip is button face with a raised frame.
  ruler.SetMax(0);
  EXPECT_EQ(Pixel(ruler, 14, 3), Rgb(ruler.palette().color(QPalette::Button)));
  EXPECT_EQ(Pixel(ruler, 14, 0), Rgb(ruler.palette().color(QPalette::Light)));
  EXPECT_EQ(Pixel(ruler, 14, 14), Rgb(ruler.palette().color(QPalette::Dark)));
  EXPECT_EQ(Pixel(ruler, 120, 7), Rgb(ruler.palette().color(QPalette::Dark)));
  EXPECT_EQ(Pixel(ruler, 19, 7), 0xC80000u);
}

}  // namespace
