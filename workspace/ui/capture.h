// The video capture window: the user records a clip from a capture device
// into a folder. It lists the devices as driver items of its popup menu,
// connects the first that opens, shows its live picture, records into
// "capture.avi" of the program's temporary directory and offers the
// capture settings (TCapSetup) and the sound's format (TAudioFormat, over
// the formats of the sound input), which reach the device with the next
// recording. The driver's own dialogs and the palette and clipboard
// commands have no counterpart on the platform's capture layer and stay
// disabled items.
// CaptureVideoIntoFolder is the folder window's "&Video Clip..." road:
// no device gives 1029 and no window; "Save" hands the clip to the folder
// through a callback and deletes it.
#pragma once

#include <QDialog>
#include <QList>
#include <functional>

#include "plat/qt/appservices.h"
#include "workspace/ui/audioformat.h"
#include "workspace/ui/capsetup.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace tessarin {

// DriverIndex values beside the device indexes 0-10.
inline constexpr int kCapNoDriver = 11;  // no device accepted a connection
inline constexpr int kCapNoWindow = 99;  // no capture service at all
inline constexpr int kCapMaxDriver = 10;

// The capture and still windows' driver items: one checkable item of menu
// per listed device (at most kCapMaxDriver + 1), each calling pick with its
// index, added to items; then the first device that accepts a connection is
// opened. Its index, or kCapNoDriver when none does.
int ListCaptureDrivers(CaptureDevice& device, QMenu* menu, QList<QAction*>& items, QObject* context,
                       const std::function<void(int)>& pick);

// A driver item picked: the device closes and opens the device of index;
// when that fails, the one open before (driverIndex) opens again. The
// driver items then check the device now in use, whose index driverIndex
// gets.
void SwitchCaptureDriver(CaptureDevice& device, int index, int& driverIndex, const QList<QAction*>& items);

// Moves window to the middle of the primary screen's free area; one larger
// than that area goes to its top left rather than off the screen.
void CenterOnScreen(QWidget& window);

class TCapSetup : public QDialog {
    Q_OBJECT
public:
    explicit TCapSetup(QWidget* owner);
    // Fills the entries from p (the seconds only while the limit is on).
    void Fill(const CaptureParms& p);
    // Checks the entries; accepts when valid (p then holds them), else the
    // dialog stays open with "0" for text that is not an integer.
    void CapOkBtnClick(CaptureParms& p);
    void CapTimeLimitClick();

    QLineEdit *FrameRate, *VideoBuffer, *CapTimeSec;
    QLabel* Seconds;
    QCheckBox *DosMemory, *DisWriteCache, *CaptureAudio, *CapTimeLimit;
    QPushButton *CapOkBtn, *CapCancelBtn;
};

class TCaptureVideo : public QDialog {
    Q_OBJECT
public:
    TCaptureVideo(QWidget* owner, const AppServices& services);
    ~TCaptureVideo() override;

    int DriverIndex = kCapNoWindow;
    QString CaptureFile;
    CaptureParms Parms;
    CaptureAudioFormat Audio;
    // Runs a settings dialog (modal by default; tests answer it).
    std::function<int(TCapSetup&)> runSetup;
    // The sound input's formats (asked when the chooser opens) and the
    // chooser's modal loop.
    std::function<AudioInputRange()> audioInput;
    std::function<int(TAudioFormat&)> runAudioFormat;

    QFrame* CapPanel;
    QPushButton *RecordBtn, *StopBtn, *OKBtn, *CancelBtn;
    QMenu* CapOption;
    QTimer* CapTimer;
    QAction *CaptureSetting1, *Preview, *Overlay, *AudioFormat, *VideoFormat, *VideoSource, *VideoDisplay,
        *Compression, *copy1, *PastePalette, *MakePalette;
    QList<QAction*> DriverItems;  // one per listed device, Tag = its index

    void StartNewVideoChannel();
    // Lays the window out around a picture of w x h.
    void CenterCaptureWindow(int w, int h);
    void RecordBtnClick();
    void StopBtnClick();
    void CapTimerTimer();
    void PreviewClick();
    void CaptureSetting1Click();
    void AudioFormatClick();
    void DriverMenuClick(int index);
    // The size of the live picture (160 x 120 without a preview).
    QSize PictureSize() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const AppServices& services_;
    QWidget* picture_ = nullptr;  // the device's preview, or a plain stand-in
};

// Results of CaptureVideoIntoFolder.
enum CaptureOutcome : int {
    CAPTURE_NO_DEVICE = 1029,  // message shown, no window
    CAPTURE_CANCELLED = 0,
    CAPTURE_SAVED = 1,
    CAPTURE_NO_CLIP = 2,       // "Save" without a recorded file
    CAPTURE_INSERT_FAILED = 3,
};

// The folder window's capture command: makes the window, refuses it with
// 1029 "Capture card not found!" when it found no device, else runs it
// (run: exec by default) and, after "Save", hands CaptureFile to insert
// (the folder's import of a medium) and deletes the file.
int CaptureVideoIntoFolder(QWidget* owner, const AppServices& services,
                           const std::function<bool(const QString& file)>& insert,
                           const std::function<int(TCaptureVideo&)>& run = {});

}  // namespace tessarin
