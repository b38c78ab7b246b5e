// The desktop's handlers: open a file or a web or mail address with the
// application the desktop associates with it, and ask whether there is
// one. The Qt implementation uses QDesktopServices and the MIME database
// with the desktop's association look-up (xdg-mime, run without a shell).
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace tessarin {

class ShellService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Opens a local file with its associated application.
    virtual bool OpenFile(const QString& path) = 0;
    // Opens a web page or a mailto: address.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // The MIME type of a file, by its name and content.
    virtual QString MimeType(const QString& path) = 0;
    // The desktop entry of the application associated with the file's
    // type (empty: none).
    virtual QString AssociatedApplication(const QString& path) = 0;

signals:
    void Opened(const QUrl& url, bool ok);
};

class QtShellService : public ShellService {
    Q_OBJECT
public:
    using ShellService::ShellService;
    bool OpenFile(const QString& path) override;
    bool OpenUrl(const QUrl& url) override;
    QString MimeType(const QString& path) override;
    QString AssociatedApplication(const QString& path) override;
};

// Opens nothing; records what it was asked, answers associations from a
// table by file extension (lower case, without the dot).
class FakeShellService : public ShellService {
    Q_OBJECT
public:
    using ShellService::ShellService;
    void SetAssociation(const QString& ext, const QString& app) { apps_[ext] = app; }
    void SetOpenAnswer(bool ok) { answer_ = ok; }
    bool OpenFile(const QString& path) override { return OpenUrl(QUrl::fromLocalFile(path)); }
    bool OpenUrl(const QUrl& url) override;
    QString MimeType(const QString& path) override;
    QString AssociatedApplication(const QString& path) override;
    const QList<QUrl>& OpenedUrls() const { return opened_; }

private:
    QHash<QString, QString> apps_;
    QList<QUrl> opened_;
    bool answer_ = true;
};

}  // namespace tessarin
