// The services' fakes send their signals and answer from their scripts; the
// small services without a desktop (filters, the temporary directory, the
// random numbers, the message hook, the toolbar layout, printing to PDF)
// behave as the program relies on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <sys/stat.h>

#include "plat/qt/appservices.h"
#include "plat/qt/gstcheck.h"

using namespace tessarin;

namespace {

// QApplication takes argc by reference and needs argc and argv to stay valid for its whole life,
// so they sit at namespace scope.
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};


}  // namespace

// Scripts go in through the concrete members of f while calls go through the AppServices pointers,
// so each block also proves that both reach the same object. Each spy is set up before the calls
// it counts, since it records only what is emitted after that.
TEST(WsPlatFakes, EachFakeSendsItsSignals) {
    QApplication app(argc, argv);
    FakeServices f;
    const AppServices& s = f.Services();

    QSignalSpy shown(s.messages, &MessageService::Shown);
    f.messages.QueueAnswer(PL_IDYES);
    EXPECT_TRUE(s.messages->Ask(QStringLiteral("Sure?")));
    EXPECT_FALSE(s.messages->Ask(QStringLiteral("Again?")));  // the queue is empty: No
    s.messages->Notice(QStringLiteral("Done"));
    // Both questions and the notice send Shown, so index 2 is the notice.
    ASSERT_EQ(shown.count(), 3);
    EXPECT_EQ(shown[2][0].toString(), QStringLiteral("Done"));
    // Only the low four bits are compared, so flags that Ask sets above them do not matter here.
    EXPECT_EQ(f.messages.Calls()[0].flags & 0x0F, unsigned{PL_MB_YESNO});

    QSignalSpy asked(s.dialogs, &DialogService::Asked);
    f.dialogs.QueueAnswer(QStringLiteral("/x/a.bmp"));
    EXPECT_EQ(s.dialogs->OpenFile(nullptr, QStringLiteral("Open"), QStringLiteral("BMP( *.bmp)|*.bmp"), QString()),
              QStringLiteral("/x/a.bmp"));
    // The one queued answer is used up, so this behaves like a cancelled dialog; Asked is still
    // sent, which makes the count 2.
    EXPECT_TRUE(s.dialogs->ChooseDirectory(nullptr, QStringLiteral("Dir"), QString()).isEmpty());
    EXPECT_EQ(asked.count(), 2);
    // The call is recorded with the filter already converted to Qt's form, not with the barred
    // text passed in.
    EXPECT_EQ(f.dialogs.Calls()[0].filter, QStringLiteral("BMP( *.bmp) (*.bmp)"));

    QSignalSpy loaded(s.images, &ImageCodec::Loaded), saved(s.images, &ImageCodec::Saved);
    QImage img(2, 2, QImage::Format_RGB32);
    f.images.SetPicture(QStringLiteral("a.png"), img);
    QImage out;
    EXPECT_EQ(s.images->Load(QStringLiteral("a.png"), 0, &out), IMG_OK);
    EXPECT_EQ(s.images->Load(QStringLiteral("b.png"), 0, &out), IMG_E_OPEN);
    EXPECT_EQ(s.images->Save(QStringLiteral("c.bmp"), IMG_BMP, img), IMG_OK);
    // Loaded is sent for the failed load of b.png as well as for the good one.
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_EQ(saved.count(), 1);

    QSignalSpy frame(s.avi, &AviFrameReader::FrameRead);
    f.avi.SetFrame(img);
    EXPECT_EQ(s.avi->FirstFrame(QStringLiteral("v.avi"), &out), AVI_OK);
    EXPECT_EQ(frame.count(), 1);

    MediaPlayer* player = s.newPlayer(nullptr);
    // With a null parent no QObject deletes the player, so the test owns it. f.lastPlayer points
    // at the same object and may be used only while own lives.
    std::unique_ptr<MediaPlayer> own(player);
    ASSERT_EQ(player, f.lastPlayer);
    f.lastPlayer->SetDuration(300);
    QSignalSpy pos(player, &MediaPlayer::PositionChanged), state(player, &MediaPlayer::StateChanged),
        done(player, &MediaPlayer::Finished);
    ASSERT_TRUE(player->Open(QStringLiteral("song.wav")));
    player->Play();
    f.lastPlayer->Advance(100);
    EXPECT_EQ(player->Position(), 100);
    // 100 + 500 = 600 is cut to the duration of 300, and reaching the end stops the player and
    // sends Finished once.
    f.lastPlayer->Advance(500);  // past the end
    EXPECT_EQ(player->Position(), 300);
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(player->State(), PlayState::Stopped);
    EXPECT_EQ(state.count(), 2);  // playing, stopped
    EXPECT_EQ(pos.count(), 2);

    QSignalSpy failed(s.capture, &CaptureDevice::Failed), opened(s.capture, &CaptureDevice::Opened),
        still(s.capture, &CaptureDevice::StillSaved), stopped(s.capture, &CaptureDevice::RecordingStopped);
    // No device is scripted yet; this is the open that accounts for the single Failed below.
    EXPECT_EQ(s.capture->Open(0), CAP_NO_DEVICE);
    f.capture.SetDevices({QStringLiteral("Cam")});
    EXPECT_EQ(s.capture->Open(0), CAP_OK);
    EXPECT_EQ(s.capture->CaptureStill(QStringLiteral("still.bmp")), CAP_OK);
    EXPECT_EQ(s.capture->StartRecording(QStringLiteral("capture.avi")), CAP_OK);
    s.capture->Close();  // ends the recording too
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(still.count(), 1);
    EXPECT_EQ(stopped.count(), 1);

    QSignalSpy page(s.printer, &PrinterService::PageStarted), finished(s.printer, &PrinterService::Finished);
    QPainter* p = s.printer->Begin(QStringLiteral("Doc"));
    ASSERT_NE(p, nullptr);
    p->fillRect(0, 0, 10, 10, Qt::black);
    EXPECT_TRUE(s.printer->NewPage());
    EXPECT_TRUE(s.printer->End());
    EXPECT_EQ(page.count(), 2);
    ASSERT_EQ(finished.count(), 1);
    // Begin starts page 1 and NewPage page 2, so Finished carries 2.
    EXPECT_EQ(finished[0][0].toInt(), 2);
    // The pictures outlive End. Point (5, 5) lies inside the 10 x 10 black square painted on the
    // first page, which the second page must leave untouched.
    EXPECT_EQ(f.printer.Pages()[0].pixel(5, 5), qRgb(0, 0, 0));

    QSignalSpy changed(s.wallpaper, &WallpaperService::Changed);
    EXPECT_TRUE(s.wallpaper->Set(QStringLiteral("/w.bmp"), WP_TILE));
    f.wallpaper.SetSupported(false);
    EXPECT_FALSE(s.wallpaper->Set(QStringLiteral("/v.bmp"), WP_CENTER));
    // The refused Set sends no Changed, and the earlier wallpaper stays current.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(s.wallpaper->Current(), QStringLiteral("/w.bmp"));

    QSignalSpy openedUrl(s.shell, &ShellService::Opened);
    f.shell.SetAssociation(QStringLiteral("doc"), QStringLiteral("writer.desktop"));
    // The extension is lowered before the look-up, so .DOC finds the entry stored as doc.
    EXPECT_EQ(s.shell->AssociatedApplication(QStringLiteral("/a/b.DOC")), QStringLiteral("writer.desktop"));
    EXPECT_TRUE(s.shell->AssociatedApplication(QStringLiteral("/a/b.xyz")).isEmpty());
    EXPECT_TRUE(s.shell->OpenUrl(QUrl(QStringLiteral("mailto:someone@example.org"))));
    EXPECT_EQ(openedUrl.count(), 1);

    QSignalSpy stored(s.layout, &LayoutStore::Stored);
    s.layout->SetValue(QStringLiteral("Database/Name"), QStringLiteral("other"));
    EXPECT_EQ(stored.count(), 1);
    // Nothing was stored under this key, so the caller's default comes back.
    EXPECT_EQ(s.layout->Value(QStringLiteral("Database/User"), QStringLiteral("SYSADM")).toString(), QStringLiteral("SYSADM"));

    QSignalSpy advanced(s.clock, &Clock::Advanced);
    const qint64 t0 = s.clock->Milliseconds();
    f.clock.Advance(75);
    // Exact equality works because the fake's time moves by Advance and not with the real clock.
    EXPECT_EQ(s.clock->Milliseconds() - t0, 75);
    EXPECT_EQ(advanced.count(), 1);

    FakeSingleInstance single;
    QSignalSpy raise(&single, &SingleInstance::RaiseRequested);
    EXPECT_TRUE(single.Claim());
    single.SetOtherRunning(true);
    // The scripted other instance wins even though this same object claimed successfully before.
    EXPECT_FALSE(single.Claim());
    single.Poke();
    EXPECT_EQ(raise.count(), 1);
}

// Filter numbers start at 1. With three pairs, 1 and 3 are the ends of the range, while 0 and 4
// fall outside it and give an empty text. FilterIndexOf goes the other way and returns 0 for a
// text that is not in the list. The blank after the last pattern must not show up in the result.
TEST(WsPlatFakes, TheSaveQuestionGivesBackTheChosenFilter) {
    QApplication app(argc, argv);
    const QString filter = QStringLiteral("BMP( *.bmp)|*.bmp|JPG( *.jpg)|*.jpg|PNG( *.png)|*.png ");
    const struct {
        int index;
        const char* text;
    } cases[] = {{1, "BMP( *.bmp) (*.bmp)"}, {3, "PNG( *.png) (*.png)"}, {0, ""}, {4, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(FilterAt(filter, c.index), QString::fromLatin1(c.text));
        // The out-of-range rows have no text to look up, so only real filters are checked in
        // reverse.
        if (c.text[0] != 0) {
            EXPECT_EQ(FilterIndexOf(filter, QString::fromLatin1(c.text)), c.index);
        }
    }
    EXPECT_EQ(FilterIndexOf(filter, QStringLiteral("GIF (*.gif)")), 0);

    FakeDialogService d;
    int index = 2;
    d.QueueAnswer(QStringLiteral("/x/a"), 3);
    // index goes in as the preset and comes back as the choice: here 2 in, 3 out.
    EXPECT_EQ(d.SaveFile(nullptr, QString(), filter, QString(), &index), QStringLiteral("/x/a"));
    EXPECT_EQ(d.Calls().last().filterIndex, 2);  // what the dialog opened on
    EXPECT_EQ(index, 3);
    d.QueueAnswer(QStringLiteral("/x/b"));  // the preset one kept
    d.SaveFile(nullptr, QString(), filter, QString(), &index);
    EXPECT_EQ(index, 3);
    // The queued 1 must not reach index, because the empty path means the dialog was cancelled.
    d.QueueAnswer(QString(), 1);  // cancelled: nothing chosen
    d.SaveFile(nullptr, QString(), filter, QString(), &index);
    EXPECT_EQ(index, 3);
}

TEST(WsPlatFakes, ThePlayersSizeIsKnownAfterOpenAndGoneAfterClose) {
    QApplication app(argc, argv);
    FakeMediaPlayer p;
    QSignalSpy sized(&p, &MediaPlayer::VideoSizeChanged);
    EXPECT_EQ(p.VideoSize(), QSize(0, 0));
    // Set once, this size outlasts Close: the second Open further down yields the same 320 x 200.
    p.SetVideoSize(QSize(320, 200));
    ASSERT_TRUE(p.Open(QStringLiteral("a.avi")));
    EXPECT_EQ(p.VideoSize(), QSize(320, 200));
    ASSERT_EQ(sized.count(), 1);
    EXPECT_EQ(sized[0][0].toSize(), QSize(320, 200));

    p.Play();
    p.Advance(10);
    p.Close();
    EXPECT_EQ(p.State(), PlayState::Stopped);
    EXPECT_EQ(p.Position(), 0);
    EXPECT_EQ(p.VideoSize(), QSize(0, 0));
    EXPECT_TRUE(p.OpenedPath().isEmpty());
    p.Play();  // nothing is open
    EXPECT_EQ(p.State(), PlayState::Stopped);

    // Known only later, as a real back end reads the header after Open.
    p.SetSizeLater(true);
    ASSERT_TRUE(p.Open(QStringLiteral("b.avi")));
    EXPECT_EQ(p.VideoSize(), QSize(0, 0));
    p.RevealVideoSize();
    EXPECT_EQ(p.VideoSize(), QSize(320, 200));
    // One signal is from the first Open and one from the reveal; Close adds none, although the
    // size drops to 0 x 0.
    EXPECT_EQ(sized.count(), 2);
}

// Builds the real services, then takes a player only through failing and empty calls, so the
// expected results are the same with or without playback elements installed.
TEST(WsPlatServices, TheProgramsOwnServicesComeUpHeadless) {
    QApplication app(argc, argv);
    QtServices q;
    const AppServices& s = q.Services();
    for (QObject* o : std::initializer_list<QObject*>{s.messages, s.dialogs, s.images, s.avi, s.capture, s.printer,
                                                      s.wallpaper, s.shell, s.layout, s.clock})
        EXPECT_NE(o, nullptr);
    ASSERT_NE(s.random, nullptr);
    ASSERT_NE(s.temp, nullptr);
    EXPECT_TRUE(s.temp->IsValid());
    // With or without GStreamer's elements (a machine without them gets an
    // unavailable player, never a crash).
    std::unique_ptr<MediaPlayer> player(s.newPlayer(nullptr));
    QSignalSpy failed(player.get(), &MediaPlayer::Failed);
    EXPECT_EQ(player->State(), PlayState::Stopped);
    EXPECT_FALSE(player->Open(QStringLiteral("/nonexistent/clip.avi")));
    // A failed Open must both return false and send Failed exactly once, whichever kind of player
    // was created.
    EXPECT_EQ(failed.count(), 1);
    player->Play();
    EXPECT_EQ(player->State(), PlayState::Stopped);
    EXPECT_EQ(player->VideoSize(), QSize(0, 0));
    player->Close();  // nothing open: harmless
    EXPECT_EQ(player->State(), PlayState::Stopped);
    if (!MissingPlaybackElements().isEmpty()) {
        // A player without its elements has no widget, so callers have to check for null before
        // placing it in a layout.
        EXPECT_EQ(player->VideoWidget(), nullptr);
    }
}

TEST(WsPlatServices, TheMessageBoxAnswersByItsButtons) {
    QApplication app(argc, argv);
    QtMessageService svc;
    const struct {
        unsigned flags;
        QMessageBox::StandardButton press;
        int answer;
    } cases[] = {{PL_MB_YESNO, QMessageBox::Yes, PL_IDYES},
                 {PL_MB_YESNO | PL_MB_ICONQUESTION, QMessageBox::No, PL_IDNO},
                 {PL_MB_OKCANCEL, QMessageBox::Cancel, PL_IDCANCEL},
                 {PL_MB_OK, QMessageBox::Ok, PL_IDOK}};
    for (const auto& c : cases) {
        QString caption;
        // Show blocks until a button is pressed, so the click is queued beforehand; the zero timer
        // fires inside the box's own event loop. Capturing by reference works because the lambda
        // runs before Show returns.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            caption = box->windowTitle();
            box->button(c.press)->click();
        });
        EXPECT_EQ(svc.Show(QStringLiteral("Database warning!"), QString(), c.flags), c.answer);
        // The empty caption passed to Show is replaced by the program's name.
        EXPECT_EQ(caption, QStringLiteral("Tessarin"));
    }
}

// The input alternates names and patterns between bars; the output is "name (patterns)" joined by
// ";;". Semicolons between patterns become blanks, and *.* becomes *, which also matches names
// without a dot.
TEST(WsPlatServices, FiltersBecomeQtFilters) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"BMP( *.bmp)|*.bmp|JPG( *.jpg)|*.jpg", "BMP( *.bmp) (*.bmp);;JPG( *.jpg) (*.jpg)"},
        {"Pictures|*.bmp;*.jpg|All files|*.*", "Pictures (*.bmp *.jpg);;All files (*)"},
        // The trailing blank entry and the blank after a pattern of the
        // original filter text.
        {"TIF( *.tif)|*.tif|GIF( *.gif)|*.gif ", "TIF( *.tif) (*.tif);;GIF( *.gif) (*.gif)"},
        {"PNG( *.png)|*.png| ", "PNG( *.png) (*.png)"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertFilter(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(WsPlatServices, TempDirIsPrivateShortAndGoesAway) {
    // Declared outside the block so that the path can still be checked once the TempDir is gone.
    QString path;
    {
        TempDir t;
        ASSERT_TRUE(t.IsValid());
        path = t.Path();
        EXPECT_LE(path.size(), kMaxTempBase + 11);
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask strips the file type bits; 0700 leaves the folder open to its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        QFile f(t.FilePath(QStringLiteral("QvTempFile.bmp")));
        // Leaving a file behind makes the later check cover the removal of a folder that is not
        // empty.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        // An empty result refuses names that are empty, mean the folder itself or its parent, or
        // contain either kind of slash, so a returned path stays directly inside the folder.
        for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b"}) EXPECT_TRUE(t.FilePath(QString::fromLatin1(bad)).isEmpty()) << bad;
        // Both folders exist at the same time here, so they could not share a name.
        TempDir other;
        EXPECT_NE(other.Path(), path);  // never a fixed name
    }
    EXPECT_FALSE(QFile::exists(path));
}

// Equal start values must give equal sequences. a and b are both drawn in every round, which keeps
// them in step; c is drawn only until the first difference, because || then skips the call.
TEST(WsPlatServices, RandomFromAStartValue) {
    MtRandom a(42), b(42), c(43);
    bool differs = false;
    int seen[5] = {};
    for (int i = 0; i < 1000; ++i) {
        const int x = a.Next(5);
        ASSERT_EQ(x, b.Next(5));
        ASSERT_GE(x, 0);
        ASSERT_LT(x, 5);
        ++seen[x];
        differs = differs || c.Next(5) != x;
    }
    EXPECT_TRUE(differs);
    // 1000 draws over 5 values give about 200 each, so 100 leaves a wide margin, and the fixed
    // start value makes the counts the same on every run.
    for (int n : seen) EXPECT_GT(n, 100);  // every value turns up
    // Zero and negative bounds have no valid range and give 0; a bound of 1 leaves 0 as its only
    // value.
    EXPECT_EQ(a.Next(0), 0);
    EXPECT_EQ(a.Next(-3), 0);
    EXPECT_EQ(a.Next(1), 0);
}

TEST(WsPlatServices, LibrariesMessagesGoThroughTheService) {
    FakeMessageService svc;
    svc.QueueAnswer(PL_IDYES);
    InstallMessageHook(&svc);
    EXPECT_EQ(plMessageBox("Can't Load QVSQLR(32).DLL", "API Error", PL_MB_YESNO), PL_IDYES);
    // The hook points at svc, so it has to be removed before svc goes out of scope.
    InstallMessageHook(nullptr);
    EXPECT_EQ(plMessageBox("after", "x", PL_MB_OK), PL_IDCANCEL);  // plat/'s own default again
    // A single recorded call shows that the second message did not reach svc.
    ASSERT_EQ(svc.Calls().size(), 1);
    EXPECT_EQ(svc.Calls()[0].caption, QStringLiteral("API Error"));
}

TEST(WsPlatServices, ToolbarLayoutComesBack) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.conf"));
    {
        QMainWindow w;
        auto* tb = w.addToolBar(QStringLiteral("Main"));
        // QMainWindow tells toolbars apart by object name when it restores a state, so both
        // windows must use the same one.
        tb->setObjectName(QStringLiteral("SpeedPanel"));
        // Adding a toolbar the window already holds moves it, here from the top to the left.
        w.addToolBar(Qt::LeftToolBarArea, tb);
        QtLayoutStore store(file);
        store.SaveToolbars(&w);
        // The store below reads the same file, so the values have to be on disk by now.
        EXPECT_TRUE(store.Flush());
    }
    QMainWindow w;
    auto* tb = w.addToolBar(QStringLiteral("Main"));
    tb->setObjectName(QStringLiteral("SpeedPanel"));
    // The new window starts with the toolbar at the top, which proves that the move to the left
    // comes from the restore.
    EXPECT_EQ(w.toolBarArea(tb), Qt::TopToolBarArea);
    QtLayoutStore store(file);
    EXPECT_TRUE(store.RestoreToolbars(&w));
    EXPECT_EQ(w.toolBarArea(tb), Qt::LeftToolBarArea);
    QtLayoutStore empty(dir.filePath(QStringLiteral("none.conf")));
    // With nothing saved, the restore reports false.
    EXPECT_FALSE(empty.RestoreToolbars(&w));
}

TEST(WsPlatServices, PrintingIntoAPdfFile) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    QtPrinterService printer;
    printer.SetOutputFile(pdf);
    QSignalSpy finished(&printer, &PrinterService::Finished);
    QPainter* p = printer.Begin(QStringLiteral("Folder"));
    ASSERT_NE(p, nullptr);
    // The refused call must leave the first document open, as p goes on painting below.
    EXPECT_EQ(printer.Begin(QStringLiteral("second")), nullptr);  // one document at a time
    p->drawText(100, 100, QStringLiteral("Tessarin"));
    EXPECT_TRUE(printer.NewPage());
    // The PDF is complete only once the painter has ended, so the file is read after this.
    EXPECT_TRUE(printer.End());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toInt(), 2);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");
}

TEST(WsPlatServices, NoCameraMeansNoDevice) {
    QApplication app(argc, argv);
    QtCaptureDevice cap;
    if (!cap.Devices().isEmpty()) GTEST_SKIP() << "this machine has a camera";
    QSignalSpy failed(&cap, &CaptureDevice::Failed);
    EXPECT_EQ(cap.Open(0), CAP_NO_DEVICE);
    EXPECT_FALSE(cap.IsOpen());
    EXPECT_EQ(cap.CaptureStill(QStringLiteral("x.jpg")), CAP_NOT_OPEN);
    // CaptureStill on a closed device returns its code without another Failed; the one counted is
    // from Open.
    EXPECT_EQ(failed.count(), 1);
}

TEST(WsPlatServices, WallpaperWithoutGsettingsIsUnsupported) {
    QApplication app(argc, argv);
    // A path that does not exist makes the tool missing even on machines that have gsettings
    // installed.
    GsettingsWallpaperService w(nullptr, QStringLiteral("/nonexistent/gsettings"));
    EXPECT_FALSE(w.Supported());
    EXPECT_FALSE(w.Set(QStringLiteral("/tmp/x.bmp"), WP_CENTER));
    EXPECT_TRUE(w.Current().isEmpty());
}
