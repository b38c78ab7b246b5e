// The screen destination: every effect leaves the picture on the widget's
// pixmap, nothing past it, and each block is shown as it is copied.
#include "authoring/ui/transitioncanvas.h"

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QTest>

#include "authoring/ui/uitestapp.h"

namespace {

QImage Picture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 6, y * 10, (x * 7 + y * 3) & 0xFF));
  return img;
}

TEST(CbDrawTransitionCanvas, EveryEffectLeavesThePictureAndNothingPastIt) {
  UiTestApp();
  const QImage picture = Picture(37, 23);
  TTransitionCanvas canvas;
  canvas.resize(40, 26);
  for (int e = 0; e <= 41; ++e) {
    canvas.Clear(Qt::black);
    TSeededTransitionRandom random(5);
    canvas.Play(static_cast<uint8_t>(e), picture, 4, random);
    const QImage shown = canvas.Backing().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(40, 26));
    EXPECT_EQ(shown.copy(0, 0, 37, 23), picture) << "effect " << e;
    // The grid's extra pixel column and row reach past the picture; the
    // canvas beyond it stays as the caller left it.
    for (int y = 0; y < 26; ++y) EXPECT_EQ(shown.pixel(37, y), 0xFF000000u) << "effect " << e;
    for (int x = 0; x < 40; ++x) EXPECT_EQ(shown.pixel(x, 23), 0xFF000000u) << "effect " << e;
  }
  EXPECT_EQ(canvas.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 0, 37, 23), picture);
}

class CountingCanvas : public TTransitionCanvas {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent* event) override {
    ++paints;
    TTransitionCanvas::paintEvent(event);
  }
};

TEST(CbDrawTransitionCanvas, ShowsEachBlockAsItIsCopied) {
  UiTestApp();
  CountingCanvas canvas;
  canvas.resize(40, 30);
  canvas.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
  QCoreApplication::processEvents();
  canvas.paints = 0;
  // Left to right in 10-pixel blocks: 4 x 3 blocks of the picture, each
  // painted before the call returns.
  TSeededTransitionRandom random(1);
  canvas.Play(1, Picture(40, 30), 10, random);
  EXPECT_GE(canvas.paints, 12);
}

}  // namespace
