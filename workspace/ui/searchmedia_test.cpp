// The "Search Media" dialog on the real engine: its form, the folders and
// classes it searches, a keyword with an apostrophe, the result folder's
// title and sizes, no folder selected, Cancel, and the main window's step
// after OK (a result with media is handed on, an empty one shows 2004).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsmsg.h"
#include "workspace/ui/searchmedia.h"

using namespace tessarin;

namespace {

// QApplication keeps a reference to argc and uses argv for as long as it lives, so these have to
// outlast the tests.
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

// Each test gets two folders with two media each and a new dialog over them. Three of the four
// titles hold "Beach", spread over both folders and over different media classes, so folder, class
// and keyword can each be seen to narrow the result.
class WsPropSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Created at most once and kept until the process ends, as there can be only one
        // application object at a time.
        if (QApplication::instance() == nullptr) new QApplication(argc, argv);
        BuildMessageList();
    }
    void SetUp() override {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests can rely on
        // dlg being there.
        ASSERT_EQ(db.error(), "");
        TsFolder a, b;
        ASSERT_TRUE(InsertFolderRow(db.session(), "Holidays", a, 80, 100, 3));
        ASSERT_TRUE(InsertFolderRow(db.session(), "Music", b, 80, 100, 3));
        Add(a, "beach.bmp", "Beach at noon");
        Add(a, "o.bmp", "O'Neill's pub");
        Add(b, "song.wav", "Beach song");
        Add(b, "doc.xyz", "Beach plan");
        ASSERT_TRUE(folders.FillList(80, 100, 3));
        ASSERT_EQ(folders.Count(), 2);
        ctx.session = &db.session();
        ctx.tables = &tables;
        // Unlike the 80, 100 and 3 given to the folders above, so a result folder shows which
        // sizes it took.
        ctx.panels = {90, 110, 4};
        ctx.services = &fakes.Services();
        // Comes last: the constructor reads the folder list and copies ctx, so later changes to
        // either would not reach the form.
        dlg.reset(TMedSearch::Create(nullptr, folders, ctx));
    }
    void Add(const TsFolder& f, const std::string& file, const std::string& title) {
        std::string oid;
        ASSERT_TRUE(InsertMediaFromFile(db.session(), f.FolderId, db.Write(file, title), title, 1000, &oid));
    }
    // Sorted, so that the expectations do not depend on the order of the rows. A missing result
    // and an empty one both give an empty list; tests that must tell them apart look at FResult
    // itself.
    std::vector<std::string> Found() {
        std::vector<std::string> out;
        if (!dlg->FResult) return out;
        for (const TDbMediaRef& m : dlg->FResult->MediaList->Items()) out.push_back(m->Media.Title);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Clears first, because in a multi-selection list setSelected() adds to the selection and row
    // 0 starts out selected.
    void Select(std::initializer_list<int> rows) {
        dlg->TitleList->clearSelection();
        for (int r : rows) dlg->TitleList->item(r)->setSelected(true);
    }

    // Members are destroyed in reverse order, so the dialog goes first, while the folders, tables,
    // services and database it refers to still exist.
    WsDbFixture db;
    DbFolderTables tables{db.session()};
    TDbFolderList folders{tables};
    FakeServices fakes;
    MedSearchContext ctx;
    std::unique_ptr<TMedSearch> dlg;
};

TEST_F(WsPropSearch, FormStartsOnTheFirstFolder) {
    EXPECT_EQ(dlg->windowTitle(), "Search Media");
    ASSERT_EQ(dlg->TitleList->count(), 2);
    EXPECT_EQ(dlg->TitleList->item(1)->text(), "Music");
    EXPECT_TRUE(dlg->TitleList->item(0)->isSelected());
    EXPECT_FALSE(dlg->TitleList->item(1)->isSelected());
    EXPECT_EQ(dlg->MediaType->currentText(), "All Media");
    EXPECT_EQ(dlg->MediaType->itemText(1), "Image  ");
    EXPECT_TRUE(dlg->Keyword->text().isEmpty());
    EXPECT_EQ(dlg->width(), dlg->Cancel->geometry().right() + 1 + 20);
    EXPECT_EQ(dlg->height(), dlg->CaseSensitive->geometry().bottom() + 1 + 40);
    EXPECT_EQ(dlg->FResult, nullptr);
}

TEST_F(WsPropSearch, FoldersClassesAndKeyword) {
    // The first folder only.
    dlg->show();
    QTest::mouseClick(dlg->OK, Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // Both "Beach" titles of the Music folder are absent, since only row 0 is selected.
    EXPECT_EQ(Found(), (std::vector<std::string>{"Beach at noon", "O'Neill's pub"}));

    Select({0, 1});
    dlg->MediaType->setCurrentIndex(2);  // Audio
    // Calls the slot directly: the first OK has closed the dialog, and the search does not need it
    // to be visible.
    dlg->OKClick();
    EXPECT_EQ(Found(), (std::vector<std::string>{"Beach song"}));
    // The two blanks after "(Text) :" surround the empty keyword.
    EXPECT_EQ(dlg->FResult->Folder.Title, "Search Result - (Text) :  (Media Type) : Audio");
    EXPECT_EQ(dlg->FResult->Folder.OID, "-1");
    EXPECT_EQ(dlg->FResult->Folder.FolderId, "-1");
    EXPECT_EQ(dlg->FResult->MediaList->PanelWidth, 90);
    EXPECT_EQ(dlg->FResult->MediaList->PanelBorder, 4);

    // The OLE medium is found with "All Media" only; the case-blind title
    // match upper-cases both sides.
    dlg->MediaType->setCurrentIndex(0);
    dlg->Keyword->setText("beach");
    dlg->OKClick();
    EXPECT_EQ(Found(), (std::vector<std::string>{"Beach at noon", "Beach plan", "Beach song"}));
    dlg->CaseSensitive->setChecked(true);
    dlg->OKClick();
    // With the case switch on, "beach" matches none of the titles, which all write "Beach".
    EXPECT_EQ(Found(), (std::vector<std::string>{}));

    dlg->MediaType->setCurrentIndex(1);
    dlg->CaseSensitive->setChecked(false);
    dlg->Keyword->setText("o'neill");
    dlg->OKClick();
    // The apostrophe must come through the built statement as part of the text, and the match here
    // is case-blind again.
    EXPECT_EQ(Found(), (std::vector<std::string>{"O'Neill's pub"}));
    EXPECT_EQ(dlg->FResult->Folder.Title, "Search Result - (Text) : o'neill (Media Type) : Image  ");
    // The empty search above raised no notice either: 2004 comes from TakeSearchResult(), not from
    // the dialog.
    EXPECT_TRUE(fakes.messages.Calls().isEmpty());
    EXPECT_TRUE(db.sink().shown.empty());
}

TEST_F(WsPropSearch, NoFolderSelectedStaysOpen) {
    dlg->show();
    dlg->TitleList->clearSelection();
    dlg->OKClick();
    ASSERT_EQ(fakes.messages.Calls().size(), 1);
    EXPECT_EQ(fakes.messages.Calls()[0].text, "No folder selected!");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->FResult, nullptr);
}

TEST_F(WsPropSearch, AfterOkTheResultIsHandedOnOrReportedEmpty) {
    std::unique_ptr<TDbFolder> opened;
    auto open = [&](std::unique_ptr<TDbFolder> f) { opened = std::move(f); };
    // Cancel: no search, no folder.
    dlg->show();
    QTest::mouseClick(dlg->Cancel, Qt::LeftButton);
    EXPECT_EQ(dlg->FResult, nullptr);
    // A null FResult takes the same path as a folder without media.
    EXPECT_FALSE(TakeSearchResult(*dlg, &fakes.messages, open));
    ASSERT_EQ(fakes.messages.Calls().size(), 1);
    EXPECT_EQ(fakes.messages.Calls()[0].text, "No media found!");

    dlg->Keyword->setText("nothing like this");
    dlg->OKClick();
    EXPECT_FALSE(TakeSearchResult(*dlg, &fakes.messages, open));
    // One notice from the cancelled dialog and one from the empty search; the callback has not run
    // for either.
    EXPECT_EQ(fakes.messages.Calls().size(), 2);
    EXPECT_EQ(opened, nullptr);

    dlg->Keyword->setText("pub");
    // Row 0 is still selected, and its folder holds the one title with "pub".
    dlg->OKClick();
    EXPECT_TRUE(TakeSearchResult(*dlg, &fakes.messages, open));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->MediaList->Count(), 1);
    // Ownership went to the callback, so the dialog no longer holds the folder.
    EXPECT_EQ(dlg->FResult, nullptr);
}

}  // namespace
