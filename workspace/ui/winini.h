// What the program kept in the "Desktop" section of the Windows
// initialisation file, as a small settings object of its own in the
// program's settings (LayoutStore), group "Desktop": the desktop's tile
// style ("TileWallPaper", "1" full, "0" centred, the key the preferences
// dialog writes), the picture the program last put on the desktop
// ("Wallpaper", empty after clearing) and the picture the desktop showed
// before the program first put one there ("WallpaperBefore", kept until
// the program clears its own picture again), so that clearing gives the
// user's desktop back instead of blanking it. Opened at start-up and
// written at once; without a store it keeps nothing.
#pragma once

#include <QString>

#include "plat/qt/layout.h"

namespace tessarin {

class TWinIni {
public:
    explicit TWinIni(LayoutStore* store) : store_(store) {}

    // WP_TILE unless the stored style says centred.
    int DesktopStyle() const;
    QString Wallpaper() const;
    void SetWallpaper(const QString& path);

    // Whether a picture from before the program's own is kept, and which.
    bool HasWallpaperBefore() const;
    QString WallpaperBefore() const;
    // Keeps path as the desktop's own picture, unless one is kept already
    // (a second picture from a medium must not make the first one "the
    // user's").
    void KeepWallpaperBefore(const QString& path);
    void ForgetWallpaperBefore();

private:
    LayoutStore* store_;
};

inline constexpr const char* kWinIniWallpaperKey = "Desktop/Wallpaper";
inline constexpr const char* kWinIniBeforeKey = "Desktop/WallpaperBefore";

}  // namespace tessarin
