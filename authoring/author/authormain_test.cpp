// The authoring window on the real engine in a temporary Windows
// directory: creation on a fresh database, the ClearBook and slide
// commands with their dialogs answered by the test, the slide laid out at
// its zoom, and what a save leaves for the next window.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QTest>

#include "authoring/author/authormain.h"
#include "authoring/author/slideback.h"
#include "authoring/db/cbrecords.h"
#include "authoring/dialogs/cbdialogs.h"
#include "authoring/draw/slidelayout.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/ui/uitestapp.h"
#include "plat/qt/appservices.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsdbcall.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsmsg.h"
#include "workspace/model/mediadrag.h"

namespace {

// The status text expected when neither a ClearBook nor a slide is active. The first test and the
// one that deletes a book both compare with it.
const char* const kNoneNone = "[ ActiveClearbook, ActiveSlide ] is [None, None]";

// Counts the rows of a query by fetching them one at a time. A query that cannot be opened gives
// 9999, a number none of the tests expects, so an error cannot pass for an empty table. The loop
// ends at the first fetch that is not OK, whether that is the end of the rows or a failure.
std::size_t CountRows(DbSession& s, const std::string& text) {
    DbCall c(s);
    if (!DbOk(c.Open(text))) return 9999;
    std::size_t n = 0;
    DbRow row;
    while (DbOk(c.Fetch(&row))) ++n;
    return n;
}

// Builds a text object (type 410) with its position and size in the _S fields, the full-scale
// values. The pixel fields Left, Top, Width and Height are not set here, so a test that needs them
// has to show the object first.
TsObject Label(const std::string& title, double index, double left) {
    TsObject o;
    o.Obj_TypeId = 410;
    o.Title = title;
    o.Index = index;
    o.Left_S = left;
    o.Top_S = 20;
    o.Width_S = 80;
    o.Height_S = 30;
    o.Bar_Width = 1200;
    return o;
}

// The window with its dialogs answered: titles to type, and whether to
// press OK. The open dialogs take the first node.
struct Window {
    // The handler captures this, so a Window must stay where it was built and may not be copied or
    // moved. It is installed after the constructor of w has run, so it answers the dialogs that
    // commands open later, not one opened during construction.
    explicit Window(WsDbFixture& db) : w(fakes.Services(), db.session(), QSize(1024, 768)) {
        w.RunDialog = [this](QDialog& d) {
            // Counted before the accept check, so a cancelled dialog counts as well. A count of 0
            // therefore proves that no dialog was run at all.
            ++dialogs;
            if (!accept) return int(QDialog::Rejected);
            // The dialog's real type decides which fields are filled. A dialog of another type is
            // accepted with nothing typed into it.
            if (auto* nc = dynamic_cast<TNewClearBookForm*>(&d)) {
                nc->CBTitle->setText(title);
                nc->CBAuthor->setText("Ann");
            } else if (auto* ns = dynamic_cast<TNewSlideDlg*>(&d)) {
                ns->CBComboBox->setCurrentIndex(book);
                ns->SlideTitle->setText(title);
            } else if (auto* os = dynamic_cast<TOpenSlideDlg*>(&d)) {
                os->CBComboBox->setCurrentIndex(book);
                if (os->SlideTreeView->topLevelItemCount() > 0)
                    os->SlideTreeView->setCurrentItem(os->SlideTreeView->topLevelItem(0));
            } else if (auto* ob = dynamic_cast<TOpenClearBookDlg*>(&d)) {
                if (ob->CBTreeView->topLevelItemCount() > book)
                    ob->CBTreeView->setCurrentItem(ob->CBTreeView->topLevelItem(book));
            }
            return int(QDialog::Accepted);
        };
        // Smaller than the 1024 x 768 screen passed to the constructor, so the slide view has to
        // fit into a client area that differs from the screen.
        w.resize(900, 700);
    }
    // Runs a menu command to its end. The title and the accept flag are stored first because the
    // dialog handler reads them while the command is still running; both are set anew on each
    // call, so nothing carries over from the command before.
    void Command(void (TAuthorMain::*cmd)(), const char* t = "", bool ok = true) {
        title = t;
        accept = ok;
        (w.*cmd)();
    }
    TAuthoringState& st() { return w.State(); }

    // Declared before w because w is built from its services; members are destroyed in reverse
    // order, so the fakes also outlive the window.
    tessarin::FakeServices fakes;
    TAuthorMain w;
    QString title;
    // Position of the ClearBook picked in the dialogs, counted from 0. It stays at the first book
    // unless a test changes it.
    int book = 0;
    bool accept = true;
    int dialogs = 0;
};

// The message numbers in the order they were shown. Comparing the whole list catches an extra
// message as well as one that failed to appear.
std::vector<int> ShownIds(WsDbFixture& db) {
    std::vector<int> ids;
    for (const auto& s : db.sink().shown) ids.push_back(s.id);
    return ids;
}

// A window on an empty database must leave its tables there to be queried. CountRows gives 0 only
// if the query opens, so a missing table would show up as 9999.
TEST(CbAuthorWindow, FreshDatabaseGetsTheTablesAndNoneNone) {
    // Qt needs its application object before the first widget is built, so this call stands ahead
    // of the Window in each test.
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Window win(db);
    EXPECT_FALSE(win.w.LoadFailed);
    EXPECT_EQ(CountRows(db.session(), "select OID from ClearBook_Table"), 0u);
    EXPECT_EQ(CountRows(db.session(), "select OID from Object_Table"), 0u);
    EXPECT_EQ(win.w.StatusHint(), kNoneNone);
    EXPECT_EQ(win.w.statusTip().toStdString(), kNoneNone);
    EXPECT_FALSE(win.w.ObjectMenu->isEnabled());
    EXPECT_FALSE(win.w.EditMenu->isEnabled());
    // The menu's click handler is called directly, and the state of its items is read right after
    // it.
    win.w.ClearBookMenuClick();
    EXPECT_FALSE(win.w.OpenClearBook->isEnabled());
    EXPECT_FALSE(win.w.DeleteClearBook->isEnabled());
    // Without any ClearBook, opening one or a slide only says so.
    win.Command(&TAuthorMain::OpenSlideClick);
    win.Command(&TAuthorMain::OpenClearBookClick);
    win.Command(&TAuthorMain::DeleteClearBookClick);
    EXPECT_EQ(ShownIds(db), (std::vector<int>{7002, 7002, 7003}));
    EXPECT_EQ(win.dialogs, 0);
    EXPECT_TRUE(db.sink().answers.empty());
}

// Follows two books and two slides from creation to layout. Books and slides are numbered the same
// way: the first gets index 0 and the next 1000 more.
TEST(CbAuthorWindow, NewClearBooksAndSlidesTakeTheirIndexAndTheSlideIsLaidOut) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Window win(db);
    win.Command(&TAuthorMain::NewClearBookClick, "First");
    ASSERT_EQ(win.st().ClearBookList->Count(), 1u);
    TDbClearBook* first = (*win.st().ClearBookList)[0];
    EXPECT_EQ(first->CB_Index, 0);
    EXPECT_EQ(win.st().ActiveClearBook, first);
    // A second one while the first is active: No to 8006 keeps the first.
    db.sink().answers.push_back(MessageAnswer::No);
    win.Command(&TAuthorMain::NewClearBookClick, "Second");
    ASSERT_EQ(win.st().ClearBookList->Count(), 2u);
    EXPECT_EQ((*win.st().ClearBookList)[1]->CB_Index, 1000);
    EXPECT_EQ(win.st().ActiveClearBook, first);
    EXPECT_EQ(CountRows(db.session(), "select OID from ClearBook_Table"), 2u);
    // Cancel makes nothing.
    win.Command(&TAuthorMain::NewClearBookClick, "Never", false);
    EXPECT_EQ(win.st().ClearBookList->Count(), 2u);

    win.Command(&TAuthorMain::NewSlideClick, "One");
    TDbSlide* one = win.st().ActiveSlide;
    ASSERT_NE(one, nullptr);
    // A new slide exists in memory only, and the OID "-1" marks that. The save below must replace
    // it with another value.
    EXPECT_EQ(one->OID, "-1");
    EXPECT_EQ(one->Slide_Index, 0);
    EXPECT_EQ(one->Slide_BColor, "clWhite");
    // A slide counts as changed from the moment it is created, even before anything is drawn on
    // it, because it has not been stored yet.
    EXPECT_TRUE(win.st().SlideModified);
    EXPECT_TRUE(win.w.ObjectMenu->isEnabled());
    EXPECT_TRUE(win.w.EditMenu->isEnabled());
    EXPECT_FALSE(win.w.SlideBack->isHidden());
    EXPECT_EQ(win.w.StatusHint(), "[ ActiveClearbook, ActiveSlide ] is [First, One]");
    win.w.SlideMenuClick();
    EXPECT_TRUE(win.w.SaveSlide->isEnabled());
    EXPECT_TRUE(win.w.SlidePlay->isEnabled());  // a slide is active: it can be played

    // Stored, then a second slide: 1000 above; the first is closed with
    // message 8002 only when it has changes.
    win.Command(&TAuthorMain::SaveSlideClick);
    EXPECT_FALSE(win.st().SlideModified);
    EXPECT_NE(one->OID, "-1");
    win.Command(&TAuthorMain::NewSlideClick, "Two");
    ASSERT_NE(win.st().ActiveSlide, nullptr);
    EXPECT_EQ(win.st().ActiveSlide->Slide_Index, 1000);
    // Only the 8006 from the second book is in the list. Slide One was saved just before slide Two
    // was made, so closing it asked nothing.
    EXPECT_EQ(ShownIds(db), (std::vector<int>{8006}));

    // The view has the screen's proportions and sits where the layout says.
    win.w.FormResize();
    QWidget* client = win.w.centralWidget();
    // The expected layout is worked out from the same screen size the window was given and from
    // the actual client area. The test therefore holds whatever room the menu and the frame take.
    const SlideViewLayout want = LayoutSlideView(1024, 768, client->width(), client->height(), false, 0, 0, 0);
    EXPECT_EQ(win.w.SlideBack->geometry(), QRect(want.left, want.top, want.width, want.height));
    EXPECT_EQ(win.st().ZoomPercent, want.zoom);
    EXPECT_EQ(win.w.SlideBack->BackPaintBox->size(), win.w.SlideBack->size());
}

// Two windows use one database in turn. What the second one shows can only have come from the rows
// the first one saved.
TEST(CbAuthorWindow, SavedSlideComesBackInTheNextWindow) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    {
        // The inner block destroys the first window before the second is opened, so no object in
        // memory can stand in for a stored one.
        Window win(db);
        win.Command(&TAuthorMain::NewClearBookClick, "Book");
        win.Command(&TAuthorMain::NewSlideClick, "Slide");
        TDbSlide* s = win.st().ActiveSlide;
        ASSERT_NE(s, nullptr);
        // Appended straight to the list without the mouse. Indexes 0 and 1000 follow the numbering
        // that drawn objects get.
        s->ObjectList.Append(Label("a", 0, 10));
        s->ObjectList.Append(Label("b", 1000, 200));
        win.Command(&TAuthorMain::SaveSlideClick);
        EXPECT_FALSE(win.st().SlideModified);
        // Changes after the save are asked for at the close: No drops them.
        s->Slide_Title = "Renamed";
        // Assigning to the title field does not mark the slide, so the flag is set by hand to make
        // the close ask.
        win.st().SlideModified = true;
        db.sink().answers.push_back(MessageAnswer::No);
        EXPECT_TRUE(win.w.close());
    }
    EXPECT_EQ(ShownIds(db), (std::vector<int>{8002}));
    Window again(db);
    ASSERT_EQ(again.st().ClearBookList->Count(), 1u);
    again.Command(&TAuthorMain::OpenSlideClick);
    TDbSlide* s = again.st().ActiveSlide;
    ASSERT_NE(s, nullptr);
    // The title is the saved one, not "Renamed", so answering No really dropped the later change.
    EXPECT_EQ(s->Slide_Title, "Slide");
    EXPECT_FALSE(again.st().SlideModified);
    ASSERT_EQ(s->ObjectList.Count(), 2u);
    // The second object is checked because its values differ from those of the first: index 1000
    // and left 200, against 0 and 10.
    const TDbObject* b = s->ObjectList[1];
    EXPECT_EQ(b->Title, "b");
    EXPECT_DOUBLE_EQ(b->Index, 1000);
    EXPECT_DOUBLE_EQ(b->Left_S, 200);
    EXPECT_EQ(b->Bar_Width, 1200);
    // Shown on the slide background at the window's zoom.
    ASSERT_NE(s->ObjectList[0]->View(), nullptr);
    EXPECT_FALSE(again.w.SlideBack->isHidden());
}

// Takes one slide through a cancelled open, a save under a new title and the removal of its whole
// book, checking after each step which messages were shown.
TEST(CbAuthorWindow, CancelKeepsTheSlideSaveAsSkipsDeletedAndDeletingTheBookAsksNothing) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Window win(db);
    win.Command(&TAuthorMain::NewClearBookClick, "Book");
    win.Command(&TAuthorMain::NewSlideClick, "Old");
    TDbSlide* old = win.st().ActiveSlide;
    ASSERT_NE(old, nullptr);
    old->ObjectList.Append(Label("kept", 0, 10));
    TDbObject* gone = old->ObjectList.Append(Label("gone", 1000, 50));
    // The objects must be shown before one can be deleted on the screen. The deleted object is
    // meant to stay out of the copy made further down.
    old->ShowSlide(win.w.SlideBack);
    gone->DeleteObjectOnScreen();
    win.Command(&TAuthorMain::SaveSlideClick);
    win.st().SlideModified = true;

    // Cancel in the open-slide dialog leaves the slide and its changes.
    win.Command(&TAuthorMain::OpenSlideClick, "", false);
    EXPECT_EQ(win.st().ActiveSlide, old);
    EXPECT_TRUE(win.st().SlideModified);

    // Save as: the old slide is closed (No to 8002), the copy holds only
    // the object still on the screen.
    db.sink().answers.push_back(MessageAnswer::No);
    win.Command(&TAuthorMain::SaveAsSlideClick, "Copy");
    TDbSlide* copy = win.st().ActiveSlide;
    ASSERT_NE(copy, nullptr);
    // Only the addresses are compared. The old slide has been closed by now, so its fields are not
    // read any more.
    ASSERT_NE(copy, old);
    EXPECT_EQ(copy->Slide_Title, "Copy");
    EXPECT_EQ(copy->Slide_Index, 1000);
    // The copy is already stored when the command returns, unlike a new slide, which starts out as
    // changed.
    EXPECT_FALSE(win.st().SlideModified);
    ASSERT_EQ(copy->ObjectList.Count(), 1u);
    EXPECT_EQ(copy->ObjectList[0]->Title, "kept");
    // Counts the rows under the copy's own Slide_Id, so objects stored for the old slide do not
    // blur the result.
    EXPECT_EQ(CountRows(db.session(), "select OID from Object_Table where Slide_Id = " +
                                          std::to_string(copy->Slide_Id)),
              1u);
    EXPECT_EQ(ShownIds(db), (std::vector<int>{8002}));

    // Deleting the book with a changed slide open drops the changes without
    // asking (8001 only) and removes every row.
    win.st().SlideModified = true;
    db.sink().answers.push_back(MessageAnswer::Yes);
    win.Command(&TAuthorMain::DeleteClearBookClick);
    // The list keeps growing through the test, so 8001 as the second and last entry shows that
    // 8002 was not asked again.
    EXPECT_EQ(ShownIds(db), (std::vector<int>{8002, 8001}));
    EXPECT_EQ(win.st().ActiveClearBook, nullptr);
    EXPECT_EQ(win.st().ActiveSlide, nullptr);
    EXPECT_TRUE(win.w.SlideBack->isHidden());
    EXPECT_EQ(CountRows(db.session(), "select OID from ClearBook_Table"), 0u);
    // Both the old slide and its copy were stored, so their rows have to go along with the book.
    EXPECT_EQ(CountRows(db.session(), "select OID from Slide_Table"), 0u);
    EXPECT_EQ(CountRows(db.session(), "select OID from Object_Table"), 0u);
    EXPECT_EQ(win.w.StatusHint(), kNoneNone);
}

// A save that fails must not clear the changed flag, or the next close would drop the work without
// a question.
TEST(CbAuthorWindow, AFailedSaveKeepsTheChangesMarked) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Window win(db);
    win.Command(&TAuthorMain::NewClearBookClick, "Book");
    win.Command(&TAuthorMain::NewSlideClick, "Slide");
    // Removing the table makes the save fail for real in the database, with no fake in between.
    ASSERT_TRUE(DbOk(DbExec(db.session(), "drop table Slide_Table")));
    win.Command(&TAuthorMain::SaveSlideClick);
    EXPECT_TRUE(win.st().SlideModified);
    // So the close still asks before the changes go.
    const std::size_t before = db.sink().shown.size();
    // Queued after the save, so that a message shown by the save cannot use up the answer meant
    // for the close.
    db.sink().answers.push_back(MessageAnswer::No);
    win.Command(&TAuthorMain::CloseSlideClick);
    // Also keeps back() in the next check from being called on an empty list.
    ASSERT_GT(db.sink().shown.size(), before);
    EXPECT_EQ(db.sink().shown.back().id, 8002);
    EXPECT_EQ(win.st().ActiveSlide, nullptr);
}

// Draws with each simple tool, once by a real mouse click and otherwise through the handlers, then
// selects with the arrow. The objects pile up on one slide, so later steps depend on the positions
// drawn earlier.
TEST(CbAuthorInsert, ToolsDrawAtTheClickOrTheBandThenTheBandSelects) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Window win(db);
    win.w.show();
    win.Command(&TAuthorMain::NewClearBookClick, "Book");
    win.Command(&TAuthorMain::NewSlideClick, "Slide");
    TDbSlide* slide = win.st().ActiveSlide;
    ASSERT_NE(slide, nullptr);
    TSlideBack* back = win.w.SlideBack;
    // Counts how often a tool is given back. It must be attached before the first object is drawn.
    QSignalSpy released(back, &TSlideBack::ToolReleased);
    using Tool = TSlideBack::Tool;
    struct Case {
        const char* what;
        Tool tool;
        // The press point and the release point, followed by the box and the type the new object
        // should get.
        int x0, y0, x1, y1;
        int left, top, width, height, type;
    };
    const Case cases[] = {
        {"text click", Tool::Text, 50, 60, 50, 60, 50, 60, 80, 30, 410},
        {"button click", Tool::Button, 300, 100, 301, 100, 300, 100, 80, 30, 420},
        {"memo click", Tool::Memo, 400, 300, 400, 300, 400, 300, 150, 100, 430},
        {"drag towards the top left", Tool::Text, 250, 150, 50, 100, 50, 100, 200, 50, 410},
        {"12 x 8 is a click", Tool::Text, 100, 200, 88, 208, 100, 200, 80, 30, 410},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Set again on every round, since each insert puts the arrow back.
        back->InsertTool = c.tool;
        // The first case sends a real click through the paint box, which proves that its events
        // reach the slide background. The others call the handlers directly.
        if (i == 0) {
            QTest::mouseClick(back->BackPaintBox, Qt::LeftButton, {}, QPoint(c.x0, c.y0));
        } else {
            back->BackMouseDown(Qt::LeftButton, c.x0, c.y0);
            back->BackMouseMove(c.x1, c.y1);
            back->BackMouseUp(Qt::LeftButton, c.x1, c.y1);
        }
        ASSERT_EQ(slide->ObjectList.Count(), std::size_t(i + 1)) << c.what;
        TDbObject* o = slide->ObjectList[i];
        EXPECT_EQ(back->InsertedObject, o) << c.what;
        // For the reversed drag, 250 to 50 and 150 to 100 become left 50, top 100, width 200 and
        // height 50. A click keeps the press point and takes the tool's default size: 80 x 30, or
        // 150 x 100 for the memo.
        EXPECT_EQ(QRect(o->Left, o->Top, o->Width, o->Height), QRect(c.left, c.top, c.width, c.height)) << c.what;
        EXPECT_EQ(o->Obj_TypeId, c.type) << c.what;
        EXPECT_EQ(o->Bar_Width, 1200) << c.what;
        EXPECT_DOUBLE_EQ(o->Index, 1000.0 * i) << c.what;
        EXPECT_EQ(back->InsertTool, Tool::Arrow) << c.what;
        EXPECT_EQ(slide->SelList.items, std::vector<TDbObject*>{o}) << c.what;
        ++i;
    }
    // One release for each of the five cases, whether it was a click or a drag.
    EXPECT_EQ(released.count(), 5);
    EXPECT_TRUE(win.st().SlideModified);

    // At zoom 25 (f = 0.5) a 100-pixel band is 200 at full scale.
    win.st().ZoomPercent = 25;
    back->InsertTool = Tool::Text;
    back->BackMouseDown(Qt::LeftButton, 600, 10);
    // No move is sent before the release, so the box has to come from the release point itself.
    back->BackMouseUp(Qt::LeftButton, 700, 40);
    ASSERT_EQ(slide->ObjectList.Count(), 6u);
    EXPECT_DOUBLE_EQ(slide->ObjectList[5]->Width_S, 200);
    // The left edge is scaled as well: 600 / 0.5 = 1200.
    EXPECT_DOUBLE_EQ(slide->ObjectList[5]->Left_S, 1200);

    // With the arrow a band touching the first label's right edge selects
    // it alone; a band over everything selects all in list order.
    back->BackMouseDown(Qt::LeftButton, 130, 0);
    back->BackMouseMove(140, 65);
    back->BackMouseUp(Qt::LeftButton, 140, 65);
    EXPECT_EQ(slide->SelList.items, std::vector<TDbObject*>{slide->ObjectList[0]});
    // Dragged from the bottom right to the top left, so the corners must be put in order before
    // the objects are compared with the band.
    back->BackMouseDown(Qt::LeftButton, 1000, 1000);
    back->BackMouseUp(Qt::LeftButton, 0, 0);
    std::vector<TDbObject*> all;
    for (const auto& o : slide->ObjectList.Items()) all.push_back(o.get());
    EXPECT_EQ(slide->SelList.items, all);
    EXPECT_EQ(slide->ObjectList.Count(), 6u);  // the arrow inserts nothing

    // The drawn objects are stored by the save.
    win.Command(&TAuthorMain::SaveSlideClick);
    EXPECT_EQ(CountRows(db.session(), "select OID from Object_Table"), 6u);
}

// A drag of one medium from a node of the folder explorer (or a folder
// window), entered and dropped on the slide background at (x, y).
struct Drop {
    // By default the drag is one that the slide background accepts; the other arguments turn it
    // into one it must refuse.
    Drop(std::int32_t type, MediaDragSource source = MediaDragSource::FolderExplorer, bool media = true) {
        TsMedia m;
        m.OID = "00000000000000AB";
        m.Title = "Medium " + std::to_string(type);
        m.MediaPath = "/stored/ZZ000001.FOB";
        m.MediaType = type;
        std::vector<TDbMediaRef> list;
        // Without this entry the list is empty, which makes the drag one without media.
        if (media) list.push_back(std::make_shared<TDbMedia>(m));
        data = new MediaDragData(MediaDragKind::CopyOne, source, nullptr, list);
    }
    // The events keep only a pointer to the data, so it is freed here, after both have been
    // handled. A Drop must not be copied, as both copies would delete the same data.
    ~Drop() { delete data; }
    // Whether the background took the drag in, and then the drop.
    bool On(QWidget* target, QPoint at) {
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // No drop follows a refused entry, just as Qt sends none to a widget that ignored the
        // drag.
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
    MediaDragData* data;
};

TEST(CbAuthorDrop, MediaFromTheFolderExplorerBecomeObjectsAndOthersAreRefused) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Window win(db);
    win.w.show();
    win.Command(&TAuthorMain::NewClearBookClick, "Book");
    win.Command(&TAuthorMain::NewSlideClick, "Slide");
    TDbSlide* slide = win.st().ActiveSlide;
    ASSERT_NE(slide, nullptr);
    TSlideBack* back = win.w.SlideBack;
    // Takes the place of the window as receiver of the view calls, so their order can be checked.
    // It is declared after win and thus destroyed before it, which is why the pointer is set back
    // further down.
    RecordingViews views;
    win.st().views = &views;
    const TSlideBack::Tool tool = back->InsertTool;

    // Not taken: a folder window's drag, a drag without media, and (taken
    // in, then ignored) media a slide cannot hold.
    EXPECT_FALSE(Drop(3, MediaDragSource::FolderWindow).On(back->BackPaintBox, {10, 10}));
    EXPECT_FALSE(Drop(3, MediaDragSource::FolderExplorer, false).On(back->BackPaintBox, {10, 10}));
    // The types lie on the edges of the accepted ranges: 9 and 10 are left out, 99 is just past
    // the pictures, and 300 is just past 299. The result of On is not checked, because the drop
    // event is accepted before the type is looked at.
    for (int type : {99, 9, 10, 300, 301}) Drop(type).On(back->BackPaintBox, {10, 10});
    EXPECT_EQ(slide->ObjectList.Count(), 0u);
    EXPECT_TRUE(views.calls.empty());

    // An image: 100 x 100 at the drop point, the stored file referred to,
    // selected 100 ms later.
    ASSERT_TRUE(Drop(3).On(back->BackPaintBox, {40, 50}));
    ASSERT_EQ(slide->ObjectList.Count(), 1u);
    TDbObject* image = slide->ObjectList[0];
    EXPECT_EQ(QRect(image->Left, image->Top, image->Width, image->Height), QRect(40, 50, 100, 100));
    EXPECT_TRUE(image->Obj_Flag);
    EXPECT_EQ(image->Obj_TypeId, 3);
    EXPECT_EQ(image->MediaPath, "/stored/ZZ000001.FOB");
    EXPECT_EQ(image->Title, "Medium 3");
    EXPECT_EQ(image->LinkSlideTitle, "None");
    EXPECT_EQ(image->Bar_Width, 1200);
    EXPECT_DOUBLE_EQ(image->Index, 0);
    EXPECT_NE(image->View(), nullptr);
    // Still empty for certain: sendEvent is a direct call, and the timer cannot fire until the
    // event loop runs.
    EXPECT_TRUE(slide->SelList.items.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !slide->SelList.items.empty(); }, 2000));
    EXPECT_EQ(slide->SelList.items, std::vector<TDbObject*>{image});
    // Read after the delayed selection, so the list also shows that the timer adds no view call of
    // its own.
    EXPECT_EQ(views.calls, (std::vector<std::string>{"NewTimeObject Medium 3", "SelectObjectRow Medium 3",
                                                      "AddObjectNode Medium 3"}));

    // A video selects at once, 1000 above; the insert tools stay as they were.
    ASSERT_TRUE(Drop(201).On(back->BackPaintBox, {300, 200}));
    ASSERT_EQ(slide->ObjectList.Count(), 2u);
    TDbObject* video = slide->ObjectList[1];
    EXPECT_DOUBLE_EQ(video->Index, 1000);
    EXPECT_EQ(slide->SelList.items, std::vector<TDbObject*>{video});
    EXPECT_EQ(back->InsertTool, tool);
    EXPECT_TRUE(win.st().SlideModified);
    win.st().views = &win.w;  // before the recording views go

    // A picture dropped just before its slide goes: the late selection
    // finds no object and selects nothing.
    ASSERT_TRUE(Drop(3).On(back->BackPaintBox, {500, 300}));
    db.sink().answers.push_back(MessageAnswer::No);  // to 8002: the slide was never stored
    win.Command(&TAuthorMain::CloseSlideClick);
    EXPECT_EQ(win.st().ActiveSlide, nullptr);
    // The pointer to the last inserted object clears itself when the object is destroyed, and the
    // timer's handler relies on that.
    EXPECT_TRUE(back->InsertedObject.isNull());
    // Longer than the 100 ms delay, so the timer has fired with no slide active by the time it is
    // checked.
    QTest::qWait(150);
    EXPECT_FALSE(back->SelectTimer->isActive());
}

// The same click is made twice with the image tool, first with a cancelled file dialog and then
// with a file chosen.
TEST(CbAuthorInsert, MediaToolsAskForTheFileAndCancelReturnsToTheArrow) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Window win(db);
    win.w.show();
    win.Command(&TAuthorMain::NewClearBookClick, "Book");
    win.Command(&TAuthorMain::NewSlideClick, "Slide");
    TDbSlide* slide = win.st().ActiveSlide;
    ASSERT_NE(slide, nullptr);
    TSlideBack* back = win.w.SlideBack;
    using Tool = TSlideBack::Tool;
    win.fakes.dialogs.QueueAnswer("");  // cancelled
    win.fakes.dialogs.QueueAnswer("/pictures/sea.jpg");
    back->InsertTool = Tool::Image;
    back->BackMouseDown(Qt::LeftButton, 30, 40);
    back->BackMouseUp(Qt::LeftButton, 30, 40);
    EXPECT_EQ(slide->ObjectList.Count(), 0u);
    EXPECT_EQ(back->InsertTool, Tool::Arrow);
    // The cancelled try has already put the arrow back, so the tool must be chosen again.
    back->InsertTool = Tool::Image;
    back->BackMouseDown(Qt::LeftButton, 30, 40);
    back->BackMouseUp(Qt::LeftButton, 30, 40);
    ASSERT_EQ(slide->ObjectList.Count(), 1u);
    const TDbObject* o = slide->ObjectList[0];
    EXPECT_EQ(QRect(o->Left, o->Top, o->Width, o->Height), QRect(30, 40, 100, 100));
    // The title is the file name without its folder, while MediaPath keeps the full path.
    EXPECT_EQ(o->Title, "sea.jpg");
    EXPECT_EQ(o->MediaPath, "/pictures/sea.jpg");
    EXPECT_FALSE(o->Obj_Flag);  // a file to upload
    EXPECT_EQ(o->Obj_TypeId, MediaTypeOfExtension(".jpg"));
    // Both clicks opened a dialog. The cancelled one is call 0 and the one that gave the file is
    // call 1.
    ASSERT_EQ(win.fakes.dialogs.Calls().size(), 2);
    EXPECT_EQ(win.fakes.dialogs.Calls()[1].title, "Insert Image");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !slide->SelList.items.empty(); }, 2000));
}

TEST(CbAuthorWindow, OpensAsAMaximisedMdiChildAndItsCloseItemClosesTheFrame) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    tessarin::FakeServices fakes;
    QMdiArea area;
    area.resize(1000, 700);
    area.show();
    // A guarded pointer, so the test can see the window go without touching freed memory.
    QPointer<TAuthorMain> w = OpenAuthoringTool(&area, fakes.Services(), db.session());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(area.subWindowList().size(), 1);
    EXPECT_TRUE(area.subWindowList()[0]->isMaximized());
    EXPECT_EQ(w->windowTitle(), "Authoring Tool");
    w->ATExitClick();
    // The closed window is deleted through a deferred event, which no running event loop delivers
    // here. Sending it by hand makes the deletion happen before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(area.subWindowList().isEmpty());
}

// Paints a 40 x 25 red picture onto a 100 x 60 background in each of the three styles and samples
// single pixels.
TEST(CbAuthorBack, PictureIsCentredStretchedOrTiled) {
    UiTestApp();
    TAuthoringState st;
    TSlideBack back(st, QSize(100, 60));
    back.BackBitmap = QImage(40, 25, QImage::Format_RGB32);
    back.BackBitmap.fill(Qt::red);
    struct Case {
        int style;
        // One point that must be red and one that must stay white; (-1, -1) stands for no white
        // point, as those styles cover the whole area.
        QPoint red, white;
    };
    // Centre: (30, 17) to (69, 41). Full: everything. Tile: 3 x 3 copies,
    // so the corner far from the origin is red too.
    const Case cases[] = {{0, {30, 17}, {29, 17}}, {1, {0, 0}, {-1, -1}}, {2, {99, 59}, {-1, -1}}};
    for (const Case& c : cases) {
        back.BackgroundStyle = c.style;
        QImage out(100, 60, QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter p(&out);
        back.BackPaint(p);
        // The painter has to finish before the image's pixels are read.
        p.end();
        EXPECT_EQ(out.pixelColor(c.red), QColor(Qt::red)) << c.style;
        if (c.white.x() >= 0) {
            EXPECT_EQ(out.pixelColor(c.white), QColor(Qt::white)) << c.style;
            // The picture's last pixel, then the first one diagonally outside it: 30 + 40 - 1 = 69
            // and 17 + 25 - 1 = 41. The top offset is 17 because 35 / 2 is rounded down.
            EXPECT_EQ(out.pixelColor(69, 41), QColor(Qt::red)) << c.style;
            EXPECT_EQ(out.pixelColor(70, 42), QColor(Qt::white)) << c.style;
        }
    }
}

}  // namespace
