// The data-recovery wizard: its pages and buttons, and its cases on the real
// engine in a temporary Windows directory — a new database in a new
// directory, a directory that lacks a database file, a database that was
// moved with its media (also into a directory with an apostrophe), a
// refused directory, the search of fixed drives, Cancel — and the relink
// statement and its clean-up on a scripted library.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "dbutil/include/qvut.h"
#include "plat/qt/appservices.h"
#include "testutil/tutempdir.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsdbstart.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsprofile.h"
#include "workspace/files/drivelist.h"
#include "workspace/ui/repair.h"

namespace fs = std::filesystem;
using namespace tessarin;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

std::string ReadAll(const std::string& path) { return WsDbFixture::Read(path); }

void Touch(const std::string& path) { std::ofstream(path, std::ios::binary) << ""; }

// The program before the wizard: not connected, messages recorded.
struct Program {
    RecordingSink sink;
    DbSession session;
    HENV env = nullptr;
    FakeServices services;
    RepairTarget target;
    Program() {
        session.lib = BoundDbLibrary();
        session.sink = &sink;
        target.session = &session;
        target.env = &env;
        app = services.Services();
    }
    ~Program() { ShutDown(); }
    // Disconnects and shuts the started database down.
    void ShutDown() {
        if (session.lib == nullptr) return;
        if (session.db != nullptr) session.lib->MdbDisconnectDB(session.db, &env);
        session.db = nullptr;
        HENV e = nullptr;
        HDBC h = nullptr;
        if (ConnectDB("ochrel", "SYSADM", "", &e, &h) == 0) TerminateDB(&e, &h);
        if (e != nullptr) ::SQLFreeEnv(e);
    }
    AppServices app;
    AppServices& Services() { return app; }
};

std::vector<DbRow> Rows(DbSession& s, const std::string& sql) {
    std::vector<DbRow> rows;
    DbCall call(s);
    if (call.Open(sql) >= 2) return rows;
    DbRow row;
    while (DbOk(call.Fetch(&row))) rows.push_back(row);
    return rows;
}

// A click where the button takes it: a radio button only on its circle and
// text.
void Click(QAbstractButton* b) {
    if (qobject_cast<QRadioButton*>(b) != nullptr) QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    else QTest::mouseClick(b, Qt::LeftButton);
}

// A drive list of the test's own mounts.
class TestDrives : public TDriveList {
public:
    explicit TestDrives(QList<TDrive> drives) : drives_(std::move(drives)) {}

protected:
    QList<TDrive> ReadDrives() override { return drives_; }

private:
    QList<TDrive> drives_;
};

}  // namespace

TEST(WsMainRepair, EachPageSetsItsButtonsAndBackReturnsToThePreviousChoice) {
    QApplication app(argc, argv);
    TuWinDirScope win;
    Program p;
    TRepair w(nullptr, p.Services(), p.target);
    w.show();
    // At the start: the menu with its first option, OK closes.
    EXPECT_EQ(w.ActivePage(), TRepairPage::Menu);
    EXPECT_TRUE(w.OKBtn->isEnabled());
    EXPECT_FALSE(w.NextBtn->isEnabled());
    EXPECT_FALSE(w.PrevBtn->isEnabled());
    EXPECT_EQ(w.RadioGroup1->checkedId(), 0);

    const struct {
        TRepairPage page;
        const char* name;
        bool next, ok, back, cancel;
        TRepairPage backTo;
    } table[] = {
        {TRepairPage::Menu, "menu", true, true, false, true, TRepairPage::Menu},
        {TRepairPage::UserPath, "UserPath", false, false, true, true, TRepairPage::Menu},
        {TRepairPage::Fixed, "fixed", false, true, false, false, TRepairPage::Fixed},
        {TRepairPage::UserPathError, "UserPathError", false, false, true, true, TRepairPage::UserPath},
        {TRepairPage::NewPath, "NewPath", false, true, true, true, TRepairPage::Menu},
        {TRepairPage::SearchOK, "SearchOK", false, true, false, false, TRepairPage::SearchOK},
        {TRepairPage::SearchError, "SearchError", false, false, true, true, TRepairPage::Menu},
        {TRepairPage::WaitDataSearch, "WaitDataSearch", false, true, true, true, TRepairPage::Menu},
        {TRepairPage::GetSearchError, "GetSearchError", false, false, true, true, TRepairPage::SearchOK},
        {TRepairPage::NewDBError, "NewDBError", false, false, true, true, TRepairPage::NewPath},
    };
    ASSERT_EQ(std::size(table), static_cast<std::size_t>(kRepairPageCount));
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        w.SetActivePage(row.page);
        EXPECT_EQ(w.Notebook1->currentWidget()->objectName().toStdString(), row.name);
        EXPECT_EQ(w.NextBtn->isEnabled(), row.next);
        // UserPath's OK follows its file list, empty here.
        EXPECT_EQ(w.OKBtn->isEnabled(), row.ok);
        EXPECT_EQ(w.PrevBtn->isEnabled(), row.back);
        EXPECT_EQ(w.CanBtn->isEnabled(), row.cancel);
        // Escape gives up only where Cancel may.
        if (!row.cancel) {
            QTest::keyClick(&w, Qt::Key_Escape);
            EXPECT_TRUE(w.isVisible());
        }
        if (row.back) {
            Click(w.PrevBtn);
            EXPECT_EQ(w.ActivePage(), row.backTo);
        }
    }

    // Option 2 wants Next; back on the menu both are on, OK does nothing
    // with option 2 and Next leads to UserPath.
    w.SetActivePage(TRepairPage::Menu);
    Click(w.RadioGroup1->button(2));
    EXPECT_FALSE(w.OKBtn->isEnabled());
    EXPECT_TRUE(w.NextBtn->isEnabled());
    Click(w.NextBtn);
    ASSERT_EQ(w.ActivePage(), TRepairPage::UserPath);
    Click(w.PrevBtn);
    EXPECT_TRUE(w.OKBtn->isEnabled());
    EXPECT_TRUE(w.NextBtn->isEnabled());
    Click(w.OKBtn);
    EXPECT_EQ(w.ActivePage(), TRepairPage::Menu);
    EXPECT_EQ(w.result(), 0);  // still open
    Click(w.NextBtn);
    EXPECT_EQ(w.ActivePage(), TRepairPage::UserPath);
}

// Every case starts from a program that cannot connect: its database, with
// one stored medium, was moved from the Windows directory into movedTo (its
// file objects into movedTo/folder).
TEST(WsMainRepair, WizardCasesOnTheRealEngine) {
    QApplication app(argc, argv);
    BuildMessageList();
    struct Case {
        const char* name;
        int option;           // 1 new database, 2 the user names the directory
        std::string movedTo;  // below the Windows directory
        std::string chosen;   // the directory chosen, below the Windows directory
        std::function<void(const std::string& chosen)> prepare;
        TRepairPage expect;
        bool connected;
        bool message;  // a message was shown
    };
    const auto mkdirOnly = [](const std::string& d) { fs::create_directories(d); };
    const auto partial = [](const std::string& d) {
        fs::create_directories(d);
        Touch(d + "/ochrel.db");
        Touch(d + "/ochrel.jnl");
    };
    const std::vector<Case> cases = {
        {"option 1: a new database in a new directory", 1, "orig", "new", mkdirOnly, TRepairPage::Fixed, true,
         false},
        {"option 1 over the moved database is refused", 1, "orig", "orig", nullptr, TRepairPage::NewDBError, false,
         true},
        {"option 1 in a directory with a blank is refused", 1, "orig", "with blank", mkdirOnly,
         TRepairPage::NewDBError, false, true},
        {"option 2: a directory lacking ochrel.bb", 2, "orig", "part", partial, TRepairPage::UserPathError, false,
         false},
        {"option 2: the moved database with its media", 2, "orig", "orig", nullptr, TRepairPage::Fixed, true, false},
        // The engine takes no apostrophe in a file-object path: refused
        // before anything is written.
        {"option 2: a moved database in a directory with an apostrophe", 2, "it's", "it's", nullptr,
         TRepairPage::UserPathError, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WsDbFixture db;
        ASSERT_EQ(db.error(), "");
        const std::string win = db.dir();
        const std::string original = db.Write("clip.txt", "the stored medium");
        std::string oid;
        ASSERT_TRUE(InsertMediaFromFile(db.session(), "1", original, "clip", 1000, &oid));
        ASSERT_TRUE(db.Shutdown());
        const std::string moved = win + "/" + c.movedTo;
        fs::create_directories(moved + "/folder");
        // The engine names its files in upper case (OCHREL.DB and so on).
        for (const auto& e : fs::directory_iterator(win)) {
            const std::string file = e.path().filename().string();
            if (QString::fromStdString(file).startsWith(QStringLiteral("ochrel."), Qt::CaseInsensitive))
                fs::rename(e.path(), moved + "/" + file);
        }
        for (const auto& e : fs::directory_iterator(db.foDir()))
            fs::rename(e.path(), moved + "/folder/" + e.path().filename().string());
        const std::string chosen = win + "/" + c.chosen;
        if (c.prepare) c.prepare(chosen);
        const std::string configBefore = ReadAll(db.configFile());

        Program p;
        // The start's connect fails: the files are gone.
        ASSERT_NE(p.session.lib->MdbConnectDB(&p.session.db, "ochrel", "SYSADM", "", &p.env), 0);
        p.session.db = nullptr;
        TRepair w(nullptr, p.Services(), p.target);
        w.show();
        Click(w.RadioGroup1->button(c.option));
        if (c.option == 1) {
            Click(w.OKBtn);
            ASSERT_EQ(w.ActivePage(), TRepairPage::NewPath);
            w.SetNewPathDir(QString::fromStdString(chosen));
        } else {
            Click(w.NextBtn);
            ASSERT_EQ(w.ActivePage(), TRepairPage::UserPath);
            // The directory chooser answers the chosen directory.
            p.services.dialogs.QueueAnswer(QString::fromStdString(chosen));
            Click(w.UserPathBrowse);
            EXPECT_EQ(w.PathName->text().toStdString(), chosen);
            EXPECT_GE(w.FileListBox1->count(), 2);
            ASSERT_TRUE(w.OKBtn->isEnabled());
        }
        Click(w.OKBtn);
        EXPECT_EQ(RepairPageName(w.ActivePage()), std::string(RepairPageName(c.expect)));
        EXPECT_EQ(p.session.db != nullptr, c.connected);
        EXPECT_EQ(!p.sink.shown.empty(), c.message) << (p.sink.shown.empty() ? "" : p.sink.shown[0].text);
        const std::string ini = db.configFile();
        if (!c.connected) {
            // Refused before anything was written; the files stay.
            EXPECT_EQ(ReadAll(ini), configBefore);
            EXPECT_TRUE(HasDatabaseFiles(moved, "ochrel"));
            continue;
        }
        EXPECT_EQ(ReadProfileKey(ini, "ochrel", "DB_DBDIR").value_or(""), chosen);
        EXPECT_EQ(ReadProfileKey(ini, "ochrel", "DB_FODIR").value_or(""), chosen + "/folder");
        EXPECT_EQ(ReadProfileKey(ini, "ochrel", "DB_USRFO").value_or(""), "1");
        if (c.option == 1) {
            EXPECT_TRUE(HasDatabaseFiles(chosen, "ochrel"));
            EXPECT_EQ(ReadProfileKey(ini, "ochrel", "DB_JnlSz").value_or(""), "500");
            EXPECT_EQ(ReadProfileKey(ini, "ochrel", "DB_SECUR").value_or(""), "0");
            EXPECT_EQ(ReadProfileKey(ini, "ochrel", "DB_USRID").value_or(""), "SYSADM");
            // Both tables, empty; the start then adds Folder's index.
            EXPECT_EQ(Rows(p.session, "select count(*) from Folder").at(0).at(0), "0");
            EXPECT_EQ(Rows(p.session, "select count(*) from MediaData").at(0).at(0), "0");
            EXPECT_FALSE(FolderHasIndexColumn(p.session));
            EXPECT_TRUE(AddFolderIndexColumn(p.session));
            EXPECT_TRUE(FolderHasIndexColumn(p.session));
            // The moved database is untouched.
            EXPECT_TRUE(HasDatabaseFiles(moved, "ochrel"));
        } else {
            std::string path;
            ASSERT_TRUE(GetMediaFileName(p.session, oid, &path));
            EXPECT_EQ(path.rfind(chosen + "/folder/", 0), 0u) << path;
            const std::string back = win + "/back.txt";
            ASSERT_TRUE(ReadMediaToFile(p.session, back, oid));
            EXPECT_EQ(ReadAll(back), "the stored medium");
        }
        Click(w.OKBtn);
        EXPECT_EQ(w.result(), QDialog::Accepted);
    }
}

TEST(WsMainRepair, CancelEndsTheWizardAndWritesNothing) {
    QApplication app(argc, argv);
    TuWinDirScope win;
    const std::string ini = win.dir().write("qvconfig.ini", "[ochrel]\nDB_DBDIR = /nowhere\n");
    Program p;
    {
        TRepair w(nullptr, p.Services(), p.target);
        w.show();
        Click(w.CanBtn);
        EXPECT_EQ(w.result(), QDialog::Rejected);
    }
    {
        // Option 0 and OK give up the same way.
        TRepair w(nullptr, p.Services(), p.target);
        w.show();
        Click(w.OKBtn);
        EXPECT_EQ(w.result(), QDialog::Rejected);
    }
    // The modal run as the start calls it.
    QTimer::singleShot(0, [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* w = qobject_cast<TRepair*>(top)) w->CanBtn->click();
    });
    EXPECT_FALSE(RunRepairWizard(nullptr, p.Services(), p.session, p.env, p.target.settings));
    EXPECT_EQ(p.session.db, nullptr);
    EXPECT_EQ(ReadAll(ini), "[ochrel]\nDB_DBDIR = /nowhere\n");
    EXPECT_TRUE(p.sink.shown.empty());
}

// The search walks the fixed drives only, lists every copy's full path,
// and OK relinks the selected one: here files that are no database, so
// the connect fails and the wizard says so.
TEST(WsMainRepair, SearchListsEveryCopyOnFixedDrivesAndUsesTheSelectedOne) {
    QApplication app(argc, argv);
    TuWinDirScope win;
    TuTempDir other;
    const std::string root = win.dir().path();
    const auto copy = [](const std::string& d, std::initializer_list<const char*> exts) {
        fs::create_directories(d);
        for (const char* e : exts) Touch(d + "/ochrel" + e);
    };
    copy(root + "/a", {".db", ".bb", ".jnl"});
    copy(root + "/b/c", {".db", ".bb", ".jnl"});
    copy(root + "/d", {".db", ".bb"});          // no journal: not a database
    copy(other.path(), {".db", ".bb", ".jnl"});  // on a RAM disk: not searched
    QList<TDrive> drives = {{QString::fromStdString(root), "ext4", "/dev/sda1"},
                            {QString::fromStdString(other.path()), "tmpfs", "tmpfs"}};

    Program p;
    TRepair w(nullptr, p.Services(), p.target, std::make_unique<TestDrives>(drives));
    w.show();
    Click(w.RadioGroup1->button(3));
    Click(w.OKBtn);
    ASSERT_EQ(w.ActivePage(), TRepairPage::WaitDataSearch);
    Click(w.OKBtn);
    ASSERT_EQ(w.ActivePage(), TRepairPage::SearchOK);
    EXPECT_EQ(w.FoundCount(), 2);
    QStringList listed;
    for (int i = 0; i < w.SearchList->count(); ++i) listed << w.SearchList->item(i)->text();
    listed.sort();
    EXPECT_EQ(listed, QStringList({QString::fromStdString(root + "/a/ochrel.db"),
                                   QString::fromStdString(root + "/b/c/ochrel.db")}));
    EXPECT_EQ(w.SearchList->currentRow(), 0);

    const int pick = w.SearchList->item(0)->text().contains(QStringLiteral("/b/c/")) ? 0 : 1;
    w.SearchList->setCurrentRow(pick);
    Click(w.OKBtn);
    EXPECT_EQ(w.ActivePage(), TRepairPage::GetSearchError);
    EXPECT_EQ(p.session.db, nullptr);
    ASSERT_FALSE(p.sink.shown.empty());
    EXPECT_EQ(p.sink.shown.back().id, 5014);
    EXPECT_EQ(ReadProfileKey(QvConfigPath(), "ochrel", "DB_DBDIR").value_or(""), root + "/b/c");
    Click(w.PrevBtn);
    EXPECT_EQ(w.ActivePage(), TRepairPage::SearchOK);

    // Nothing to find: SearchError, and Back returns to the menu.
    fs::remove_all(root + "/a");
    fs::remove_all(root + "/b");
    w.SetActivePage(TRepairPage::WaitDataSearch);
    Click(w.OKBtn);
    EXPECT_EQ(w.ActivePage(), TRepairPage::SearchError);
    EXPECT_EQ(w.FoundCount(), 0);
    Click(w.PrevBtn);
    EXPECT_EQ(w.ActivePage(), TRepairPage::Menu);
}

TEST(WsMainRepair, DirectoriesTheConfigurationCannotHoldAreRefused) {
    EXPECT_EQ(RepairFoDir("/"), "/folder");
    EXPECT_EQ(RepairFoDir("/data/"), "/data/folder");
    EXPECT_EQ(RepairFoDir("/data"), "/data/folder");
    // DB_FODIR has at most 66 characters: the directory at most 59.
    for (const std::string& ok : std::vector<std::string>{"/", "/data/x-y.z", "/" + std::string(58, 'x')})
        EXPECT_EQ(RepairDirectoryProblem(ok), "") << ok;
    for (const std::string& bad : std::vector<std::string>{"", "data", "/a b", "/a\tb", "/a,b", "/a;b", "/a=b",
                                                           "/a[b]", "/a\nb", "/it's", "/" + std::string(59, 'x')})
        EXPECT_NE(RepairDirectoryProblem(bad), "") << bad;
}

// The keys of a new database keep a configured DB_SECUR.
TEST(WsMainRepair, NewDatabaseKeysKeepTheConfiguredSecurity) {
    BuildMessageList();
    TuWinDirScope win;
    RecordingSink sink;
    DbSession s;
    s.sink = &sink;
    HENV env = nullptr;
    RepairTarget t{&s, &env, {}};
    const std::string dir = win.dir().path() + "/db";
    fs::create_directories(dir);
    win.dir().write("qvconfig.ini", "[ochrel]\nDB_SECUR = 1\n");
    ASSERT_TRUE(WriteRepairKeys(t, dir, true));
    EXPECT_EQ(ReadProfileKey(QvConfigPath(), "ochrel", "DB_SECUR").value_or(""), "1");
    EXPECT_TRUE(fs::is_directory(dir + "/folder"));
    // A file where the file-object directory belongs: 3003 + its path.
    const std::string dir2 = win.dir().path() + "/db2";
    fs::create_directories(dir2);
    Touch(dir2 + "/folder");
    EXPECT_FALSE(WriteRepairKeys(t, dir2, false));
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text, "Create directory failed!" + dir2 + "/folder");
}

// The relink statement quotes both directories (a stored path may hold an
// apostrophe), and a relink that fails
// disconnects what it connected and shuts down the database it started; a
// live connection is not made again.
TEST(WsMainRepair, RelinkQuotesItsDirectoriesAndUndoesItsConnectionOnFailure) {
    TuWinDirScope win;
    ScriptedDb lib;
    RecordingSink sink;
    DbSession s;
    s.lib = &lib;
    s.sink = &sink;
    HENV env = nullptr;
    RepairTarget t{&s, &env, {}};
    const std::string dir = win.dir().path() + "/moved";
    fs::create_directories(dir);
    const std::string move = "ExecSQL move file object '/old/x''y/' to '" + win.dir().path() + "/moved/folder/'";

    FakeStatement select;
    select.rows = {{"/old/x'y/ZZ000001.FOB"}};
    FakeStatement failed;
    failed.open = -1;  // the engine's refusal, as the real library answers it
    lib.script = {select, failed};
    EXPECT_FALSE(RelinkMediaFiles(t, dir));
    EXPECT_EQ(s.db, nullptr);
    std::vector<std::string> sent = lib.Sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), move), sent.end());
    // Disconnected, and the started database shut down through a plain
    // connection of its own.
    const std::vector<std::string> undo = {"MdbDisconnectDB", "ConnectDB ochrel", "TerminateDB"};
    ASSERT_GE(lib.log.size(), undo.size());
    EXPECT_EQ(std::vector<std::string>(lib.log.end() - 3, lib.log.end()), undo);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].id, 5009);

    // A login that may not shut the database down still ends its own
    // connection.
    lib.terminate = -1;
    lib.script = {select, failed};
    lib.log.clear();
    EXPECT_FALSE(RelinkMediaFiles(t, dir));
    EXPECT_EQ(lib.log.back(), "DisconnectDB");
    lib.terminate = 0;

    lib.script = {select, FakeStatement{}};
    lib.log.clear();
    EXPECT_TRUE(RelinkMediaFiles(t, dir));
    EXPECT_NE(s.db, nullptr);
    lib.script = {FakeStatement{}};
    lib.log.clear();
    EXPECT_TRUE(RelinkMediaFiles(t, dir));  // no media: no move
    EXPECT_EQ(std::count(lib.log.begin(), lib.log.end(), "MdbConnectDB ochrel"), 0);
}

// A relink that fails after it connected shuts the database it started
// down: the retry on another copy reaches that copy's files, not the first
// directory's database still running in the process.
TEST(WsMainRepair, ARetryAfterAFailedRelinkReachesTheNewDirectory) {
    QApplication app(argc, argv);
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    const std::string win = db.dir();
    const std::string original = db.Write("clip.txt", "the stored medium");
    std::string oid;
    ASSERT_TRUE(InsertMediaFromFile(db.session(), "1", original, "clip", 1000, &oid));
    ASSERT_TRUE(db.Shutdown());
    const std::string good = win + "/good", broken = win + "/broken";
    for (const std::string& d : {good, broken}) {
        fs::create_directories(d + "/folder");
        for (const auto& e : fs::directory_iterator(win))
            if (QString::fromStdString(e.path().filename().string()).startsWith(QStringLiteral("ochrel."),
                                                                                 Qt::CaseInsensitive))
                fs::copy_file(e.path(), d + "/" + e.path().filename().string());
        for (const auto& e : fs::directory_iterator(db.foDir()))
            fs::copy_file(e.path(), d + "/folder/" + e.path().filename().string());
    }
    {
        // The broken copy has lost its media table.
        Program prep;
        ASSERT_TRUE(WriteRepairKeys(prep.target, broken, false));
        ASSERT_EQ(prep.session.lib->MdbConnectDB(&prep.session.db, "ochrel", "SYSADM", "", &prep.env), 0);
        ASSERT_LT(DbExec(prep.session, "drop table MediaData"), 2);
    }  // disconnected and shut down

    Program p;
    EXPECT_FALSE(RelinkMediaFiles(p.target, broken));
    EXPECT_EQ(p.session.db, nullptr);
    ASSERT_EQ(p.sink.shown.size(), 1u);
    EXPECT_EQ(p.sink.shown[0].id, 5008);
    ASSERT_TRUE(RelinkMediaFiles(p.target, good)) << (p.sink.shown.size() > 1 ? p.sink.shown[1].text : "");
    ASSERT_NE(p.session.db, nullptr);
    EXPECT_EQ(Rows(p.session, "select count(*) from MediaData").at(0).at(0), "1");
    std::string path;
    ASSERT_TRUE(GetMediaFileName(p.session, oid, &path));
    EXPECT_EQ(path.rfind(good + "/folder/", 0), 0u) << path;
}
