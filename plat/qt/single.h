// One running program per user and Windows directory. The first start
// holds a lock file (flock, so a crashed program leaves no stale claim) and
// listens on a local socket; a later start finds the lock held, sends
// "raise" over the socket so that the first brings its window to the
// front, and ends. The socket lives in the user's private run-time folder
// ($XDG_RUNTIME_DIR, else the Windows directory), never under a fixed name
// in the shared temporary folder.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tessarin {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // True when this is the first instance (it now holds the claim); false
    // when another runs, which has been asked to come to the front.
    virtual bool Claim() = 0;

signals:
    // A later start asked this instance to come to the front.
    void RaiseRequested();
};

class LocalSingleInstance : public SingleInstance {
    Q_OBJECT
public:
    // lockDir: where the lock file goes (the Windows directory); socketDir:
    // where the socket goes (empty: $XDG_RUNTIME_DIR, else lockDir).
    explicit LocalSingleInstance(const QString& lockDir, const QString& socketDir = QString(),
                                 QObject* parent = nullptr);
    ~LocalSingleInstance() override;
    bool Claim() override;
    const QString& SocketPath() const { return socket_; }
    const QString& LockPath() const { return lock_; }

private:
    void listen();
    QString lock_;
    QString socket_;
    int fd_ = -1;
    QLocalServer* server_ = nullptr;
};

class FakeSingleInstance : public SingleInstance {
    Q_OBJECT
public:
    using SingleInstance::SingleInstance;
    void SetOtherRunning(bool running) { other_ = running; }
    bool Claim() override { return !other_; }
    // What a later start would do to this one.
    void Poke() { emit RaiseRequested(); }

private:
    bool other_ = false;
};

}  // namespace tessarin
