// The stand-in for the "Desktop" section of the Windows initialisation
// file; see winini.h.
#include "workspace/ui/winini.h"

#include "plat/qt/wallpaper.h"
#include "workspace/ui/prefdlg.h"

namespace tessarin {

int TWinIni::DesktopStyle() const {
    if (store_ == nullptr) return WP_TILE;
    return store_->Value(QString::fromLatin1(kTileWallPaperKey)).toString() == QLatin1String("0") ? WP_CENTER : WP_TILE;
}

QString TWinIni::Wallpaper() const {
    return store_ != nullptr ? store_->Value(QString::fromLatin1(kWinIniWallpaperKey)).toString() : QString();
}

void TWinIni::SetWallpaper(const QString& path) {
    if (store_ == nullptr) return;
    store_->SetValue(QString::fromLatin1(kWinIniWallpaperKey), path);
    store_->Flush();
}

bool TWinIni::HasWallpaperBefore() const {
    return store_ != nullptr && store_->Value(QString::fromLatin1(kWinIniBeforeKey)).isValid();
}

QString TWinIni::WallpaperBefore() const {
    return store_ != nullptr ? store_->Value(QString::fromLatin1(kWinIniBeforeKey)).toString() : QString();
}

void TWinIni::KeepWallpaperBefore(const QString& path) {
    if (store_ == nullptr || HasWallpaperBefore()) return;
    store_->SetValue(QString::fromLatin1(kWinIniBeforeKey), path);
    store_->Flush();
}

void TWinIni::ForgetWallpaperBefore() {
    if (store_ == nullptr) return;
    // The store has no removal: an invalid value reads as "none kept".
    store_->SetValue(QString::fromLatin1(kWinIniBeforeKey), QVariant());
    store_->Flush();
}

}  // namespace tessarin
