// The preferences dialog; see prefdlg.h.
#include "workspace/ui/prefdlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "workspace/db/wsmsg.h"
#include "workspace/ui/printdlg.h"

namespace tessarin {

namespace {

// Builds a dialog whose controls start from the caller's values and whose click handlers keep a
// live sample panel in step with the choices. The initial selections are made before the click
// signals are connected, so opening the dialog does not count as a change. Size, border and scan
// type stay inside the dialog until Result() gathers them and ApplyPreferenceResult() passes them
// on, while the background, default and desktop handlers write straight through target_ and
// services_. FreeSample() runs on closing, in done() and on destruction, whichever comes first.
TsMedia SampleRecord() {
    TsMedia m;
    m.OID = "SampleOID";
    m.Title = "Sample";
    m.MediaPath = "Sample";
    m.MediaType = 100;
    m.Index = 0;
    return m;
}

}  // namespace

TPreference::TPreference(QWidget* owner, const AppServices& services, PreferenceTarget target, int panelWidth,
                         int panelHeight, int borderWidth, int scanImageType)
    : QDialog(owner),
      services_(services),
      target_(target),
      panelWidth_(panelWidth),
      panelHeight_(panelHeight),
      borderWidth_(borderWidth),
      sampleMedia_(SampleRecord()) {
    setWindowTitle(QStringLiteral("Preferences"));
    setFont(QFont(QStringLiteral("Times New Roman")));

    PageControl = new QTabWidget(this);
    PageControl->setGeometry(10, 10, 470, 300);
    auto* sizePage = new QWidget;
    sizePage->setObjectName(QStringLiteral("SizePage"));
    PageControl->addTab(sizePage, QStringLiteral("Size"));
    Panel = new QFrame(sizePage);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFrameShape(QFrame::Panel);
    Panel->setFrameShadow(QFrame::Sunken);
    Panel->resize(187, 240);
    QStringList sizes;
    for (const PanelPreset& p : kPanelPresets) sizes << QString::fromLatin1(p.text);
    SizeGroup = new TRadioGroup(QStringLiteral("  Size  "), sizes, 2, sizePage);
    SizeGroup->setGeometry(205, 10, 250, 100);
    BorderGroup = new TRadioGroup(QStringLiteral("  Border  "), {"1", "2", "3", "4", "5"}, 3, sizePage);
    // Two rows of buttons under the caption need the height of three.
    BorderGroup->setGeometry(205, 115, 250, 90);
    ScanImageTypeRadio = new TRadioGroup(QStringLiteral("Scan image save as:"),
                                         {".JPG ", ".BMP", ".PCX", ".PNG", ".TGA", ".TIF", ".GIF"}, 7, this);
    ScanImageTypeRadio->setGeometry(10, 315, 470, 55);

    PageControl2 = new QTabWidget(this);
    PageControl2->setGeometry(10, 375, 470, 110);
    auto* mainPage = new QWidget;
    PageControl2->addTab(mainPage, QStringLiteral("Mainform Wallpaper"));
    WallPaperRadioGroup = new TRadioGroup(QStringLiteral("Source"), {"Blank", "Default", "Custom"}, 3, mainPage);
    WallPaperRadioGroup->setGeometry(5, 5, 270, 65);
    WallPaperStyle = new TRadioGroup(QStringLiteral(" Style"), {"Full", "Central"}, 2, mainPage);
    WallPaperStyle->setGeometry(280, 5, 175, 65);
    auto* desktopPage = new QWidget;
    PageControl2->addTab(desktopPage, QStringLiteral("Desktop Wallpaper"));
    DesktopWallPaperStyle = new TRadioGroup(QStringLiteral("Style"), {"Full", "Central"}, 2, desktopPage);
    DesktopWallPaperStyle->setGeometry(5, 5, 270, 65);

    CheckBox1 = new QCheckBox(QStringLiteral("Save As Default"), this);
    CheckBox1->setGeometry(10, 495, 150, 25);
    OKBtn = new QPushButton(QStringLiteral("&OK"), this);
    OKBtn->setGeometry(300, 495, 85, 28);
    OKBtn->setDefault(true);
    BitBtn1 = new QPushButton(QStringLiteral("&Cancel"), this);
    BitBtn1->setGeometry(395, 495, 85, 28);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);

    // The size follows from the controls: 470 + 10 + 10 = 490 wide and 495 + 28 + 40 = 563 high,
    // so moving the tabs or the Cancel button resizes the dialog too.
    setFixedSize(PageControl->width() + 10 + 10, BitBtn1->y() + BitBtn1->height() + 40);

    // The background source and its style.
    const Options* o = target_.options;
    // Without an option record the source falls back to item 1, "Default", and the style below to
    // item 0, "Full".
    const int source = o != nullptr ? o->WallPaperChecked : 1;
    WallPaperRadioGroup->SetItemIndex(source);
    if (source == 0) {
        WallPaperStyle->setEnabled(false);
    } else {
        WallPaperStyle->setEnabled(true);
        WallPaperStyle->SetItemIndex(o != nullptr ? o->WallPaperStyle : 0);
    }
    if (target_.saveAsDefault != nullptr) CheckBox1->setChecked(*target_.saveAsDefault);

    // The sample: a panel of a pseudo medium that is never stored.
    Panel->move(10, 10);
    // The frame's size, 187 by 240 as set above, is the area in which PlaceSample() centres the
    // sample, so both values must be set before its first call.
    areaWidth_ = Panel->width();
    areaHeight_ = Panel->height();
    sampleContext_.services = &services_;
    // Returning false here means that no nail of the sample is ever stored, since its medium has
    // no record behind it.
    sampleContext_.storeNail = [](const std::string&, const std::string&, std::string*) { return false; };
    sample_ = TDbMediaPanel::Create(this, sampleMedia_, sampleContext_);
    sample_->ShowPicture(Panel, nullptr);
    sample_->setToolTip(QStringLiteral("Sample"));
    sample_->SetBorderWidth(borderWidth_);
    PlaceSample();

    // A size that matches no preset gives -1, which leaves every size button unselected; 80 by 99
    // is such a case.
    SizeGroup->SetItemIndex(PresetIndexOf(panelWidth_, panelHeight_));

    // The desktop's style can change only while it shows a picture.
    const bool hasWallpaper = services_.wallpaper != nullptr && !services_.wallpaper->Current().isEmpty();
    DesktopWallPaperStyle->setEnabled(hasWallpaper);
    // Only a stored "0" selects "Central"; a missing settings service or any other value selects
    // "Full".
    const QString tile =
        services_.layout != nullptr ? services_.layout->Value(QString::fromLatin1(kTileWallPaperKey)).toString() : QString();
    DesktopWallPaperStyle->SetItemIndex(tile == QLatin1String("0") ? 1 : 0);

    // Widths count from 1 and items from 0, so a border of 3 selects item 2; BorderGroupClick()
    // adds the 1 back.
    BorderGroup->SetItemIndex(borderWidth_ - 1);
    ScanImageTypeRadio->SetItemIndex(scanImageType);
    settingsChanged_ = false;
    wallPaperChanged_ = false;

    connect(SizeGroup, &TRadioGroup::Clicked, this, &TPreference::SizeGroupClick);
    connect(BorderGroup, &TRadioGroup::Clicked, this, &TPreference::BorderGroupClick);
    connect(ScanImageTypeRadio, &TRadioGroup::Clicked, this, &TPreference::ScanImageTypeRadioClick);
    connect(CheckBox1, &QCheckBox::clicked, this, &TPreference::CheckBox1Click);
    connect(WallPaperRadioGroup, &TRadioGroup::Clicked, this, &TPreference::WallPaperRadioGroupClick);
    connect(WallPaperStyle, &TRadioGroup::Clicked, this, &TPreference::WallPaperStyleClick);
    connect(DesktopWallPaperStyle, &TRadioGroup::Clicked, this, &TPreference::DesktopWallPaperStyleClick);
}

// The sample is a child of Panel, so left alone it would be deleted by the base class destructor,
// after sampleMedia_ and sampleContext_ are gone. Freeing it here keeps both alive until it has
// been destroyed.
TPreference::~TPreference() { FreeSample(); }

// The size is handed back as a preset index, not as panelWidth_ and panelHeight_, so -1 tells the
// receiver to keep its own size. The radio groups are read here, which means the dialog must still
// exist when this is called, though it may already be closed.
PreferenceResult TPreference::Result() const {
    PreferenceResult r;
    r.settingsChanged = settingsChanged_;
    r.sizeIndex = SizeGroup->ItemIndex();
    r.borderWidth = borderWidth_;
    r.scanImageType = ScanImageTypeRadio->ItemIndex();
    return r;
}

bool TPreference::DesktopStyleEnabled() const { return DesktopWallPaperStyle->isEnabled(); }

// Centres the sample in the frame with integer division: 80 by 100 in 187 by 240 goes to x = 107 /
// 2 = 53 and y = 140 / 2 = 70. The image is fitted after the geometry is set because it depends on
// the new size.
void TPreference::PlaceSample() {
    if (sample_ == nullptr) return;
    sample_->setGeometry((areaWidth_ - panelWidth_) / 2, (areaHeight_ - panelHeight_) / 2, panelWidth_, panelHeight_);
    sample_->FitImage();
}

// Detaches the sample before deleting it and then clears the pointer. The null check lets
// closeEvent(), done() and the destructor all call this in any order, and PlaceSample() and
// BorderGroupClick() skip a sample that is gone.
void TPreference::FreeSample() {
    if (sample_ == nullptr) return;
    sample_->Detach();
    delete sample_;
    sample_ = nullptr;
}

void TPreference::SizeGroupClick() {
    settingsChanged_ = true;
    // PresetSize() fills local copies, so a refused choice leaves the current size and the sample
    // as they were, and only the notice is shown.
    std::int32_t w = panelWidth_, h = panelHeight_;
    if (!PresetSize(SizeGroup->ItemIndex(), &w, &h)) {
        if (services_.messages != nullptr) services_.messages->Notice(QString::fromStdString(GetMessageText(1022)));
        return;
    }
    panelWidth_ = w;
    panelHeight_ = h;
    PlaceSample();
}

void TPreference::BorderGroupClick() {
    settingsChanged_ = true;
    const int item = BorderGroup->ItemIndex();
    if (item < 0) return;
    borderWidth_ = item + 1;
    if (sample_ != nullptr) sample_->SetBorderWidth(borderWidth_);
}

void TPreference::ScanImageTypeRadioClick() { settingsChanged_ = true; }

void TPreference::CheckBox1Click() {
    settingsChanged_ = true;
    if (target_.saveAsDefault != nullptr) *target_.saveAsDefault = CheckBox1->isChecked();
}

// Picking "Blank" locks the style but leaves the stored style alone, so picking another source
// later can show it again from the option record.
void TPreference::WallPaperRadioGroupClick() {
    settingsChanged_ = true;
    wallPaperChanged_ = true;
    const int item = WallPaperRadioGroup->ItemIndex();
    if (item < 0 || item > 2) return;
    if (target_.options != nullptr) target_.options->WallPaperChecked = item;
    if (item == 0) {
        WallPaperStyle->setEnabled(false);
    } else {
        WallPaperStyle->setEnabled(true);
        WallPaperStyle->SetItemIndex(target_.options != nullptr ? target_.options->WallPaperStyle : 0);
    }
}

void TPreference::WallPaperStyleClick() {
    settingsChanged_ = true;
    wallPaperChanged_ = true;
    const int item = WallPaperStyle->ItemIndex();
    if (item < 0 || item > 1) return;
    if (target_.options != nullptr) target_.options->WallPaperStyle = item;
}

void TPreference::DesktopWallPaperStyleClick() {
    settingsChanged_ = true;
    wallPaperChanged_ = true;
    const int item = DesktopWallPaperStyle->ItemIndex();
    if (item < 0 || item > 1) return;
    // Item order and stored value run opposite ways: item 0 is "Full" and stored as "1", item 1 is
    // "Central" and stored as "0".
    const bool full = item == 0;
    if (services_.layout != nullptr)
        services_.layout->SetValue(QString::fromLatin1(kTileWallPaperKey), full ? QStringLiteral("1") : QStringLiteral("0"));
    // The desktop takes the style at once, on the picture it shows now.
    if (services_.wallpaper != nullptr) {
        const QString current = services_.wallpaper->Current();
        // Setting the same picture again is how the new style reaches the desktop. With no current
        // picture there is nothing to set, and only the stored value changes.
        if (!current.isEmpty()) services_.wallpaper->Set(current, full ? WP_TILE : WP_CENTER);
    }
}

void TPreference::closeEvent(QCloseEvent* event) {
    FreeSample();
    QDialog::closeEvent(event);
}

// Both OK and Cancel end here through accept() and reject(), so the sample is gone before the
// modal call returns. Result() does not need it.
void TPreference::done(int r) {
    FreeSample();
    QDialog::done(r);
}

// The click flag alone does not make this true: ticking only "Save As Default" sets it, but
// ApplyPreferences() then finds size, border and scan type equal and returns false.
bool ApplyPreferenceResult(const TPreference& dialog, int modalResult, PanelSettings& s) {
    if (modalResult != QDialog::Accepted || !dialog.SettingsChanged()) return false;
    return ApplyPreferences(dialog.Result(), s);
}

}  // namespace tessarin
