// The screen destination of the picture transitions; see transitioncanvas.h.
#include "authoring/ui/transitioncanvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

namespace {

QRect ToQRect(const TDrawRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

}  // namespace

// Uses repaint, which paints before it returns; update() would merge the blocks into one later
// paint.
void TPixmapTransitionDestination::Show(const QRect& r) {
  if (view_ != nullptr && !r.isEmpty()) view_->repaint(r);
}

// Source and backing share coordinates. In a 37 x 23 picture a 4 x 4 block at (36, 20) is cut to 1
// x 3.
void TPixmapTransitionDestination::CopyBlock(const TDrawRect& rect) {
  // The grid reaches one pixel past the picture; that part is not copied.
  const QRect r = ToQRect(rect) & source_.rect();
  if (r.isEmpty() || backing_.isNull()) return;
  {
    // The inner scope ends this painter before Show, whose paint event reads the same pixmap.
    QPainter p(&backing_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(r.topLeft(), source_, r);
  }
  Show(r);
}

void TPixmapTransitionDestination::CopyStrip(const TDrawRect& from, const TDrawRect& to) {
  if (from.IsEmpty() || to.IsEmpty() || backing_.isNull()) return;
  // Crop the source strip to the picture and the target in proportion, then
  // stretch without smoothing (colour on colour): whole pixels only.
  const QRect src = ToQRect(from) & source_.rect();
  if (src.isEmpty()) return;
  // Rows 20 to 30 squeezed into 5 give a factor of 0.5; if the picture ends at row 23, the 3 rows
  // left fill 1.5 rows of the target. Only the height is scaled: the columns come from the source
  // strip.
  const double sy = double(to.Height()) / from.Height();
  const QRectF target(src.left(), to.top + (src.top() - from.top) * sy, src.width(), src.height() * sy);
  {
    QPainter p(&backing_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, source_, QRectF(src));
  }
  // Rounds outwards, so partly covered rows are repainted too.
  Show(target.toAlignedRect());
}

TTransitionCanvas::TTransitionCanvas(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  FitBacking();
}

// New area is black, and shrinking cuts off the right and bottom.
void TTransitionCanvas::FitBacking() {
  if (backing_.size() == size()) return;
  QPixmap grown(size());
  grown.fill(Qt::black);
  if (!backing_.isNull()) {
    QPainter p(&grown);
    p.drawPixmap(0, 0, backing_);
  }
  backing_ = grown;
}

QPixmap& TTransitionCanvas::Backing() {
  FitBacking();
  return backing_;
}

void TTransitionCanvas::Clear(const QColor& color) {
  FitBacking();
  backing_.fill(color);
  update();
}

// Source and destination only refer to picture and backing_, so both must stay alive until
// PlayTransition returns.
void TTransitionCanvas::Play(uint8_t effect, const QImage& picture, uint8_t blockSize, TTransitionRandom& random) {
  FitBacking();
  TImageTransitionSource source(picture);
  TPixmapTransitionDestination destination(picture, backing_, this);
  PlayTransition(effect, source, destination, blockSize, random);
}

void TTransitionCanvas::paintEvent(QPaintEvent* event) {
  FitBacking();
  QPainter p(this);
  p.drawPixmap(event->rect(), backing_, event->rect());
}

void TTransitionCanvas::resizeEvent(QResizeEvent*) { FitBacking(); }
