// The main window on the real engine in a temporary Windows directory, with
// the platform's fakes: the first start's menu states, a restart that keeps
// folders, options and toolbar layout, the connect's failure roads, the
// shutdown's cut media and options, the zoom box, and the splash.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QDrag>
#include <QHelpEvent>
#include <QLabel>
#include <QMdiArea>
#include <QTest>
#include <QToolBar>
#include <deque>
#include <fstream>
#include <memory>

#include "plat/qt/appservices.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsmsg.h"
#include "workspace/db/wsoptions.h"
#include "workspace/db/wsprofile.h"
#include "workspace/ui/balloonhint.h"
#include "workspace/ui/cursors.h"
#include "workspace/ui/main.h"
#include "workspace/ui/mainzoom.h"
#include "workspace/ui/splash.h"

using namespace tessarin;

namespace {

// QApplication keeps a reference to argc and uses argv for as long as it lives, so these stand at
// namespace scope and outlast the application object that each test puts on its stack.
int argc = 1;
char arg0[] = "main_test";
char* argv[] = {arg0, nullptr};

// The real engine's connect, unless a forced code is queued: then the
// connect fails with that code.
class ScriptedConnector final : public DbConnector {
public:
    // A test that never calls Start() may pass a null library, since nothing connects then.
    explicit ScriptedConnector(DbLibrary* lib) : real_(lib) {}
    // Each connect takes one code from the front; an empty queue, or a queued 0, lets that connect
    // through to the engine. With {11313} the first connect fails and the retry reaches the real
    // database.
    std::deque<SDWORD> forced;
    int connects = 0;
    RETCODE Connect(DbHandle* db, const std::string& name, const std::string& user, const std::string& password,
                    HENV* env) override {
        ++connects;
        if (!forced.empty()) {
            // The code is kept before the entry is popped, because the form asks for it through
            // ErrCode() only after Connect has returned -1. A forced failure leaves db and env
            // untouched.
            code_ = forced.front();
            forced.pop_front();
            if (code_ != 0) return -1;
        }
        // Without this reset, a code forced earlier would go on hiding the engine's own code in
        // ErrCode().
        code_ = 0;
        return real_.Connect(db, name, user, password, env);
    }
    bool failDisconnect = false;
    RETCODE Disconnect(DbHandle db, HENV* env) override {
        // The engine is disconnected even when a failure is to be reported: only the answer is
        // falsified, so no connection stays open behind the test.
        const RETCODE rc = real_.Disconnect(db, env);
        return failDisconnect ? -1 : rc;
    }
    SDWORD ErrCode() override { return code_ != 0 ? code_ : real_.ErrCode(); }

private:
    LibraryConnector real_;
    SDWORD code_ = 0;
};

// Members are destroyed in reverse order, so the connector goes before the fixture whose library
// it uses. The form keeps a reference to the connector, and its commands may capture the harness,
// so a test declares the harness before the form.
struct Harness {
    WsDbFixture db;
    FakeServices services;
    std::unique_ptr<ScriptedConnector> connector;
    int wizardCalls = 0;

    Harness() {
        // The form has to make the connection itself in Start(), so the one the fixture opened is
        // given up first. After a failed set-up nothing is disconnected, and the test's own check
        // of db.error() stops it.
        if (db.error().empty()) db.Disconnect();
        connector = std::make_unique<ScriptedConnector>(&db.lib());
    }
    // The fixture takes its connection back for checks after a form closed.
    DbSession& Check() {
        db.Connect();
        return db.session();
    }
    std::unique_ptr<TMainForm> Form(WorkspaceCommands commands = {}) {
        // An empty entry would make the form run the real modal wizard, which would hold up the
        // test. The default counts the call and cancels; a wizard that the test supplies is kept.
        if (!commands.repairWizard)
            commands.repairWizard = [this](TMainForm&) {
                ++wizardCalls;
                return false;
            };
        // The counter lives inside the mutable lambda, so titles run "Folder 1", "Folder 2" within
        // one form and start at 1 again for the next. Unlike the wizard, this entry replaces
        // whatever the test passed.
        int n = 0;
        commands.newFolderDialog = [n](TMainForm&) mutable -> std::optional<NewFolderAnswer> {
            return NewFolderAnswer{QStringLiteral("Folder %1").arg(++n), QString(), false};
        };
        return std::make_unique<TMainForm>(services.Services(), *connector, &db.lib(), DbSettings{}, commands);
    }
    // The texts come in the order shown and are not cleared between steps, so comparing the whole
    // list also proves that no other message appeared.
    QStringList Messages() const {
        QStringList out;
        for (const auto& c : services.messages.Calls()) out << c.text;
        return out;
    }
};

// An unknown name is reported as a failure of its own. Without that, a misspelt name would answer
// false and pass as a disabled command.
bool Enabled(TMainForm& f, const char* name) {
    QAction* a = f.Action(QString::fromLatin1(name));
    EXPECT_NE(a, nullptr) << name;
    return a != nullptr && a->isEnabled();
}

// The argument is pasted in after "from", so a caller can add a condition, as in "MediaData where
// title = 'cut'". A failed query gives -1, which no expected count can equal.
long long CountRows(DbSession& s, const std::string& table) {
    DbCall c(s);
    if (!DbOk(c.Open("select count(*) from " + table))) return -1;
    DbRow row;
    if (!DbOk(c.Fetch(&row)) || row.empty()) return -1;
    std::int32_t n = -1;
    DbTextToInt(row[0], &n);
    return n;
}

}  // namespace

TEST(WsMainStart, FirstStartFollowsUpdateMenuItems) {
    QApplication app(argc, argv);
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    auto form = h.Form();
    ASSERT_TRUE(form->Start());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Tessarin Workspace"));
    EXPECT_EQ(h.wizardCalls, 0);
    // No child, no folder.
    for (const char* name : {"FolderCloseItem", "FolderClose", "FolderRemoveItem", "FolderRemove",
                             "FolderPropertyItem", "FolderProperty", "MediaInsert", "MediaDelete",
                             "MediaProperty", "MediaAcquire", "MediaCapture", "CapImage", "SlideShowButton",
                             "SlideShowItem", "FolderSaveAsItem", "FolderOpenItem", "FolderOpen",
                             "FolderSearchItem", "SearchMedia"})
        EXPECT_FALSE(Enabled(*form, name)) << name;
    // With an empty folder list, creating a folder has to stay possible, as the commands for
    // opening, closing and searching are all off.
    EXPECT_TRUE(Enabled(*form, "FolderNewItem"));
    EXPECT_TRUE(form->MediaToolbar()->isHidden());
    // A new OptionTable: the panel defaults in memory, zeros stored.
    EXPECT_EQ(form->Option.SizeOptionChecked, 0);
    EXPECT_EQ(form->Option.PosOptionChecked, 4);
    EXPECT_EQ(form->Option.DefaultPanelWidth, 80);
    EXPECT_EQ(form->Option.DefaultPanelHeight, 100);
    EXPECT_EQ(form->Option.DefaultPanelBorderWidth, 3);

    // A folder and its window: the child's commands come on, Save As
    // stays off for a stored folder.
    form->FolderNewItemClick();
    // The scripted dialog answers at once, so by now the folder has been stored, listed and given
    // its window.
    EXPECT_EQ(form->FolderList.Count(), 1);
    EXPECT_EQ(form->Mdi()->subWindowList().size(), 1);
    for (const char* name : {"FolderCloseItem", "FolderRemove", "MediaInsert", "FolderOpenItem", "SearchMedia"})
        EXPECT_TRUE(Enabled(*form, name)) << name;
    EXPECT_FALSE(Enabled(*form, "FolderSaveAsItem"));
    // Opening it again brings the same window forward.
    form->OpenFolderWindow(form->FolderList.At(0));
    // The count is still 1: a second window for the same folder would show here as 2.
    EXPECT_EQ(form->Mdi()->subWindowList().size(), 1);
    form->close();
}

TEST(WsMainStart, RestartKeepsFoldersOptionsAndToolbarLayout) {
    QApplication app(argc, argv);
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    {
        auto form = h.Form();
        ASSERT_TRUE(form->Start());
        form->show();
        form->FolderNewItemClick();
        form->FolderNewItemClick();
        // The options are changed in memory only; it is the shutdown that has to carry them into
        // the database for the second form to read.
        form->Option.ScanImageType = 3;
        form->Option.WallPaperStyle = 1;
        form->SpeedPanel()->hide();
        // Closing and then leaving the block ends the first form completely before the second is
        // built on the same connector, database and layout store.
        form->close();
    }
    EXPECT_FALSE(h.services.layout.Values().isEmpty());  // the toolbar layout was stored
    auto again = h.Form();
    ASSERT_TRUE(again->Start());
    again->show();
    EXPECT_EQ(h.wizardCalls, 0);
    ASSERT_EQ(again->FolderList.Count(), 2);
    EXPECT_EQ(again->FolderList.At(0)->Folder.Title, "Folder 1");
    EXPECT_EQ(again->FolderList.At(1)->Folder.Title, "Folder 2");
    EXPECT_EQ(again->Option.ScanImageType, 3);
    EXPECT_EQ(again->Option.WallPaperStyle, 1);
    // isHidden() tells whether the toolbar itself was hidden, apart from the state of the window
    // around it, so it shows what the stored layout restored. The menu item's check mark has to
    // agree with it.
    EXPECT_TRUE(again->SpeedPanel()->isHidden());
    EXPECT_FALSE(again->Action(QStringLiteral("MainToolbar"))->isChecked());
    EXPECT_TRUE(Enabled(*again, "FolderOpenItem"));
    again->close();
    // The ten options, written at the shutdown.
    EXPECT_EQ(CountRows(h.Check(), "OptionTable"), kOptionCount);
}

// The connect's failure roads.
TEST(WsMainConnect, FailuresRetryWizardAndEnd) {
    struct Case {
        const char* what;
        std::vector<SDWORD> forced;
        bool wizardReconnects;
        bool started;
        QStringList messages;
        int wizard;
        const char* smode;  // DB_SMODE afterwards ("" = never written)
    };
    const QString warn = QStringLiteral("Database warning!");
    const QString sys = QStringLiteral("Database system error!");
    // 11313 is retried without a message, and DB_SMODE is "1" afterwards. The same code can take
    // different roads: 20912 on the first connect gives the system error and ends without the
    // wizard, but on the retry it counts as a failed retry, so {11313, 20912} gives the warning
    // and one wizard call. Code 42 goes to the wizard directly, and the wizard's answer decides
    // whether the start goes on.
    const std::vector<Case> cases = {
        {"clock ahead, retry succeeds", {11313}, false, true, {}, 0, "1"},
        {"clock ahead, retry fails", {11313, 11313}, false, false, {warn}, 1, "1"},
        {"clock ahead, retry fails with a version code", {11313, 20912}, false, false, {warn}, 1, "1"},
        {"version 20912", {20912}, false, false, {sys}, 0, ""},
        {"version 605", {605}, false, false, {sys}, 0, ""},
        {"other code, wizard cancelled", {42}, false, false, {warn}, 1, ""},
        {"other code, wizard repairs", {42}, true, true, {warn}, 1, ""},
    };
    QApplication app(argc, argv);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new harness for each case keeps the message log, the wizard count and the DB_SMODE of
        // one case out of the next.
        Harness h;
        ASSERT_EQ(h.db.error(), "");
        h.connector->forced.assign(c.forced.begin(), c.forced.end());
        WorkspaceCommands cmds;
        Harness* hp = &h;
        const bool reconnect = c.wizardReconnects;
        cmds.repairWizard = [hp, reconnect](TMainForm& f) {
            ++hp->wizardCalls;
            if (!reconnect) return false;
            HENV env = nullptr;
            // This plays the repaired database: it connects the form's session through the
            // library, past the scripted connector, and answers true only if that worked, as the
            // form expects a connected session after true.
            return hp->db.lib().MdbConnectDB(&f.Session().db, "ochrel", "SYSADM", "", &env) == 0;
        };
        auto form = h.Form(cmds);
        EXPECT_EQ(form->Start(), c.started);
        EXPECT_EQ(h.Messages(), c.messages);
        EXPECT_EQ(h.wizardCalls, c.wizard);
        // A key that was never written reads as "", which is how the table marks the cases that
        // must leave DB_SMODE alone.
        EXPECT_EQ(ReadProfileKey(h.db.configFile(), "ochrel", "DB_SMODE").value_or(""), c.smode);
        form->close();
    }
}

TEST(WsMainShutdown, CutMediaDeletedAtClose) {
    QApplication app(argc, argv);
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    // The rows are prepared over the fixture's own connection, which is closed again before the
    // form opens its own.
    h.db.Connect();
    TsFolder folder;
    ASSERT_TRUE(InsertFolderRow(h.db.session(), "F", folder, 80, 100, 3));
    const std::string file = h.db.Write("pic.txt", "some text");
    std::string cut, copied;
    ASSERT_TRUE(InsertMediaFromFile(h.db.session(), folder.FolderId, file, "cut", 0, &cut));
    ASSERT_TRUE(InsertMediaFromFile(h.db.session(), folder.FolderId, file, "copied", 1000, &copied));
    h.db.Disconnect();

    auto form = h.Form();
    ASSERT_TRUE(form->Start());
    ASSERT_EQ(form->FolderList.Count(), 1);
    TDbMediaList& list = *form->FolderList.At(0)->MediaList;
    ASSERT_EQ(list.Count(), 2);
    const TDbMediaRef first = list.At(0), second = list.At(1);
    ASSERT_EQ(first->Media.Title, "cut");
    // Only the first medium goes on the clipboard as cut. The second keeps its Cut flag down, so
    // the shutdown must delete the one row and leave the other.
    form->MediaClipboard.Set({first}, true);
    second->Cut = false;
    form->close();
    // close() ends the session but not the object, which the unique_ptr still owns, so its members
    // can be read here.
    EXPECT_TRUE(form->MediaClipboard.Items().empty());
    EXPECT_EQ(h.Messages(), QStringList{});
    EXPECT_EQ(CountRows(h.Check(), "MediaData where title = 'cut'"), 0);
    EXPECT_EQ(CountRows(h.Check(), "MediaData where title = 'copied'"), 1);
}

TEST(WsMainZoom, RangeAndNumberChecks) {
    struct Case {
        const char* text;
        const char* message;  // "" = accepted
    };
    // Both ends of the range are allowed: 5 and 1000 pass, 4 and 1001 do not. A whole number out
    // of range gets the message with the range; text that is no whole number, such as "12.5" or
    // nothing at all, gets the shorter one.
    const std::vector<Case> cases = {
        {"4", "Invalid data! Please insert number.(5..1000)"},
        {"1001", "Invalid data! Please insert number.(5..1000)"},
        {"5", ""},
        {"1000", ""},
        {"Fit", ""},
        {"12.5", "Invalid data! Please insert number."},
        {"", "Invalid data! Please insert number."},
    };
    QApplication app(argc, argv);
    // Start() would build the message catalogue, but this test never calls it, so the catalogue is
    // built by hand for the expected texts to exist.
    BuildMessageList();
    FakeServices services;
    ScriptedConnector connector(nullptr);
    int applied = -1;
    WorkspaceCommands cmds;
    // An authoring window is reported as open, so that a zoom entered in the box has somewhere to
    // go.
    cmds.authoringOpen = [](TMainForm&) { return true; };
    cmds.applyZoom = [&applied](TMainForm&, int z) {
        applied = z;
        return z;
    };
    TMainForm form(services.Services(), connector, nullptr, DbSettings{}, cmds);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The message log grows over all the cases, so each one is judged by what it adds.
        const auto before = services.messages.Calls().size();
        // 0 is a real answer here, since "Fit" applies zoom 0; -1 is what shows that applyZoom was
        // not called.
        applied = -1;
        form.FitComboBox()->setCurrentText(QString::fromLatin1(c.text));
        form.FitComboBoxEnter();
        const auto& calls = services.messages.Calls();
        if (*c.message == 0) {
            EXPECT_EQ(calls.size(), before);
            EXPECT_EQ(applied, QString::fromLatin1(c.text) == QLatin1String("Fit") ? 0 : QString::fromLatin1(c.text).toInt());
        } else {
            ASSERT_EQ(calls.size(), before + 1);
            EXPECT_EQ(calls.back().text, QString::fromLatin1(c.message));
            EXPECT_EQ(applied, -1);
        }
    }
    // The key filter is looser than the check on Enter: it lets the point through, although "12.5"
    // is then refused as a whole.
    EXPECT_TRUE(ZoomKeyAccepted(QLatin1Char('7')));
    EXPECT_TRUE(ZoomKeyAccepted(QLatin1Char('.')));
    EXPECT_FALSE(ZoomKeyAccepted(QLatin1Char('x')));
}

TEST(WsMainSplash, BorderlessDisabledFixedSize) {
    QApplication app(argc, argv);
    // The splash is never shown; size, flags and the disabled state must already be set by its
    // constructor.
    TSplashForm s;
    EXPECT_EQ(s.size(), QSize(276, 218));
    EXPECT_FALSE(s.isEnabled());
    EXPECT_TRUE(s.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(s.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(WsMainCommands, RemoveFolderAsksThenDeletesRowsAndWindow) {
    QApplication app(argc, argv);
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    auto form = h.Form();
    ASSERT_TRUE(form->Start());
    form->FolderNewItemClick();
    ASSERT_EQ(form->Mdi()->subWindowList().size(), 1);
    // No keeps everything.
    h.services.messages.QueueAnswer(PL_IDNO);
    form->FolderRemoveItemClick();
    EXPECT_EQ(form->FolderList.Count(), 1);
    ASSERT_FALSE(h.Messages().isEmpty());
    EXPECT_EQ(h.Messages().back(), QStringLiteral("Are you sure you want to delete a folder?"));
    // Yes deletes the row and closes the window, which forgets its folder.
    h.services.messages.QueueAnswer(PL_IDYES);
    form->FolderRemoveItemClick();
    // Closing a window may leave events in the queue; they are handled before the window list is
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(form->FolderList.Count(), 0);
    EXPECT_TRUE(form->Mdi()->subWindowList().isEmpty());
    // With the last child gone there is no current window, so this also checks that a null window
    // gives a null folder.
    EXPECT_EQ(form->FolderOfChild(form->Mdi()->currentSubWindow()), nullptr);
    form->UpdateMenuItems();
    EXPECT_FALSE(Enabled(*form, "FolderRemoveItem"));
    form->close();
    EXPECT_EQ(CountRows(h.Check(), "Folder"), 0);
}

TEST(WsMainCommands, SlideShowCancelRestoresDefaultsAndExplorerToggles) {
    QApplication app(argc, argv);
    FakeServices services;
    ScriptedConnector connector(nullptr);
    WorkspaceCommands cmds;
    bool ok = false;
    int shows = 0;
    cmds.slideShowOptions = [&ok](TMainForm& f) {
        f.SlideShowOption = {7, 9, 12, 1};
        f.SlideShowOption.DisplaySet = kDisplaySelected;
        f.SlideShowOption.RepeatPlay = true;
        return ok;
    };
    cmds.slideShow = [&shows](TMainForm&) { ++shows; };
    TMainForm form(services.Services(), connector, nullptr, DbSettings{}, cmds);
    ok = true;
    form.SlideShowClick();
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(form.SlideShowOption.Speed, 9);
    ok = false;
    form.SlideShowClick();
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(form.SlideShowOption.Effect, 0);
    EXPECT_EQ(form.SlideShowOption.Speed, 5);
    EXPECT_EQ(form.SlideShowOption.IntervalTime, 3);
    EXPECT_EQ(form.SlideShowOption.ChangeOption, 0);
    // What the user chose beyond the four stays for the next show.
    EXPECT_EQ(form.SlideShowOption.DisplaySet, kDisplaySelected);
    EXPECT_TRUE(form.SlideShowOption.RepeatPlay);

    form.show();
    QAction* item = form.Action(QStringLiteral("FolderExplorerItem"));
    // The check mark is set first, so that the first click has to switch the explorer off whatever
    // state the form was built in.
    item->setChecked(true);
    form.FolderExplorerClick();
    EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(form.DockPanel()->isHidden());
    form.FolderExplorerClick();
    EXPECT_TRUE(item->isChecked());
    EXPECT_FALSE(form.DockPanel()->isHidden());
}

// A missing temporary directory is reported and the start goes on.
TEST(WsMainStart, NoTempPathIsReportedAndTheStartGoesOn) {
    QApplication app(argc, argv);
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    // A copy of the services is changed, and the form is built directly, because Form() passes the
    // harness's full set.
    AppServices noTemp = h.services.Services();
    noTemp.temp = nullptr;
    TMainForm form(noTemp, *h.connector, &h.db.lib(), DbSettings{}, {});
    ASSERT_TRUE(form.Start());
    EXPECT_EQ(h.Messages(), QStringList{QStringLiteral("Get temp path failed!")});
    EXPECT_TRUE(form.TempPath.isEmpty());
    form.close();
}

// A search result: none found says so; found media open a window that
// Save As serves and that Remove only closes.
TEST(WsMainCommands, SearchResultWindow) {
    QApplication app(argc, argv);
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    h.db.Connect();
    TsFolder folder;
    ASSERT_TRUE(InsertFolderRow(h.db.session(), "F", folder, 80, 100, 3));
    std::string oid;
    ASSERT_TRUE(InsertMediaFromFile(h.db.session(), folder.FolderId, h.db.Write("a.txt", "x"), "a", 0, &oid));
    h.db.Disconnect();

    // The command holds this vector by reference, so the same search finds nothing at first and
    // one medium after the push_back below.
    std::vector<TsMedia> found;
    WorkspaceCommands cmds;
    cmds.searchDialog = [&found](TMainForm& f) {
        return MakeSearchResultFolder(f.Tables(), "Result", found, 80, 100, 3);
    };
    auto form = h.Form(cmds);
    ASSERT_TRUE(form->Start());
    form->FolderSearchClick();
    EXPECT_EQ(h.Messages(), QStringList{QStringLiteral("No media found!")});
    EXPECT_TRUE(form->Mdi()->subWindowList().isEmpty());

    found.push_back(form->FolderList.At(0)->MediaList->At(0)->Media);
    form->FolderSearchClick();
    ASSERT_EQ(form->Mdi()->subWindowList().size(), 1);
    // A result stands in its own list, apart from the stored folders, and that is what makes Save
    // As available for it.
    EXPECT_EQ(form->SearchFolderList.Count(), 1);
    EXPECT_TRUE(Enabled(*form, "FolderSaveAsItem"));
    form->FolderRemoveItemClick();  // closes, asks nothing, deletes nothing
    QApplication::processEvents();
    EXPECT_TRUE(form->Mdi()->subWindowList().isEmpty());
    // The one message is still "No media found!" from the first search, so removing the result
    // asked nothing.
    EXPECT_EQ(h.Messages().size(), 1);
    form->close();
    EXPECT_EQ(CountRows(h.Check(), "MediaData"), 1);
}

TEST(WsMainShutdown, FailedDisconnectIsReportedAndTheShutdownGoesOn) {
    QApplication app(argc, argv);
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    auto form = h.Form();
    ASSERT_TRUE(form->Start());
    // The flag goes up only after the start, so the failure falls in the shutdown, with toolbar
    // layout storage still to come after it.
    h.connector->failDisconnect = true;
    form->close();
    EXPECT_EQ(h.Messages(), QStringList{QStringLiteral("Disconnect failed!")});
    EXPECT_FALSE(h.services.layout.Values().isEmpty());  // the toolbar layout was still stored
}

namespace {

TEST(WsMainHints, PositionDownRightInsideTheScreen) {
    struct Case {
        QPoint cursor;
        QSize size;
        QPoint want;
    };
    const QRect screen(0, 0, 1024, 768);
    // The hint goes 12 right of and 20 below the pointer: (100,100) gives (112,120). At x 1000 the
    // right edge would be 1092, so x becomes 1024 - 80 = 944. At y 760 the hint would end at 800,
    // so it moves above the pointer, to 760 - 20 - 4 = 736. Negative results are raised to 0.
    const Case cases[] = {
        {{100, 100}, {80, 20}, {112, 120}},
        {{1000, 100}, {80, 20}, {944, 120}},   // kept inside on the right
        {{100, 760}, {80, 20}, {112, 736}},    // above the pointer at the bottom
        {{-50, -50}, {80, 20}, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(BalloonHintPosition(c.cursor, c.size, screen), c.want) << c.cursor.x();
}

// The hint window shows a button's hint after the pause, in the bold blue
// "Times New Roman" of 13 pixels, and goes when the pointer leaves; the
// start gives the docked explorer's panel half the height less 30 and
// loads the cursor table; the zoom box shows the applied zoom through
// Timer1.
TEST(WsMainHints, HintWindowCursorsAndStartLayout) {
    QApplication app(argc, argv);
    Harness h;
    ASSERT_EQ(h.db.error(), "");
    WorkspaceCommands cmds;
    cmds.authoringOpen = [](TMainForm&) { return true; };
    // Fit mode is passed as 0 and answered with 66, so the test can tell the zoom answered from
    // the text entered.
    cmds.applyZoom = [](TMainForm&, int z) { return z == 0 ? 66 : z; };
    auto form = h.Form(cmds);
    // The size is set before Start(), which works out the panel height from it: at a height of 700
    // the panel gets 700 / 2 - 30 = 320.
    form->resize(900, 700);
    ASSERT_TRUE(form->Start());
    EXPECT_EQ(form->TopPanel()->height(), form->height() / 2 - 30);
    form->show();
    QApplication::processEvents();

    TBalloonHint* hint = form->HintWindow();
    ASSERT_NE(hint, nullptr);
    QWidget* button = form->SpeedPanel()->widgetForAction(form->SpeedPanel()->actions().first());
    ASSERT_NE(button, nullptr);
    ASSERT_FALSE(button->toolTip().isEmpty());
    // The tool-tip event is sent by hand, so the test does not depend on a real pointer resting on
    // the button.
    QHelpEvent help(QEvent::ToolTip, QPoint(3, 3), button->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(button, &help);
    EXPECT_TRUE(hint->Pause()->isActive());
    EXPECT_EQ(hint->Pause()->interval(), 300);
    EXPECT_FALSE(hint->HintWindow()->isVisible());
    // This keeps the event loop running until the pause timer has fired; a plain check would still
    // find the hint hidden.
    QTRY_VERIFY(hint->HintWindow()->isVisible());
    EXPECT_EQ(hint->HintWindow()->text(), button->toolTip());
    EXPECT_TRUE(hint->HintWindow()->font().bold());
    EXPECT_EQ(hint->HintWindow()->font().pixelSize(), 13);
    EXPECT_EQ(hint->HintWindow()->font().family(), "Times New Roman");
    EXPECT_EQ(hint->HintWindow()->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(hint->HintWindow()->isVisible());

    int count = 0;
    const int* ids = CursorIds(&count);
    EXPECT_EQ(std::vector<int>(ids, ids + count), (std::vector<int>{1, 2, 3, 4, 51, 52, 53}));
    EXPECT_EQ(ScreenCursor(52).shape(), Qt::OpenHandCursor);
    EXPECT_EQ(ScreenCursor(53).shape(), Qt::PointingHandCursor);
    for (int id : {1, 2, 3, 4, 51}) {
        EXPECT_EQ(ScreenCursor(id).shape(), Qt::BitmapCursor) << id;
        EXPECT_FALSE(ScreenCursor(id).pixmap().isNull()) << id;
    }
    // An id outside the table falls back to the arrow.
    EXPECT_EQ(ScreenCursor(7).shape(), Qt::ArrowCursor);
    // The move and copy cursors differ.
    EXPECT_NE(ScreenCursor(1).pixmap().toImage(), ScreenCursor(2).pixmap().toImage());
    // A drag shows the cursor of what it carries, for either action.
    QObject source;
    // The drag is a child of source, so it is declared after it and destroyed first; the other way
    // round, source would try to delete an object on the stack.
    QDrag drag(&source);
    ApplyDragCursor(&drag, 51);
    EXPECT_EQ(drag.dragCursor(Qt::MoveAction).toImage(), ScreenCursor(51).pixmap().toImage());
    EXPECT_EQ(drag.dragCursor(Qt::CopyAction).toImage(), ScreenCursor(51).pixmap().toImage());

    form->FitComboBox()->setCurrentText(QStringLiteral("Fit"));
    form->FitComboBoxEnter();
    // The box changes only when Timer1 fires, hence the wait; "Fit" then gives way to the 66 that
    // applyZoom answered.
    QTRY_COMPARE(form->FitComboBox()->currentText(), QStringLiteral("66"));
    form->close();
}

}  // namespace
