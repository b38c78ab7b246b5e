// The ClearBook tables on the real engine, in-process, in a temporary
// Windows directory with its own file-object directory: creation and
// upgrade, every row routine written and read back, the background's three
// path states, objects sharing a folder medium's file, and lost links.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>

#include "authoring/db/cbbook.h"
#include "authoring/db/cbobject.h"
#include "authoring/db/cbproperty.h"
#include "authoring/db/cbrowread.h"
#include "authoring/db/cbschema.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wstitle.h"

namespace {

// Runs the table routines against a real database that each test opens for itself through
// WsDbFixture. Most tests then build a Book, which makes the tables and inserts one ClearBook and
// one slide, whose assigned numbers the test's objects carry. Rows are written by the routines
// under test, read back by select and compared field by field with the records that the routines
// updated. Messages collect in the fixture's sink, which must stay empty except where an insert is
// meant to fail. Where the statements themselves matter, a StatementLog takes the place of the
// session's library.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// An OID text is 16 hexadecimal digits with capital letters. The cast is needed because the
// character tests are undefined for negative char values.
bool IsOidText(const std::string& t) {
    if (t.size() != 16) return false;
    for (char c : t)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::islower(static_cast<unsigned char>(c))) return false;
    return true;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The length is tested first: with a text shorter than the tail the unsigned subtraction would
    // wrap, and compare would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Answers an empty list when the select cannot be opened, and a failing fetch ends the list just
// as the last row does. Callers therefore check the number of rows before they index into them.
std::vector<DbRow> Rows(DbSession& s, const std::string& text) {
    std::vector<DbRow> rows;
    DbCall c(s);
    if (!DbOk(c.Open(text))) return rows;
    DbRow row;
    while (DbOk(c.Fetch(&row))) rows.push_back(row);
    return rows;
}

// Goes through the statement and the conversion that the model's load uses, so the objects come in
// the order of their Index. The check inside is an EXPECT because gtest's ASSERT macros return
// without a value and cannot stand in a function that returns one.
std::vector<TsObject> ObjectsOf(DbSession& s, std::int32_t slideId) {
    std::vector<TsObject> out;
    for (const DbRow& row : Rows(s, ObjectsOfSlideStatement(slideId))) {
        // A new record for each row, so that nothing is carried over from the row before.
        TsObject o;
        EXPECT_TRUE(ObjectFromRow(row, o));
        out.push_back(o);
    }
    return out;
}

// Every field that Object_Table keeps and the load reads.
void ExpectSameObject(const TsObject& a, const TsObject& b) {
    EXPECT_EQ(a.OID, b.OID);
    EXPECT_EQ(a.CB_Id, b.CB_Id);
    EXPECT_EQ(a.Slide_Id, b.Slide_Id);
    EXPECT_EQ(a.Id, b.Id);
    EXPECT_EQ(a.Obj_Flag, b.Obj_Flag);
    EXPECT_EQ(a.Obj_TypeId, b.Obj_TypeId);
    EXPECT_EQ(a.Obj_Link_CBId, b.Obj_Link_CBId);
    EXPECT_EQ(a.Obj_Link_SlideId, b.Obj_Link_SlideId);
    EXPECT_EQ(a.MediaPath, b.MediaPath);
    EXPECT_EQ(a.Bar_Left, b.Bar_Left);
    EXPECT_EQ(a.Bar_Width, b.Bar_Width);
    EXPECT_EQ(a.Hint, b.Hint);
    EXPECT_EQ(a.Caption, b.Caption);
    EXPECT_EQ(a.Height, b.Height);
    EXPECT_EQ(a.Left, b.Left);
    EXPECT_EQ(a.Top, b.Top);
    EXPECT_EQ(a.Width, b.Width);
    EXPECT_EQ(a.Tag, b.Tag);
    EXPECT_EQ(a.Title, b.Title);
    EXPECT_EQ(a.Spec_Property, b.Spec_Property);
    EXPECT_DOUBLE_EQ(a.Index, b.Index);
    EXPECT_DOUBLE_EQ(a.Left_S, b.Left_S);
    EXPECT_DOUBLE_EQ(a.Top_S, b.Top_S);
    EXPECT_DOUBLE_EQ(a.Width_S, b.Width_S);
    EXPECT_DOUBLE_EQ(a.Height_S, b.Height_S);
}

// PendingDescription is left out, because the table routines do not touch it; the round-trip test
// looks at it separately.
void ExpectSameSlide(const TsSlide& a, const TsSlide& b) {
    EXPECT_EQ(a.OID, b.OID);
    EXPECT_EQ(a.CB_Id, b.CB_Id);
    EXPECT_EQ(a.Slide_Id, b.Slide_Id);
    EXPECT_EQ(a.Slide_Title, b.Slide_Title);
    EXPECT_EQ(a.Slide_Author, b.Slide_Author);
    EXPECT_EQ(a.BackgroundPath, b.BackgroundPath);
    EXPECT_EQ(a.Slide_Index, b.Slide_Index);
    EXPECT_EQ(a.Slide_BGroundX, b.Slide_BGroundX);
    EXPECT_DOUBLE_EQ(a.Slide_Ratio, b.Slide_Ratio);
    EXPECT_EQ(a.Slide_BColor, b.Slide_BColor);
    EXPECT_EQ(a.Slide_Gradient, b.Slide_Gradient);
}

// A fixture whose database has the ClearBook tables, one ClearBook and one
// slide.
struct Book {
    // Keeps a reference to the fixture's session, so the fixture must outlive the Book. A
    // constructor cannot use ASSERT, hence the ok flag, which the tests check before they go on.
    explicit Book(WsDbFixture& db) : s(db.session()) {
        CreateClearBookTables(s);
        // The apostrophe checks that a quote in a title gets through the insert and back
        // unchanged.
        book.CB_Title = "Atlas's";
        book.CB_Author = "Ann";
        book.CB_Index = 0;
        ok = InsertClearBookRow(s, book);
        // The insert fills in CB_Id, a serial the engine assigns, so the slide can take the number
        // only afterwards.
        slide.CB_Id = book.CB_Id;
        slide.Slide_Title = "First";
        slide.Slide_Author = "Ann";
        slide.Slide_Index = 0;
        // With no ClearBook row the slide is not inserted at all, since its CB_Id would refer to
        // nothing.
        ok = ok && InsertSlideRow(s, slide);
    }
    DbSession& s;
    TsClearBook book;
    TsSlide slide;
    bool ok = false;
};

class CbTablesEngine : public ::testing::Test {
protected:
    void SetUp() override { BuildMessageList(); }
};

// The lookups must match TablePresence's text letter for letter and kTables' order, because the
// log is compared as a whole.
const std::vector<std::string> kCatalogueReads = {
    "OpenSQL select * from SYSTABLE where TABLE_NAME = 'Folder_Table'",
    "OpenSQL select * from SYSTABLE where TABLE_NAME = 'ClearBook_Table'",
    "OpenSQL select * from SYSTABLE where TABLE_NAME = 'Slide_Table'",
    "OpenSQL select * from SYSTABLE where TABLE_NAME = 'Object_Table'",
};
// The column check closes each run of CreateClearBookTables, whether or not a table was made.
const char* kColumnRead = "OpenSQL select COLUMN_NAME from SYSCOLUMN where TABLE_NAME='Object_Table'";

TEST_F(CbTablesEngine, FreshDatabaseGetsTheFourTablesInOrderAndNoAlter) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    StatementLog log(db.lib());
    // This is a copy, so that only statements sent through s reach the log; the fixture's own
    // session keeps its library.
    DbSession s = db.session();
    s.lib = &log;

    CreateClearBookTables(s);
    // Each lookup is followed at once by the create of the missing table, which makes eight
    // statements, and the column read is the ninth. No alter follows, because the create text
    // already has the scaled columns.
    const std::vector<std::string> first = {
        kCatalogueReads[0], std::string("ExecSQL ") + kCreateFolderTableCb,
        kCatalogueReads[1], std::string("ExecSQL ") + kCreateClearBookTable,
        kCatalogueReads[2], std::string("ExecSQL ") + kCreateSlideTable,
        kCatalogueReads[3], std::string("ExecSQL ") + kCreateObjectTable,
        kColumnRead,
    };
    EXPECT_EQ(log.statements, first);
    EXPECT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;

    log.statements.clear();
    CreateClearBookTables(s);
    std::vector<std::string> second = kCatalogueReads;
    second.push_back(kColumnRead);
    // Five statements, all reads: the tables are found and nothing is created twice. This is
    // compared before the next call, which uses the same session and would add its own read to the
    // log.
    EXPECT_EQ(log.statements, second);
    EXPECT_TRUE(ObjectTableHasScaledColumns(s));
    EXPECT_TRUE(db.sink().shown.empty());
}

TEST_F(CbTablesEngine, OldObjectTableGainsItsScaledColumns) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    DbSession& s = db.session();
    std::string old = kCreateObjectTable;
    // Cuts the four scaled columns off the current create text and closes the parenthesis again.
    // It depends on the exact spelling ", Left_S Float" and on those columns standing last in
    // kCreateObjectTable.
    old = old.substr(0, old.find(", Left_S Float")) + ")";
    ASSERT_EQ(DbExec(s, old), 0) << db.LastError();
    // The two rows hold ordinary, negative and zero geometry, so the fill is seen to copy the
    // values in every row.
    ASSERT_EQ(DbExec(s, "insert into Object_Table(Slide_Id,Left,Top,Width,Height) values (1,10,20,300,400)"), 0);
    ASSERT_EQ(DbExec(s, "insert into Object_Table(Slide_Id,Left,Top,Width,Height) values (1,-5,0,7,8)"), 0);
    EXPECT_FALSE(ObjectTableHasScaledColumns(s));

    // Makes the three tables that are still missing, finds Object_Table present and so takes the
    // upgrade path.
    CreateClearBookTables(s);
    EXPECT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;
    EXPECT_TRUE(ObjectTableHasScaledColumns(s));
    const std::vector<DbRow> rows =
        Rows(s, "select Left,Top,Width,Height,Left_S,Top_S,Width_S,Height_S from Object_Table order by Left");
    ASSERT_EQ(rows.size(), 2u);
    for (const DbRow& r : rows) {
        ASSERT_EQ(r.size(), 8u);
        // Column i + 4 is the scaled partner of column i. The two fallbacks differ, so a pair in
        // which neither text converts gives -1 against -99 and fails instead of passing as equal.
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(CbRealOf(r[i + 4], -1), CbIntOf(r[i], -99)) << r[i + 4];
    }
    // Ordered by Left, the row with -5 comes first. This pins a known number, where the loop only
    // compares columns with each other.
    EXPECT_EQ(CbIntOf(rows[0][4], 0), -5);
}

TEST_F(CbTablesEngine, AColumnNamedInOtherLetterCaseIsNoScaledColumn) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    DbSession& s = db.session();
    // Neither the shorter name Left nor the capitals of LEFT_S may pass for Left_S: the name has
    // to match whole and in its letter case.
    ASSERT_EQ(DbExec(s, "create table Object_Table(Left Integer, LEFT_S Float)"), 0) << db.LastError();
    EXPECT_FALSE(ObjectTableHasScaledColumns(s));
    EXPECT_TRUE(db.sink().shown.empty());
}

TEST_F(CbTablesEngine, ClearBookAndSlideRowsRoundTrip) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Book b(db);
    ASSERT_TRUE(b.ok) << (db.sink().shown.empty() ? "" : db.sink().shown[0].text);
    DbSession& s = b.s;
    EXPECT_TRUE(IsOidText(b.book.OID)) << b.book.OID;
    EXPECT_GT(b.book.CB_Id, 0);
    EXPECT_TRUE(IsOidText(b.slide.OID)) << b.slide.OID;
    EXPECT_GT(b.slide.Slide_Id, 0);

    // The ClearBook as the model loads it, before and after its changes.
    auto loadBook = [&] {
        const std::vector<DbRow> rows = Rows(s, kSelectClearBooks);
        TsClearBook got;
        EXPECT_EQ(rows.size(), 1u);
        if (!rows.empty()) {
            EXPECT_TRUE(ClearBookFromRow(rows[0], got));
        }
        return got;
    };
    TsClearBook got = loadBook();
    EXPECT_EQ(got.OID, b.book.OID);
    EXPECT_EQ(got.CB_Id, b.book.CB_Id);
    EXPECT_EQ(got.CB_Title, "Atlas's");
    EXPECT_EQ(got.CB_Author, "Ann");
    EXPECT_EQ(got.CB_Index, 0);
    // TsClearBook has no field for the time stamp, so only a select of the column can show that
    // the insert filled it.
    const std::vector<DbRow> stamp = Rows(s, "select CB_DateTime from ClearBook_Table");
    ASSERT_EQ(stamp.size(), 1u);
    EXPECT_FALSE(stamp[0][0].empty());
    // The last argument goes with the kind of row: 2 with a ClearBook's OID, and 3 with a slide's
    // further down.
    ASSERT_TRUE(UpdateAuthor(s, b.book.OID, "Bo", 2));
    ASSERT_TRUE(UpdateTitle(s, b.book.OID, "Atlas II", 2));
    got = loadBook();
    EXPECT_EQ(got.CB_Title, "Atlas II");
    EXPECT_EQ(got.CB_Author, "Bo");

    // Columns the insert leaves empty read as their defaults.
    TsSlide read;
    ASSERT_TRUE(ReadSlideRow(s, b.slide.Slide_Id, read));
    ExpectSameSlide(read, b.slide);
    EXPECT_EQ(read.BackgroundPath, "");
    EXPECT_EQ(read.Slide_BGroundX, "0");
    EXPECT_DOUBLE_EQ(read.Slide_Ratio, 1.0);
    EXPECT_EQ(read.Slide_BColor, "16777215");
    EXPECT_EQ(read.Slide_Gradient, 0);

    TsSlide changed = b.slide;
    changed.Slide_Title = "First, again";
    changed.Slide_Author = "Cy";
    changed.Slide_Index = 2000;
    changed.Slide_BGroundX = "2";
    changed.Slide_Ratio = 0.75;
    // A colour is kept as text, so this form must come back as it was written, and without padding
    // although the column is char(30).
    changed.Slide_BColor = "$00FF8040";
    changed.Slide_Gradient = 1;
    ASSERT_TRUE(UpdateSlideRow(s, changed));
    EXPECT_EQ(changed.BackgroundPath, "");
    TsSlide again;
    // Set before the read, to show that filling a record from its row leaves an unsaved
    // description in place.
    again.PendingDescription = "kept";
    ASSERT_TRUE(ReadSlideRow(s, b.slide.Slide_Id, again));
    ExpectSameSlide(again, changed);
    EXPECT_EQ(again.PendingDescription, "kept");
    ASSERT_TRUE(UpdateAuthor(s, changed.OID, "Di", 3));
    ASSERT_TRUE(ReadSlideRow(s, b.slide.Slide_Id, again));
    EXPECT_EQ(again.Slide_Author, "Di");

    // A row with every optional column empty, and a number without a row.
    ASSERT_EQ(DbExec(s, "insert into Slide_Table(CB_Id) values (77)"), 0);
    // The engine chose the slide's number, so it is looked up by the CB_Id just given.
    const std::vector<DbRow> bare = Rows(s, "select Slide_Id from Slide_Table where CB_Id = 77");
    ASSERT_EQ(bare.size(), 1u);
    TsSlide empty;
    ASSERT_TRUE(ReadSlideRow(s, CbIntOf(bare[0][0], 0), empty));
    EXPECT_EQ(empty.CB_Id, 77);
    EXPECT_EQ(empty.Slide_Index, -1);
    EXPECT_EQ(empty.Slide_BGroundX, "0");
    EXPECT_DOUBLE_EQ(empty.Slide_Ratio, 1.0);
    EXPECT_EQ(empty.Slide_BColor, "16777215");
    EXPECT_EQ(empty.Slide_Gradient, 0);
    TsSlide untouched;
    untouched.Slide_Title = "mine";
    // A number without a row is not a failure: the answer is true and the record is unchanged. A
    // caller can tell by the OID, which is still the one for memory only.
    ASSERT_TRUE(ReadSlideRow(s, 987654, untouched));
    EXPECT_EQ(untouched.Slide_Title, "mine");
    EXPECT_EQ(untouched.OID, kMemoryOid);
    EXPECT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;
}

TEST_F(CbTablesEngine, OneObjectOfEachClassRoundTrips) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Book b(db);
    ASSERT_TRUE(b.ok);
    DbSession& s = b.s;

    struct Kind {
        std::int32_t type;
        const char* file;  // medium uploaded by the insert, or none
        const char* content;
    };
    // The three media classes upload a file with the insert; label, button and memo start without
    // one, which covers the empty medium.
    const Kind kinds[] = {{1, "pic.bmp", "BM-picture"}, {101, "sound.wav", "RIFF-sound"},
                          {201, "clip.avi", "RIFF-clip"},  {kObjTypeLabel, nullptr, nullptr},
                          {kObjTypeButton, nullptr, nullptr}, {kObjTypeMemo, nullptr, nullptr}};
    std::vector<TsObject> made;
    int n = 0;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.type);
        TsObject o;
        o.CB_Id = b.book.CB_Id;
        o.Slide_Id = b.slide.Slide_Id;
        o.Obj_TypeId = k.type;
        o.Db_FolderId = 3;
        o.Db_OID = "0123456789ABCDEF";
        o.Db_Title = "medium's title";
        // Only the first object is linked; the others store 0, which stands for no link.
        o.Obj_Link_CBId = n == 0 ? b.book.CB_Id : 0;
        o.Obj_Link_SlideId = n == 0 ? b.slide.Slide_Id : 0;
        o.MediaPath = k.file != nullptr ? db.Write(k.file, k.content) : "";
        o.Bar_Left = 100 * n;
        o.Bar_Width = 251;
        o.Hint = "hint " + std::to_string(n);
        o.Caption = "Caption's " + std::to_string(n);
        o.Left = 10 + n;
        o.Top = 20 + n;
        o.Width = 300;
        o.Height = 200;
        o.Tag = n;
        o.Title = "Object " + std::to_string(n);
        TObjectLook look;
        look.FontName = "DejaVu Sans";
        look.FontStyle[TObjectLook::Bold] = true;
        look.Disabled = n % 2 == 1;
        o.Spec_Property = ConcatProperty(k.type, look);
        // The Index rises with n, so the load gives the objects in the order they were made and
        // loaded[i] can be compared with made[i].
        o.Index = 1000.0 * n;
        // These fractions are exact in binary and have at most six digits, so they come back from
        // their FLOAT columns unchanged.
        o.Left_S = 10.5 + n;
        o.Top_S = 20.25;
        o.Width_S = 300;
        o.Height_S = 200.125;
        // The insert replaces MediaPath by the stored file's path, so the local path is kept for
        // the check that uploading leaves the source file there.
        const std::string local = o.MediaPath;
        // The streamed text is evaluated only when the check fails, so asking for the last message
        // does no harm while there is none.
        ASSERT_TRUE(InsertObjectRow(s, o)) << db.sink().Texts().back();
        EXPECT_TRUE(IsOidText(o.OID));
        EXPECT_GT(o.Id, 0);
        if (k.file != nullptr) {
            EXPECT_TRUE(EndsWith(o.MediaPath, ".FOB")) << o.MediaPath;
            // rfind with position 0 tests for a beginning: the stored file must lie in the
            // fixture's file-object directory.
            EXPECT_EQ(o.MediaPath.rfind(db.foDir(), 0), 0u) << o.MediaPath;
            EXPECT_EQ(WsDbFixture::Read(o.MediaPath), k.content);
            EXPECT_TRUE(Exists(local));
        } else {
            EXPECT_EQ(o.MediaPath, "");
        }
        made.push_back(o);
        ++n;
    }

    std::vector<TsObject> loaded = ObjectsOf(s, b.slide.Slide_Id);
    ASSERT_EQ(loaded.size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(made[i].Obj_TypeId);
        ExpectSameObject(loaded[i], made[i]);
    }
    // The folder columns are written by the insert but not read by the load, so they need their
    // own select. It has no order, which does not matter because every object was given the same
    // folder values.
    const std::vector<DbRow> folderOf = Rows(s, "select Db_FolderId,Db_OID,Db_Title,Obj_Id from Object_Table");
    ASSERT_EQ(folderOf.size(), made.size());
    EXPECT_EQ(folderOf[0][0], "3");
    EXPECT_EQ(folderOf[0][1], "0123456789ABCDEF");
    EXPECT_EQ(folderOf[0][2], "medium's title");
    // Obj_Id is still empty after the insert; the update further down sets it.
    EXPECT_EQ(folderOf[0][3], "");

    // Every changeable field changed; the memo's text goes up with media
    // through the temporary directory and its file is gone afterwards; an
    // image updated with media from a file outside it keeps that file.
    const std::string outside = db.Write("new.bmp", "BM-new");
    for (std::size_t i = 0; i < made.size(); ++i) {
        // A reference, because the update writes the new stored path into the record, and the
        // later comparison needs it there.
        TsObject& o = made[i];
        SCOPED_TRACE(o.Obj_TypeId);
        o.Obj_Link_CBId = 0;
        o.Obj_Link_SlideId = 0;
        o.Bar_Left += 5;
        o.Bar_Width = 40;
        o.Hint = "";
        o.Caption = "new caption";
        o.Left = -3;
        o.Top = 7;
        o.Width = 64;
        o.Height = 48;
        o.Tag = 9;
        o.Title = "Renamed";
        TObjectLook look;
        look.FontName = "Serif";
        look.BaseFontSize = 12;
        look.FontColor = -16777208;
        look.FontStyle = {true, true, true, true};
        look.Transparent = true;
        look.Color = 255;
        look.Disabled = true;
        o.Spec_Property = ConcatProperty(o.Obj_TypeId, look);
        // The first object gets 5000 and the sixth 0, which turns the load order round.
        o.Index = 5000.0 - 1000.0 * static_cast<double>(i);
        // FLOAT columns come back as texts of seven significant digits.
        o.Left_S = 0.3333333;
        o.Top_S = 2e6;
        o.Width_S = 64.5;
        o.Height_S = 48;
        // Stays false for sound, video, label and button. Their medium must survive an update that
        // does not send it, which the comparison of MediaPath after the reload confirms.
        bool withMedia = false;
        std::string memoFile;
        if (o.Obj_TypeId == kObjTypeMemo) {
            // Kept apart from MediaPath, which names the stored file once the update has run.
            memoFile = db.tempPath() + "CBMemo.txt";
            o.MediaPath = db.Write("Tmp/CBMemo.txt", "line one\r\nline two\r\n");
            withMedia = true;
        } else if (o.Obj_TypeId == 1) {
            o.MediaPath = outside;
            withMedia = true;
        }
        ASSERT_TRUE(UpdateObjectRow(s, o, withMedia)) << db.sink().Texts().back();
        if (!memoFile.empty()) {
            EXPECT_FALSE(Exists(memoFile));
            EXPECT_TRUE(EndsWith(o.MediaPath, ".FOB")) << o.MediaPath;
            EXPECT_EQ(WsDbFixture::Read(o.MediaPath), "line one\r\nline two\r\n");
        }
        if (o.Obj_TypeId == 1) {
            EXPECT_TRUE(Exists(outside));
            // Reading the content through the new path shows that the picture was replaced and not
            // merely kept.
            EXPECT_EQ(WsDbFixture::Read(o.MediaPath), "BM-new");
        }
    }
    loaded = ObjectsOf(s, b.slide.Slide_Id);
    ASSERT_EQ(loaded.size(), made.size());
    // Loaded in the new Index order: the reverse.
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(made[i].Obj_TypeId);
        // With six objects made[0] is now loaded[5], and made[5] is loaded[0].
        ExpectSameObject(loaded[made.size() - 1 - i], made[i]);
    }
    const std::vector<DbRow> ids = Rows(s, "select Id,Obj_Id from Object_Table");
    // The update has given each row its own Id as Obj_Id, which the insert had left empty.
    for (const DbRow& r : ids) EXPECT_EQ(r[0], r[1]);

    // 6500 is above every other Index, so the object must be last; the value read back shows that
    // the new number was stored.
    ASSERT_TRUE(UpdateObjectIndex(s, made[0].OID, 6500));
    loaded = ObjectsOf(s, b.slide.Slide_Id);
    EXPECT_EQ(loaded.back().OID, made[0].OID);
    EXPECT_DOUBLE_EQ(loaded.back().Index, 6500);

    ASSERT_TRUE(DeleteObjectRow(s, made[1].OID));
    ASSERT_TRUE(DeleteObjectRow(s, made[1].OID));  // no such row: still no failure
    EXPECT_EQ(ObjectsOf(s, b.slide.Slide_Id).size(), made.size() - 1);
    EXPECT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;
}

TEST_F(CbTablesEngine, BackgroundPathStates) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Book b(db);
    ASSERT_TRUE(b.ok);
    DbSession& s = b.s;
    const std::string local = db.Write("back.bmp", "BM-background");

    // A local picture: uploaded, the record then names the file object.
    b.slide.BackgroundPath = local;
    ASSERT_TRUE(UpdateSlideRow(s, b.slide));
    // Remembered here because the record's path changes again below, while this file is looked at
    // until the end of the slide's life.
    const std::string stored = b.slide.BackgroundPath;
    EXPECT_TRUE(EndsWith(stored, ".FOB")) << stored;
    EXPECT_EQ(stored.rfind(db.foDir(), 0), 0u) << stored;
    EXPECT_EQ(WsDbFixture::Read(stored), "BM-background");
    EXPECT_TRUE(Exists(local));

    // The slide's own file object: left alone.
    StatementLog log(db.lib());
    // Only the one update goes through the logged copy. The reads below use s and do not disturb
    // the count.
    DbSession logged = s;
    logged.lib = &log;
    b.slide.Slide_Title = "Saved twice";
    ASSERT_TRUE(UpdateSlideRow(logged, b.slide));
    ASSERT_EQ(log.statements.size(), 1u);
    // The equals sign matters in the search: without it the name would also be found inside
    // Slide_BGroundX, which the update may write.
    EXPECT_EQ(log.statements[0].find("Slide_BGround="), std::string::npos) << log.statements[0];
    EXPECT_EQ(b.slide.BackgroundPath, stored);
    TsSlide read;
    ASSERT_TRUE(ReadSlideRow(s, b.slide.Slide_Id, read));
    EXPECT_EQ(read.BackgroundPath, stored);
    EXPECT_EQ(read.Slide_Title, "Saved twice");
    EXPECT_EQ(WsDbFixture::Read(stored), "BM-background");

    // Saved as a new slide: the copied path uploads a copy of its own.
    TsSlide copy = b.slide;
    copy.Slide_Title = "Copy";
    // The insert gives the copy its own OID and Slide_Id, so the update after it reaches the new
    // row and not the original one.
    ASSERT_TRUE(InsertSlideRow(s, copy));
    // No file has this name. The added underscore marks the path as another slide's, and the
    // update must upload the contents of the file named before it.
    copy.BackgroundPath = stored + "_";
    ASSERT_TRUE(UpdateSlideRow(s, copy));
    EXPECT_NE(copy.BackgroundPath, stored);
    EXPECT_TRUE(EndsWith(copy.BackgroundPath, ".FOB")) << copy.BackgroundPath;
    EXPECT_EQ(WsDbFixture::Read(copy.BackgroundPath), "BM-background");
    // Once the first slide is gone the copy's file must still be readable, which it would not be
    // sure to be if both rows shared one file object.
    ASSERT_TRUE(DeleteSlideRow(s, b.slide.OID));
    EXPECT_EQ(WsDbFixture::Read(copy.BackgroundPath), "BM-background");

    // An empty path stores NULL and reads back empty.
    copy.BackgroundPath.clear();
    ASSERT_TRUE(UpdateSlideRow(s, copy));
    EXPECT_EQ(copy.BackgroundPath, "");
    ASSERT_TRUE(ReadSlideRow(s, copy.Slide_Id, read));
    EXPECT_EQ(read.BackgroundPath, "");
    EXPECT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;
}

TEST_F(CbTablesEngine, ObjectFromAFolderMediumSharesItsFile) {
    WsDbFixture::Config config;
    // An apostrophe in the directory name puts one into every stored path, so linking a medium
    // also tests how such a path gets into the statement.
    config.foDir = "File'Objects";  // every stored path holds a single quote
    WsDbFixture db(config);
    ASSERT_EQ(db.error(), "");
    Book b(db);
    ASSERT_TRUE(b.ok);
    DbSession& s = b.s;
    TsFolder folder;
    ASSERT_TRUE(InsertFolderRow(s, "Holidays", folder, 80, 100, 3));
    TsMedia m;
    ASSERT_TRUE(InsertMediaFromFile(s, folder.FolderId, db.Write("beach.bmp", "BM-beach"), "beach", 1000, &m.OID));
    ASSERT_TRUE(GetMediaFileName(s, m.OID, &m.MediaPath));
    // Checks the premise: without a quote in the path, the rest would pass without having tried
    // the quoting.
    ASSERT_NE(m.MediaPath.find('\''), std::string::npos) << m.MediaPath;

    TsObject o;
    o.CB_Id = b.book.CB_Id;
    o.Slide_Id = b.slide.Slide_Id;
    // With the flag set, MediaPath names a file object that is already stored, and the insert
    // links it instead of uploading a copy.
    o.Obj_Flag = true;
    o.Obj_TypeId = 1;
    o.Db_FolderId = CbIntOf(folder.FolderId, 0);
    o.Db_OID = m.OID;
    o.Db_Title = "beach";
    o.MediaPath = m.MediaPath;
    o.Spec_Property = ConcatProperty(1, TObjectLook{});
    ASSERT_TRUE(InsertObjectRow(s, o)) << db.sink().Texts().back();
    // An upload would have put a new file's path into the record; an unchanged path shows that the
    // file is shared.
    EXPECT_EQ(o.MediaPath, m.MediaPath);
    const std::vector<TsObject> loaded = ObjectsOf(s, b.slide.Slide_Id);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded[0].Obj_Flag);
    EXPECT_EQ(loaded[0].MediaPath, m.MediaPath);

    ASSERT_TRUE(DeleteMediaRow(s, m.OID));
    // The medium's row is deleted, but the object's row still refers to the file, so the file has
    // to remain.
    EXPECT_EQ(WsDbFixture::Read(o.MediaPath), "BM-beach");
    DbCall c(s);
    c.Open("select Obj_Media from Object_Table where OID = ?");
    RETCODE rc = c.Params({DbParam::Text(o.OID)});
    if (DbParamOk(rc)) rc = c.End();
    const std::string out = db.tempPath() + "media.out";
    ASSERT_TRUE(DbOk(rc));
    // The output file is named before the fetch, since it is the fetch that brings the column's
    // contents. The call is then closed before the file is read.
    ASSERT_TRUE(c.FetchIntoFile(out));
    ASSERT_TRUE(DbOk(c.Fetch()));
    c.Close();
    EXPECT_EQ(WsDbFixture::Read(out), "BM-beach");

    // A path the engine does not link is reported like any failed insert,
    // and the record stays in memory only.
    TsObject stray = o;
    // The copy carries the OID that the first insert gave to o. It is reset so that the check
    // below can tell whether the failed insert wrote to the record.
    stray.OID = kMemoryOid;
    stray.MediaPath = "ZZ000001.FOB";
    EXPECT_FALSE(InsertObjectRow(s, stray));
    EXPECT_EQ(stray.OID, kMemoryOid);
    // The sink was empty until here, so exactly one message means that the failure was reported
    // once and the earlier steps reported none.
    ASSERT_EQ(db.sink().Texts().size(), 1u);
    EXPECT_EQ(db.sink().Texts()[0], "Insert data into table failed:Object_Table");
}

TEST_F(CbTablesEngine, LinksToDeletedRowsReadLost) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Book b(db);
    ASSERT_TRUE(b.ok);
    DbSession& s = b.s;
    EXPECT_EQ(GetClearBookTitle(s, b.book.CB_Id), "Atlas's");
    EXPECT_EQ(GetSlideTitle(s, b.slide.Slide_Id), "First");
    // The links store numbers and the titles are looked up each time, so a renamed slide shows its
    // new title at once.
    ASSERT_TRUE(UpdateTitle(s, b.slide.OID, "Renamed", 3));
    EXPECT_EQ(GetSlideTitle(s, b.slide.Slide_Id), "Renamed");
    ASSERT_TRUE(DeleteSlideRow(s, b.slide.OID));
    // A link whose target row is gone gives a fixed text and no message; the empty sink at the end
    // confirms the second part.
    EXPECT_EQ(GetSlideTitle(s, b.slide.Slide_Id), kLostTitle);
    ASSERT_TRUE(DeleteClearBookRow(s, b.book.OID));
    EXPECT_EQ(GetClearBookTitle(s, b.book.CB_Id), kLostTitle);
    // Both rows are already deleted, and deleting them again still answers true: an OID without a
    // row counts as done.
    EXPECT_TRUE(DeleteSlideRow(s, b.slide.OID));
    EXPECT_TRUE(DeleteClearBookRow(s, b.book.OID));
    EXPECT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;
}

}  // namespace
