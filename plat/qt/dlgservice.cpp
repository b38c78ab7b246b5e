/*
 * Puts the program's file, folder, colour and font questions to Qt's dialogs, or answers them from
 * queues in the fake. File filters pass through ConvertFilter on the way in, and FilterIndexOf and
 * FilterAt translate between Qt's filter text and the 1-based number callers hold, both by
 * converting the same filter again. Each question is announced once through Asked, also when it is
 * cancelled, and in that case the caller's colour, font or filter number is left alone.
 */
#include "plat/qt/dlgservice.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>

namespace tessarin {

// Walks the text in pairs of description and patterns. "BMP( *.bmp)|*.bmp|All files|*.*" becomes
// "BMP( *.bmp) (*.bmp);;All files (*)". A last part without a partner is ignored, which also
// covers a closing "|".
QString ConvertFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString desc = parts[i].trimmed();
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'))) {
            const QString t = p.trimmed();
            // "*.*" on the original platform matches every file, also those
            // without an extension.
            if (!t.isEmpty()) patterns.append(t == QLatin1String("*.*") ? QStringLiteral("*") : t);
        }
        if (desc.isEmpty() && patterns.isEmpty()) continue;
        // Qt reads the patterns from the last parentheses, so a description
        // that shows its own "( *.bmp)" still gets the real list behind it.
        out.append(QStringLiteral("%1 (%2)").arg(desc.isEmpty() ? patterns.join(QLatin1Char(' ')) : desc,
                                                 patterns.join(QLatin1Char(' '))));
    }
    return out.join(QStringLiteral(";;"));
}

QString QtDialogService::OpenFile(QWidget* parent, const QString& title, const QString& filter, const QString& dir) {
    QString r = QFileDialog::getOpenFileName(parent, title, dir, ConvertFilter(filter));
    emit Asked(QStringLiteral("open"), title, r);
    return r;
}

QStringList DialogService::OpenFiles(QWidget* parent, const QString& title, const QString& filter,
                                     const QString& dir) {
    const QString r = OpenFile(parent, title, filter, dir);
    // Skipping empty parts turns a cancelled, empty answer into an empty list rather than a list
    // with one empty name. "a.bmp\nb.bmp" gives two names. FakeDialogService relies on this
    // version, QtDialogService replaces it.
    return r.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList QtDialogService::OpenFiles(QWidget* parent, const QString& title, const QString& filter,
                                       const QString& dir) {
    // The dialog lets only existing files be chosen.
    const QStringList r = QFileDialog::getOpenFileNames(parent, title, dir, ConvertFilter(filter));
    // Joined by line breaks, the same form the base class splits, so listeners see one question
    // with one answer however many files were chosen.
    emit Asked(QStringLiteral("open"), title, r.join(QLatin1Char('\n')));
    return r;
}

// Compares whole converted entries, so chosen must be exactly the text Qt was given. With the two
// filters "BMP (*.bmp)" and "All files (*)", choosing the second is found at 1 and returned as 2.
// Of two equal entries the first one counts.
int FilterIndexOf(const QString& filter, const QString& chosen) {
    if (chosen.isEmpty()) return 0;
    const QStringList list = ConvertFilter(filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    const qsizetype i = list.indexOf(chosen);
    return i < 0 ? 0 : static_cast<int>(i) + 1;
}

QString FilterAt(const QString& filter, int index) {
    const QStringList list = ConvertFilter(filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    return index >= 1 && index <= list.size() ? list[index - 1] : QString();
}

QString QtDialogService::SaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& dir,
                                  int* filterIndex) {
    // Qt names the chosen filter by its text; it is turned back into its
    // place in the list, which is what callers keep.
    QString selected = filterIndex ? FilterAt(filter, *filterIndex) : QString();
    // selected works both ways: on entry it names the filter to show first, on return the one in
    // use. It is empty when the caller gave no index or one out of range, which leaves the first
    // choice to the dialog.
    QString r = QFileDialog::getSaveFileName(parent, title, dir, ConvertFilter(filter), &selected);
    if (!r.isEmpty() && filterIndex != nullptr) {
        const int i = FilterIndexOf(filter, selected);
        // A filter text that is not in the list gives 0, which is no valid place, so the caller's
        // number stays.
        if (i != 0) *filterIndex = i;
    }
    emit Asked(QStringLiteral("save"), title, r);
    return r;
}

QString QtDialogService::ChooseDirectory(QWidget* parent, const QString& title, const QString& dir) {
    QString r = QFileDialog::getExistingDirectory(parent, title, dir);
    emit Asked(QStringLiteral("directory"), title, r);
    return r;
}

bool QtDialogService::ChooseColor(QWidget* parent, QColor& color) {
    // getColor reports a cancel as an invalid colour, which is why validity decides both the
    // announced answer and the result.
    const QColor c = QColorDialog::getColor(color, parent);
    emit Asked(QStringLiteral("color"), QString(), c.isValid() ? c.name() : QString());
    if (!c.isValid()) return false;
    color = c;
    return true;
}

bool QtDialogService::ChooseFont(QWidget* parent, QFont& font, QColor&) {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, font, parent);
    emit Asked(QStringLiteral("font"), QString(), ok ? f.toString() : QString());
    if (ok) font = f;
    return ok;
}

QString FakeDialogService::answer(const QString& kind, const QString& title, const QString& filter, const QString& dir,
                                  int* filterIndex) {
    // The call is recorded before the index can be overwritten below, so it keeps the preset. A
    // null filter marks a question without one, as ChooseDirectory passes, and is kept as an empty
    // text.
    calls_.append({kind, title, filter.isNull() ? QString() : ConvertFilter(filter), dir,
                   filterIndex ? *filterIndex : 0});
    QString r = answers_.isEmpty() ? QString() : answers_.takeFirst();
    // QueueAnswer appends to both queues, so one entry must be taken from each on every question,
    // even a cancelled one or one without a filterIndex. Otherwise later answers would be paired
    // with the wrong filter.
    const int chosen = filterIndexes_.isEmpty() ? 0 : filterIndexes_.takeFirst();
    if (!r.isEmpty() && filterIndex != nullptr && chosen != 0) *filterIndex = chosen;
    emit Asked(kind, title, r);
    return r;
}

QString FakeDialogService::OpenFile(QWidget*, const QString& title, const QString& filter, const QString& dir) {
    return answer(QStringLiteral("open"), title, filter, dir);
}

QString FakeDialogService::SaveFile(QWidget*, const QString& title, const QString& filter, const QString& dir,
                                    int* filterIndex) {
    return answer(QStringLiteral("save"), title, filter, dir, filterIndex);
}

QString FakeDialogService::ChooseDirectory(QWidget*, const QString& title, const QString& dir) {
    return answer(QStringLiteral("directory"), title, QString(), dir);
}

bool FakeDialogService::ChooseColor(QWidget*, QColor& color) {
    // Saved before the reference is overwritten, so a test can see what the caller preset even
    // after an answer has replaced it.
    LastColorPreset = color;
    calls_.append({QStringLiteral("color"), QString(), QString(), color.name(), 0});
    const QColor c = colors_.isEmpty() ? QColor() : colors_.takeFirst();
    emit Asked(QStringLiteral("color"), QString(), c.isValid() ? c.name() : QString());
    if (!c.isValid()) return false;
    color = c;
    return true;
}

bool FakeDialogService::ChooseFont(QWidget*, QFont& font, QColor& color) {
    LastFontPreset = font;
    LastFontColorPreset = color;
    calls_.append({QStringLiteral("font"), QString(), QString(), font.toString(), 0});
    // Fonts have no invalid value to stand for a cancel as colours do, so only an empty queue
    // cancels.
    if (fonts_.isEmpty()) {
        emit Asked(QStringLiteral("font"), QString(), QString());
        return false;
    }
    const auto answer = fonts_.takeFirst();
    font = answer.first;
    color = answer.second;
    emit Asked(QStringLiteral("font"), QString(), font.toString());
    return true;
}

}  // namespace tessarin
