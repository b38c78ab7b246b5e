// The desktop wallpaper. On a desktop that keeps it in GSettings (GNOME and
// its kin) the Qt implementation sets it through the gsettings program,
// given its arguments directly (no shell); elsewhere it answers
// unsupported and changes nothing.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace tessarin {

// How the picture covers the desktop, with the original's numbers.
enum WallpaperStyle : int { WP_CENTER = 0, WP_TILE = 1, WP_STRETCH = 2 };

class WallpaperService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool Supported() = 0;
    // Sets picture (a file) as the wallpaper; an empty path clears it.
    virtual bool Set(const QString& picture, int style) = 0;
    // The wallpaper's file now (empty: none or unknown).
    virtual QString Current() = 0;

signals:
    void Changed(const QString& picture, int style);
};

class GsettingsWallpaperService : public WallpaperService {
    Q_OBJECT
public:
    // program: the gsettings program to run (empty: found on PATH).
    explicit GsettingsWallpaperService(QObject* parent = nullptr, const QString& program = QString());
    bool Supported() override;
    bool Set(const QString& picture, int style) override;
    QString Current() override;

private:
    bool run(const QStringList& args, QString* out = nullptr);
    QString program_;
    int supported_ = -1;  // not asked yet
};

class FakeWallpaperService : public WallpaperService {
    Q_OBJECT
public:
    using WallpaperService::WallpaperService;
    void SetSupported(bool s) { supported_ = s; }
    bool Supported() override { return supported_; }
    bool Set(const QString& picture, int style) override;
    QString Current() override { return current_; }
    int Style() const { return style_; }

private:
    bool supported_ = true;
    QString current_;
    int style_ = WP_CENTER;
};

}  // namespace tessarin
