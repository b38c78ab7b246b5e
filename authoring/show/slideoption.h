// The slide-show options dialog ("Slide Option"): the transition effect
// with a preview on a sample picture, the speed, the interval, automatic or
// click-driven change, all or the selected media, repeat, titles and random
// effects. Every control writes the options record at once; only the
// interval waits for "&Ok". The main window makes the dialog once and keeps
// it; on Cancel it calls ResetSlideShowOptions.
#pragma once
#include <QDialog>
#include <QImage>

#include "authoring/model/slideoptions.h"
#include "authoring/show/slideshow.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QToolButton;

class TSlideOpForm : public QDialog {
  Q_OBJECT
 public:
  // services and options must outlive the dialog.
  TSlideOpForm(const tessarin::AppServices& services, TSlideShowOptions& options, QWidget* parent = nullptr);

  void FormCreate();
  // button is one of the effect buttons; its effect is its "Tag" property.
  void SpecialDisplay(QAbstractButton* button);
  void RedrawClick();
  void TrackBarChange();
  void RadioGroupClick();
  void CheckBoxClick();
  void DisplaySetClick();
  void RepeatPlayClick();
  void DisplayTitleClick();
  // Stores the interval and closes with OK; an interval that is not a whole
  // number gives message 1024 and leaves the dialog open with nothing stored.
  void OptOkClick();
  void BitBtn2Click();

  // The controls, by their names.
  QTabWidget* PageControl1() const { return pageControl1_; }
  QSlider* TrackBar() const { return trackBar_; }
  QLabel* StatusLabel() const { return statusLabel_; }
  QComboBox* IntervalTime() const { return intervalTime_; }
  QRadioButton* RadioGroupItem(int i) const { return changeItems_[i]; }
  QRadioButton* DisplaySetItem(int i) const { return displayItems_[i]; }
  QCheckBox* CheckBox() const { return checkBox_; }
  QCheckBox* RepeatPlay() const { return repeatPlay_; }
  QCheckBox* DisplayTitle() const { return displayTitle_; }
  TTransitionCanvas* PaintBox() const { return paintBox_; }
  // The effect button with that number, or null.
  QToolButton* EffectButton(int effect) const;
  const QImage& SamplePicture() const { return sample_; }

 private:
  void Preview();

  const tessarin::AppServices& services_;
  TSlideShowOptions& options_;
  TServiceTransitionRandom random_;
  QImage sample_;

  QTabWidget* pageControl1_ = nullptr;
  QSlider* trackBar_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QComboBox* intervalTime_ = nullptr;
  QButtonGroup* radioGroup_ = nullptr;
  QRadioButton* changeItems_[2] = {};
  QButtonGroup* displaySet_ = nullptr;
  QRadioButton* displayItems_[2] = {};
  QCheckBox* checkBox_ = nullptr;
  QCheckBox* repeatPlay_ = nullptr;
  QCheckBox* displayTitle_ = nullptr;
  TTransitionCanvas* paintBox_ = nullptr;
  QPushButton* optOk_ = nullptr;
  QPushButton* bitBtn2_ = nullptr;
  QPushButton* redraw_ = nullptr;
};

// The sample picture of the preview (230 x 200).
QImage SlideOptionSample();
