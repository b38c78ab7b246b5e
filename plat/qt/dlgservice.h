// The file and folder choosers, and the colour and font dialogs. Callers give filters the program's way,
// "desc|pattern|desc|pattern" with patterns joined by ";" (for example
// "BMP( *.bmp)|*.bmp|All files|*.*"); the service turns them into Qt's
// "desc (pattern pattern);;..." form. An empty answer means cancelled.
#pragma once

#include <QColor>
#include <QFont>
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
    // The file chosen to save to (empty: cancelled). filterIndex, when
    // given, counts the filters from 1: on entry the one shown first, on
    // return the one the user chose (unchanged when cancelled), so that a
    // name typed without an extension can take the chosen filter's.
    virtual QString SaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& dir,
                             int* filterIndex = nullptr) = 0;
    // The directory chosen (empty: cancelled).
    virtual QString ChooseDirectory(QWidget* parent, const QString& title, const QString& dir) = 0;
    // The colour dialog preset with color; true on OK, and color is the
    // chosen one (unchanged when cancelled).
    virtual bool ChooseColor(QWidget* parent, QColor& color) = 0;
    // The font dialog preset with font, its size in points and its colour;
    // true on OK with all three set to the choice (unchanged when
    // cancelled). Qt's dialog offers no colour, so there it stays.
    virtual bool ChooseFont(QWidget* parent, QFont& font, QColor& color) = 0;

signals:
    // kind: "open", "save", "directory", "color" or "font"; answer empty
    // when cancelled (a colour as "#rrggbb", a font as Qt's description).
    void Asked(const QString& kind, const QString& title, const QString& answer);
};

class QtDialogService : public DialogService {
    Q_OBJECT
public:
    using DialogService::DialogService;
    QString OpenFile(QWidget* parent, const QString& title, const QString& filter, const QString& dir) override;
    QStringList OpenFiles(QWidget* parent, const QString& title, const QString& filter, const QString& dir) override;
    QString SaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& dir,
                     int* filterIndex = nullptr) override;
    QString ChooseDirectory(QWidget* parent, const QString& title, const QString& dir) override;
    bool ChooseColor(QWidget* parent, QColor& color) override;
    bool ChooseFont(QWidget* parent, QFont& font, QColor& color) override;
};

// The filter's index, from 1, among Qt's converted filters (0: not one of
// them), and back (empty for an index out of range).
int FilterIndexOf(const QString& filter, const QString& chosen);
QString FilterAt(const QString& filter, int index);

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
        int filterIndex = 0;  // the save question's preset filter (0: none given)
    };
    using DialogService::DialogService;
    QString OpenFile(QWidget* parent, const QString& title, const QString& filter, const QString& dir) override;
    QString SaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& dir,
                     int* filterIndex = nullptr) override;
    QString ChooseDirectory(QWidget* parent, const QString& title, const QString& dir) override;
    // filterIndex: the filter a save answer was chosen with (0: the preset
    // one stays).
    void QueueAnswer(const QString& answer, int filterIndex = 0) {
        answers_.append(answer);
        filterIndexes_.append(filterIndex);
    }
    const QList<Call>& Calls() const { return calls_; }
    // The next colour question answers this colour (an invalid one:
    // cancelled); without a queued answer it is cancelled. Each question is
    // kept as a call of kind "color" whose dir holds the preset "#rrggbb".
    bool ChooseColor(QWidget* parent, QColor& color) override;
    void QueueColor(const QColor& color) { colors_.append(color); }
    // The next font question answers font and color (cancelled without
    // one); a call of kind "font" keeps the preset's description in dir.
    bool ChooseFont(QWidget* parent, QFont& font, QColor& color) override;
    void QueueFont(const QFont& font, const QColor& color) { fonts_.append({font, color}); }
    // The presets of the last colour and font questions.
    QColor LastColorPreset;
    QFont LastFontPreset;
    QColor LastFontColorPreset;

private:
    QString answer(const QString& kind, const QString& title, const QString& filter, const QString& dir,
                   int* filterIndex = nullptr);
    QStringList answers_;
    QList<int> filterIndexes_;
    QList<Call> calls_;
    QList<QColor> colors_;
    QList<QPair<QFont, QColor>> fonts_;
};

}  // namespace tessarin
