// The ruler control; see ruler.h.
#include "authoring/ui/ruler.h"

#include <QEvent>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

TRuler::TRuler(QWidget* parent) : QWidget(parent) {
  resize(121, 15);
  // "Small Fonts" is rarely installed: fontconfig substitutes a sans face.
  QFont f("Small Fonts");
  f.setPointSize(7);
  f.setStyleHint(QFont::SansSerif);
  setFont(f);
  // These two are copies taken once, so a later palette change does not reach them, while Shade
  // reads the palette afresh at each paint.
  color_ = palette().color(QPalette::Base);
  fontColor_ = palette().color(QPalette::WindowText);
  setAttribute(Qt::WA_OpaquePaintEvent);
  RecomputeMetrics();
}

// Refreshes what depends on the font, then any effective extent whose pixel property is 0 and so
// follows the screen's resolution. The setters call it when such a property goes back to 0.
void TRuler::RecomputeMetrics() {
  const QFontMetrics fm(font());
  // The line height beyond the font's pixel size is blank space above the digits. With ascent 10,
  // descent 3 and pixel size 9 it is 4, which leaves digits 6 high; a negative result counts as 0.
  const int internalLeading = std::max(0, fm.ascent() + fm.descent() - QFontInfo(font()).pixelSize());
  labelTop_ = internalLeading;
  digitHeight_ = fm.ascent() - internalLeading;
  // With both pixel extents set explicitly the resolution plays no part.
  if (pixelExtent_ != 0 && scalePixelExtent_ != 0) return;
  // The pixels per inch of the form the ruler sits on, else of the screen.
  const QWidget* form = parentWidget() != nullptr ? window() : this;
  const int ppi = form->logicalDpiY();
  if (pixelExtent_ == 0) {
    effPixelExtent_ = ppi;
    // A base extent of 0 follows the pixel extent, so the two have to change together.
    if (baseExtent_ == 0) effBaseExtent_ = ppi;
  }
  if (scalePixelExtent_ == 0) {
    effScalePixelExtent_ = ppi;
    if (scaleExtent_ == 0) effScaleExtent_ = ppi;
  }
}

void TRuler::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new parent can put the ruler on another form, whose resolution may differ.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ParentChange) {
    RecomputeMetrics();
    update();
  }
}

// The property keeps the 0 it was given and only the effective extent takes the pixel value, so a
// later SetPixelExtent still knows that the base extent follows it.
void TRuler::SetBaseExtent(int v) {
  if (v == baseExtent_) return;
  baseExtent_ = v;
  effBaseExtent_ = v != 0 ? v : effPixelExtent_;
  update();
}

void TRuler::SetPixelExtent(int v) {
  if (v == pixelExtent_) return;
  pixelExtent_ = v;
  // RecomputeMetrics tests pixelExtent_, so the 0 has to be stored before the call.
  if (v == 0) {
    RecomputeMetrics();
  } else {
    effPixelExtent_ = v;
    // With BaseExtent 0, going from 120 to 150 pixels moves the effective base extent to 150 as
    // well, and the ratio stays one to one.
    if (baseExtent_ == 0) effBaseExtent_ = v;
  }
  update();
}

void TRuler::SetScaleExtent(int v) {
  if (v == scaleExtent_) return;
  scaleExtent_ = v;
  effScaleExtent_ = v != 0 ? v : effScalePixelExtent_;
  update();
}

// Works like SetPixelExtent for the scale pair; the base pair is left as it is.
void TRuler::SetScalePixelExtent(int v) {
  if (v == scalePixelExtent_) return;
  scalePixelExtent_ = v;
  if (v == 0) {
    RecomputeMetrics();
  } else {
    effScalePixelExtent_ = v;
    if (scaleExtent_ == 0) effScaleExtent_ = v;
  }
  update();
}

namespace {

// Stores v into field when it changed; answers whether it did.
template <typename T>
bool Store(T& field, const T& v) {
  if (field == v) return false;
  field = v;
  return true;
}

}  // namespace

void TRuler::SetBaseOrigin(int v) {
  if (Store(baseOrigin_, v)) update();
}
void TRuler::SetBorderStyle(TRulerBorderStyle v) {
  if (Store(borderStyle_, v)) update();
}
void TRuler::SetMax(int v) {
  if (Store(max_, v)) update();
}
void TRuler::SetMin(int v) {
  if (Store(min_, v)) update();
}
void TRuler::SetPixelOrigin(int v) {
  if (Store(pixelOrigin_, v)) update();
}
void TRuler::SetScaleOrigin(int v) {
  if (Store(scaleOrigin_, v)) update();
}
void TRuler::SetSize(int v) {
  if (Store(size_, v)) update();
}
void TRuler::SetColor(const QColor& v) {
  if (Store(color_, v)) update();
}
void TRuler::SetCtl3D(bool v) {
  if (Store(ctl3D_, v)) update();
}
void TRuler::SetFontColor(const QColor& v) {
  if (Store(fontColor_, v)) update();
}

// The range test comes before Store, so a rejected step leaves the old value and causes no
// repaint.
void TRuler::SetScaleDivision(int v) {
  if (v > 0 && Store(scaleDivision_, v)) update();
}
void TRuler::SetScaleInterval(int v) {
  if (v > 0 && Store(scaleInterval_, v)) update();
}
void TRuler::SetScaleUnit(int v) {
  if (v > 0 && Store(scaleUnit_, v)) update();
}

void TRuler::SetKind(TRulerKind v) {
  if (!Store(kind_, v)) return;
  // Swaps the current size, so 121 x 15 becomes 15 x 121. Setting the same kind again has already
  // returned above and cannot swap it back.
  if (!loading_) resize(height(), width());
  update();
}

void TRuler::SetTransparent(bool v) {
  if (!Store(transparent_, v)) return;
  // A transparent ruler lets its parent show through the unfilled areas.
  setAttribute(Qt::WA_OpaquePaintEvent, !v);
  update();
}

// Hands over the effective extents, not the properties, where 0 is only a marker for a value to be
// derived.
TRulerParams TRuler::Params() const {
  TRulerParams p;
  p.BaseOrigin = baseOrigin_;
  p.Max = max_;
  p.Min = min_;
  p.PixelOrigin = pixelOrigin_;
  p.ScaleDivision = scaleDivision_;
  p.ScaleInterval = scaleInterval_;
  p.ScaleOrigin = scaleOrigin_;
  p.ScaleUnit = scaleUnit_;
  p.Size = size_;
  p.baseExtent = effBaseExtent_;
  p.pixelExtent = effPixelExtent_;
  p.scaleExtent = effScaleExtent_;
  p.scalePixelExtent = effScalePixelExtent_;
  p.Kind = kind_;
  p.BorderStyle = borderStyle_;
  p.Ctl3D = ctl3D_;
  p.Transparent = transparent_;
  p.labelTop = labelTop_;
  p.digitHeight = digitHeight_;
  return p;
}

// Computes the list anew on each call and caches nothing, so a setter needs only update(). Text is
// measured in the control's own font, the one paintEvent draws with.
TRulerMarks TRuler::Marks() const {
  const QFontMetrics fm(font());
  return RulerMarks(Params(), TDrawRect{0, 0, width(), height()},
                    [&fm](const std::string& s) { return fm.horizontalAdvance(QString::fromStdString(s)); });
}

QColor TRuler::Shade(TRulerColor c) const {
  switch (c) {
    case TRulerColor::BtnShadow:
      return palette().color(QPalette::Dark);
    case TRulerColor::BtnFace:
      return palette().color(QPalette::Button);
    case TRulerColor::Page:
      return color_;
    case TRulerColor::BtnHighlight:
      return palette().color(QPalette::Light);
    case TRulerColor::WindowFrame:
      return palette().color(QPalette::Shadow);
  }
  return color_;
}

// Draws areas, then ticks, then numbers; the order matters because each group covers the one
// before.
void TRuler::paintEvent(QPaintEvent*) {
  const TRulerMarks marks = Marks();
  QPainter p(this);
  for (const TRulerArea& a : marks.areas) {
    const TDrawRect& r = a.rect;
    if (r.IsEmpty()) continue;
    // The outline lies on the rectangle's outermost pixels, the fill inside.
    p.setPen(Shade(a.pen));
    if (a.filled)
      p.setBrush(Shade(a.color));
    else
      p.setBrush(Qt::NoBrush);
    // A one-pixel pen makes drawRect cover one pixel more than the given size each way. A 121-wide
    // area passes 120, and its right edge falls on column 120.
    p.drawRect(r.left, r.top, r.Width() - 1, r.Height() - 1);
    if (a.inner) {
      // The right and bottom edges again in the inner colour, the 3-D
      // look; the line's last pixel (bottom-left) is left out.
      p.setPen(Shade(a.innerColor));
      // Right and bottom are exclusive. In a 121 x 15 area at the origin this runs down column 120
      // from row 0 to 13, and the next line along row 14 from column 120 to 1. At height 1 the
      // line would end above its start, hence the test.
      if (r.Height() > 1) p.drawLine(r.right - 1, r.top, r.right - 1, r.bottom - 2);
      if (r.Width() > 1) p.drawLine(r.right - 1, r.bottom - 1, r.left + 1, r.bottom - 1);
    }
  }
  p.setPen(fontColor_);
  p.setBrush(Qt::NoBrush);
  for (const TRulerTick& t : marks.ticks) {
    if (kind_ == rbHorizontal)
      p.drawLine(t.pos, t.from, t.pos, t.to - 1);
    else
      p.drawLine(t.from, t.pos, t.to - 1, t.pos);
  }
  // Label positions give the top of the text, but drawText wants the baseline, which lies one
  // ascent lower.
  const int ascent = QFontMetrics(font()).ascent();
  for (const TRulerLabel& l : marks.labels) {
    const QString text = QString::fromStdString(l.text);
    if (l.clipped) {
      // Saving and restoring keeps this label's clip from cutting off the labels after it.
      p.save();
      p.setClipRect(QRect(l.clip.left, l.clip.top, l.clip.Width(), l.clip.Height()));
      p.drawText(l.x, l.y + ascent, text);
      p.restore();
    } else {
      p.drawText(l.x, l.y + ascent, text);
    }
  }
  // The painter is closed before the signal, because Qt allows one active painter per device and a
  // slot may want to draw on the ruler.
  p.end();
  emit OnPaint();
}
