// The folder window's capture commands ("&Video Clip..." and
// "Video I&mage...") and the hidden menu-bar twins of its popup menu's
// wallpaper items. Members of TFolder (childwin.h), kept apart from the
// window's own selection and layout code.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <memory>

#include "plat/qt/waitcursor.h"
#include "workspace/ui/capture.h"
#include "workspace/ui/childwin.h"
#include "workspace/ui/thumb.h"

namespace tessarin {

void TFolder::BuildPeripheryItems() {
    if (QAction* a = Action(QStringLiteral("CapVideo"))) connect(a, &QAction::triggered, this, [this] { CapVideoClick(); });
    if (QAction* a = Action(QStringLiteral("CapImage"))) connect(a, &QAction::triggered, this, [this] { CapImageClick(); });
    mediaMenu_->addSeparator()->setVisible(false);
    auto hidden = [this](const char* name, const char* caption, void (TFolder::*fn)()) {
        QAction* a = mediaMenu_->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setVisible(false);
        connect(a, &QAction::triggered, this, [this, fn] { (this->*fn)(); });
    };
    hidden("DisplayAsTessarinWallpaper1", "Display As &Tessarin Wallpaper", &TFolder::DisplayAsTessarinWallpaper1Click);
    hidden("DisplayAsDesktopWallpaper1", "Display As Desktop &Wallpaper", &TFolder::DisplayAsDesktopWallpaper1Click);
}

void TFolder::CapVideoClick() {
    try {
        if (ctx_.services == nullptr) return;
        AppServices services = *ctx_.services;
        if (hooks_.captureDevice)
            if (CaptureDevice* d = hooks_.captureDevice()) services.capture = d;
        // The clip joins the folder as its last medium, selected, with its
        // explorer node; the window then deletes the clip.
        CaptureVideoIntoFolder(this, services, [this](const QString& file) { return ImportBatch({file}) == 1; });
    } catch (...) {
        // A failed capture leaves the folder as it was.
    }
}

void TFolder::CapImageClick() {
    try {
        if (ctx_.services == nullptr) return;
        AppServices services = *ctx_.services;
        if (hooks_.captureDevice)
            if (CaptureDevice* d = hooks_.captureDevice()) services.capture = d;
        std::unique_ptr<TThumbShoot> made;
        {
            // The hourglass while the devices are listed and one opens.
            tessarin::WaitCursor wait;
            made = std::make_unique<TThumbShoot>(this, services);
        }
        TThumbShoot& shoot = *made;
        if (shoot.DriverIndex > kCapMaxDriver) {
            Message(1029);
            return;
        }
        // The window adds its pictures to the folder itself.
        shoot.TargetFolder = folder_;
        shoot.ScanImageType = hooks_.scanImageType ? hooks_.scanImageType() : 0;
        shoot.exec();
    } catch (...) {
        // Pictures saved before a failure stay in the folder.
    }
}

// The twins act only on a single picture: anything else says 1027. True
// when exactly one medium was selected.
bool TFolder::MenuBarWallpaper(const char* popupItem) {
    if (sel_.Count() == 0) return false;
    if (sel_.Count() > 1) {
        Message(1027);
        return false;
    }
    if (sel_.Last()->Media.MediaType >= 99) {
        Message(1027);
        return true;
    }
    PopupMenuPopup();
    if (QAction* a = Action(QString::fromLatin1(popupItem)); a != nullptr && a->isEnabled()) a->trigger();
    return true;
}

void TFolder::DisplayAsTessarinWallpaper1Click() {
    if (MenuBarWallpaper("DisplayAsTessarinWallpaper") && hooks_.setWallPaperChecked) hooks_.setWallPaperChecked(2);
}

void TFolder::DisplayAsDesktopWallpaper1Click() { MenuBarWallpaper("DisplayAsDesktopWallpaper"); }

}  // namespace tessarin
