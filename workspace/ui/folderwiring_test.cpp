// The folder wiring on the real engine: each command of the main window and
// of a folder window reaches the window it names (the property window, the
// property editor, the print window, the search dialog and its result
// folder's window).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QMenuBar>
#include <functional>

#include "plat/qt/appservices.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsmsg.h"
#include "workspace/ui/folderwiring.h"
#include "workspace/ui/searchmedia.h"

using namespace tessarin;

namespace {

int argc = 1;
char arg0[] = "folderwiring_test";
char* argv[] = {arg0, nullptr};

// The captions of the menu bar's menus, in order.
QStringList BarMenus(TMainForm& form) {
    QStringList out;
    for (QAction* a : form.menuBar()->actions()) out << a->text();
    return out;
}

// Runs fn on the modal window that opens next and closes it; the class of
// the window seen (the search dialog is freed when its command ends).
QString OnNextModal(const std::function<void(QWidget*)>& fn, const std::function<void()>& open) {
    QString seen;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr) return;
        seen = QString::fromLatin1(w->metaObject()->className());
        fn(w);
        if (w->isVisible()) w->close();
    });
    open();
    return seen;
}

TEST(WsFolderWiring, EveryCommandReachesItsWindow) {
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    TsFolder folder;
    ASSERT_TRUE(InsertFolderRow(db.session(), "Holidays", folder, 80, 100, 3));
    std::string oid;
    ASSERT_TRUE(InsertMediaFromFile(db.session(), folder.FolderId, db.Write("beach.bmp", "x"), "Beach", 0, &oid));
    db.Disconnect();

    FakeServices services;
    LibraryConnector connector(&db.lib());
    FolderWiring wiring;
    WorkspaceCommands c;
    wiring.Install(c);
    c.repairWizard = [](TMainForm&) { return false; };
    TMainForm form(services.Services(), connector, &db.lib(), DbSettings{}, c);
    ASSERT_TRUE(form.Start());
    form.show();
    ASSERT_NE(wiring.PropertyDialog(), nullptr);
    ASSERT_NE(wiring.PropertyEditor(), nullptr);
    ASSERT_NE(wiring.PrintForm(), nullptr);
    ASSERT_EQ(form.FolderList.Count(), 1);
    form.OpenFolderWindow(form.FolderList.At(0));
    TFolder* window = FolderWiring::ActiveFolderWindow(form);
    ASSERT_NE(window, nullptr);
    TDbMediaList& list = *form.FolderList.At(0)->MediaList;
    ASSERT_EQ(list.Count(), 1);
    // The active folder window's "&Media" and "&Edit" join the bar after "&Folder".
    const QStringList merged{"&Folder", "&Media", "&Edit", "&Option", "&Window", "&View", "&Help"};
    EXPECT_EQ(BarMenus(form), merged);

    // The folder's property: the property window, the editor being hidden.
    form.Commands().folderProperty(form);
    EXPECT_TRUE(wiring.PropertyDialog()->isVisible());
    wiring.PropertyDialog()->hide();

    // The medium's property through the main window's command, the
    // editor through the folder window's own command.
    window->Selection().SelectOnly(list.At(0));
    form.Commands().mediaProperty(form);
    EXPECT_TRUE(wiring.PropertyDialog()->isVisible());
    wiring.PropertyDialog()->hide();
    window->PropertyEditorClick();
    EXPECT_TRUE(wiring.PropertyEditor()->isVisible());
    wiring.PropertyEditor()->hide();

    // Print of the selected picture: the print window, modal.
    QWidget* printForm = nullptr;
    QString shown = OnNextModal([&printForm](QWidget* w) { printForm = w; }, [window] { window->PrintClick(); });
    EXPECT_EQ(printForm, wiring.PrintForm());

    // Search: the dialog, then the result folder in a window of its own.
    shown = OnNextModal(
        [](QWidget* w) {
            if (auto* s = qobject_cast<TMedSearch*>(w)) {
                s->Keyword->setText(QStringLiteral("Beach"));
                s->OK->click();
            }
        },
        [&form] { form.Action(QStringLiteral("FolderSearchItem"))->trigger(); });
    EXPECT_EQ(shown, QStringLiteral("tessarin::TMedSearch"));
    EXPECT_EQ(form.SearchFolderList.Count(), 1);
    EXPECT_EQ(form.Mdi()->subWindowList().size(), 2);
    // The search result's window is a folder window too.
    EXPECT_EQ(BarMenus(form), merged);

    // Without a folder window the main menus stand alone.
    form.Mdi()->closeAllSubWindows();
    QApplication::processEvents();
    EXPECT_EQ(BarMenus(form), (QStringList{"&Folder", "&Option", "&Window", "&View", "&Help"}));
    form.close();
}

}  // namespace

namespace {

// "Save &As..." of the main menu on a search result: the title asked, the
// folder stored with its media and moved to the folder list, the window
// retitled and now a stored folder's; after a restart the folder is there
// and its media open.
TEST(WsPropSaveAs, SearchResultStoredAndOpenAfterRestart) {
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    TsFolder folder;
    ASSERT_TRUE(InsertFolderRow(db.session(), "Holidays", folder, 80, 100, 3));
    std::string oid;
    ASSERT_TRUE(InsertMediaFromFile(db.session(), folder.FolderId, db.Write("beach.txt", "sand"), "Beach", 0, &oid));
    db.Disconnect();

    FakeServices services;
    LibraryConnector connector(&db.lib());
    {
        FolderWiring wiring;
        WorkspaceCommands c;
        wiring.Install(c);
        c.repairWizard = [](TMainForm&) { return false; };
        int asked = 0;
        wiring.SaveAsTitle = [&asked](TMainForm&, const TDbFolder&) -> std::optional<QString> {
            return ++asked == 1 ? std::nullopt : std::optional<QString>(QStringLiteral("Beach's finds"));
        };
        TMainForm form(services.Services(), connector, &db.lib(), DbSettings{}, c);
        ASSERT_TRUE(form.Start());
        form.show();
        OnNextModal(
            [](QWidget* w) {
                if (auto* s = qobject_cast<TMedSearch*>(w)) {
                    s->Keyword->setText(QStringLiteral("Beach"));
                    s->OK->click();
                }
            },
            [&form] { form.Action(QStringLiteral("FolderSearchItem"))->trigger(); });
        ASSERT_EQ(form.SearchFolderList.Count(), 1);
        TFolder* window = FolderWiring::ActiveFolderWindow(form);
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->IsStoredFolder());
        QAction* saveAs = form.Action(QStringLiteral("FolderSaveAsItem"));
        ASSERT_TRUE(saveAs->isEnabled());
        saveAs->trigger();  // cancelled: nothing changes
        EXPECT_EQ(form.SearchFolderList.Count(), 1);
        EXPECT_EQ(form.FolderList.Count(), 1);
        saveAs->trigger();
        EXPECT_EQ(form.SearchFolderList.Count(), 0);
        ASSERT_EQ(form.FolderList.Count(), 2);
        EXPECT_EQ(form.FolderList.At(1)->Folder.Title, "Beach's finds");
        EXPECT_TRUE(window->IsStoredFolder());
        EXPECT_EQ(form.Mdi()->activeSubWindow()->windowTitle(), "Beach's finds");
        EXPECT_FALSE(saveAs->isEnabled());
        // The explorer has the folder's node with its medium.
        ASSERT_NE(wiring.Explorer(), nullptr);
        QTreeWidgetItem* node = wiring.Explorer()->FindFolder(form.FolderList.At(1));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->childCount(), 1);
        EXPECT_TRUE(services.messages.Calls().isEmpty());
        form.close();
    }
    TMainForm again(services.Services(), connector, &db.lib(), DbSettings{}, {});
    ASSERT_TRUE(again.Start());
    ASSERT_EQ(again.FolderList.Count(), 2);
    TDbFolder* saved = again.FolderList.At(1);
    EXPECT_EQ(saved->Folder.Title, "Beach's finds");
    ASSERT_EQ(saved->MediaList->Count(), 1);
    EXPECT_EQ(saved->MediaList->At(0)->Media.Title, "Beach");
    EXPECT_EQ(WsDbFixture::Read(saved->MediaList->At(0)->Media.MediaPath), "sand");
    // The searched folder keeps its own medium.
    EXPECT_EQ(again.FolderList.At(0)->MediaList->Count(), 1);
    EXPECT_NE(again.FolderList.At(0)->MediaList->At(0)->Media.OID, saved->MediaList->At(0)->Media.OID);
    again.close();
}

// The main window's print command reaches the print window for the active
// folder window; the property windows' "&Print..." reaches it with Tag 1.
TEST(WsPropPrintCommand, MenuAndPropertyWindowsReachThePrintWindow) {
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    TsFolder folder;
    ASSERT_TRUE(InsertFolderRow(db.session(), "Holidays", folder, 80, 100, 3));
    db.Disconnect();
    FakeServices services;
    LibraryConnector connector(&db.lib());
    FolderWiring wiring;
    WorkspaceCommands c;
    wiring.Install(c);
    c.repairWizard = [](TMainForm&) { return false; };
    TMainForm form(services.Services(), connector, &db.lib(), DbSettings{}, c);
    ASSERT_TRUE(form.Start());
    form.show();
    ASSERT_TRUE(static_cast<bool>(form.Commands().print));
    form.OpenFolderWindow(form.FolderList.At(0));
    int tag = -1;
    QWidget* seen = nullptr;
    OnNextModal([&](QWidget* w) { seen = w; tag = wiring.PrintForm()->Tag; }, [&form] { form.Commands().print(form); });
    EXPECT_EQ(seen, wiring.PrintForm());
    EXPECT_EQ(tag, 2);
    OnNextModal([&](QWidget* w) { seen = w; tag = wiring.PrintForm()->Tag; },
                [&wiring] { wiring.PropertyDialog()->PrintClick(); });
    EXPECT_EQ(seen, wiring.PrintForm());
    EXPECT_EQ(tag, 1);
    EXPECT_EQ(wiring.PrintForm()->Tag, 0);
    form.close();
}

}  // namespace
