// The media search's statement: the decision table of folder, class, text
// and case switch, and on the real engine a keyword with an apostrophe that
// finds its row and a case-blind search that folds the title only.
#include <gtest/gtest.h>

#include <algorithm>

#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsfolderwin.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wstitle.h"
#include "workspace/model/mediaquery.h"

namespace {

// Checks the statement builder first as text against a table, then by running its statements on a
// database holding four media in two folders. For the second part Upload stores a medium, and
// Titles builds the statement, runs it through FillSearchResult and returns the titles found. One
// MediaQueryChoice is changed step by step there, so each expectation depends on the settings left
// by the steps before it. The select text is spelled out here in full, so a changed column or
// column order fails the whole table.
const std::string kSelect = "select OID,title,filename(media),MediaType,filename(MediaNail) from MediaData";

TEST(WsPropQuery, StatementTable) {
    struct Case {
        bool all;
        std::vector<std::string> ids;
        MediaClass cls;
        std::string key;
        bool cs;
        std::string where;
    };
    // In the "') or 1=1 --" row the typed apostrophe is doubled, so ''' reads as the opening quote
    // plus one literal apostrophe, and the rest stays inside the literal. The second row with
    // folder 3 has allFolders set, and its id must leave no trace.
    const Case cases[] = {
        {true, {}, MediaClass::All, "", false, ""},
        {false, {"3"}, MediaClass::All, "", false, " where (FolderId=3)"},
        {false, {"3", "7"}, MediaClass::All, "", false, " where (FolderId=3 or FolderId=7)"},
        {true, {"3"}, MediaClass::All, "", false, ""},
        {true, {}, MediaClass::Image, "", false, " where (MediaType<98)"},
        {true, {}, MediaClass::Audio, "", false, " where (MediaType>100 and MediaType<199)"},
        {true, {}, MediaClass::Video, "", false, " where (MediaType>200 and MediaType<299)"},
        {true, {}, MediaClass::Text, "", false, " where (MediaType=99)"},
        {true, {}, MediaClass::All, "sea", false, " where (description match 'sea' or UCase(title) like '%SEA%')"},
        {true, {}, MediaClass::All, "Sea", true, " where (description case match 'Sea' or title like '%Sea%')"},
        {false, {"2", "5"}, MediaClass::Audio, "x", true,
         " where (FolderId=2 or FolderId=5) and (MediaType>100 and MediaType<199) and "
         "(description case match 'x' or title like '%x%')"},
        {false, {"4"}, MediaClass::Text, "", false, " where (FolderId=4) and (MediaType=99)"},
        {true, {}, MediaClass::Image, "a", false,
         " where (MediaType<98) and (description match 'a' or UCase(title) like '%A%')"},
        // Quotes doubled in both literals; wildcards typed by the user stay.
        {true, {}, MediaClass::All, "o'k%_", false, " where (description match 'o''k%_' or UCase(title) like '%O''K%_%')"},
        {true, {}, MediaClass::All, "') or 1=1 --", true,
         " where (description case match ''') or 1=1 --' or title like '%'') or 1=1 --%')"},
        // A folder id that is not a number never becomes statement text.
        {false, {"1 or 1=1"}, MediaClass::All, "", false, " where (FolderId=-1)"},
    };
    for (const Case& c : cases) {
        MediaQueryChoice q;
        q.allFolders = c.all;
        q.folderIds = c.ids;
        q.mediaClass = c.cls;
        q.keyword = c.key;
        q.caseSensitive = c.cs;
        EXPECT_EQ(BuildMediaSearchStatement(q), kSelect + c.where) << c.key << " " << static_cast<int>(c.cls);
    }
}

// Writes a file whose content is derived from the title, stores it as a medium of folder f and
// returns the new OID, or an empty text when a step failed. An empty description skips the update.
std::string Upload(WsDbFixture& db, const TsFolder& f, const std::string& name, const std::string& title,
                   const std::string& description) {
    std::string path = db.Write(name, "data of " + title);
    std::string oid;
    if (!InsertMediaFromFile(db.session(), f.FolderId, path, title, 1000, &oid)) return {};
    if (!description.empty() && !UpdateDescription(db.session(), oid, description, 1)) return {};
    return oid;
}

std::vector<std::string> Titles(WsDbFixture& db, const MediaQueryChoice& q) {
    std::vector<TsMedia> found;
    // An EXPECT does not end the helper: after a failed query the caller still compares whatever
    // was found.
    EXPECT_TRUE(FillSearchResult(db.session(), BuildMediaSearchStatement(q), &found));
    std::vector<std::string> out;
    for (const TsMedia& m : found) out.push_back(m.Title);
    // The statement has no "order by", so sorting keeps the expectations free of the engine's row
    // order.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(WsPropQueryEngine, ApostropheAndCaseOnTheEngine) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    TsFolder a, b;
    ASSERT_TRUE(InsertFolderRow(db.session(), "A", a, 80, 100, 3));
    ASSERT_TRUE(InsertFolderRow(db.session(), "B", b, 80, 100, 3));
    // Rock'n roll and Quiet sea go to folder A, Harbour and Object to B. Only Quiet sea has a
    // description, and it does not contain "sea", so the keyword searches below can reach it only
    // by its title.
    ASSERT_FALSE(Upload(db, a, "p.bmp", "Rock'n roll", "").empty());
    ASSERT_FALSE(Upload(db, a, "q.wav", "Quiet sea", "a calm morning").empty());
    ASSERT_FALSE(Upload(db, b, "r.bmp", "Harbour", "").empty());
    ASSERT_FALSE(Upload(db, b, "s.xyz", "Object", "").empty());

    MediaQueryChoice q;
    // A default choice writes no condition at all, so all four media come back.
    EXPECT_EQ(Titles(db, q), (std::vector<std::string>{"Harbour", "Object", "Quiet sea", "Rock'n roll"}));

    q.keyword = "k'n";
    // The pattern becomes '%K''N%', which the engine compares with the folded title ROCK'N ROLL.
    EXPECT_EQ(Titles(db, q), (std::vector<std::string>{"Rock'n roll"}));
    EXPECT_TRUE(db.sink().shown.empty());

    // Case-blind: the title is folded on both sides.
    q.keyword = "SEA";
    EXPECT_EQ(Titles(db, q), (std::vector<std::string>{"Quiet sea"}));
    q.caseSensitive = true;
    // With the case switch on, '%SEA%' meets the title as stored, "Quiet sea", and no longer
    // matches.
    EXPECT_EQ(Titles(db, q), (std::vector<std::string>{}));

    // The reset drops the keyword and the case switch; a leftover "SEA" would empty the folder
    // searches below. It also sets allFolders again, which has to be cleared before folderIds
    // counts.
    q = {};
    q.allFolders = false;
    q.folderIds = {b.FolderId};
    EXPECT_EQ(Titles(db, q), (std::vector<std::string>{"Harbour", "Object"}));
    q.mediaClass = MediaClass::Image;
    // The folder condition still holds: Object (s.xyz) drops out by its type, and Rock'n roll,
    // also a .bmp, stays out because it lies in folder A.
    EXPECT_EQ(Titles(db, q), (std::vector<std::string>{"Harbour"}));
}

}  // namespace
