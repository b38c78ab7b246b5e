// tessarin: the desktop program's start. One instance per user and Windows
// directory; on the first start it makes the folder database (see
// firststart.h); then the splash shows while the main window TMainForm runs
// its start-up sequence, the message loop runs, and closing the main window
// shuts the workspace down (see workspace/ui/main.h).
//
// Options for runs without a user: --quit-after-start ends the program as
// soon as its window is up (messages then go to stderr); --quit-when-raised
// ends it when a later start asks it to come to the front; --script
// "step;step..." runs test steps once the window is up: wait=MS, new-folder=TITLE
// (the Folder menu's "New..." answered with TITLE), shot=FILE (the main
// window as a PNG), quit (closes the main window), picture-folder=TITLE,FILE...
// (a folder row with those files as its media, written straight through the
// database layer; the next start shows it), open-folder=TITLE (its window),
// slide-show (the Folder menu's "Slide Show..." answered with OK), wait-show
// (until the show's picture has come in), screen-shot=FILE (the whole screen
// as a PNG), key=Escape (the key to the topmost window other than the main
// window), authoring (the "Authoring Tool" command), new-clearbook=TITLE and
// new-slide=TITLE (the authoring window's commands, their dialogs answered
// with TITLE and the first ClearBook), tool=NAME (an object tool of the
// toolbar pressed), click=X,Y (a left click at that point of the screen,
// given to the widget that stands there), click-slide=DX,DY (the same at
// that offset from the slide view's top-left corner), save-slide, and
// author-geometry (the authoring window's client area and the slide view on
// stdout, as "authoring-client X Y W H" and "slide-view X Y W H" in screen
// coordinates), touch=FILE (writes an empty file) and wait-file=FILE (until
// that file exists; for a driver outside the program).
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "plat/plwindir.h"
#include "plat/qt/appservices.h"
#include "plat/qt/layout.h"
#include "plat/qt/msgservice.h"
#include "plat/qt/single.h"
#include "workspace/app/dbload.h"
#include "workspace/app/firststart.h"
#include "workspace/app/showwiring.h"
#include "authoring/author/authormain.h"
#include "authoring/author/slideback.h"
#include "authoring/dialogs/cbdialogs.h"
#include "authoring/show/slideshow.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsdblib.h"
#include "workspace/db/wsmsg.h"
#include "workspace/db/wsprofile.h"
#include "workspace/db/wssettings.h"
#include "workspace/ui/folderwiring.h"
#include "workspace/ui/about.h"
#include "workspace/ui/main.h"
#include "workspace/ui/splash.h"

namespace {

using namespace tessarin;

// SIGTERM and SIGHUP (the desktop session ending, kill) end the message
// loop, so that the program shuts down as when its window closes: the
// layout stored and the database disconnected. The handler only writes a
// byte into a socket pair that the loop watches.
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &b, 1);
}

// Whether app.exec() runs; a signal during the start-up ends the program
// once it does, through the orderly shutdown.
bool g_loopRunning = false;
bool g_quitPending = false;

// A modal dialog runs a loop of its own inside the handler of the window
// that opened it, and the dialog is often that window's child on the
// handler's stack. Quitting closes every window at once, and the main
// window's close destroys the folder windows: under a running dialog that
// destroyed the dialog and the handler's window before their loop ended.
// So a signal closes the dialogs first (the start-up's too, such as the
// repair wizard, which would otherwise keep the loop from ever running),
// and the quit comes once none runs; one that will not close holds the
// quit back for at most about five seconds.
void EndOnSignal(int tries = 0) {
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && tries < 100) {
        if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
        else modal->close();
        QTimer::singleShot(50, qApp, [tries] { EndOnSignal(tries + 1); });
        return;
    }
    // Before the loop runs a quit would be lost: it waits for the loop.
    if (g_loopRunning) QApplication::quit();
    else g_quitPending = true;
}

void quitOnSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
    auto* n = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(n, &QSocketNotifier::activated, &app, [n] {
        char b;
        [[maybe_unused]] ssize_t r = ::read(g_signalPipe[0], &b, 1);
        n->setEnabled(false);
        EndOnSignal();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

struct RunOptions {
    bool quitAfterStart = false;
    bool quitWhenRaised = false;
    QStringList script;
};

RunOptions parseOptions(const QStringList& args) {
    RunOptions o;
    for (const QString& a : args.mid(1)) {
        if (a == QLatin1String("--quit-after-start")) o.quitAfterStart = true;
        if (a == QLatin1String("--quit-when-raised")) o.quitWhenRaised = true;
    }
    const int i = args.indexOf(QStringLiteral("--script"));
    if (i > 0 && i + 1 < args.size()) o.script = args[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return o;
}

// The running slide show, or null.
TSlideForm* RunningShow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* show = qobject_cast<TSlideForm*>(w); show != nullptr && show->isVisible() && !show->IsClosed())
            return show;
    return nullptr;
}

// The topmost visible window that is not the main window, else the main window.
QWidget* KeyTarget(TMainForm& form) {
    if (QWidget* show = RunningShow()) return show;
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    return &form;
}

// A folder with the files as its media, written through the database layer.
bool MakePictureFolder(TMainForm& form, const QStringList& parts) {
    if (parts.isEmpty()) return false;
    TsFolder folder;
    if (!InsertFolderRow(form.Session(), parts[0].toStdString(), folder, form.Option.DefaultPanelWidth,
                         form.Option.DefaultPanelHeight, form.Option.DefaultPanelBorderWidth))
        return false;
    for (int i = 1; i < parts.size(); ++i) {
        std::string oid;
        const QString title = QFileInfo(parts[i]).completeBaseName();
        if (!InsertMediaFromFile(form.Session(), folder.FolderId, parts[i].toStdString(), title.toStdString(),
                                 1000.0 * (i - 1), &oid))
            return false;
    }
    return true;
}

// The authoring window's steps of --script; false when the verb is none of
// them.
bool RunAuthoringStep(TMainForm& form, ShowWiring& wiring, const QString& verb, const QString& arg,
                      QString* pendingTitle) {
    TAuthorMain* author = wiring.Author();
    if (verb == QLatin1String("authoring")) {
        if (QAction* a = form.Action(QStringLiteral("AuthoringToolItem"))) a->trigger();
        if (TAuthorMain* w = wiring.Author()) {
            w->RunDialog = [pendingTitle](QDialog& d) {
                if (auto* nc = dynamic_cast<TNewClearBookForm*>(&d)) {
                    nc->CBTitle->setText(*pendingTitle);
                    return int(QDialog::Accepted);
                }
                if (auto* ns = dynamic_cast<TNewSlideDlg*>(&d)) {
                    ns->CBComboBox->setCurrentIndex(0);
                    ns->SlideTitle->setText(*pendingTitle);
                    return int(QDialog::Accepted);
                }
                return d.exec();
            };
        }
    } else if (verb == QLatin1String("new-clearbook") || verb == QLatin1String("new-slide")) {
        *pendingTitle = arg;
        if (author != nullptr) {
            // As the menu's opening does, which sets the items' states.
            author->ClearBookMenuClick();
            author->SlideMenuClick();
            (verb == QLatin1String("new-slide") ? author->NewSlide : author->NewClearBook)->trigger();
        }
    } else if (verb == QLatin1String("tool")) {
        if (QAction* a = form.Action(arg)) a->trigger();
    } else if (verb == QLatin1String("save-slide")) {
        if (author != nullptr) {
            author->SlideMenuClick();
            author->SaveSlide->trigger();
        }
    } else if (verb == QLatin1String("click") || verb == QLatin1String("click-slide")) {
        const QStringList xy = arg.split(QLatin1Char(','));
        QPoint global(xy.value(0).toInt(), xy.value(1).toInt());
        if (verb == QLatin1String("click-slide")) {
            if (author == nullptr) return true;
            global = author->SlideBack->mapToGlobal(global);
        }
        QWidget* target = QApplication::widgetAt(global);
        if (target == nullptr) {
            std::fprintf(stderr, "tessarin: nothing at %s\n", qPrintable(arg));
            return true;
        }
        const QPointF local = target->mapFromGlobal(QPointF(global));
        QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, QPointF(global), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(target, &release);
    } else if (verb == QLatin1String("author-geometry")) {
        if (author != nullptr && author->centralWidget() != nullptr) {
            QWidget* c = author->centralWidget();
            const QPoint at = c->mapToGlobal(QPoint(0, 0));
            std::printf("authoring-client %d %d %d %d\n", at.x(), at.y(), c->width(), c->height());
            const QPoint s = author->SlideBack->mapToGlobal(QPoint(0, 0));
            std::printf("slide-view %d %d %d %d\n", s.x(), s.y(), author->SlideBack->width(),
                        author->SlideBack->height());
            std::fflush(stdout);
        }
    } else {
        return false;
    }
    return true;
}

// The test steps of --script, one after the other on the message loop.
void RunScript(TMainForm& form, ShowWiring& wiring, QStringList steps, QString* pendingTitle) {
    if (steps.isEmpty()) return;
    const QString step = steps.takeFirst();
    const int eq = step.indexOf(QLatin1Char('='));
    const QString verb = eq < 0 ? step : step.left(eq);
    const QString arg = eq < 0 ? QString() : step.mid(eq + 1);
    auto next = [&form, &wiring, pendingTitle](QStringList rest, int delay) {
        QTimer::singleShot(delay, &form,
                           [&form, &wiring, rest, pendingTitle] { RunScript(form, wiring, rest, pendingTitle); });
    };
    if (verb == QLatin1String("wait-show")) {
        // Until the show's first transition has ended: the transition
        // timer stopped on a picture that stands on the screen.
        TSlideForm* show = RunningShow();
        if (show == nullptr || show->Timer2().isActive() || show->PaintBox()->isHidden()) {
            steps.prepend(step);
            next(steps, 50);
        } else {
            next(steps, 0);
        }
        return;
    }
    if (verb == QLatin1String("wait-file")) {
        // Until a driver outside (xdotool) has done its part and says so.
        if (!QFileInfo::exists(arg)) {
            steps.prepend(step);
            next(steps, 50);
        } else {
            next(steps, 0);
        }
        return;
    }
    if (verb == QLatin1String("touch")) {
        QFile f(arg);
        if (!f.open(QIODevice::WriteOnly)) std::fprintf(stderr, "tessarin: cannot write %s\n", qPrintable(arg));
    } else if (RunAuthoringStep(form, wiring, verb, arg, pendingTitle)) {
        // done above
    } else if (verb == QLatin1String("picture-folder")) {
        if (!MakePictureFolder(form, arg.split(QLatin1Char(','))))
            std::fprintf(stderr, "tessarin: cannot make the folder %s\n", qPrintable(arg));
    } else if (verb == QLatin1String("open-folder")) {
        for (int i = 0; i < form.FolderList.Count(); ++i)
            if (QString::fromStdString(form.FolderList.At(i)->Folder.Title) == arg)
                form.OpenFolderWindow(form.FolderList.At(i));
    } else if (verb == QLatin1String("import")) {
        // The import dialog of the folder window that is open; its loop
        // runs inside this step until the dialog closes.
        const QList<QAction*> found = form.findChildren<QAction*>(QStringLiteral("MediaInsertItem"));
        if (!found.isEmpty()) found.front()->trigger();
    } else if (verb == QLatin1String("slide-show")) {
        if (QAction* a = form.Action(QStringLiteral("SlideShowItem"))) a->trigger();
    } else if (verb == QLatin1String("screen-shot")) {
        QScreen* screen = QApplication::primaryScreen();
        if (screen == nullptr || !screen->grabWindow(0).save(arg, "PNG"))
            std::fprintf(stderr, "tessarin: cannot write %s\n", qPrintable(arg));
    } else if (verb == QLatin1String("key")) {
        const int key = arg == QLatin1String("Escape") ? Qt::Key_Escape : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QWidget* target = KeyTarget(form);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    } else if (verb == QLatin1String("new-folder")) {
        *pendingTitle = arg;
        if (QAction* a = form.Action(QStringLiteral("FolderNewItem"))) a->trigger();
    } else if (verb == QLatin1String("shot")) {
        if (!form.grab().save(arg, "PNG")) std::fprintf(stderr, "tessarin: cannot write %s\n", qPrintable(arg));
    } else if (verb == QLatin1String("quit")) {
        form.close();
        return;
    }
    next(steps, verb == QLatin1String("wait") ? arg.toInt() : 300);
}

int run(QApplication& app, const RunOptions& opt) {
    const QString windir = QString::fromStdString(plWinDir());

    // SIGTERM and SIGHUP from here on end the program through its shutdown.
    // They are caught before the instance's socket appears, since whoever
    // waits for that socket may signal at once.
    quitOnSignals(app);
    LocalSingleInstance instance(windir);
    if (CheckSingleInstance(instance)) return 0;  // the running one comes to the front
    // A later start may ask for the front while this one is still starting
    // (a message box or the splash lets the loop run): the request waits for the window.
    bool running = false, raisePending = false;
    std::function<void()> raise;
    QObject::connect(&instance, &SingleInstance::RaiseRequested, &instance, [&running, &raisePending, &raise] {
        if (running && raise) raise();
        else raisePending = true;
    });

    // The services the main window uses. The multimedia ones (player and
    // capture device) join with the windows that play and capture: making
    // them starts the sound system, which the workspace alone never needs.
    QObject owner;
    MtRandom random(RandomSeed());
    TempDir temp;
    AppServices services;
    if (opt.quitAfterStart) services.messages = new StderrMessageService(&owner);
    else services.messages = new QtMessageService(&owner);
    services.dialogs = new QtDialogService(&owner);
    services.images = new QtImageCodec(&owner);
    services.avi = new FileAviFrameReader(&owner);
    services.printer = new QtPrinterService(&owner);
    services.wallpaper = new GsettingsWallpaperService(&owner);
    services.shell = new QtShellService(&owner);
    // A player is made by the window that first plays a clip.
    services.newPlayer = [](QObject* parent) -> MediaPlayer* { return new QtMediaPlayer(parent); };
    services.layout = new QtLayoutStore(QString(), &owner);
    services.clock = new SystemClock(&owner);
    services.random = &random;
    services.temp = &temp;
    services.screen = new QtScreenService(&owner);
    MessageService* messages = services.messages;
    InstallMessageHook(messages);
    struct HookGuard {
        ~HookGuard() { InstallMessageHook(nullptr); }
    } hookGuard;
    BuildMessageList();
    auto text = [](int id) { return QString::fromStdString(GetMessageText(id)); };

    const DbSettings settings = LoadDbSettings(QSettings());
    const QString name = QString::fromStdString(settings.Name);

    DbCalls db;
    QString loadError;
    if (!LoadDbCalls(&db, &loadError)) {
        messages->Notice(text(5014) + QLatin1Char(' ') + loadError);
        return 1;
    }
    std::string bindError;
    DbLibrary* lib = BoundDbLibrary(&bindError);
    if (lib == nullptr) {
        messages->Notice(text(5014) + QLatin1Char(' ') + QString::fromStdString(bindError));
        return 1;
    }

    QByteArray config;
    {
        QFile f(windir + QStringLiteral("/qvconfig.ini"));
        if (f.open(QIODevice::ReadOnly)) config = f.readAll();
    }
    if (!ConfigHasSection(config, name)) {
        const FirstStart fs = RunFirstStart(db, windir, name, QString::fromStdString(settings.User),
                                            QString::fromStdString(settings.Password));
        if (fs.message != 0) {
            messages->Notice(text(fs.message) + fs.detail);
            return 1;
        }
    }
    // Copies of stored media share their file objects.
    EnsureUserFileObjectsKey(settings.Name);

    auto splash = std::make_unique<TSplashForm>();
    splash->ShowNow();

    LibraryConnector connector(lib);
    QString pendingTitle;
    WorkspaceCommands commands;
    // Declared before the main window, so that it outlives the folder windows.
    FolderWiring folderWindows;
    folderWindows.Install(commands);
    ShowWiring slideShow;
    slideShow.Install(commands);
    if (!opt.script.isEmpty()) {
        commands.newFolderDialog = [&pendingTitle](TMainForm&) -> std::optional<NewFolderAnswer> {
            return NewFolderAnswer{pendingTitle, QString(), false};
        };
        // The options as they stand, without the modal dialog.
        commands.slideShowOptions = [](TMainForm&) { return true; };
    }
    commands.about = [](TMainForm& f) {
        TAboutBox box(&f, f.Services());
        box.exec();
    };
    TMainForm form(services, connector, lib, settings, commands);
    raise = [&form, &app, &opt] {
        if (form.isMinimized()) form.showMaximized();
        form.raise();
        form.activateWindow();
        if (opt.quitWhenRaised) QTimer::singleShot(0, &app, &QApplication::quit);
    };
    const bool started = form.Start();
    splash.reset();
    if (!started) return 0;
    // Without a window manager nobody maximises; the screen's size then.
    if (QScreen* screen = QApplication::primaryScreen()) form.setGeometry(screen->availableGeometry());
    form.showMaximized();
    running = true;
    if (raisePending) raise();
    g_loopRunning = true;
    if (g_quitPending) QTimer::singleShot(0, &app, [] { EndOnSignal(); });
    if (opt.quitAfterStart) QTimer::singleShot(0, &app, &QApplication::quit);
    if (!opt.script.isEmpty())
        QTimer::singleShot(500, &form, [&form, &opt, &pendingTitle, &slideShow] {
            RunScript(form, slideShow, opt.script, &pendingTitle);
        });

    const int code = app.exec();
    running = false;
    g_loopRunning = false;
    form.Shutdown();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvenna"));
    QApplication::setApplicationName(QStringLiteral("Tessarin"));
    const RunOptions opt = parseOptions(QApplication::arguments());
    try {
        return run(app, opt);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessarin: %s\n", e.what());
        return 1;
    }
}
