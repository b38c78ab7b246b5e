// The file and folder choosers. Callers give filters the program's way,
// "desc|pattern|desc|pattern" with patterns joined by ";" (for example
// "BMP( *.bmp)|*.bmp|All files|*.*"); the service turns them into Qt's
// "desc (pattern pattern);;..." form. An empty answer means cancelled.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

namespace tessarin {

// The program's filter text as Qt's; the index (from 0) of a chosen filter
// maps one to one. Blank entries at the end are dropped.
QString ConvertFilter(const QString& filter);

class DialogService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The file chosen to open (empty: cancelled).
    virtual QString OpenFile(QWidget* parent, const QString& title, const QString& filter, const QString& dir) = 0;
    // The existing files chosen to open, in the dialog's order (empty:
    // cancelled). By default one OpenFile answer whose lines are the names,
    // so a scripted answer can name several files.
    virtual QStringList OpenFiles(QWidget* parent, const QString& title, const QString& filter, const QString& dir);
    // The file chosen to save to (empty: cancelled).
    virtual QString SaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& dir) = 0;
    // The directory chosen (empty: cancelled).
    virtual QString ChooseDirectory(QWidget* parent, const QString& title, const QString& dir) = 0;

signals:
    // kind: "open", "save" or "directory"; answer empty when cancelled.
    void Asked(const QString& kind, const QString& title, const QString& answer);
};

class QtDialogService : public DialogService {
    Q_OBJECT
public:
    using DialogService::DialogService;
    QString OpenFile(QWidget* parent, const QString& title, const QString& filter, const QString& dir) override;
    QStringList OpenFiles(QWidget* parent, const QString& title, const QString& filter, const QString& dir) override;
    QString SaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& dir) override;
    QString ChooseDirectory(QWidget* parent, const QString& title, const QString& dir) override;
};

// Answers from a queue (empty: cancelled) and keeps the converted filter of
// every file question.
class FakeDialogService : public DialogService {
    Q_OBJECT
public:
    struct Call {
        QString kind;
        QString title;
        QString filter;  // as Qt would get it
        QString dir;
    };
    using DialogService::DialogService;
    QString OpenFile(QWidget* parent, const QString& title, const QString& filter, const QString& dir) override;
    QString SaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& dir) override;
    QString ChooseDirectory(QWidget* parent, const QString& title, const QString& dir) override;
    void QueueAnswer(const QString& answer) { answers_.append(answer); }
    const QList<Call>& Calls() const { return calls_; }

private:
    QString answer(const QString& kind, const QString& title, const QString& filter, const QString& dir);
    QStringList answers_;
    QList<Call> calls_;
};

}  // namespace tessarin
