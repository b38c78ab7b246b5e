// TLrsBmp: a small control that shows a bitmap, optionally stretched, with
// one colour of the bitmap shown in the control's own colour instead. The
// timeline's time slider is one: a 16 x 24 marker whose silver pixels let
// the ruler's colour through.
#pragma once
#include <QColor>
#include <QImage>
#include <QWidget>

class QMouseEvent;

class TLrsBmp : public QWidget {
  Q_OBJECT
 public:
  explicit TLrsBmp(QWidget* parent = nullptr);  // 32 x 32

  // Assigning copies the bitmap and sizes the control to it (a width or
  // height of 0 becomes 32).
  const QImage& BitMap() const { return bitmap_; }
  void SetBitMap(const QImage& bitmap);
  // The bitmap colour (0xRRGGBB) shown in Color; -1 = none.
  int TransparentColor() const { return transparentColor_; }
  void SetTransparentColor(int rgb);
  // Stretch to the control instead of sizing the control to the bitmap.
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  // The control's colour; by default its palette's window colour.
  QColor Color() const;
  void SetColor(const QColor& c);

 signals:
  // The mouse on the control, for the timeline that drags it.
  void OnMouseDown(QMouseEvent* event);
  void OnMouseMove(QMouseEvent* event);
  void OnMouseUp(QMouseEvent* event);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage bitmap_;
  int bitmapWidth_ = 32, bitmapHeight_ = 32;
  int transparentColor_ = -1;
  bool stretch_ = false;
  QColor color_;
};
