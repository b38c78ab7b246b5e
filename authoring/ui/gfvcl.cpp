// The gradient fill; see gfvcl.h.
#include "authoring/ui/gfvcl.h"

#include <QPainter>
#include <algorithm>

TGradientFill::TGradientFill(QWidget* parent) : QWidget(parent) {
  resize(105, 105);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGradientFill::SetAutoSize(bool v) {
  autoSize_ = v;
  update();
}

// The colours and the direction show at once (the slide preference dialog
// previews every change); the band count waits for the next paint.
void TGradientFill::SetBeginColor(const QColor& c) {
  beginColor_ = c;
  repaint();
}

void TGradientFill::SetEndColor(const QColor& c) {
  endColor_ = c;
  repaint();
}

void TGradientFill::SetFillDirection(TFillDirection d) {
  if (d == fillDirection_) return;
  fillDirection_ = d;
  repaint();
}

void TGradientFill::SetNumberOfColors(int n) {
  numberOfColors_ = std::clamp(n, 1, 255);
  update();
}

void TGradientFill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto bands = GradientBands(beginColor_.rgb() & 0xFFFFFFu, endColor_.rgb() & 0xFFFFFFu, fillDirection_,
                                   numberOfColors_, width(), height());
  for (const TGradientBand& b : bands)
    p.fillRect(QRect(b.rect.left, b.rect.top, b.rect.Width(), b.rect.Height()), QColor::fromRgb(b.rgb));
}
