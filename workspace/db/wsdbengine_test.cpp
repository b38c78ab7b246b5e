// The folder database layer on the real engine, in-process, in a temporary
// Windows directory whose DB_FODIR has upper-case letters.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>

#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsdbstart.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsfolderwin.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsoptions.h"
#include "workspace/db/wsschema.h"
#include "workspace/db/wstitle.h"

namespace {

// Runs the folder, media and option routines against a live engine through WsDbFixture and checks
// both what the calls return and the files they leave on disk. Fill inserts the shared starting
// data and records the OIDs, paths and contents; the tests then compare selects and files with
// those records by position. Several tests disconnect or shut down and connect again, so that they
// check what the database stored. Where every call should succeed, the fixture's sink of shown
// messages must stay empty.
bool IsOidText(const std::string& t) {
    if (t.size() != 16) return false;
    // isxdigit accepts both cases, so the islower test is what turns away "a" to "f": sixteen
    // characters of "00AF" pass, of "00af" fail. The casts matter because the ctype functions are
    // undefined for a negative char.
    for (char c : t)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::islower(static_cast<unsigned char>(c))) return false;
    return true;
}

// True for a directory as well as a file; any failure of stat counts as absent.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Every row of a query without parameters.
std::vector<DbRow> Rows(DbSession& s, const std::string& text) {
    std::vector<DbRow> rows;
    DbCall c(s);
    // A failed open gives an empty list, just like a query without rows, so callers assert the
    // size before they index. The loop below likewise ends at the first fetch that is not OK,
    // whether at the end of the data or on an error.
    if (!DbOk(c.Open(text))) return rows;
    DbRow row;
    while (DbOk(c.Fetch(&row))) rows.push_back(row);
    return rows;
}

// The parameter is the FolderId text, not the folder's OID. There is no "order by", yet
// FoldersAndMedia compares the rows by position, so it expects them in the order of insertion.
const char* kMediaOfFolder =
    "select OID,title,filename(media),MediaType,filename(MediaNail) from MediaData where FolderId = ?";

// GoogleTest builds a new fixture object for each TEST_F, so the members below start empty; only a
// test that calls Fill more than once has to clear them.
class WsDbEngine : public ::testing::Test {
protected:
    void SetUp() override { BuildMessageList(); }

    // Two folders; three media in the first (bmp, txt, wav), filled from
    // small files.
    void Fill(WsDbFixture& db) {
        DbSession& s = db.session();
        ASSERT_TRUE(InsertFolderRow(s, "Holidays", f1, 80, 100, 3));
        // The apostrophe would end an unescaped SQL literal; FoldersAndMedia reads this title back
        // after a reconnect.
        ASSERT_TRUE(InsertFolderRow(s, "Work's", f2, 64, 48, 1));
        const struct {
            const char* name;
            const char* content;
        } files[] = {{"beach.bmp", "BM-beach"}, {"notes.TXT", "some notes"}, {"surf.wav", "RIFF-surf"}};
        // The order of this array becomes the order of media and contents, which the type list in
        // FoldersAndMedia also follows.
        for (const auto& f : files) {
            TsMedia m;
            m.Title = f.name;
            // media does not hold this entry yet, so the keys are 1000, 2000 and 3000, and sorting
            // by index gives the order of insertion.
            m.Index = 1000.0 * static_cast<double>(media.size() + 1);
            contents.push_back(f.content);
            // A failing ASSERT leaves only Fill, not the test that called it. The insert hands
            // back the OID alone, so the path the engine chose is asked for separately.
            ASSERT_TRUE(InsertMediaFromFile(s, f1.FolderId, db.Write(f.name, f.content), m.Title, m.Index, &m.OID));
            ASSERT_TRUE(GetMediaFileName(s, m.OID, &m.MediaPath));
            media.push_back(m);
        }
    }

    TsFolder f1, f2;
    // media[i] and contents[i] describe the same file; both must grow and be cleared together.
    std::vector<TsMedia> media;
    std::vector<std::string> contents;
};

TEST_F(WsDbEngine, UpgradeAndOptions) {
    WsDbFixture::Config config;
    // The fixture leaves the tables out, so the test can create a Folder without the index column
    // and watch AddFolderIndexColumn add it.
    config.tables = false;
    WsDbFixture db(config);
    ASSERT_EQ(db.error(), "");
    DbSession& s = db.session();
    ASSERT_EQ(DbExec(s, kCreateFolderTable), 0);
    ASSERT_EQ(DbExec(s, kCreateMediaDataTable), 0);
    EXPECT_FALSE(FolderHasIndexColumn(s));
    EXPECT_TRUE(AddFolderIndexColumn(s));
    EXPECT_TRUE(FolderHasIndexColumn(s));

    EXPECT_FALSE(OptionTableExists(s));
    Options o;
    // Each field gets its own value, 10 to 19, so two options exchanged on the way to or from the
    // table would show.
    for (int i = 0; i < kOptionCount; ++i) OptionField(o, i) = 10 + i;
    ASSERT_TRUE(CreateOptionTable(s, o));
    EXPECT_TRUE(OptionTableExists(s));
    const std::vector<DbRow> rows = Rows(s, "select Option,OptionValue from OptionTable");
    ASSERT_EQ(rows.size(), 10u);
    for (int i = 0; i < kOptionCount; ++i) {
        // The select has no "order by"; the rows are expected in the order of kOptionKeys.
        EXPECT_EQ(rows[i][0], kOptionKeys[i]);
        EXPECT_EQ(rows[i][1], std::to_string(10 + i));
    }
    Options loaded;
    ASSERT_TRUE(LoadOptions(s, loaded));
    for (int i = 0; i < kOptionCount; ++i) EXPECT_EQ(OptionField(loaded, i), 10 + i) << kOptionKeys[i];

    ASSERT_EQ(DbExec(s, "update OptionTable set OptionValue = 'TRUE' where Option = 'WallPaperChecked'"), 0);
    // A key that is not an option must not make LoadOptions fail. It brings the table to eleven
    // rows, and WriteOptions has to bring it back to ten.
    ASSERT_EQ(DbExec(s, "insert into OptionTable values ('Stranger', '5')"), 0);
    ASSERT_TRUE(LoadOptions(s, loaded));
    EXPECT_EQ(loaded.WallPaperChecked, 1);
    // The shutdown writes the ten keys only, "TRUE" as 1.
    ASSERT_TRUE(WriteOptions(s, loaded));
    const std::vector<DbRow> after = Rows(s, "select Option,OptionValue from OptionTable");
    ASSERT_EQ(after.size(), 10u);
    // The other nine options still hold 10 to 18, so a "1" here can only be the rewritten "TRUE".
    EXPECT_EQ(after[9][1], "1");

    ASSERT_TRUE(db.Disconnect());
    ASSERT_TRUE(db.Connect());
    Options again;
    ASSERT_TRUE(LoadOptions(s, again));
    EXPECT_EQ(again.WallPaperChecked, 1);
    // The options were set to 10 + i, so 13 is the value of the option at position 3.
    EXPECT_EQ(again.CustomDisplay.Height, 13);
    // The streamed part is evaluated only when the check fails, so shown[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;
}

TEST_F(WsDbEngine, FoldersAndMedia) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    DbSession& s = db.session();
    Fill(db);
    ASSERT_EQ(media.size(), 3u);
    EXPECT_TRUE(IsOidText(f1.OID) && IsOidText(f2.OID));
    EXPECT_NE(f1.FolderId, f2.FolderId);
    EXPECT_FALSE(f1.FolderId.empty());
    for (std::size_t i = 0; i < media.size(); ++i) {
        EXPECT_TRUE(IsOidText(media[i].OID)) << media[i].OID;
        // A file object in DB_FODIR, with the uploaded contents.
        EXPECT_EQ(media[i].MediaPath.rfind(db.foDir(), 0), 0u) << media[i].MediaPath;
        EXPECT_EQ(WsDbFixture::Read(media[i].MediaPath), contents[i]);
    }
    EXPECT_TRUE(UpdateFolderIndex(s, f1.OID, 1000));
    EXPECT_TRUE(UpdateFolderIndex(s, f2.OID, 2500.5));
    // The fraction checks that the key is not cut to a whole number: 2500 would fail.
    EXPECT_EQ(GetMaxFolderIndex(s), 2500.5);
    EXPECT_TRUE(UpdateFolderLayout(s, f2.OID, 90, 110, 4));

    // The OIDs a select returns equal those the inserts gave.
    std::vector<TsMedia> found;
    ASSERT_TRUE(FillSearchResult(s, kMediaOfFolder, {DbParam::Text(f1.FolderId)}, &found));
    ASSERT_EQ(found.size(), 3u);
    // In the order of Fill: the bmp is 1, the txt 99 and the wav 101. The name "notes.TXT" makes
    // the second case depend on an upper-case extension.
    const int types[] = {1, 99, 101};
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].OID, media[i].OID);
        EXPECT_EQ(found[i].MediaPath, media[i].MediaPath);
        EXPECT_EQ(found[i].MediaType, types[i]);
        EXPECT_EQ(found[i].NailPath, "");
    }

    // Thumbnail, title, a long description through TempPath, export.
    std::string nail;
    // nail receives the path of the stored thumbnail, which is compared again after the reconnect.
    ASSERT_TRUE(UpdateMediaNail(s, media[0].OID, db.Write("nail.bmp", "BM-nail"), &nail));
    EXPECT_EQ(WsDbFixture::Read(nail), "BM-nail");
    EXPECT_TRUE(UpdateTitle(s, media[1].OID, "Notes", 1));
    const std::string longText(3000, 'w');
    ASSERT_TRUE(UpdateDescription(s, media[1].OID, longText, 1));
    ASSERT_TRUE(ReadDescriptionToFile(s, media[1].OID, 1));
    // The description file is named by the bare OID, appended directly to tempPath().
    EXPECT_EQ(WsDbFixture::Read(db.tempPath() + media[1].OID), longText);
    ASSERT_TRUE(ReadMediaToFile(s, db.dir() + "/out.wav", media[2].OID));
    EXPECT_EQ(WsDbFixture::Read(db.dir() + "/out.wav"), "RIFF-surf");
    // Replacing a medium with a missing file stores NULL.
    std::string gone = "x";
    // gone starts as "x", so finding it empty shows that the call itself cleared the path.
    EXPECT_TRUE(UpdateMediaFile(s, media[2].OID, db.dir() + "/missing.wav", &gone));
    EXPECT_EQ(gone, "");
    // This leaves two media in the first folder and one in the second, which the counts after the
    // reconnect rely on.
    EXPECT_TRUE(MoveMediaToFolder(s, media[2].OID, f2.FolderId));
    EXPECT_TRUE(UpdateMediaIndex(s, media[2].OID, 500));
    EXPECT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;

    // Reconnect: the same folders and media.
    ASSERT_TRUE(db.Disconnect());
    ASSERT_TRUE(db.Connect());
    const std::vector<DbRow> folders = Rows(s, "select OID,FolderId,Title,Width,Height,BorderWidth,index from Folder");
    ASSERT_EQ(folders.size(), 2u);
    // A selected OID is normalized before it is compared with the form the insert returned.
    EXPECT_EQ(NormalizeOid(folders[1][0]), f2.OID);
    EXPECT_EQ(folders[1][2], "Work's");
    EXPECT_EQ(folders[1][3], "90");
    found.clear();
    ASSERT_TRUE(FillSearchResult(s, kMediaOfFolder, {DbParam::Text(f1.FolderId)}, &found));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].NailPath, nail);
    EXPECT_EQ(found[1].Title, "Notes");

    ASSERT_TRUE(DeleteFolderRows(s, f1.OID, f1.FolderId));
    // The medium that survives is the one moved to the second folder; the first folder's two go
    // with it.
    EXPECT_EQ(Rows(s, "select OID from MediaData").size(), 1u);
    EXPECT_EQ(Rows(s, "select OID from Folder").size(), 1u);
}

// The program's folder-list fill reads the media sorted by folder and key.
TEST_F(WsDbEngine, SortedMediaSelect) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Fill(db);
    // All media are in one folder, so the index alone decides the order: 1000, 2000, 3000, the
    // same as in media.
    const std::vector<DbRow> rows =
        Rows(db.session(),
             "select OID,FolderId,title,filename(media),MediaType,index,filename(MediaNail) from MediaData"
             " order by FolderId,index");
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(NormalizeOid(rows[i][0]), media[i].OID);
        EXPECT_EQ(rows[i][3], media[i].MediaPath);
    }
}

TEST_F(WsDbEngine, CopySharesTheFile) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    DbSession& s = db.session();
    Fill(db);
    // Set before the copy, so that the copy has a description to carry over.
    ASSERT_TRUE(UpdateDescription(s, media[0].OID, "by the sea", 1));
    const std::optional<TsMedia> copy = CopyMediaToFolder(s, media[0], f2.FolderId);
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(IsOidText(copy->OID));
    EXPECT_NE(copy->OID, media[0].OID);
    EXPECT_EQ(copy->MediaPath, media[0].MediaPath);
    ASSERT_TRUE(ReadDescriptionToFile(s, copy->OID, 1));
    EXPECT_EQ(WsDbFixture::Read(db.tempPath() + copy->OID), "by the sea");

    // The copy still names the file, so deleting the source row must leave the file in place.
    ASSERT_TRUE(DeleteMediaRow(s, media[0].OID));
    EXPECT_TRUE(Exists(copy->MediaPath));
    ASSERT_TRUE(ReadMediaToFile(s, db.dir() + "/copy.bmp", copy->OID));
    EXPECT_EQ(WsDbFixture::Read(db.dir() + "/copy.bmp"), "BM-beach");
    EXPECT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;
}

// The last row that names a file object takes the file and its row with it,
// whichever of the two rows goes last.
TEST_F(WsDbEngine, LastReferenceRemovesTheFile) {
    for (const bool copyFirst : {false, true}) {
        SCOPED_TRACE(copyFirst ? "the copy deleted first" : "the source deleted first");
        WsDbFixture db;
        ASSERT_EQ(db.error(), "");
        DbSession& s = db.session();
        // The database is new in each round but these members are not; without clearing, media[0]
        // would be a row of the previous round's database.
        media.clear();
        contents.clear();
        Fill(db);
        const std::optional<TsMedia> copy = CopyMediaToFolder(s, media[0], f2.FolderId);
        ASSERT_TRUE(copy.has_value());
        ASSERT_TRUE(DeleteMediaRow(s, copyFirst ? copy->OID : media[0].OID));
        EXPECT_TRUE(Exists(copy->MediaPath));
        ASSERT_TRUE(DeleteMediaRow(s, copyFirst ? media[0].OID : copy->OID));
        EXPECT_FALSE(Exists(copy->MediaPath));
        for (const DbRow& r : Rows(s, "select FILE_NAME from SYSFILEOBJ")) EXPECT_NE(r[0], copy->MediaPath);
        // Three files were stored and the copy added none, so two remain once the shared one is
        // gone.
        EXPECT_EQ(Rows(s, "select FILE_NAME from SYSFILEOBJ").size(), 2u);
    }
}

TEST_F(WsDbEngine, CopyNeedsUserFileObjects) {
    WsDbFixture::Config config;
    // With this setting a plain insert still works, as Fill shows, but a copy that refers to an
    // existing file object is refused.
    config.usrFo = "0";
    WsDbFixture db(config);
    ASSERT_EQ(db.error(), "");
    Fill(db);
    EXPECT_FALSE(CopyMediaToFolder(db.session(), media[0], f2.FolderId).has_value());
    ASSERT_EQ(db.sink().Texts(), std::vector<std::string>{"Insert data into table failed:MediaData"});
    EXPECT_EQ(db.lib().GetErrCode(), 316);
    EXPECT_NE(std::string(db.lib().GetErrMsg()).find("DB_USRFO"), std::string::npos) << db.lib().GetErrMsg();
}

TEST_F(WsDbEngine, RelocationOfAnEqualDirectoryIssuesNoStatement) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Fill(db);
    StatementLog log(db.lib());
    // A copy of the session, so that only its lib pointer is redirected to the log; the fixture's
    // own session keeps calling the library directly.
    DbSession s = db.session();
    s.lib = &log;
    // Both spellings name the directory in use and differ only in trailing slashes, which
    // RelocateFileObjects reduces to one before it compares.
    for (const std::string& fodir : {db.foDir(), db.foDir() + "/"}) {
        ASSERT_TRUE(db.SetKey("DB_FODIR", fodir));
        // Cleared in each round, so the comparison sees the statements of one relocation: the
        // select that finds the current directory, and no move.
        log.statements.clear();
        EXPECT_TRUE(RelocateFileObjects(s));
        EXPECT_EQ(log.statements, std::vector<std::string>{"OpenSQL select filename(media) from MediaData"});
    }
    EXPECT_TRUE(db.sink().shown.empty());
}

// The program follows a file-object directory that was moved: the engine
// re-points its own file objects.
TEST_F(WsDbEngine, RelocationAfterTheFilesMoved) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Fill(db);
    // The engine is shut down before the directory is renamed, and the key is changed before the
    // next connect, so it starts with the new directory.
    ASSERT_TRUE(db.Shutdown());
    const std::string moved = db.dir() + "/MovedObjects/";
    ASSERT_EQ(std::rename(db.foDir().c_str(), moved.c_str()), 0);
    ASSERT_TRUE(db.SetKey("DB_FODIR", moved));
    ASSERT_TRUE(db.Connect());
    DbSession& s = db.session();
    // The stored names still carry the old directory here; it differs from DB_FODIR, so the move
    // statement is issued.
    ASSERT_TRUE(RelocateFileObjects(s));
    for (std::size_t i = 0; i < media.size(); ++i) {
        std::string path;
        ASSERT_TRUE(GetMediaFileName(s, media[i].OID, &path));
        // Only the directory part changes: what follows foDir() in the old path must follow moved
        // in the new one.
        EXPECT_EQ(path, moved + media[i].MediaPath.substr(db.foDir().size()));
        EXPECT_EQ(WsDbFixture::Read(path), contents[i]);
    }
    EXPECT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;
}

}  // namespace
