// The screen side of the picture transitions: a picture (QImage) as the
// source, and a destination that copies each block from it into the
// backing pixmap of the widget that shows it and repaints that rectangle at
// once, so the picture appears block by block. TTransitionCanvas is such a
// widget, for the slide show and the options dialog's preview.
#pragma once
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "authoring/draw/transition.h"

class TImageTransitionSource : public TTransitionSource {
 public:
  explicit TImageTransitionSource(const QImage& image) : image_(image) {}
  // The picture's own rectangle, at the origin.
  TDrawRect ClipBox() const override { return TDrawRect{0, 0, image_.width(), image_.height()}; }

 private:
  const QImage& image_;
};

class TPixmapTransitionDestination : public TTransitionDestination {
 public:
  // view (may be null) is the widget that shows backing; it is repainted
  // over every rectangle copied.
  TPixmapTransitionDestination(const QImage& source, QPixmap& backing, QWidget* view)
      : source_(source), backing_(backing), view_(view) {}
  void CopyBlock(const TDrawRect& rect) override;
  void CopyStrip(const TDrawRect& from, const TDrawRect& to) override;

 private:
  void Show(const QRect& r);
  const QImage& source_;
  QPixmap& backing_;
  QWidget* view_;
};

class TTransitionCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit TTransitionCanvas(QWidget* parent = nullptr);

  // What the canvas shows; it follows the widget's size, keeping its
  // top-left content.
  QPixmap& Backing();
  // Fills the canvas with one colour (the callers prepare the destination).
  void Clear(const QColor& color);
  // Reveals picture at the top-left corner with effect and blockSize.
  void Play(uint8_t effect, const QImage& picture, uint8_t blockSize, TTransitionRandom& random);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A hidden widget gets no resize events: the pixmap is fitted to the
  // widget whenever it is used.
  void FitBacking();
  QPixmap backing_;
};
