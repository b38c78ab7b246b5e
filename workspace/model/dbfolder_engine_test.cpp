// The folder and media model on the real engine in a temporary Windows
// directory: loading, keys written back, search-result folders, the retried
// key write and a restart.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsfolderwin.h"
#include "workspace/db/wsmedia.h"
#include "workspace/model/testkit/modelfake.h"

namespace {

using Strings = std::vector<std::string>;

// Runs text and collects its rows. A statement that cannot be opened gives an empty result, just
// like one that finds nothing, and fetching stops at the first call that is not OK.
std::vector<DbRow> Rows(DbSession& s, const std::string& text) {
    std::vector<DbRow> rows;
    DbCall c(s);
    if (!DbOk(c.Open(text))) return rows;
    DbRow row;
    while (DbOk(c.Fetch(&row))) rows.push_back(row);
    return rows;
}

// Brings a key's text to one spelling through %g, so that "500" and "500.0" compare equal. Text
// that is no number comes back in parentheses and so cannot match an expected key.
std::string Num(const std::string& text) {
    double v = 0;
    if (!DbTextToReal(text, &v)) return "(" + text + ")";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// What a restart must reproduce: each folder as "title key: media title key, ...".
Strings Snapshot(const TDbFolderList& list) {
    Strings out;
    for (int i = 0; i < list.Count(); ++i) {
        const TDbFolder& f = *list.At(i);
        char buf[64];
        std::snprintf(buf, sizeof buf, " %g:", f.Folder.Index);
        std::string line = f.Folder.Title + buf;
        for (const TDbMediaRef& p : f.MediaList->Items()) {
            std::snprintf(buf, sizeof buf, " %g", p->Media.Index);
            line += " " + p->Media.Title + buf;
        }
        out.push_back(line);
    }
    return out;
}

// The stored key of one row, as a number's text.
std::string StoredKey(DbSession& s, const std::string& table, const std::string& oid) {
    // Only the OID read from the table is normalized, so oid must already be in that form. The
    // whole table is scanned for it.
    for (const DbRow& r : Rows(s, "select OID,index from " + table))
        if (NormalizeOid(r[0]) == oid) return Num(r[1]);
    return "(no row)";
}

class WsModelEngine : public ::testing::Test {
protected:
    void SetUp() override { BuildMessageList(); }

    // Three folders stored without key; five media over the first two,
    // stored out of key order, and one row of a folder that does not exist.
    void Fill(WsDbFixture& db) {
        DbSession& s = db.session();
        for (const char* title : {"Alpha", "Beta", "Gamma"}) {
            TsFolder f;
            // The insert fills in f's OID and FolderId, so f is kept only afterwards; the media
            // below and the tests take their ids from folders.
            ASSERT_TRUE(InsertFolderRow(s, title, f, 80, 100, 3));
            folders.push_back(f);
        }
        const struct {
            int folder;
            const char* title;
            double key;
        } media[] = {{0, "a2", 2000}, {1, "b1", 700}, {0, "a0", 0}, {1, "b0", 300}, {0, "a1", 1000}, {-1, "orphan", 0}};
        for (const auto& m : media) {
            const std::string file = db.Write(std::string(m.title) + ".bmp", "BM-" + std::string(m.title));
            // The negative case is decided before the cast, because -1 as a size_t would be a huge
            // index.
            const std::string folderId = m.folder < 0 ? "9999" : folders[static_cast<std::size_t>(m.folder)].FolderId;
            std::string oid;
            ASSERT_TRUE(InsertMediaFromFile(s, folderId, file, m.title, m.key, &oid));
            oids[m.title] = oid;
        }
        // The text after the assertion is evaluated only when it fails, that is when shown has a
        // first element to print.
        ASSERT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;
    }

    std::vector<TsFolder> folders;
    std::map<std::string, std::string> oids;
};

// Loads folders without keys, makes four kinds of change, and compares the model in memory with
// what a second load after a reconnect builds from the tables alone.
TEST_F(WsModelEngine, LoadChangeAndRestart) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    DbSession& s = db.session();
    Fill(db);
    // With no key stored the maximum is 0, so the load below hands out 0 + 1000, then 2000 and
    // 3000.
    ASSERT_EQ(GetMaxFolderIndex(s), 0);

    DbFolderTables real(s);
    Strings before;
    {
        // The list lives in its own block because its media lists may write keys once more when
        // they are freed, and that has to happen before the session is shut down.
        TDbFolderList list(real);
        ASSERT_TRUE(list.FillList(64, 48, 1));
        EXPECT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;
        EXPECT_FALSE(list.TerminateRequested());
        // Keys in FolderId order, written back.
        EXPECT_EQ(Snapshot(list), (Strings{"Alpha 1000: a0 0 a1 1000 a2 2000", "Beta 2000: b0 300 b1 700",
                                           "Gamma 3000:"}));
        for (std::size_t i = 0; i < folders.size(); ++i)
            EXPECT_EQ(StoredKey(s, "Folder", folders[i].OID), std::to_string((i + 1) * 1000));
        // The stored width of 80 wins over the default of 64 passed to FillList.
        EXPECT_EQ(list.At(0)->MediaList->PanelWidth, 80);
        EXPECT_EQ(list.At(1)->MediaList->At(0)->Media.MediaType, 1);
        EXPECT_FALSE(list.At(1)->MediaList->At(0)->Media.MediaPath.empty());

        // Changes that the next start must find: a folder moved first, a
        // new folder, a medium moved into another folder and one moved
        // inside its folder.
        list.PosMove(list.At(2), 0);
        // Gamma went before Alpha's 1000 and got 1000 - 1000 = 0, which needs no renumbering. The
        // largest key is now Beta's 2000, so Delta gets 3000.
        TDbFolder* delta = list.NewFolder("Delta", 90, 70, 2);
        ASSERT_NE(delta, nullptr);
        TDbFolder* alpha = list.At(1);
        TDbFolder* beta = list.At(2);
        // This reference keeps the panel alive between the two lists: RemoveMedia gives up the old
        // list's ownership before the new list takes it.
        TDbMediaRef a1 = alpha->MediaList->At(1);
        alpha->MediaList->RemoveMedia(a1.get());
        ASSERT_TRUE(delta->MediaList->InsertMedia(a1, 0, delta->Folder.FolderId));
        // b1 goes before b0's 300, which gives 300 - 1000 = -700. The key is negative, so Beta
        // renumbers to b1 0, b0 1000.
        ASSERT_TRUE(beta->MediaList->MoveMedia(beta->MediaList->At(1).get(), 0));
        EXPECT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;
        before = Snapshot(list);
        EXPECT_EQ(before, (Strings{"Gamma 0:", "Alpha 1000: a0 0 a2 2000", "Beta 2000: b1 0 b0 1000",
                                   "Delta 3000: a1 0"}));
    }
    // The orphan row was only left out.
    EXPECT_EQ(StoredKey(s, "MediaData", oids["orphan"]), "0");

    // s and real were bound before the shutdown and are used again after it, so the fixture has to
    // reconnect the same session object.
    ASSERT_TRUE(db.Shutdown());
    ASSERT_TRUE(db.Connect());
    TDbFolderList again(real);
    ASSERT_TRUE(again.FillList(64, 48, 1));
    EXPECT_EQ(Snapshot(again), before);
    EXPECT_EQ(again.At(3)->MediaList->PanelHeight, 70);
    EXPECT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;
}

TEST_F(WsModelEngine, SearchResultDeleteLeavesTheRow) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    DbSession& s = db.session();
    Fill(db);
    DbFolderTables real(s);
    std::vector<TsMedia> found;
    ASSERT_TRUE(FillSearchResult(s,
                                 "select OID,title,filename(media),MediaType,filename(MediaNail) from MediaData "
                                 "where FolderId = ?",
                                 {DbParam::Text(folders[1].FolderId)}, &found));
    ASSERT_EQ(found.size(), 2u);
    std::unique_ptr<TDbFolder> result = MakeSearchResultFolder(real, "Search", found, 80, 100, 3);
    ASSERT_TRUE(result->IsSearchResult());
    EXPECT_EQ(result->Folder.FolderId, "-1");
    EXPECT_EQ(result->MediaList->PanelWidth, 80);
    // The count covers the whole table, six rows with the orphan, so a row deleted from any folder
    // would show.
    const std::size_t rowsBefore = Rows(s, "select OID from MediaData").size();
    TDbMediaList& list = *result->MediaList;
    // The folder OID passed here is "-1", and that alone makes DeleteMedia spare the row; the
    // panel still leaves the list.
    EXPECT_EQ(list.DeleteMedia(list.At(0).get(), result->Folder.OID), 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(Rows(s, "select OID from MediaData").size(), rowsBefore);

    // The same in a stored folder deletes the row.
    TDbFolderList stored(real);
    ASSERT_TRUE(stored.FillList(80, 100, 3));
    TDbFolder& beta = *stored.At(1);
    // The OID is copied because DeleteMedia frees the panel it is read from.
    const std::string oid = beta.MediaList->At(0)->Media.OID;
    EXPECT_EQ(beta.MediaList->DeleteMedia(beta.MediaList->At(0).get(), beta.Folder.OID), 0);
    EXPECT_EQ(Rows(s, "select OID from MediaData").size(), rowsBefore - 1);
    EXPECT_EQ(StoredKey(s, "MediaData", oid), "(no row)");
    EXPECT_TRUE(db.sink().shown.empty()) << db.sink().shown[0].text;
}

TEST_F(WsModelEngine, FailedKeyWriteIsRetriedAtShutdown) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    DbSession& s = db.session();
    Fill(db);
    DbFolderTables real(s);
    // The recorder passes its calls on to the real tables, so the test can make one write fail and
    // still read the stored keys.
    RecordingTables tables(&real);
    tables.failMediaIndexOnce = {oids["a2"]};
    {
        TDbFolderList list(tables);
        ASSERT_TRUE(list.FillList(80, 100, 3));
        TDbMediaList& alpha = *list.At(0)->MediaList;
        // a2 moves between a0 at 0 and a1 at 1000 and gets the mean, 500. Its write is refused, so
        // memory holds 500 while the row keeps 2000 until the list is freed.
        ASSERT_TRUE(alpha.MoveMedia(alpha.At(2).get(), 1));
        EXPECT_TRUE(alpha.At(1)->IndexDirty);
        EXPECT_EQ(alpha.At(1)->Media.Index, 500);
        EXPECT_EQ(StoredKey(s, "MediaData", oids["a2"]), "2000");
        // Cleared as the last step of the block, so that what is recorded afterwards comes from
        // the list's destructor only.
        tables.calls.clear();
    }
    EXPECT_EQ(tables.Calls("UpdateMediaIndex"), Strings{"UpdateMediaIndex " + oids["a2"] + " 500"});
    EXPECT_EQ(StoredKey(s, "MediaData", oids["a2"]), "500");
}

}  // namespace
