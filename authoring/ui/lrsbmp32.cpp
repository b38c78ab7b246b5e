// The bitmap slider; see lrsbmp32.h.
#include "authoring/ui/lrsbmp32.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

TLrsBmp::TLrsBmp(QWidget* parent) : QWidget(parent) {
  resize(32, 32);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLrsBmp::SetBitMap(const QImage& bitmap) {
  bitmap_ = bitmap;
  bitmapWidth_ = bitmap_.width();
  bitmapHeight_ = bitmap_.height();
  resize(bitmapWidth_ != 0 ? bitmapWidth_ : 32, bitmapHeight_ != 0 ? bitmapHeight_ : 32);
  update();
}

void TLrsBmp::SetTransparentColor(int rgb) {
  if (rgb == transparentColor_) return;
  transparentColor_ = rgb;
  update();
}

void TLrsBmp::SetStretch(bool v) {
  if (v == stretch_) return;
  stretch_ = v;
  update();
}

QColor TLrsBmp::Color() const { return color_.isValid() ? color_ : palette().color(QPalette::Window); }

void TLrsBmp::SetColor(const QColor& c) {
  if (c == color_) return;
  color_ = c;
  update();
}

void TLrsBmp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (bitmap_.isNull() || bitmap_.height() == 0) {
    p.fillRect(rect(), Qt::white);
    return;
  }
  if (!stretch_ && size() != bitmap_.size()) {
    // Not stretched, the control takes its bitmap's size whenever it
    // paints; the next paint shows it at that size.
    resize(bitmap_.size());
  }
  QImage work = bitmap_;
  if (transparentColor_ >= 0) {
    // The whole bitmap has the colour replaced before any stretching, so a
    // control smaller than its bitmap still shows all of it.
    work = bitmap_.convertToFormat(QImage::Format_RGB32);
    const QRgb brush = Color().rgb();
    const QRgb key = static_cast<QRgb>(transparentColor_) & 0xFFFFFFu;
    for (int y = 0; y < work.height(); ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(work.scanLine(y));
      for (int x = 0; x < work.width(); ++x)
        if ((line[x] & 0xFFFFFFu) == key) line[x] = brush;
    }
  }
  if (stretch_)
    p.drawImage(rect(), work);
  else
    p.drawImage(0, 0, work);
}

void TLrsBmp::mousePressEvent(QMouseEvent* event) {
  emit OnMouseDown(event);
  QWidget::mousePressEvent(event);
}
void TLrsBmp::mouseMoveEvent(QMouseEvent* event) {
  emit OnMouseMove(event);
  QWidget::mouseMoveEvent(event);
}
void TLrsBmp::mouseReleaseEvent(QMouseEvent* event) {
  emit OnMouseUp(event);
  QWidget::mouseReleaseEvent(event);
}
