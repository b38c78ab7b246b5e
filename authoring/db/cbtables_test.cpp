// The ClearBook table routines over a scripted utility library: which
// statement and parameters each choice sends, which message each failure
// shows, that a failed read-back keeps the new row's OID, and that every
// cursor is closed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "authoring/db/cbbook.h"
#include "authoring/db/cbobject.h"
#include "authoring/db/cbschema.h"
#include "testutil/tutempdir.h"
#include "workspace/db/testkit/wsdbfake.h"

namespace {

using St = FakeStatement;
using Lines = std::vector<std::string>;

// Upper case on purpose: the first test scripts the same OID in lower case and expects this form
// in the row, so the insert has to convert it.
const std::string kOid = "4C000000000000AB";

// What one run of a routine leaves behind. In sent, the first statement is element 0 and its n
// parameters are elements 1 to n, followed by SetParamEnd; the tests index into it on that basis.
struct Outcome {
    bool result;
    Lines sent;
    Lines messages;
};

// Runs one routine on a fresh scripted library; every cursor must be closed
// and every scripted statement reached.
Outcome Script(std::vector<St> script, const std::function<bool(DbSession&)>& routine,
               const std::string& tempPath = {}) {
    // Library and sink are new for each run, so the lines and messages of an earlier Script call
    // never show up in a later Outcome.
    ScriptedDb db;
    RecordingSink sink;
    db.script.assign(script.begin(), script.end());
    DbSession s = db.Session(&sink, tempPath);
    // A braced list is evaluated from left to right, so the routine has finished before the sent
    // lines and messages are collected. Reordering the members of Outcome would break this.
    Outcome o{routine(s), db.Sent(), sink.Texts()};
    // These are EXPECT and not ASSERT because ASSERT can only be used in functions that return
    // void.
    EXPECT_EQ(db.OpenCursors(), 0) << "a cursor was left open";
    EXPECT_TRUE(db.script.empty()) << "statements of the script were not reached";
    return o;
}

// The parameters of the first statement.
std::size_t ParamCount(const Lines& sent) {
    // Stopping at the first SetParamEnd keeps the OID parameter of a following read-back out of
    // the count. If the statement failed earlier and there is no SetParamEnd, the whole list is
    // searched.
    const auto end = std::find(sent.begin(), sent.end(), "SetParamEnd");
    return static_cast<std::size_t>(std::count_if(sent.begin(), end, [](const std::string& l) {
        return l.rfind("text ", 0) == 0 || l == "null" || l.rfind("file ", 0) == 0;
    }));
}

class CbTablesFake : public ::testing::Test {
protected:
    // The tests compare complete message texts, so the list is built before each of them.
    void SetUp() override { BuildMessageList(); }
};

TEST_F(CbTablesFake, AFailedReadBackKeepsTheNewOid) {
    TsClearBook book;
    // The insert succeeds and returns its OID; the second statement, the read-back of CB_Id, then
    // fails at SetParamEnd. The routine reports failure although the row exists, which is why the
    // OID must survive.
    Outcome o = Script({St{.oid = "4c000000000000ab"}, St{.end = -1}},
                       [&](DbSession& s) { return InsertClearBookRow(s, book); });
    EXPECT_FALSE(o.result);
    EXPECT_EQ(book.OID, kOid);
    EXPECT_EQ(o.messages, Lines{"Retrieve column data failed:CB_Id"});
    EXPECT_EQ(o.sent.back(), "SetParamEnd");
    // A read-back cut off at SetParamEnd leaves three lines: the select, its OID parameter and
    // SetParamEnd. The select is therefore third from the end.
    EXPECT_EQ(o.sent[o.sent.size() - 3], "OpenSQL Select CB_Id from ClearBook_Table where OID = ?");

    TsSlide slide;
    // Here the read-back runs without an error but finds no row, and that counts as a failed read
    // as well.
    o = Script({St{.oid = kOid}, St{.fetchEnd = kDbNoData}}, [&](DbSession& s) { return InsertSlideRow(s, slide); });
    EXPECT_FALSE(o.result);
    EXPECT_EQ(slide.OID, kOid);
    EXPECT_EQ(o.messages, Lines{"Retrieve column data failed:Slide_Id"});
    // The next save updates that row.
    o = Script({St{}, St{.rows = {{""}}}}, [&](DbSession& s) { return UpdateSlideRow(s, slide); });
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.sent[0].rfind("OpenSQL Update Slide_Table", 0), 0u);
    // The nine column values take elements 1 to 9, so the OID of the where clause is element 10.
    // The empty background path still takes one of those places, as null.
    EXPECT_EQ(o.sent[10], "text " + kOid);

    TsObject object;
    // The fetch delivers a row and ends with code 1. That code is not treated as a failure, and
    // the Id 5 is taken over.
    o = Script(
        {
            St{.oid = kOid},
            St{.rows = {{"5", ""}}, .fetchEnd = 1},
        },
        [&](DbSession& s) { return InsertObjectRow(s, object); });
    EXPECT_TRUE(o.result);
    EXPECT_EQ(object.Id, 5);
    // Without this reset the OID from the previous insert would satisfy the check below even if
    // the routine lost the new one.
    object = TsObject{};
    // The read-back fails one step earlier than for the book: its OID parameter is refused.
    o = Script({St{.oid = kOid}, St{.params = {-1}}}, [&](DbSession& s) { return InsertObjectRow(s, object); });
    EXPECT_FALSE(o.result);
    EXPECT_EQ(object.OID, kOid);
    EXPECT_EQ(o.messages, Lines{"Retrieve column data failed:Object_Id"});
}

// Only the file's own name decides. A name ending in .FOB, in either letter case, is already
// stored and the column is left out; a trailing underscore marks a copy that must be uploaded
// under the name without it; other paths are uploaded as they are, and an empty one is sent as
// null.
TEST_F(CbTablesFake, BackgroundPathChoosesTheStatement) {
    const std::string withBg =
        "OpenSQL Update Slide_Table set CB_Id=?,Slide_Title=?,Slide_Author=?,Slide_Index=?,Slide_BGround=?,"
        "Slide_BGroundX=?,Slide_Ratio=?,Slide_BColor=?,Slide_Gradient=? where OID = ?";
    const std::string without =
        "OpenSQL Update Slide_Table set CB_Id=?,Slide_Title=?,Slide_Author=?,Slide_Index=?,Slide_BGroundX=?,"
        "Slide_Ratio=?,Slide_BColor=?,Slide_Gradient=? where OID = ?";
    TuTempDir dir;
    const std::string w = dir.path();
    // A folder that is itself named like a stored file, to show that the ending of a parent folder
    // does not count. ASSERT, because the file written into it next needs it.
    ASSERT_EQ(mkdir((w + "/pic.FOB").c_str(), 0700), 0);
    for (const char* name : {"back.bmp", "ZZ000001.FOB", "pic.FOB/back"}) dir.write(name, "BM");
    // Each case gives the path before the save, the fifth parameter and the path afterwards. For
    // example, ZZ000001.FOB_ in the temporary folder is sent as the file ZZ000001.FOB there, and
    // the slide then holds /fo/ZZ000009.FOB, the name read back.
    const struct {
        std::string path;
        std::string sent5;  // the fifth parameter, or empty without the background
        std::string after;
    } cases[] = {
        {"", "null", ""},
        {w + "/back.bmp", "file " + w + "/back.bmp", "/fo/ZZ000009.FOB"},
        {"/fo/ZZ000001.FOB", "", "/fo/ZZ000001.FOB"},
        {"/fo/zz000001.fob", "", "/fo/zz000001.fob"},
        {w + "/ZZ000001.FOB_", "file " + w + "/ZZ000001.FOB", "/fo/ZZ000009.FOB"},
        {w + "/pic.FOB/back", "file " + w + "/pic.FOB/back", "/fo/ZZ000009.FOB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TsSlide slide;
        slide.OID = kOid;
        slide.BackgroundPath = c.path;
        std::vector<St> script = {St{}};
        const bool sent = !c.sent5.empty();
        // The name is read back only if the background was sent. Script fails on statements that
        // are not reached, so an entry without this condition would break the stored cases.
        if (sent) script.push_back(St{.rows = {{c.after}}});
        const Outcome o = Script(script, [&](DbSession& s) { return UpdateSlideRow(s, slide); });
        EXPECT_TRUE(o.result);
        EXPECT_TRUE(o.messages.empty());
        EXPECT_EQ(o.sent[0], sent ? withBg : without);
        // Nine columns and the OID make 10; leaving out Slide_BGround makes 9.
        EXPECT_EQ(ParamCount(o.sent), sent ? 10u : 9u);
        if (sent) {
            EXPECT_EQ(o.sent[5], c.sent5);
            // Elements 0 to 11 are the update, its ten parameters and SetParamEnd, so the
            // read-back starts at 12.
            EXPECT_EQ(o.sent[12], "OpenSQL Select FileName(Slide_BGround) from Slide_Table where OID = ?");
        }
        EXPECT_EQ(slide.BackgroundPath, c.after);
    }

    // A failed save keeps the copy's mark, so that the next save stores it.
    TsSlide copy;
    copy.OID = kOid;
    copy.BackgroundPath = w + "/ZZ000001.FOB_";
    // The update itself is refused, so one scripted statement is enough: no read-back follows.
    Outcome o = Script({St{.end = 2}}, [&](DbSession& s) { return UpdateSlideRow(s, copy); });
    EXPECT_FALSE(o.result);
    EXPECT_EQ(copy.BackgroundPath, w + "/ZZ000001.FOB_");
    EXPECT_EQ(o.messages, Lines{"Update data in table failed:Slide_Table"});
    // Now the update goes through and only the read-back fails. The result is still false, and the
    // message names the column instead of the table.
    o = Script({St{}, St{.end = -1}}, [&](DbSession& s) { return UpdateSlideRow(s, copy); });
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.messages, Lines{"Retrieve column data failed:Slide_BGround"});
}

TEST_F(CbTablesFake, CreationAndUpgradeFailures) {
    const char* readFolder = "OpenSQL select * from SYSTABLE where TABLE_NAME = 'Folder_Table'";
    // The routine's outcome is judged by its statements and messages alone, so the lambda returns
    // a fixed true. With the first catalogue read failing, it is unknown whether Folder_Table
    // exists, and no create is sent.
    Outcome o = Script({St{.open = 2}}, [](DbSession& s) {
        CreateClearBookTables(s);
        return true;
    });
    EXPECT_EQ(o.sent, Lines{readFolder});
    EXPECT_EQ(o.messages, Lines{"Retrieve table data failed:SYSTABLE"});

    // Folder_Table exists, ClearBook_Table cannot be made: nothing after it.
    o = Script({St{.rows = {{"x"}}}, St{}, St{.open = 3}}, [](DbSession& s) {
        CreateClearBookTables(s);
        return true;
    });
    // The catalogue returns a row for Folder_Table, so that table is not created. It returns none
    // for ClearBook_Table, so the create follows and fails on open.
    EXPECT_EQ(o.sent, (Lines{readFolder, "OpenSQL select * from SYSTABLE where TABLE_NAME = 'ClearBook_Table'",
                             std::string("ExecSQL ") + kCreateClearBookTable}));
    EXPECT_EQ(o.messages, Lines{"Create table failed:ClearBook_Table"});

    // The second alter fails: the others are not run.
    o = Script({St{}, St{.open = 2}}, [](DbSession& s) { return UpgradeObjectTable(s); });
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.sent, (Lines{"OpenSQL alter table Object_Table add Left_S float",
                             "OpenSQL alter table Object_Table add Top_S float"}));
    EXPECT_EQ(o.messages, Lines{"Alter table failed :Object_Table"});
    // The fill of the new columns is judged.
    o = Script({St{}, St{}, St{}, St{}, St{.open = 2}}, [](DbSession& s) { return UpgradeObjectTable(s); });
    // Four alters succeed and the fifth statement, which copies the old positions and sizes into
    // the new columns, fails. The upgrade then counts as failed even though the columns exist.
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.sent.back(), "OpenSQL update Object_Table set Left_S=Left,Top_S=Top,Width_S=Width,Height_S=Height");
    EXPECT_EQ(o.messages, Lines{"Update data in table failed:Object_Table"});

    // Letter case counts; a fetch error keeps the names seen so far.
    o = Script({St{.rows = {{"left_s"}, {"LEFT_S"}}}}, [](DbSession& s) { return ObjectTableHasScaledColumns(s); });
    // Neither left_s nor LEFT_S matches Left_S, and a column that is not found is an answer, not
    // an error, so no message appears.
    EXPECT_FALSE(o.result);
    EXPECT_TRUE(o.messages.empty());
    o = Script({St{.rows = {{"Left_S"}}, .fetchEnd = -1}}, [](DbSession& s) { return ObjectTableHasScaledColumns(s); });
    // Left_S arrived before the error, so the answer is true, yet the error is still reported.
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.messages, Lines{"Retrieve table data failed:SYSCOLUMN"});
    o = Script({St{.open = -1}}, [](DbSession& s) { return ObjectTableHasScaledColumns(s); });
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.messages, Lines{"Retrieve table data failed:SYSCOLUMN"});
}

TEST_F(CbTablesFake, TitlesAuthorsAndDeletes) {
    std::string title;
    // The title leaves the lambda through the captured variable, since Script passes on only a
    // bool. A failed read gives kLostTitle in place of a title.
    Outcome o = Script({St{.open = -1}}, [&](DbSession& s) {
        title = GetSlideTitle(s, 4);
        return true;
    });
    EXPECT_EQ(title, kLostTitle);
    EXPECT_EQ(o.messages, Lines{"SQL open failed:"});
    o = Script({St{.end = -1}}, [&](DbSession& s) {
        title = GetClearBookTitle(s, 4);
        return true;
    });
    EXPECT_EQ(title, kLostTitle);
    EXPECT_EQ(o.messages, Lines{"SetParamEnd Failed:"});
    // Nothing is sent after the refused SetParamEnd.
    EXPECT_EQ(o.sent, (Lines{"OpenSQL select CB_Title from ClearBook_Table where CB_Id = ?", "text 4", "SetParamEnd"}));
    o = Script({St{.rows = {{"Atlas"}}}}, [&](DbSession& s) {
        title = GetClearBookTitle(s, 4);
        return true;
    });
    EXPECT_EQ(title, "Atlas");

    // These kinds are turned down before the database is touched: the script is empty, nothing is
    // sent and no message is shown.
    for (int kind : {0, 1, 4, -1}) {
        SCOPED_TRACE(kind);
        o = Script({}, [&](DbSession& s) { return UpdateAuthor(s, kOid, "Ann", kind); });
        EXPECT_FALSE(o.result);
        EXPECT_TRUE(o.sent.empty());
        EXPECT_TRUE(o.messages.empty());
    }
    // Kind 3 selects Slide_Table, both in the statement and in the failure message.
    o = Script({St{.end = 2}}, [&](DbSession& s) { return UpdateAuthor(s, kOid, "Ann", 3); });
    EXPECT_EQ(o.sent[0], "OpenSQL update Slide_Table set Slide_Author= ?  where OID = ?");
    EXPECT_EQ(o.messages, Lines{"Update data in table failed:Slide_Table"});

    // The three deletes share one signature, so one loop can check that each names its own table
    // when it fails.
    const struct {
        std::function<bool(DbSession&, const std::string&)> run;
        const char* message;
    } deletes[] = {{DeleteClearBookRow, "Delete data from table failed:ClearBook_Table"},
                   {DeleteSlideRow, "Delete data from table failed:Slide_Table"},
                   {DeleteObjectRow, "Delete data from table failed:Object_Table"}};
    for (const auto& d : deletes) {
        o = Script({St{.end = 2}}, [&](DbSession& s) { return d.run(s, kOid); });
        EXPECT_FALSE(o.result);
        EXPECT_EQ(o.messages, Lines{d.message});
    }
    // The index travels as text and must keep its fraction: 2500.5 may not become 2500 or 2501.
    o = Script({St{}}, [&](DbSession& s) { return UpdateObjectIndex(s, kOid, 2500.5); });
    EXPECT_EQ(o.sent, (Lines{"OpenSQL update Object_Table set Index=?  where OID = ?", "text 2500.5", "text " + kOid,
                             "SetParamEnd"}));
}

TEST_F(CbTablesFake, ObjectStatements) {
    // From a folder medium: 25 parameters, the stored path quoted inside.
    TsObject shared;
    // With the flag set, the stored path is written into the statement text instead of being
    // uploaded, so it is no parameter and the count drops from 26 to 25.
    shared.Obj_Flag = true;
    shared.MediaPath = "/fo/it's/ZZ000001.FOB";
    Outcome o = Script({St{.oid = kOid}, St{.rows = {{"1", "/fo/it's/ZZ000001.FOB"}}}},
                       [&](DbSession& s) { return InsertObjectRow(s, shared); });
    EXPECT_TRUE(o.result);
    EXPECT_EQ(ParamCount(o.sent), 25u);
    // The apostrophe in the path is doubled, or it would end the SQL string early. Five markers
    // follow the path, which puts it in the 21st place, with 20 parameters before it.
    EXPECT_NE(o.sent[0].find(",?,'/fo/it''s/ZZ000001.FOB',?,?,?,?,?)"), std::string::npos) << o.sent[0];
    EXPECT_EQ(o.sent[3], "text 1");

    // Uploaded: 26, the medium the 21st; none is NULL.
    TuTempDir dir;
    TsObject own;
    own.MediaPath = dir.write("pic.bmp", "BM");
    o = Script({St{.oid = kOid}, St{.rows = {{"2", "/fo/ZZ000002.FOB"}}}},
               [&](DbSession& s) { return InsertObjectRow(s, own); });
    EXPECT_EQ(ParamCount(o.sent), 26u);
    // Element 0 is the statement, so the 21st parameter is element 21.
    EXPECT_EQ(o.sent[21], "file " + dir.path() + "/pic.bmp");
    EXPECT_EQ(own.MediaPath, "/fo/ZZ000002.FOB");
    TsObject bare;
    o = Script({St{.oid = kOid}, St{.rows = {{"3", ""}}}}, [&](DbSession& s) { return InsertObjectRow(s, bare); });
    // A missing medium still fills its place, as null, so the later parameters keep their
    // positions.
    EXPECT_EQ(o.sent[21], "null");
    EXPECT_EQ(o.sent[3], "text 0");

    o = Script({St{.open = -1}}, [&](DbSession& s) { return InsertObjectRow(s, bare); });
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.messages, Lines{"Insert data into table failed:Object_Table"});
    // False leaves the medium out of the update, which then has 22 parameters.
    o = Script({St{.end = 2}}, [&](DbSession& s) { return UpdateObjectRow(s, bare, false); });
    EXPECT_FALSE(o.result);
    EXPECT_EQ(ParamCount(o.sent), 22u);
    EXPECT_EQ(o.messages, Lines{"Update data in table failed:Object_Table"});
}

// An update with media removes the uploaded file only inside the temporary
// directory, however the path is spelled.
TEST_F(CbTablesFake, UpdateWithMediaRemovesOnlyTemporaryFiles) {
    TuTempDir dir;
    const std::string temp = dir.path() + "/tmp/";
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    const std::string inside = dir.write("tmp/CBMemo.txt", "memo");
    const std::string outside = dir.write("user.txt", "mine");
    // path is what the object holds and file is what is looked for afterwards. They differ for
    // temp + "../user.txt", which begins with the temporary directory as text but leads out of it,
    // so comparing prefixes alone would delete the user's file. The last case is the directory
    // itself, which must stay.
    const struct {
        std::string path;
        std::string file;
        bool removed;
    } cases[] = {
        {inside, inside, true}, {temp + "../user.txt", outside, false}, {outside, outside, false}, {temp, temp, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TsObject o;
        o.OID = kOid;
        o.MediaPath = c.path;
        const Outcome out = Script(
            {St{}, St{.rows = {{"/fo/ZZ000003.FOB"}}}}, [&](DbSession& s) { return UpdateObjectRow(s, o, true); },
            temp);
        EXPECT_TRUE(out.result);
        EXPECT_EQ(o.MediaPath, "/fo/ZZ000003.FOB");
        struct stat st {};
        // stat returns 0 while the file exists, so a nonzero result means it was removed.
        EXPECT_EQ(stat(c.file.c_str(), &st) != 0, c.removed);
    }
}

}  // namespace
