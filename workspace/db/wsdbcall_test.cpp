// The table routines over a scripted utility library: what each one sends
// (statement texts, parameters in order and of which kind), which message
// and suffix each class of failure shows, and that every cursor is closed.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "testutil/tutempdir.h"
#include "workspace/db/testkit/wsdbfake.h"
#include "workspace/db/wsdbstart.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsfolderwin.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsoptions.h"
#include "workspace/db/wstitle.h"

namespace {

using St = FakeStatement;
using Lines = std::vector<std::string>;

// Runs the data layer's routines against a scripted library and compares everything that can be
// observed of each run. A Case holds the library's answers, the call, and the expected traffic,
// messages and result. Run builds a new scripted database, sink and session for each Case, so
// cases of one test share only the locals their lambdas capture and the files on disk. Most tests
// are a table of cases and a loop over it; the last one checks plain functions without a database.
// kOid is already in upper case, so the same text can be expected back in the sent lines.
const std::string kOid = "4C00000000000000";

// Filled by position in the tables below, so a new or moved field shifts every entry.
struct Case {
    const char* name;
    // One entry for each statement that should reach the library, in order. St{} lets the
    // statement succeed, and a named field such as open, params, end or fetchEnd sets the answer
    // at that step. For ExecSQL statements the answer comes from open as well. An empty script
    // means that the routine must refuse before it runs anything.
    std::vector<St> script;
    // Checks on output values are joined to the call with &&, so a wrong output shows up as a
    // wrong result. Where a lambda compares a returned number or negates the call, true means that
    // the expectation held, not that the routine succeeded.
    std::function<bool(DbSession&)> run;
    // One line for each statement, parameter, repeat and SetParamEnd handed to the library; a
    // parameter that the library refuses is still listed. Fetching and closing do not appear in
    // these lists.
    Lines sent;
    // Whole texts in the order shown: the catalogue message followed directly by the suffix, as in
    // "Insert data into table failed:Folder".
    Lines messages;
    bool result;
};

class WsDbCallPattern : public ::testing::Test {
protected:
    // The expected messages are full catalogue texts, so the list is built before a routine can
    // report one.
    void SetUp() override { BuildMessageList(); }

    // The default directory serves tests that do not look at files under TempPath; those that do
    // pass a directory of their own.
    void Run(const Case& c, const std::string& tempPath = "/tmp/") {
        // Every case goes through the same expectations below, so without the name a failure would
        // not tell which case it belongs to.
        SCOPED_TRACE(c.name);
        ScriptedDb db;
        RecordingSink sink;
        // The script is copied because running uses it up, as the last check relies on, while the
        // Case stays const.
        db.script.assign(c.script.begin(), c.script.end());
        DbSession s = db.Session(&sink, tempPath);
        // The call has to come first, since the other checks look at what it left behind. They are
        // EXPECT and not ASSERT, so one run shows all differences of a case.
        EXPECT_EQ(c.run(s), c.result);
        EXPECT_EQ(db.Sent(), c.sent);
        EXPECT_EQ(sink.Texts(), c.messages);
        // By now the routine has returned and its local DbCall objects are destroyed, so a close
        // made by the destructor counts as well.
        EXPECT_EQ(db.OpenCursors(), 0) << "a cursor was left open";
        // Catches a routine that stops early: a statement that was scripted but not opened stays
        // in the list.
        EXPECT_TRUE(db.script.empty()) << "statements of the script were not reached";
    }
};

// Builds texts of an exact length for the cases about long values and size limits.
std::string Repeat(char ch, std::size_t n) { return std::string(n, ch); }

// Covers both ways of judging a statement. The insert needs 99 from its open, so -1 and 0 both end
// it after the OpenSQL line. The updates ignore the open's answer; a refused open still sends
// nothing more, because without a cursor Param answers -1 before it calls the library.
TEST_F(WsDbCallPattern, FolderRows) {
    // Shared by the insert cases, which run in table order. The first leaves "7" in FolderId, so
    // the later case that finds FolderId empty also shows that the old value was cleared.
    TsFolder f;
    // With params {0, -1} the second value, "text 2", is sent and refused, so neither "text 3",
    // the OID nor SetParamEnd follows. The key 2.0 / 3.0 * 1000 is sent as 666.666666666667, three
    // digits before the point and twelve after it. On the way back an empty maximum counts as 0, "
    // 3.00000000000000e+003" with its leading blank as 3000, and a failed fetch gives -1 and a
    // message.
    const Case cases[] = {
        {"insert, then FolderId by the new OID",
         {St{.oid = "4c000000000000ab"}, St{.rows = {{"7"}}}},
         [&](DbSession& s) { return InsertFolderRow(s, "Trip", f, 80, 100, 3) && f.FolderId == "7" &&
                                    f.OID == "4C000000000000AB" && f.Width == 80; },
         {"OpenSQL insert into Folder(FolderId,Title,Description,LastModified,Width,Height,BorderWidth) values "
          "(?,?,?,?,?,?,?)",
          "null", "text Trip", "null", "null", "text 80", "text 100", "text 3", "SetParamEnd",
          "OpenSQL select FolderId from Folder where OID = ?", "text 4C000000000000AB", "SetParamEnd"},
         {},
         true},
        {"strict open: nothing is fed after a refused open",
         {St{.open = -1}},
         [&](DbSession& s) { return InsertFolderRow(s, "Trip", f, 80, 100, 3); },
         {"OpenSQL insert into Folder(FolderId,Title,Description,LastModified,Width,Height,BorderWidth) values "
          "(?,?,?,?,?,?,?)"},
         {"Insert data into table failed:Folder"},
         false},
        {"strict open: an open that executed at once is refused as well",
         {St{.open = 0}},
         [&](DbSession& s) { return InsertFolderRow(s, "Trip", f, 80, 100, 3); },
         {"OpenSQL insert into Folder(FolderId,Title,Description,LastModified,Width,Height,BorderWidth) values "
          "(?,?,?,?,?,?,?)"},
         {"Insert data into table failed:Folder"},
         false},
        {"the row stands, its FolderId unread",
         {St{.oid = kOid}, St{.end = -1}},
         [&](DbSession& s) { return InsertFolderRow(s, "Trip", f, 80, 100, 3) && f.FolderId.empty(); },
         {"OpenSQL insert into Folder(FolderId,Title,Description,LastModified,Width,Height,BorderWidth) values "
          "(?,?,?,?,?,?,?)",
          "null", "text Trip", "null", "null", "text 80", "text 100", "text 3", "SetParamEnd",
          "OpenSQL select FolderId from Folder where OID = ?", "text " + kOid, "SetParamEnd"},
         {"Retrieve column data failed:FolderId"},
         true},
        {"judged at the end: the answer of the open is not examined",
         {St{.open = -1}},
         [&](DbSession& s) { return UpdateFolderIndex(s, kOid, 1500.25); },
         {"OpenSQL update Folder set index=?  where OID = ?"},
         {"Update data in table failed:Folder"},
         false},
        {"judged at the end: the execution fails",
         {St{.end = -1}},
         [&](DbSession& s) { return UpdateFolderIndex(s, kOid, 0.1); },
         {"OpenSQL update Folder set index=?  where OID = ?", "text 0.1", "text " + kOid, "SetParamEnd"},
         {"Update data in table failed:Folder"},
         false},
        {"a failing parameter stops the feed",
         {St{.params = {0, -1}}},
         [&](DbSession& s) { return UpdateFolderLayout(s, kOid, 1, 2, 3); },
         {"OpenSQL update Folder set Width = ?,Height = ?,BorderWidth = ? where OID = ?", "text 1", "text 2"},
         {"Update data in table failed:Folder"},
         false},
        {"floating-point keys with 15 significant digits",
         {St{}},
         [&](DbSession& s) { return UpdateFolderIndex(s, kOid, 2.0 / 3.0 * 1000); },
         {"OpenSQL update Folder set index=?  where OID = ?", "text 666.666666666667", "text " + kOid,
          "SetParamEnd"},
         {},
         true},
        {"a folder's media go first; when they cannot, the folder row stays",
         {St{.end = -1}},
         [&](DbSession& s) { return DeleteFolderRows(s, kOid, "7"); },
         {"OpenSQL delete from MediaData where FolderId = ?", "text 7", "SetParamEnd"},
         {"Delete data from table failed:MediaData"},
         false},
        {"then the folder row",
         {St{}, St{.end = -1}},
         [&](DbSession& s) { return DeleteFolderRows(s, kOid, "7"); },
         {"OpenSQL delete from MediaData where FolderId = ?", "text 7", "SetParamEnd",
          "OpenSQL delete from Folder where OID = ?", "text " + kOid, "SetParamEnd"},
         {"Delete data from table failed:Folder"},
         false},
        {"largest key of no folders",
         {St{.rows = {{""}}}},
         [&](DbSession& s) { return GetMaxFolderIndex(s) == 0; },
         {"OpenSQL select max(index) from Folder"},
         {},
         true},
        {"largest key as the library formats a double",
         {St{.rows = {{" 3.00000000000000e+003"}}}},
         [&](DbSession& s) { return GetMaxFolderIndex(s) == 3000; },
         {"OpenSQL select max(index) from Folder"},
         {},
         true},
        {"largest key after a fetch error",
         {St{.fetchEnd = -1}},
         [&](DbSession& s) { return GetMaxFolderIndex(s) == -1; },
         {"OpenSQL select max(index) from Folder"},
         {"Retrieve table data failed:Folder"},
         true},
    };
    // Table order matters here, because f carries its values from one case to the next.
    for (const Case& c : cases) Run(c);
}

// Uses real files next to the scripted answers, because uploads and exports depend on whether a
// file can be read or written.
TEST_F(WsDbCallPattern, MediaRows) {
    TuTempDir tmp;
    // The mixed-case extension must still give media type 3 in the upload case.
    const std::string jpg = tmp.write("shot.JpG", "pixels");
    // Only a name; no file is created under it. The insert hands this path to the library and
    // fails, while the thumbnail update sends NULL in its place and succeeds.
    const std::string missing = tmp.file("gone.bmp");
    // path lets one case look behind a failing call: its lambda joins the result and path !=
    // "/fo/ZZ000004.FOB" with ||, so false means both that the update failed and that the stored
    // path was still read.
    std::string oid, path;
    TsMedia m;
    // ReplaceMediaFile takes no separate OID, so the one expected in its where clause has to come
    // from m.
    m.OID = kOid;
    // An update of a file runs two statements, the update and a select of the stored path. Only a
    // refused open stops before the second. A refused file skips the OID and SetParamEnd but still
    // reads the path, and a failed execution does too, with a different message. The path reader
    // likewise goes on to fetch after a failed SetParamEnd, which gives two messages. The last
    // export path has 1 + 79 = 80 characters, one too many for the field with its NUL.
    const Case cases[] = {
        {"upload: text, file, type of the extension, key, title",
         {St{.oid = "4d00000000000001"}},
         [&](DbSession& s) { return InsertMediaFromFile(s, "7", jpg, "It's", 1000, &oid) && oid == "4D00000000000001"; },
         {"OpenSQL Insert into MediaData(FolderId,media,MediaType,index,title) values (?,?,?,?,?)", "text 7",
          "file " + jpg, "text 3", "text 1000", "text It's", "SetParamEnd"},
         {},
         true},
        {"upload of a file that cannot be read",
         {St{}},
         [&](DbSession& s) { return InsertMediaFromFile(s, "7", missing, "t", 1000, &oid); },
         {"OpenSQL Insert into MediaData(FolderId,media,MediaType,index,title) values (?,?,?,?,?)", "text 7",
          "file " + missing},
         {"Insert data into table failed:MediaData"},
         false},
        {"a copy names the stored paths as literals, quotes doubled",
         {St{}},
         [&](DbSession& s) {
             // Both paths go into the statement text, so only folder, type, key and title remain
             // as parameters, in column order. The quote in it's is doubled inside each literal.
             // In the next case the thumbnail path is empty, and the MediaNail column is left out
             // altogether.
             return InsertMediaByPath(s, "8", "/fo/it's/ZZ000001.FOB", "/fo/it's/ZZ000002.FOB", "t", 5, 2000, &oid);
         },
         {"OpenSQL insert into MediaData(FolderId,media,MediaType,index,title,MediaNail) values "
          "(?,'/fo/it''s/ZZ000001.FOB',?,?,?,'/fo/it''s/ZZ000002.FOB')",
          "text 8", "text 5", "text 2000", "text t", "SetParamEnd"},
         {},
         true},
        {"a copy without a thumbnail",
         {St{.end = -1}},
         [&](DbSession& s) { return InsertMediaByPath(s, "8", "/fo/ZZ000001.FOB", "", "t", 99, 0, &oid); },
         {"OpenSQL insert into MediaData(FolderId,media,MediaType,index,title) values (?,'/fo/ZZ000001.FOB',?,?,?)",
          "text 8", "text 99", "text 0", "text t", "SetParamEnd"},
         {"Insert data into table failed:MediaData"},
         false},
        {"delete", {St{.end = -1}}, [&](DbSession& s) { return DeleteMediaRow(s, kOid); },
         {"OpenSQL delete from MediaData where OID = ?", "text " + kOid, "SetParamEnd"},
         {"Delete data from table failed:MediaData"}, false},
        {"move to a folder", {St{}}, [&](DbSession& s) { return MoveMediaToFolder(s, kOid, "9"); },
         {"OpenSQL update MediaData set FolderId= ? where OID = ?", "text 9", "text " + kOid, "SetParamEnd"}, {},
         true},
        {"replace the file, read the stored path back",
         {St{}, St{.rows = {{"/fo/ZZ000003.FOB"}}}},
         [&](DbSession& s) { return ReplaceMediaFile(s, jpg, m) && m.MediaPath == "/fo/ZZ000003.FOB"; },
         {"OpenSQL update MediaData set  media = ?  where OID = ?", "file " + jpg, "text " + kOid, "SetParamEnd",
          "OpenSQL select filename(media) from MediaData where OID = ?", "text " + kOid, "SetParamEnd"},
         {},
         true},
        {"a missing file stores NULL",
         {St{}, St{.rows = {{""}}}},
         [&](DbSession& s) { return UpdateMediaNail(s, kOid, missing, &path) && path.empty(); },
         {"OpenSQL update MediaData set  MediaNail = ?  where OID = ?", "null", "text " + kOid, "SetParamEnd",
          "OpenSQL select filename(MediaNail) from MediaData where OID = ?", "text " + kOid, "SetParamEnd"},
         {},
         true},
        {"upload: a refused open stops",
         {St{.open = -1}},
         [&](DbSession& s) { return UpdateMediaFile(s, kOid, jpg, &path); },
         {"OpenSQL update MediaData set  media = ?  where OID = ?"},
         {"SQL open failed:MediaData"},
         false},
        {"upload: 99 to the file counts as success; a failed execution still reads the path",
         {St{.params = {kDbNeedData}, .end = -1}, St{.rows = {{"/fo/ZZ000004.FOB"}}}},
         [&](DbSession& s) { return UpdateMediaFile(s, kOid, jpg, &path) || path != "/fo/ZZ000004.FOB"; },
         {"OpenSQL update MediaData set  media = ?  where OID = ?", "file " + jpg, "text " + kOid, "SetParamEnd",
          "OpenSQL select filename(media) from MediaData where OID = ?", "text " + kOid, "SetParamEnd"},
         {"SetParamEnd Failed:MediaData"},
         false},
        {"upload: a refused file shows 5007",
         {St{.params = {-1}}, St{.rows = {{"/fo/ZZ000004.FOB"}}}},
         [&](DbSession& s) { return UpdateMediaFile(s, kOid, jpg, &path); },
         {"OpenSQL update MediaData set  media = ?  where OID = ?", "file " + jpg,
          "OpenSQL select filename(media) from MediaData where OID = ?", "text " + kOid, "SetParamEnd"},
         {"Update data in table failed:MediaData"},
         false},
        {"path reader: 5012, then the fetch reports its own",
         {St{.end = -1, .rows = {}}},
         [&](DbSession& s) { return GetMediaFileName(s, kOid, &path); },
         {"OpenSQL select filename(media) from MediaData where OID = ?", "text " + kOid, "SetParamEnd"},
         {"SetParamEnd Failed:MediaData", "Retrieve filename failed:media"},
         false},
        {"thumbnail reader without a row",
         {St{}},
         [&](DbSession& s) { return GetMediaNailFileName(s, kOid, &path); },
         {"OpenSQL select filename(MediaNail) from MediaData where OID = ?", "text " + kOid, "SetParamEnd"},
         {"Retrieve table data failed:MediaData"},
         false},
        {"path reader: strict open",
         {St{.open = 0}},
         [&](DbSession& s) { return GetMediaNailFileName(s, kOid, &path); },
         {"OpenSQL select filename(MediaNail) from MediaData where OID = ?"},
         {"SQL open failed:MediaData"},
         false},
        {"export of a NULL medium is no export",
         {St{.rows = {{kFakeNull}}}},
         [&](DbSession& s) { return ReadMediaToFile(s, tmp.file("out.bmp"), kOid); },
         {"OpenSQL select media from MediaData where OID = ?", "text " + kOid, "SetParamEnd"},
         {"Retrieve column data failed:media"},
         false},
        {"export into a file",
         {St{.rows = {{"BMdata"}}}},
         [&](DbSession& s) { return ReadMediaToFile(s, tmp.file("out.bmp"), kOid) && tmp.read("out.bmp") == "BMdata"; },
         {"OpenSQL select media from MediaData where OID = ?", "text " + kOid, "SetParamEnd"},
         {},
         true},
        {"export into a name longer than the library's field",
         {St{.rows = {{"BMdata"}}}},
         [&](DbSession& s) { return ReadMediaToFile(s, "/" + Repeat('x', 79), kOid); },
         {"OpenSQL select media from MediaData where OID = ?", "text " + kOid, "SetParamEnd"},
         {"Retrieve column data failed:media"},
         false},
    };
    for (const Case& c : cases) Run(c);
}

// The last argument of these routines picks the table: 0 Folder, 1 MediaData, 2 ClearBook_Table, 3
// Slide_Table, 4 Object_Table. Kind 4 has a title but no description, and the combined update
// refuses kind 2. A refused kind answers false with no statement and no message, hence the empty
// script and lists.
TEST_F(WsDbCallPattern, TitlesAndDescriptions) {
    TuTempDir tmp;
    // Descriptions are read into a file in this directory named after the OID, which is why the
    // lambdas can look at it with tmp.read(kOid).
    const std::string temp = tmp.path() + "/";
    const std::string note = tmp.write("note.txt", "words");
    // Long enough to show a cut at a small buffer size, since the sent line is compared with all
    // 1000 characters.
    const std::string longText = Repeat('d', 1000);
    const Case cases[] = {
        {"title of a slide object", {St{}}, [&](DbSession& s) { return UpdateTitle(s, kOid, "T", 4); },
         {"OpenSQL update Object_Table set Title= ?  where OID = ?", "text T", "text " + kOid, "SetParamEnd"}, {},
         true},
        {"title of a kind outside 0-4", {}, [&](DbSession& s) { return UpdateTitle(s, kOid, "T", 5); }, {}, {}, false},
        {"description of a slide object", {}, [&](DbSession& s) { return UpdateDescription(s, kOid, "d", 4); }, {},
         {}, false},
        {"description of a kind below 0", {},
         [&](DbSession& s) { return UpdateDescriptionFromFile(s, kOid, note, -1); }, {}, {}, false},
        {"a long description goes whole", {St{.end = -1}},
         [&](DbSession& s) { return UpdateDescription(s, kOid, longText, 2); },
         {"OpenSQL update ClearBook_Table set CB_Describe = ? where OID = ?", "text " + longText, "text " + kOid,
          "SetParamEnd"},
         {"Update data in table failed:ClearBook_Table"}, false},
        {"description from a file", {St{}},
         [&](DbSession& s) { return UpdateDescriptionFromFile(s, kOid, note, 3); },
         {"OpenSQL update Slide_Table set Slide_Describe = ? where OID = ?", "file " + note, "text " + kOid,
          "SetParamEnd"},
         {}, true},
        {"title and description: description first", {St{}},
         [&](DbSession& s) { return UpdateTitleAndDescription(s, kOid, "T", "D", 1); },
         {"OpenSQL update MediaData set description = ?, title= ?  where OID = ?", "text D", "text T",
          "text " + kOid, "SetParamEnd"},
         {}, true},
        {"title and description of a ClearBook", {},
         [&](DbSession& s) { return UpdateTitleAndDescription(s, kOid, "T", "D", 2); }, {}, {}, false},
        {"description into TempPath followed by the OID", {St{.rows = {{"the text"}}}},
         [&](DbSession& s) { return ReadDescriptionToFile(s, kOid, 0) && tmp.read(kOid) == "the text"; },
         {"OpenSQL select Description from Folder where OID = ?", "text " + kOid, "SetParamEnd"}, {}, true},
        {"a NULL description leaves no file, not even an earlier one", {St{.rows = {{kFakeNull}}}},
         [&](DbSession& s) {
             // Without an earlier file the check would also pass for a routine that merely writes
             // nothing. With it, tmp.read finds no text only if the routine got rid of the old
             // one.
             tmp.write(kOid, "stale");
             return ReadDescriptionToFile(s, kOid, 1) && tmp.read(kOid).empty();
         },
         {"OpenSQL select description from MediaData where OID = ?", "text " + kOid, "SetParamEnd"}, {}, true},
        {"description of a row that is not there", {St{}},
         [&](DbSession& s) { return ReadDescriptionToFile(s, kOid, 3); },
         {"OpenSQL select Slide_Describe from Slide_Table where OID = ?", "text " + kOid, "SetParamEnd"},
         {"Retrieve column data failed:description"}, false},
    };
    // The single run after this loop needs its own path: with kTempPathMax at 63 it has 1 + 63 + 1
    // = 65 characters, and the 16 of the OID make 81, so TempFileOf answers an empty name. The
    // select is still sent before the routine reports the failure.
    for (const Case& c : cases) Run(c, temp);

    // A TempPath too long for the library's field never reaches a fetch
    // into a cut name.
    Run({"TempPath too long", {St{.rows = {{"x"}}}},
         [&](DbSession& s) { return ReadDescriptionToFile(s, kOid, 0); },
         {"OpenSQL select Description from Folder where OID = ?", "text " + kOid, "SetParamEnd"},
         {"Retrieve column data failed:description"}, false},
        "/" + Repeat('t', kTempPathMax) + "/");
}

// A search returns rows through a vector, while a copy chains several statements over one
// temporary file. Both are checked down to the order of their statements.
TEST_F(WsDbCallPattern, SearchAndCopy) {
    TuTempDir tmp;
    // The slash is needed here: the copy case expects the parameter "file " + temp + kOid, which
    // must equal the name TempFileOf builds.
    const std::string temp = tmp.path() + "/";
    // Longer than the 255 characters an older form of the layer cut at.
    std::string search = "select OID,title,filename(media),MediaType,filename(MediaNail) from MediaData where ";
    while (search.size() + 18 + 14 <= 491) search += "(FolderId = 1) or ";
    // The start of the statement has 84 characters and each repeated term 18. The loop adds 21
    // terms, reaching 462, and stops because another one plus this closing term of 14 would pass
    // 491. This line brings the length to 476.
    search += "(FolderId = ?)";
    // Fills the last 15 characters with blanks, which leave the statement's meaning as it is.
    search.resize(491, ' ');
    ASSERT_EQ(search.size(), 491u);
    // One vector for all search cases, so each lambda that counts rows has to clear it first.
    std::vector<TsMedia> found;
    std::optional<TsMedia> copy;
    // The row to be copied. Its type 101, key 3000 and title must turn up unchanged among the
    // insert's parameters, and as no thumbnail path is set, the expected insert has no MediaNail
    // column.
    TsMedia src;
    src.OID = kOid;
    src.Title = "t";
    src.MediaPath = "/fo/ZZ000001.FOB";
    src.MediaType = 101;
    src.Index = 3000;
    // In the script of a copy the entries stand for the insert, the two path reads, the
    // description read and the description update. With a NULL description the fifth statement is
    // not sent, and after a failed insert none of the other four is.
    const Case cases[] = {
        {"search: the statement whole, OIDs upper-cased, keys 1000 apart",
         {St{.rows = {{"4d00000000000001", "a", "/fo/A", "1", ""},
                      {"4d00000000000002", "b", "/fo/B", "99", "/fo/N"},
                      {"4d00000000000003", "c", "/fo/C", "201", ""}}}},
         [&](DbSession& s) {
             // Rows of an earlier run would spoil the count and the positions checked below.
             found.clear();
             // Keys come from the position in the result and not from the database: the first row
             // gets 1000 and the third 3000. The scripted OIDs are in lower case and must come out
             // in upper case.
             return FillSearchResult(s, search, {DbParam::Int(3)}, &found) && found.size() == 3 &&
                    found[0].OID == "4D00000000000001" && found[1].MediaType == 99 && found[1].NailPath == "/fo/N" &&
                    found[0].Index == 1000 && found[2].Index == 3000;
         },
         {"OpenSQL " + search, "text 3", "SetParamEnd"},
         {},
         true},
        {"search: a failing fetch keeps the rows before it",
         {St{.rows = {{"4d00000000000001", "a", "/fo/A", "1", ""}}, .fetchEnd = -1}},
         [&](DbSession& s) {
             found.clear();
             // Without parameters the statement is complete once it is opened, so no SetParamEnd
             // is expected. The failing fetch is reported, yet the call answers true and keeps the
             // one row it had read.
             return FillSearchResult(s, "select OID,title,filename(media),MediaType,filename(MediaNail) from MediaData",
                                     &found) &&
                    found.size() == 1;
         },
         {"OpenSQL select OID,title,filename(media),MediaType,filename(MediaNail) from MediaData"},
         {"Database search failed :MediaData"},
         true},
        {"search: a refused open",
         {St{.open = -1}},
         [&](DbSession& s) { return FillSearchResult(s, "select bad", &found); },
         {"OpenSQL select bad"},
         {"Retrieve table data failed:MediaData"},
         false},
        {"copy: shares the file, reads the paths back, copies the description",
         {St{.oid = "4d000000000000ff"}, St{.rows = {{"/fo/ZZ000001.FOB"}}}, St{.rows = {{""}}},
          St{.rows = {{"described"}}}, St{}},
         [&](DbSession& s) {
             // The new row's OID, written by the insert, is the one used to read both paths back
             // and to update the description; the source's OID is used only to read the old
             // description.
             copy = CopyMediaToFolder(s, src, "9");
             // The description travels through a file named after the source's OID. That file must
             // hold no text any more once the copy is done.
             return copy && copy->OID == "4D000000000000FF" && copy->MediaPath == "/fo/ZZ000001.FOB" &&
                    copy->Index == 3000 && tmp.read(kOid).empty();
         },
         {"OpenSQL insert into MediaData(FolderId,media,MediaType,index,title) values (?,'/fo/ZZ000001.FOB',?,?,?)",
          "text 9", "text 101", "text 3000", "text t", "SetParamEnd",
          "OpenSQL select filename(media) from MediaData where OID = ?", "text 4D000000000000FF", "SetParamEnd",
          "OpenSQL select filename(MediaNail) from MediaData where OID = ?", "text 4D000000000000FF", "SetParamEnd",
          "OpenSQL select description from MediaData where OID = ?", "text " + kOid, "SetParamEnd",
          "OpenSQL update MediaData set description = ? where OID = ?", "file " + temp + kOid,
          "text 4D000000000000FF", "SetParamEnd"},
         {},
         true},
        {"copy: a NULL description is not copied",
         {St{.oid = "4d000000000000ff"}, St{.rows = {{"/fo/ZZ000001.FOB"}}}, St{.rows = {{""}}},
          St{.rows = {{kFakeNull}}}},
         [&](DbSession& s) { return CopyMediaToFolder(s, src, "9").has_value(); },
         {"OpenSQL insert into MediaData(FolderId,media,MediaType,index,title) values (?,'/fo/ZZ000001.FOB',?,?,?)",
          "text 9", "text 101", "text 3000", "text t", "SetParamEnd",
          "OpenSQL select filename(media) from MediaData where OID = ?", "text 4D000000000000FF", "SetParamEnd",
          "OpenSQL select filename(MediaNail) from MediaData where OID = ?", "text 4D000000000000FF", "SetParamEnd",
          "OpenSQL select description from MediaData where OID = ?", "text " + kOid, "SetParamEnd"},
         {},
         true},
        {"copy: a failed insert answers no record",
         {St{.end = -1}},
         [&](DbSession& s) { return !CopyMediaToFolder(s, src, "9").has_value(); },
         {"OpenSQL insert into MediaData(FolderId,media,MediaType,index,title) values (?,'/fo/ZZ000001.FOB',?,?,?)",
          "text 9", "text 101", "text 3000", "text t", "SetParamEnd"},
         {"Insert data into table failed:MediaData"},
         true},
    };
    // The copy cases need temp as TempPath, because the description file is expected there by its
    // full name.
    for (const Case& c : cases) Run(c, temp);
}

// Covers the option table from creation to loading. Writing clears the table, prepares one insert
// and runs it again for every option, so a failure can hit a single row or the whole insert.
TEST_F(WsDbCallPattern, Options) {
    Options o;
    // Gives o a value set in this test, which the expected rows then take over through
    // OptionField.
    o.CustomDisplay.Width = 640;
    // The traffic of a complete write, four lines for each option, built from the same key and
    // value tables the options module offers, so the order of the options is checked as well.
    Lines rows;
    for (int i = 0; i < kOptionCount; ++i) {
        rows.push_back("RepeatSQL");
        // The value comes before the key, because the insert names its columns as
        // (OptionValue,Option).
        rows.push_back("text " + std::to_string(OptionField(o, i)));
        rows.push_back(std::string("text ") + kOptionKeys[i]);
        rows.push_back("SetParamEnd");
    }
    // A fresh execution that fails is not fed: that key's row is skipped.
    Lines skipped = rows;
    // Each option takes four lines, so the second one has indexes 4 to 7. Its RepeatSQL at 4
    // stays, since the call is made and refused, while 5, 6 and 7 (value, key and SetParamEnd) are
    // dropped. This matches the script's repeats {99, -1}.
    skipped.erase(skipped.begin() + 5, skipped.begin() + 8);
    // Takes head by value, so the shared rows can be put behind different opening statements
    // without being changed.
    auto with = [](Lines head, const Lines& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The blank after the closing bracket is part of the text, since sent lines are compared
    // character by character.
    const std::string insert = "OpenSQL insert into OptionTable(OptionValue,Option) values (?,?) ";
    Options loaded;
    // The first case refuses the delete and still expects a full write without a message, so the
    // delete's answer does not count. A single row that fails is reported, but the call answers
    // true. Only an insert that cannot be prepared makes it answer false, and then the table is
    // dropped.
    const Case cases[] = {
        {"shutdown: every row replaced by the ten values in their order",
         {St{.open = -1}, St{}},
         [&](DbSession& s) { return WriteOptions(s, o); },
         with({"ExecSQL delete from OptionTable", insert}, rows),
         {},
         true},
        {"one row that cannot be written; the others are",
         {St{}, St{.repeats = {99, -1}}},
         [&](DbSession& s) { return WriteOptions(s, o); },
         with({"ExecSQL delete from OptionTable", insert}, skipped),
         {"Update data in table failed:OptionTable"},
         true},
        {"an insert that cannot be prepared drops the table for the next start",
         {St{}, St{.open = -1}, St{}},
         [&](DbSession& s) { return WriteOptions(s, o); },
         {"ExecSQL delete from OptionTable", insert, "ExecSQL drop table OptionTable"},
         {"Insert data into table failed:OptionTable"},
         false},
        {"create, then the ten rows",
         {St{}, St{}},
         [&](DbSession& s) { return CreateOptionTable(s, o); },
         with({"ExecSQL create table OptionTable( Option char(64),OptionValue char(64)) ", insert}, rows),
         {},
         true},
        {"create fails",
         {St{.open = -1}},
         [&](DbSession& s) { return CreateOptionTable(s, o); },
         {"ExecSQL create table OptionTable( Option char(64),OptionValue char(64)) "},
         {"Create table failed:OptionTable"},
         false},
        {"the table exists",
         {St{.rows = {{"OptionTable"}}}},
         [&](DbSession& s) { return OptionTableExists(s); },
         {"OpenSQL select * from SYSTABLE where TABLE_NAME = 'OptionTable'"},
         {},
         true},
        {"the catalogue cannot be read",
         {St{.open = -1}},
         [&](DbSession& s) { return OptionTableExists(s); },
         {"OpenSQL select * from SYSTABLE where TABLE_NAME = 'OptionTable'"},
         {"Retrieve table data failed:SYSTABLE"},
         false},
        {"load: TRUE, exact keys, other keys and values passed over",
         {St{.rows = {{"WallPaperChecked", "TRUE"}, {"wallpaperstyle", "1"}, {"Extra", "5"},
                      {"DefaultPanelWidth", "12x"}, {"ScanImageType", "6"}, {"CustomDisplay.Height", "-20"}}}},
         [&](DbSession& s) {
             // loaded is shared with the next case, so it starts again from the defaults here.
             loaded = Options{};
             // Set to 0 so that the 1 checked below can only come from the "TRUE" row.
             loaded.WallPaperChecked = 0;
             // "wallpaperstyle" differs from the key in letter case and "Extra" is no key, so
             // neither has an effect. "12x" is not a whole number, so the width keeps its default
             // of 80. "6" and "-20" are taken over, which shows that reading goes on after a row
             // that is passed over and that negative values are allowed.
             return LoadOptions(s, loaded) && loaded.WallPaperChecked == 1 && loaded.WallPaperStyle == 0 &&
                    loaded.DefaultPanelWidth == 80 && loaded.ScanImageType == 6 && loaded.CustomDisplay.Height == -20;
         },
         {"OpenSQL select Option,OptionValue from OptionTable"},
         {},
         true},
        {"load: a failing fetch",
         {St{.rows = {{"WallPaperChecked", "FALSE"}}, .fetchEnd = -1}},
         [&](DbSession& s) {
             loaded = Options{};
             // The call fails, yet the value holds the 0 of the "FALSE" row that was fetched
             // before the error: rows are applied as they arrive and are not taken back.
             return !LoadOptions(s, loaded) && loaded.WallPaperChecked == 0;
         },
         {"OpenSQL select Option,OptionValue from OptionTable"},
         {"Retrieve table data failed:OptionTable"},
         true},
    };
    for (const Case& c : cases) Run(c);
}

// Covers the work at program start: moving stored files when the configured directory has changed,
// and adding the index column to Folder. Both depend on what the database answers, and the first
// also on a configuration file.
TEST_F(WsDbCallPattern, StartUp) {
    // Has to live until the end of the test, because the configuration file is written into its
    // directory and read from there by the routine.
    TuWinDirScope win;
    // Rewrites the whole file for each case. An empty value leaves the DB_FODIR line out of
    // [OCHREL], which is not the same as a line without a value.
    auto fodir = [&](const std::string& value) {
        // The DB_FODIR in [other] is a decoy: the case without a configured directory passes only
        // if that section is ignored. The "; where" behind the value must be cut off as a comment,
        // or it would show up in the move statement.
        win.dir().write("qvconfig.ini", "[other]\nDB_FODIR = /elsewhere\n[OCHREL]\nDB_DBDIR = /db\n" +
                                            (value.empty() ? std::string() : "DB_FODIR = " + value + " ; where\n") +
                                            "[last]\n");
    };
    const std::string sel = "OpenSQL select filename(media) from MediaData";
    // Pairs a Case with the directory to configure. The inner name and run are left empty in the
    // table and filled in by the loop, since they are the same kind of thing for every entry.
    struct Relocation {
        const char* name;
        std::string configured;
        Case c;
    };
    // The old directory is the part of the first non-empty stored path up to its last slash, so
    // "/data/old/ZZ000001.FOB" gives "/data/old/". The configured one is brought to a single
    // trailing slash, so "/data/FO" equals "/data/FO/" and "/data/new//" becomes "/data/new/". If
    // the two are equal, letter case included, no move is sent.
    const Relocation cases[] = {
        {"no DB_FODIR: nothing to relocate", "", {"", {}, nullptr, {}, {}, true}},
        {"no stored medium", "/data/FO", {"", {St{}}, nullptr, {sel}, {}, true}},
        {"the same directory with and without the trailing slash", "/data/FO",
         {"", {St{.rows = {{"/data/FO/ZZ000001.FOB"}}}}, nullptr, {sel}, {}, true}},
        {"a NULL medium first names no directory", "/data/new//",
         {"", {St{.rows = {{""}, {"/data/old/ZZ000001.FOB"}}}, St{}}, nullptr,
          {sel, "ExecSQL move file object '/data/old/' to '/data/new/'"}, {}, true}},
        {"directories that differ in letter case are two", "/data/FO",
         {"", {St{.rows = {{"/data/fo/ZZ000001.FOB"}}}, St{}}, nullptr,
          {sel, "ExecSQL move file object '/data/fo/' to '/data/FO/'"}, {}, true}},
        {"quotes in both directories are doubled", "/data/it's",
         {"", {St{.rows = {{"/old'/ZZ000001.FOB"}}}, St{}}, nullptr,
          {sel, "ExecSQL move file object '/old''/' to '/data/it''s/'"}, {}, true}},
        {"the move fails", "/data/FO",
         {"", {St{.rows = {{"/x/ZZ000001.FOB"}}}, St{.open = -1}}, nullptr,
          {sel, "ExecSQL move file object '/x/' to '/data/FO/'"}, {"Move file object failed!"}, false}},
        {"the stored paths cannot be read", "/data/FO",
         {"", {St{.open = -1}}, nullptr, {sel}, {"Retrieve filename failed:media"}, false}},
    };
    for (const Relocation& r : cases) {
        // Must come before Run: the routine is given only the session and takes the directory from
        // this file.
        fodir(r.configured);
        // A copy, because the table is const and the name and the call still have to be set.
        Case c = r.c;
        c.name = r.name;
        c.run = [](DbSession& s) { return RelocateFileObjects(s); };
        Run(c);
    }

    const std::string cols = "OpenSQL select COLUMN_NAME from SYSCOLUMN where TABLE_NAME='Folder'";
    // The column name is compared exactly, so "INDEX" does not count as "index". A column list
    // that cannot be read answers false as well; only the message sets it apart from a column that
    // is not there.
    const Case index[] = {
        {"no index column: the name's case counts", {St{.rows = {{"FolderId"}, {"INDEX"}}}},
         [](DbSession& s) { return FolderHasIndexColumn(s); }, {cols}, {}, false},
        {"the index column", {St{.rows = {{"FolderId"}, {"index"}}}},
         [](DbSession& s) { return FolderHasIndexColumn(s); }, {cols}, {}, true},
        {"the column list cannot be read", {St{.open = -1}}, [](DbSession& s) { return FolderHasIndexColumn(s); },
         {cols}, {"Retrieve table data failed:SYSCOLUMN"}, false},
        {"a failing fetch", {St{.fetchEnd = -1}}, [](DbSession& s) { return FolderHasIndexColumn(s); }, {cols},
         {"Retrieve table data failed:SYSCOLUMN"}, false},
        {"the upgrade fails", {St{.open = -1}}, [](DbSession& s) { return AddFolderIndexColumn(s); },
         {"OpenSQL alter table Folder add index float"}, {"Alter table failed :Folder"}, false},
    };
    for (const Case& c : index) Run(c);
}

// The lookup ignores letter case but needs the dot, so "JPG" falls to 300 like any unlisted
// extension. ".JPEG" is not listed either and gives 300, not the 3 of ".jpg".
TEST(WsDbMediaTypes, ByExtension) {
    const struct {
        const char* ext;
        int code;
    } cases[] = {{".BMP", 1}, {".jpg", 3}, {".JpG", 3}, {".pcx", 4}, {".PNG", 5}, {".tga", 6}, {".TIF", 7},
                 {".gif", 8}, {".ICO", 9}, {".wmf", 10}, {".Txt", 99}, {".WAV", 101}, {".mid", 102},
                 {".RMI", 103}, {".avi", 201}, {".JPEG", 300}, {".doc", 300}, {"", 300}, {"JPG", 300}};
    // Prints the extension on a failure, since all entries share this one line.
    for (const auto& c : cases) EXPECT_EQ(MediaTypeOfExtension(c.ext), c.code) << c.ext;
    EXPECT_EQ(ExtensionOf("/a.b/photo.JpG"), ".JpG");
    // The dot in the directory name "a.b" must not count, so only the part behind the last slash
    // is searched.
    EXPECT_EQ(ExtensionOf("/a.b/photo"), "");
    EXPECT_EQ(IntMin(3, -2), -2);
    EXPECT_EQ(IntMax(3, -2), 3);
}

}  // namespace
