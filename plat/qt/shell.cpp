/*
 * Opens files and addresses with the desktop's handlers and looks up the application tied to a
 * file's type. OpenFile turns its path into a file URL for OpenUrl, which reports the outcome
 * through Opened; the Qt service reports a missing file itself. The association comes from
 * xdg-mime, or in the fake from a table.
 */
#include "plat/qt/shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

namespace tessarin {

bool QtShellService::OpenFile(const QString& path) {
    if (!QFileInfo(path).exists()) {
        emit Opened(QUrl::fromLocalFile(path), false);
        return false;
    }
    return OpenUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool QtShellService::OpenUrl(const QUrl& url) {
    const bool ok = url.isValid() && QDesktopServices::openUrl(url);
    emit Opened(url, ok);
    return ok;
}

QString QtShellService::MimeType(const QString& path) { return QMimeDatabase().mimeTypeForFile(path).name(); }

QString QtShellService::AssociatedApplication(const QString& path) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty()) return QString();
    QProcess p;
    p.start(tool, {QStringLiteral("query"), QStringLiteral("default"), MimeType(path)});
    // Blocks the caller for up to 5 seconds. A hanging tool is then killed, and the second wait
    // lets it exit before p is destroyed.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return QString();
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

bool FakeShellService::OpenUrl(const QUrl& url) {
    opened_.append(url);
    emit Opened(url, answer_);
    return answer_;
}

QString FakeShellService::MimeType(const QString& path) {
    // Matching by extension alone means the file need not exist.
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
}

QString FakeShellService::AssociatedApplication(const QString& path) {
    return apps_.value(QFileInfo(path).suffix().toLower());
}

}  // namespace tessarin
