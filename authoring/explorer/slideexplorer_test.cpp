// The slide explorer: where AddNode puts each kind of node, FindNode's
// levels, the pop-up menus, docking into a stand-in of the main window's
// dock panel, and, on the real engine with the authoring window, opening
// slides by double-click and renaming objects.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSplitter>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "authoring/author/authormain.h"
#include "authoring/author/slideback.h"
#include "authoring/dialogs/cbdialogs.h"
#include "authoring/dialogs/objdialogs.h"
#include "authoring/explorer/slideexplorer.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/timeline/schedule.h"
#include "authoring/ui/uitestapp.h"
#include "plat/qt/appservices.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsdbcall.h"
#include "workspace/db/wsmsg.h"

namespace {

TsObject Object(const std::string& title, std::int32_t type) {
    TsObject o;
    o.Obj_TypeId = type;
    o.Title = title;
    o.Width_S = 80;
    o.Height_S = 30;
    o.Bar_Width = 1200;
    return o;
}

TsClearBook Book(const std::string& title) {
    TsClearBook b;
    b.CB_Title = title;
    return b;
}

TsSlide Slide(const std::string& title) {
    TsSlide s;
    s.Slide_Title = title;
    return s;
}

// Books A and B; A holds slides a1 and a2; a1 holds objects o1 and o2.
struct Tree {
    Tree() {
        A = st.ClearBookList->Append(Book("A"));
        B = st.ClearBookList->Append(Book("B"));
        a1 = A->SlideList->Append(Slide("a1"));
        a2 = A->SlideList->Append(Slide("a2"));
        o1 = a1->ObjectList.Append(Object("o1", 410));
        o2 = a1->ObjectList.Append(Object("o2", 430));
    }
    TAuthoringState st;
    TDbClearBook *A, *B;
    TDbSlide *a1, *a2;
    TDbObject *o1, *o2;
};

QString Path(QTreeWidgetItem* n) {
    QString p = n->text(0);
    for (QTreeWidgetItem* q = n->parent(); q != nullptr; q = q->parent()) p = q->text(0) + "/" + p;
    return p;
}

TEST(CbAuthorExplorer, FillTreeAndAddNodeByKind) {
    UiTestApp();
    Tree t;
    TSlideExplorer ex(t.st, QSize(1024, 768));
    EXPECT_EQ(ex.geometry(), QRect(1024 - 250, 768 - 350, 250, 350));
    ASSERT_EQ(ex.SETreeView->topLevelItemCount(), 2);
    EXPECT_EQ(Path(ex.FindNode(t.o2, 2)), "A/a1/o2");
    EXPECT_EQ(ex.FindNode(t.A, 0)->data(0, TSlideExplorer::kSelectedImageRole).toInt(), 1);

    TDbClearBook newBook(t.st, Book("N"));
    TDbSlide newSlide(t.st, Slide("n"));
    TDbObject newObject(t.st, Object("x", 420));
    struct Case {
        int kind;
        ExplorerItem reference, item;
        const char* parent;  // "" for the root
        int index, image, selected;
    };
    const Case cases[] = {
        {0, t.B, &newBook, "", 0, 0, 1},
        {1, t.B, &newBook, "", 2, 0, 1},
        {2, t.B, &newBook, "", 1, 0, 1},
        {3, t.A, &newSlide, "A", 0, 2, 2},
        {4, t.A, &newSlide, "A", 2, 2, 2},
        {5, t.a2, &newSlide, "A", 1, 2, 2},
        {6, t.a1, &newObject, "A/a1", 0, 6, 6},
        {7, t.a1, &newObject, "A/a1", 2, 6, 6},
        {8, t.o2, &newObject, "A/a1", 1, 6, 6},
    };
    for (const Case& c : cases) {
        TSlideExplorer e(t.st, QSize(1024, 768));
        QTreeWidgetItem* n = e.AddNode(c.reference, c.item, c.kind);
        ASSERT_NE(n, nullptr) << c.kind;
        EXPECT_EQ(e.SETreeView->currentItem(), n) << c.kind;
        const QString parent = n->parent() != nullptr ? Path(n->parent()) : QString();
        EXPECT_EQ(parent, QString(c.parent)) << c.kind;
        const int index = n->parent() != nullptr ? n->parent()->indexOfChild(n) : e.SETreeView->indexOfTopLevelItem(n);
        EXPECT_EQ(index, c.index) << c.kind;
        EXPECT_EQ(n->data(0, TSlideExplorer::kImageRole).toInt(), c.image) << c.kind;
        EXPECT_EQ(n->data(0, TSlideExplorer::kSelectedImageRole).toInt(), c.selected) << c.kind;
        EXPECT_EQ(e.FindNode(c.item.Data(), c.kind / 3), n) << c.kind;
    }

    // An item that does not fit its kind, or a reference without a node,
    // adds nothing; a ClearBook with no node to stand beside (the very
    // first one) becomes the last root node.
    EXPECT_EQ(ex.AddNode(t.A, &newBook, 3), nullptr);
    EXPECT_EQ(ex.AddNode(&newSlide, &newObject, 7), nullptr);
    EXPECT_EQ(ex.AddNode(t.A, &newObject, 7), nullptr);
    TAuthoringState empty;
    TSlideExplorer fresh(empty, QSize(1024, 768));
    TDbClearBook* first = empty.ClearBookList->Append(Book("First"));
    QTreeWidgetItem* root = fresh.AddNode(first, first, 1);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(fresh.SETreeView->indexOfTopLevelItem(root), 0);

    // The object pictures by type: image, text, audio, video, OLE, label,
    // button, memo.
    const std::pair<int, int> images[] = {{1, 5}, {99, 0}, {150, 4}, {250, 3}, {300, 0}, {410, 7}, {420, 6}, {430, 8}};
    for (const auto& [type, image] : images) EXPECT_EQ(TSlideExplorer::ObjectImageIndex(type), image) << type;
}

TEST(CbAuthorExplorer, FindNodeNeverMatchesAcrossLevelsAndTheMenusFollowThePress) {
    UiTestApp();
    Tree t;
    TSlideExplorer ex(t.st, QSize(1024, 768));
    // A node one level down that carries the slide itself as its data.
    QTreeWidgetItem* slideNode = ex.FindNode(t.a1, 1);
    ASSERT_NE(slideNode, nullptr);
    auto* twin = new QTreeWidgetItem(slideNode, {"twin"});
    twin->setData(0, TSlideExplorer::kDataRole, QVariant::fromValue(static_cast<void*>(t.a1)));
    EXPECT_EQ(ex.FindNode(t.a1, 1), slideNode);
    EXPECT_EQ(ex.FindNode(t.a1, 2), twin);
    EXPECT_EQ(ex.FindNode(t.a1, 0), nullptr);
    EXPECT_EQ(ex.FindNode(t.o1, 1), nullptr);
    EXPECT_EQ(ex.FindNode(t.A, 1), nullptr);

    // RefreshSlideNode rebuilds the object nodes from the list (the twin
    // goes) and takes the title.
    t.a1->Slide_Title = "renamed";
    t.a1->ObjectList.Remove(t.o2);
    ex.RefreshSlideNode(t.a1);
    ASSERT_EQ(slideNode->childCount(), 1);
    EXPECT_EQ(slideNode->text(0), "renamed");
    EXPECT_EQ(slideNode->child(0)->text(0), "o1");

    // A right press on a node selects it and offers Property; on empty
    // space only Dock.
    ex.show();
    ex.SETreeView->expandAll();
    const QPoint onB = ex.SETreeView->visualItemRect(ex.FindNode(t.B, 0)).center();
    QTest::mousePress(ex.SETreeView->viewport(), Qt::RightButton, {}, onB);
    EXPECT_EQ(ex.SETreeView->currentItem(), ex.FindNode(t.B, 0));
    EXPECT_EQ(ex.ActivePopup, ex.NodePopupMenu);
    QTest::mousePress(ex.SETreeView->viewport(), Qt::RightButton, {}, QPoint(5, ex.SETreeView->viewport()->height() - 3));
    EXPECT_EQ(ex.HoverNode, nullptr);
    EXPECT_EQ(ex.ActivePopup, ex.SETreeViewMenu);
    EXPECT_EQ(ex.SETreeViewMenu->actions(), QList<QAction*>{ex.Dock});
}

// A stand-in of the main window's dock panel: the panel, the folder
// explorer's part above the splitter, the slide explorer's part below.
struct DockStandIn {
    DockStandIn() {
        main.resize(800, 600);
        auto* lay = new QVBoxLayout(&main);
        panel = new QWidget(&main);
        lay->addWidget(panel);
        auto* pl = new QVBoxLayout(panel);
        split = new QSplitter(Qt::Vertical, panel);
        pl->addWidget(split);
        top = new QWidget(split);
        bottom = new QWidget(split);
        bottom->setLayout(new QVBoxLayout);
        split->addWidget(top);
        split->addWidget(bottom);
        bottom->hide();
        mu.setCheckable(true);
        main.show();
    }
    TExplorerDock Dock() { return {panel, top, bottom, split, &mu, &main}; }
    QWidget main;
    QWidget *panel, *top, *bottom;
    QSplitter* split;
    QAction mu;
};

TEST(CbAuthorExplorer, DockAndUndockTogglePanels) {
    UiTestApp();
    Tree t;
    DockStandIn d;
    TSlideExplorer ex(t.st, QSize(1024, 768));
    ex.SetDock(d.Dock());
    ex.DockExplorer();
    EXPECT_TRUE(ex.Docked());
    EXPECT_EQ(ex.SEPanel->parentWidget(), d.bottom);
    EXPECT_FALSE(d.bottom->isHidden());
    EXPECT_FALSE(d.top->isHidden());  // the folder explorer keeps its half
    EXPECT_TRUE(ex.isHidden());

    // Dock in the tree's menu: floating in its own window, the folder
    // explorer fills the panel alone.
    ex.Dock->trigger();
    EXPECT_FALSE(ex.Docked());
    EXPECT_EQ(ex.SEPanel->parentWidget(), &ex);
    EXPECT_FALSE(ex.isHidden());
    EXPECT_TRUE(d.bottom->isHidden());
    EXPECT_FALSE(d.panel->isHidden());
    // Closing the floating window unchecks the main window's item.
    d.mu.setChecked(true);
    ex.close();
    EXPECT_FALSE(d.mu.isChecked());
    // The item shows it again, and hides it.
    ex.SlideExplorerMuClick();
    EXPECT_FALSE(ex.isHidden());
    EXPECT_TRUE(d.mu.isChecked());
    ex.SlideExplorerMuClick();
    EXPECT_TRUE(ex.isHidden());
    EXPECT_FALSE(d.mu.isChecked());

    // Docked again while the folder explorer is hidden: the panel belongs
    // to the slide explorer; hiding it through the item hides the panel.
    d.top->hide();
    d.panel->hide();
    ex.Dock->trigger();
    EXPECT_TRUE(ex.Docked());
    EXPECT_TRUE(ex.isHidden());
    EXPECT_FALSE(d.panel->isHidden());
    EXPECT_TRUE(d.top->isHidden());
    EXPECT_EQ(ex.SEPanel->parentWidget(), d.bottom);
    EXPECT_TRUE(d.mu.isChecked());
    ex.SlideExplorerMuClick();
    EXPECT_TRUE(d.panel->isHidden());
    EXPECT_FALSE(d.mu.isChecked());
    ex.SlideExplorerMuClick();
    EXPECT_FALSE(d.panel->isHidden());
    EXPECT_FALSE(d.bottom->isHidden());
    EXPECT_TRUE(d.mu.isChecked());
    // Undocked with the folder explorer hidden, the panel goes.
    ex.UndockExplorer();
    EXPECT_TRUE(d.panel->isHidden());
    // Play hides the floating window and shows it again afterwards; a
    // docked explorer stays where it is.
    ex.show();
    ASSERT_FALSE(ex.Docked());
    ex.HideForPlay();
    EXPECT_TRUE(ex.isHidden());
    ex.ShowAfterPlay();
    EXPECT_FALSE(ex.isHidden());
    ex.DockClick();
    ex.HideForPlay();
    ex.ShowAfterPlay();
    EXPECT_TRUE(ex.isHidden());
    EXPECT_FALSE(d.bottom->isHidden());
    // The authoring window's end gives the panel back.
    ex.DockExplorer();
    d.top->show();
    ex.ReleaseDock();
    EXPECT_TRUE(d.bottom->isHidden());
    EXPECT_FALSE(d.panel->isHidden());
}

// The authoring window with its dialogs answered by title.
struct Window {
    explicit Window(WsDbFixture& db) : w(fakes.Services(), db.session(), QSize(1024, 768)) {
        w.RunDialog = [this](QDialog& d) {
            if (auto* nc = dynamic_cast<TNewClearBookForm*>(&d)) nc->CBTitle->setText(title);
            if (auto* ns = dynamic_cast<TNewSlideDlg*>(&d)) {
                ns->CBComboBox->setCurrentIndex(0);
                ns->SlideTitle->setText(title);
            }
            if (auto* sp = dynamic_cast<TSlidePropertyForm*>(&d)) sp->TitleEdit->setText(title);
            if (auto* mp = dynamic_cast<TMediaPropertyForm*>(&d)) mp->TitleEdit->setText(title);
            return int(QDialog::Accepted);
        };
        w.resize(900, 700);
    }
    void Command(void (TAuthorMain::*cmd)(), const char* t = "") {
        title = t;
        (w.*cmd)();
    }
    TAuthoringState& st() { return w.State(); }
    tessarin::FakeServices fakes;
    TAuthorMain w;
    QString title;
};

std::string StoredTitle(DbSession& s, const std::string& table, const std::string& oid) {
    DbCall c(s);
    if (c.Open("select Title from " + table + " where OID = ?") != kDbNeedData) return "?";
    if (!DbParamOk(c.Params({DbParam::Text(oid)})) || !DbOk(c.End())) return "?";
    DbRow row;
    return DbOk(c.Fetch(&row)) && !row.empty() ? row[0] : "none";
}

std::string StoredSlideTitle(DbSession& s, const std::string& oid) {
    DbCall c(s);
    if (c.Open("select Slide_Title from Slide_Table where OID = ?") != kDbNeedData) return "?";
    if (!DbParamOk(c.Params({DbParam::Text(oid)})) || !DbOk(c.End())) return "?";
    DbRow row;
    return DbOk(c.Fetch(&row)) && !row.empty() ? row[0] : "none";
}

void DoubleClick(TSlideExplorer& ex, QTreeWidgetItem* node) {
    ex.SETreeView->scrollToItem(node);
    QTest::mouseDClick(ex.SETreeView->viewport(), Qt::LeftButton, {}, ex.SETreeView->visualItemRect(node).center());
}

TEST(CbAuthorExplorer, DoubleClickOpensSlidesAndRenamesFollowTheActiveSlide) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Window win(db);
    TSlideExplorer* ex = win.w.SlideExplorer;
    ASSERT_NE(ex, nullptr);
    // The very first ClearBook gets the first root node.
    win.Command(&TAuthorMain::NewClearBookClick, "Book");
    ASSERT_EQ(ex->SETreeView->topLevelItemCount(), 1);
    EXPECT_EQ(ex->SETreeView->topLevelItem(0)->text(0), "Book");
    win.Command(&TAuthorMain::NewSlideClick, "One");
    TDbSlide* one = win.st().ActiveSlide;
    ASSERT_NE(one, nullptr);
    // An object drawn on the slide joins the tree under it.
    win.w.SlideBack->InsertTool = TSlideBack::Tool::Text;
    win.w.SlideBack->BackMouseDown(Qt::LeftButton, 40, 40);
    win.w.SlideBack->BackMouseUp(Qt::LeftButton, 40, 40);
    ASSERT_EQ(one->ObjectList.Count(), 1u);
    TDbObject* first = one->ObjectList[0];
    ASSERT_NE(ex->FindNode(first, 2), nullptr);
    EXPECT_EQ(ex->FindNode(first, 2)->parent(), ex->FindNode(one, 1));
    win.Command(&TAuthorMain::SaveSlideClick);
    win.Command(&TAuthorMain::NewSlideClick, "Two");
    TDbSlide* two = win.st().ActiveSlide;
    ASSERT_NE(two, one);
    two->ObjectList.Append(Object("other", 410));
    win.Command(&TAuthorMain::SaveSlideClick);
    ex->RefreshSlideNode(two);
    TDbObject* other = two->ObjectList[0];
    ASSERT_EQ(Path(ex->FindNode(other, 2)), "Book/Two/other");

    // A double-click on slide One's node shows it.
    ex->show();
    ex->SETreeView->expandAll();
    DoubleClick(*ex, ex->FindNode(one, 1));
    EXPECT_EQ(win.st().ActiveSlide, one);
    EXPECT_FALSE(win.w.SlideBack->isHidden());
    EXPECT_TRUE(win.w.ObjectMenu->isEnabled());
    EXPECT_FALSE(win.st().SlideModified);
    EXPECT_EQ(win.w.StatusHint(), "[ ActiveClearbook, ActiveSlide ] is [Book, One]");
    // Closing a slide reloads its objects: the tree holds the new ones.
    ASSERT_EQ(one->ObjectList.Count(), 1u);
    first = one->ObjectList[0];
    ASSERT_NE(first->View(), nullptr);
    ASSERT_EQ(two->ObjectList.Count(), 1u);
    other = two->ObjectList[0];
    ASSERT_NE(ex->FindNode(other, 2), nullptr);

    // Neither the open slide's node nor an object node closes anything:
    // the changes stay marked.
    win.st().SlideModified = true;
    DoubleClick(*ex, ex->FindNode(one, 1));
    DoubleClick(*ex, ex->FindNode(first, 2));
    EXPECT_EQ(win.st().ActiveSlide, one);
    EXPECT_TRUE(win.st().SlideModified);
    win.Command(&TAuthorMain::SaveSlideClick);

    // An object of the open slide is renamed in memory and marked; its row
    // changes with the save. One of the other slide is stored at once.
    ex->EditObjectTitle = [](TDbObject&, std::string& title) {
        title = "Renamed";
        return true;
    };
    ex->SETreeView->setCurrentItem(ex->FindNode(first, 2));
    ex->NodePropertyClick();
    EXPECT_EQ(ex->FindNode(first, 2)->text(0), "Renamed");
    EXPECT_TRUE(win.st().SlideModified);
    EXPECT_EQ(StoredTitle(db.session(), "Object_Table", first->OID), "Text");
    win.Command(&TAuthorMain::SaveSlideClick);
    EXPECT_EQ(StoredTitle(db.session(), "Object_Table", first->OID), "Renamed");
    ex->RenameObject(other, "Elsewhere");
    EXPECT_FALSE(win.st().SlideModified);
    EXPECT_EQ(StoredTitle(db.session(), "Object_Table", other->OID), "Elsewhere");
    EXPECT_EQ(ex->FindNode(other, 2)->text(0), "Elsewhere");

    // The open slide's properties wait for its save, marked even with the
    // description untouched; another slide's are stored at once.
    win.title = "One again";
    ex->SlidePropertyDisplay(one);
    EXPECT_EQ(ex->FindNode(one, 1)->text(0), "One again");
    EXPECT_TRUE(win.st().SlideModified);
    EXPECT_EQ(StoredSlideTitle(db.session(), one->OID), "One");
    win.Command(&TAuthorMain::SaveSlideClick);
    EXPECT_EQ(StoredSlideTitle(db.session(), one->OID), "One again");
    win.title = "Two again";
    ex->SlidePropertyDisplay(two);
    EXPECT_FALSE(win.st().SlideModified);
    EXPECT_EQ(StoredSlideTitle(db.session(), two->OID), "Two again");

    // Without a hook the media property dialog asks; a title the object
    // commands change reaches the node too.
    ex->EditObjectTitle = nullptr;
    win.title = "From the dialog";
    ex->ObjectPropertyDisplay(other);
    EXPECT_EQ(ex->FindNode(other, 2)->text(0), "From the dialog");
    EXPECT_EQ(StoredTitle(db.session(), "Object_Table", other->OID), "From the dialog");
    first->Title = "By command";
    win.w.ModifyTitle(first);
    EXPECT_EQ(ex->FindNode(first, 2)->text(0), "By command");

    // The timeline's delete command drops the object's node.
    ASSERT_NE(win.w.frmSchedule(), nullptr);
    ASSERT_TRUE(win.w.frmSchedule()->DeleteObjectNode);
    win.w.frmSchedule()->DeleteObjectNode(first);
    EXPECT_EQ(ex->FindNode(first, 2), nullptr);

    // The ClearBook's node closes the slide (unchanged: no question).
    DoubleClick(*ex, ex->FindNode(win.st().ActiveClearBook, 0));
    EXPECT_EQ(win.st().ActiveSlide, nullptr);
    EXPECT_TRUE(win.w.SlideBack->isHidden());
    EXPECT_FALSE(win.w.ObjectMenu->isEnabled());
    EXPECT_TRUE(db.sink().shown.empty());

    // A slide never stored leaves the tree when its close drops it; a
    // deleted slide too.
    win.Command(&TAuthorMain::NewSlideClick, "Three");
    TDbSlide* three = win.st().ActiveSlide;
    ASSERT_NE(ex->FindNode(three, 1), nullptr);
    db.sink().answers.push_back(MessageAnswer::No);
    win.Command(&TAuthorMain::CloseSlideClick);
    EXPECT_EQ(ex->FindNode(three, 1), nullptr);
    DoubleClick(*ex, ex->FindNode(two, 1));
    ASSERT_EQ(win.st().ActiveSlide, two);
    db.sink().answers.push_back(MessageAnswer::Yes);
    win.Command(&TAuthorMain::DeleteSlideClick);
    EXPECT_EQ(Path(ex->SETreeView->topLevelItem(0)->child(0)), "Book/One again");
    EXPECT_EQ(ex->SETreeView->topLevelItem(0)->childCount(), 1);
}

}  // namespace
