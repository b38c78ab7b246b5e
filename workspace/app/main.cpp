// tessarin: the desktop program's start. One instance per user and Windows
// directory; on the first start it makes the folder database (see
// firststart.h); then it connects to the database, shows the main window
// and runs the message loop, and at the end stores the toolbar layout and
// disconnects.
//
// Options for runs without a user: --quit-after-start ends the program as
// soon as its window is up (messages then go to stderr); --quit-when-raised
// ends it when a later start asks it to come to the front.
#include <QApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "plat/plwindir.h"
#include "plat/qt/layout.h"
#include "plat/qt/msgservice.h"
#include "plat/qt/single.h"
#include "workspace/app/dbload.h"
#include "workspace/app/firststart.h"

namespace {

using namespace tessarin;

// The texts of the start's messages, as the message catalogue holds them.
QString messageText(int id) {
    switch (id) {
        case 3003: return QStringLiteral("Create directory failed!");
        case 5001: return QStringLiteral("Connect failed!");
        case 5002: return QStringLiteral("Disconnect failed!");
        case 5010: return QStringLiteral("Create table failed:");
        case 5014: return QStringLiteral("Database system error!");
        case 6001: return QStringLiteral("Database warning!");
        default: return QString::number(id);
    }
}

// SIGTERM and SIGHUP (the desktop session ending, kill) end the message
// loop, so that the program shuts down as when its window closes: the
// layout stored and the database disconnected. The handler only writes a
// byte into a socket pair that the loop watches.
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &b, 1);
}

void quitOnSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
    auto* n = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(n, &QSocketNotifier::activated, &app, [n] {
        char b;
        [[maybe_unused]] ssize_t r = ::read(g_signalPipe[0], &b, 1);
        n->setEnabled(false);
        QApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

struct Options {
    bool quitAfterStart = false;
    bool quitWhenRaised = false;
};

Options parseOptions(const QStringList& args) {
    Options o;
    for (const QString& a : args.mid(1)) {
        if (a == QLatin1String("--quit-after-start")) o.quitAfterStart = true;
        if (a == QLatin1String("--quit-when-raised")) o.quitWhenRaised = true;
    }
    return o;
}

int run(QApplication& app, const Options& opt) {
    const QString windir = QString::fromStdString(plWinDir());

    LocalSingleInstance instance(windir);
    if (!instance.Claim()) return 0;  // the running one comes to the front

    std::unique_ptr<MessageService> messages;
    if (opt.quitAfterStart) messages = std::make_unique<StderrMessageService>();
    else messages = std::make_unique<QtMessageService>();
    InstallMessageHook(messages.get());
    struct HookGuard {
        ~HookGuard() { InstallMessageHook(nullptr); }
    } hookGuard;

    QtLayoutStore layout;
    const QString name = layout.Value(QStringLiteral("Database/Name"), QStringLiteral("ochrel")).toString();
    const QString user = layout.Value(QStringLiteral("Database/User"), QStringLiteral("SYSADM")).toString();
    const QString password = layout.Value(QStringLiteral("Database/Password"), QString()).toString();

    DbCalls db;
    QString loadError;
    if (!LoadDbCalls(&db, &loadError)) {
        messages->Notice(messageText(5014) + QLatin1Char(' ') + loadError);
        return 1;
    }

    QByteArray config;
    {
        QFile f(windir + QStringLiteral("/qvconfig.ini"));
        if (f.open(QIODevice::ReadOnly)) config = f.readAll();
    }
    if (!ConfigHasSection(config, name)) {
        const FirstStart fs = RunFirstStart(db, windir, name, user, password);
        if (fs.message != 0) {
            messages->Notice(messageText(fs.message) + fs.detail);
            return 1;
        }
    }

    HENV env = nullptr;
    OpenDatabase* dbHandle = nullptr;
    {
        const QByteArray n = name.toUtf8(), u = user.toUtf8(), p = password.toUtf8();
        const RETCODE rc = db.MdbConnectDB(&dbHandle, n.constData(), u.constData(), p.constData(), &env);
        if ((rc != 0 && rc != 1) || dbHandle == nullptr) {
            const SDWORD code = db.GetErrCode();
            // A database of another version cannot be repaired; any other
            // failure would open the recovery wizard, which this program
            // does not have yet, so it ends as if the wizard was cancelled.
            const int id = code == 20912 || code == 605 ? 5014 : 6001;
            messages->Notice(messageText(id) + QStringLiteral(" (%1)").arg(code));
            return 1;
        }
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tessarin Workspace"));
    window.resize(1024, 700);
    window.statusBar()->showMessage(QStringLiteral("Connected to %1").arg(name));
    layout.RestoreToolbars(&window);
    QObject::connect(&instance, &SingleInstance::RaiseRequested, &window, [&window, &app, &opt] {
        if (window.isMinimized()) window.showNormal();
        window.raise();
        window.activateWindow();
        if (opt.quitWhenRaised) app.quit();
    });
    window.show();
    quitOnSignals(app);
    if (opt.quitAfterStart) QTimer::singleShot(0, &app, &QApplication::quit);

    const int code = app.exec();

    layout.SaveToolbars(&window);
    layout.Flush();
    const RETCODE rc = db.MdbDisconnectDB(dbHandle, &env);
    if (rc != 0 && rc != 1) messages->Notice(messageText(5002));
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvenna"));
    QApplication::setApplicationName(QStringLiteral("Tessarin"));
    const Options opt = parseOptions(QApplication::arguments());
    try {
        return run(app, opt);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessarin: %s\n", e.what());
        return 1;
    }
}
