// The folder explorer and the moves and copies of media, in the program as
// it is wired (main window, folder windows, explorer) on the real engine in
// a temporary Windows directory: renaming, sorting and importing in the
// explorer with the rows they write; drops onto a folder window at the
// insertion marker (the batch's order, the refused drags, a search
// result's panel); the explorer's drags; copies that survive their source;
// cut and paste across a restart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include "plat/qt/appservices.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsmsg.h"
#include "workspace/ui/fdexplor.h"
#include "workspace/ui/folderwiring.h"
#include "workspace/ui/mediagrid.h"
#include "workspace/ui/pptdialog.h"

using namespace tessarin;

namespace {

int argc = 1;
char arg0[] = "fdexplor_test";
char* argv[] = {arg0, nullptr};

void EnsureApp() {
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    BuildMessageList();
}

// The program on the fixture's database: started, shown, closed at the end.
struct Program {
    explicit Program(WsDbFixture& db) : connector(&db.lib()) {
        wiring.Install(commands);
        commands.repairWizard = [](TMainForm&) { return false; };
        commands.newFolderDialog = [](TMainForm&) -> std::optional<NewFolderAnswer> {
            return NewFolderAnswer{QStringLiteral("Fresh"), QString(), false};
        };
        form = std::make_unique<TMainForm>(services.Services(), connector, &db.lib(), DbSettings{}, commands);
        started = form->Start();
        form->resize(900, 700);
        form->show();
        QApplication::processEvents();
    }
    ~Program() {
        if (form) form->close();
        form.reset();
    }
    TFolderdExplorer& Explorer() const { return *wiring.Explorer(); }
    TDbFolder* Folder(const std::string& title) const {
        for (int i = 0; i < form->FolderList.Count(); ++i)
            if (form->FolderList.At(i)->Folder.Title == title) return form->FolderList.At(i);
        return nullptr;
    }
    TFolder* Open(TDbFolder* f) const {
        form->OpenFolderWindow(f);
        QApplication::processEvents();
        auto* w = dynamic_cast<TFolder*>(f->MediaList->Window);
        if (w != nullptr)
            if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->resize(400, 300);
        QApplication::processEvents();
        return w;
    }
    TDbMediaRef Medium(TDbFolder* f, const std::string& title) const {
        for (const TDbMediaRef& m : f->MediaList->Items())
            if (m->Media.Title == title) return m;
        return nullptr;
    }
    QStringList Messages() const {
        QStringList out;
        for (const auto& c : services.messages.Calls()) out << c.text;
        return out;
    }

    FakeServices services;
    LibraryConnector connector;
    FolderWiring wiring;
    WorkspaceCommands commands;
    std::unique_ptr<TMainForm> form;
    bool started = false;
};

// "title@key,..." of a folder's media in list order.
std::string Keys(const TDbFolder& f) {
    std::string out;
    for (const TDbMediaRef& m : f.MediaList->Items())
        out += (out.empty() ? "" : ",") + m->Media.Title + "@" + std::to_string(static_cast<long long>(m->Media.Index));
    return out;
}

// The same from the rows of a folder, in key order.
std::string RowKeys(DbSession& s, const std::string& folderId) {
    DbCall c(s);
    std::string out;
    if (!DbOk(c.Open("select title, index from MediaData where FolderId = " + folderId + " order by index")))
        return "open failed";
    DbRow row;
    while (DbOk(c.Fetch(&row)) && row.size() >= 2) {
        double key = 0;
        DbTextToReal(row[1], &key);
        out += (out.empty() ? "" : ",") + row[0] + "@" + std::to_string(static_cast<long long>(key));
    }
    return out;
}

// "title@key,..." of the folder rows in key order.
std::string FolderRows(DbSession& s) {
    DbCall c(s);
    std::string out;
    if (!DbOk(c.Open("select Title, index from Folder order by index"))) return "open failed";
    DbRow row;
    while (DbOk(c.Fetch(&row)) && row.size() >= 2) {
        double key = 0;
        DbTextToReal(row[1], &key);
        out += (out.empty() ? "" : ",") + row[0] + "@" + std::to_string(static_cast<long long>(key));
    }
    return out;
}

// The texts of a folder node's children.
std::string Nodes(TFolderdExplorer& e, const TDbFolder* f) {
    QTreeWidgetItem* n = e.FindFolder(f);
    if (n == nullptr) return "no node";
    std::string out;
    for (int i = 0; i < n->childCount(); ++i) out += (i > 0 ? "," : "") + n->child(i)->text(0).toStdString();
    return out;
}

// A folder with text media of those titles (keys 1000 apart from first).
TsFolder MakeFolder(WsDbFixture& db, const std::string& title, const std::vector<std::string>& media,
                    double first = 0) {
    TsFolder f;
    EXPECT_TRUE(InsertFolderRow(db.session(), title, f, 80, 100, 3));
    double key = first;
    for (const std::string& m : media) {
        EXPECT_TRUE(InsertMediaFromFile(db.session(), f.FolderId, db.Write(m + ".txt", "text of " + m), m, key, nullptr));
        key += 1000;
    }
    return f;
}

// The client point at the middle of the left edge of a medium's panel.
QPoint LeftEdgeOf(TFolder& w, const TDbMedia& m) {
    const QRect g = PanelOf(m)->geometry();
    return w.Canvas()->mapTo(w.viewport(), QPoint(g.x() + 2, g.y() + g.height() / 2));
}

// ---- the explorer ----

TEST(WsImportExplorer, RenameSortAndImportWriteTheirRows) {
    EnsureApp();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    MakeFolder(db, "Cherry", {});
    const TsFolder apple = MakeFolder(db, "Apple", {"old"}, 2500);
    MakeFolder(db, "Banana", {});
    db.Disconnect();
    {
        Program p(db);
        ASSERT_TRUE(p.started);
        TFolderdExplorer& e = p.Explorer();
        ASSERT_EQ(e.TreeView()->topLevelItemCount(), 3);
        EXPECT_EQ(Nodes(e, p.Folder("Apple")), "old");
        EXPECT_EQ(e.FindMedia(p.Folder("Apple"), p.Medium(p.Folder("Apple"), "old").get())->data(0, TFolderdExplorer::kImageRole).toInt(), 5);

        // Renaming: stored; an empty title is refused and the old one back.
        QTreeWidgetItem* banana = e.FindFolder(p.Folder("Banana"));
        banana->setText(0, QStringLiteral("Bananas"));
        EXPECT_NE(p.Folder("Bananas"), nullptr);
        banana->setText(0, QString());
        EXPECT_EQ(p.Messages().back(), QStringLiteral("Folder title cannot be empty!"));
        EXPECT_EQ(banana->text(0), QStringLiteral("Bananas"));
        QTreeWidgetItem* old = e.FindMedia(p.Folder("Apple"), p.Medium(p.Folder("Apple"), "old").get());
        old->setText(0, QStringLiteral("older"));
        EXPECT_NE(p.Medium(p.Folder("Apple"), "older"), nullptr);

        // Sorting the folders: 0, 1000, 2000 in title order.
        e.SortFolderClick();
        std::vector<std::string> order;
        for (int i = 0; i < p.form->FolderList.Count(); ++i)
            order.push_back(p.form->FolderList.At(i)->Folder.Title + "@" +
                            std::to_string(static_cast<int>(p.form->FolderList.At(i)->Folder.Index)));
        EXPECT_EQ(order, (std::vector<std::string>{"Apple@0", "Bananas@1000", "Cherry@2000"}));
        EXPECT_EQ(e.TreeView()->topLevelItem(0)->text(0), QStringLiteral("Apple"));

        // Import into a folder whose last key is 2500, in the dialog's order.
        e.TreeView()->setCurrentItem(e.FindFolder(p.Folder("Apple")));
        p.services.dialogs.QueueAnswer(QString::fromStdString(db.Write("z.txt", "zz") + "\n" + db.Write("m.txt", "mm") +
                                                              "\n" + db.Write("a.txt", "aa")));
        QAction* import = e.ButtonRow()->findChild<QAction*>(QStringLiteral("BtNewMedia"));
        ASSERT_NE(import, nullptr);
        import->trigger();
        EXPECT_EQ(Keys(*p.Folder("Apple")), "older@2500,z.txt@3500,m.txt@4500,a.txt@5500");
        EXPECT_EQ(Nodes(e, p.Folder("Apple")), "older,z.txt,m.txt,a.txt");
        EXPECT_EQ(e.TreeView()->currentItem()->text(0), QStringLiteral("a.txt"));

        // Sorting the media: by title, 0, 1000, ...
        e.SortMediaClick();
        EXPECT_EQ(Keys(*p.Folder("Apple")), "a.txt@0,m.txt@1000,older@2000,z.txt@3000");
        EXPECT_EQ(Nodes(e, p.Folder("Apple")), "a.txt,m.txt,older,z.txt");

        // A folder made in the main window gets its node.
        p.form->FolderNewItemClick();
        ASSERT_NE(p.Folder("Fresh"), nullptr);
        EXPECT_NE(e.FindFolder(p.Folder("Fresh")), nullptr);
    }
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(FolderRows(db.session()), "Apple@0,Bananas@1000,Cherry@2000,Fresh@3000");
    EXPECT_EQ(RowKeys(db.session(), apple.FolderId), "a.txt@0,m.txt@1000,older@2000,z.txt@3000");
    EXPECT_TRUE(db.sink().shown.empty());
}

TEST(WsImportExplorer, DragsCarryTheNodesMediumAndDropByTheRules) {
    EnsureApp();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    const TsFolder oneRow = MakeFolder(db, "One", {"a", "b", "c"});
    const TsFolder twoRow = MakeFolder(db, "Two", {"x", "y"});
    db.Disconnect();
    Program p(db);
    ASSERT_TRUE(p.started);
    TFolderdExplorer& e = p.Explorer();
    TDbFolder* one = p.Folder("One");
    TDbFolder* two = p.Folder("Two");
    const TDbMediaRef a = p.Medium(one, "a");

    // What other windows rely on: a medium node's drag holds exactly its
    // medium, a folder node's none.
    std::unique_ptr<MediaDragData> nodeDrag(e.DragDataFor(e.FindMedia(one, a.get()), Qt::NoModifier));
    ASSERT_NE(nodeDrag, nullptr);
    EXPECT_EQ(nodeDrag->Source, MediaDragSource::FolderExplorer);
    EXPECT_EQ(nodeDrag->Kind, MediaDragKind::MoveOne);
    EXPECT_EQ(nodeDrag->Folder, one);
    ASSERT_EQ(nodeDrag->Media.size(), 1u);
    EXPECT_EQ(nodeDrag->Media[0], a);
    std::unique_ptr<MediaDragData> copyDrag(e.DragDataFor(e.FindMedia(one, a.get()), Qt::ControlModifier));
    EXPECT_EQ(copyDrag->Kind, MediaDragKind::CopyOne);
    std::unique_ptr<MediaDragData> folderDrag(e.DragDataFor(e.FindFolder(two), Qt::NoModifier));
    EXPECT_TRUE(folderDrag->Media.empty());

    auto at = [&e](const TDbFolder* f, const std::string& medium) {
        QTreeWidgetItem* n = e.FindFolder(f);
        if (!medium.empty())
            for (int i = 0; i < n->childCount(); ++i)
                if (n->child(i)->text(0).toStdString() == medium) n = n->child(i);
        e.TreeView()->expandAll();
        return e.TreeView()->visualItemRect(n).center();
    };
    // A copy onto its own folder is refused while dragging; several media
    // from a window are refused.
    EXPECT_FALSE(e.TreeViewDragOver(*copyDrag, at(one, "c")));
    EXPECT_TRUE(e.TreeViewDragOver(*copyDrag, at(two, "x")));
    EXPECT_FALSE(e.TreeViewDragOver(MediaDragData(MediaDragKind::MoveSeveral, MediaDragSource::FolderWindow, one,
                                                  {a, p.Medium(one, "b")}),
                                    at(two, "")));

    // A plain drag reorders: a onto c lands after c.
    e.TreeViewDragDrop(*nodeDrag, at(one, "c"));
    EXPECT_EQ(Nodes(e, one), "b,c,a");
    EXPECT_EQ(Keys(*one), "b@1000,c@2000,a@3000");
    // A move onto a medium of another folder lands right after it.
    e.TreeViewDragDrop(*nodeDrag, at(two, "x"));
    EXPECT_EQ(Keys(*two), "x@0,a@500,y@1000");
    EXPECT_EQ(Nodes(e, two), "x,a,y");
    EXPECT_EQ(Nodes(e, one), "b,c");
    // A copy onto a folder node lands at its end.
    e.TreeViewDragDrop(MediaDragData(MediaDragKind::CopyOne, MediaDragSource::FolderExplorer, one,
                                     {p.Medium(one, "b")}),
                       at(two, ""));
    EXPECT_EQ(Nodes(e, two), "x,a,y,b");
    EXPECT_EQ(Nodes(e, one), "b,c");
    // A folder node dropped on the first folder takes its place.
    e.TreeViewDragDrop(*folderDrag, at(one, ""));
    EXPECT_EQ(p.form->FolderList.At(0), two);
    EXPECT_EQ(e.TreeView()->topLevelItem(0)->text(0), QStringLiteral("Two"));
    EXPECT_TRUE(p.Messages().isEmpty());

    p.form->close();
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(RowKeys(db.session(), twoRow.FolderId), "x@0,a@500,y@1000,b@2000");
    EXPECT_EQ(RowKeys(db.session(), oneRow.FolderId), "b@1000,c@2000");
}

TEST(WsImportExplorer, SelectionFollowsBothWaysAndDeletesKeepTreeAndWindowsInStep) {
    EnsureApp();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    const TsFolder oneRow = MakeFolder(db, "One", {"a", "b", "c"});
    MakeFolder(db, "Two", {"x"});
    db.Disconnect();
    {
        Program p(db);
        ASSERT_TRUE(p.started);
        TFolderdExplorer& e = p.Explorer();
        TDbFolder* one = p.Folder("One");
        TFolder* w = p.Open(one);
        ASSERT_NE(w, nullptr);
        // A click in the window selects the node; a node selects the medium.
        w->MediaMouseDown(*p.Medium(one, "b"), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        w->MediaMouseUp(*p.Medium(one, "b"), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(e.TreeView()->currentItem()->text(0), QStringLiteral("b"));
        e.TreeView()->setCurrentItem(e.FindMedia(one, p.Medium(one, "c").get()));
        ASSERT_EQ(w->SelList().Count(), 1);
        EXPECT_EQ(w->SelList().Last(), p.Medium(one, "c"));

        // With the property window up, quick changes update it once, after
        // the last one.
        TPropertyDialog* dialog = p.wiring.PropertyDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->show();
        e.TreeView()->setCurrentItem(e.FindMedia(one, p.Medium(one, "a").get()));
        e.TreeView()->setCurrentItem(e.FindMedia(one, p.Medium(one, "b").get()));
        EXPECT_NE(dialog->MediaTitleEdit->text(), QStringLiteral("b"));
        QTest::qWait(400);
        EXPECT_EQ(dialog->MediaTitleEdit->text(), QStringLiteral("b"));
        // A rename shows in it too.
        e.FindMedia(one, p.Medium(one, "b").get())->setText(0, QStringLiteral("bee"));
        EXPECT_EQ(dialog->MediaTitleEdit->text(), QStringLiteral("bee"));
        e.FindMedia(one, p.Medium(one, "bee").get())->setText(0, QStringLiteral("b"));
        dialog->hide();
        e.TreeView()->setCurrentItem(e.FindMedia(one, p.Medium(one, "c").get()));

        // Deleting the last medium selects the new last one in both.
        p.services.messages.QueueAnswer(PL_IDYES);
        e.BtDelMediaClick();
        EXPECT_EQ(Nodes(e, one), "a,b");
        EXPECT_EQ(e.TreeView()->currentItem()->text(0), QStringLiteral("b"));
        EXPECT_EQ(w->SelList().Last(), p.Medium(one, "b"));
        EXPECT_TRUE(w->Hint().contains(QStringLiteral("2 Media")));

        // The main window's Remove deletes the folder's node too.
        TDbFolder* two = p.Folder("Two");
        p.Open(two);
        p.services.messages.QueueAnswer(PL_IDYES);
        p.form->FolderRemoveItemClick();
        QApplication::processEvents();
        EXPECT_EQ(e.TreeView()->topLevelItemCount(), 1);
        EXPECT_EQ(p.Folder("Two"), nullptr);

        // The explorer's Remove asks, closes the folder's window and deletes
        // the folder with its node; No keeps everything.
        e.TreeView()->setCurrentItem(e.FindFolder(one));
        p.services.messages.QueueAnswer(PL_IDNO);
        e.BtDelClick();
        EXPECT_EQ(p.form->FolderList.Count(), 1);
        p.services.messages.QueueAnswer(PL_IDYES);
        e.BtDelClick();
        QApplication::processEvents();
        EXPECT_EQ(p.form->FolderList.Count(), 0);
        EXPECT_EQ(e.TreeView()->topLevelItemCount(), 0);
        EXPECT_TRUE(p.form->Mdi()->subWindowList().isEmpty());
        const QStringList texts = p.Messages();
        EXPECT_FALSE(texts.contains(QStringLiteral("Remove tree node failed!!")));
    }
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(FolderRows(db.session()), "");
    EXPECT_EQ(RowKeys(db.session(), oneRow.FolderId), "");
}

// The main window's Import Media and Acquire act on the active folder window.
TEST(WsImportExplorer, MainWindowImportCommandsReachTheActiveWindow) {
    EnsureApp();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    MakeFolder(db, "One", {"a"}, 1000);
    db.Disconnect();
    Program p(db);
    ASSERT_TRUE(p.started);
    TDbFolder* one = p.Folder("One");
    ASSERT_NE(p.Open(one), nullptr);
    p.services.dialogs.QueueAnswer(QString::fromStdString(db.Write("n.txt", "new")));
    p.form->Action(QStringLiteral("MediaInsert"))->trigger();
    EXPECT_EQ(Keys(*one), "a@1000,n.txt@2000");
    EXPECT_EQ(Nodes(p.Explorer(), one), "a,n.txt");
    p.form->Action(QStringLiteral("MediaAcquire"))->trigger();
    EXPECT_EQ(p.Messages(), QStringList{"Capture card not found!"});
    EXPECT_EQ(one->MediaList->Count(), 2);
}

// ---- drops onto a folder window ----

TEST(WsImportDrag, ABatchLandsReversedAtTheMarker) {
    EnsureApp();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    const TsFolder src = MakeFolder(db, "Source", {"a", "b", "c", "d"});
    const TsFolder dst = MakeFolder(db, "Target", {"w", "x", "y"});
    db.Disconnect();
    {
        Program p(db);
        ASSERT_TRUE(p.started);
        TDbFolder* from = p.Folder("Source");
        TDbFolder* to = p.Folder("Target");
        TFolder* fw = p.Open(from);
        TFolder* tw = p.Open(to);
        ASSERT_NE(fw, nullptr);
        ASSERT_NE(tw, nullptr);
        const TDbMediaRef a = p.Medium(from, "a"), b = p.Medium(from, "b"), c = p.Medium(from, "c");
        fw->SelList().SelectOnly(a);
        fw->SelList().AddSelect(b);
        fw->SelList().AddSelect(c);
        const MediaDragData drag(MediaDragKind::MoveSeveral, MediaDragSource::FolderWindow, from,
                                 fw->SelList().Items());

        // The refusals come first: a copy onto its own window, a folder node,
        // a copy of an explorer node onto its own folder's window.
        EXPECT_FALSE(fw->FormDragOver(MediaDragData(MediaDragKind::CopySeveral, MediaDragSource::FolderWindow, from,
                                                    {a, b}),
                                      QPoint(50, 50)));
        EXPECT_FALSE(tw->FormDragOver(MediaDragData(MediaDragKind::MoveOne, MediaDragSource::FolderExplorer, to, {}),
                                      QPoint(50, 50)));
        EXPECT_FALSE(fw->FormDragOver(MediaDragData(MediaDragKind::CopyOne, MediaDragSource::FolderExplorer, from, {a}),
                                      QPoint(50, 50)));
        EXPECT_TRUE(fw->Bevel()->isHidden());

        // Over x's left edge the marker stands just before x.
        const QPoint beforeX = LeftEdgeOf(*tw, *p.Medium(to, "x"));
        ASSERT_TRUE(tw->FormDragOver(drag, beforeX));
        EXPECT_TRUE(tw->Bevel()->isVisibleTo(tw));
        EXPECT_EQ(tw->MarkerIndex(), 1);
        EXPECT_EQ(tw->Bevel()->geometry(), QRect(PanelOf(*p.Medium(to, "x"))->geometry().x() - 6,
                                                 PanelOf(*p.Medium(to, "x"))->geometry().y(), 3, 100));
        tw->FormDragDrop(drag, beforeX);
        EXPECT_TRUE(tw->Bevel()->isHidden());
        EXPECT_EQ(Keys(*to), "w@0,c@500,b@750,a@875,x@1000,y@2000");
        EXPECT_EQ(Nodes(p.Explorer(), to), "w,c,b,a,x,y");
        EXPECT_EQ(Nodes(p.Explorer(), from), "d");
        // The source window selects what stands before a's old place and
        // counts what is left; the moved media are shown in the target.
        EXPECT_EQ(Keys(*from), "d@3000");
        ASSERT_EQ(fw->SelList().Count(), 1);
        EXPECT_EQ(fw->SelList().Last()->Media.Title, "d");
        EXPECT_TRUE(fw->Hint().contains(QStringLiteral("1 Media")));
        EXPECT_TRUE(tw->Hint().contains(QStringLiteral("6 Media")));
        for (const TDbMediaRef& m : to->MediaList->Items()) {
            ASSERT_NE(PanelOf(*m), nullptr) << m->Media.Title;
            EXPECT_EQ(PanelOf(*m)->parentWidget(), tw->Canvas());
        }

        // Inside one window: forward and backward onto the marker before y
        // and before w put the medium right before them.
        const TDbMediaRef w = p.Medium(to, "w");
        tw->FormDragDrop(MediaDragData(MediaDragKind::MoveOne, MediaDragSource::FolderWindow, to, {w}),
                         LeftEdgeOf(*tw, *p.Medium(to, "y")));
        EXPECT_EQ(Nodes(p.Explorer(), to), "c,b,a,x,w,y");
        tw->FormDragDrop(MediaDragData(MediaDragKind::MoveOne, MediaDragSource::FolderWindow, to, {w}),
                         LeftEdgeOf(*tw, *p.Medium(to, "b")));
        EXPECT_EQ(Nodes(p.Explorer(), to), "c,w,b,a,x,y");
        std::string order;
        for (const TDbMediaRef& m : to->MediaList->Items()) order += m->Media.Title;
        EXPECT_EQ(order, "cwbaxy");
        // Every panel stands in its own cell, none left over another.
        for (int i = 0; i < to->MediaList->Count(); ++i) {
            const GridRect cell = GridCell(i, tw->ClientWidth(), 80, 100);
            EXPECT_EQ(PanelOf(*to->MediaList->At(i))->geometry(), QRect(cell.x, cell.y, cell.w, cell.h)) << i;
        }
        EXPECT_TRUE(p.Messages().isEmpty());
    }
    ASSERT_TRUE(db.Connect());
    std::string rows = RowKeys(db.session(), dst.FolderId);
    std::string titles;
    for (char ch : rows)
        if (ch >= 'a' && ch <= 'z') titles += ch;
    EXPECT_EQ(titles, "cwbaxy");
    EXPECT_EQ(RowKeys(db.session(), src.FolderId), "d@3000");
}

TEST(WsImportDrag, ASearchResultPanelIsCopiedNeverMoved) {
    EnsureApp();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    const TsFolder src = MakeFolder(db, "Source", {"a", "b"});
    const TsFolder dst = MakeFolder(db, "Target", {"x"});
    db.Disconnect();
    Program p(db);
    ASSERT_TRUE(p.started);
    TDbFolder* from = p.Folder("Source");
    TDbFolder* to = p.Folder("Target");
    // A search result that found a: its panel stands for a's row.
    TDbFolder* found = p.form->SearchFolderList.Append(
        MakeSearchResultFolder(p.form->Tables(), "found", {p.Medium(from, "a")->Media}, 80, 100, 3));
    TFolder* sw = p.Open(found);
    TFolder* tw = p.Open(to);
    ASSERT_NE(sw, nullptr);
    const TDbMediaRef hit = found->MediaList->At(0);
    // Nothing is dropped into a search result.
    EXPECT_FALSE(sw->FormDragOver(MediaDragData(MediaDragKind::MoveOne, MediaDragSource::FolderWindow, to,
                                                {p.Medium(to, "x")}),
                                  QPoint(20, 20)));
    tw->FormDragDrop(MediaDragData(MediaDragKind::MoveOne, MediaDragSource::FolderWindow, found, {hit}),
                     QPoint(300, 250));
    // The target has a copy of its own, a stays in its folder with its own
    // row, and the search result let its panel go.
    EXPECT_EQ(Keys(*to), "x@0,a@1000");
    EXPECT_NE(p.Medium(to, "a")->Media.OID, p.Medium(from, "a")->Media.OID);
    EXPECT_EQ(Keys(*from), "a@0,b@1000");
    EXPECT_EQ(found->MediaList->Count(), 0);
    EXPECT_EQ(Nodes(p.Explorer(), to), "x,a");
    p.form->close();
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(RowKeys(db.session(), src.FolderId), "a@0,b@1000");
    EXPECT_EQ(RowKeys(db.session(), dst.FolderId), "x@0,a@1000");
}

// ---- copies and the clipboard ----

TEST(WsImportClipboard, ACopyOutlivesItsSource) {
    EnsureApp();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    MakeFolder(db, "Source", {"a"});
    MakeFolder(db, "Target", {});
    db.Disconnect();
    Program p(db);
    ASSERT_TRUE(p.started);
    TDbFolder* from = p.Folder("Source");
    TDbFolder* to = p.Folder("Target");
    TFolder* fw = p.Open(from);
    TFolder* tw = p.Open(to);
    const TDbMediaRef a = p.Medium(from, "a");
    // Onto an empty folder: the marker at (10, 10), the copy at position 0.
    const MediaDragData copy(MediaDragKind::CopyOne, MediaDragSource::FolderWindow, from, {a});
    ASSERT_TRUE(tw->FormDragOver(copy, QPoint(200, 200)));
    EXPECT_EQ(tw->Bevel()->geometry().topLeft(), QPoint(10, 10));
    tw->FormDragDrop(copy, QPoint(200, 200));
    const TDbMediaRef twin = p.Medium(to, "a");
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->Media.MediaPath, a->Media.MediaPath);  // one stored file
    // The source goes; the copy still opens.
    fw->SelList().SelectOnly(a);
    p.services.messages.QueueAnswer(PL_IDYES);
    fw->MediaDeleteItemClick();
    EXPECT_EQ(from->MediaList->Count(), 0);
    EXPECT_EQ(WsDbFixture::Read(twin->Media.MediaPath), "text of a");
    const std::string out = db.dir() + "/out.txt";
    ASSERT_TRUE(ReadMediaToFile(p.form->Session(), out, twin->Media.OID));
    EXPECT_EQ(WsDbFixture::Read(out), "text of a");
    EXPECT_EQ(Nodes(p.Explorer(), to), "a");
    EXPECT_EQ(Nodes(p.Explorer(), from), "");
}

TEST(WsImportClipboard, CutAndPasteSurviveARestartAndASecondCutDeletesNothing) {
    EnsureApp();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    const TsFolder src = MakeFolder(db, "Source", {"a", "b", "c"});
    const TsFolder dst = MakeFolder(db, "Target", {"x"});
    db.Disconnect();
    std::string copyPath;
    {
        Program p(db);
        ASSERT_TRUE(p.started);
        TDbFolder* from = p.Folder("Source");
        TDbFolder* to = p.Folder("Target");
        TFolder* fw = p.Open(from);
        TFolder* tw = p.Open(to);
        fw->setFocus();
        ASSERT_FALSE(p.Explorer().IsActiveForm());

        // A cut of b, then a cut of c: b stays where it was, unmarked.
        fw->SelList().SelectOnly(p.Medium(from, "b"));
        fw->MediaCutClick();
        EXPECT_TRUE(p.Medium(from, "b")->Cut);
        EXPECT_NE(PanelOf(*p.Medium(from, "b"))->graphicsEffect(), nullptr);  // faded
        EXPECT_EQ(p.Explorer().FindMedia(from, p.Medium(from, "b").get())->foreground(0).color(), QColor(Qt::gray));
        fw->SelList().SelectOnly(p.Medium(from, "c"));
        fw->MediaCutClick();
        EXPECT_FALSE(p.Medium(from, "b")->Cut);
        EXPECT_EQ(PanelOf(*p.Medium(from, "b"))->graphicsEffect(), nullptr);
        EXPECT_EQ(Keys(*from), "a@0,b@1000,c@2000");

        // Pasted after x: the copy there, c gone from its folder.
        tw->SelList().SelectOnly(p.Medium(to, "x"));
        tw->MediaPasteClick();
        EXPECT_EQ(Keys(*to), "x@0,c@1000");
        EXPECT_EQ(Keys(*from), "a@0,b@1000");
        EXPECT_EQ(Nodes(p.Explorer(), from), "a,b");
        EXPECT_EQ(Nodes(p.Explorer(), to), "x,c");
        EXPECT_TRUE(fw->Hint().contains(QStringLiteral("2 Media")));
        copyPath = p.Medium(to, "c")->Media.MediaPath;
        // Pasting again makes another copy, from the clipboard's copy.
        p.Explorer().TreeView()->setCurrentItem(p.Explorer().FindFolder(to));
        p.Explorer().PasteClick();
        EXPECT_EQ(Keys(*to), "x@0,c@1000,c@2000");
        EXPECT_TRUE(p.Messages().isEmpty());
    }
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(RowKeys(db.session(), src.FolderId), "a@0,b@1000");
    EXPECT_EQ(RowKeys(db.session(), dst.FolderId), "x@0,c@1000,c@2000");
    ASSERT_TRUE(db.Disconnect());
    {
        Program again(db);
        ASSERT_TRUE(again.started);
        TDbFolder* to = again.Folder("Target");
        EXPECT_EQ(Keys(*to), "x@0,c@1000,c@2000");
        EXPECT_EQ(Keys(*again.Folder("Source")), "a@0,b@1000");
        EXPECT_EQ(again.Medium(to, "c")->Media.MediaPath, copyPath);
        EXPECT_EQ(WsDbFixture::Read(copyPath), "text of c");
    }
}

// A paste whose copy cannot be written (this database refuses shared file
// objects) makes no panel, and the cut medium stays, still cut: nothing is
// lost.
TEST(WsImportClipboard, AFailedCopyKeepsTheCutMedium) {
    EnsureApp();
    WsDbFixture::Config config;
    config.usrFo = "0";
    WsDbFixture db(config);
    ASSERT_EQ(db.error(), "");
    const TsFolder src = MakeFolder(db, "Source", {"a"});
    MakeFolder(db, "Target", {});
    db.Disconnect();
    {
        Program p(db);
        ASSERT_TRUE(p.started);
        TDbFolder* from = p.Folder("Source");
        TDbFolder* to = p.Folder("Target");
        TFolder* fw = p.Open(from);
        TFolder* tw = p.Open(to);
        fw->setFocus();
        fw->SelList().SelectOnly(p.Medium(from, "a"));
        fw->MediaCutClick();
        tw->MediaPasteClick();
        EXPECT_EQ(to->MediaList->Count(), 0);
        EXPECT_EQ(Nodes(p.Explorer(), to), "");
        ASSERT_NE(p.Medium(from, "a"), nullptr);
        EXPECT_TRUE(p.Medium(from, "a")->Cut);
        EXPECT_EQ(Nodes(p.Explorer(), from), "a");
        EXPECT_TRUE(p.Messages().contains(QStringLiteral("Insert data into table failed:MediaData")));
        // Copied instead, it stays when the program closes.
        fw->MediaCopyClick();
        EXPECT_FALSE(p.Medium(from, "a")->Cut);
    }
    ASSERT_TRUE(db.Connect());
    EXPECT_EQ(RowKeys(db.session(), src.FolderId), "a@0");
}

// A cut never pasted leaves with the program; its folder and the other
// media stay.
TEST(WsImportClipboard, ACutNeverPastedGoesAtCloseAndNothingElse) {
    EnsureApp();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    MakeFolder(db, "Holiday", {"red", "green", "blue"});
    MakeFolder(db, "Work", {"orange"});
    db.Disconnect();
    {
        Program p(db);
        ASSERT_TRUE(p.started);
        TFolder* w = p.Open(p.Folder("Holiday"));
        w->setFocus();
        w->SelList().SelectOnly(p.Medium(p.Folder("Holiday"), "green"));
        w->MediaCutClick();
    }
    Program again(db);
    ASSERT_TRUE(again.started);
    ASSERT_EQ(again.form->FolderList.Count(), 2);
    EXPECT_EQ(Keys(*again.Folder("Holiday")), "red@0,blue@2000");
    EXPECT_EQ(Keys(*again.Folder("Work")), "orange@0");
}

}  // namespace
