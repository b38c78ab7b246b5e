// "Save As" of a search result on the real engine: the stored folder and
// its media come back after a restart, sharing the files and keeping the
// descriptions, and the rows the search found are left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsfolderwin.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wstitle.h"
#include "workspace/model/mediaquery.h"
#include "workspace/model/searchsave.h"

namespace {

// Saves a search result as a folder, restarts the database and checks what was stored. Two media
// go into a source folder, a search finds both, and MakeSearchResultFolder turns the rows into the
// folder that SaveSearchResultAs stores. The result is then dropped and everything is read back
// through a new DbFolderTables and TDbFolderList, so the later checks see stored rows and not
// memory. Counts are asserted before list positions are used.
TEST(WsPropSaveAs, SearchResultStoredAndReopened) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    TsFolder a;
    ASSERT_TRUE(InsertFolderRow(db.session(), "Source", a, 80, 100, 3));
    std::string o1, o2;
    ASSERT_TRUE(InsertMediaFromFile(db.session(), a.FolderId, db.Write("x.bmp", "pixels"), "Harbour", 1000, &o1));
    ASSERT_TRUE(InsertMediaFromFile(db.session(), a.FolderId, db.Write("y.txt", "words"), "Harbour notes", 2000, &o2));
    ASSERT_TRUE(UpdateDescription(db.session(), o2, "tide table", 1));

    DbFolderTables tables(db.session());
    std::vector<TsMedia> found;
    MediaQueryChoice q;
    // Lower case on purpose: the default search folds titles, so this finds both "Harbour" and
    // "Harbour notes".
    q.keyword = "harbour";
    ASSERT_TRUE(FillSearchResult(db.session(), BuildMediaSearchStatement(q), &found));
    ASSERT_EQ(found.size(), 2u);
    auto result = MakeSearchResultFolder(tables, "Search Result", found, 90, 110, 4);
    ASSERT_TRUE(SaveSearchResultAs(db.session(), *result, "Harbour things"));
    EXPECT_NE(result->Folder.OID, "-1");
    EXPECT_FALSE(result->IsSearchResult());
    for (const TDbMediaRef& p : result->MediaList->Items()) {
        // Each panel must by now name its copy, not the row the search found.
        EXPECT_NE(p->Media.OID, o1);
        EXPECT_NE(p->Media.OID, o2);
    }
    // The first save replaced the folder's row, so it no longer counts as a search result and a
    // second save is refused. The count of two folders after the restart confirms that no third
    // was stored.
    EXPECT_FALSE(SaveSearchResultAs(db.session(), *result, "again"));
    result.reset();

    ASSERT_TRUE(db.Shutdown());
    ASSERT_TRUE(db.Connect());
    DbFolderTables again(db.session());
    TDbFolderList list(again);
    ASSERT_TRUE(list.FillList(80, 100, 3));
    ASSERT_EQ(list.Count(), 2);
    // Either list order is accepted; the next assertion catches the case where neither folder has
    // the title.
    const TDbFolder* saved = list.At(0)->Folder.Title == "Harbour things" ? list.At(0) : list.At(1);
    ASSERT_EQ(saved->Folder.Title, "Harbour things");
    // 90 and 4 are the sizes given to the search result, not the 80 and 3 passed to FillList, so
    // they must come from the stored row.
    EXPECT_EQ(saved->Folder.Width, 90);
    EXPECT_EQ(saved->Folder.BorderWidth, 4);
    ASSERT_EQ(saved->MediaList->Count(), 2);
    std::vector<std::string> contents;
    for (const TDbMediaRef& p : saved->MediaList->Items()) {
        // Reading the content through the copy's own path shows that the new row leads to the
        // uploaded file.
        contents.push_back(WsDbFixture::Read(p->Media.MediaPath));
        if (p->Media.Title == "Harbour notes") {
            ASSERT_TRUE(ReadDescriptionToFile(db.session(), p->Media.OID, 1));
            const std::string file = DescriptionFileOf(db.session(), p->Media.OID);
            EXPECT_EQ(WsDbFixture::Read(file), "tide table");
            // ReadDescriptionToFile leaves its file behind, so the test removes it.
            std::remove(file.c_str());
        }
    }
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"pixels", "words"}));
    // The source folder keeps its own two rows.
    const TDbFolder* source = saved == list.At(0) ? list.At(1) : list.At(0);
    EXPECT_EQ(source->MediaList->Count(), 2);
}

}  // namespace
