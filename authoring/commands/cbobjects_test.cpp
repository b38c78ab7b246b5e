// The object commands of the authoring window: the menu-state rules as a
// table and on the window's menus by name, the object clipboard on the real
// engine (pastes 15 pixels apart, media copies in the private temporary
// directory, cut rows leaving at the save, reopened), the size commands at
// two zooms, fonts, the disabled flag and preview, the link dialog, the
// slide preference dialog with its preview, and the zoom dialog with its
// bounds. Dialogs are answered through the window's dialog hook and the
// platform's fake dialog service; messages through the session's sink.
#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>
#include <set>

#include "authoring/author/authormain.h"
#include "authoring/author/slideback.h"
#include "authoring/bodies/cbobjwidgets.h"
#include "authoring/model/cbcolortext.h"
#include "authoring/commands/objcommands.h"
#include "authoring/commands/objmenustate.h"
#include "authoring/commands/slidecommands.h"
#include "authoring/db/cbbook.h"
#include "authoring/db/cbproperty.h"
#include "authoring/dialogs/cbdialogs.h"
#include "authoring/dialogs/objdialogs.h"
#include "authoring/dialogs/slideprefdlg.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbviews.h"
#include "authoring/model/cbzoom.h"
#include "authoring/timeline/schedule.h"
#include "authoring/timeline/timeobjpanel.h"
#include "authoring/ui/gfvcl.h"
#include "authoring/ui/uitestapp.h"
#include "plat/qt/appservices.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsdbcall.h"
#include "workspace/db/wsmsg.h"

namespace {

// A query that cannot be opened gives 9999, far from the small counts the tests expect, so it
// fails the comparison and is not mistaken for an empty table. A fetch that fails ends the count
// just as the end of the rows does.
std::size_t CountRows(DbSession& s, const std::string& text) {
    DbCall c(s);
    if (!DbOk(c.Open(text))) return 9999;
    std::size_t n = 0;
    DbRow row;
    while (DbOk(c.Fetch(&row))) ++n;
    return n;
}

// The content is PNG whatever suffix the name has; one caller writes a file named .bmp this way,
// so the reader has to go by the content.
std::string WritePicture(const std::string& dir, const char* name, int w, int h, QColor color = Qt::blue) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    const std::string path = dir + "/" + name;
    img.save(QString::fromStdString(path), "PNG");
    return path;
}

// The four lengths are at full scale; the pixels on the slide follow from them and the zoom. Index
// gives the stacking order, lower values lying further back, and the tests step it by 1000. The
// caption equals the title, so a test can look for one text in either place.
TsObject Record(std::int32_t type, const char* title, double left, double top, double w, double h, double index) {
    TsObject o;
    o.Obj_TypeId = type;
    o.Title = title;
    o.Caption = title;
    o.Left_S = left;
    o.Top_S = top;
    o.Width_S = w;
    o.Height_S = h;
    o.Index = index;
    o.Bar_Width = 1000;
    return o;
}

std::vector<int> ShownIds(WsDbFixture& db) {
    std::vector<int> ids;
    for (const auto& s : db.sink().shown) ids.push_back(s.id);
    return ids;
}

// The authoring window on the engine, with a real picture codec, the fake
// services otherwise, and its dialogs answered by `answer`.
struct Author {
    explicit Author(WsDbFixture& database) : db(database) {
        // The fakes' services with one exchange: pictures are decoded for real, since the tests
        // check their sizes. The exchange has to be made before the window is constructed with
        // them.
        services = fakes.Services();
        services.images = &codec;
        w = std::make_unique<TAuthorMain>(services, db.session(), QSize(1024, 768));
        w->RunDialog = [this](QDialog& d) {
            ++dialogs;
            // A dialog that no test prepared for counts as cancelled, so it can neither block the
            // run nor change anything.
            return answer ? answer(d) : int(QDialog::Rejected);
        };
        w->resize(900, 700);
    }
    ~Author() {
        // A test's RecordingViews is declared after its Author and therefore dies first. The state
        // is pointed back at the window so that the teardown does not call into a destroyed
        // object.
        st().views = w.get();
        // Done by hand because answer and dialogs are declared after w and would be destroyed
        // before it, while the window's dialog hook still refers to both.
        w.reset();
    }
    TAuthoringState& st() { return w->State(); }
    TObjectCommands& cmds() { return *w->ObjectCommands; }
    TDbSlide* slide() { return st().ActiveSlide; }

    // A new ClearBook with a new slide, active, at a fixed zoom.
    void NewSlide(const char* book, const char* title, int zoom = 100) {
        // One answer serves both dialogs and tells them apart by type. The two pointers are
        // captured as they are, so the texts must live until the dialogs have run; the answer is
        // taken away again right after.
        answer = [book, title](QDialog& d) {
            if (auto* nc = dynamic_cast<TNewClearBookForm*>(&d)) {
                nc->CBTitle->setText(book);
                nc->CBAuthor->setText("Ann");
            } else if (auto* ns = dynamic_cast<TNewSlideDlg*>(&d)) {
                // Picks the last ClearBook in the box. With a null book no new one is made, and
                // the slide goes into the last of those already there.
                ns->CBComboBox->setCurrentIndex(ns->CBComboBox->count() - 1);
                ns->SlideTitle->setText(title);
                ns->SlideAuthor->setText("Bob");
                ns->SlideDescription->setPlainText(QString("About ") + title);
                // Marks the description as edited, as typing would, since setting the text from
                // code does not stand for a user's edit.
                ns->SlideDescription->document()->setModified(true);
            }
            return int(QDialog::Accepted);
        };
        if (book != nullptr) w->NewClearBookClick();
        w->NewSlideClick();
        answer = nullptr;
        SetZoom(zoom);
    }
    void SetZoom(int zoom) {
        // Set before the resize: with the flag clear the window would fit the slide to the view
        // and the given percentage would not last.
        w->SlideBack->FixedZoom = true;
        st().ZoomPercent = zoom;
        w->FormResize();
    }
    // Opens the first slide of the first ClearBook.
    void OpenFirstSlide(int zoom = 100) {
        answer = [](QDialog& d) {
            if (auto* os = dynamic_cast<TOpenSlideDlg*>(&d)) {
                // Takes the first ClearBook and, if it has slides, the first of them. The zoom is
                // set before the slide is opened, so the objects are placed at it from the start.
                os->CBComboBox->setCurrentIndex(0);
                if (os->SlideTreeView->topLevelItemCount() > 0)
                    os->SlideTreeView->setCurrentItem(os->SlideTreeView->topLevelItem(0));
            }
            return int(QDialog::Accepted);
        };
        w->SlideBack->FixedZoom = true;
        st().ZoomPercent = zoom;
        w->OpenSlideClick();
        answer = nullptr;
    }
    TDbObject* Add(const TsObject& rec) {
        TDbObject* o = slide()->ObjectList.Append(rec);
        o->ShowObject(w->SlideBack);
        return o;
    }
    QAction* Item(const char* name) { return cmds().Item(name); }

    WsDbFixture& db;
    tessarin::FakeServices fakes;
    tessarin::QtImageCodec codec;
    tessarin::AppServices services;
    std::unique_ptr<TAuthorMain> w;
    std::function<int(QDialog&)> answer;
    int dialogs = 0;
};

// Null for an object without a view as well, since a dynamic_cast of a null pointer gives null;
// tests that go on to use the widget check this first.
QWidget* Body(TDbObject* o) {
    auto* v = dynamic_cast<TWidgetObjectView*>(o->View());
    return v != nullptr ? v->Body(BodyRole::Design) : nullptr;
}

// ---- rules without widgets ----

TEST(CbObjectsColorText, NamesForTheStandardColoursDollarHexOtherwiseAndTheReaderTakesThemBack) {
    // The numbers hold blue in the high byte and red in the low one: 0x0000FF is red, and 0xFF8040
    // has red 0x40, green 0x80, blue 0xFF. The last two cases lie one step from black and white
    // and must still get hex text, so a near match is not enough for a name.
    struct Case {
        std::uint32_t bgr;
        const char* text;
    } cases[] = {{0, "clBlack"},          {0x0000FF, "clRed"},      {0xFFFFFF, "clWhite"},
                 {0xC0C0C0, "clSilver"},  {0x808000, "clTeal"},     {0xFF8040, "$00FF8040"},
                 {0x000001, "$00000001"}, {0xFFFFFE, "$00FFFFFE"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ColorToText(c.bgr), c.text);
        // The fallback has a value in its top byte, which no colour of the table has, so a text
        // that cannot be read fails here.
        EXPECT_EQ(ColorFromName(c.text).value_or(0xDEADBEEF), c.bgr) << c.text;
    }
    // The same colour through Qt's type, whose arguments run red, green, blue: the bytes have to
    // change places in both directions.
    EXPECT_EQ(BgrOf(QColor(0x40, 0x80, 0xFF)), 0xFF8040u);
    EXPECT_EQ(ColorOfBgr(0xFF8040u), QColor(0x40, 0x80, 0xFF));
}

TEST(CbObjectsMenuState, ModifyItemsByTheClassesSelected) {
    auto visible = [](const MenuStates& m) {
        std::vector<std::string> v;
        for (const std::string& n : ModifyItemNames())
            if (m.at(n).visible) v.push_back(n);
        return v;
    };
    // The fields are the type, the transparent flag and the disabled flag. Only the label is
    // transparent here and only the audio is disabled, which the checks of the marks below rely
    // on.
    const SelectedObjectInfo label{410, true, false}, image{1, false, false}, audio{101, false, true},
        text{99, false, false}, video{201, false, false}, button{420, false, false}, memo{430, false, false};
    using V = std::vector<std::string>;
    // An item is shown when it suits the whole selection: label with image leaves LinkTo, and
    // audio, which cannot link, takes even that away. Preview and Stop also need a single object:
    // audio alone and video alone each show them, but the two together show just Disable1.
    struct Case {
        std::vector<SelectedObjectInfo> sel;
        V shown;
    } cases[] = {
        {{label, image}, V{"LinkTo", "Disable1"}},
        {{audio}, V{"Preview", "Stop", "Disable1"}},
        {{text}, V{"Preview", "Stop", "Disable1"}},
        {{video}, V{"LinkTo", "ActualSize", "FitBest", "FitToWidth", "FitToHeight", "Preview", "Stop", "Disable1"}},
        {{label}, V{"LinkTo", "Font", "Color", "LabelText", "Transparent1", "Disable1"}},
        {{button}, V{"LinkTo", "Caption", "Font", "Disable1"}},
        {{memo}, V{"LinkTo", "Font", "Color", "MemoText", "Disable1"}},
        {{image, video}, V{"LinkTo", "ActualSize", "FitBest", "FitToWidth", "FitToHeight", "Disable1"}},
        {{audio, video}, V{"Disable1"}},
    };
    for (const Case& c : cases) {
        const MenuStates m = ObjectMenuStates(true, c.sel);
        EXPECT_EQ(visible(m), c.shown) << "first type " << c.sel[0].typeId;
        EXPECT_TRUE(m.at("Attribute").enabled);
    }
    // The marks: a label that is not transparent clears Transparent1, an
    // object that is not disabled clears Disable1.
    EXPECT_TRUE(ObjectMenuStates(true, {label}).at("Transparent1").checked);
    // A mark stands for the whole selection: one label that is not transparent is enough to clear
    // it, though the first one is.
    EXPECT_FALSE(ObjectMenuStates(true, {label, {410, false, false}}).at("Transparent1").checked);
    EXPECT_TRUE(ObjectMenuStates(true, {audio}).at("Disable1").checked);
    EXPECT_FALSE(ObjectMenuStates(true, {audio, image}).at("Disable1").checked);
    EXPECT_FALSE(ObjectMenuStates(true, {}).at("Attribute").enabled);
    EXPECT_FALSE(ObjectMenuStates(false, {label}).at("Attribute").enabled);

    // Edit: Paste with a filled clipboard, Cut and Copy with a selection;
    // nothing without a slide.
    struct EditCase {
        // One cut column serves Cut and Copy, which follow the same rule. In the last row the
        // selection and the clipboard are both filled, so the missing slide alone turns everything
        // off.
        bool slide, selEmpty, clipEmpty;
        bool cut, paste, all;
    } edits[] = {{true, true, true, false, false, true},
                 {true, false, true, true, false, true},
                 {true, true, false, false, true, true},
                 {false, false, false, false, false, false}};
    for (const EditCase& e : edits) {
        const MenuStates m = EditMenuStates(e.slide, e.selEmpty, e.clipEmpty);
        EXPECT_EQ(m.at("Cut").enabled, e.cut);
        EXPECT_EQ(m.at("Copy").enabled, e.cut);
        EXPECT_EQ(m.at("Paste").enabled, e.paste);
        EXPECT_EQ(m.at("SelectAll").enabled, e.all);
    }
    EXPECT_TRUE(ContextMenuStates({430, false, true}).at("Disable").checked);
    // Counted rather than read: a memo's context menu has no such entry, and at() would throw for
    // it.
    EXPECT_EQ(ContextMenuStates({430, false, true}).count("Transparent"), 0u);
    EXPECT_TRUE(ContextMenuStates({410, true, false}).at("Transparent").checked);
    EXPECT_FALSE(ContextMenuStates({410, false, false}).at("Transparent").checked);
}

TEST(CbObjectsMenuState, TheWindowsMenusFollowTheRulesByName) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Author a(db);
    // Without a slide the insert items only say so.
    a.cmds().InsertMediaClick(TSlideBack::Tool::Text);
    // The click without a slide ends in message 7001 alone.
    EXPECT_EQ(ShownIds(db), (std::vector<int>{7001}));
    a.cmds().EditMenuClick();
    EXPECT_FALSE(a.Item("SelectAll")->isEnabled());

    a.NewSlide("Book", "Slide");
    const std::string pic = WritePicture(db.dir(), "p.png", 40, 30);
    TsObject irec = Record(5, "Pic", 100, 100, 40, 30, 1000);
    irec.MediaPath = pic;
    TDbObject* image = a.Add(irec);
    TDbObject* label = a.Add(Record(410, "Lab", 10, 10, 80, 30, 2000));
    // The label goes in first and the picture second, so the items shown must be those that suit
    // both classes.
    a.slide()->SelList.AddSelected(label);
    a.slide()->SelList.AddSelected(image);
    a.cmds().ObjectMenuClick();
    EXPECT_TRUE(a.Item("Attribute")->isEnabled());
    for (const std::string& n : ModifyItemNames())
        EXPECT_EQ(a.Item(n.c_str())->isVisible(), n == "LinkTo" || n == "Disable1") << n;
    // The items take their state when the menu is opened. The handler has to run again after a
    // change of selection or clipboard, otherwise the checks would see the state of the last
    // opening.
    a.cmds().EditMenuClick();
    EXPECT_TRUE(a.Item("Cut")->isEnabled());
    EXPECT_FALSE(a.Item("Paste")->isEnabled());
    a.cmds().CopyClick();
    a.slide()->SelList.ClearSelection();
    a.cmds().EditMenuClick();
    EXPECT_FALSE(a.Item("Copy")->isEnabled());
    EXPECT_TRUE(a.Item("Paste")->isEnabled());

    // Context menus: the marks follow the object the menu opened on.
    label->Look.Transparent = true;
    label->Disabled = true;
    // The object is set before the popup handler runs, because the marks are read from it. The
    // label is transparent and disabled, the picture further down is not disabled, so a mark left
    // over from the label would show.
    a.cmds().SetPopupObject(label);
    a.cmds().ObjectMenuPopup();
    EXPECT_TRUE(a.Item("Transparent")->isChecked());
    EXPECT_TRUE(a.Item("LabelDisable")->isChecked());
    a.cmds().SetPopupObject(image);
    a.cmds().ObjectMenuPopup();
    EXPECT_FALSE(a.Item("ImageDisable")->isChecked());
    EXPECT_EQ(a.cmds().MenuOf(image), a.cmds().ImageMenu);
    // Agrees with the table above: audio has no link.
    EXPECT_FALSE(a.Item("AudioLinkTo")->isVisible());
    // Opening the window's menus forgets the context menu's object.
    a.cmds().ObjectMenuClick();
    EXPECT_EQ(a.cmds().PopupObject(), nullptr);
    // A right click on a body opens the menu of its class on that object.
    QWidget* body = Body(label);
    ASSERT_NE(body, nullptr);
    // QTest sends the press alone; the context menu event, which the window system would add to a
    // right click, is sent by hand afterwards, at the same point in body and screen coordinates.
    QTest::mousePress(body, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), body->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(body, &click);
    QCoreApplication::processEvents();
    EXPECT_EQ(a.cmds().PopupObject(), label);
    EXPECT_TRUE(a.cmds().LabelMenu->isVisible());
    // Closed again so that the open popup does not outlast the test's window.
    a.cmds().LabelMenu->hide();
}

// ---- clipboard ----

TEST(CbObjectsClipboard, ThreePastesLandFifteenPixelsApartAndCutRowsLeaveAtTheSave) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    const std::string pic = WritePicture(db.dir(), "pic.png", 40, 30, Qt::red);
    {
        // This window is gone before the second one below opens, so what the second one shows was
        // read back from the tables.
        Author a(db);
        a.NewSlide("Book", "Slide");
        TsObject irec = Record(5, "Pic", 100, 60, 40, 30, 1000);
        irec.MediaPath = pic;
        a.Add(irec);
        a.Add(Record(410, "Lab", 10, 20, 80, 30, 2000));
        a.w->SaveSlideClick();
        ASSERT_EQ(CountRows(db.session(), "select OID from Object_Table"), 2u);
        TDbObject* image = a.slide()->ObjectList[0];
        TDbObject* label = a.slide()->ObjectList[1];

        RecordingViews rec;
        // From here the calls meant for the timeline and the explorer are recorded and can be
        // counted.
        a.st().views = &rec;
        // Selected against the stacking order, the label (2000) before the picture (1000), so the
        // clipboard's order shows which of the two counts.
        a.slide()->SelList.AddSelected(label);
        a.slide()->SelList.AddSelected(image);
        a.cmds().CopyClick();
        ASSERT_EQ(a.cmds().ObjectClipboard.Count(), 2u);
        // In stacking order; the picture's copy is a file of our own folder.
        TDbObject* icopy = a.cmds().ObjectClipboard[0];
        EXPECT_EQ(icopy->Title, "Pic");
        // The copy does not carry the identity of the stored original, so a paste from it cannot
        // be taken for the original's row.
        EXPECT_EQ(icopy->OID, "-1");
        // rfind from position 0 finds the prefix only at the very start, which makes this a
        // "starts with" test.
        EXPECT_EQ(icopy->TempMediaPath.rfind(db.tempPath(), 0), 0u);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(icopy->TempMediaPath)));
        // A label has no medium, so there is no file to copy.
        EXPECT_EQ(a.cmds().ObjectClipboard[1]->TempMediaPath, "");

        a.st().SlideModified = false;
        // After paste k the list holds 2 + 2k objects, and the new pair sits at 2k and 2k + 1. For
        // k = 3 that is 8 objects, the pair at 6 and 7, and a picture at 100 + 45 = 145. The
        // offset therefore grows with each paste although the clipboard is the same.
        for (int k = 1; k <= 3; ++k) {
            a.cmds().PasteClick();
            ASSERT_EQ(a.slide()->ObjectList.Count(), 2u + 2u * k);
            TDbObject* pi = a.slide()->ObjectList[2u * k];
            TDbObject* pl = a.slide()->ObjectList[2u * k + 1];
            EXPECT_EQ(pi->Left, image->Left + 15 * k);
            EXPECT_EQ(pi->Top, image->Top + 15 * k);
            // At zoom 100 a pixel equals a unit of the full scale, so both kinds of coordinate
            // move by the same 15.
            EXPECT_DOUBLE_EQ(pi->Left_S, 100 + 15.0 * k);
            EXPECT_EQ(pl->Left, label->Left + 15 * k);
            EXPECT_DOUBLE_EQ(pl->Top_S, 20 + 15.0 * k);
            ASSERT_NE(Body(pi), nullptr);
            EXPECT_EQ(Body(pi)->geometry().topLeft(), QPoint(pi->Left, pi->Top));
            // The pasted objects are the selection now.
            EXPECT_EQ(a.slide()->SelList.items, (std::vector<TDbObject*>{pi, pl}));
        }
        EXPECT_TRUE(a.st().SlideModified);
        // Three pastes of two objects each, and each object is announced once to the timeline, to
        // its rows and to the explorer.
        EXPECT_EQ(rec.Count("NewTimeObject"), 6u);
        EXPECT_EQ(rec.Count("AddObjectRow"), 6u);
        EXPECT_EQ(rec.Count("AddObjectNode"), 6u);

        // Cut hides the originals at once; their rows go at the save.
        a.slide()->SelList.ClearSelection();
        a.slide()->SelList.AddSelected(image);
        a.slide()->SelList.AddSelected(label);
        // Emptied so that the comparison below sees the calls of the cut alone.
        rec.calls.clear();
        a.cmds().CutClick();
        EXPECT_TRUE(image->Deleted);
        EXPECT_TRUE(Body(image)->isHidden());
        EXPECT_TRUE(Body(label)->isHidden());
        EXPECT_TRUE(a.slide()->SelList.items.empty());
        // From the last selected to the first.
        EXPECT_EQ(rec.calls, (std::vector<std::string>{"DeleteTimeObject Lab", "DeleteTimeObject Pic", "ClearRows"}));
        a.st().views = a.w.get();
        // Still the two original rows: the cut has only marked its objects, and the six pasted
        // ones have not been stored. The save then gives 2 + 6 - 2 = 6 rows, three of them
        // pictures.
        EXPECT_EQ(CountRows(db.session(), "select OID from Object_Table"), 2u);
        a.w->SaveSlideClick();
        EXPECT_FALSE(a.st().SlideModified);
        EXPECT_EQ(CountRows(db.session(), "select OID from Object_Table"), 6u);
        EXPECT_EQ(CountRows(db.session(), "select OID from Object_Table where Title = 'Pic'"), 3u);
    }
    // The pasted objects come back, in their places, with their pictures.
    Author b(db);
    b.OpenFirstSlide();
    ASSERT_NE(b.slide(), nullptr);
    ASSERT_EQ(b.slide()->ObjectList.Count(), 6u);
    std::vector<int> lefts;
    for (const auto& o : b.slide()->ObjectList.Items()) lefts.push_back(o->Left);
    // The pairs come back in the order of pasting, picture before label: 100 + 15, 10 + 15, then
    // 30 and 45 further. A top of 75 for the first is 60 + 15.
    EXPECT_EQ(lefts, (std::vector<int>{115, 25, 130, 40, 145, 55}));
    TDbObject* first = b.slide()->ObjectList[0];
    EXPECT_EQ(first->Title, "Pic");
    EXPECT_EQ(first->ImageWidth, 40);
    EXPECT_EQ(first->Top, 75);
}

TEST(CbObjectsClipboard, APasteWhoseMediumIsGoneTakesTheClipboardsCopyAndStoresItAsItsOwn) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Author a(db);
    a.NewSlide("Book", "Slide");
    const std::string pic = WritePicture(db.dir(), "gone.png", 40, 30);
    TsObject rec = Record(5, "Pic", 10, 10, 40, 30, 1000);
    rec.MediaPath = pic;
    rec.Obj_Flag = true;  // as if it were a folder medium's stored file
    TDbObject* o = a.Add(rec);
    a.slide()->SelList.AddSelected(o);
    a.cmds().CopyClick();
    // Kept by value, because the check after the paste compares with the path as it was at the
    // time of copying.
    const std::string copy = a.cmds().ObjectClipboard[0]->TempMediaPath;
    ASSERT_FALSE(copy.empty());
    // The original has to vanish between copy and paste: the paste then finds the original's path
    // dead and must turn to the clipboard's file.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(pic)));
    a.cmds().PasteClick();
    TDbObject* p = a.slide()->ObjectList[1];
    EXPECT_EQ(p->MediaPath, copy);
    // The flag came along from the original, where it meant a file belonging to a folder medium.
    // The object now has a file of its own, so the flag must be off.
    EXPECT_FALSE(p->Obj_Flag);
    EXPECT_EQ(p->ImageWidth, 40);
    // The original leaves at the save, so the single row with flag 0 can only be the pasted
    // object.
    o->Deleted = true;
    a.w->SaveSlideClick();
    EXPECT_EQ(CountRows(db.session(), "select OID from Object_Table where Obj_Flag = '0'"), 1u);
    // The save moves the object from the temporary copy to a stored file, recognised here by its
    // suffix.
    EXPECT_EQ(p->MediaPath.substr(p->MediaPath.size() - 4), ".FOB");
}

TEST(CbObjectsClipboard, PasteDisableAndCutReachTheTimelinesRows) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Author a(db);
    a.NewSlide("Book", "Slide");
    TDbObject* label = a.Add(Record(410, "Lab", 10, 10, 80, 30, 1000));
    a.slide()->SelList.AddSelected(label);
    a.cmds().CopyClick();
    a.cmds().PasteClick();
    // The real timeline is left in place here, so the rows themselves are checked and not just the
    // calls.
    TfrmSchedule* t = a.w->frmSchedule();
    ASSERT_NE(t, nullptr);
    TDbObject* pasted = a.slide()->ObjectList[1];
    ASSERT_NE(t->RowOf(pasted), nullptr);
    // The paste replaces the selection, in the timeline too: one row is selected, not the
    // original's as well.
    EXPECT_EQ(t->TimeObjSel.Count(), 1u);
    a.cmds().ObjectMenuClick();
    a.cmds().Disable1Click();
    // The original is no longer selected, so the command acts on the pasted label.
    EXPECT_TRUE(t->RowOf(pasted)->IsGrayed());
    a.cmds().CutClick();
    // The row goes at once, although the object itself waits for the save; the timeline's
    // selection has to let go of it too.
    EXPECT_EQ(t->RowOf(pasted), nullptr);
    EXPECT_EQ(t->TimeObjSel.Count(), 0u);
}

// ---- sizes and keys ----

TEST(CbObjectsSizes, FitsActualSizesAtTwoZoomsKeysAndNothingForPicturesOfNoSize) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Author a(db);
    a.NewSlide("Book", "Slide", 100);
    const std::string big = WritePicture(db.dir(), "big.png", 800, 600);
    // The body is 200 x 90 for a picture of 800 x 600, so its shape is wrong. Fitting to the width
    // keeps 200 and sets the height to 200 * 600 / 800 = 150.
    TsObject rec = Record(5, "Big", 10, 10, 200, 90, 1000);
    rec.MediaPath = big;
    TDbObject* o = a.Add(rec);
    ASSERT_EQ(o->ImageWidth, 800);
    a.cmds().SetPopupObject(o);
    a.cmds().ImageFitToWidthClick();
    EXPECT_EQ(o->Width, 200);
    EXPECT_EQ(o->Height, 150);
    EXPECT_DOUBLE_EQ(o->Height_S, 150);
    EXPECT_EQ(Body(o)->size(), QSize(200, 150));

    // Ctrl+Right at zoom 100: one pixel, full scale too; the key through
    // the window as well.
    a.slide()->SelList.AddSelected(o);
    // The result tells whether the key was taken. Without Ctrl the arrow is left alone, as the
    // last check of this group shows.
    EXPECT_TRUE(a.cmds().FormKeyDown(Qt::Key_Right, Qt::ControlModifier));
    EXPECT_EQ(o->Left, 11);
    EXPECT_DOUBLE_EQ(o->Left_S, 11);
    // Sent to the window this time, which proves that it passes its keys on to the commands.
    QTest::keyClick(a.w.get(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(o->Top, 11);
    // Right went through the command and Down through the window, each by one pixel, and the body
    // has followed both.
    EXPECT_EQ(Body(o)->pos(), QPoint(11, 11));
    EXPECT_FALSE(a.cmds().FormKeyDown(Qt::Key_Right, Qt::NoModifier));

    // At zoom 25 (f = 0.5) a 400 x 300 picture.
    a.SetZoom(25);
    const std::string mid = WritePicture(db.dir(), "mid.png", 400, 300);
    TsObject mrec = Record(5, "Mid", 40, 40, 100, 100, 2000);
    mrec.MediaPath = mid;
    TDbObject* m = a.Add(mrec);
    a.cmds().SetPopupObject(m);
    a.cmds().ImageActualSizeClick();
    // The context command sizes the picture on the slide's scale: 400 x 300 at full scale, shown
    // at half of it as 200 x 150.
    EXPECT_EQ(Body(m)->size(), QSize(200, 150));
    EXPECT_DOUBLE_EQ(m->Width_S, 400);
    EXPECT_DOUBLE_EQ(m->Height_S, 300);
    // The menu's command works on the selection and not on the context object, so the first
    // picture has to leave the selection before it.
    a.slide()->SelList.ClearSelection();
    a.slide()->SelList.AddSelected(m);
    a.cmds().ActualSizeClick();
    // Here the actual size is meant in screen pixels: the body becomes 400 x 300, and at f = 0.5
    // that is 400 / 0.5 = 800 by 600 at full scale.
    EXPECT_EQ(Body(m)->size(), QSize(400, 300));
    EXPECT_DOUBLE_EQ(m->Width_S, 800);
    EXPECT_DOUBLE_EQ(m->Height_S, 600);

    // A picture that did not load has no size: the fits change nothing,
    // and neither does a body of no width.
    TsObject nrec = Record(5, "None", 40, 40, 100, 80, 3000);
    nrec.MediaPath = db.dir() + "/missing.png";
    TDbObject* n = a.Add(nrec);
    EXPECT_EQ(n->ImageWidth, 0);
    a.st().SlideModified = false;
    a.cmds().SetPopupObject(n);
    // The record of 100 x 80 is shown as 50 x 40 at this zoom. With an image size of 0 no
    // proportion can be formed, so the commands must leave both values alone.
    for (auto cmd : {&TObjectCommands::ImageFitToWidthClick, &TObjectCommands::ImageFitToHeightClick,
                     &TObjectCommands::ImageFitBestClick, &TObjectCommands::ImageActualSizeClick}) {
        (a.cmds().*cmd)();
        EXPECT_EQ(n->Width, 50);
        EXPECT_EQ(n->Height, 40);
    }
    // Set on the object directly. The height of 300 stems from the last size command and has to
    // survive a fit to a width of nothing.
    m->Width = 0;
    a.cmds().SetPopupObject(m);
    a.cmds().ImageFitToWidthClick();
    EXPECT_EQ(m->Height, 300);
    // A command that changed nothing must not make the slide ask to be saved.
    EXPECT_FALSE(a.st().SlideModified);
}

// ---- look ----

TEST(CbObjectsLook, ButtonFontIsBlackAtItsBaseSizeDisableGreysAndStopClosesOnce) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Author a(db);
    a.NewSlide("Book", "Slide", 25);
    TDbObject* button = a.Add(Record(420, "Go", 10, 10, 100, 40, 1000));
    a.cmds().SetPopupObject(button);
    QFont chosen("Serif");
    chosen.setPointSize(24);
    chosen.setBold(true);
    a.fakes.dialogs.QueueFont(chosen, Qt::red);
    a.cmds().ButtonFontClick();
    // The dialog is opened with the unscaled size, the default 18 divided by f = 0.5.
    EXPECT_EQ(a.fakes.dialogs.LastFontPreset.pointSize(), 36);  // trunc(18 / 0.5)
    // The chosen 24 is kept as the base size and only the shown caption is scaled, down to 12, so
    // the choice does not depend on the zoom it was made at.
    EXPECT_EQ(button->BaseFontSize, 24);
    // Red was chosen, but a button's text stays black; only the font itself is taken over.
    EXPECT_EQ(button->Look.FontColor, 0);
    EXPECT_TRUE(button->Look.FontStyle[TObjectLook::Bold]);
    // The property text has to be rebuilt from the look after each change, because it is the form
    // in which the look is kept with the object.
    EXPECT_EQ(button->Spec_Property, ConcatProperty(420, button->Look));
    EXPECT_NE(button->Spec_Property.find("Font_Size=24\r\n"), std::string::npos);
    EXPECT_NE(button->Spec_Property.find("Font_Color=0\r\n"), std::string::npos);
    auto* v = dynamic_cast<TWidgetObjectView*>(button->View());
    EXPECT_EQ(v->ButtonCaption->font().pointSize(), 12);  // trunc(0.5 * 24)
    EXPECT_TRUE(a.st().SlideModified);

    // A label takes the chosen colour; cancelling changes nothing.
    TDbObject* label = a.Add(Record(410, "Lab", 10, 60, 100, 40, 2000));
    a.cmds().SetPopupObject(label);
    a.fakes.dialogs.QueueFont(chosen, QColor(0, 0, 255));
    a.cmds().LabelFontClick();
    // Blue, which sits in the high byte of the stored number.
    EXPECT_EQ(label->Look.FontColor, 0xFF0000);
    const std::string before = label->Spec_Property;
    // No colour was queued, so the dialog counts as cancelled and the property text must stay the
    // same.
    a.cmds().LabelColorClick();  // cancelled
    EXPECT_EQ(label->Spec_Property, before);
    a.cmds().ObjectMenuPopup();
    a.cmds().TransparentClick();
    EXPECT_TRUE(label->Look.Transparent);
    EXPECT_TRUE(a.Item("Transparent")->isChecked());
    EXPECT_NE(label->Spec_Property.find("Transparent=True\r\n"), std::string::npos);

    // The disabled flag: the context item greys the row, the menu item the
    // selected rows.
    RecordingViews rec;
    a.st().views = &rec;
    a.cmds().ObjectMenuPopup();
    a.cmds().ObjectDisableClick();
    EXPECT_TRUE(label->Disabled);
    EXPECT_TRUE(a.Item("LabelDisable")->isChecked());
    EXPECT_NE(label->Spec_Property.find("DisableFlag=True"), std::string::npos);
    a.slide()->SelList.AddSelected(button);
    // Opening the window's menu drops the label as the context object, so the next command goes to
    // the selected button.
    a.cmds().ObjectMenuClick();
    a.cmds().Disable1Click();
    EXPECT_TRUE(button->Disabled);
    a.cmds().Disable1Click();
    EXPECT_FALSE(button->Disabled);
    // The context item names its object, while the menu item speaks for the selected rows and so
    // carries no title. The two clicks on the menu item undo each other.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"SetDisable 1 Lab", "Grayed", "UnGrayed"}));
    a.st().views = a.w.get();

    // Preview, then Stop twice: the player stops once; a second preview
    // plays again.
    TsObject arec = Record(101, "Snd", 10, 10, 32, 32, 3000);
    // The file is never written: the fake player needs no sound to play.
    arec.MediaPath = db.dir() + "/snd.wav";
    TDbObject* audio = a.Add(arec);
    auto* player = qobject_cast<tessarin::FakeMediaPlayer*>(audio->Player());
    ASSERT_NE(player, nullptr);
    // Watches from before the preview, so that the changes to Stopped can be counted afterwards.
    QSignalSpy states(player, &tessarin::MediaPlayer::StateChanged);
    a.cmds().SetPopupObject(audio);
    a.cmds().AudioPreviewClick();
    EXPECT_EQ(player->State(), tessarin::PlayState::Playing);
    // The tag is 2 while the preview runs and 0 after the stop.
    EXPECT_EQ(audio->PlayerTag, 2);
    a.cmds().AudioStopClick();
    a.cmds().AudioStopClick();
    int stops = 0;
    for (const auto& s : states)
        if (s[0].value<tessarin::PlayState>() == tessarin::PlayState::Stopped) ++stops;
    // The second Stop must add no change of state. The preview that follows shows that the player
    // can still be used after it.
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(audio->PlayerTag, 0);
    a.cmds().AudioPreviewClick();
    EXPECT_EQ(player->State(), tessarin::PlayState::Playing);
}

// ---- texts, titles, delete ----

TEST(CbObjectsTexts, TextEditorsPropertyDialogAndDeleteAskFirst) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Author a(db);
    a.NewSlide("Book", "Slide");
    RecordingViews rec;
    TDbObject* label = a.Add(Record(410, "Lab", 10, 10, 80, 30, 1000));
    TDbObject* memo = a.Add(Record(430, "Note", 10, 60, 120, 60, 2000));
    TDbObject* button = a.Add(Record(420, "Go", 10, 140, 80, 30, 3000));
    a.st().views = &rec;

    // The one-line editor shows the caption selected; OK sets it.
    a.answer = [](QDialog& d) {
        auto* t = dynamic_cast<TInsertTextForm*>(&d);
        // Another dialog than the expected one is cancelled, and the checks after the command then
        // fail.
        if (t == nullptr) return int(QDialog::Rejected);
        EXPECT_EQ(t->TextEdit->selectedText(), "Lab");
        t->TextEdit->setText("Hello");
        return int(QDialog::Accepted);
    };
    a.cmds().SetPopupObject(label);
    a.cmds().InsertTextClick();
    EXPECT_EQ(label->Caption, "Hello");
    EXPECT_EQ(dynamic_cast<TWidgetObjectView*>(label->View())->Labelpanel->TextLabel->text(), "Hello");
    // The menu's caption command sets every selected button, not the label.
    a.answer = [](QDialog& d) {
        auto* t = dynamic_cast<TInsertTextForm*>(&d);
        if (t == nullptr) return int(QDialog::Rejected);
        // The label is selected too, yet the dialog opens with the button's caption, and only the
        // button takes the new one.
        EXPECT_EQ(t->TextEdit->text(), "Go");
        t->TextEdit->setText("Run");
        return int(QDialog::Accepted);
    };
    a.slide()->SelList.AddSelected(button);
    a.slide()->SelList.AddSelected(label);
    a.cmds().CaptionClick();
    EXPECT_EQ(button->Caption, "Run");
    EXPECT_EQ(label->Caption, "Hello");
    // The memo editor: design text and play text both.
    a.answer = [](QDialog& d) {
        auto* m = dynamic_cast<TMemoForm*>(&d);
        if (m == nullptr) return int(QDialog::Rejected);
        EXPECT_EQ(m->TextMemo->toPlainText(), "Memo");  // a new memo without a file
        m->TextMemo->setPlainText("Line one\nLine two");
        return int(QDialog::Accepted);
    };
    a.cmds().SetPopupObject(memo);
    a.cmds().MemoInsertTextClick();
    EXPECT_EQ(memo->View()->DesignText(), "Line one\nLine two");
    EXPECT_EQ(memo->MemoText(), "Line one\nLine two");
    // A memo's copy carries its text in a numbered file of our folder.
    a.slide()->SelList.ClearSelection();
    a.slide()->SelList.AddSelected(memo);
    // Read before the copy, which names its file after the present value and then raises the
    // counter by one. The check therefore uses the old number for the name and the next one for
    // the counter.
    const std::uint32_t counter = ClipCounter;
    a.cmds().CopyClick();
    ASSERT_EQ(a.cmds().ObjectClipboard.Count(), 1u);
    const TDbObject* mcopy = a.cmds().ObjectClipboard[0];
    EXPECT_EQ(mcopy->TempMediaPath, db.tempPath() + std::to_string(counter));
    EXPECT_EQ(mcopy->MediaPath, mcopy->TempMediaPath);
    // The edited text was never saved with the slide, so the file must come from the object's
    // present text.
    EXPECT_EQ(db.Read(mcopy->TempMediaPath), "Line one\nLine two");
    EXPECT_EQ(ClipCounter, counter + 1);
    a.slide()->SelList.ClearSelection();

    // The property dialog of the last selected object; OK renames it.
    a.slide()->SelList.ClearSelection();
    a.slide()->SelList.AddSelected(label);
    a.slide()->SelList.AddSelected(memo);
    a.answer = [](QDialog& d) {
        auto* p = dynamic_cast<TMediaPropertyForm*>(&d);
        if (p == nullptr) return int(QDialog::Rejected);
        // The memo was selected last, so the dialog shows the memo and not the label.
        EXPECT_EQ(p->TitleEdit->text(), "Note");
        EXPECT_EQ(p->MediaTypeEdit->text(), "<Memo>");
        EXPECT_EQ(p->CBLinkEdit->text(), "None");
        EXPECT_EQ(p->SlideLinkEdit->text(), "None");
        EXPECT_FALSE(p->Image->pixmap().isNull());
        p->TitleEdit->setText("Memo 2");
        return int(QDialog::Accepted);
    };
    a.cmds().ObjectPropertyClick();
    EXPECT_EQ(memo->Title, "Memo 2");
    // Type 300 has no picture in the dialog; 201 has one.
    EXPECT_TRUE(TMediaPropertyForm::TypeImage(300).isNull());
    EXPECT_FALSE(TMediaPropertyForm::TypeImage(201).isNull());

    // Delete asks; No keeps everything, Yes removes the selection.
    db.sink().answers.push_back(MessageAnswer::No);
    a.cmds().DeleteObjectClick();
    EXPECT_FALSE(memo->Deleted);
    db.sink().answers.push_back(MessageAnswer::Yes);
    EXPECT_TRUE(a.cmds().FormKeyDown(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_TRUE(memo->Deleted);
    EXPECT_TRUE(label->Deleted);
    EXPECT_FALSE(button->Deleted);
    EXPECT_TRUE(a.slide()->SelList.items.empty());
    // The menu command and the key ask the same question, once for the whole selection and not
    // once per object.
    EXPECT_EQ(ShownIds(db), (std::vector<int>{8004, 8004}));
    // The rename comes first, then the deletions from the last selected to the first. The time
    // range is updated a single time, after the last object has gone.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"RetitleObjectNode Memo 2", "ModifyTitle Memo 2",
                                                    "DeleteDbTimeObject Memo 2", "DeleteObjectNode Memo 2",
                                                    "DeleteDbTimeObject Lab", "DeleteObjectNode Lab",
                                                    "UpdateTimeRange"}));
    // Select all takes what is left.
    rec.calls.clear();
    a.cmds().SelectAllClick();
    // The two deleted objects are still in the list until a save, and must not be selected again.
    EXPECT_EQ(a.slide()->SelList.items, (std::vector<TDbObject*>{button}));
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"ClearRows", "AddObject Go"}));
    a.st().views = a.w.get();

    // Restacking keeps the selected objects' order among themselves.
    TDbObject* x = a.Add(Record(410, "X", 10, 10, 20, 20, 4000));
    TDbObject* y = a.Add(Record(410, "Y", 10, 10, 20, 20, 5000));
    a.slide()->SelList.ClearSelection();
    // Selected in the opposite of their stacking order, Y (5000) before the button (3000). Both
    // moves must keep the button below Y all the same.
    a.slide()->SelList.AddSelected(y);
    a.slide()->SelList.AddSelected(button);
    a.cmds().BringObjToFrontClick();
    // The titles from back to front, leaving out the objects that are only marked as deleted.
    auto order = [&] {
        std::vector<std::string> v;
        for (const auto& o : a.slide()->ObjectList.Items())
            if (!o->Deleted) v.push_back(o->Title);
        return v;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{"X", "Go", "Y"}));
    // The moved objects keep steps of 1000 between their indices, and the lowest of them ends
    // above the object that was not moved.
    EXPECT_DOUBLE_EQ(y->Index - button->Index, 1000);
    EXPECT_GT(button->Index, x->Index);
    a.cmds().SendObjToBackClick();
    EXPECT_EQ(order(), (std::vector<std::string>{"Go", "Y", "X"}));
    EXPECT_LT(y->Index, x->Index);
}

// ---- link dialog ----

TEST(CbObjectsLink, StoredSlidesOnlyOpensOnTheTargetAndOkStoresTheLinkLostAfterTheTargetGoes) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    {
        Author a(db);
        a.NewSlide("Alpha", "Target");
        // A slide has to be stored before another can link to it, and the save is what makes this
        // one a valid target.
        a.w->SaveSlideClick();
        TDbSlide* target = a.slide();
        TDbClearBook* alpha = a.st().ActiveClearBook;
        // No book is given, so Holder becomes the second slide of Alpha. It is the active slide
        // from here on.
        a.NewSlide(nullptr, "Holder");
        TDbSlide* holder = a.slide();
        TDbObject* o = a.Add(Record(410, "Lab", 10, 10, 80, 30, 1000));
        TDbObject* o2 = a.Add(Record(420, "Btn", 10, 60, 80, 30, 2000));
        // The link is written straight into the object, ids and titles together, so the form can
        // be checked on an existing link before the command that makes one is used.
        o->Obj_Link_CBId = target->CB_Id;
        o->Obj_Link_SlideId = target->Slide_Id;
        o->LinkCBTitle = "Alpha";
        o->LinkSlideTitle = "Target";
        a.w->SaveSlideClick();
        // A ClearBook without slides, and a slide never stored.
        TsClearBook beta;
        // Beta has to appear in the tree without children. The draft, which is in the slide list
        // but was never stored, must not appear at all.
        beta.CB_Title = "Beta";
        beta.CB_Index = 5000;
        ASSERT_NE(a.st().ClearBookList->NewClearBook(beta), nullptr);
        TsSlide draft;
        draft.CB_Id = alpha->CB_Id;
        draft.Slide_Title = "Draft";
        alpha->SlideList->Append(draft);

        {
            TLinkForm dlg(a.st(), o, {}, a.w.get());
            ASSERT_EQ(dlg.TreeView->topLevelItemCount(), 2);
            QTreeWidgetItem* an = dlg.TreeView->topLevelItem(0);
            ASSERT_EQ(an->childCount(), 2);  // Target and Holder; no objects, no draft
            EXPECT_EQ(an->child(0)->text(0), "Target");
            EXPECT_EQ(an->child(1)->text(0), "Holder");
            EXPECT_EQ(an->child(0)->childCount(), 0);
            EXPECT_EQ(dlg.TreeView->topLevelItem(1)->childCount(), 0);
            // The tree opens on the slide the object already links to.
            EXPECT_EQ(dlg.TreeView->currentItem(), an->child(0));
            EXPECT_EQ(dlg.LinkCBEdit->text(), "Alpha");
            EXPECT_EQ(dlg.LinkSlideEdit->text(), "Target");
            EXPECT_EQ(dlg.AuthorEdit->text(), "");
            // The details of the chosen slide are filled in with a delay, so the author is still
            // empty right after opening and there after 450 ms.
            QTest::qWait(450);
            EXPECT_EQ(dlg.AuthorEdit->text(), "Bob");
            EXPECT_EQ(dlg.Description->toPlainText(), "About Target");
            // A ClearBook is no target.
            dlg.TreeView->setCurrentItem(an);
            dlg.ChangeLinkBtnClick();
            EXPECT_EQ(ShownIds(db), (std::vector<int>{7005}));
            // The refusal leaves the form as it was: nothing is chosen and the old target is still
            // shown.
            EXPECT_EQ(dlg.LinkNode, nullptr);
            EXPECT_EQ(dlg.LinkSlideEdit->text(), "Target");
            // Change, then clear: "None" twice, the chosen slide remembered.
            dlg.TreeView->setCurrentItem(an->child(1));
            dlg.TreeViewDblClick();
            EXPECT_EQ(dlg.LinkSlideEdit->text(), "Holder");
            EXPECT_EQ(dlg.LinkNodeSlide(), holder);
            dlg.ClearLinkBtnClick();
            EXPECT_EQ(dlg.LinkCBEdit->text(), "None");
            EXPECT_EQ(dlg.LinkSlideEdit->text(), "None");
            // Clearing changes the fields but not the remembered slide. The word "None" and not
            // this pointer is therefore what marks a cleared link.
            EXPECT_EQ(dlg.LinkNodeSlide(), holder);
        }
        {
            // From the menu with two objects selected: both fields empty.
            TLinkForm dlg(a.st(), nullptr, {o, o2}, a.w.get());
            EXPECT_EQ(dlg.LinkCBEdit->text(), "");
            EXPECT_EQ(dlg.LinkSlideEdit->text(), "");
            // Several objects may have different targets, so none of them is shown or selected.
            EXPECT_EQ(dlg.TreeView->currentItem(), nullptr);
        }
        // The command: OK with a chosen slide stores ids and titles; OK
        // with "None" clears; OK without either changes nothing.
        auto choose = [&](const char* title, bool clear) {
            // Both arguments are captured by value, since the dialog runs only after this helper
            // has returned.
            a.answer = [title, clear](QDialog& d) {
                auto* l = dynamic_cast<TLinkForm*>(&d);
                if (l == nullptr) return int(QDialog::Rejected);
                if (title != nullptr) {
                    QTreeWidgetItem* an = l->TreeView->topLevelItem(0);
                    // Looks the slide up by its title among the children of Alpha, the first
                    // ClearBook in the tree.
                    for (int i = 0; i < an->childCount(); ++i)
                        if (an->child(i)->text(0) == title) l->TreeView->setCurrentItem(an->child(i));
                    l->ChangeLinkBtnClick();
                }
                if (clear) l->ClearLinkBtnClick();
                return int(QDialog::Accepted);
            };
        };
        a.cmds().SetPopupObject(o2);
        choose("Holder", false);
        a.cmds().LinkToClick();
        EXPECT_EQ(o2->Obj_Link_SlideId, holder->Slide_Id);
        EXPECT_EQ(o2->Obj_Link_CBId, alpha->CB_Id);
        EXPECT_EQ(o2->LinkCBTitle, "Alpha");
        EXPECT_EQ(o2->LinkSlideTitle, "Holder");
        choose(nullptr, true);
        a.cmds().LinkToClick();
        // A cleared link is stored as slide 0 with the title "None".
        EXPECT_EQ(o2->Obj_Link_SlideId, 0);
        EXPECT_EQ(o2->LinkSlideTitle, "None");
        a.slide()->SelList.AddSelected(o2);
        // Fired by hand, as if the menu had been opened: the context object is forgotten, and the
        // command that follows works on the selection.
        a.w->ObjectMenu->aboutToShow();
        choose(nullptr, false);
        a.cmds().MainLinkToClick();
        // Neither a slide was chosen nor the link cleared, so OK keeps the link as it was, here
        // still none.
        EXPECT_EQ(o2->Obj_Link_SlideId, 0);
        choose("Target", false);
        a.cmds().MainLinkToClick();
        EXPECT_EQ(o2->Obj_Link_SlideId, target->Slide_Id);
        a.w->SaveSlideClick();
        // The target goes.
        a.w->CloseSlideClick();
        ASSERT_TRUE(alpha->SlideList->DeleteSlide(target));
    }
    Author b(db);
    b.OpenFirstSlide();
    ASSERT_NE(b.slide(), nullptr);
    EXPECT_EQ(b.slide()->Slide_Title, "Holder");
    ASSERT_EQ(b.slide()->ObjectList.Count(), 2u);
    for (const auto& o : b.slide()->ObjectList.Items()) {
        // Both objects pointed at Target, the label from the start and the button through the last
        // command. Only the slide is gone, so the ClearBook's title is still found.
        EXPECT_EQ(o->LinkSlideTitle, "(Lost)") << o->Title;
        EXPECT_EQ(o->LinkCBTitle, "Alpha");
    }
}

// ---- preference dialog ----

TEST(CbObjectsPreference, PreviewTilesAndNothingForAPreviewOfNoSize) {
    // Tiles start at multiples of the preview's size up to and including the panel's: 159 is the
    // last start across 160, and 120 still counts for a height of 120. Only the distinct columns
    // and rows are compared, not the order of the points.
    const std::vector<QPoint> t = PreviewTiles(QSize(160, 120), QSize(53, 40));
    std::set<int> cols, rows;
    for (const QPoint& p : t) {
        cols.insert(p.x());
        rows.insert(p.y());
    }
    EXPECT_EQ(cols, (std::set<int>{0, 53, 106, 159}));
    EXPECT_EQ(rows, (std::set<int>{0, 40, 80, 120}));
    // With a step of 0 the tiling would never reach the edge, so a width or a height of 0 gives no
    // tiles.
    EXPECT_TRUE(PreviewTiles(QSize(160, 120), QSize(0, 40)).empty());
    EXPECT_TRUE(PreviewTiles(QSize(160, 120), QSize(53, 0)).empty());
    // The picture shrinks as the screen shrinks to the panel, fractions cut off: 340 * 160 / 1024
    // = 53.1 gives 53, and 255 * 120 / 768 = 39.8 gives 39. A picture of 3 x 3 comes to 0.47 and
    // so to nothing.
    EXPECT_EQ(PreviewSizeOf(QSize(340, 255), QSize(160, 120), QSize(1024, 768)), QSize(53, 39));
    EXPECT_EQ(PreviewSizeOf(QSize(3, 3), QSize(160, 120), QSize(1024, 768)), QSize(0, 0));
}

TEST(CbObjectsPreference, ColourGradientAndPictureReachTheTableAndComeBackClearRemovesIt) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    // Green with a red left edge, so that each tile of the preview shows
    // where it starts.
    const std::string pic = WritePicture(db.dir(), "wall.png", 340, 255, QColor(0, 160, 0));
    {
        QImage img(QString::fromStdString(pic));
        QPainter p(&img);
        // The strip is 24 of 340 pixels wide, which leaves about 4 in the preview's 53, enough to
        // find each tile's start.
        p.fillRect(0, 0, 24, 255, Qt::red);
        p.end();
        img.save(QString::fromStdString(pic), "PNG");
    }
    // The temporary path ends with its separator, so the name is simply added.
    const std::string wpFile = db.tempPath() + "QvWpFile.bmp";
    {
        Author a(db);
        a.NewSlide("Book", "Slide");
        // OK without any change still applies the colour, now as its name.
        a.w->SetBackColor(0x0000FF);
        // 255 is the same red written as a plain number; OK must turn it into the name.
        a.slide()->Slide_BColor = "255";
        a.answer = [](QDialog&) { return int(QDialog::Accepted); };
        a.w->PreferenceClick();
        EXPECT_EQ(a.slide()->Slide_BColor, "clRed");
        EXPECT_EQ(a.slide()->Slide_Gradient, 0);
        EXPECT_TRUE(a.slide()->BackgroundPath.empty());

        // A file of another kind is refused.
        a.fakes.dialogs.QueueAnswer(QString::fromStdString(db.dir() + "/notes.txt"));
        a.answer = [](QDialog& d) {
            if (auto* p = dynamic_cast<TPreferenceDlg*>(&d)) p->InsertWPClick();
            return int(QDialog::Rejected);
        };
        a.w->PreferenceClick();
        // So is a picture that does not decode: the slide's picture stays.
        const std::string junk = db.Write("junk.png", "not a picture");
        a.fakes.dialogs.QueueAnswer(QString::fromStdString(junk));
        // Starts as true, so that the check fails when the dialog never ran as well as when it
        // took the file.
        bool changed = true;
        a.answer = [&changed](QDialog& d) {
            auto* p = dynamic_cast<TPreferenceDlg*>(&d);
            if (p == nullptr) return int(QDialog::Rejected);
            p->InsertWPClick();
            changed = p->WallpaperChanged;
            return int(QDialog::Accepted);
        };
        a.w->PreferenceClick();
        EXPECT_FALSE(changed);
        // One message for the wrong kind of file and one for the picture that does not decode.
        EXPECT_EQ(ShownIds(db), (std::vector<int>{1023, 1023}));

        // The queued answers are used up by the colour click and the picture click inside the
        // dialog.
        a.fakes.dialogs.QueueColor(QColor(0x40, 0x80, 0xFF));
        a.fakes.dialogs.QueueAnswer(QString::fromStdString(pic));
        int columns = 0;
        a.answer = [&](QDialog& d) {
            auto* p = dynamic_cast<TPreferenceDlg*>(&d);
            if (p == nullptr) return int(QDialog::Rejected);
            EXPECT_TRUE(p->PreviewBitmap.isNull());  // no picture yet
            p->SlideColorClick();
            p->GradientCheckBox->setChecked(true);
            // setChecked does not emit clicked, so the handler is called by hand; the style button
            // below is clicked for real and needs no such call.
            p->GradientCheckBoxClick();
            p->InsertWPClick();
            p->WallpaperStyle->button(2)->click();
            // A preview one third of the panel wide: four columns.
            EXPECT_EQ(p->PreviewBitmap.width(), 53);
            QImage canvas(p->PreviewPanel->size(), QImage::Format_RGB32);
            canvas.fill(Qt::white);
            QPainter painter(&canvas);
            p->PreviewPaint(painter);
            painter.end();
            // Counts the places in the top row where red begins, so a strip several pixels wide
            // counts once. With tiles starting at 0, 53, 106 and 159 that makes four.
            for (int x = 0; x < canvas.width(); ++x)
                if (canvas.pixelColor(x, 0) == QColor(Qt::red) && (x == 0 || canvas.pixelColor(x - 1, 0) != QColor(Qt::red)))
                    ++columns;
            return int(QDialog::Accepted);
        };
        a.w->PreferenceClick();
        EXPECT_EQ(columns, 4);
        TDbSlide* s = a.slide();
        EXPECT_EQ(s->Slide_BColor, "$00FF8040");
        EXPECT_EQ(s->Slide_Gradient, 1);
        EXPECT_EQ(s->Slide_BGroundX, "2");
        // Until the slide is saved its picture is the converted file in the temporary directory;
        // after the save it is a stored one.
        EXPECT_EQ(s->BackgroundPath, wpFile);
        EXPECT_EQ(a.w->SlideBack->BackgroundStyle, 2);
        // At zoom 100 the scaled picture has the size of the file.
        EXPECT_EQ(a.w->SlideBack->BackBitmap.size(), QSize(340, 255));
        EXPECT_EQ(a.w->GradientFill->EndColor(), QColor(Qt::white));
        // The gradient begins with the slide's colour and ends in white.
        EXPECT_EQ(a.w->GradientFill->BeginColor(), QColor(0x40, 0x80, 0xFF));
        EXPECT_TRUE(a.st().SlideModified);
        a.w->SaveSlideClick();
        EXPECT_EQ(CountRows(db.session(), "select OID from Slide_Table where Slide_BColor = '$00FF8040' and "
                                          "Slide_Gradient = 1 and Slide_BGroundX = '2'"),
                  1u);
        EXPECT_EQ(s->BackgroundPath.substr(s->BackgroundPath.size() - 4), ".FOB");
    }
    {
        Author b(db);
        b.OpenFirstSlide();
        TDbSlide* s = b.slide();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Slide_BColor, "$00FF8040");
        EXPECT_EQ(b.w->SlideBack->BackgroundStyle, 2);
        EXPECT_EQ(b.w->SlideBack->BackBitmap.size(), QSize(340, 255));
        // The path before the dialog, to show that a change of style alone leaves the picture's
        // file alone.
        const std::string stored = s->BackgroundPath;
        // A converted file left from an earlier, cancelled choice is not
        // taken for the slide's picture when only the style changes.
        WritePicture(db.tempPath().substr(0, db.tempPath().size() - 1), "QvWpFile.bmp", 8, 8);
        b.answer = [](QDialog& d) {
            auto* p = dynamic_cast<TPreferenceDlg*>(&d);
            if (p == nullptr) return int(QDialog::Rejected);
            EXPECT_FALSE(p->PreviewBitmap.isNull());
            p->WallpaperStyle->button(1)->click();
            return int(QDialog::Accepted);
        };
        b.w->PreferenceClick();
        EXPECT_EQ(s->BackgroundPath, stored);
        EXPECT_EQ(s->Slide_BGroundX, "1");
        // Clear, then OK: the picture goes.
        b.answer = [](QDialog& d) {
            if (auto* p = dynamic_cast<TPreferenceDlg*>(&d)) p->WallpaperClearClick();
            return int(QDialog::Accepted);
        };
        b.w->PreferenceClick();
        EXPECT_TRUE(s->BackgroundPath.empty());
        // With the picture gone the style falls back to 0.
        EXPECT_EQ(s->Slide_BGroundX, "0");
        EXPECT_TRUE(b.w->SlideBack->BackBitmap.isNull());
        b.w->SaveSlideClick();
    }
    Author c(db);
    c.OpenFirstSlide();
    ASSERT_NE(c.slide(), nullptr);
    EXPECT_TRUE(c.slide()->BackgroundPath.empty());
    EXPECT_TRUE(c.w->SlideBack->BackBitmap.isNull());
    // Clearing the picture has not touched the colour.
    EXPECT_EQ(c.slide()->Slide_BColor, "$00FF8040");
}

// ---- zoom dialog ----

TEST(CbObjectsZoom, SpinStopsAtOneAndAtTheBoxsBoundOkChecksTheRangeAndTheFlagChangesAtOnce) {
    UiTestApp();
    BuildMessageList();
    RecordingSink sink;
    // The form works on this variable itself and not on a copy, which is why the checks below can
    // read the flag right after a click.
    bool fixed = true;
    TZoomForm z(fixed, 1, &sink);
    EXPECT_TRUE(z.FitEdit->isEnabled());
    // 1 percent is none of the preset choices, so no item is marked.
    EXPECT_EQ(z.FitItem(), -1);
    z.FitSpinButtonDownClick();
    // Already at the lower stop, so the step down leaves 1.
    EXPECT_EQ(z.FitEdit->text(), "1");
    struct Step {
        // The presets are 200, 100, 66 and 50 as items 0 to 3, and the mark has to follow each
        // step of the number. A step up from 2000 does not count on but falls back to the upper
        // bound of 1000.
        const char* from;
        bool up;
        const char* to;
        int item;
    } steps[] = {{"199", true, "200", 0}, {"101", false, "100", 1}, {"149", true, "150", -1},
                 {"67", false, "66", 2},  {"1000", true, "1000", -1}, {"2000", true, "1000", -1}};
    for (const Step& s : steps) {
        z.FitEdit->setText(s.from);
        s.up ? z.FitSpinButtonUpClick() : z.FitSpinButtonDownClick();
        EXPECT_EQ(z.FitEdit->text(), s.to) << s.from;
        EXPECT_EQ(z.FitItem(), s.item) << s.from;
    }
    z.FitRadioGroupClick(3);
    EXPECT_EQ(z.FitEdit->text(), "50");
    z.FitEdit->setText("abc");
    z.FitSpinButtonUpClick();
    // Text that is no number is left for the user to correct; the click only shows a message.
    EXPECT_EQ(z.FitEdit->text(), "abc");
    // OK outside 5..1000 keeps the dialog open, as the zoom box does.
    for (const char* text : {"2000", "4", "x"}) {
        // Clears the result of the previous round, so that each text is judged by itself.
        z.setResult(0);
        z.FitEdit->setText(text);
        z.OkBtnClick();
        EXPECT_NE(z.result(), QDialog::Accepted) << text;
    }
    std::vector<std::string> texts = sink.Texts();
    // One message from the step on "abc" and three from OK. The numbers out of range are told the
    // range, while "x", which is no number, gets the plain text.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1], GetMessageText(1024) + "(5..1000)");
    EXPECT_EQ(texts[2], GetMessageText(1024) + "(5..1000)");
    EXPECT_EQ(texts[3], GetMessageText(1024));
    z.FitEdit->setText("1000");
    z.OkBtnClick();
    EXPECT_EQ(z.result(), QDialog::Accepted);
    EXPECT_EQ(z.Percent(), 1000);

    // Unticking "Fixed Ratio" and cancelling leaves the flag off.
    TZoomForm y(fixed, 100, &sink);
    EXPECT_EQ(y.FitItem(), 1);
    y.FixedCheckBox->click();
    EXPECT_FALSE(fixed);
    EXPECT_FALSE(y.FitEdit->isEnabled());
    y.reject();
    EXPECT_FALSE(fixed);
    // Without a fixed zoom no item is selected and OK needs no number.
    TZoomForm x(fixed, 66, &sink);
    // 66 is a preset, but without a fixed zoom it is not marked.
    EXPECT_EQ(x.FitItem(), -1);
    x.FitEdit->setText("zzz");
    x.OkBtnClick();
    EXPECT_EQ(x.result(), QDialog::Accepted);
}

TEST(CbObjectsZoom, TheZoomCommandAppliesThePercentageToTheWindow) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Author a(db);
    a.NewSlide("Book", "Slide", 100);
    a.answer = [](QDialog& d) {
        auto* z = dynamic_cast<TZoomForm*>(&d);
        if (z == nullptr) return int(QDialog::Rejected);
        z->FitEdit->setText("50");
        z->OkBtnClick();
        // Hands on what the OK handler decided, so a refused number would not pass for an accepted
        // dialog.
        return z->result();
    };
    EXPECT_EQ(ZoomClick(*a.w), 50);
    EXPECT_EQ(a.st().ZoomPercent, 50);
    EXPECT_TRUE(a.w->SlideBack->FixedZoom);
    // The percentage is one of area, so lengths follow its square root: 1024 * 0.7071 = 724 and
    // 768 * 0.7071 = 543. Zoom 25 halves the lengths for the same reason.
    EXPECT_EQ(a.w->SlideBack->size(), QSize(724, 543));
    // Cancel keeps the zoom; unticking the box switches to fitting.
    a.answer = [](QDialog& d) {
        auto* z = dynamic_cast<TZoomForm*>(&d);
        if (z != nullptr) z->FixedCheckBox->click();
        return int(QDialog::Rejected);
    };
    ZoomClick(*a.w);
    // The dialog was cancelled, yet the flag is off, because the box acts at the moment of the
    // click and not at OK.
    EXPECT_FALSE(a.w->SlideBack->FixedZoom);
}

}  // namespace
