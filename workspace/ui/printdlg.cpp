// The "Print Form" window (see printdlg.h).
#include "workspace/ui/printdlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "workspace/db/wsdbcall.h"
#include "workspace/db/wsmsg.h"

namespace tessarin {

namespace {

constexpr int kPaperWidth = 200;  // preview pixels

// One decimal with a dot, so 12.34 shows as "12.3" and 20 as "20.0". FitBestClick compares the
// width edit with this exact text to learn whether the user typed something, so the image size
// edits must be filled through this function alone.
QString Cm(double v) { return QString::asprintf("%3.1f", v); }

// A whole number as the zoom edits take it.
bool ParseInt(const QString& text, int* out) {
    std::int32_t v = 0;
    // On failure the caller's variable is left untouched, so a default set beforehand survives.
    if (!DbTextToInt(text.toStdString(), &v)) return false;
    *out = v;
    return true;
}

// Infinity and NaN are refused as well as unreadable text, because the callers multiply and divide
// by the result. As in ParseInt, nothing is written on failure; Margins relies on that.
bool ParseReal(const QString& text, double* out) {
    double v = 0;
    if (!DbTextToReal(text.toStdString(), &v) || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Truncates toward zero, so 118.9 becomes 118. NaN and values beyond the 32-bit range give 0,
// since casting such a double to an integer is undefined behaviour in C++.
std::int32_t Dots(double v) {
    if (!(v == v) || v > 2147483647.0 || v < -2147483647.0) return 0;
    return static_cast<std::int32_t>(v);
}

// The second test accepts every code from IMG_JPG to IMG_WMF, so it depends on the order of those
// constants: a type numbered between them counts as a picture too.
bool IsPicture(std::int32_t type) {
    return type == IMG_BMP || (type >= IMG_JPG && type <= IMG_WMF);
}

}  // namespace

// Each button's id in the group is its position in the list, which is what lets ItemIndex return
// the checked id directly. Items fill row by row: with two columns, item 3 lands in row 1, column
// 1, and item 4 starts row 2.
TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QWidget(parent), buttons_(new QButtonGroup(this)), box_(new QGroupBox(caption, this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box_);
    auto* grid = new QGridLayout(box_);
    // Tight margins: the groups keep the window's fixed small sizes.
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], box_);
        buttons_->addButton(b, i);
        grid->addWidget(b, i / columns, i % columns);
    }
    // idClicked comes from a click, not from setChecked, so SetItemIndex changes the choice
    // silently. Code that sets an index and wants its effect must call the matching click step
    // itself, as FullPageClick does with ImagePosClick.
    connect(buttons_, &QButtonGroup::idClicked, this, [this](int) { emit Clicked(); });
}

// Gives -1 when no button is checked; the callers below handle that value.
int TRadioGroup::ItemIndex() const { return buttons_->checkedId(); }

// An index without a button is ignored and the current choice stays.
void TRadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* b = buttons_->button(index)) b->setChecked(true);
}

QString TRadioGroup::ItemText(int index) const {
    QAbstractButton* b = buttons_->button(index);
    return b ? b->text() : QString();
}

// Only a reference to the services is kept, so the AppServices object must outlive this window.
// The widgets are built first, then wired to their handlers, and FormCreate comes last because it
// reads the finished geometry and fills the margin edits.
TPrintForm::TPrintForm(QWidget* owner, const AppServices& services) : QDialog(owner), svc_(services) {
    setWindowTitle(QStringLiteral("Print Form"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    QFont f(QStringLiteral("Times New Roman"));
    setFont(f);

    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(10, 10, 300, 270);
    PrintStyleSheet = new QWidget;
    OptionSheet = new QWidget;
    PageControl1->addTab(PrintStyleSheet, QStringLiteral("Print Style"));
    PageControl1->addTab(OptionSheet, QStringLiteral("Other Options"));

    PrintStyle = new TRadioGroup(QStringLiteral("Option"), {QStringLiteral("Actual"), QStringLiteral("ZoomIn"),
                                                            QStringLiteral("ZoomOut")},
                                 3, PrintStyleSheet);
    PrintStyle->setGeometry(5, 5, 285, 50);
    PrintStyle->SetItemIndex(0);
    // The order of the items matters: ZoomInClick turns index 0 to 3 into the ratios 2, 4, 6 and 8
    // by arithmetic and takes any other index as "Others". The same holds for ZoomOut.
    ZoomIn = new TRadioGroup(QString(), {"1 : 2", "1 : 4", "1 : 6 ", "1 : 8", "Others"}, 1, PrintStyleSheet);
    ZoomIn->setGeometry(5, 60, 135, 150);
    ZoomOut = new TRadioGroup(QString(), {"2 : 1", "4 : 1", "6 : 1", "8 : 1", "Others"}, 1, PrintStyleSheet);
    ZoomOut->setGeometry(150, 60, 135, 150);
    // Both groups start disabled because the style starts as "Actual"; PrintStyleClick enables the
    // one that its choice needs.
    for (TRadioGroup* g : {ZoomIn, ZoomOut}) {
        g->SetItemIndex(0);
        g->setEnabled(false);
    }
    Label2 = new QLabel(QStringLiteral("1 : "), PrintStyleSheet);
    Label2->setGeometry(10, 215, 25, 20);
    ZoomInEdit = new QLineEdit(QStringLiteral("1"), PrintStyleSheet);
    ZoomInEdit->setGeometry(35, 215, 50, 20);
    ZoomOutEdit = new QLineEdit(QStringLiteral("1"), PrintStyleSheet);
    ZoomOutEdit->setGeometry(155, 215, 50, 20);
    Label1 = new QLabel(QStringLiteral(": 1"), PrintStyleSheet);
    Label1->setGeometry(210, 215, 25, 20);
    for (QWidget* w : {static_cast<QWidget*>(ZoomInEdit), static_cast<QWidget*>(ZoomOutEdit),
                       static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2)})
        w->setEnabled(false);

    // The index of an item is cast to PrintAnchor and also compared with 1 to 4 in ImagePosClick,
    // so reordering these captions would change where the image is printed.
    ImagePos = new TRadioGroup(QStringLiteral("Image Position"),
                               {"Left-Top", "Right-Top", "Left-Bottom", "Right-Bottom", "Center"}, 2, OptionSheet);
    ImagePos->setGeometry(5, 5, 285, 80);
    ImagePos->SetItemIndex(0);
    PaperMargin = new QGroupBox(QStringLiteral("Paper Margin"), OptionSheet);
    PaperMargin->setGeometry(5, 90, 285, 70);
    LeftMargin = new QLineEdit(PaperMargin);
    LeftMargin->setObjectName(QStringLiteral("LeftMargin"));
    LeftMargin->setGeometry(10, 20, 60, 20);
    RightMargin = new QLineEdit(PaperMargin);
    RightMargin->setObjectName(QStringLiteral("RightMargin"));
    RightMargin->setGeometry(80, 20, 60, 20);
    TopMargin = new QLineEdit(PaperMargin);
    TopMargin->setObjectName(QStringLiteral("TopMargin"));
    TopMargin->setGeometry(150, 20, 60, 20);
    BottomMargin = new QLineEdit(PaperMargin);
    BottomMargin->setObjectName(QStringLiteral("BottomMargin"));
    BottomMargin->setGeometry(220, 20, 60, 20);
    // Which edit is which side.
    const char* const sides[] = {"Left", "Right", "Top", "Bottom"};
    // The captions stand under the edits only because both use the same 70-pixel step: i = 2 gives
    // x = 150, the place of TopMargin.
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(QString::fromLatin1(sides[i]), PaperMargin);
        l->setAlignment(Qt::AlignCenter);
        l->setGeometry(10 + 70 * i, 42, 60, 18);
    }
    FitBest = new QCheckBox(QStringLiteral("Preserve Ratio"), OptionSheet);
    FitBest->setGeometry(5, 165, 130, 20);
    FitBest->setChecked(true);
    FullPage = new QCheckBox(QStringLiteral("Full Page"), OptionSheet);
    FullPage->setGeometry(150, 165, 130, 20);
    Label8 = new QLabel(QStringLiteral("Image Width: "), OptionSheet);
    Label8->setGeometry(5, 192, 90, 20);
    ImageWidthEdit = new QLineEdit(OptionSheet);
    ImageWidthEdit->setObjectName(QStringLiteral("ImageWidthEdit"));
    ImageWidthEdit->setGeometry(95, 192, 60, 20);
    Label9 = new QLabel(QStringLiteral("Image Height: "), OptionSheet);
    Label9->setGeometry(5, 217, 90, 20);
    ImageHeightEdit = new QLineEdit(OptionSheet);
    ImageHeightEdit->setObjectName(QStringLiteral("ImageHeightEdit"));
    ImageHeightEdit->setGeometry(95, 217, 60, 20);
    // ZoomEditExit tells the two zoom edits apart by this object name. With another name here, a
    // number typed for zooming in would be applied as zooming out.
    ZoomInEdit->setObjectName(QStringLiteral("ZoomInEdit"));
    ZoomOutEdit->setObjectName(QStringLiteral("ZoomOutEdit"));

    Label10 = new QLabel(QStringLiteral("Unit: cm"), this);
    Label10->setGeometry(10, 282, 80, 16);
    Label10->setVisible(false);
    PrinterSetup = new QPushButton(QStringLiteral("Printer &Setup..."), this);
    PrinterSetup->setGeometry(10, 300, 145, 25);
    PrintPreview = new QPushButton(QStringLiteral("Print Previe&w"), this);
    PrintPreview->setGeometry(165, 300, 145, 25);
    PrintBtn = new QPushButton(QStringLiteral("&Print"), this);
    PrintBtn->setGeometry(10, 330, 145, 25);
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelBtn->setGeometry(165, 330, 145, 25);

    // Starts at x = 320, exactly the width FormCreate gives the window, so the whole panel lies
    // outside it until PrintPreviewClick widens the window.
    BoundPanel = new QFrame(this);
    BoundPanel->setFrameShape(QFrame::Panel);
    BoundPanel->setGeometry(320, 30, kPaperWidth + 20, 330);
    Label3 = new QLabel(QStringLiteral("Preview : "), this);
    Label3->setGeometry(320, 10, 80, 16);
    PaperPanel = new QFrame(BoundPanel);
    PaperPanel->setAutoFillBackground(true);
    PaperPanel->setStyleSheet(QStringLiteral("background: white"));
    PaperPanel->setGeometry(10, 10, kPaperWidth, 260);
    MarginRect = new QFrame(PaperPanel);
    MarginRect->setFrameShape(QFrame::Box);
    MarginRect->setFrameShadow(QFrame::Plain);
    // The dotted rectangle of the area inside the margins, under the image.
    Shape1 = new QFrame(MarginRect);
    // The style sheet on the next line selects the frame by this name, so the two have to change
    // together.
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setStyleSheet(QStringLiteral("QFrame#Shape1 { border: 1px dotted gray; background: transparent; }"));
    Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    MarginRect->installEventFilter(this);
    // Created after Shape1 in the same parent, which stacks it above the dotted frame. With scaled
    // contents the full picture is set once and resizing the label alone changes the preview's
    // scale.
    PreviewImage = new QLabel(MarginRect);
    PreviewImage->setScaledContents(true);
    auto* pwLabel = new QLabel(QStringLiteral("Page Width: "), BoundPanel);
    pwLabel->setGeometry(10, 275, 80, 20);
    PageWidthEdit = new QLineEdit(BoundPanel);
    PageWidthEdit->setReadOnly(true);
    PageWidthEdit->setGeometry(90, 275, 60, 20);
    auto* phLabel = new QLabel(QStringLiteral("Page Height: "), BoundPanel);
    phLabel->setGeometry(10, 300, 80, 20);
    PageHeightEdit = new QLineEdit(BoundPanel);
    PageHeightEdit->setReadOnly(true);
    PageHeightEdit->setGeometry(90, 300, 60, 20);
    for (int y : {275, 300}) (new QLabel(QStringLiteral("cm"), BoundPanel))->setGeometry(155, y, 30, 20);

    connect(PrinterSetup, &QPushButton::clicked, this, &TPrintForm::PrinterSetupClick);
    connect(PrintPreview, &QPushButton::clicked, this, &TPrintForm::PrintPreviewClick);
    connect(PrintBtn, &QPushButton::clicked, this, &TPrintForm::PrintBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TPrintForm::CancelBtnClick);
    connect(PrintStyle, &TRadioGroup::Clicked, this, &TPrintForm::PrintStyleClick);
    connect(ZoomIn, &TRadioGroup::Clicked, this, &TPrintForm::ZoomInClick);
    connect(ZoomOut, &TRadioGroup::Clicked, this, &TPrintForm::ZoomOutClick);
    connect(ImagePos, &TRadioGroup::Clicked, this, &TPrintForm::ImagePosClick);
    // Only ticking the box adjusts the height to the ratio; unticking it leaves the current size
    // alone and merely lets width and height be edited apart.
    connect(FitBest, &QCheckBox::clicked, this, [this] {
        if (FitBest->isChecked()) FitBestClick();
    });
    connect(FullPage, &QCheckBox::clicked, this, &TPrintForm::FullPageClick);
    // The unit label belongs to the window, not to a tab, so it has to be switched by hand: the
    // margins and image sizes in cm are on the options sheet only.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl1->widget(index) == OptionSheet) OptionSheetEnter();
        else Label10->setVisible(false);
    });
    for (QLineEdit* e : {ZoomInEdit, ZoomOutEdit, LeftMargin, RightMargin, TopMargin, BottomMargin, ImageWidthEdit,
                         ImageHeightEdit})
        e->installEventFilter(this);
    for (QLineEdit* e : {ZoomInEdit, ZoomOutEdit})
        connect(e, &QLineEdit::editingFinished, this, [this, e] { ZoomEditExit(e); });
    for (QLineEdit* e : {LeftMargin, RightMargin, TopMargin, BottomMargin})
        connect(e, &QLineEdit::editingFinished, this, [this, e] { PaperMarginExit(e); });
    for (QLineEdit* e : {ImageWidthEdit, ImageHeightEdit})
        connect(e, &QLineEdit::editingFinished, this, [this, e] { ImageSizeEditExit(e); });
    FormCreate();
}

TPrintForm::~TPrintForm() {
    // A focused edit reports that it was left while QWidget destroys the
    // children; that must no longer reach this window.
    for (QObject* o : findChildren<QObject*>()) {
        // The lambdas above were connected with this window as their context object, which makes
        // it their receiver, so this call cuts them as well as the member slots.
        QObject::disconnect(o, nullptr, this, nullptr);
        o->removeEventFilter(this);
    }
}

void TPrintForm::FormCreate() {
    // Shape1 draws the dotted outline of the margin area, so the frame itself shows no border.
    MarginRect->setFrameShape(QFrame::NoFrame);
    // The preview column stays hidden until Print Preview.
    setFixedSize(PageControl1->x() + PageControl1->width() + 10, CancelBtn->y() + CancelBtn->height() + 40);
    // The edits need readable numbers before the first showing, because FormShow runs
    // PaperMarginExit on each of them. 0.5 is also the smallest margin that step accepts.
    for (QLineEdit* e : {LeftMargin, RightMargin, TopMargin, BottomMargin}) e->setText(QString::asprintf("%2.1f", 0.5));
}

// Widens the window to 320 + 220 + 10 = 550 pixels, which uncovers the preview panel. The preview
// is kept up to date while it is covered, so nothing has to be computed here.
void TPrintForm::PrintPreviewClick() {
    setFixedSize(BoundPanel->x() + BoundPanel->width() + 10, height());
}

void TPrintForm::CancelBtnClick() { close(); }

// Both Cancel and a finished print arrive here through close(), and the reset means a caller has
// to set Tag again before the next showing. TakeImage treats every value other than 2 as a
// property window, so a folder window must set 2 first.
void TPrintForm::closeEvent(QCloseEvent* e) {
    Tag = 0;
    QDialog::closeEvent(e);
}

// FormShow loads an image and talks to the printer, so it runs guarded: an exception derived from
// std::exception becomes an error message instead of passing through Qt's event handling.
void TPrintForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    RunGuarded([this] { FormShow(); });
}

void TPrintForm::RunGuarded(const std::function<void()>& step) {
    // No exception may leave a slot of this window.
    try {
        step();
    } catch (const std::exception& ex) {
        if (svc_.messages) svc_.messages->Show(QString::fromUtf8(ex.what()), QString(), PL_MB_OK | PL_MB_ICONSTOP);
    }
}

// Selecting the whole text of the edit lets the user type over the bad value at once. This happens
// even when there is no message service to show the text.
void TPrintForm::Notice(int id, QLineEdit* select) {
    if (svc_.messages) svc_.messages->Notice(QString::fromStdString(GetMessageText(id)));
    if (select) select->selectAll();
}

// Does two jobs. It keeps the dotted frame as large as the margin area whenever that is resized,
// and it turns Enter in a watched edit into that edit's exit step. Returning true swallows the
// key, so the dialog does not press a default button and the edit does not report editingFinished
// for the same key press.
bool TPrintForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == MarginRect && e->type() == QEvent::Resize) Shape1->setGeometry(MarginRect->rect());
    if (e->type() == QEvent::KeyPress) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (edit && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            if (edit == ZoomInEdit || edit == ZoomOutEdit) ZoomEditKeyDown(edit, 13);
            else if (edit == ImageWidthEdit || edit == ImageHeightEdit) ImageSizeKeyDown(edit, 13);
            else MarginKeyDown(edit, 13);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// The filter passes 13 for both the main and the keypad Enter key, so these three handlers have a
// single value to test.
void TPrintForm::ZoomEditKeyDown(QLineEdit* edit, int key) {
    if (key == 13) ZoomEditExit(edit);
}
void TPrintForm::MarginKeyDown(QLineEdit* edit, int key) {
    if (key == 13) PaperMarginExit(edit);
}
void TPrintForm::ImageSizeKeyDown(QLineEdit* edit, int key) {
    if (key == 13) ImageSizeEditExit(edit);
}

void TPrintForm::OptionSheetEnter() { Label10->setVisible(true); }

// Reads page and resolution from the current printer and rebuilds everything derived from them:
// the page size in dots, the proportions of the preview paper, the margin frame and the page size
// edits. A refused printer leaves the page sizes and the preview as they were. The caller still
// has to lay out the image again, since its size in dots is not touched here.
int TPrintForm::PrinterInitial() {
    if (svc_.printer == nullptr) return kPrintNoPrinter;
    const QRect page = svc_.printer->PageRect();
    DotsPerInch = svc_.printer->Resolution();
    // A printer without page or resolution would divide by zero below.
    if (DotsPerInch <= 0 || page.width() <= 0 || page.height() <= 0) return kPrintNoPrinter;
    DotsPerCm = DotsPerCmOf(DotsPerInch);
    PageW = page.width();
    PageH = page.height();
    // The area starts as the whole page; PaperMarginExit reduces it by the margins in the edits.
    AreaW = PageW;
    AreaH = PageH;
    // The preview paper keeps its width and takes its height from the page: 4000 by 3000 dots
    // gives 200 * 3000 / 4000 = 150 pixels. The cast makes this a floating-point calculation. The
    // cap of 260 keeps a tall page above the page size edits, which start at y = 275.
    const int paperH = std::max(1, Dots(static_cast<double>(kPaperWidth) * PageH / PageW));
    PaperPanel->resize(kPaperWidth, std::min(paperH, 260));
    // The paper is taken as the page plus 1 cm, half of it on each side. With 100 dots per cm and
    // a page 1900 dots wide, 0.5 cm is 50 / 2000 * 200 = 5 preview pixels, which leaves a frame of
    // 190.
    const int mx = Dots(DotsPerCm * 0.5 / (PageW + DotsPerCm) * PaperPanel->width());
    const int my = Dots(DotsPerCm * 0.5 / (PageH + DotsPerCm) * PaperPanel->height());
    MarginRect->setGeometry(mx, my, PaperPanel->width() - 2 * mx, PaperPanel->height() - 2 * my);
    UpdatePreviewSize();
    PreviewImage->move(0, 0);
    // Shows the paper, not the page: the added 1.0 is the same half centimetre on each side, so
    // 1900 dots at 100 per cm read "20.0".
    PageWidthEdit->setText(Cm(PageW / DotsPerCm + 1.0));
    PageHeightEdit->setText(Cm(PageH / DotsPerCm + 1.0));
    return 0;
}

// Clears the old image first, so any failure below leaves a null image and returns false. The two
// callbacks are tested before use because calling an empty std::function throws.
bool TPrintForm::TakeImage() {
    image_ = QImage();
    if (Tag != 2) {
        QImage img;
        if (PropertyImage && PropertyImage(&img)) image_ = img;
    } else if (LastSelected) {
        // The medium is loaded afresh, so the page shows the medium named
        // and never a picture left over from an earlier print.
        std::optional<TsMedia> m = LastSelected();
        // A selected medium that is not a picture never reaches the loader and counts as no image.
        if (m && IsPicture(m->MediaType) && svc_.images) {
            QImage img;
            if (svc_.images->Load(QString::fromStdString(m->MediaPath), m->MediaType, &img) == IMG_OK) image_ = img;
        }
    }
    return !image_.isNull() && image_.width() > 0 && image_.height() > 0;
}

// Prepares one showing in a fixed order: a usable printer first, then the image, then the layout,
// which needs the sizes of both. The flag makes a show event that arrives while the messages or
// the printer dialog below are open return at once.
void TPrintForm::FormShow() {
    if (showing_) return;
    showing_ = true;
    // Clears the flag on every way out, including the early returns and an exception, which would
    // otherwise block all later showings.
    struct Reset {
        bool& b;
        ~Reset() { b = false; }
    } reset{showing_};

    PrinterReady = false;
    PrintBtn->setEnabled(false);
    for (;;) {
        const int err = PrinterInitial();
        if (err == 0) {
            PrinterReady = true;
            break;
        }
        // Retry offers the printer dialog and tries the chosen printer;
        // Cancel, or cancelling that dialog, gives up with Print disabled.
        const QString text = QString::fromStdString(GetMessageText(err));
        // Without a message service nobody can choose Retry, so the loop ends after the first
        // failure instead of running forever.
        if (!svc_.messages || svc_.messages->Show(text, QString(), kMbRetryCancel | PL_MB_ICONSTOP) != kIdRetry) break;
        if (!svc_.printer || !svc_.printer->Setup(this)) break;
    }
    if (!PrinterReady) return;

    // Without an image the base sizes become 0. That is the mark ImagePosClick, FitBestClick,
    // FullPageClick and ImageSizeEditExit test before they calculate, and PrinterSetupClick uses
    // it to keep Print disabled.
    if (!TakeImage()) {
        // Nothing to print: the layout stays and Print stays off.
        BaseW = BaseH = 0;
        PreviewImage->clear();
        Notice(kPrintNoImage);
        return;
    }
    PrintBtn->setEnabled(true);
    // The base size is the "Actual" size in printer dots, a fixed number of dots for each image
    // pixel. All zooming starts from it. Ratio is height over width, so an 800 by 600 picture
    // gives 0.75.
    BaseW = image_.width() * kDotsPerPixel;
    BaseH = image_.height() * kDotsPerPixel;
    Ratio = static_cast<double>(BaseH) / BaseW;
    // The preview shows the picture itself; no file goes through the
    // temporary directory for it.
    PreviewImage->setPixmap(QPixmap::fromImage(image_));

    // The order matters. PrintStyleClick sets ImgW and ImgH from the new image, and placing it
    // fills the size edits. The margin steps then set the area that a full-page print fills, and
    // FitBestClick comes last because it reads the width edit filled before.
    PrintStyleClick();
    ImagePosClick();
    for (QLineEdit* e : {LeftMargin, RightMargin, TopMargin, BottomMargin}) PaperMarginExit(e);
    if (FullPage->isChecked()) FullPageClick();
    if (FitBest->isChecked()) FitBestClick();
}

// Scales the printed size to preview pixels: 500 dots on a page of 2000 give 50 of the 200 pixels.
// It changes only the size; ImagePosClick aligns by that size and so has to run afterwards. The
// check avoids dividing by zero before a printer has been accepted.
void TPrintForm::UpdatePreviewSize() {
    if (PageW <= 0 || PageH <= 0) return;
    PreviewImage->resize(Dots(static_cast<double>(ImgW) / PageW * PaperPanel->width()),
                         Dots(static_cast<double>(ImgH) / PageH * PaperPanel->height()));
}

void TPrintForm::PrintStyleClick() {
    switch (PrintStyle->ItemIndex()) {
        case 1:
            ZoomIn->setEnabled(true);
            for (QWidget* w : {static_cast<QWidget*>(ZoomOut), static_cast<QWidget*>(ZoomOutEdit),
                               static_cast<QWidget*>(Label1)})
                w->setEnabled(false);
            // A group with nothing checked reports -1, which ZoomInClick would take as "Others",
            // so the first ratio is chosen instead.
            if (ZoomIn->ItemIndex() < 0) ZoomIn->SetItemIndex(0);
            ZoomInClick();
            return;
        case 2:
            for (QWidget* w : {static_cast<QWidget*>(ZoomIn), static_cast<QWidget*>(ZoomInEdit),
                               static_cast<QWidget*>(Label2)})
                w->setEnabled(false);
            ZoomOut->setEnabled(true);
            if (ZoomOut->ItemIndex() < 0) ZoomOut->SetItemIndex(0);
            ZoomOutClick();
            return;
        default:
            for (QWidget* w : {static_cast<QWidget*>(ZoomIn), static_cast<QWidget*>(ZoomOut),
                               static_cast<QWidget*>(ZoomOutEdit), static_cast<QWidget*>(Label1),
                               static_cast<QWidget*>(ZoomInEdit), static_cast<QWidget*>(Label2)})
                w->setEnabled(false);
            // "Actual" prints the base size unchanged; this branch also serves when no style is
            // checked.
            ImgW = BaseW;
            ImgH = BaseH;
            UpdatePreviewSize();
            ImagePosClick();
            ZoomInEdit->setText(QStringLiteral("1"));
            ZoomOutEdit->setText(QStringLiteral("1"));
            return;
    }
}

bool TPrintForm::ReadZoom(QLineEdit* edit, int* n) {
    if (ParseInt(edit->text(), n) && *n > 0) return true;
    // 0 or below has no usable square root: said like any bad number.
    Notice(kPrintBadNumber, edit);
    return false;
}

// Items 0 to 3 are the fixed ratios and item 4 uses n. Scaling starts from the base size, not the
// current one, so clicking the same ratio twice does not zoom twice. Both sides go into local
// variables first: if either fails, the current size stays whole rather than scaled in one
// direction.
void TPrintForm::ApplyZoom(bool in, int item, int n) {
    const PrintScale s = in ? PrintScale::ZoomIn : PrintScale::ZoomOut;
    std::int32_t w = ImgW, h = ImgH;
    if (PrintScaledSide(BaseW, s, item, n, &w) != 0 || PrintScaledSide(BaseH, s, item, n, &h) != 0) {
        Notice(kPrintBadNumber, in ? ZoomInEdit : ZoomOutEdit);
        return;
    }
    ImgW = w;
    ImgH = h;
    UpdatePreviewSize();
    ImagePosClick();
}

void TPrintForm::ZoomInClick() {
    const int item = ZoomIn->ItemIndex();
    // A fixed ratio shows its number in the locked edit: item 2 gives 2 * (2 + 1) = 6 for "1 : 6".
    // The 0 passed to ApplyZoom is only a filler, as the item already names the ratio.
    if (item >= 0 && item < 4) {
        ZoomInEdit->setText(QString::number(2 * (item + 1)));
        ZoomInEdit->setEnabled(false);
        Label2->setEnabled(false);
        ApplyZoom(true, item, 0);
        return;
    }
    // "Others" unlocks the edit and applies the number already in it, so the preview matches the
    // choice before anything is typed.
    ZoomInEdit->setEnabled(true);
    Label2->setEnabled(true);
    int n = 0;
    if (ReadZoom(ZoomInEdit, &n)) ApplyZoom(true, 4, n);
}

// Works as ZoomInClick does, with its own edit and label: item 3 shows 8 for "8 : 1".
void TPrintForm::ZoomOutClick() {
    const int item = ZoomOut->ItemIndex();
    if (item >= 0 && item < 4) {
        ZoomOutEdit->setText(QString::number(2 * (item + 1)));
        ZoomOutEdit->setEnabled(false);
        Label1->setEnabled(false);
        ApplyZoom(false, item, 0);
        return;
    }
    ZoomOutEdit->setEnabled(true);
    Label1->setEnabled(true);
    int n = 0;
    if (ReadZoom(ZoomOutEdit, &n)) ApplyZoom(false, 4, n);
}

void TPrintForm::ZoomEditExit(QLineEdit* edit) {
    // A disabled edit belongs to a style or fixed ratio that is not using typed numbers, so its
    // content must not change the size.
    if (edit == nullptr || !edit->isEnabled()) return;
    int n = 0;
    if (ReadZoom(edit, &n)) ApplyZoom(edit->objectName() == QLatin1String("ZoomInEdit"), 4, n);
}

// Reads the four edits afresh on each call. An unreadable one leaves its side at the value
// PrintMargins starts with and gives no message; PaperMarginExit is the step that reports it.
PrintMargins TPrintForm::Margins() const {
    PrintMargins m;
    ParseReal(LeftMargin->text(), &m.left);
    ParseReal(RightMargin->text(), &m.right);
    ParseReal(TopMargin->text(), &m.top);
    ParseReal(BottomMargin->text(), &m.bottom);
    return m;
}

// Computes what is printed where, then mirrors it in the preview. PrintBtnClick draws with SrcRect
// and DestRect, so a change of size or margins reaches the paper only through this step. Dividing
// the base size by kDotsPerPixel gives back the image's size in pixels.
void TPrintForm::ImagePosClick() {
    if (BaseW <= 0 || BaseH <= 0) return;
    PrintPlacement p;
    const PrintPage page{PageW, PageH, DotsPerCm};
    // With no position checked, -1 becomes 0, which is Left-Top.
    const int anchor = std::max(0, ImagePos->ItemIndex());
    if (PlacePrintImage(BaseW / kDotsPerPixel, BaseH / kDotsPerPixel, ImgW, ImgH, page, Margins(),
                        static_cast<PrintAnchor>(anchor), &p) != 0)
        return;
    SrcRect = p.src;
    DestRect = p.dest;
    ImageWidthEdit->setText(Cm(ImgW / DotsPerCm));
    ImageHeightEdit->setText(Cm(ImgH / DotsPerCm));
    const int fw = MarginRect->width(), fh = MarginRect->height();
    const int iw = PreviewImage->width(), ih = PreviewImage->height();
    const bool right = anchor == 1 || anchor == 3, bottom = anchor == 2 || anchor == 3;
    // In a frame 190 pixels wide, an image of 50 goes to x = 70 when centred and to 140 on the
    // right. An image larger than the frame gets a negative position, and the frame clips what
    // sticks out.
    if (anchor == 4) PreviewImage->move((fw - iw) / 2, (fh - ih) / 2);
    else PreviewImage->move(right ? fw - iw : 0, bottom ? fh - ih : 0);
}

void TPrintForm::PaperMarginExit(QLineEdit* edit) {
    if (edit == nullptr) return;
    double m = 0;
    if (!ParseReal(edit->text(), &m)) {
        Notice(1026, edit);
        return;
    }
    if (m < 0.5) {
        edit->setText(QStringLiteral("0.5"));
        return;
    }
    if (PageW > 0 && PageH > 0) {
        const PrintMargins mg = Margins();
        // Converts a margin in cm to preview pixels on the same scale as PrinterInitial: 2 cm at
        // 100 dots per cm on a page of 1900 dots is 200 / 2000 * 200 = 20 pixels.
        const auto edge = [&](double cm, bool horizontal) {
            return horizontal ? Dots(cm * DotsPerCm / (PageW + DotsPerCm) * PaperPanel->width())
                              : Dots(cm * DotsPerCm / (PageH + DotsPerCm) * PaperPanel->height());
        };
        const int l = edge(mg.left, true), r = edge(mg.right, true);
        const int t = edge(mg.top, false), b = edge(mg.bottom, false);
        MarginRect->setGeometry(l, t, std::max(0, PaperPanel->width() - l - r),
                                std::max(0, PaperPanel->height() - t - b));
        // Margins that together exceed the page give an area of 0, never a negative one. This must
        // be done before FullPageClick below, which fits the image to the area.
        AreaW = std::max(0, PageW - MarginDots(mg.left, DotsPerCm) - MarginDots(mg.right, DotsPerCm));
        AreaH = std::max(0, PageH - MarginDots(mg.top, DotsPerCm) - MarginDots(mg.bottom, DotsPerCm));
    }
    ImagePosClick();
    FullPageClick();
}

void TPrintForm::ImageSizeEditExit(QLineEdit* edit) {
    if (edit == nullptr || BaseW <= 0) return;
    double v = 0;
    if (!ParseReal(edit->text(), &v) || v <= 0) {
        Notice(kPrintBadNumber, edit);
        return;
    }
    const bool width = edit == ImageWidthEdit;
    if (!FitBest->isChecked()) {
        (width ? ImgW : ImgH) = Dots(v * DotsPerCm);
    } else if (width) {
        ImgW = Dots(v * DotsPerCm);
        ImgH = Dots(v * DotsPerCm * Ratio);
        ImageHeightEdit->setText(Cm(v * Ratio));
    } else {
        ImgH = Dots(v * DotsPerCm);
        ImgW = Dots(v * DotsPerCm / Ratio);
        ImageWidthEdit->setText(Cm(v / Ratio));
    }
    UpdatePreviewSize();
    ImagePosClick();
}

// Keeps the width and derives the height from it. For example, 1234 dots at 100 per cm show as
// "12.3"; while the edit still says so, the width stays 1234, whereas reading the edit back would
// make it 1230.
void TPrintForm::FitBestClick() {
    if (BaseW <= 0) return;
    double v = 0;
    if (!ParseReal(ImageWidthEdit->text(), &v) || v <= 0) {
        Notice(kPrintBadNumber, ImageWidthEdit);
        return;
    }
    // The edit shows the width rounded to a millimetre: while it still shows
    // the current width, that width is kept to the dot, so ticking the box
    // never moves the print by the rounding.
    if (ImageWidthEdit->text() != Cm(ImgW / DotsPerCm)) ImgW = Dots(v * DotsPerCm);
    ImgH = Dots(ImgW * Ratio);
    ImageHeightEdit->setText(Cm(ImgH / DotsPerCm));
    UpdatePreviewSize();
}

// While ticked, sizes the image to the area inside the margins, with or without keeping its ratio
// as FitBest says. The lower part runs in both states: it locks or frees the controls that would
// compete with the full-page size. Unticking frees them but does not bring back the earlier size.
void TPrintForm::FullPageClick() {
    const bool on = FullPage->isChecked();
    if (on && BaseW > 0) {
        PrintFullPage(AreaW, AreaH, Ratio, FitBest->isChecked(), &ImgW, &ImgH);
        UpdatePreviewSize();
        ImageWidthEdit->setText(Cm(ImgW / DotsPerCm));
        ImageHeightEdit->setText(Cm(ImgH / DotsPerCm));
        // Setting the index emits no click, so the placement is called explicitly on the next
        // line.
        ImagePos->SetItemIndex(0);
        ImagePosClick();
    }
    for (QWidget* w : {static_cast<QWidget*>(ImageWidthEdit), static_cast<QWidget*>(ImageHeightEdit),
                       static_cast<QWidget*>(Label8), static_cast<QWidget*>(Label9), static_cast<QWidget*>(ImagePos)})
        w->setEnabled(!on);
    // The zoom choices would overwrite the full-page size, so their whole tab is hidden while the
    // box is ticked.
    PageControl1->setTabVisible(PageControl1->indexOf(PrintStyleSheet), !on);
}

void TPrintForm::PrinterSetupClick() {
    if (!svc_.printer) {
        // No printer service at all is the dialog's error: said, Print off.
        PrintBtn->setEnabled(false);
        Notice(kPrintNoPrinter);
        return;
    }
    // Cancelling the printer dialog leaves printer, layout and the Print button as they were.
    if (!svc_.printer->Setup(this)) return;
    PrintBtn->setEnabled(false);
    if (const int err = PrinterInitial(); err != 0) {
        if (svc_.messages)
            svc_.messages->Show(QString::fromStdString(GetMessageText(err)), QString(), PL_MB_OK | PL_MB_ICONSTOP);
        PrinterReady = false;
        return;
    }
    PrinterReady = true;
    // A usable printer is not enough: Print also needs an image, and BaseW is 0 without one.
    PrintBtn->setEnabled(BaseW > 0);
    // The new printer may have another page size and resolution, so the image is laid out again by
    // the step that matches the current choice. An enabled zoom group stands for its print style,
    // since PrintStyleClick enables at most one of them.
    if (FullPage->isChecked()) FullPageClick();
    else if (ZoomIn->isEnabled()) ZoomInClick();
    else if (ZoomOut->isEnabled()) ZoomOutClick();
    else PrintStyleClick();
}

void TPrintForm::PrintBtnClick() {
    // Only the image this showing previewed is printed; none prints nothing.
    if (!PrinterReady || image_.isNull() || DestRect.Width() <= 0 || DestRect.Height() <= 0) {
        Notice(kPrintNoImage);
        return;
    }
    // Override cursors are stacked, so each way out after this line has to restore the cursor
    // exactly once.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QPainter* painter = svc_.printer ? svc_.printer->Begin(windowTitle()) : nullptr;
    if (painter == nullptr) {
        QApplication::restoreOverrideCursor();
        Notice(kPrintNoPrinter);
        return;
    }
    // Draws the SrcRect part of the image, in pixels, scaled into DestRect, in printer dots. End
    // is called only after a Begin that returned a painter, and the window closes only after
    // printing; the refusals above leave it open.
    painter->drawImage(QRect(DestRect.left, DestRect.top, DestRect.Width(), DestRect.Height()), image_,
                       QRect(SrcRect.left, SrcRect.top, SrcRect.Width(), SrcRect.Height()));
    svc_.printer->End();
    QApplication::restoreOverrideCursor();
    close();
}

}  // namespace tessarin
