// The workspace's periphery on the real engine in a temporary Windows
// directory, with the platform's fakes: the main window's background
// (tiled and centred copies by grab, the missing custom picture, the
// wallpaper command, drops, the desktop and its clearing, the menu-bar
// twins), the preferences command (OK applies to the active folder window
// and is stored, Cancel changes nothing), the folder window's video clip
// and the still-image window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "plat/plwindir.h"
#include "plat/qt/appservices.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsmsg.h"
#include "workspace/model/backlayout.h"
#include "workspace/model/mediadrag.h"
#include "workspace/ui/capture.h"
#include "workspace/ui/childwin.h"
#include "workspace/ui/folderwiring.h"
#include "workspace/ui/mainback.h"
#include "workspace/ui/mainpref.h"
#include "workspace/ui/prefdlg.h"
#include "workspace/ui/printdlg.h"
#include "workspace/ui/thumb.h"

using namespace tessarin;

namespace {

// Runs the main window against a real database in a temporary directory, with fakes for dialogs,
// messages, capture and the desktop wallpaper. A Harness owns the pieces; a test prepares folders
// while the window is down, starts it, acts through menu actions or direct calls, and compares
// pixels, options and recorded messages. Stop followed by Start on the same harness stands for a
// restart of the program and shows what was really stored. Modal windows are driven from a timer
// that fires inside their own event loop. These variables are global because QApplication keeps
// references to its arguments for its whole life.
int argc = 1;
char arg0[] = "periphery_test";
char* argv[] = {arg0, nullptr};
// Creates the application on first use and keeps it for the rest of the process, as Qt allows one
// at a time. The message list is built on each call, since the tests compare shown messages with
// GetMessageText.
void App() {
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    BuildMessageList();
}

QImage Quadrants(int w, int h) {
    // Four colours, so that a copy in the wrong place or cut wrongly shows.
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    // The right and lower parts take the remainder, so odd sizes are covered too: a width of 5
    // splits into 2 and 3.
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
    return img;
}

// Uses the same pixel format as Quadrants, and grabbed images are converted to it, so that whole
// images can be compared with ==.
QImage Solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Clicks item i of a radio group as the user would.
void Click(TRadioGroup* g, int i) {
    const QList<QRadioButton*> buttons = g->findChildren<QRadioButton*>();
    // A failed assertion leaves only this helper, not the calling test. The index is zero-based,
    // in the order in which the buttons were created as children.
    ASSERT_LT(i, buttons.size());
    buttons[i]->click();
}

// Runs fn on the modal window that opens next (then closes it when fn left
// it open) while open runs; the class of the window seen.
QString OnNextModal(const std::function<void(QWidget*)>& fn, const std::function<void()>& open) {
    QString seen;
    // The timer is set before open runs, because open blocks while the modal window is up. The
    // window's own event loop then fires the timer and so runs fn.
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr) return;
        seen = QString::fromLatin1(w->metaObject()->className());
        fn(w);
        // An assertion that fails inside fn returns only from fn, so this close still ends the
        // modal loop and lets open return.
        if (w->isVisible()) w->close();
    });
    open();
    return seen;
}

// The main window with the real folder windows on the real engine.
struct Harness {
    Harness() {
        App();
        // The fixture is left disconnected while the main window runs on its own connector.
        // MakeFolder and the check of stored options connect for their own work and disconnect
        // again.
        if (db.error().empty()) db.Disconnect();
        fakes.capture.SetDevices({"Cam"});
    }
    WsDbFixture db;
    FakeServices fakes;
    QtImageCodec codec;
    FileAviFrameReader avi;
    std::unique_ptr<LibraryConnector> connector;
    std::unique_ptr<FolderWiring> wiring;
    std::unique_ptr<TMainForm> form;

    // The image codec and the clip reader are the real ones, so thumbnails and backgrounds are
    // truly written and decoded. The remaining services stay fakes.
    AppServices Services() {
        AppServices s = fakes.Services();
        s.images = &codec;
        s.avi = &avi;
        return s;
    }
    bool Start() {
        // An earlier window refers to the connector and to commands installed by the wiring, so it
        // has to go before either is replaced.
        form.reset();
        wiring = std::make_unique<FolderWiring>();
        WorkspaceCommands c;
        wiring->Install(c);
        // The repair command is answered with false, so that a start never waits for a wizard.
        c.repairWizard = [](TMainForm&) { return false; };
        connector = std::make_unique<LibraryConnector>(&db.lib());
        form = std::make_unique<TMainForm>(Services(), *connector, &db.lib(), DbSettings{}, c);
        return form->Start();
    }
    void Stop() {
        // The window is closed before it is destroyed, so that its closing work runs; the tests
        // read the stored options after this call. The wiring outlives the form for the same
        // reason as in Start.
        if (form) form->close();
        form.reset();
        wiring.reset();
    }
    // The messages shown, from the mark-th on.
    QStringList Messages(int mark = 0) const {
        QStringList out;
        const auto& calls = fakes.messages.Calls();
        for (int i = mark; i < calls.size(); ++i) out << calls[i].text;
        return out;
    }
    // Taken before an action and handed to Messages, so that a check sees only what that action
    // showed.
    int Mark() const { return static_cast<int>(fakes.messages.Calls().size()); }
    // A folder with pictures written as files; its FolderId.
    std::string MakeFolder(const std::string& title, const std::vector<std::pair<std::string, QImage>>& pictures) {
        db.Connect();
        TsFolder folder;
        // The last numbers are panel width 80, height 100 and border 3; the preference tests rely
        // on them as the values before a change.
        EXPECT_TRUE(InsertFolderRow(db.session(), title, folder, 80, 100, 3));
        double key = 1000;
        for (const auto& [name, img] : pictures) {
            const std::string path = db.dir() + "/" + name;
            // A null image stands for a file without picture content: opening it for writing
            // creates it empty, and the temporary QFile closes it at once.
            EXPECT_TRUE(img.isNull() ? QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly)
                                     : img.save(QString::fromStdString(path)));
            std::string oid;
            EXPECT_TRUE(InsertMediaFromFile(db.session(), folder.FolderId, path, name, key, &oid));
            // Keys go up in steps of 1000, starting at 1000, so the media keep the order of the
            // given list.
            key += 1000;
        }
        db.Disconnect();
        return folder.FolderId;
    }
    TFolder* OpenFirstFolder() {
        if (form->FolderList.Count() == 0) return nullptr;
        form->OpenFolderWindow(form->FolderList.At(0));
        // The new window has to become the active one before it is asked for, and that takes a
        // pass through the event queue.
        QApplication::processEvents();
        return FolderWiring::ActiveFolderWindow(*form);
    }
    // The client area's picture at exactly w x h.
    QImage ClientAt(int w, int h) {
        QMdiArea* mdi = form->Mdi();
        if (!form->isVisible()) {
            // Room for a small client: no dock beside it.
            form->DockPanel()->hide();
            form->show();
        }
        // The form grows or shrinks by what the viewport is off: 400 x 300 instead of 250 x 150
        // takes 150 from each side. The layout may react to the new size, hence up to four rounds;
        // if they do not suffice, the size check below fails.
        for (int i = 0; i < 4 && mdi->viewport()->size() != QSize(w, h); ++i) {
            form->resize(form->size() + QSize(w, h) - mdi->viewport()->size());
            QApplication::processEvents();
        }
        QImage out = mdi->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(out.size(), QSize(w, h));
        return out;
    }
};

// Joins the titles with commas in list order, so that one comparison covers number, names and
// order.
std::string Titles(const TDbMediaList& list) {
    std::string out;
    for (const TDbMediaRef& m : list.Items()) out += (out.empty() ? "" : ",") + m->Media.Title;
    return out;
}

}  // namespace

// ---- the placement and the picture types ----------------------------------

TEST(WsPeriBackground, PlacementFollowsTheStyle) {
    // Tiled counts are the whole quotient plus one: 250 / 100 gives 3 columns and 150 / 100 gives
    // 2 rows. An exact fit gets the extra copy too, so 200 gives 3. Centred origins are half the
    // difference, (250 - 100) / 2 = 75, and turn negative when the picture is larger than the
    // client.
    struct Case {
        int cw, ch, w, h;
        BackStyle style;
        BackPlacement want;
    } cases[] = {
        {250, 150, 100, 100, BackStyle::Tiled, {0, 0, 3, 2}},
        {250, 150, 100, 100, BackStyle::Centred, {75, 25, 1, 1}},
        {200, 100, 100, 100, BackStyle::Tiled, {0, 0, 3, 2}},     // the edge copies lie outside
        {99, 99, 100, 100, BackStyle::Tiled, {0, 0, 1, 1}},
        {120, 80, 200, 100, BackStyle::Centred, {-40, -10, 1, 1}},  // larger than the client
        {250, 150, 0, 100, BackStyle::Tiled, {}},                  // an empty picture: nothing, no division
        {250, 150, 100, 0, BackStyle::Centred, {}},
        {0, 0, 100, 100, BackStyle::Tiled, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceBackground(c.cw, c.ch, c.w, c.h, c.style), c.want) << c.cw << "x" << c.ch << " " << c.w << "x" << c.h;

    // The extension alone decides, in either case of letters, and 0 means that the file is not
    // taken as a background. The spelling "jpeg" is among the refused ones.
    const struct {
        const char* path;
        int type;
    } types[] = {{"a.bmp", 1}, {"a.GIF", 8}, {"x/b.jpg", 3}, {"c.Pcx", 4}, {"d.png", 5}, {"e.tga", 6},
                 {"f.TIF", 7}, {"g.jpeg", 0}, {"h.ico", 0}, {"i.dat", 0}, {"noext", 0}};
    for (const auto& t : types) EXPECT_EQ(BackgroundTypeOfPath(QString::fromLatin1(t.path)), t.type) << t.path;
}

// ---- the background on the main window -------------------------------------

TEST(WsPeriBackground, TiledAndCentredCopiesOnTheClient) {
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    ASSERT_TRUE(h.Start());
    TMainBackground& back = h.form->Background();
    // A first start: the built-in picture, tiled.
    EXPECT_TRUE(back.BackImageVisible());
    EXPECT_EQ(back.BackImage(), TMainBackground::BuiltInPicture());

    const QImage pic = Quadrants(100, 100);
    back.SetBackImage(pic);
    // Only the option changes between the two grabs, without a further call to the background, so
    // this also checks that the style is read when the client is painted.
    h.form->Option.WallPaperStyle = 0;
    const QImage tiled = h.ClientAt(250, 150);
    QImage want(250, 150, QImage::Format_RGB32);
    {
        QPainter p(&want);
        // Two rows of three copies cover the client. The third column starts at 200 and the second
        // row at 100, so both are cut off by the edge of the 250 x 150 image.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) p.drawImage(c * 100, r * 100, pic);
    }
    EXPECT_EQ(tiled, want);

    h.form->Option.WallPaperStyle = 1;
    const QImage centred = h.ClientAt(250, 150);
    // Around the centred copy the client must keep its own colour, so the expected image is filled
    // with that before the copy is drawn.
    want.fill(h.form->Mdi()->background().color());
    {
        QPainter p(&want);
        p.drawImage(75, 25, pic);
    }
    EXPECT_EQ(centred, want);

    // Hidden: the client's own background only.
    back.SetBackImageVisible(false);
    QImage plain(250, 150, QImage::Format_RGB32);
    plain.fill(h.form->Mdi()->background().color());
    EXPECT_EQ(h.ClientAt(250, 150), plain);
    h.Stop();
}

TEST(WsPeriBackground, MissingCustomPictureFallsBackToTheBuiltInOne) {
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    ASSERT_TRUE(h.Start());
    EXPECT_TRUE(h.Messages().isEmpty());
    const QString custom = TMainBackground::CustomPicturePath();
    EXPECT_EQ(QFileInfo(custom).absolutePath(), QDir(QString::fromStdString(h.db.dir())).absolutePath());

    // With the picture there, "Custom" shows it at the next start.
    ASSERT_TRUE(Quadrants(40, 30).save(custom, "BMP"));
    // The option is stored when the window closes and read again at the next start, where 2
    // selects the custom picture file.
    h.form->Option.WallPaperChecked = 2;
    h.Stop();
    ASSERT_TRUE(h.Start());
    EXPECT_TRUE(h.Messages().isEmpty());
    EXPECT_EQ(h.form->Background().BackImage(), Quadrants(40, 30));
    EXPECT_EQ(h.form->Option.WallPaperChecked, 2);
    h.Stop();

    // Without it: 1031, the built-in picture, and 1 at the next WriteOptions.
    ASSERT_TRUE(QFile::remove(custom));
    // The harness keeps its messages across restarts, so the mark separates this start from the
    // earlier ones.
    const int mark = h.Mark();
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.Messages(mark), QStringList{QString::fromStdString(GetMessageText(1031))});
    EXPECT_TRUE(h.form->Background().BackImageVisible());
    EXPECT_EQ(h.form->Background().BackImage(), TMainBackground::BuiltInPicture());
    h.Stop();
    h.db.Connect();
    Options stored;
    // A value that no setting uses, so that a load which leaves the field alone cannot pass for a
    // stored 1.
    stored.WallPaperChecked = -1;
    ASSERT_TRUE(LoadOptions(h.db.session(), stored));
    EXPECT_EQ(stored.WallPaperChecked, 1);
    h.db.Disconnect();

    // "Blank": nothing behind the folder windows.
    ASSERT_TRUE(h.Start());
    h.form->Option.WallPaperChecked = 0;
    // Changing the option does not hide the picture by itself; this call applies it.
    h.form->Background().ShowForChecked();
    EXPECT_FALSE(h.form->Background().BackImageVisible());
    h.Stop();
}

TEST(WsPeriBackground, WallpaperCommandTakesOnlyPictures) {
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    ASSERT_TRUE(h.Start());
    const QString dir = QString::fromStdString(h.db.dir());
    ASSERT_TRUE(Quadrants(64, 48).save(dir + "/sea.png"));
    // An empty file with an extension that is not accepted. The next one has an accepted
    // extension, but its content cannot be decoded.
    QFile junk(dir + "/sea.dat");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.close();
    QFile broken(dir + "/broken.jpg");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    const QImage before = h.form->Background().BackImage();

    // Cancel, another extension, an undecodable file: nothing changes.
    for (const QString& answer : {QString(), dir + "/sea.dat", dir + "/broken.jpg"}) {
        // The fake dialog hands out queued answers, and an empty name stands for Cancel.
        h.fakes.dialogs.QueueAnswer(answer);
        h.form->Action(QStringLiteral("WallPaperItem"))->trigger();
        EXPECT_EQ(h.form->Background().BackImage(), before) << answer.toStdString();
    }
    // Three attempts leave two messages: cancelling is silent, and each of the two unsuitable
    // files shows 1023.
    EXPECT_EQ(h.Messages(), QStringList(2, QString::fromStdString(GetMessageText(1023))));
    EXPECT_FALSE(QFileInfo::exists(TMainBackground::CustomPicturePath()));
    // Asserted and not just expected, because the next line reads the first recorded call.
    ASSERT_FALSE(h.fakes.dialogs.Calls().isEmpty());
    EXPECT_EQ(h.fakes.dialogs.Calls()[0].title, QStringLiteral("Import Wallpaper"));

    h.fakes.dialogs.QueueAnswer(dir + "/sea.png");
    h.form->Action(QStringLiteral("WallPaperItem"))->trigger();
    EXPECT_EQ(h.form->Background().BackImage(), Quadrants(64, 48));
    QImage saved;
    ASSERT_TRUE(saved.load(TMainBackground::CustomPicturePath(), "BMP"));
    // The chosen PNG is kept as a bitmap in the custom picture file. Loading may give another
    // pixel format, so it is converted before the comparison.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), Quadrants(64, 48));
    EXPECT_EQ(h.form->Option.WallPaperChecked, 1);  // the preference decides at the next start
    h.Stop();
}

TEST(WsPeriBackground, DropsAndTheMenuBarTwinsPutMediaOnTheBackground) {
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    // The positions matter below: 0 is the cyan picture, 1 the text file and 2 the magenta
    // picture.
    h.MakeFolder("Pictures", {{"sea.png", Solid(30, 20, Qt::cyan)}, {"notes.txt", QImage()}, {"sky.bmp", Solid(20, 30, Qt::magenta)}});
    ASSERT_TRUE(h.Start());
    TFolder* w = h.OpenFirstFolder();
    ASSERT_NE(w, nullptr);
    TDbMediaList& list = *h.form->FolderList.At(0)->MediaList;
    ASSERT_EQ(list.Count(), 3);
    TMainBackground& back = h.form->Background();
    const QImage builtIn = back.BackImage();
    // Builds the drag data that a folder window or the explorer would supply, so that drops can be
    // tested without moving a mouse.
    auto drag = [&](std::vector<TDbMediaRef> media, MediaDragSource source) {
        return std::make_unique<MediaDragData>(MediaDragKind::MoveOne, source, h.form->FolderList.At(0),
                                               std::move(media));
    };

    // A text medium: nothing but WallPaperChecked.
    auto text = drag({list.At(1)}, MediaDragSource::FolderWindow);
    EXPECT_TRUE(back.FormDragOver(text.get()));
    back.FormDragDrop(text.get());
    EXPECT_EQ(back.BackImage(), builtIn);
    // The drop switches the option to the custom picture although the text medium left the picture
    // itself alone.
    EXPECT_EQ(h.form->Option.WallPaperChecked, 2);
    // A folder node of the explorer (several media) does nothing at all.
    h.form->Option.WallPaperChecked = 1;
    auto node = drag({list.At(0), list.At(2)}, MediaDragSource::FolderExplorer);
    // The option is reset to 1 before this drop; otherwise the 2 left by the text medium would
    // hide whether the drop changed it.
    back.FormDragDrop(node.get());
    EXPECT_EQ(h.form->Option.WallPaperChecked, 1);
    // A picture: the background and the user's picture file.
    auto sea = drag({list.At(0)}, MediaDragSource::FolderExplorer);
    back.FormDragDrop(sea.get());
    EXPECT_EQ(back.BackImage(), Solid(30, 20, Qt::cyan));
    EXPECT_EQ(h.form->Option.WallPaperChecked, 2);
    EXPECT_TRUE(QFileInfo::exists(TMainBackground::CustomPicturePath()));
    // Dropped on the client: only the background itself takes it, not a
    // folder window standing on it.
    h.form->show();
    // The folder window takes the upper left 100 x 100 pixels. The point (50, 50) therefore lies
    // on it, and a point 5 pixels from the lower right corner lies on the bare background.
    w->parentWidget()->setGeometry(0, 0, 100, 100);
    QApplication::processEvents();
    QWidget* client = h.form->Mdi()->viewport();
    auto sky = drag({list.At(2)}, MediaDragSource::FolderWindow);
    const QPoint onWindow(50, 50), onBack(client->width() - 5, client->height() - 5);
    QDragEnterEvent overWindow(onWindow, Qt::MoveAction, sky.get(), Qt::LeftButton, Qt::NoModifier);
    // The events are sent straight to the viewport, so whether they are accepted is the
    // background's own decision and does not depend on a drag run by the system.
    QApplication::sendEvent(client, &overWindow);
    EXPECT_FALSE(overWindow.isAccepted());
    QDragEnterEvent enter(onBack, Qt::MoveAction, sky.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(onBack), Qt::MoveAction, sky.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    EXPECT_EQ(back.BackImage(), Solid(20, 30, Qt::magenta));
    // Something that is not ours is refused, and so is every drop while
    // the background is hidden.
    QMimeData files;
    // Plain text in ordinary mime data, without the medium list that the program's own drags
    // carry.
    files.setText(QStringLiteral("x"));
    EXPECT_FALSE(back.FormDragOver(&files));
    back.SetBackImageVisible(false);
    EXPECT_FALSE(back.FormDragOver(sea.get()));
    back.SetBackImageVisible(true);

    // The menu-bar twins: one picture only.
    QAction* own = w->Action(QStringLiteral("DisplayAsTessarinWallpaper1"));
    QAction* desk = w->Action(QStringLiteral("DisplayAsDesktopWallpaper1"));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(desk, nullptr);
    // Both actions are invisible in the menu, yet they are triggered from here on, so they must
    // work without being shown.
    EXPECT_FALSE(own->isVisible());
    EXPECT_FALSE(desk->isVisible());
    const QString m1027 = QString::fromStdString(GetMessageText(1027));
    int mark = h.Mark();
    h.form->Option.WallPaperChecked = 1;
    w->Selection().SelectOnly(list.At(0));
    // Two selected pictures are one too many: the message appears and the option stays at 1.
    w->Selection().AddSelect(list.At(2));
    own->trigger();
    EXPECT_EQ(h.Messages(mark), QStringList{m1027});
    EXPECT_EQ(h.form->Option.WallPaperChecked, 1);
    w->Selection().SelectOnly(list.At(1));
    own->trigger();
    EXPECT_EQ(h.form->Option.WallPaperChecked, 2);  // also for the text medium
    w->Selection().SelectOnly(list.At(2));
    own->trigger();
    EXPECT_EQ(back.BackImage(), Solid(20, 30, Qt::magenta));
    // Counted from the same mark as the check above, so the two single selections since then have
    // added just one message between them.
    EXPECT_EQ(h.Messages(mark), (QStringList{m1027, m1027}));

    // To the desktop, and cleared back to the user's own picture.
    const QString users = QString::fromStdString(h.db.dir()) + "/users.png";
    ASSERT_TRUE(Solid(8, 8, Qt::gray).save(users));
    // The user's own desktop picture is set first, so that there is something to remember when the
    // program's picture replaces it.
    h.fakes.wallpaper.Set(users, WP_CENTER);
    desk->trigger();
    EXPECT_EQ(h.fakes.wallpaper.Current(), TMainBackground::DesktopPicturePath());
    EXPECT_EQ(h.fakes.wallpaper.Style(), WP_TILE);  // no style stored: "Full"
    QImage onDesktop;
    ASSERT_TRUE(onDesktop.load(TMainBackground::DesktopPicturePath(), "BMP"));
    EXPECT_EQ(onDesktop.convertToFormat(QImage::Format_RGB32), Solid(20, 30, Qt::magenta));
    // A second picture does not make the first one "the user's".
    w->Selection().SelectOnly(list.At(0));
    // The program's own file is on the desktop at this moment. Clearing must still lead back to
    // users.png, so the second call may not remember that file as the user's.
    desk->trigger();
    h.form->Action(QStringLiteral("ClearWallPaperItem"))->trigger();
    EXPECT_EQ(h.fakes.wallpaper.Current(), users);
    // Once the user's picture is back, clearing clears.
    h.form->Action(QStringLiteral("ClearWallPaperItem"))->trigger();
    EXPECT_EQ(h.fakes.wallpaper.Current(), QString());
    // A desktop that cannot be set: 1023, nothing changes.
    mark = h.Mark();
    // The user's picture is put back while the fake still accepts changes; then support is
    // switched off. Setting and clearing each show 1023, which makes two messages.
    h.fakes.wallpaper.Set(users, WP_CENTER);
    h.fakes.wallpaper.SetSupported(false);
    desk->trigger();
    h.form->Action(QStringLiteral("ClearWallPaperItem"))->trigger();
    EXPECT_EQ(h.Messages(mark), QStringList(2, QString::fromStdString(GetMessageText(1023))));
    EXPECT_EQ(h.fakes.wallpaper.Current(), users);
    h.Stop();
}

// ---- preferences -----------------------------------------------------------

TEST(WsPeriPreferences, OkAppliesToTheActiveFolderWindowAndIsStored) {
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    const std::string id = h.MakeFolder("Pictures", {{"sea.png", Solid(30, 20, Qt::cyan)}});
    ASSERT_TRUE(h.Start());
    // The menu item opens the dialog on the active window's layout.
    TFolder* w = h.OpenFirstFolder();
    ASSERT_NE(w, nullptr);
    int seenWidth = 0;
    const QString shown = OnNextModal(
        [&seenWidth](QWidget* d) {
            // The sample takes its width from the active folder, so 80 proves that the dialog was
            // opened on that folder's layout. If another window appeared, seenWidth would stay 0.
            if (auto* p = qobject_cast<TPreference*>(d)) seenWidth = p->Sample()->width();
        },
        [&h] { h.form->Action(QStringLiteral("OptionPreferencesItem"))->trigger(); });
    EXPECT_EQ(shown, QStringLiteral("tessarin::TPreference"));
    EXPECT_EQ(seenWidth, 80);

    // The last argument stands in for running the dialog: it clicks the controls and returns the
    // result, so no modal loop is needed.
    OptionPreferencesItemClick(*h.form, w, [](TPreference& d) {
        Click(d.SizeGroup, 1);  // 100 * 120
        Click(d.BorderGroup, 3);
        Click(d.ScanImageTypeRadio, 3);
        Click(d.WallPaperRadioGroup, 0);
        d.CheckBox1->click();
        return int(QDialog::Accepted);
    });
    TDbMediaList& list = *h.form->FolderList.At(0)->MediaList;
    EXPECT_EQ(list.PanelWidth, 100);
    EXPECT_EQ(list.PanelHeight, 120);
    EXPECT_EQ(list.PanelBorder, 4);
    // The open window has to follow as well: the existing panel is resized and gets the new
    // border, not just the numbers in the list.
    TDbMediaPanel* panel = PanelOf(*list.At(0));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), QSize(100, 120));
    EXPECT_EQ(panel->BorderWidth(), 4);
    EXPECT_EQ(h.form->Option.ScanImageType, 3);
    EXPECT_EQ(h.form->Option.DefaultPanelWidth, 100);
    EXPECT_EQ(h.form->Option.DefaultPanelHeight, 120);
    EXPECT_EQ(h.form->Option.DefaultPanelBorderWidth, 4);
    EXPECT_FALSE(h.form->Background().BackImageVisible());
    EXPECT_TRUE(h.Messages().isEmpty());
    h.Stop();

    // Stored: the folder's layout and the options come back.
    ASSERT_TRUE(h.Start());
    // Looked up again by its id, since the restart has built new folder objects and the pointers
    // from the first run are gone.
    TDbFolder* f = h.form->FolderList.FindByFolderId(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Folder.Width, 100);
    EXPECT_EQ(f->Folder.Height, 120);
    EXPECT_EQ(f->Folder.BorderWidth, 4);
    EXPECT_EQ(h.form->Option.DefaultPanelWidth, 100);
    EXPECT_EQ(h.form->Option.DefaultPanelBorderWidth, 4);
    EXPECT_EQ(h.form->Option.ScanImageType, 3);
    EXPECT_EQ(h.form->Option.WallPaperChecked, 0);
    EXPECT_FALSE(h.form->Background().BackImageVisible());
    // The defaults serve when no folder window is open, and "Default"
    // brings the built-in picture back.
    OptionPreferencesItemClick(*h.form, nullptr, [](TPreference& d) {
        EXPECT_EQ(d.SizeGroup->ItemIndex(), 1);
        EXPECT_EQ(d.BorderGroup->ItemIndex(), 3);
        Click(d.WallPaperRadioGroup, 1);
        Click(d.WallPaperStyle, 1);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(h.form->Background().BackImageVisible());
    EXPECT_EQ(h.form->Option.WallPaperChecked, 1);
    EXPECT_EQ(h.form->Option.WallPaperStyle, 1);
    h.Stop();
}

TEST(WsPeriPreferences, CancelChangesNothing) {
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    h.MakeFolder("Pictures", {{"sea.png", Solid(30, 20, Qt::cyan)}});
    ASSERT_TRUE(h.Start());
    TFolder* w = h.OpenFirstFolder();
    ASSERT_NE(w, nullptr);
    const QString users = QString::fromStdString(h.db.dir()) + "/users.png";
    h.fakes.wallpaper.Set(users, WP_TILE);
    // A copy of the options taken before the dialog, so that the checks do not depend on what
    // their initial values are.
    const Options before = h.form->Option;
    const QImage back = h.form->Background().BackImage();

    // Touches the size, border, background and desktop controls before the rejection, so that a
    // control which applies its value at once would be noticed below.
    OptionPreferencesItemClick(*h.form, w, [](TPreference& d) {
        Click(d.SizeGroup, 2);
        Click(d.BorderGroup, 0);
        Click(d.WallPaperRadioGroup, 0);
        Click(d.WallPaperRadioGroup, 2);
        Click(d.WallPaperStyle, 1);
        Click(d.DesktopWallPaperStyle, 1);
        d.CheckBox1->click();
        return int(QDialog::Rejected);
    });
    TDbMediaList& list = *h.form->FolderList.At(0)->MediaList;
    EXPECT_EQ(list.PanelWidth, 80);
    EXPECT_EQ(list.PanelBorder, 3);
    EXPECT_EQ(PanelOf(*list.At(0))->size(), QSize(80, 100));
    EXPECT_EQ(h.form->Option.WallPaperChecked, before.WallPaperChecked);
    EXPECT_EQ(h.form->Option.WallPaperStyle, before.WallPaperStyle);
    EXPECT_EQ(h.form->Option.DefaultPanelWidth, before.DefaultPanelWidth);
    EXPECT_FALSE(h.form->Background().SaveAsDefault);
    EXPECT_EQ(h.form->Background().BackImage(), back);
    // No desktop style may reach the settings store either; an invalid value means that the key
    // was never written.
    EXPECT_FALSE(h.fakes.layout.Value(QString::fromLatin1(kTileWallPaperKey)).isValid());
    EXPECT_EQ(h.fakes.wallpaper.Style(), WP_TILE);
    EXPECT_EQ(h.fakes.wallpaper.Current(), users);
    h.Stop();
}

// ---- capture ---------------------------------------------------------------

TEST(WsPeriCapture, VideoClipJoinsTheFolderAndIsDeleted) {
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    h.MakeFolder("Clips", {});
    QObject::connect(&h.fakes.capture, &CaptureDevice::RecordingStarted, [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The fake device writes no file, so the test supplies a bare RIFF header without frames.
        // The length is given because the text contains zero bytes; it is 4 for the tag, 4 for the
        // size and 4 for the form type, and the size field of 4 counts only the last.
        f.write("RIFF\x04\0\0\0AVI ", 12);
    });
    ASSERT_TRUE(h.Start());
    TFolder* w = h.OpenFirstFolder();
    ASSERT_NE(w, nullptr);
    QString clip;
    CaptureSequence recorded;
    const QString shown = OnNextModal(
        [&](QWidget* d) {
            auto* cap = qobject_cast<TCaptureVideo*>(d);
            ASSERT_NE(cap, nullptr);
            // Copied while the window exists, because the path is checked after the window has
            // gone.
            clip = cap->CaptureFile;
            // The settings reach the device with the recording.
            cap->Parms.captureAudio = false;
            cap->Parms.limitEnabled = true;
            cap->Parms.timeLimit = 30;
            QTest::mouseClick(cap->RecordBtn, Qt::LeftButton);
            // The settings as the device holds them right after the click, which shows that they
            // were handed over with the recording.
            recorded = h.fakes.capture.Sequence();
            // Stop is clicked only after the record button is enabled again, and the event loop
            // has to run for that. If it takes more than two seconds the assertion leaves this
            // function, and OnNextModal closes the window.
            ASSERT_TRUE(QTest::qWaitFor([cap] { return cap->RecordBtn->isEnabled(); }, 2000));
            QTest::mouseClick(cap->StopBtn, Qt::LeftButton);
            QTest::mouseClick(cap->OKBtn, Qt::LeftButton);
        },
        [&h] { h.form->Action(QStringLiteral("MediaCapture"))->trigger(); });
    EXPECT_EQ(shown, QStringLiteral("tessarin::TCaptureVideo"));
    EXPECT_FALSE(recorded.captureAudio);
    EXPECT_EQ(recorded.timeLimitSeconds, 30);
    // The test never sets the frame rate, so 15 is the value the window starts with.
    EXPECT_EQ(recorded.framesPerSecond, 15);
    TDbMediaList& list = *h.form->FolderList.At(0)->MediaList;
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.At(0)->Media.Title, "capture.avi");
    EXPECT_EQ(list.At(0)->Media.MediaType, MediaTypeOfExtension(".AVI"));
    // The first medium of an empty folder gets the key 1000, the same value MakeFolder starts
    // from.
    EXPECT_EQ(list.At(0)->Media.Index, 1000);
    EXPECT_EQ(w->Selection().Last(), list.At(0));
    EXPECT_EQ(w->Hint(), QStringLiteral("|1 Media in this folder"));
    EXPECT_FALSE(clip.isEmpty());
    // The folder has taken the clip in by now, and the recorded file must not stay behind.
    EXPECT_FALSE(QFileInfo::exists(clip));

    // No device: 1029 and no window.
    h.fakes.capture.SetDevices({});
    for (const char* item : {"CapVideo", "CapImage"}) {
        const int mark = h.Mark();
        // The function for the window is empty, since none should open; the empty class name
        // returned confirms that none was seen.
        const QString none = OnNextModal([](QWidget*) {}, [w, item] { w->Action(QString::fromLatin1(item))->trigger(); });
        EXPECT_EQ(none, QString()) << item;
        EXPECT_EQ(h.Messages(mark), QStringList{QString::fromStdString(GetMessageText(1029))}) << item;
    }
    EXPECT_EQ(list.Count(), 1);
    h.Stop();
}

TEST(WsPeriCapture, ThreeStillsBecomePicturesWithThumbnails) {
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    h.MakeFolder("Stills", {});
    // The fake camera writes nothing: each still is a picture of its own colour.
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
    int shots = 0;
    QObject::connect(&h.fakes.capture, &CaptureDevice::StillSaved, [&](const QString& path) {
        // The counter picks red, green and blue in turn, so the stored pictures can later be
        // matched to their shots by colour.
        ASSERT_TRUE(Solid(64, 48, colours[shots++ % 3]).save(path));
    });
    ASSERT_TRUE(h.Start());
    h.form->Option.ScanImageType = 1;  // ".bmp"
    TFolder* w = h.OpenFirstFolder();
    ASSERT_NE(w, nullptr);
    QStringList files;
    const QString shown = OnNextModal(
        [&](QWidget* d) {
            auto* s = qobject_cast<TThumbShoot*>(d);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->windowTitle(), QStringLiteral("CaptureImage"));
            EXPECT_FALSE(s->SaveBtn->isEnabled());
            EXPECT_EQ(s->BmpCaption->text(), QStringLiteral("(None)"));
            for (int i = 0; i < 3; ++i) {
                QTest::mouseClick(s->Shoot, Qt::LeftButton);
                EXPECT_TRUE(s->SaveBtn->isEnabled());
                EXPECT_TRUE(s->Image1->isVisible());
                // Read before the save, because saving moves the counter on and the next call
                // would name the following file.
                files << s->NextImageFile();
                QTest::mouseClick(s->SaveBtn, Qt::LeftButton);
                // One shot is saved once.
                EXPECT_FALSE(s->SaveBtn->isEnabled());
            }
            EXPECT_EQ(s->ShotCount, 3);
            QTest::mouseClick(s->CancelBtn, Qt::LeftButton);
        },
        [&h] { h.form->Action(QStringLiteral("CapImage"))->trigger(); });
    EXPECT_EQ(shown, QStringLiteral("tessarin::TThumbShoot"));
    ASSERT_EQ(files.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The extension follows ScanImageType, set to 1 above, and the number runs from 0. The
        // files lay in the temporary directory and are gone once the folder has taken them in.
        EXPECT_EQ(QFileInfo(files[i]).fileName(), QStringLiteral("CapImage%1.bmp").arg(i));
        EXPECT_EQ(QFileInfo(files[i]).absolutePath(), h.fakes.temp.Path());
        EXPECT_FALSE(QFileInfo::exists(files[i]));
    }
    EXPECT_FALSE(h.fakes.capture.IsOpen());
    TDbMediaList& list = *h.form->FolderList.At(0)->MediaList;
    EXPECT_EQ(Titles(list), "CapImage0.bmp,CapImage1.bmp,CapImage2.bmp");
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(i);
        const TsMedia& m = list.At(i)->Media;
        EXPECT_EQ(m.MediaType, 1);
        // The keys follow the order of the shots: 1000, 2000 and 3000.
        EXPECT_EQ(m.Index, 1000.0 * (i + 1));
        EXPECT_FALSE(m.NailPath.empty());
        QImage stored;
        ASSERT_TRUE(h.codec.Load(QString::fromStdString(m.MediaPath), 1, &stored) == IMG_OK);
        // The stills went through JPEG on their way.
        const QColor got = stored.pixelColor(10, 10);
        // Adds up the differences of the three channels and allows 6 in all. A pixel of (253, 1,
        // 0) against pure red gives 2 + 1 + 0 = 3 and passes.
        EXPECT_LE(std::abs(got.red() - colours[i].red()) + std::abs(got.green() - colours[i].green()) +
                      std::abs(got.blue() - colours[i].blue()),
                  6)
            << got.name().toStdString();
    }
    EXPECT_EQ(w->Selection().Last(), list.At(2));
    EXPECT_EQ(w->Hint(), QStringLiteral("|3 Media in this folder"));
    h.Stop();

    // Stored: the pictures and their thumbnails come back; a new window
    // counts from 0 again.
    ASSERT_TRUE(h.Start());
    TDbFolder* f = h.form->FolderList.At(0);
    ASSERT_EQ(f->MediaList->Count(), 3);
    for (const TDbMediaRef& m : f->MediaList->Items()) EXPECT_FALSE(m->Media.NailPath.empty()) << m->Media.Title;
    {
        // Created directly and not through the menu, so no scan type is handed over and the name
        // ends in .jpg, unlike the .bmp files above.
        TThumbShoot again(nullptr, h.form->Services());
        again.show();
        EXPECT_EQ(QFileInfo(again.NextImageFile()).fileName(), QStringLiteral("CapImage0.jpg"));
    }
    h.Stop();
}

TEST(WsPeriCapture, AudioFormatComesFromTheSoundInput) {
    App();
    // A usual rate is offered when it lies within the device's range, so 16000 to 44100 keeps four
    // of them. A range of 12000 alone holds none and is offered as it is. Channels stop at 2 even
    // for a device with 8, and an absent device offers nothing.
    const struct {
        AudioInputRange in;
        QList<int> rates, channels;
    } cases[] = {
        {{true, "Mic", 8000, 48000, 1, 2}, {8000, 11025, 16000, 22050, 32000, 44100, 48000}, {1, 2}},
        {{true, "Odd", 12000, 12000, 1, 8}, {12000}, {1, 2}},
        {{true, "Mono", 16000, 44100, 1, 1}, {16000, 22050, 32000, 44100}, {1}},
        {{false, "", 0, 0, 0, 0}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OfferedSampleRates(c.in), c.rates) << c.in.device.toStdString();
        EXPECT_EQ(OfferedChannels(c.in), c.channels) << c.in.device.toStdString();
    }

    FakeServices fakes;
    fakes.capture.SetDevices({"Cam"});
    TCaptureVideo w(nullptr, fakes.Services());
    ASSERT_EQ(w.DriverIndex, 0);
    EXPECT_TRUE(w.AudioFormat->isEnabled());
    AudioInputRange mic{true, "Mic", 8000, 48000, 1, 2};
    // Captures mic by reference, so that clearing its present flag later takes the input away from
    // this same window.
    w.audioInput = [&mic] { return mic; };
    int shown = 0;
    int answer = QDialog::Rejected;
    w.runAudioFormat = [&](TAudioFormat& d) {
        ++shown;
        // Holds in both runs, because the first one is cancelled and so leaves no chosen rate
        // behind for the second.
        EXPECT_EQ(d.SampleRate->currentData().toInt(), 48000);  // nothing chosen yet: the best
        d.SampleRate->setCurrentIndex(d.SampleRate->findData(22050));
        d.Channels->setCurrentIndex(d.Channels->findData(1));
        return answer;
    };
    w.AudioFormat->trigger();
    EXPECT_EQ(w.Audio.sampleRate, 0);  // cancelled
    answer = QDialog::Accepted;
    w.AudioFormat->trigger();
    EXPECT_EQ(w.Audio.sampleRate, 22050);
    EXPECT_EQ(w.Audio.channels, 1);
    // An accepted format goes to the device as well as into the window's own field.
    EXPECT_EQ(fakes.capture.Sequence().audioSampleRate, 22050);
    EXPECT_EQ(fakes.capture.Sequence().audioChannels, 1);
    mic.present = false;
    w.AudioFormat->trigger();
    // The third trigger found no sound input and did not run the dialog, so the count stays at
    // two.
    EXPECT_EQ(shown, 2);
}
