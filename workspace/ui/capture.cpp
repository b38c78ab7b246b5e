// The video capture window; see capture.h.
#include "workspace/ui/capture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "workspace/db/wsmsg.h"

namespace tessarin {

// Runs the capture window from choosing a device to handing over the recorded clip. Building
// TCaptureVideo lists the devices and opens one, and showing it sets the clip's path and lays the
// window out around the live picture. The settings dialogs change Parms and Audio, which are sent
// to the device on acceptance and again before a recording starts. DriverIndex carries the state
// of the connection: values above kCapMaxDriver mean that no device is open.
// CaptureVideoIntoFolder drives all this and deals with the finished file.
TCapSetup::TCapSetup(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Capture setup "));
    auto* l1 = new QLabel(QStringLiteral("Frame Rate:"), this);
    l1->setGeometry(10, 12, 90, 20);
    FrameRate = new QLineEdit(this);
    FrameRate->setMaxLength(20);
    FrameRate->setGeometry(100, 10, 80, 22);
    auto* l2 = new QLabel(QStringLiteral("Video Buffer:"), this);
    l2->setGeometry(10, 42, 90, 20);
    VideoBuffer = new QLineEdit(this);
    VideoBuffer->setGeometry(100, 40, 80, 22);
    DosMemory = new QCheckBox(QStringLiteral("Use DOS memory"), this);
    DosMemory->setGeometry(10, 70, 200, 22);
    DisWriteCache = new QCheckBox(QStringLiteral("Disable write cache"), this);
    DisWriteCache->setGeometry(10, 95, 200, 22);
    CaptureAudio = new QCheckBox(QStringLiteral("Capture Audio"), this);
    CaptureAudio->setGeometry(10, 120, 200, 22);
    CapTimeLimit = new QCheckBox(QStringLiteral("Enable capture time limit"), this);
    CapTimeLimit->setGeometry(10, 145, 200, 22);
    CapTimeSec = new QLineEdit(this);
    CapTimeSec->setGeometry(30, 170, 80, 22);
    Seconds = new QLabel(QStringLiteral("Seconds"), this);
    Seconds->setGeometry(115, 172, 80, 20);
    CapOkBtn = new QPushButton(QStringLiteral("OK"), this);
    CapOkBtn->setGeometry(10, 205, 85, 28);
    CapOkBtn->setDefault(true);
    CapCancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CapCancelBtn->setGeometry(105, 205, 85, 28);
    // Cancel is wired here but OK is not: CapOkBtnClick needs a record to write to, so the code
    // that runs the dialog makes that connection.
    connect(CapCancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(CapTimeLimit, &QCheckBox::clicked, this, &TCapSetup::CapTimeLimitClick);
    // The size follows from the widgets placed above: 10 + 200 + 25 = 235 wide and 205 + 28 + 45 =
    // 278 high.
    setFixedSize(DosMemory->x() + DosMemory->width() + 25, CapOkBtn->y() + CapOkBtn->height() + 45);
}

void TCapSetup::Fill(const CaptureParms& p) {
    FrameRate->setText(QString::number(RoundedMillionOver(p.microSecPerFrame)));
    DosMemory->setChecked(p.usingDosMemory);
    DisWriteCache->setChecked(p.disableWriteCache);
    CaptureAudio->setChecked(p.captureAudio);
    CapTimeLimit->setChecked(p.limitEnabled);
    VideoBuffer->setText(QString::number(p.numVideoRequested));
    if (p.limitEnabled) CapTimeSec->setText(QString::number(p.timeLimit));
    // setChecked does not emit clicked, so the seconds field has to be brought in line with the
    // box by hand.
    CapTimeLimitClick();
}

void TCapSetup::CapTimeLimitClick() {
    CapTimeSec->setEnabled(CapTimeLimit->isChecked());
    Seconds->setEnabled(CapTimeLimit->isChecked());
}

void TCapSetup::CapOkBtnClick(CaptureParms& p) {
    CapSetupEntries e;
    e.frameRate = FrameRate->text();
    e.videoBuffer = VideoBuffer->text();
    e.timeSec = CapTimeSec->text();
    e.dosMemory = DosMemory->isChecked();
    e.disableWriteCache = DisWriteCache->isChecked();
    e.captureAudio = CaptureAudio->isChecked();
    e.timeLimit = CapTimeLimit->isChecked();
    const bool ok = CheckCapSetup(e, p);
    // The texts go back even when the check failed, so the user sees the "0" that replaced an
    // unreadable entry.
    FrameRate->setText(e.frameRate);
    VideoBuffer->setText(e.videoBuffer);
    CapTimeSec->setText(e.timeSec);
    if (ok) accept();
}

int ListCaptureDrivers(CaptureDevice& device, QMenu* menu, QList<QAction*>& items, QObject* context,
                       const std::function<void(int)>& pick) {
    const QStringList names = device.Devices();
    // Each item carries its device index as data, and SwitchCaptureDriver compares that data to
    // decide which item to check.
    for (int i = 0; i <= kCapMaxDriver && i < names.size(); ++i) {
        QAction* a = menu->addAction(QString::number(i) + QStringLiteral(". ") + names[i]);
        a->setCheckable(true);
        a->setData(i);
        // The lambda holds its own copy of pick, since the item outlives this call and the
        // reference may not.
        QObject::connect(a, &QAction::triggered, context, [pick, i] { pick(i); });
        items.append(a);
    }
    // Opening is a second pass because it returns at the first success; within the first loop that
    // would cut the menu short.
    for (int i = 0; i <= kCapMaxDriver && i < names.size(); ++i)
        if (device.Open(i) == CAP_OK) return i;
    return kCapNoDriver;
}

void SwitchCaptureDriver(CaptureDevice& device, int index, int& driverIndex, const QList<QAction*>& items) {
    // Kept for the way back: the current device has to be closed before it is known whether the
    // new one opens.
    const int old = driverIndex;
    device.Close();
    if (device.Open(index) != CAP_OK) {
        // The old index can be kCapNoDriver when nothing was open before, and then there is
        // nothing to go back to.
        if (old <= kCapMaxDriver) device.Open(old);
    } else {
        driverIndex = index;
    }
    // A checkable item toggles itself when clicked, so the marks are set afresh after a failed
    // switch too, moving the check back to the old device.
    for (QAction* a : items) a->setChecked(a->data().toInt() == driverIndex);
}

void CenterOnScreen(QWidget& window) {
    const QScreen* screen = QApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect d = screen->availableGeometry();
    // For an area 1000 wide, a window of 600 starts 200 in; one of 1200 would start at -100 and is
    // held at 0.
    window.move(d.x() + std::max(0, (d.width() - window.width()) / 2),
                d.y() + std::max(0, (d.height() - window.height()) / 2));
}

// Builds the widgets and the menu first, then connects to a device. Without a capture service it
// returns early, with picture_ null and no driver items, so the methods that use picture_ check
// it.
TCaptureVideo::TCaptureVideo(QWidget* owner, const AppServices& services) : QDialog(owner), services_(services) {
    setWindowTitle(QStringLiteral("CaptureVideo"));
    CapPanel = new QFrame(this);
    CapPanel->setObjectName(QStringLiteral("CapPanel"));
    CapPanel->setFrameShape(QFrame::Box);
    CapPanel->setLineWidth(3);
    RecordBtn = new QPushButton(QStringLiteral("Record"), this);
    StopBtn = new QPushButton(QStringLiteral("Stop"), this);
    OKBtn = new QPushButton(QStringLiteral("Save"), this);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    int top = 10;
    for (QPushButton* b : {RecordBtn, StopBtn, OKBtn, CancelBtn}) {
        b->setGeometry(175, top, 90, 28);
        // Push buttons in a dialog are auto-default otherwise, and Enter could then press one of
        // them, such as Record.
        b->setAutoDefault(false);
        top += 38;
    }
    connect(RecordBtn, &QPushButton::clicked, this, &TCaptureVideo::RecordBtnClick);
    connect(StopBtn, &QPushButton::clicked, this, &TCaptureVideo::StopBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    CapTimer = new QTimer(this);
    CapTimer->setInterval(100);
    connect(CapTimer, &QTimer::timeout, this, &TCaptureVideo::CapTimerTimer);
    runSetup = [](TCapSetup& d) { return d.exec(); };

    CapOption = new QMenu(this);
    CaptureSetting1 = CapOption->addAction(QStringLiteral("Capture Setting..."));
    CapOption->addSeparator();
    Preview = CapOption->addAction(QStringLiteral("Preview"));
    Preview->setCheckable(true);
    Overlay = CapOption->addAction(QStringLiteral("Overlay"));
    Overlay->setCheckable(true);
    CapOption->addSeparator();
    AudioFormat = CapOption->addAction(QStringLiteral("Audio Format..."));
    CapOption->addSeparator();
    VideoFormat = CapOption->addAction(QStringLiteral("Video Format..."));
    VideoSource = CapOption->addAction(QStringLiteral("Video Source..."));
    VideoDisplay = CapOption->addAction(QStringLiteral("Video Display..."));
    CapOption->addSeparator();
    Compression = CapOption->addAction(QStringLiteral("Compression..."));
    CapOption->addSeparator();
    copy1 = CapOption->addAction(QStringLiteral("Copy"));
    PastePalette = CapOption->addAction(QStringLiteral("Paste Palette"));
    MakePalette = CapOption->addAction(QStringLiteral("Make Palette"));
    CapOption->addSeparator();
    // The capture layer offers none of these; they stay visible but inert.
    for (QAction* a : {Overlay, VideoFormat, VideoSource, VideoDisplay, Compression, copy1, PastePalette, MakePalette})
        a->setEnabled(false);
    audioInput = DefaultAudioInput;
    runAudioFormat = [](TAudioFormat& d) { return d.exec(); };
    connect(CaptureSetting1, &QAction::triggered, this, &TCaptureVideo::CaptureSetting1Click);
    connect(AudioFormat, &QAction::triggered, this, &TCaptureVideo::AudioFormatClick);
    connect(Preview, &QAction::triggered, this, &TCaptureVideo::PreviewClick);

    CaptureDevice* dev = services_.capture;
    if (dev == nullptr) {
        RecordBtn->setEnabled(false);
        StopBtn->setEnabled(false);
        OKBtn->setEnabled(false);
        // This lies above kCapMaxDriver, so showEvent starts no channel and CaptureVideoIntoFolder
        // refuses the window.
        DriverIndex = kCapNoWindow;
        return;
    }
    QWidget* preview = dev->Preview();
    // A device without a preview gets a plain widget, so the layout and the popup menu work the
    // same. The panel owns that widget once it becomes its parent.
    picture_ = preview != nullptr ? preview : new QWidget;
    picture_->setParent(CapPanel);
    picture_->setObjectName(QStringLiteral("Capture Window"));
    picture_->setGeometry(0, 0, 160, 120);
    picture_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(picture_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { CapOption->popup(picture_->mapToGlobal(p)); });

    DriverIndex = ListCaptureDrivers(*dev, CapOption, DriverItems, this, [this](int i) { DriverMenuClick(i); });
    // Items are added in device order from 0, so the device index is also the position in
    // DriverItems.
    if (DriverIndex <= kCapMaxDriver) DriverItems[DriverIndex]->setChecked(true);
}

TCaptureVideo::~TCaptureVideo() {
    if (services_.capture != nullptr) {
        services_.capture->Close();
        // The preview belongs to the device: hand it back before the panel goes.
        if (picture_ != nullptr && picture_ == services_.capture->Preview()) {
            picture_->hide();
            picture_->setParent(nullptr);
        }
    }
}

QSize TCaptureVideo::PictureSize() const {
    QWidget* preview = services_.capture != nullptr ? services_.capture->Preview() : nullptr;
    // A size hint that is invalid or empty would collapse the layout, so the fixed size is used
    // instead.
    if (preview != nullptr && preview->sizeHint().isValid() && !preview->sizeHint().isEmpty()) return preview->sizeHint();
    return QSize(160, 120);
}

void TCaptureVideo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The layout waits until the window is shown, and is skipped when no device opened.
    if (DriverIndex <= kCapMaxDriver) StartNewVideoChannel();
}

// Runs when the window is shown and again after a driver is picked, since another device may have
// a picture of another size. Without a temporary directory CaptureFile becomes empty, and
// RecordBtnClick then does nothing.
void TCaptureVideo::StartNewVideoChannel() {
    CaptureFile = services_.temp != nullptr ? services_.temp->FilePath(QStringLiteral("capture.avi")) : QString();
    const QSize s = PictureSize();
    CenterCaptureWindow(s.width(), s.height());
    if (picture_ != nullptr) picture_->show();
    Preview->setChecked(true);
}

void TCaptureVideo::CenterCaptureWindow(int w, int h) {
    // For a 160 x 120 picture the buttons, 90 wide, start at 175 and leave 15 at the right: 280 in
    // all. The last button ends at 124 + 28 = 152, more than the picture's 120, so the height is
    // 162. The panel is 170 wide, which puts the picture at 5, 21.
    const int width = w + 30 + CancelBtn->width();
    const int height = std::max(h, CancelBtn->y() + CancelBtn->height()) + 10;
    for (QPushButton* b : {RecordBtn, StopBtn, OKBtn, CancelBtn}) b->move(w + 15, b->y());
    CapPanel->setGeometry(0, 0, w + 10, height);
    setFixedSize(width, height);
    if (picture_ != nullptr) picture_->setGeometry((CapPanel->width() - w) / 2, (CapPanel->height() - h) / 2, w, h);
    // Centering comes last because it uses the size just fixed.
    CenterOnScreen(*this);
}

void TCaptureVideo::RecordBtnClick() {
    if (services_.capture == nullptr || CaptureFile.isEmpty()) return;
    // Record stays disabled until CapTimer fires 100 ms later, so the second click of a double
    // click does not start another recording.
    RecordBtn->setEnabled(false);
    // The settings are sent before the start so that this recording uses the present Parms and
    // Audio, even when no dialog was opened.
    services_.capture->SetSequence(SequenceOf(Parms, Audio));
    services_.capture->StartRecording(CaptureFile);
    CapTimer->start();
}

void TCaptureVideo::CapTimerTimer() {
    // The timer is not single-shot, so it is stopped here at its first tick; RecordBtnClick starts
    // it again.
    CapTimer->stop();
    RecordBtn->setEnabled(true);
}

void TCaptureVideo::StopBtnClick() {
    if (services_.capture != nullptr) services_.capture->StopRecording();
}

void TCaptureVideo::PreviewClick() {
    // Preview is checkable: the click has already toggled the mark.
    if (picture_ != nullptr) picture_->setVisible(Preview->isChecked());
}

void TCaptureVideo::CaptureSetting1Click() {
    if (services_.capture == nullptr) return;
    auto* d = new TCapSetup(this);  // freed with this window, as each use makes one
    d->Fill(Parms);
    // The dialog writes to a copy, so Parms keeps its values when the user cancels.
    CaptureParms edited = Parms;
    // This is the OK button's connection. A failed check leaves the dialog open, so the lambda can
    // run several times before runSetup returns.
    const QMetaObject::Connection ok =
        connect(d->CapOkBtn, &QPushButton::clicked, d, [d, &edited] { d->CapOkBtnClick(edited); });
    const int result = runSetup(*d);
    disconnect(ok);  // edited lives only for this call
    if (result == QDialog::Accepted) {
        Parms = edited;
        services_.capture->SetSequence(SequenceOf(Parms, Audio));
    }
}

void TCaptureVideo::AudioFormatClick() {
    // An empty audioInput function would throw when called, hence the test.
    if (services_.capture == nullptr || !audioInput) return;
    const AudioInputRange input = audioInput();
    // No sound input: nothing to choose, nothing changes.
    if (!input.present) return;
    TAudioFormat d(this, input, Audio);
    // Leaving here on Cancel keeps the earlier Audio and sends nothing to the device.
    if (runAudioFormat(d) != QDialog::Accepted) return;
    Audio = d.Result();
    services_.capture->SetSequence(SequenceOf(Parms, Audio));
}

void TCaptureVideo::DriverMenuClick(int index) {
    if (services_.capture == nullptr) return;
    SwitchCaptureDriver(*services_.capture, index, DriverIndex, DriverItems);
    // This follows a failed switch too, since the old device was closed and opened again in
    // between.
    StartNewVideoChannel();
}

int CaptureVideoIntoFolder(QWidget* owner, const AppServices& services,
                           const std::function<bool(const QString& file)>& insert,
                           const std::function<int(TCaptureVideo&)>& run) {
    // The window lives on the stack, so its destructor closes the device on every way out of this
    // function.
    TCaptureVideo window(owner, services);
    // Covers both kCapNoDriver and kCapNoWindow.
    if (window.DriverIndex > kCapMaxDriver) {
        if (services.messages != nullptr) services.messages->Notice(QString::fromStdString(GetMessageText(1029)));
        return CAPTURE_NO_DEVICE;
    }
    const int result = run ? run(window) : window.exec();
    if (result != QDialog::Accepted) return CAPTURE_CANCELLED;
    const QString file = window.CaptureFile;
    // Save can be pressed without a recording, so the result depends on the file being there.
    if (file.isEmpty() || !QFile::exists(file)) return CAPTURE_NO_CLIP;
    // An empty insert counts as a failed one instead of being called.
    const bool inserted = insert && insert(file);
    // The file goes whatever insert answered, so insert must have finished reading it by the time
    // it returns.
    QFile::remove(file);
    return inserted ? CAPTURE_SAVED : CAPTURE_INSERT_FAILED;
}

}  // namespace tessarin
