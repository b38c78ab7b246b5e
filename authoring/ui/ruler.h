// TRuler: a horizontal or vertical ruler strip with ticks and numbers,
// shaded where the measured page ends. It maps base values (page, margins,
// size; by default tenths of a millimetre) and scale values (ticks and
// numbers) onto its pixels. The timeline shows one under its time slider and
// reads ScaleUnit, ScaleExtent and ScalePixelExtent back to turn times into
// pixels.
//
// The marks are computed by RulerMarks (authoring/draw/rulermarks.h); this
// control keeps the properties, the effective extents and the font's
// metrics, and paints the list.
#pragma once
#include <QColor>
#include <QWidget>

#include "authoring/draw/rulermarks.h"

class TRuler : public QWidget {
  Q_OBJECT
 public:
  explicit TRuler(QWidget* parent = nullptr);

  // Every setter stores only a changed value and then repaints.
  int BaseExtent() const { return baseExtent_; }  // base units per PixelExtent pixels; 0 = as pixels
  void SetBaseExtent(int v);
  int BaseOrigin() const { return baseOrigin_; }  // base value drawn at PixelOrigin
  void SetBaseOrigin(int v);
  TRulerBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TRulerBorderStyle v);
  TRulerKind Kind() const { return kind_; }  // swaps width and height unless loading
  void SetKind(TRulerKind v);
  int Max() const { return max_; }  // end of the page; INT_MAX = no margin
  void SetMax(int v);
  int Min() const { return min_; }  // start of the page; INT_MIN = no margin
  void SetMin(int v);
  int PixelExtent() const { return pixelExtent_; }  // pixels per BaseExtent; 0 = pixels per inch
  void SetPixelExtent(int v);
  int PixelOrigin() const { return pixelOrigin_; }
  void SetPixelOrigin(int v);
  int ScaleDivision() const { return scaleDivision_; }  // step between ticks; 0 or less ignored
  void SetScaleDivision(int v);
  int ScaleExtent() const { return scaleExtent_; }  // scale units per ScalePixelExtent pixels
  void SetScaleExtent(int v);
  int ScaleInterval() const { return scaleInterval_; }  // step between numbers; 0 or less ignored
  void SetScaleInterval(int v);
  int ScaleOrigin() const { return scaleOrigin_; }  // base value of scale 0
  void SetScaleOrigin(int v);
  int ScalePixelExtent() const { return scalePixelExtent_; }  // pixels per ScaleExtent; 0 = per inch
  void SetScalePixelExtent(int v);
  int ScaleUnit() const { return scaleUnit_; }  // a number shows value / ScaleUnit; 0 or less ignored
  void SetScaleUnit(int v);
  int Size() const { return size_; }  // page size; negative or INT_MAX = unlimited
  void SetSize(int v);
  bool Transparent() const { return transparent_; }  // areas are not filled
  void SetTransparent(bool v);
  QColor Color() const { return color_; }  // the page colour
  void SetColor(const QColor& v);
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool v);
  QColor FontColor() const { return fontColor_; }  // ticks and numbers
  void SetFontColor(const QColor& v);

  // While the form that holds the ruler is being built, Kind does not swap
  // the size.
  void BeginLoading() { loading_ = true; }
  void EndLoading() { loading_ = false; }

  // What the drawing uses, and what it draws on the current strip.
  TRulerParams Params() const;
  TRulerMarks Marks() const;

 signals:
  // Raised after the ruler has drawn itself.
  void OnPaint();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void RecomputeMetrics();
  QColor Shade(TRulerColor c) const;

  int baseExtent_ = 254, baseOrigin_ = 0, max_ = INT_MAX, min_ = 0, pixelExtent_ = 0, pixelOrigin_ = 0;
  int scaleDivision_ = 25, scaleExtent_ = 254, scaleInterval_ = 100, scaleOrigin_ = 0, scalePixelExtent_ = 0;
  int scaleUnit_ = 100, size_ = -1;
  TRulerBorderStyle borderStyle_ = TRulerBorderStyle::bsSingle;
  TRulerKind kind_ = rbHorizontal;
  bool transparent_ = false, ctl3D_ = true, loading_ = false;
  QColor color_, fontColor_;
  // The effective extents and the font's metrics.
  int effBaseExtent_ = 254, effPixelExtent_ = 0, effScaleExtent_ = 254, effScalePixelExtent_ = 0;
  int labelTop_ = 0, digitHeight_ = 0;
};
