// The slide-show options dialog.
#include "authoring/show/slideoption.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "workspace/db/wsmsg.h"

namespace {

// The order here is the order of the tabs. The constructor compares these names with each effect's
// page name, so the spelling must match exactly or the effect gets no button.
constexpr const char* kPages[] = {"Typical", "Complex", "Diagonal", "Stripes", "Special"};
constexpr int kLastEffect = 41;

// The glyph of an effect button: its number on a small picture.
QIcon EffectGlyph(int effect) {
  QPixmap pm(32, 32);
  pm.fill(QColor(0, 0, 128));
  QPainter p(&pm);
  // The lighter stripe is 16 to 31 pixels wide and repeats every 16 effects: effect 20 gives 16 +
  // 4 = 20 pixels, the same as effect 4, so the number is what tells them apart.
  p.fillRect(0, 0, 16 + (effect % 16), 32, QColor(0, 128, 192));
  p.setPen(Qt::white);
  p.drawText(pm.rect(), Qt::AlignCenter, QString::number(effect));
  return QIcon(pm);
}

}  // namespace

QImage SlideOptionSample() {
  // Bands of colour with a diagonal, so every pattern of the preview shows.
  QImage image(230, 200, QImage::Format_RGB32);
  QPainter p(&image);
  // Ten bands of 20 rows fill the height of 200, and the hue steps by 36 from 0 to 324, so no two
  // bands share a colour.
  for (int i = 0; i < 10; ++i) p.fillRect(0, i * 20, 230, 20, QColor::fromHsv(i * 36, 200, 230));
  p.setPen(QPen(Qt::white, 6));
  p.drawLine(0, 0, 230, 200);
  p.drawEllipse(QPoint(90, 80), 50, 50);
  return image;
}

// Builds all controls first and leaves their start values to FormCreate, which must come last
// because it touches nearly all of them. The check boxes and radio groups report through clicked
// signals, which Qt does not send when the program sets a state. The slider reports each change of
// value, so FormCreate has to block it.
TSlideOpForm::TSlideOpForm(const tessarin::AppServices& services, TSlideShowOptions& options, QWidget* parent)
    : QDialog(parent), services_(services), options_(options), random_(services.random) {
  setWindowTitle(QStringLiteral("Slide Option"));
  sample_ = SlideOptionSample();

  auto* top = new QVBoxLayout(this);
  auto* upper = new QHBoxLayout;
  top->addLayout(upper);

  auto* left = new QVBoxLayout;
  upper->addLayout(left);
  pageControl1_ = new QTabWidget(this);
  left->addWidget(pageControl1_);
  QGridLayout* grids[5] = {};
  int placed[5] = {};
  for (int i = 0; i < 5; ++i) {
    auto* page = new QWidget(pageControl1_);
    page->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
    grids[i] = new QGridLayout(page);
    pageControl1_->addTab(page, QString::fromLatin1(kPages[i]));
  }
  for (int e = 0; e <= kLastEffect; ++e) {
    const TTransitionEffectInfo* info = TransitionEffectInfo(static_cast<uint8_t>(e));
    // A number without an entry in the effect table gets no button.
    if (info == nullptr) continue;
    int page = 0;
    while (page < 5 && QString::fromLatin1(kPages[page]) != QLatin1String(info->page)) ++page;
    if (page == 5) continue;
    auto* b = new QToolButton(pageControl1_->widget(page));
    b->setFixedSize(36, 36);
    b->setIcon(EffectGlyph(e));
    b->setIconSize(QSize(32, 32));
    b->setToolTip(QString::fromLatin1(info->name));
    // SpecialDisplay reads the effect number back from this property, and EffectButton finds the
    // button by the object name below, so both must stay in step with e.
    b->setProperty("Tag", e);
    b->setObjectName(QStringLiteral("Effect%1").arg(e));
    // Five buttons to a row, counted separately for each page: the seventh on a page has index 6
    // and lands in row 1, column 1.
    grids[page]->addWidget(b, placed[page] / 5, placed[page] % 5);
    ++placed[page];
    connect(b, &QToolButton::clicked, this, [this, b] { SpecialDisplay(b); });
  }

  auto* speedRow = new QHBoxLayout;
  left->addWidget(new QLabel(QStringLiteral("Display Speed"), this));
  speedRow->addWidget(new QLabel(QStringLiteral("Slow"), this));
  trackBar_ = new QSlider(Qt::Horizontal, this);
  trackBar_->setRange(1, 10);
  trackBar_->setTickInterval(1);
  trackBar_->setTickPosition(QSlider::TicksBelow);
  speedRow->addWidget(trackBar_);
  speedRow->addWidget(new QLabel(QStringLiteral("Fast"), this));
  left->addLayout(speedRow);
  connect(trackBar_, &QSlider::valueChanged, this, [this] { TrackBarChange(); });

  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(new QLabel(QStringLiteral("Current Effect:"), this));
  statusLabel_ = new QLabel(this);
  QFont italic = statusLabel_->font();
  italic.setItalic(true);
  statusLabel_->setFont(italic);
  QPalette green = statusLabel_->palette();
  green.setColor(QPalette::WindowText, QColor(0, 128, 0));
  statusLabel_->setPalette(green);
  statusRow->addWidget(statusLabel_, 1);
  left->addLayout(statusRow);

  // The preview: the sample stretched over the panel, and over it the
  // paint box the effect is played on.
  auto* right = new QVBoxLayout;
  upper->addLayout(right);
  auto* imagePanel = new QWidget(this);
  imagePanel->setFixedSize(181, 159);
  auto* logo = new QLabel(imagePanel);
  logo->setGeometry(0, 0, 181, 159);
  logo->setPixmap(QPixmap::fromImage(sample_.scaled(181, 159)));
  // Made after the label in the same panel, so it lies on top of it; both cover the whole panel.
  paintBox_ = new TTransitionCanvas(imagePanel);
  paintBox_->setGeometry(0, 0, 181, 159);
  right->addWidget(imagePanel);
  redraw_ = new QPushButton(QStringLiteral("&Redraw"), this);
  right->addWidget(redraw_);
  connect(redraw_, &QPushButton::clicked, this, [this] { RedrawClick(); });

  auto* intervalRow = new QHBoxLayout;
  intervalRow->addWidget(new QLabel(QStringLiteral("Interval Time :"), this));
  intervalTime_ = new QComboBox(this);
  // The list only suggests 1 to 9; the user can type anything, which is why OptOkClick has to
  // check the text.
  intervalTime_->setEditable(true);
  for (int i = 1; i <= 9; ++i) intervalTime_->addItem(QString::number(i));
  intervalRow->addWidget(intervalTime_);
  intervalRow->addWidget(new QLabel(QStringLiteral("Sec"), this));
  right->addLayout(intervalRow);

  auto* groups = new QHBoxLayout;
  top->addLayout(groups);
  // Makes a titled box with two radio buttons, handing the button group back through the reference
  // and the buttons through the array.
  auto makeGroup = [this, groups](const QString& caption, const QString& a, const QString& b, QButtonGroup*& group,
                                  QRadioButton** items) {
    auto* box = new QGroupBox(caption, this);
    auto* l = new QVBoxLayout(box);
    group = new QButtonGroup(box);
    items[0] = new QRadioButton(a, box);
    items[1] = new QRadioButton(b, box);
    for (int i = 0; i < 2; ++i) {
      // The ids 0 and 1 equal the kChange and kDisplay constants, so the order of the two captions
      // passed in must follow those constants.
      group->addButton(items[i], i);
      l->addWidget(items[i]);
    }
    groups->addWidget(box);
  };
  makeGroup(QStringLiteral("Change Option"), QStringLiteral("Automatic"), QStringLiteral("User Click"), radioGroup_,
            changeItems_);
  makeGroup(QStringLiteral("Display Set"), QStringLiteral("All "), QStringLiteral("Selected"), displaySet_,
            displayItems_);
  connect(radioGroup_, &QButtonGroup::idClicked, this, [this] { RadioGroupClick(); });
  connect(displaySet_, &QButtonGroup::idClicked, this, [this] { DisplaySetClick(); });

  auto* checks = new QVBoxLayout;
  groups->addLayout(checks);
  checkBox_ = new QCheckBox(QStringLiteral("Random"), this);
  repeatPlay_ = new QCheckBox(QStringLiteral("Repeat Play"), this);
  displayTitle_ = new QCheckBox(QStringLiteral("Display Title"), this);
  checks->addWidget(checkBox_);
  checks->addWidget(repeatPlay_);
  checks->addWidget(displayTitle_);
  connect(checkBox_, &QCheckBox::clicked, this, [this] { CheckBoxClick(); });
  connect(repeatPlay_, &QCheckBox::clicked, this, [this] { RepeatPlayClick(); });
  connect(displayTitle_, &QCheckBox::clicked, this, [this] { DisplayTitleClick(); });

  auto* buttons = new QHBoxLayout;
  top->addLayout(buttons);
  buttons->addStretch(1);
  optOk_ = new QPushButton(QStringLiteral("&Ok"), this);
  optOk_->setDefault(true);
  bitBtn2_ = new QPushButton(QStringLiteral("&Cancel"), this);
  buttons->addWidget(optOk_);
  buttons->addWidget(bitBtn2_);
  // Ok does not go straight to accept(), because the interval text may have to be refused.
  connect(optOk_, &QPushButton::clicked, this, [this] { OptOkClick(); });
  connect(bitBtn2_, &QPushButton::clicked, this, [this] { BitBtn2Click(); });

  FormCreate();
}

// Sets every field of the record except ShowFolder, together with the matching controls. Opening
// the dialog therefore starts from these values, not from the choices made last time.
void TSlideOpForm::FormCreate() {
  options_.Speed = 5;
  options_.IntervalTime = 3;
  options_.ChangeOption = kChangeAutomatic;
  {
    // Setting the controls is not the user's choice: the record is set here.
    const QSignalBlocker block(trackBar_);
    // With the signal blocked TrackBarChange does not run, so this value has to agree with the
    // Speed set above.
    trackBar_->setValue(5);
  }
  changeItems_[0]->setChecked(true);
  // RadioGroupClick does not run for a button checked by the program, so the box is enabled here
  // to match Automatic.
  intervalTime_->setEnabled(true);
  displayItems_[0]->setChecked(true);
  options_.DisplaySet = kDisplayAll;
  intervalTime_->setCurrentText(QStringLiteral("3"));
  options_.Effect = 0;
  // The entry is used without a check, so effect 0 must be in the effect table.
  statusLabel_->setText(QString::fromLatin1(TransitionEffectInfo(0)->name));
  options_.RandomEffect = checkBox_->isChecked();
  options_.RepeatPlay = repeatPlay_->isChecked();
  displayTitle_->setChecked(true);
  options_.DisplayTitle = true;
  pageControl1_->setCurrentIndex(0);
  adjustSize();
}

// Returns null for a number that was given no button.
QToolButton* TSlideOpForm::EffectButton(int effect) const {
  return pageControl1_->findChild<QToolButton*>(QStringLiteral("Effect%1").arg(effect));
}

void TSlideOpForm::Preview() {
  // The box is cleared to grey first, so the effect does not start on the picture the last preview
  // left.
  paintBox_->Clear(QColor(192, 192, 192));
  // The slider allows 1 to 10, so the block size is at most 12, reached by effect 35 at full
  // speed, and fits the byte passed to Play.
  const int block = TransitionBlockSize(options_.Effect, trackBar_->value());
  paintBox_->Play(static_cast<uint8_t>(options_.Effect), sample_, static_cast<uint8_t>(block), random_);
}

void TSlideOpForm::SpecialDisplay(QAbstractButton* button) {
  if (button == nullptr) return;
  statusLabel_->setText(button->toolTip());
  // repaint() draws the name at once instead of waiting for the event loop, so it is on screen
  // before the preview begins.
  statusLabel_->repaint();
  // The effect has to be stored before Preview, which reads it from the record.
  options_.Effect = button->property("Tag").toInt();
  Preview();
}

void TSlideOpForm::RedrawClick() { Preview(); }

// Moving the slider replays nothing; the new speed is seen at the next Redraw or effect click.
void TSlideOpForm::TrackBarChange() { options_.Speed = trackBar_->value(); }

void TSlideOpForm::RadioGroupClick() {
  options_.ChangeOption = radioGroup_->checkedId() == kChangeUserClick ? kChangeUserClick : kChangeAutomatic;
  // The interval matters only when the show moves on by itself. A disabled box keeps its text, and
  // OptOkClick still reads it.
  intervalTime_->setEnabled(options_.ChangeOption == kChangeAutomatic);
}

void TSlideOpForm::CheckBoxClick() { options_.RandomEffect = checkBox_->isChecked(); }

void TSlideOpForm::DisplaySetClick() {
  options_.DisplaySet = displaySet_->checkedId() == kDisplaySelected ? kDisplaySelected : kDisplayAll;
}

void TSlideOpForm::RepeatPlayClick() { options_.RepeatPlay = repeatPlay_->isChecked(); }

void TSlideOpForm::DisplayTitleClick() { options_.DisplayTitle = displayTitle_->isChecked(); }

void TSlideOpForm::OptOkClick() {
  bool ok = false;
  // An empty text, 2.5 or a number too large for an int fails here, while 0 and negative numbers
  // pass; IntervalMilliseconds deals with those later.
  const int interval = intervalTime_->currentText().trimmed().toInt(&ok);
  if (!ok) {
    if (services_.messages != nullptr) services_.messages->Notice(QString::fromStdString(GetMessageText(1024)));
    // The dialog stays open for another try, and IntervalTime keeps the 3 from FormCreate, since a
    // typed interval reaches the record only below.
    return;
  }
  options_.IntervalTime = interval;
  options_.Speed = trackBar_->value();
  options_.ChangeOption = radioGroup_->checkedId() == kChangeUserClick ? kChangeUserClick : kChangeAutomatic;
  accept();
}

// Nothing is undone here: the click handlers have already written to the record, and returning
// some fields to their start values is left to ResetSlideShowOptions.
void TSlideOpForm::BitBtn2Click() { reject(); }
