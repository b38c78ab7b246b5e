/*
 * Chooses a base folder, has mkdtemp create a uniquely named child, and leaves path_ empty on
 * failure, which FilePath and the destructor test first.
 */
#include "plat/qt/tempdir.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

namespace tessarin {

TempDir::TempDir(const QString& base) {
    QString b = base;
    if (b.isEmpty()) {
        const QString env = qEnvironmentVariable("TMPDIR");
        b = !env.isEmpty() && env.size() <= kMaxTempBase && QDir(env).exists() ? env : QStringLiteral("/tmp");
    }
    while (b.size() > 1 && b.endsWith(QLatin1Char('/'))) b.chop(1);
    // mkdtemp writes the chosen name over the X characters, so the template must be a writable
    // buffer.
    QByteArray templ = QFile::encodeName(b + QStringLiteral("/tsr-XXXXXX"));
    if (char* made = ::mkdtemp(templ.data()); made != nullptr) path_ = QFile::decodeName(made);
}

TempDir::~TempDir() {
    // QDir takes an empty path as the working directory, so a failed construction must not reach
    // the removal.
    if (!path_.isEmpty()) QDir(path_).removeRecursively();
}

QString TempDir::FilePath(const QString& name) const {
    if (path_.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QString();
    return path_ + QLatin1Char('/') + name;
}

}  // namespace tessarin
