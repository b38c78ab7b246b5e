/*
 * Runs two dialogs: one edits a slide's colour, gradient and background picture with a live
 * preview, the other picks a zoom percentage. A chosen picture is decoded, saved as a bitmap, read
 * back into WallpaperBitmap and scaled by MakePreview into PreviewBitmap, which the paint box
 * draws over the gradient. The results stay in the controls and public fields for the opener to
 * read. The zoom dialog differs in writing its fixed flag straight into the caller's variable,
 * while the percentage is read from the edit field. Both constructors build their controls first
 * and call FormCreate last, because it uses them.
 */
#include "authoring/dialogs/slideprefdlg.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>

#include "authoring/model/cbcolortext.h"
#include "authoring/dialogs/cbdialogs.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbpicture.h"
#include "authoring/ui/gfvcl.h"
#include "plat/qt/dlgservice.h"
#include "plat/qt/imgcodec.h"
#include "plat/qt/waitcursor.h"
#include "workspace/db/wsmsg.h"

namespace {
constexpr int kMsgInvalidWallpaper = 1023;
constexpr int kMsgInvalidNumber = 1024;
// White has three equal bytes, so it reads the same in blue-green-red order as in red-green-blue.
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Must equal the code WallpaperTypeOf gives for BMP, since the same codec takes both.
constexpr int kBitmapType = 1;
// Indexed by the radio ids of the zoom dialog, so the order must match the captions in its
// constructor.
constexpr int kFitPercents[] = {200, 100, 66, 50, 33};

// Goes by the last suffix alone, in either case: "a.b.png" gives 5. A suffix outside the list,
// "jpeg" included, gives 0, which InsertWPClick refuses.
int WallpaperTypeOf(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toUpper();
    if (ext == "BMP") return 1;
    if (ext == "JPG") return 3;
    if (ext == "PCX") return 4;
    if (ext == "PNG") return 5;
    if (ext == "TGA") return 6;
    return 0;
}

// A whole number, or nothing.
std::optional<int> WholeNumber(const QString& text) {
    // Spaces around the number are accepted, so " 66 " gives 66; an empty text, "12.5", "100%" or
    // a number too large for int gives nothing.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return v;
}
}  // namespace

// An 800 x 600 picture on a 1600 x 1200 screen and a 160 x 120 panel becomes 80 x 60. The products
// are taken in 64 bits so that large pictures cannot overflow. A picture 5 wide gives 800 / 1600 =
// 0, which MakePreview treats as no preview.
QSize PreviewSizeOf(QSize picture, QSize panel, QSize screen) {
    if (screen.width() <= 0 || screen.height() <= 0) return {0, 0};
    const qint64 w = qint64(picture.width()) * panel.width() / screen.width();
    const qint64 h = qint64(picture.height()) * panel.height() / screen.height();
    return {int(w), int(h)};
}

std::vector<QPoint> PreviewTiles(QSize panel, QSize preview) {
    std::vector<QPoint> out;
    if (preview.width() <= 0 || preview.height() <= 0) return out;
    // The inclusive ends cover a remainder: a preview 50 wide on a panel of 160 gets columns at 0,
    // 50, 100 and 150, the last one cut off by the panel's edge. With an exact fit the last column
    // starts at the edge and shows nothing.
    for (int row = 0; row <= panel.height() / preview.height(); ++row)
        for (int col = 0; col <= panel.width() / preview.width(); ++col)
            out.emplace_back(col * preview.width(), row * preview.height());
    return out;
}

// ---- Preference ----

TPreviewPaintBox::TPreviewPaintBox(TPreferenceDlg* dlg) : QWidget(dlg->PreviewPanel), dlg_(dlg) {}

// Draws the picture only; where none is painted, the gradient widget underneath stays visible.
void TPreviewPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    dlg_->PreviewPaint(p);
}

TPreferenceDlg::TPreferenceDlg(TAuthoringState& state, const Look& look, QSize screen,
                               tessarin::DialogService* dialogs, tessarin::ImageCodec* images, QWidget* parent)
    : QDialog(parent), st_(state), look_(look), screen_(screen), dialogs_(dialogs), images_(images) {
    setWindowTitle("Preference");
    auto* wp = new QGroupBox("Wallpaper", this);
    wp->setGeometry(10, 10, 250, 120);
    InsertWP = new QPushButton("Wallpaper...", wp);
    InsertWP->setGeometry(10, 22, 110, 26);
    WallpaperClear = new QPushButton("Clear", wp);
    WallpaperClear->setGeometry(130, 22, 110, 26);
    auto* style = new QGroupBox("Style", wp);
    style->setGeometry(10, 56, 230, 54);
    WallpaperStyle = new QButtonGroup(this);
    const char* names[] = {"Center", "Full", "Tile"};
    // The ids given here are the style numbers: FormCreate looks a button up by the slide's style,
    // and PreviewPaint switches on the checked id.
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(names[i], style);
        r->setGeometry(8 + i * 74, 22, 70, 22);
        WallpaperStyle->addButton(r, i);
    }
    SlideColor = new QPushButton("Background Colors...", this);
    SlideColor->setGeometry(10, 140, 160, 26);
    GradientCheckBox = new QCheckBox("Gradient", this);
    GradientCheckBox->setGeometry(180, 140, 80, 26);
    auto* cap = new QLabel("Preview:", this);
    cap->move(270, 10);
    cap->adjustSize();
    PreviewPanel = new QFrame(this);
    PreviewPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PreviewPanel->setGeometry(270, 28, 160, 120);
    PreviewPanel->setAutoFillBackground(true);
    GradientFill = new TGradientFill(PreviewPanel);
    GradientFill->SetNumberOfColors(255);
    GradientFill->setGeometry(PreviewPanel->rect());
    // The paint box takes PreviewPanel as its parent, so the panel must exist by now. Being
    // created after the gradient also stacks it above that sibling.
    PreviewPaintBox = new TPreviewPaintBox(this);
    PreviewPaintBox->setGeometry(PreviewPanel->rect());
    OkBtn = new QPushButton("OK", this);
    OkBtn->setGeometry(270, 180, 75, 26);
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setGeometry(355, 180, 75, 26);
    resize(440, 216);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(SlideColor, &QPushButton::clicked, this, &TPreferenceDlg::SlideColorClick);
    connect(GradientCheckBox, &QCheckBox::clicked, this, &TPreferenceDlg::GradientCheckBoxClick);
    connect(InsertWP, &QPushButton::clicked, this, &TPreferenceDlg::InsertWPClick);
    connect(WallpaperClear, &QPushButton::clicked, this, &TPreferenceDlg::WallpaperClearClick);
    // These are click signals, which setChecked does not emit; setting the controls in FormCreate
    // therefore runs no slot.
    connect(WallpaperStyle, &QButtonGroup::idClicked, this, &TPreferenceDlg::WallpaperStyleClick);
    FormCreate();
}

std::string TPreferenceDlg::WallpaperFile() const { return st_.TempPath() + "QvWpFile.bmp"; }

void TPreferenceDlg::SetPanelColor(std::uint32_t bgr) {
    // Drops the top byte, so PanelColor keeps to the form 0x00BBGGRR.
    PanelColor = bgr & 0xFFFFFF;
    QPalette pal = PreviewPanel->palette();
    pal.setColor(QPalette::Window, ColorOfBgr(PanelColor));
    PreviewPanel->setPalette(pal);
}

void TPreferenceDlg::FormCreate() {
    WallpaperChanged = false;
    ColorChanged = false;
    // A style without a button leaves none checked; PreviewPaint then centres the picture.
    if (QAbstractButton* b = WallpaperStyle->button(look_.backgroundStyle)) b->setChecked(true);
    SetPanelColor(look_.color);
    PreviewBitmap = QImage();
    WallpaperBitmap = QImage();
    if (look_.hasPicture && st_.ActiveSlide != nullptr && images_ != nullptr) {
        // The result is not tested here: WallpaperBitmap was emptied above, and MakePreview turns
        // an empty picture into an empty preview.
        LoadPicture(*images_, 0, QString::fromStdString(st_.ActiveSlide->BackgroundPath), &WallpaperBitmap);
        MakePreview();
    }
    GradientCheckBox->setChecked(st_.ActiveSlide != nullptr && st_.ActiveSlide->Slide_Gradient != 0);
    // Called by hand to give the gradient its colours, as setChecked does not trigger it.
    GradientCheckBoxClick();
}

void TPreferenceDlg::SlideColorClick() {
    if (dialogs_ == nullptr) return;
    // The chooser starts from the present colour; if it answers false, neither the colour nor the
    // flag is touched.
    QColor c = ColorOfBgr(PanelColor);
    if (!dialogs_->ChooseColor(this, c)) return;
    ColorChanged = true;
    SetPanelColor(BgrOf(c));
    // The gradient holds its own copy of the start colour and must be given the new one.
    GradientCheckBoxClick();
}

void TPreferenceDlg::GradientCheckBoxClick() {
    ColorChanged = true;
    GradientFill->SetBeginColor(ColorOfBgr(PanelColor));
    // Without the gradient both ends get the same colour, which makes a plain fill.
    GradientFill->SetEndColor(ColorOfBgr(GradientCheckBox->isChecked() ? kWhite : PanelColor));
}

// Nothing in the dialog changes until the file has been decoded; each earlier return leaves
// picture, preview and flags alone.
void TPreferenceDlg::InsertWPClick() {
    if (dialogs_ == nullptr || images_ == nullptr) return;
    const QString file = dialogs_->OpenFile(this, QString(), kFilter, QString());
    if (file.isEmpty()) return;
    MessageSink* sink = st_.session != nullptr ? st_.session->sink : nullptr;
    const int type = WallpaperTypeOf(file);
    if (type == 0) {
        ShowMessageId(sink, kMsgInvalidWallpaper);
        return;
    }
    QImage decoded;
    {
        // The inner block ends the wait cursor's life before the message below can appear.
        tessarin::WaitCursor wait;
        // A failed load may have left something in the image, so it is emptied and one test covers
        // both kinds of failure.
        if (images_->Load(file, type, &decoded) != 0 || decoded.isNull()) decoded = QImage();
    }
    // A file that does not decode leaves the dialog as it was: taking its
    // empty picture would remove the slide's picture at OK.
    if (decoded.isNull()) {
        ShowMessageId(sink, kMsgInvalidWallpaper);
        return;
    }
    {
        tessarin::WaitCursor wait;
        const QString out = QString::fromStdString(WallpaperFile());
        if (QFile::exists(out)) QFile::remove(out);
        WallpaperWritten = images_->Save(out, kBitmapType, decoded) == 0;
        // The preview is made from the file just written, so it shows what was stored; if that
        // cannot be read back, the decoded picture serves instead.
        QImage loaded;
        if (images_->Load(out, kBitmapType, &loaded) != 0 || loaded.isNull()) loaded = decoded;
        WallpaperBitmap = loaded;
        MakePreview();
    }
    WallpaperChanged = true;
    PreviewPaintBox->update();
}

void TPreferenceDlg::WallpaperStyleClick() {
    // PreviewBitmap does not depend on the style, so a repaint is enough: PreviewPaint reads the
    // checked button each time.
    WallpaperChanged = true;
    PreviewPaintBox->update();
}

void TPreferenceDlg::WallpaperClearClick() {
    // With both images empty PreviewPaint draws nothing, and the gradient shows alone.
    PreviewBitmap = QImage();
    WallpaperBitmap = QImage();
    WallpaperChanged = true;
    PreviewPaintBox->update();
}

// Must run after every new WallpaperBitmap, or PreviewPaint would go on drawing the old
// PreviewBitmap.
void TPreferenceDlg::MakePreview() {
    if (WallpaperBitmap.isNull()) {
        PreviewBitmap = QImage();
        return;
    }
    const QSize s = PreviewSizeOf(WallpaperBitmap.size(), PreviewPanel->size(), screen_);
    if (s.isEmpty()) {
        PreviewBitmap = QImage();
        return;
    }
    // Each side already has its own panel-to-screen ratio, so keeping the picture's proportions
    // here would give a wrong size.
    PreviewBitmap = WallpaperBitmap.scaled(s, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void TPreferenceDlg::PreviewPaint(QPainter& p) const {
    if (PreviewBitmap.isNull()) return;
    const QSize panel = PreviewPanel->size();
    const int style = WallpaperStyle->checkedId();
    switch (style) {
        case 1:
            // Full stretches the original picture over the whole box rather than enlarging the
            // reduced preview.
            p.drawImage(QRect(QPoint(0, 0), PreviewPaintBox->size()), WallpaperBitmap);
            break;
        case 2:
            for (const QPoint& at : PreviewTiles(panel, PreviewBitmap.size())) p.drawImage(at, PreviewBitmap);
            break;
        default:
            // A preview larger than the panel gets a negative offset: 320 wide on 160 starts at
            // -80, so its middle part shows.
            p.drawImage(QPoint((panel.width() - PreviewBitmap.width()) / 2,
                               (panel.height() - PreviewBitmap.height()) / 2),
                        PreviewBitmap);
            break;
    }
}

// ---- Zoom ----

TZoomForm::TZoomForm(bool& fixedZoom, int zoomPercent, MessageSink* sink, QWidget* parent)
    : QDialog(parent), fixed_(fixedZoom), zoom_(zoomPercent), sink_(sink) {
    setWindowTitle("Zoom");
    FixedCheckBox = new QCheckBox("Fixed Ratio", this);
    FixedCheckBox->setGeometry(10, 10, 120, 22);
    auto* group = new QGroupBox("Fit To Ratio", this);
    group->setGeometry(10, 40, 200, 110);
    group_ = group;
    FitRadioGroup = new QButtonGroup(this);
    const char* items[] = {"200%", "100%", "66%", "50%", "33%"};
    // Two columns, filled row by row: item 3 lands at x = 100, y = 48.
    for (int i = 0; i < 5; ++i) {
        auto* r = new QRadioButton(items[i], group);
        r->setGeometry(10 + (i % 2) * 90, 22 + (i / 2) * 26, 80, 22);
        FitRadioGroup->addButton(r, i);
    }
    FitEdit = new QLineEdit(this);
    FitEdit->setGeometry(10, 160, 60, 22);
    FitSpinUp = new QToolButton(this);
    FitSpinUp->setArrowType(Qt::UpArrow);
    FitSpinUp->setGeometry(72, 160, 16, 11);
    FitSpinDown = new QToolButton(this);
    FitSpinDown->setArrowType(Qt::DownArrow);
    FitSpinDown->setGeometry(72, 171, 16, 11);
    auto* pct = new QLineEdit("%", this);
    pct->setFrame(false);
    pct->setReadOnly(true);
    pct->setGeometry(92, 160, 20, 22);
    OkBtn = new QPushButton("OK", this);
    OkBtn->setGeometry(10, 194, 80, 26);
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setGeometry(100, 194, 80, 26);
    connect(FixedCheckBox, &QCheckBox::clicked, this, &TZoomForm::FixedCheckBoxClick);
    connect(FitRadioGroup, &QButtonGroup::idClicked, this, &TZoomForm::FitRadioGroupClick);
    connect(FitSpinUp, &QToolButton::clicked, this, &TZoomForm::FitSpinButtonUpClick);
    connect(FitSpinDown, &QToolButton::clicked, this, &TZoomForm::FitSpinButtonDownClick);
    connect(OkBtn, &QPushButton::clicked, this, &TZoomForm::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

void TZoomForm::FormCreate() {
    const QRect g = group_->geometry(), c = CancelBtn->geometry();
    // Fits the window to its controls: 10 + 200 + 15 = 225 wide and 194 + 26 + 45 = 265 high.
    resize(g.x() + g.width() + 15, c.y() + c.height() + 45);
    FixedCheckBox->setChecked(fixed_);
    FixedCheckBoxClick();
    FitEdit->setText(QString::number(zoom_));
    // Without a fixed zoom no ratio is marked, though the field still shows the percentage.
    if (fixed_) SelectItemOf(zoom_);
}

void TZoomForm::FixedCheckBoxClick() {
    // Writes through the reference taken by the constructor, so the caller's variable must outlive
    // the dialog.
    fixed_ = FixedCheckBox->isChecked();
    for (QAbstractButton* b : FitRadioGroup->buttons()) b->setEnabled(fixed_);
    group_->setEnabled(fixed_);
    FitEdit->setEnabled(fixed_);
    FitSpinUp->setEnabled(fixed_);
    FitSpinDown->setEnabled(fixed_);
}

void TZoomForm::FitRadioGroupClick(int item) {
    // Keeps an id without a table entry from reading past kFitPercents.
    if (item < 0 || item >= 5) return;
    FitEdit->setText(QString::number(kFitPercents[item]));
}

int TZoomForm::FitItem() const { return FitRadioGroup->checkedId(); }

// Makes the radio buttons follow the number: 66 checks item 2, while 67 matches nothing and clears
// them all.
void TZoomForm::SelectItemOf(int percent) {
    int item = -1;
    for (int i = 0; i < 5; ++i)
        if (kFitPercents[i] == percent) item = i;
    if (item >= 0) {
        FitRadioGroup->button(item)->setChecked(true);
        return;
    }
    // An exclusive group keeps one item checked; none is wanted here.
    FitRadioGroup->setExclusive(false);
    for (QAbstractButton* b : FitRadioGroup->buttons()) b->setChecked(false);
    FitRadioGroup->setExclusive(true);
}

void TZoomForm::Step(int delta) {
    const std::optional<int> v = WholeNumber(FitEdit->text());
    if (!v) {
        ShowMessageId(sink_, kMsgInvalidNumber);
        FitEdit->setFocus();
        return;
    }
    // The zoom box allows 5 to 1000; the buttons stop at 1 and at 1000, so
    // that no view grows without bound.
    const int n = std::clamp(*v + delta, 1, kZoomMax);
    // From 99 a step up writes 100 and checks item 1; the next writes 101 and clears it. A typed
    // 5000 stepped down becomes 1000.
    FitEdit->setText(QString::number(n));
    SelectItemOf(n);
}

void TZoomForm::FitSpinButtonDownClick() { Step(-1); }
void TZoomForm::FitSpinButtonUpClick() { Step(+1); }

// OK does not check the field while the box is unticked, so it may hold no number; the zoom given
// at opening is the answer then.
int TZoomForm::Percent() const { return WholeNumber(FitEdit->text()).value_or(zoom_); }

void TZoomForm::OkBtnClick() {
    // An unticked box skips the checks, so a bad entry in the disabled field cannot keep the
    // dialog open.
    if (FixedCheckBox->isChecked()) {
        const std::optional<int> v = WholeNumber(FitEdit->text());
        if (!v) {
            ShowMessageId(sink_, kMsgInvalidNumber);
            FitEdit->selectAll();
            FitEdit->setFocus();
            return;
        }
        // The step buttons go down to 1, so values from 1 to 4 can arrive here without typing and
        // are refused.
        if (*v < kZoomMin || *v > kZoomMax) {
            ShowMessageId(sink_, kMsgInvalidNumber, "(5..1000)");
            FitEdit->selectAll();
            FitEdit->setFocus();
            return;
        }
    }
    accept();
}
