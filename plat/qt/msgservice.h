// Message boxes of the desktop program: every notice and question the user
// sees goes through one MessageService, captioned "Tessarin" unless a
// library names its own caption. The Qt implementation shows a QMessageBox;
// the fake records what was shown and answers from a script. The same
// service can stand behind plat/'s process-wide message hook, so that the
// libraries' message boxes are shown the program's way too.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "plat/plmsgbox.h"

namespace tessarin {

// Yes, No and Cancel: the button set of a question that can also stop the
// whole operation (the libraries never ask one, so it lives here).
inline constexpr unsigned kMbYesNoCancel = 0x0003;
// Retry and Cancel: a failure the user may try again after a change (the
// print window's printer); Retry answers kIdRetry.
inline constexpr unsigned kMbRetryCancel = 0x0005;
inline constexpr int kIdRetry = 4;

// The caption of the program's own message boxes.
inline constexpr const char* kMessageCaption = "Tessarin";

class MessageService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Shows text with the buttons of flags (PL_MB_OK, PL_MB_YESNO,
    // PL_MB_OKCANCEL, kMbYesNoCancel, with an icon bit) and answers PL_IDOK, PL_IDCANCEL,
    // PL_IDYES or PL_IDNO. An empty caption means "Tessarin".
    virtual int Show(const QString& text, const QString& caption, unsigned flags) = 0;
    // A notice with an OK button.
    void Notice(const QString& text) { Show(text, QString(), PL_MB_OK); }
    // A question with Yes and No; true for Yes.
    bool Ask(const QString& text) { return Show(text, QString(), PL_MB_YESNO | PL_MB_ICONQUESTION) == PL_IDYES; }

signals:
    // Every message shown, with its answer.
    void Shown(const QString& text, const QString& caption, unsigned flags, int answer);
};

// QMessageBox, modal to the active window.
class QtMessageService : public MessageService {
    Q_OBJECT
public:
    using MessageService::MessageService;
    int Show(const QString& text, const QString& caption, unsigned flags) override;
};

// Writes each message to stderr and answers as if cancelled (No for a
// question): the road of a run without a user, such as a start that is to
// quit at once.
class StderrMessageService : public MessageService {
    Q_OBJECT
public:
    using MessageService::MessageService;
    int Show(const QString& text, const QString& caption, unsigned flags) override;
};

// Records every call and answers from a queue; with the queue empty it
// answers OK for an OK box, Cancel for OK/Cancel and No for Yes/No.
class FakeMessageService : public MessageService {
    Q_OBJECT
public:
    struct Call {
        QString text;
        QString caption;
        unsigned flags;
    };
    using MessageService::MessageService;
    int Show(const QString& text, const QString& caption, unsigned flags) override;
    void QueueAnswer(int answer) { answers_.append(answer); }
    const QList<Call>& Calls() const { return calls_; }

private:
    QList<int> answers_;
    QList<Call> calls_;
};

// The default answer of a box that nobody answered, by its button set.
int DefaultAnswer(unsigned flags);

// Puts service behind plat/'s message hook (nullptr restores plat/'s own
// default). The service must outlive the hook's use.
void InstallMessageHook(MessageService* service);

}  // namespace tessarin
