// TGradientFill: fills its rectangle with a banded colour gradient between
// two colours, in one of four directions. The authoring window paints slide
// backgrounds with one, the slide preference dialog its preview. The bands
// come from GradientBands (authoring/draw/gradientbands.h).
#pragma once
#include <QColor>
#include <QWidget>

#include "authoring/draw/gradientbands.h"

class TGradientFill : public QWidget {
  Q_OBJECT
 public:
  explicit TGradientFill(QWidget* parent = nullptr);  // 105 x 105

  bool AutoSize() const { return autoSize_; }  // kept; it does not change the drawing
  void SetAutoSize(bool v);
  QColor BeginColor() const { return beginColor_; }
  void SetBeginColor(const QColor& c);
  QColor EndColor() const { return endColor_; }
  void SetEndColor(const QColor& c);
  TFillDirection FillDirection() const { return fillDirection_; }
  void SetFillDirection(TFillDirection d);
  // The number of bands, 1 to 255; a value outside is taken as the nearest.
  int NumberOfColors() const { return numberOfColors_; }
  void SetNumberOfColors(int n);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool autoSize_ = false;
  QColor beginColor_{0, 0, 255};
  QColor endColor_{0, 0, 0};
  TFillDirection fillDirection_ = fdTopToBottom;
  int numberOfColors_ = 16;
};
