// The display options dialog; see display.h.
#include "workspace/ui/display.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "workspace/db/wsmsg.h"

namespace tessarin {

namespace {

// Lets the user pick a display size and a position, with a scaled-down sample showing the result.
// A size choice fills the two number fields, sizes the sample and then places it; a position
// choice only places it. Leaving an enabled field checks its number and resizes that side of the
// sample. The working width and height live in editWidth_ and editHeight_, and the caller's
// options are written only on OK.
constexpr int kPanelWidth = 224;
constexpr int kPanelHeight = 168;

QPixmap SamplePicture() {
    QImage img(TOptionDisplay::kSampleWidth, TOptionDisplay::kSampleHeight, QImage::Format_RGB32);
    img.fill(QColor(192, 192, 192));
    QPainter p(&img);
    p.fillRect(0, 0, img.width(), 18, QColor(0, 0, 128));
    p.setPen(Qt::white);
    p.drawText(QRect(4, 0, img.width(), 18), Qt::AlignVCenter, QStringLiteral("Property"));
    p.fillRect(10, 28, img.width() - 20, img.height() - 40, Qt::white);
    return QPixmap::fromImage(img);
}

}  // namespace

TOptionDisplay::TOptionDisplay(QWidget* owner, const AppServices& services, Options& options, QSize screen)
    : QDialog(owner), services_(services), options_(options), screen_(screen) {
    setWindowTitle(QStringLiteral("Display"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(13);
    setFont(f);
    // The screen size is a divisor in the preview scaling and the upper limit of the fields, so
    // neither side may be zero.
    if (screen_.width() <= 0 || screen_.height() <= 0) screen_ = QSize(1024, 768);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Preview : ")), 0, 0);
    panel_ = new QFrame;
    panel_->setFixedSize(kPanelWidth, kPanelHeight);
    panel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel_->setLineWidth(2);
    panel_->setAutoFillBackground(true);
    QPalette pal = panel_->palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 128));
    panel_->setPalette(pal);
    // The label sits in the panel without a layout, so its geometry can be set by hand; scaled
    // contents stretch the sample to whatever size it is given.
    image_ = new QLabel(panel_);
    image_->setScaledContents(true);
    image_->setPixmap(SamplePicture());
    grid->addWidget(panel_, 1, 0, 2, 1);

    auto* sizeBox = new QGroupBox(QStringLiteral("  Size  "));
    auto* sizeLayout = new QGridLayout(sizeBox);
    sizeGroup_ = new QButtonGroup(this);
    const char* const sizeCaptions[] = {"Actual Size", "1 / 2 Screen", "1 / 4 Screen", "1 /16 Screen", "Custom Size"};
    const char* const sizeNames[] = {"Size5", "Size1", "Size2", "Size3", "Size4"};
    // The index is the button's id, the code SizeOptionClick switches on and the value stored in
    // the options, so the captions must stay in this order. The object names do not follow it: id
    // 0 is Size5.
    for (int i = 0; i < 5; ++i) {
        sizeButtons_[i] = new QRadioButton(QString::fromLatin1(sizeCaptions[i]));
        sizeButtons_[i]->setObjectName(QString::fromLatin1(sizeNames[i]));
        sizeGroup_->addButton(sizeButtons_[i], i);
        sizeLayout->addWidget(sizeButtons_[i], i, 0, 1, 3);
    }
    width_ = new QLineEdit;
    width_->setMaxLength(4);
    height_ = new QLineEdit;
    height_->setMaxLength(4);
    star_ = new QLabel(QStringLiteral("*"));
    sizeLayout->addWidget(width_, 5, 0);
    sizeLayout->addWidget(star_, 5, 1);
    sizeLayout->addWidget(height_, 5, 2);
    width_->installEventFilter(this);
    height_->installEventFilter(this);
    grid->addWidget(sizeBox, 1, 1);

    auto* posBox = new QGroupBox(QStringLiteral("  Position  "));
    auto* posLayout = new QVBoxLayout(posBox);
    posGroup_ = new QButtonGroup(this);
    const char* const posCaptions[] = {"Left - Top", "Left - Bottom", "Right - Top", "Right - Bottom", "Center"};
    for (int i = 0; i < 5; ++i) {
        posButtons_[i] = new QRadioButton(QString::fromLatin1(posCaptions[i]));
        posGroup_->addButton(posButtons_[i], i);
        posLayout->addWidget(posButtons_[i]);
    }
    grid->addWidget(posBox, 1, 2);

    ok_ = new QPushButton(QStringLiteral("&OK"));
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"));
    grid->addWidget(ok_, 2, 1);
    grid->addWidget(cancel, 2, 2);
    connect(ok_, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { CancelClick(); });

    connect(sizeGroup_, &QButtonGroup::idClicked, this, [this](int id) { SizeOptionClick(id); });
    connect(posGroup_, &QButtonGroup::idClicked, this, [this](int) { PositionOptionClick(); });

    int code = options_.SizeOptionChecked;
    // The stored code indexes sizeButtons_ below, so a value out of range falls back to 0, Actual
    // Size.
    if (code < 0 || code > 4) code = 0;
    // SizeOptionClick(4) reads the size from these two fields, so they are loaded before it runs.
    if (code == 4) {
        editWidth_ = options_.CustomDisplay.Width;
        editHeight_ = options_.CustomDisplay.Height;
    }
    sizeButtons_[code]->setChecked(true);
    const int pos = options_.PosOptionChecked;
    // A stored position out of range leaves no button checked; the sample then sits at the top
    // left.
    if (pos >= 0 && pos <= 4) posButtons_[pos]->setChecked(true);
    // setChecked does not emit idClicked, so the first fill is done by hand. It comes after the
    // position button is checked because placing the sample reads that button.
    SizeOptionClick(code);
}

// Without a message service nothing is shown, but the checks that call this still fail in the same
// way.
void TOptionDisplay::Message(int id) {
    if (services_.messages != nullptr) services_.messages->Notice(QString::fromStdString(GetMessageText(id)));
}

// Works out the size for a code and its preview, then keeps the result as the working size. Custom
// therefore starts from the last choice: after code 3 on a 1024 x 768 screen the fields hold 256
// and 192.
void TOptionDisplay::SizeOptionClick(int code) {
    const int sw = screen_.width(), sh = screen_.height();
    const int pw = kPanelWidth, ph = kPanelHeight;
    int w = 0, h = 0, prevW = 0, prevH = 0;
    switch (code) {
    // The captions speak of area, the factors of sides: 10/14 of each side is about half the area.
    // A 1024 x 768 screen gives 731 x 548, and the preview is 160 x 120.
    case 1: w = sw * 10 / 14; h = sh * 10 / 14; prevW = pw * 10 / 14; prevH = ph * 10 / 14; break;
    case 2: w = sw / 2; h = sh / 2; prevW = pw / 2; prevH = ph / 2; break;
    case 3: w = sw / 4; h = sh / 4; prevW = pw / 4; prevH = ph / 4; break;
    // Multiplying before dividing matters in integers, as pw / sw alone would be 0 on a screen
    // wider than the panel. A width of 512 on a 1024 screen previews as 224 * 512 / 1024 = 112.
    case 4: w = editWidth_; h = editHeight_; prevW = pw * w / sw; prevH = ph * h / sh; break;
    default:
        w = kSampleWidth;
        h = kSampleHeight;
        prevW = pw * w / sw;
        prevH = ph * h / sh;
        break;
    }
    const bool custom = code == 4;
    width_->setEnabled(custom);
    height_->setEnabled(custom);
    star_->setEnabled(custom);
    width_->setText(QString::number(w));
    height_->setText(QString::number(h));
    SetPreview(prevW, prevH);
    bool okW = false, okH = false;
    const int ew = width_->text().toInt(&okW), eh = height_->text().toInt(&okH);
    if (!okW || !okH) {
        Message(1024);
        return;
    }
    editWidth_ = ew;
    editHeight_ = eh;
}

// The new size has to be set first, since PositionOptionClick computes the corner from the label's
// current width and height.
void TOptionDisplay::SetPreview(int w, int h) {
    image_->setGeometry(0, 0, w, h);
    PositionOptionClick();
}

// Anchors the sample by the checked position without changing its size. A 112 x 84 sample goes to
// (0, 84) for id 1 and to (56, 42) for the centre; id 0 or no checked button gives the top left.
void TOptionDisplay::PositionOptionClick() {
    const int pw = kPanelWidth, ph = kPanelHeight, w = image_->width(), h = image_->height();
    QPoint at(0, 0);
    switch (posGroup_->checkedId()) {
    case 1: at = {0, ph - h}; break;
    case 2: at = {pw - w, 0}; break;
    case 3: at = {pw - w, ph - h}; break;
    case 4: at = {(pw - w) / 2, (ph - h) / 2}; break;
    default: break;
    }
    image_->move(at);
}

// Checks one field and, if it passes, updates that side of the working size and of the preview. On
// failure it returns false early, leaving the last working value and the preview as they were.
bool TOptionDisplay::EditExit(QLineEdit* edit, bool width) {
    const QString text = edit->text();
    if (text.isEmpty()) {
        Message(width ? 1011 : 1013);
        edit->setFocus();
        return false;
    }
    bool ok = false;
    const int v = text.toInt(&ok);
    // The key filter does not see text pasted from the field's menu, so letters can still arrive
    // here.
    if (!ok) {
        Message(1024);
        edit->selectAll();
        return false;
    }
    const int max = width ? screen_.width() : screen_.height();
    // Both ends are allowed: on a screen 1024 wide, 1 and 1024 pass, 0 and 1025 do not.
    if (v < 1 || v > max) {
        Message(width ? 1012 : 1014);
        edit->setFocus();
        return false;
    }
    if (width) {
        editWidth_ = v;
        image_->resize(kPanelWidth * v / screen_.width(), image_->height());
    } else {
        editHeight_ = v;
        image_->resize(image_->width(), kPanelHeight * v / screen_.height());
    }
    PositionOptionClick();
    return true;
}

bool TOptionDisplay::WidthEditExit() { return EditExit(width_, true); }
bool TOptionDisplay::HeightEditExit() { return EditExit(height_, false); }

bool TOptionDisplay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == width_ || watched == height_) {
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            // Return moves on instead of reaching the dialog, where it could press a default
            // button. The focus change in turn triggers the check of the field being left.
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                if (watched == width_) height_->setFocus();
                else ok_->setFocus();
                return true;
            }
            const bool digit = k->key() >= Qt::Key_0 && k->key() <= Qt::Key_9 && k->text().size() == 1;
            // Returning true swallows the key, so the field receives only digits and Backspace
            // from the keyboard.
            if (!digit && k->key() != Qt::Key_Backspace) return true;
        } else if (event->type() == QEvent::FocusOut && !checking_ && static_cast<QLineEdit*>(watched)->isEnabled()) {
            // A message box takes the focus too; it must not check again.
            checking_ = true;
            if (watched == width_) WidthEditExit();
            else HeightEditExit();
            checking_ = false;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Stores the working size, not the field text, and does so for the fixed sizes too. A group with
// no checked button reports -1, and its stored option is then kept.
void TOptionDisplay::OKClick() {
    options_.CustomDisplay.Width = editWidth_;
    options_.CustomDisplay.Height = editHeight_;
    if (sizeGroup_->checkedId() >= 0) options_.SizeOptionChecked = sizeGroup_->checkedId();
    if (posGroup_->checkedId() >= 0) options_.PosOptionChecked = posGroup_->checkedId();
    accept();
}

void TOptionDisplay::CancelClick() {
    editWidth_ = options_.CustomDisplay.Width;
    editHeight_ = options_.CustomDisplay.Height;
    reject();
}

}  // namespace tessarin
