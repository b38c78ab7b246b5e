// Adding media to a folder window on the real engine in a temporary
// Windows directory: the batch's checks (empty file skipped, text over the
// limit stops, unknown types by association), the import dialog, shell
// drops of directories with their questions, keys and rows after a
// restart, and a failed upload that leaves no panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QUrl>

#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"
#include "workspace/ui/addmedia.h"
#include "workspace/ui/childwin.h"

using namespace tessarin;

namespace {

// QApplication keeps a reference to argc and uses argv for its whole life, so these have static
// storage and not that of a function.
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};
// Qt allows one application object per process, so the tests share this one. It is created on
// first use and deliberately not deleted, which keeps it alive for as long as anything might need
// it.
QApplication* App() {
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Returns the bytes of a complete 40 x 30 image file in one colour, encoded in memory, ready to be
// written under a name of the test's choice.
std::string Picture(QColor c, const char* format) {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(c);
    QByteArray d;
    QBuffer b(&d);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return d.toStdString();
}

// The order of the members matters. appFirst comes first because widgets such as area need the
// application to exist. Destruction runs backwards, so area and the folder windows in it go before
// the folders, tables and database that they use.
struct Env {
    struct AppFirst {
        AppFirst() { App(); }
    } appFirst;
    WsDbFixture db;
    QtImageCodec codec;
    FakeMessageService messages;
    FakeDialogService dialogs;
    FakeShellService shell;
    TempDir temp;
    AppServices services;
    MediaPanelContext ctx;
    std::unique_ptr<DbFolderTables> tables;
    std::unique_ptr<TDbFolderList> folders;
    TsFolder folder;
    QMdiArea area;
    std::vector<std::string> treeAdds;  // titles handed to the explorer

    Env() {
        BuildMessageList();
        services.messages = &messages;
        services.dialogs = &dialogs;
        services.images = &codec;
        services.shell = &shell;
        services.temp = &temp;
        ctx.services = &services;
        ctx.session = &db.session();
        tables = std::make_unique<DbFolderTables>(db.session());
        area.resize(640, 480);
    }
    // InsertFolderRow fills in folder, whose FolderId Load uses to find the row; the three numbers
    // must match those given to FillList.
    bool MakeFolder() { return InsertFolderRow(db.session(), "Inbox", folder, 80, 100, 3); }
    // Reads the folder afresh from the database, as a restart would. The old list is freed first,
    // so earlier TDbFolder pointers become invalid, and a window opened on one of them must be
    // deleted before this is called.
    TDbFolder* Load() {
        folders.reset();
        folders = std::make_unique<TDbFolderList>(*tables);
        if (!folders->FillList(80, 100, 3)) return nullptr;
        return folders->FindByFolderId(folder.FolderId);
    }
    // The returned window belongs to its sub window, so the tests close it by deleting
    // w->parentWidget(). Events are processed once so that the window is really shown before a
    // test looks at its panels.
    TFolder* Open(TDbFolder& f) {
        FolderWindowHooks hooks;
        hooks.addToTree = [this](TDbFolder&, TDbMedia& m) { treeAdds.push_back(m.Media.Title); };
        TFolder* w = TFolder::Create(nullptr, f, ctx, hooks);
        QMdiSubWindow* sub = area.addSubWindow(w);
        sub->resize(400, 300);
        area.show();
        sub->show();
        QApplication::processEvents();
        return w;
    }
    // Writes the file and gives its path, so a call can stand directly in a list of files to
    // import; the name may contain a subdirectory that exists.
    QString File(const std::string& name, const std::string& content) const {
        return QString::fromStdString(db.Write(name, content));
    }
    QStringList Texts() const {
        QStringList out;
        for (const auto& c : messages.Calls()) out.append(c.text);
        return out;
    }
};

// "title:type@key" of every medium of the folder, in order.
std::string Rows(const TDbFolder& f) {
    // The key is cut to a whole number, so a difference in its fraction would not show here.
    std::string out;
    for (const TDbMediaRef& m : f.MediaList->Items())
        out += (out.empty() ? "" : ",") + m->Media.Title + ":" + std::to_string(m->Media.MediaType) + "@" +
               std::to_string(static_cast<int>(m->Media.Index));
    return out;
}

class WsImportEngine : public ::testing::Test {};

TEST_F(WsImportEngine, BatchSkipsAnEmptyFileAndStopsAtTextOverTheLimit) {
    Env env;
    ASSERT_EQ(env.db.error(), "");
    ASSERT_TRUE(env.MakeFolder());
    TDbFolder* f = env.Load();
    ASSERT_NE(f, nullptr);
    TFolder* w = env.Open(*f);
    const QString empty = env.File("empty.bmp", "");
    // The two text files sit on either side of the limit: 33000 bytes go in, 33001 stop the batch.
    // c.png is a good picture and is missing from the rows only because the batch never reaches
    // it.
    const int n = w->ImportBatch({env.File("a.bmp", Picture(Qt::red, "BMP")), empty,
                                  env.File("limit.txt", std::string(33000, 't')),
                                  env.File("over.txt", std::string(33001, 't')),
                                  env.File("c.png", Picture(Qt::blue, "PNG"))});
    // a.bmp and limit.txt count; the empty file neither counts nor stops the batch.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(env.Texts(), QStringList({"Unable to insert empty file:" + empty,
                                        "Unable to load text file that exceeds 32k in size!"}));
    // The first medium of an empty folder gets 1000; the new ones are
    // shown, the last is the only selection, the explorer got each.
    EXPECT_EQ(Rows(*f), "a.bmp:1@1000,limit.txt:99@2000");
    for (const TDbMediaRef& m : f->MediaList->Items()) {
        ASSERT_NE(PanelOf(*m), nullptr);
        EXPECT_TRUE(PanelOf(*m)->isVisibleTo(w->Canvas()));
    }
    ASSERT_EQ(w->SelList().Count(), 1);
    EXPECT_EQ(w->SelList().Last()->Media.Title, "limit.txt");
    EXPECT_EQ(env.treeAdds, (std::vector<std::string>{"a.bmp", "limit.txt"}));
    EXPECT_TRUE(w->Hint().contains(QStringLiteral("2 Media")));
    EXPECT_FALSE(f->MediaList->At(0)->Media.NailPath.empty());  // the picture got its thumbnail

    // The rows hold the same, and the stored text is the file's.
    delete w->parentWidget();
    TDbFolder* again = env.Load();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Rows(*again), "a.bmp:1@1000,limit.txt:99@2000");
    // Read through the stored path, this shows that the text was kept whole at exactly the limit.
    EXPECT_EQ(WsDbFixture::Read(again->MediaList->At(1)->Media.MediaPath), std::string(33000, 't'));
}

TEST_F(WsImportEngine, UnknownTypesFollowTheAssociation) {
    Env env;
    ASSERT_TRUE(env.MakeFolder());
    TDbFolder* f = env.Load();
    ASSERT_NE(f, nullptr);
    TFolder* w = env.Open(*f);
    // The fake shell looks types up by extension, so .doc has an application while .xyz has none.
    env.shell.SetAssociation(QStringLiteral("doc"), QStringLiteral("writer.desktop"));
    // Associated: an OLE medium without a question.
    EXPECT_TRUE(w->ImportFile(env.File("letter.doc", "words")));
    EXPECT_TRUE(env.messages.Calls().isEmpty());
    // Not associated, Yes: a text medium, and so in its row.
    env.messages.QueueAnswer(PL_IDYES);
    EXPECT_TRUE(w->ImportFile(env.File("notes.xyz", "plain")));
    // Not associated, No: the batch stops there.
    env.messages.QueueAnswer(PL_IDNO);
    // after.bmp would import without trouble; the count of 0 shows that the No kept the batch from
    // reaching it.
    EXPECT_EQ(w->ImportBatch({env.File("other.xyz", "x"), env.File("after.bmp", Picture(Qt::green, "BMP"))}), 0);
    // One question each for notes.xyz and other.xyz, and none for letter.doc.
    EXPECT_EQ(env.Texts(), QStringList(2, "Application not associtated. Do you want to import as text?"));
    EXPECT_EQ(Rows(*f), "letter.doc:300@1000,notes.xyz:99@2000");
    // Load frees the folder this window shows, so the window goes first.
    delete w->parentWidget();
    TDbFolder* again = env.Load();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Rows(*again), "letter.doc:300@1000,notes.xyz:99@2000");
}

TEST_F(WsImportEngine, ImportDialogAppendsTheChosenFilesInOrder) {
    Env env;
    ASSERT_TRUE(env.MakeFolder());
    // An existing key that is no multiple of 1000 shows that new keys are counted from the last
    // one: 2500 leads to 3500 and 4500, not to 3000.
    ASSERT_TRUE(InsertMediaFromFile(env.db.session(), env.folder.FolderId,
                                    env.db.Write("old.bmp", Picture(Qt::gray, "BMP")), "old.bmp", 2500, nullptr));
    TDbFolder* f = env.Load();
    ASSERT_NE(f, nullptr);
    TFolder* w = env.Open(*f);
    // The fake dialog takes several chosen files as one answer, separated by line breaks.
    env.dialogs.QueueAnswer(env.File("x.bmp", Picture(Qt::red, "BMP")) + "\n" +
                            env.File("y.jpg", Picture(Qt::blue, "JPEG")));
    w->Action(QStringLiteral("MediaInsertItem"))->trigger();
    ASSERT_EQ(env.dialogs.Calls().size(), 1);
    EXPECT_EQ(env.dialogs.Calls()[0].title, "Import Media");
    // kImportFilter is written with bars and semicolons; the recorded call holds it in Qt's form,
    // with the patterns in brackets and separated by spaces.
    EXPECT_TRUE(env.dialogs.Calls()[0].filter.startsWith("MultimediaFiles (*.AVI *.MID"));
    EXPECT_EQ(Rows(*f), "old.bmp:1@2500,x.bmp:1@3500,y.jpg:3@4500");
    // Cancelled: nothing changes.
    w->Action(QStringLiteral("MediaInsertItem"))->trigger();
    EXPECT_EQ(f->MediaList->Count(), 3);
    EXPECT_TRUE(env.messages.Calls().isEmpty());
}

TEST_F(WsImportEngine, DroppedDirectoriesImportOnlyTheYesDirectories) {
    Env env;
    ASSERT_TRUE(env.MakeFolder());
    TDbFolder* f = env.Load();
    ASSERT_NE(f, nullptr);
    TFolder* w = env.Open(*f);
    const QString top = QString::fromStdString(env.db.dir()) + "/drop";
    QDir().mkpath(top + "/one");
    QDir().mkpath(top + "/two");
    env.File("drop/top.bmp", Picture(Qt::red, "BMP"));
    env.File("drop/one/in-one.bmp", Picture(Qt::green, "BMP"));
    env.File("drop/two/in-two.bmp", Picture(Qt::blue, "BMP"));
    // Its directory is answered with Yes below, yet the file is missing from the expected rows:
    // hidden files are not collected.
    env.File("drop/.hidden.bmp", Picture(Qt::blue, "BMP"));
    const QString loose = env.File("loose.bmp", Picture(Qt::gray, "BMP"));

    // Cancel at the second question: nothing, not even the loose file.
    env.messages.QueueAnswer(PL_IDYES);
    env.messages.QueueAnswer(PL_IDCANCEL);
    // The questions come before any import, so a Cancel at the second one also drops the loose
    // file and the directory already agreed to.
    EXPECT_FALSE(w->DropFiles({loose, top}));
    EXPECT_EQ(f->MediaList->Count(), 0);

    // Yes, No, Yes through a real drop event carrying the shell's URLs.
    for (int a : {PL_IDYES, PL_IDNO, PL_IDYES}) env.messages.QueueAnswer(a);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(loose), QUrl::fromLocalFile(top)});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drop reaches only the target that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // A scroll area gets its drag and drop events through its viewport, so they are sent there and
    // not to the window itself.
    QApplication::sendEvent(w->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QApplication::sendEvent(w->viewport(), &drop);
    const QString ask = "Are you sure you want to insert all the files from";
    // The first two texts belong to the cancelled drop. In the second drop the No for one leaves
    // out in-one.bmp alone, and the question for two still follows.
    EXPECT_EQ(env.Texts().mid(2), QStringList({ask + top + " ?", ask + top + "/one ?", ask + top + "/two ?"}));
    // The flags also carry the icon, so the mask leaves only the choice of buttons.
    for (const auto& c : env.messages.Calls()) EXPECT_EQ(c.flags & 0x0F, kMbYesNoCancel);
    EXPECT_EQ(Rows(*f), "loose.bmp:1@1000,top.bmp:1@2000,in-two.bmp:1@3000");
}

TEST_F(WsImportEngine, AFailedUploadLeavesNoPanel) {
    Env env;
    ASSERT_TRUE(env.MakeFolder());
    TDbFolder* f = env.Load();
    ASSERT_NE(f, nullptr);
    TFolder* w = env.Open(*f);
    // The connection is cut after the window is open, so both files pass the checks on disk and
    // the failure comes from the insert itself. The batch then ends at a.bmp.
    ASSERT_TRUE(env.db.Disconnect());
    EXPECT_EQ(w->ImportBatch({env.File("a.bmp", Picture(Qt::red, "BMP")), env.File("b.bmp", Picture(Qt::red, "BMP"))}),
              0);
    EXPECT_EQ(f->MediaList->Count(), 0);
    EXPECT_TRUE(env.treeAdds.empty());
    EXPECT_EQ(w->SelList().Count(), 0);
}

// The other import commands: a picture from the clipboard through the
// batch (nothing without one), and scanning, for which there is no device.
TEST(WsImportCommands, ClipboardPictureAndAcquire) {
    Env env;
    ASSERT_TRUE(env.MakeFolder());
    TDbFolder* f = env.Load();
    ASSERT_NE(f, nullptr);
    TFolder* w = env.Open(*f);
    QClipboard* clip = QGuiApplication::clipboard();
    // Clears whatever the clipboard held before, so the first command really finds no picture.
    clip->clear();
    w->Action(QStringLiteral("MediaInsertClipItem"))->trigger();
    EXPECT_EQ(f->MediaList->Count(), 0);
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    clip->setImage(picture);
    if (clip->image().isNull()) GTEST_SKIP() << "no clipboard on this platform";
    w->Action(QStringLiteral("MediaInsertClipItem"))->trigger();
    // The second paste overwrites the same temporary file, yet it makes a medium of its own with
    // the next key, 2000.
    w->Action(QStringLiteral("MediaInsertClipItem"))->trigger();
    EXPECT_EQ(Rows(*f), "_clipfile.bmp:1@1000,_clipfile.bmp:1@2000");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(env.db.tempPath() + "_clipfile.bmp")));
    EXPECT_EQ(env.treeAdds, (std::vector<std::string>{"_clipfile.bmp", "_clipfile.bmp"}));
    // The stored picture is the clipboard's.
    QImage stored;
    // MediaPath is the stored copy and not the temporary file, so this checks what the import
    // kept.
    ASSERT_TRUE(stored.load(QString::fromStdString(f->MediaList->At(0)->Media.MediaPath), "BMP"));
    EXPECT_EQ(stored.pixelColor(5, 5), QColor(Qt::magenta));
    EXPECT_TRUE(env.messages.Calls().isEmpty());

    w->Action(QStringLiteral("Acquire1"))->trigger();
    EXPECT_EQ(env.Texts(), QStringList{"Capture card not found!"});
    // Acquiring only shows its message; the two pasted media remain the whole folder.
    EXPECT_EQ(f->MediaList->Count(), 2);
}

}  // namespace
