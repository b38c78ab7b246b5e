// The still-image window; see thumb.h.
#include "workspace/ui/thumb.h"

#include <QAction>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "plat/qt/waitcursor.h"
#include "workspace/model/backlayout.h"
#include "workspace/model/importcheck.h"
#include "workspace/ui/capture.h"
#include "workspace/ui/childwin.h"

namespace tessarin {

// Builds the window in two stages: first the widgets, which exist in every case, then the device
// part, which is skipped without a capture service. The positions given here fit a picture 160
// wide; CenterCaptureWindow moves the right-hand column once the real size is known.
TThumbShoot::TThumbShoot(QWidget* owner, const AppServices& services) : QDialog(owner), services_(services) {
    setWindowTitle(QStringLiteral("CaptureImage"));
    CapPanel = new QFrame(this);
    CapPanel->setObjectName(QStringLiteral("CapPanel"));
    CapPanel->setFrameShape(QFrame::Box);
    CapPanel->setLineWidth(3);
    Shoot = new QPushButton(QStringLiteral("Shoot"), this);
    SaveBtn = new QPushButton(QStringLiteral("Save"), this);
    CancelBtn = new QPushButton(QStringLiteral("Close"), this);
    int top = 10;
    for (QPushButton* b : {Shoot, SaveBtn, CancelBtn}) {
        b->setGeometry(175, top, 90, 28);
        b->setAutoDefault(false);
        top += 38;
    }
    // With autoDefault off on all three buttons, a focused Shoot or Close does not take over the
    // Enter key, so Save stays the default.
    SaveBtn->setDefault(true);
    SaveBtn->setEnabled(false);
    BmpPanel = new QFrame(this);
    BmpPanel->setObjectName(QStringLiteral("BmpPanel"));
    BmpPanel->setFrameShape(QFrame::Panel);
    BmpPanel->setFrameShadow(QFrame::Sunken);
    BmpPanel->setLineWidth(2);
    BmpPanel->setGeometry(175, top, 90, 70);
    BmpCaption = new QLabel(QStringLiteral("(None)"), BmpPanel);
    BmpCaption->setAlignment(Qt::AlignCenter);
    BmpCaption->setGeometry(BmpPanel->rect());
    Image1 = new QLabel(BmpPanel);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    // The inset turns the 90 x 70 panel into an 80 x 60 label, the same 4:3 shape as 160 x 120, so
    // a shot of that shape is scaled down without distortion.
    Image1->setGeometry(BmpPanel->rect().adjusted(5, 5, -5, -5));
    Image1->hide();
    connect(Shoot, &QPushButton::clicked, this, &TThumbShoot::ShootClick);
    connect(SaveBtn, &QPushButton::clicked, this, &TThumbShoot::SaveBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TThumbShoot::CancelBtnClick);

    CapOption = new QMenu(this);
    VideoFormat = CapOption->addAction(QStringLiteral("Video Format..."));
    VideoSource = CapOption->addAction(QStringLiteral("Video Source..."));
    VideoDisplay = CapOption->addAction(QStringLiteral("Video Display..."));
    CapOption->addSeparator();
    // The camera layer has no driver dialogs.
    for (QAction* a : {VideoFormat, VideoSource, VideoDisplay}) a->setEnabled(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the dialog's own coordinates, while popup() expects screen
    // coordinates.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        CapOption->popup(mapToGlobal(p));
    });

    CaptureDevice* dev = services_.capture;
    if (dev == nullptr) {
        // No capture service: the folder window says 1029 and frees it.
        Shoot->setEnabled(false);
        DriverIndex = kCapNoWindow;
        return;
    }
    QWidget* preview = dev->Preview();
    // Parenting gives CapPanel ownership of whichever widget is used. That is right for the plain
    // one, but the device's preview has to be taken out again in the destructor.
    picture_ = preview != nullptr ? preview : new QWidget;
    picture_->setParent(CapPanel);
    picture_->setObjectName(QStringLiteral("Capture Window"));
    picture_->setGeometry(0, 0, 160, 120);

    DriverIndex = ListCaptureDrivers(*dev, CapOption, DriverItems, this, [this](int i) { DriverMenuClick(i); });
    ShotCount = 0;
    if (DriverIndex <= kCapMaxDriver) DriverItems[DriverIndex]->setChecked(true);
    connect(dev, &CaptureDevice::StillSaved, this, &TThumbShoot::StillSaved);
}

// Qt deletes the child widgets after this body has run, so a preview still inside CapPanel at that
// point would be destroyed along with it.
TThumbShoot::~TThumbShoot() {
    if (services_.capture != nullptr) {
        services_.capture->Close();
        // The preview belongs to the device: hand it back before the panel goes.
        if (picture_ != nullptr && picture_ == services_.capture->Preview()) {
            picture_->hide();
            picture_->setParent(nullptr);
        }
    }
}

void TThumbShoot::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (DriverIndex <= kCapMaxDriver) StartNewVideoChannel();
}

// Runs on each show and after a driver change, since another device may have another picture size.
// Without a temporary directory CaptureFile becomes empty, which makes ShootClick do nothing.
void TThumbShoot::StartNewVideoChannel() {
    CaptureFile = services_.temp != nullptr ? services_.temp->FilePath(QStringLiteral("capture.jpg")) : QString();
    QSize s(160, 120);
    QWidget* preview = services_.capture != nullptr ? services_.capture->Preview() : nullptr;
    // A plain QWidget without a layout reports an invalid size hint, so 160 x 120 stays in force
    // until the preview offers a usable size.
    if (preview != nullptr && preview->sizeHint().isValid() && !preview->sizeHint().isEmpty()) s = preview->sizeHint();
    CenterCaptureWindow(s.width(), s.height());
    if (picture_ != nullptr) picture_->show();
}

// For 160 x 120 the column ends at 124 + 70 = 194, so the window becomes 280 x 204 and the picture
// sits at (5, 42). For 640 x 480 the picture is the taller part: the window becomes 760 x 490 and
// the picture sits at (5, 5).
void TThumbShoot::CenterCaptureWindow(int w, int h) {
    const int width = w + 30 + CancelBtn->width();
    const int height = std::max(h, BmpPanel->y() + BmpPanel->height()) + 10;
    for (QWidget* b : std::initializer_list<QWidget*>{Shoot, SaveBtn, CancelBtn, BmpPanel}) b->move(w + 15, b->y());
    CapPanel->setGeometry(0, 0, w + 10, height);
    setFixedSize(width, height);
    if (picture_ != nullptr) picture_->setGeometry((CapPanel->width() - w) / 2, (CapPanel->height() - h) / 2, w, h);
    CenterOnScreen(*this);
}

// Only asks for the still; the picture arrives through the StillSaved signal. The old file is
// removed first so that an earlier still cannot be taken for the new one.
void TThumbShoot::ShootClick() {
    CaptureDevice* dev = services_.capture;
    if (dev == nullptr || DriverIndex > kCapMaxDriver || CaptureFile.isEmpty()) return;
    QFile::remove(CaptureFile);
    dev->CaptureStill(CaptureFile);
}

void TThumbShoot::StillSaved(const QString& path) {
    // The device's signal carries only a path, so a still written anywhere other than the file
    // requested here is ignored.
    if (path != CaptureFile || services_.images == nullptr) return;
    QImage shot;
    const int loaded = services_.images->Load(path, 0, &shot);
    // The picture is now held in memory, so the file can go whether or not it loaded.
    QFile::remove(path);
    // A still that cannot be read leaves the last shot and "Save" as they were.
    if (loaded != IMG_OK || shot.isNull()) return;
    ShotBitmap = shot;
    Image1->setPixmap(QPixmap::fromImage(ShotBitmap));
    Image1->show();
    BmpCaption->hide();
    SaveBtn->setEnabled(true);
}

// With ShotCount at 0 the name is "CapImage0" plus the extension. An empty result means there is
// no temporary directory, and SaveBtnClick stops on it.
QString TThumbShoot::NextImageFile() const {
    if (services_.temp == nullptr) return QString();
    const ScanFormat f = ScanFormatOf(ScanImageType);
    return services_.temp->FilePath(QStringLiteral("CapImage") + QString::number(ShotCount) +
                                    QString::fromLatin1(f.extension));
}

void TThumbShoot::SaveBtnClick() {
    // ShotBitmap keeps its picture after a save, so the button's state is what refuses a second
    // save of the same shot.
    if (ShotBitmap.isNull() || !SaveBtn->isEnabled()) return;
    const QString file = NextImageFile();
    if (file.isEmpty()) return;
    const ScanFormat f = ScanFormatOf(ScanImageType);
    if (services_.images != nullptr) services_.images->Save(file, f.type, ShotBitmap);
    // The name was built before this step, so the count now applies to the next save and gives it
    // a different name.
    ++ShotCount;
    TDbMediaList* list = TargetFolder != nullptr ? TargetFolder->MediaList.get() : nullptr;
    if (list != nullptr) {
        // Through the folder's window, which selects the new medium, adds
        // its explorer node, makes its thumbnail and counts it.
        if (auto* window = dynamic_cast<TFolder*>(list->Window)) {
            window->ImportBatch({file});
            window->update();
        } else {
            tessarin::WaitCursor wait;
            // The last medium's key decides where the new one goes; hasLast tells an empty list
            // apart from a last key that happens to be 0.
            const bool hasLast = list->Count() > 0;
            const double lastKey = hasLast ? list->At(list->Count() - 1)->Media.Index : 0.0;
            list->InsertMediaFile(QFile::encodeName(file).toStdString(), TargetFolder->Folder.FolderId,
                                  NextAppendKey(hasLast, lastKey));
        }
    }
    // Both import paths take the file by name, so it must exist until they have returned.
    QFile::remove(file);
    SaveBtn->setEnabled(false);
}

void TThumbShoot::CancelBtnClick() {
    // reject() hides the dialog without destroying it, so the device is closed here instead of
    // staying open until the destructor runs.
    if (services_.capture != nullptr) services_.capture->Close();
    reject();
}

void TThumbShoot::DriverMenuClick(int index) {
    if (services_.capture == nullptr) return;
    SwitchCaptureDriver(*services_.capture, index, DriverIndex, DriverItems);
    StartNewVideoChannel();
}

}  // namespace tessarin
