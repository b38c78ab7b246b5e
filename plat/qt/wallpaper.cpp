/*
 * Drives the wallpaper by running gsettings once per key read or written, blocking until the
 * program ends or the time limit passes. Support is probed on first need and remembered, and Set
 * and Current go through that probe before they touch a key. The fake keeps the last picture and
 * style in memory and sends the same signal.
 */
#include "plat/qt/wallpaper.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace tessarin {

namespace {

const QString kSchema = QStringLiteral("org.gnome.desktop.background");

QString optionOf(int style) {
    switch (style) {
        case WP_TILE: return QStringLiteral("wallpaper");
        case WP_STRETCH: return QStringLiteral("stretched");
        default: return QStringLiteral("centered");
    }
}

}  // namespace

GsettingsWallpaperService::GsettingsWallpaperService(QObject* parent, const QString& program)
    : WallpaperService(parent),
      program_(program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("gsettings")) : program) {}

bool GsettingsWallpaperService::run(const QStringList& args, QString* out) {
    if (program_.isEmpty()) return false;
    QProcess p;
    p.start(program_, args);
    // A program that cannot start lands here too, because waitForFinished returns false for it as
    // well as for a timeout. The second wait lets the killed child be reaped before p is
    // destroyed.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool GsettingsWallpaperService::Supported() {
    // A negative answer is stored as 0 and not asked again for the life of the object.
    if (supported_ < 0) {
        QString keys;
        supported_ = run({QStringLiteral("list-keys"), kSchema}, &keys) &&
                     keys.split(QLatin1Char('\n')).contains(QStringLiteral("picture-uri"));
    }
    return supported_ == 1;
}

bool GsettingsWallpaperService::Set(const QString& picture, int style) {
    if (!Supported()) return false;
    QString uri;
    if (!picture.isEmpty()) {
        const QFileInfo fi(picture);
        if (!fi.isFile()) return false;
        uri = QUrl::fromLocalFile(fi.absoluteFilePath()).toString(QUrl::FullyEncoded);
    }
    bool ok = run({QStringLiteral("set"), kSchema, QStringLiteral("picture-uri"), uri});
    // Newer desktops keep a second picture for the dark style; older ones
    // lack the key, which is no failure.
    run({QStringLiteral("set"), kSchema, QStringLiteral("picture-uri-dark"), uri});
    // The style is written only once the picture was accepted. With no picture the URI is empty
    // and the option is "none", whatever style was passed.
    ok = ok && run({QStringLiteral("set"), kSchema, QStringLiteral("picture-options"),
                    picture.isEmpty() ? QStringLiteral("none") : optionOf(style)});
    if (ok) emit Changed(picture, style);
    return ok;
}

QString GsettingsWallpaperService::Current() {
    QString v;
    if (!Supported() || !run({QStringLiteral("get"), kSchema, QStringLiteral("picture-uri")}, &v)) return QString();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\''))) v = v.mid(1, v.size() - 2);
    const QUrl url(v);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

bool FakeWallpaperService::Set(const QString& picture, int style) {
    if (!supported_) return false;
    current_ = picture;
    style_ = style;
    emit Changed(picture, style);
    return true;
}

}  // namespace tessarin
