// The ClearBook model on the real engine in a temporary Windows directory:
// the tree loads in its order keys, new ClearBooks, slides and objects are
// stored by the save, a memo's text passes through the private directory,
// closing without saving restores the stored tree, deletes leave no rows,
// and the faults of the save and the deletes answer false.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "authoring/db/cbbook.h"
#include "authoring/db/cbobject.h"
#include "authoring/db/cbrowread.h"
#include "authoring/db/cbschema.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbstate.h"
#include "authoring/model/cbviews.h"
#include "plat/qt/appservices.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wstitle.h"

namespace {

// Collects rows until Fetch stops answering OK. A failed Open gives an empty vector, which looks
// the same as a query that matched nothing.
std::vector<DbRow> Rows(DbSession& s, const std::string& text) {
    std::vector<DbRow> rows;
    DbCall c(s);
    if (!DbOk(c.Open(text))) return rows;
    DbRow row;
    while (DbOk(c.Fetch(&row))) rows.push_back(row);
    return rows;
}

// Both arguments go into the SQL as they stand, so the caller puts the quotes around text values.
// The rows are counted in memory by their OIDs.
std::size_t CountWhere(DbSession& s, const std::string& table, const std::string& where) {
    return Rows(s, "select OID from " + table + " where " + where).size();
}

// An authoring state wired to the fixture's session and to recording views. It starts with nothing
// loaded, so a second Model over the same fixture shows what the tables hold, not what the first
// one kept in memory. The state points into this struct and into the fixture: the fixture must
// outlive it, and a copy would still point at the original's members.
struct Model {
    explicit Model(WsDbFixture& db) {
        BuildMessageList();
        st.session = &db.session();
        st.views = &views;
        st.bodies = &bodies;
        st.newPlayer = fakes.Services().newPlayer;
        st.images = &fakes.images;
    }
    tessarin::FakeServices fakes;
    RecordingViews views;
    RecordingViewFactory bodies;
    // Declared last and so destroyed first, while the views, bodies and fakes it points to still
    // exist.
    TAuthoringState st;
};

// An object record with fixed size, top and time bar; it carries no ClearBook or slide id, which
// the caller sets when it inserts the row itself.
TsObject Obj(std::int32_t type, const std::string& title, double index, double left) {
    TsObject o;
    o.Obj_TypeId = type;
    o.Title = title;
    o.Index = index;
    o.Left_S = left;
    o.Top_S = 5;
    o.Width_S = 40;
    o.Height_S = 30;
    o.Bar_Left = 0;
    o.Bar_Width = 500;
    return o;
}

// Two ClearBooks (inserted with the later key first), two slides each,
// three objects per slide inserted out of Index order.
struct Tree {
    // Insertion order and key order differ on purpose: books[0] is "Second" with key 1000 and
    // books[1] is "First" with key 0, so a loaded list has books[1] at position 0. slides[0] and
    // slides[1] belong to books[0], slides[2] and slides[3] to books[1].
    explicit Tree(DbSession& s) {
        CreateClearBookTables(s);
        for (int b = 0; b < 2; ++b) {
            TsClearBook book;
            book.CB_Title = b == 0 ? "Second" : "First";
            book.CB_Index = b == 0 ? 1000 : 0;
            // The insert stands left of && so that it still runs after an earlier failure; ok
            // stays false once one insert has failed. The record is copied into books afterwards,
            // together with the CB_Id that its slides use.
            ok = InsertClearBookRow(s, book) && ok;
            books.push_back(book);
            for (int k = 0; k < 2; ++k) {
                TsSlide slide;
                slide.CB_Id = book.CB_Id;
                slide.Slide_Title = book.CB_Title + "/" + std::to_string(k);
                ok = InsertSlideRow(s, slide) && ok;
                slides.push_back(slide);
                for (double index : {2000.0, 0.0, 1000.0}) {
                    // Left_S follows the key, so the three objects can be told apart by position
                    // too: key 2000 gives 10 + 2000 / 100 = 30, key 0 gives 10, key 1000 gives 20.
                    TsObject o = Obj(410, slide.Slide_Title + "#" + std::to_string(int(index)), index, 10 + index / 100);
                    o.CB_Id = book.CB_Id;
                    o.Slide_Id = slide.Slide_Id;
                    o.Spec_Property = "x";
                    ok = InsertObjectRow(s, o) && ok;
                }
            }
        }
    }
    bool ok = true;
    std::vector<TsClearBook> books;
    std::vector<TsSlide> slides;
};

// The text of the first message shown, or an empty string; streamed into assertions so that a
// failed check also reports what the engine said.
std::string FirstMessage(WsDbFixture& db) { return db.sink().shown.empty() ? "" : db.sink().shown[0].text; }

TEST(CbModelEngine, TreeLoadsInKeyOrderAndRowsWithoutIndexGetKeysStored) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Tree tree(db.session());
    ASSERT_TRUE(tree.ok) << FirstMessage(db);
    // Two rows of the first slide without an Index.
    const std::string sid = std::to_string(tree.slides[0].Slide_Id);
    // The column list leaves Index out, so the row is stored without a key and the load has to
    // give it one.
    ASSERT_EQ(DbExec(db.session(), "insert into Object_Table(CB_Id,Slide_Id,Obj_TypeId,Title) values (" +
                                       std::to_string(tree.books[0].CB_Id) + "," + sid + ",99,'a')"),
              0);
    ASSERT_EQ(DbExec(db.session(), "insert into Object_Table(CB_Id,Slide_Id,Obj_TypeId,Title) values (" +
                                       std::to_string(tree.books[0].CB_Id) + "," + sid + ",99,'b')"),
              0);

    Model m(db);
    ASSERT_TRUE(m.st.ClearBookList->LoadClearBooks());
    EXPECT_TRUE(db.sink().shown.empty()) << FirstMessage(db);
    TDbClearBookList& list = *m.st.ClearBookList;
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0]->CB_Title, "First");
    EXPECT_EQ(list[1]->CB_Title, "Second");
    for (std::size_t b = 0; b < 2; ++b) {
        TDbSlideList& slides = *list[b]->SlideList;
        ASSERT_EQ(slides.Count(), 2u);
        EXPECT_LT(slides[0]->Slide_Id, slides[1]->Slide_Id);
        for (std::size_t k = 0; k < 2; ++k) {
            const TDbObjectList& objs = slides[k]->ObjectList;
            std::vector<double> indexes;
            // Type 410 picks the objects that Tree stored with keys; the two unkeyed rows have
            // type 99 and are checked separately below.
            for (const auto& o : objs.Items())
                if (o->Obj_TypeId == 410) indexes.push_back(o->Index);
            EXPECT_EQ(indexes, (std::vector<double>{0, 1000, 2000})) << slides[k]->Slide_Title;
        }
    }
    // The two rows without a key: 1000 apart above every key seen so far,
    // each stored in its own row.
    std::vector<TDbObject*> unkeyed;
    // The rows went to tree.slides[0], the first slide of "Second", which loads as list[1] because
    // its key is 1000.
    for (const auto& o : (*list[1]->SlideList)[0]->ObjectList.Items())
        if (o->Obj_TypeId == 99) unkeyed.push_back(o.get());
    ASSERT_EQ(unkeyed.size(), 2u);
    // The absolute difference is compared because the test does not fix which of the two rows gets
    // the lower key.
    EXPECT_DOUBLE_EQ(std::abs(unkeyed[1]->Index - unkeyed[0]->Index), 1000);
    for (TDbObject* o : unkeyed) {
        // The titles 'a' and 'b' occur once each, since Tree's own titles look like
        // "Second/0#2000"; the title is therefore enough to find the row.
        const auto rows = Rows(db.session(), "select Index from Object_Table where Title = '" + o->Title + "'");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_DOUBLE_EQ(CbRealOf(rows[0][0], -1), o->Index);
    }
}

TEST(CbModelEngine, NewClearBookAndSlideAreStoredBySaveWithAMemoThroughThePrivateDirectory) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    CreateClearBookTables(db.session());
    Model m(db);
    TsClearBook rec;
    rec.CB_Title = "Book";
    TDbClearBook* book = m.st.ClearBookList->NewClearBook(rec);
    ASSERT_NE(book, nullptr) << FirstMessage(db);
    TsSlide srec;
    srec.CB_Id = book->CB_Id;
    srec.Slide_Title = "New";
    // The description waits in the record until the save, which stores it and empties this field;
    // both halves are checked below.
    srec.PendingDescription = "about it";
    TDbSlide* slide = book->SlideList->Append(srec);
    // "-1" marks a slide that has no row yet; SaveSlide replaces it with the OID of the new row.
    EXPECT_EQ(slide->OID, "-1");
    slide->ObjectList.Append(Obj(410, "label", 0, 10));
    TDbObject* memo = slide->ObjectList.Append(Obj(430, "memo", 1000, 20));
    TDbObject* gone = slide->ObjectList.Append(Obj(410, "gone", 2000, 30));
    m.st.ActiveClearBook = book;
    m.st.ActiveSlide = slide;
    // Showing the slide gives the memo its body. This has to come before the text is set, because
    // the text is set on the body and the save takes it from there.
    slide->ShowSlide(nullptr);
    ASSERT_NE(memo->View(), nullptr);
    memo->View()->SetPlayText("line one\r\nline two");
    // Deleted on the screen before it was ever stored, so the save must not write a row for it.
    gone->DeleteObjectOnScreen();

    ASSERT_TRUE(slide->SaveSlide()) << FirstMessage(db);
    EXPECT_NE(slide->OID, "-1");
    EXPECT_TRUE(slide->PendingDescription.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(db.tempPath() + "CBMemo.txt")));
    // Checks the whole directory, so a temporary file under another name, such as one for the
    // description, would be noticed as well.
    EXPECT_TRUE(QDir(QString::fromStdString(db.tempPath())).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(CountWhere(db.session(), "Object_Table", "Title = 'gone'"), 0u);

    Model again(db);
    ASSERT_TRUE(again.st.ClearBookList->LoadClearBooks());
    ASSERT_EQ(again.st.ClearBookList->Count(), 1u);
    TDbSlideList& slides = *(*again.st.ClearBookList)[0]->SlideList;
    ASSERT_EQ(slides.Count(), 1u);
    EXPECT_EQ(slides[0]->Slide_Title, "New");
    const TDbObjectList& objs = slides[0]->ObjectList;
    ASSERT_EQ(objs.Count(), 2u);
    EXPECT_EQ(objs[0]->Title, "label");
    EXPECT_EQ(objs[1]->Title, "memo");
    EXPECT_EQ(objs[1]->Slide_Id, slides[0]->Slide_Id);
    // Loading puts the memo's text in a file and its path in MediaPath. The comparison includes
    // the CR and LF, so the text must come back byte for byte.
    EXPECT_EQ(WsDbFixture::Read(objs[1]->MediaPath), "line one\r\nline two");
    // The description is not read here until it is asked for: this call writes the file that the
    // next line reads.
    ASSERT_TRUE(ReadDescriptionToFile(db.session(), slides[0]->OID, 3));
    EXPECT_EQ(WsDbFixture::Read(DescriptionFileOf(db.session(), slides[0]->OID)), "about it");
}

TEST(CbModelEngine, CloseWithoutSavingRestoresTheStoredTreeAndAnUnsavedSlideLeavesItsClearBook) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Tree tree(db.session());
    ASSERT_TRUE(tree.ok) << FirstMessage(db);
    Model m(db);
    ASSERT_TRUE(m.st.ClearBookList->LoadClearBooks());
    TDbClearBook* book = (*m.st.ClearBookList)[0];
    TDbSlide* slide = (*book->SlideList)[0];
    std::vector<TsObject> before;
    // Copies the plain records, so the edits below change the live objects and leave this snapshot
    // alone.
    for (const auto& o : slide->ObjectList.Items()) before.push_back(*o);
    m.st.ActiveClearBook = book;
    m.st.ActiveSlide = slide;
    slide->ShowSlide(nullptr);
    slide->ObjectList[1]->Left_S = 300;
    slide->ObjectList[1]->Left = 300;
    slide->ObjectList.Append(Obj(410, "added", 9000, 1));

    // A background chosen since the save: removed only from the private
    // directory; a picture elsewhere stays on disk.
    const std::string outside = db.Write("chosen.bmp", "BM");
    slide->BackgroundPath = outside;
    // The answer is queued before the call, because CloseSlide asks its question, message 8002,
    // while it runs. No means close without saving.
    db.sink().answers.push_back(MessageAnswer::No);
    slide->CloseSlide(true);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(outside)));
    EXPECT_EQ(slide->BackgroundPath, "");
    ASSERT_EQ(db.sink().shown.size(), 1u);
    EXPECT_EQ(db.sink().shown[0].id, 8002);
    ASSERT_EQ(slide->ObjectList.Count(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(slide->ObjectList[i]->OID, before[i].OID);
        EXPECT_EQ(slide->ObjectList[i]->Title, before[i].Title);
        EXPECT_DOUBLE_EQ(slide->ObjectList[i]->Left_S, before[i].Left_S);
        EXPECT_EQ(slide->ObjectList[i]->Left, before[i].Left);
    }
    EXPECT_EQ(CountWhere(db.session(), "Object_Table", "Title = 'added'"), 0u);

    const std::string inside = db.tempPath() + "QvWpFile0.bmp";
    {
        // The inner block closes the file before RevertSlide has to delete it; Windows would
        // refuse to delete it while this handle was open.
        QFile f(QString::fromStdString(inside));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    slide->BackgroundPath = inside;
    slide->RevertSlide();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(inside)));

    TsSlide fresh;
    fresh.CB_Id = book->CB_Id;
    fresh.Slide_Title = "never saved";
    TDbSlide* unsaved = book->SlideList->Append(fresh);
    // Made active first, so that the check for a null ActiveSlide shows the revert clearing it. A
    // slide without a row has nothing to go back to, so it leaves the list, and unsaved is not
    // used after the call.
    m.st.ActiveSlide = unsaved;
    unsaved->RevertSlide();
    EXPECT_EQ(book->SlideList->Count(), 2u);
    EXPECT_EQ(m.st.ActiveSlide, nullptr);
    EXPECT_EQ(m.views.calls.back(), "DeleteSlideNode never saved");
}

TEST(CbModelEngine, DeletingAClearBookLeavesNoRowOfItAndALostTargetLoadsAsLost) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Tree tree(db.session());
    ASSERT_TRUE(tree.ok) << FirstMessage(db);
    // An object of the second ClearBook links to a slide of the first; the
    // one after it has no link.
    TsObject link = Obj(410, "link", 5000, 1);
    link.CB_Id = tree.books[1].CB_Id;
    // slides[2] is the first slide of "First", which loads as the first slide of list[0]. Keys
    // 5000 and 6000 lie above Tree's highest, 2000, so the link loads at position 3 and the plain
    // object at position 4.
    link.Slide_Id = tree.slides[2].Slide_Id;
    link.Obj_Link_CBId = tree.books[0].CB_Id;
    link.Obj_Link_SlideId = tree.slides[0].Slide_Id;
    link.Spec_Property = "x";
    ASSERT_TRUE(InsertObjectRow(db.session(), link));
    TsObject plain = Obj(410, "plain", 6000, 1);
    plain.CB_Id = link.CB_Id;
    plain.Slide_Id = link.Slide_Id;
    plain.Spec_Property = "x";
    ASSERT_TRUE(InsertObjectRow(db.session(), plain));

    Model m(db);
    ASSERT_TRUE(m.st.ClearBookList->LoadClearBooks());
    TDbClearBookList& list = *m.st.ClearBookList;
    // Makes sure that the ClearBook about to be deleted is the one the link points to.
    ASSERT_EQ(list[1]->CB_Id, tree.books[0].CB_Id);
    ASSERT_TRUE(list.DeleteClearBook(list[1]));
    ASSERT_EQ(list.Count(), 1u);
    const std::string where = "CB_Id = " + std::to_string(tree.books[0].CB_Id);
    for (const char* table : {"ClearBook_Table", "Slide_Table", "Object_Table"})
        EXPECT_EQ(CountWhere(db.session(), table, where), 0u) << table;
    // The other ClearBook keeps all its rows: two slides with three objects each, plus the link
    // and the plain object, make 8. The link's row stays although its target is gone.
    EXPECT_EQ(CountWhere(db.session(), "Object_Table", "CB_Id = " + std::to_string(tree.books[1].CB_Id)), 8u);

    Model again(db);
    ASSERT_TRUE(again.st.ClearBookList->LoadClearBooks());
    const TDbObjectList& objs = (*(*again.st.ClearBookList)[0]->SlideList)[0]->ObjectList;
    ASSERT_EQ(objs.Count(), 5u);
    // A link whose target no longer exists gets "(Lost)" for both titles, while an object without
    // a link gets empty ones.
    EXPECT_EQ(objs[3]->LinkCBTitle, "(Lost)");
    EXPECT_EQ(objs[3]->LinkSlideTitle, "(Lost)");
    EXPECT_EQ(objs[4]->LinkCBTitle, "");
    EXPECT_EQ(objs[4]->LinkSlideTitle, "");
}

TEST(CbModelEngine, AFailedSlideInsertStoresNoObjectAndFailedDeletesKeepWhatIsStored) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Tree tree(db.session());
    ASSERT_TRUE(tree.ok) << FirstMessage(db);
    Model m(db);
    ASSERT_TRUE(m.st.ClearBookList->LoadClearBooks());
    TDbClearBook* book = (*m.st.ClearBookList)[0];

    // The slide's own insert fails: no object gets stored with Slide_Id -1
    // or any other, the save answers false and 5005 is the one message.
    ASSERT_EQ(DbExec(db.session(), "drop table Slide_Table"), 0) << db.LastError();
    TsSlide srec;
    srec.CB_Id = book->CB_Id;
    TDbSlide* slide = book->SlideList->Append(srec);
    slide->ObjectList.Append(Obj(410, "orphan", 0, 1));
    // Counted just before the save, so that an orphan stored under whatever slide id would show as
    // a difference.
    const std::size_t objectRows = Rows(db.session(), "select OID from Object_Table").size();
    EXPECT_FALSE(slide->SaveSlide());
    EXPECT_EQ(Rows(db.session(), "select OID from Object_Table").size(), objectRows);
    ASSERT_EQ(db.sink().shown.size(), 1u);
    EXPECT_EQ(db.sink().shown[0].text, GetMessageText(5005) + "Slide_Table");
    // Takes the unsaved slide out again, which brings the list back to the two loaded slides that
    // the counts below expect.
    book->SlideList->Remove(slide);
    // A failed insert of NewSlide and NewObject adds no "Create folder
    // failed!" to the routine's own message.
    db.sink().shown.clear();
    TsSlide another;
    another.CB_Id = book->CB_Id;
    // Unlike Append, NewSlide stores the row at once; when that fails it answers null and the list
    // keeps its length.
    EXPECT_EQ(book->SlideList->NewSlide(another), nullptr);
    EXPECT_EQ(book->SlideList->Count(), 2u);
    EXPECT_EQ(db.sink().Texts(), (std::vector<std::string>{GetMessageText(5005) + "Slide_Table"}));

    // A failing row delete: the ClearBook and its slides stay in memory.
    db.sink().shown.clear();
    ASSERT_EQ(DbExec(db.session(), "drop table Object_Table"), 0) << db.LastError();
    EXPECT_FALSE(m.st.ClearBookList->DeleteClearBook(book));
    // Memory must still match what could not be deleted: the ClearBook, its slides and their
    // objects are each counted.
    ASSERT_EQ(m.st.ClearBookList->Count(), 2u);
    EXPECT_EQ(book->SlideList->Count(), 2u);
    EXPECT_EQ((*book->SlideList)[1]->ObjectList.Count(), 3u);
    EXPECT_FALSE(db.sink().shown.empty());
    db.sink().shown.clear();
    EXPECT_EQ((*book->SlideList)[0]->ObjectList.NewObject(Obj(410, "x", 0, 1)), nullptr);
    EXPECT_EQ(db.sink().Texts(), (std::vector<std::string>{GetMessageText(5005) + "Object_Table"}));
}

}  // namespace
