/*
 * Shows messages in a dialog, on stderr or as recorded calls, and lets the libraries' C-style hook
 * reach whichever service is installed. The low four bits of flags choose the buttons and the next
 * four the dialog's icon. Each Show settles its answer, emits Shown and then returns it, so
 * listeners hear of the message before the caller goes on.
 */
#include "plat/qt/msgservice.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace tessarin {

namespace {

QString captionOf(const QString& caption) { return caption.isEmpty() ? QString::fromUtf8(kMessageCaption) : caption; }

unsigned buttonSet(unsigned flags) { return flags & 0x000F; }

MessageService* g_hookService = nullptr;

// Called from inside the libraries: nothing may unwind through them.
int hookTrampoline(const char* text, const char* caption, unsigned flags) noexcept {
    if (g_hookService == nullptr) return DefaultAnswer(flags);
    // An exception leaving a noexcept function would end the process, so a failing Show becomes
    // the default answer.
    try {
        // Null strings become empty ones, and an empty caption is then shown as the program's own.
        return g_hookService->Show(QString::fromUtf8(text ? text : ""), QString::fromUtf8(caption ? caption : ""), flags);
    } catch (...) {
        return DefaultAnswer(flags);
    }
}

}  // namespace

// Picks the declining answer among the buttons on offer: No, else Cancel, else OK. An unknown
// button set counts as an OK box, as it does in QtMessageService::Show.
int DefaultAnswer(unsigned flags) {
    switch (buttonSet(flags)) {
        case PL_MB_YESNO: return PL_IDNO;
        case PL_MB_OKCANCEL:
        case kMbRetryCancel:
        case kMbYesNoCancel: return PL_IDCANCEL;
        default: return PL_IDOK;
    }
}

int QtMessageService::Show(const QString& text, const QString& caption, unsigned flags) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(captionOf(caption));
    box.setText(text);
    switch (flags & 0x00F0) {
        case PL_MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
        case PL_MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case PL_MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
        case PL_MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: break;
    }
    switch (buttonSet(flags)) {
        case PL_MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            // Enter picks Yes here, although a box that nobody answers counts as No.
            box.setDefaultButton(QMessageBox::Yes);
            break;
        case kMbYesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Yes);
            break;
        case PL_MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Ok);
            break;
        case kMbRetryCancel:
            box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Retry);
            break;
        default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    int answer;
    switch (box.exec()) {
        case QMessageBox::Yes: answer = PL_IDYES; break;
        case QMessageBox::No: answer = PL_IDNO; break;
        case QMessageBox::Ok: answer = PL_IDOK; break;
        case QMessageBox::Cancel: answer = PL_IDCANCEL; break;
        case QMessageBox::Retry: answer = kIdRetry; break;
        default: answer = DefaultAnswer(flags); break;  // closed with Escape or the title bar
    }
    emit Shown(text, caption, flags, answer);
    return answer;
}

int StderrMessageService::Show(const QString& text, const QString& caption, unsigned flags) {
    // The converted byte arrays are temporaries that last until the end of this statement, so
    // their pointers hold for the whole call.
    std::fprintf(stderr, "[%s] %s\n", captionOf(caption).toLocal8Bit().constData(), text.toLocal8Bit().constData());
    int answer = buttonSet(flags) == PL_MB_OK ? PL_IDOK : DefaultAnswer(flags);
    emit Shown(text, caption, flags, answer);
    return answer;
}

int FakeMessageService::Show(const QString& text, const QString& caption, unsigned flags) {
    calls_.append({text, caption, flags});
    // Queued answers are used in order and are not checked against the buttons in flags.
    int answer = answers_.isEmpty() ? DefaultAnswer(flags) : answers_.takeFirst();
    emit Shown(text, caption, flags, answer);
    return answer;
}

void InstallMessageHook(MessageService* service) {
    // The service is set before the hook that uses it. It is not owned here; with null, a call
    // that still comes through the trampoline gets the default answer.
    g_hookService = service;
    plSetMessageBoxHook(service != nullptr ? hookTrampoline : nullptr);
}

}  // namespace tessarin
