// The folder dialogs and the display options: an empty title is refused
// with 1018, the display sizes on a 1024 x 768 screen, the width and
// height checks on leaving an edit, the key filter, and OK taking the size
// shown as the custom size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <QFile>

#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmsg.h"
#include "workspace/db/wstitle.h"
#include "workspace/model/testkit/modelfake.h"
#include "workspace/ui/display.h"
#include "workspace/ui/newfold.h"
#include "workspace/ui/openfold.h"

using namespace tessarin;

namespace {

// QApplication takes argc by reference and keeps using argc and argv for as long as it lives, so
// they stand at namespace scope and not inside the constructor.
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

struct Base : ::testing::Test {
    Base() {
        // Qt allows one application object per process. The static builds it with the first
        // fixture, and the fixtures of later tests reuse it.
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        BuildMessageList();
    }
    FakeServices fakes;
    QString Text(int id) { return QString::fromStdString(GetMessageText(id)); }
    // Gives the texts of the recorded messages in call order, so comparing the whole list also
    // catches a message too many.
    QStringList Shown() {
        QStringList out;
        for (const auto& c : fakes.messages.Calls()) out << c.text;
        return out;
    }
};

using WsFolderWinDialogs = Base;

TEST_F(WsFolderWinDialogs, NewFolderRefusesAnEmptyTitleAndProposesTheSavedOne) {
    TNewFolder dlg(nullptr, fakes.Services());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("New Folder"));
    EXPECT_FALSE(dlg.OK()->isEnabled());
    dlg.show();
    // Calls the handler directly because the button is disabled. The refusal must hold in OKClick
    // itself, not just in the button's state.
    dlg.OKClick();
    EXPECT_EQ(Shown(), QStringList{Text(1018)});
    EXPECT_TRUE(dlg.isVisible());
    // 0 is also the value of QDialog::Rejected, so only together with the visibility check does it
    // show that the dialog is still open.
    EXPECT_EQ(dlg.result(), 0);
    QTest::keyClicks(dlg.Title(), "Holiday");
    EXPECT_TRUE(dlg.OK()->isEnabled());
    dlg.OKClick();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    // Passing a folder switches the dialog to saving: another window title, and the folder's title
    // already filled in, which enables OK without any typing.
    TDbFolder result;
    result.Folder.Title = "Search: cats";
    TNewFolder save(nullptr, fakes.Services(), &result);
    EXPECT_EQ(save.windowTitle(), QStringLiteral("Save as a New Folder"));
    EXPECT_EQ(save.Title()->text(), QStringLiteral("Search: cats"));
    EXPECT_TRUE(save.OK()->isEnabled());
    EXPECT_TRUE(save.FolderDescription()->toPlainText().isEmpty());
    // Export and Clear only with a description.
    EXPECT_FALSE(save.PopupMenu1()->actions()[6]->isEnabled());
    save.FolderDescription()->setPlainText("x");
    // actions() counts separators too, so 6 and 8 are positions in the whole menu. An entry
    // inserted ahead of them shifts both.
    EXPECT_TRUE(save.PopupMenu1()->actions()[8]->isEnabled());
}

TEST_F(WsFolderWinDialogs, DisplaySizesOnA1024By768Screen) {
    Options o;
    o.SizeOptionChecked = 0;
    o.PosOptionChecked = 4;
    TOptionDisplay dlg(nullptr, fakes.Services(), o, QSize(1024, 768));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Display"));
    // Code 1 is 10/14 of the screen, cut and not rounded: 1024 * 10 / 14 = 731.4 gives 731, and
    // 768 * 10 / 14 = 548.6 gives 548. Code 2 is a half and code 3 a quarter. The options start at
    // 0, so having 0 last makes each click change the choice.
    const struct {
        int code;
        const char* w;
        const char* h;
    } cases[] = {{1, "731", "548"}, {2, "512", "384"}, {3, "256", "192"}, {0, "239", "230"}};
    for (const auto& c : cases) {
        dlg.SizeButton(c.code)->click();
        EXPECT_EQ(dlg.WidthEdit()->text(), QString::fromLatin1(c.w)) << c.code;
        EXPECT_EQ(dlg.HeightEdit()->text(), QString::fromLatin1(c.h)) << c.code;
        EXPECT_FALSE(dlg.WidthEdit()->isEnabled());
    }
    // Half the screen: the preview is 10/14 of the panel, centred.
    dlg.SizeButton(1)->click();
    // On the 224 x 168 panel, 10/14 gives 160 x 120, which leaves margins of 32 at the left and 24
    // at the top.
    EXPECT_EQ(dlg.Preview()->geometry(), QRect((224 - 160) / 2, (168 - 120) / 2, 160, 120));
    dlg.OKClick();
    EXPECT_EQ(o.SizeOptionChecked, 1);
    // A preset also overwrites the custom size: OK stores the numbers shown in the edits along
    // with the code of the button.
    EXPECT_EQ(o.CustomDisplay.Width, 731);
    EXPECT_EQ(o.CustomDisplay.Height, 548);
    EXPECT_TRUE(Shown().isEmpty());
}

TEST_F(WsFolderWinDialogs, DisplayChecksTheCustomSize) {
    Options o;
    o.SizeOptionChecked = 4;
    o.CustomDisplay.Width = 300;
    o.CustomDisplay.Height = 200;
    TOptionDisplay dlg(nullptr, fakes.Services(), o, QSize(1024, 768));
    EXPECT_EQ(dlg.WidthEdit()->text(), QStringLiteral("300"));
    EXPECT_TRUE(dlg.WidthEdit()->isEnabled());
    // The limits are inclusive: 1024 is taken while 1025 gets 1012. An empty edit has a message of
    // its own, 1011 for the width and 1013 for the height. The two accepted rows must stay last,
    // since the checks after the loop read 1024 and 700 from them.
    const struct {
        bool width;
        const char* text;
        int message;  // 0: taken
    } cases[] = {{true, "1025", 1012}, {true, "0", 1012}, {true, "", 1011}, {false, "769", 1014},
                 {false, "", 1013},    {true, "1024", 0}, {false, "700", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fakes.messages.Calls();
        // The recorder keeps the messages of all earlier rows, so each row is measured against the
        // count before it.
        const int before = static_cast<int>(fakes.messages.Calls().size());
        QLineEdit* edit = c.width ? dlg.WidthEdit() : dlg.HeightEdit();
        edit->setText(QString::fromLatin1(c.text));
        const bool ok = c.width ? dlg.WidthEditExit() : dlg.HeightEditExit();
        EXPECT_EQ(ok, c.message == 0);
        if (c.message != 0) {
            // Stops the test here if nothing was recorded, because last() must not be called on an
            // empty list.
            ASSERT_EQ(fakes.messages.Calls().size(), before + 1);
            EXPECT_EQ(fakes.messages.Calls().last().text, Text(c.message));
        }
    }
    EXPECT_EQ(dlg.EditWidth(), 1024);
    EXPECT_EQ(dlg.EditHeight(), 700);
    // Letters never reach the edit; digits and backspace do.
    dlg.WidthEdit()->setText("12");
    // Real key events are needed, as setText does not pass through the key filter. From "12" the
    // "a" is dropped and the "3" appended, giving "123".
    QTest::keyClicks(dlg.WidthEdit(), "a3");
    EXPECT_EQ(dlg.WidthEdit()->text(), QStringLiteral("123"));
    dlg.CancelClick();
    EXPECT_EQ(o.CustomDisplay.Width, 300);
    // Cancel also takes the dialog's own width back from the accepted 1024 to the 300 it was
    // opened with.
    EXPECT_EQ(dlg.EditWidth(), 300);
}

TEST_F(WsFolderWinDialogs, OpenFolderListsTheTitles) {
    RecordingTables tables;
    TDbFolderList empty(tables);
    TOpenFolder none(nullptr, empty, nullptr);
    EXPECT_EQ(none.FolderTreeView()->topLevelItemCount(), 0);
    EXPECT_EQ(none.SelectedFolder(), nullptr);

    TDbFolderList list(tables);
    ASSERT_NE(list.NewFolder("One", 80, 100, 3), nullptr);
    ASSERT_NE(list.NewFolder("Two", 80, 100, 3), nullptr);
    TOpenFolder dlg(nullptr, list, nullptr);
    ASSERT_EQ(dlg.FolderTreeView()->topLevelItemCount(), 2);
    EXPECT_EQ(dlg.FolderTreeView()->topLevelItem(1)->text(0), QStringLiteral("Two"));
    // The first folder is selected without any click. Row n of the tree stands for entry n of the
    // list, which the change to row 1 checks again.
    EXPECT_EQ(dlg.SelectedFolder(), list.At(0));
    dlg.FolderTreeView()->setCurrentItem(dlg.FolderTreeView()->topLevelItem(1));
    EXPECT_EQ(dlg.SelectedFolder(), list.At(1));
}

// On the real engine: the description of the folder rested on is fetched
// by the timer, its file removed; a folder without one empties the memo;
// the dialog leaves no description file behind.
TEST_F(WsFolderWinDialogs, OpenFolderShowsTheStoredDescription) {
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    TsFolder a, b;
    ASSERT_TRUE(InsertFolderRow(db.session(), "With", a, 80, 100, 3));
    ASSERT_TRUE(InsertFolderRow(db.session(), "Without", b, 80, 100, 3));
    ASSERT_TRUE(UpdateDescription(db.session(), a.OID, "Summer 1998", 0));
    DbFolderTables tables(db.session());
    TDbFolderList list(tables);
    ASSERT_TRUE(list.FillList(80, 100, 3));
    ASSERT_EQ(list.Count(), 2);
    // The path is taken before the dialog opens, so the same file can be checked both while the
    // dialog is up and after it is gone.
    const QString fileA = QString::fromStdString(DescriptionFileOf(db.session(), a.OID));
    {
        // The inner block ends the dialog's life before the last file check, so whatever its
        // destructor does is covered too.
        TOpenFolder dlg(nullptr, list, &db.session());
        EXPECT_TRUE(dlg.Timer().isActive());
        // Runs the timer's handler by hand, so the result depends neither on the interval nor on a
        // running event loop.
        dlg.TimerTimer();
        EXPECT_EQ(dlg.FolderDescription()->toPlainText(), QStringLiteral("Summer 1998"));
        EXPECT_FALSE(QFile::exists(fileA));
        dlg.FolderTreeView()->setCurrentItem(dlg.FolderTreeView()->topLevelItem(1));
        dlg.TimerTimer();
        EXPECT_TRUE(dlg.FolderDescription()->toPlainText().isEmpty());
        EXPECT_EQ(dlg.SelectedFolder(), list.At(1));
    }
    EXPECT_FALSE(QFile::exists(fileA));
    EXPECT_TRUE(db.sink().shown.empty());
}

}  // namespace
