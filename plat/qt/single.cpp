#include "plat/qt/single.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessarin {

namespace {

QString userName() {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(getuid());
}

// The private run-time folder when it is a directory of this user's only.
QString runtimeDir() {
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    if (dir.isEmpty()) return QString();
    struct stat st {};
    if (stat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return QString();
    return QString::fromLocal8Bit(dir);
}

const QByteArray kRaise = "raise\n";

}  // namespace

LocalSingleInstance::LocalSingleInstance(const QString& lockDir, const QString& socketDir, QObject* parent)
    : SingleInstance(parent) {
    const QString dir = QDir(lockDir).absolutePath();
    lock_ = dir + QStringLiteral("/tessarin.lock");
    // One instance per Windows directory: the socket's name carries the
    // user and a digest of the directory.
    const QByteArray digest = QCryptographicHash::hash(dir.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    QString sdir = socketDir.isEmpty() ? runtimeDir() : socketDir;
    if (sdir.isEmpty()) sdir = dir;
    socket_ = QDir(sdir).absolutePath() + QStringLiteral("/Tessarin-%1-%2").arg(userName(), QString::fromLatin1(digest));
}

LocalSingleInstance::~LocalSingleInstance() {
    if (server_) {
        server_->close();
        QFile::remove(socket_);
    }
    if (fd_ >= 0) ::close(fd_);  // releases the lock
}

bool LocalSingleInstance::Claim() {
    if (fd_ >= 0) return true;
    const QByteArray path = QFile::encodeName(lock_);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Without a lock file the program still runs: one instance too many is
    // better than none.
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        listen();
        return true;
    }
    ::close(fd);
    // The first instance may still be on its way to listening.
    QDeadlineTimer deadline(1500);
    while (!deadline.hasExpired()) {
        QLocalSocket s;
        s.connectToServer(socket_);
        if (s.waitForConnected(300)) {
            s.write(kRaise);
            s.waitForBytesWritten(500);
            s.disconnectFromServer();
            break;
        }
        QThread::msleep(50);
    }
    return false;
}

void LocalSingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket left there is a crashed program's.
    QLocalServer::removeServer(socket_);
    if (!server_->listen(socket_)) return;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // A peer that sends more than a line is not a start of ours.
                if (s->bytesAvailable() > 64) {
                    s->abort();
                    return;
                }
                if (!s->canReadLine()) return;
                if (s->readLine(64) == kRaise) emit RaiseRequested();
                s->disconnectFromServer();
            });
        }
    });
}

}  // namespace tessarin
