// The still-image window "CaptureImage": the user takes single pictures
// from a capture device and adds them to a folder as picture media. It
// connects the first device that opens (the devices are driver items of
// its popup menu), shows the live picture, shoots a still into the
// temporary directory, shows it in a small preview and, on "Save", writes
// it as "CapImage" + the number of pictures saved so far + the extension
// of the scan type (the option ScanImageType) in the temporary directory,
// imports that file into the folder (through the folder's window when one
// shows it, so that the medium is selected, gets its explorer node and its
// thumbnail) and deletes it. Any number of pictures may be saved before
// "Close".
//
// The camera layer writes a still as a picture file, not as a one-frame
// clip: CaptureFile is that picture, "capture.jpg" in the temporary
// directory. The driver's own dialogs have no counterpart there and stay
// disabled items.
#pragma once

#include <QDialog>
#include <QImage>
#include <QList>

#include "plat/qt/appservices.h"
#include "workspace/model/dbfolder.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;

namespace tessarin {

class TThumbShoot : public QDialog {
    Q_OBJECT
public:
    TThumbShoot(QWidget* owner, const AppServices& services);
    ~TThumbShoot() override;

    // Set by the folder window before it shows the window.
    TDbFolder* TargetFolder = nullptr;
    int ScanImageType = 0;

    QImage ShotBitmap;
    int ShotCount = 0;
    // The connected device, 0-10; 11 without one that opens, 99 without a
    // capture service.
    int DriverIndex = 99;
    QString CaptureFile;

    QFrame *CapPanel, *BmpPanel;
    QLabel *BmpCaption, *Image1;
    QPushButton *Shoot, *SaveBtn, *CancelBtn;
    QMenu* CapOption;
    QAction *VideoFormat, *VideoSource, *VideoDisplay;
    QList<QAction*> DriverItems;  // one per listed device, data = its index

    void StartNewVideoChannel();
    // Lays the window out around a picture of w x h.
    void CenterCaptureWindow(int w, int h);
    void ShootClick();
    void SaveBtnClick();
    void CancelBtnClick();
    void DriverMenuClick(int index);
    // The file the next save writes.
    QString NextImageFile() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void StillSaved(const QString& path);

    const AppServices& services_;
    QWidget* picture_ = nullptr;  // the device's preview, or a plain stand-in
};

}  // namespace tessarin
