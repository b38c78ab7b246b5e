// The bitmap slider: white without a bitmap, its transparent colour shown
// in the control's colour, stretched or sized to its bitmap.
#include "authoring/ui/lrsbmp32.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "authoring/ui/uitestapp.h"

namespace {

constexpr QRgb kSilver = 0xFFC0C0C0, kBlack = 0xFF000000, kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

QImage Grab(TLrsBmp& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The time slider's marker: silver with a black needle down the middle.
QImage Marker() {
  QImage img(16, 24, QImage::Format_RGB32);
  img.fill(kSilver);
  for (int y = 0; y < 24; ++y) img.setPixel(7, y, kBlack), img.setPixel(8, y, kBlack);
  return img;
}

TEST(CbDrawLrsBmp, WithoutABitmapPaintsWhite) {
  UiTestApp();
  TLrsBmp w;
  EXPECT_EQ(w.size(), QSize(32, 32));
  QImage img = Grab(w);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ASSERT_EQ(img.pixel(x, y), 0xFFFFFFFFu) << x << "," << y;
}

TEST(CbDrawLrsBmp, SilverPixelsShowTheControlsColour) {
  UiTestApp();
  TLrsBmp w;
  w.SetBitMap(Marker());
  EXPECT_EQ(w.size(), QSize(16, 24));
  EXPECT_EQ(w.TransparentColor(), -1);
  EXPECT_EQ(Grab(w).pixel(0, 0), kSilver);  // none: the bitmap as it is

  w.SetTransparentColor(0xC0C0C0);
  w.SetColor(QColor(kRed));
  QImage img = Grab(w);
  EXPECT_EQ(img.pixel(0, 0), kRed);
  EXPECT_EQ(img.pixel(15, 23), kRed);
  EXPECT_EQ(img.pixel(7, 12), kBlack);
  EXPECT_EQ(img.pixel(8, 0), kBlack);

  // By default the control's colour is its palette's.
  TLrsBmp plain;
  plain.SetBitMap(Marker());
  plain.SetTransparentColor(0xC0C0C0);
  EXPECT_EQ(Grab(plain).pixel(3, 3), plain.palette().color(QPalette::Window).rgb());
}

TEST(CbDrawLrsBmp, StretchedOrSizedToTheBitmap) {
  UiTestApp();
  // Silver top half, blue bottom half.
  QImage img(32, 32, QImage::Format_RGB32);
  img.fill(kSilver);
  for (int y = 16; y < 32; ++y)
    for (int x = 0; x < 32; ++x) img.setPixel(x, y, kBlue);

  // Stretched into a smaller control, with the colour replaced over the
  // whole bitmap first: the bottom half still shows.
  TLrsBmp w;
  w.SetBitMap(img);
  w.SetStretch(true);
  w.SetTransparentColor(0xC0C0C0);
  w.SetColor(QColor(kRed));
  w.resize(16, 16);
  QImage shot = Grab(w);
  EXPECT_EQ(shot.size(), QSize(16, 16));
  EXPECT_EQ(shot.pixel(4, 3), kRed);
  EXPECT_EQ(shot.pixel(12, 12), kBlue);

  // Not stretched, the control takes its bitmap's size when it paints.
  w.SetStretch(false);
  w.resize(50, 10);
  Grab(w);
  EXPECT_EQ(w.size(), QSize(32, 32));
  // An empty bitmap leaves the control 32 x 32.
  w.SetBitMap(QImage());
  EXPECT_EQ(w.size(), QSize(32, 32));
}

}  // namespace
