// The authoring tool inside the main window, on the real engine in a
// temporary Windows directory: the "Authoring Tool" command itself, the
// merged menu bar, the toolbars and View items on opening, activation and
// close, the object toolbar and zoom box driving the slide, the slide
// explorer in the dock panel, and a changed slide asked about when the main
// window closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include "authoring/author/authormain.h"
#include "authoring/author/slideback.h"
#include "authoring/dialogs/cbdialogs.h"
#include "authoring/explorer/slideexplorer.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/timeline/schedule.h"
#include "plat/qt/appservices.h"
#include "workspace/app/showwiring.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsmsg.h"
#include "workspace/ui/main.h"

using namespace tessarin;

namespace {

int argc = 1;
char arg0[] = "showwiring_test";
char* argv[] = {arg0, nullptr};

QStringList BarMenus(TMainForm& form) {
    QStringList out;
    for (QAction* a : form.menuBar()->actions()) out << a->text();
    return out;
}

// The zoom box's place in the object toolbar shows.
bool ZoomBoxShown(TMainForm& form) {
    QToolBar* bar = form.MediaToolbar();
    for (QAction* a : bar->actions())
        if (bar->widgetForAction(a) == form.FitComboBox()) return a->isVisible();
    return false;
}

bool Visible(TMainForm& form, const char* action) { return form.Action(QString::fromLatin1(action))->isVisible(); }

long long Rows(DbSession& s, const std::string& table) {
    DbCall c(s);
    if (!DbOk(c.Open("select count(*) from " + table))) return -1;
    DbRow row;
    if (!DbOk(c.Fetch(&row)) || row.empty()) return -1;
    std::int32_t n = -1;
    DbTextToInt(row[0], &n);
    return n;
}

// The main window with the wiring, on the fixture's database; the
// authoring window's dialogs are answered with the given titles.
struct Program {
    Program() {
        if (QApplication::instance() == nullptr) new QApplication(argc, argv);
        BuildMessageList();
        if (db.error().empty()) db.Disconnect();
        wiring.Install(commands);
        commands.repairWizard = [](TMainForm&) { return false; };
        commands.newFolderDialog = [](TMainForm&) -> std::optional<NewFolderAnswer> {
            return NewFolderAnswer{QStringLiteral("Pictures"), QString(), false};
        };
        form = std::make_unique<TMainForm>(services.Services(), connector, &db.lib(), DbSettings{}, commands);
    }
    TAuthorMain* Open() {
        form->Action(QStringLiteral("AuthoringToolItem"))->trigger();
        TAuthorMain* a = wiring.Author();
        if (a != nullptr)
            a->RunDialog = [this](QDialog& d) {
                if (auto* nc = dynamic_cast<TNewClearBookForm*>(&d)) nc->CBTitle->setText(title);
                if (auto* ns = dynamic_cast<TNewSlideDlg*>(&d)) {
                    ns->CBComboBox->setCurrentIndex(0);
                    ns->SlideTitle->setText(title);
                }
                return int(QDialog::Accepted);
            };
        return a;
    }
    WsDbFixture db;
    FakeServices services;
    LibraryConnector connector{&db.lib()};
    ShowWiring wiring;  // outlives the window
    WorkspaceCommands commands;
    std::unique_ptr<TMainForm> form;
    QString title;
};

TEST(CbAuthorMainWindow, AuthoringToolCommandJoinsTheMainWindow) {
    Program p;
    ASSERT_EQ(p.db.error(), "");
    TMainForm& form = *p.form;
    ASSERT_TRUE(form.Start());
    form.resize(1024, 768);
    form.show();
    EXPECT_FALSE(form.SpeedPanel()->isHidden());
    const QStringList mainMenus{"&Folder", "&Option", "&Window", "&View", "&Help"};
    EXPECT_EQ(BarMenus(form), mainMenus);

    TAuthorMain* author = p.Open();
    ASSERT_NE(author, nullptr);
    ASSERT_EQ(form.Mdi()->subWindowList().size(), 1);
    EXPECT_EQ(form.Mdi()->subWindowList()[0]->widget(), author);
    // Its menus stand in the main bar: the ClearBook menu where the Folder
    // menu was, the Edit menu where the Option menu was.
    const QStringList authoring{"&Clearbook", "&Slide", "&Object", "&Edit", "&Window", "&View", "&Help"};
    EXPECT_EQ(BarMenus(form), authoring);
    EXPECT_TRUE(author->menuBar()->isHidden());
    EXPECT_FALSE(author->ObjectMenu->menuAction()->isEnabled());
    // The toolbars and View items of the authoring tool.
    EXPECT_FALSE(form.Action("AuthoringToolItem")->isEnabled());
    EXPECT_FALSE(form.Action("AuthorBtn")->isEnabled());
    EXPECT_TRUE(form.SpeedPanel()->isHidden());
    EXPECT_FALSE(form.MediaToolbar()->isHidden());
    EXPECT_FALSE(Visible(form, "MainToolbar"));
    for (const char* name : {"SlideExplorerMu", "TimelineTable", "AtToolbar", "ZoomItem"})
        EXPECT_TRUE(Visible(form, name)) << name;
    EXPECT_TRUE(form.Action("ReleaseBtn")->isChecked());
    EXPECT_FALSE(ZoomBoxShown(form));
    // The slide explorer below the folder explorer.
    TSlideExplorer* ex = author->SlideExplorer;
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(ex->SEPanel->parentWidget(), form.BottomPanel());
    EXPECT_FALSE(form.BottomPanel()->isHidden());
    EXPECT_FALSE(form.TopPanel()->isHidden());
    EXPECT_TRUE(form.Action("SlideExplorerMu")->isChecked());
    form.Action("SlideExplorerMu")->trigger();
    EXPECT_TRUE(form.BottomPanel()->isHidden());
    EXPECT_FALSE(form.Action("SlideExplorerMu")->isChecked());
    form.Action("SlideExplorerMu")->trigger();
    EXPECT_FALSE(form.BottomPanel()->isHidden());
    EXPECT_TRUE(form.Action("SlideExplorerMu")->isChecked());

    // The folder explorer's item hides and shows the upper part alone.
    QAction* folderExplorer = form.Action("FolderExplorerItem");
    EXPECT_TRUE(folderExplorer->isChecked());
    folderExplorer->trigger();
    EXPECT_FALSE(folderExplorer->isChecked());
    EXPECT_TRUE(form.TopPanel()->isHidden());
    EXPECT_FALSE(form.BottomPanel()->isHidden());
    EXPECT_FALSE(form.DockPanel()->isHidden());
    folderExplorer->trigger();
    EXPECT_TRUE(folderExplorer->isChecked());
    EXPECT_FALSE(form.TopPanel()->isHidden());

    // A slide: the Object menu comes on in the main bar, the zoom box shows
    // the fitted zoom.
    p.title = "Book";
    author->NewClearBook->trigger();
    p.title = "Slide";
    author->SlideMenuClick();  // the menu's opening enables its items
    author->NewSlide->trigger();
    ASSERT_NE(author->State().ActiveSlide, nullptr);
    EXPECT_TRUE(author->ObjectMenu->menuAction()->isEnabled());
    EXPECT_TRUE(ZoomBoxShown(form));
    author->FormResize();
    EXPECT_EQ(form.FitComboBox()->currentText(), QString::number(author->State().ZoomPercent));
    EXPECT_EQ(ex->SETreeView->topLevelItem(0)->child(0)->text(0), "Slide");

    // The "Timeline Table" item shows and hides the timeline window.
    ASSERT_NE(author->frmSchedule(), nullptr);
    QAction* timeline = form.Action("TimelineTable");
    EXPECT_FALSE(timeline->isChecked());
    timeline->trigger();
    EXPECT_TRUE(author->frmSchedule()->isVisible());
    EXPECT_TRUE(author->TimelineTableChecked());
    timeline->trigger();
    EXPECT_FALSE(author->frmSchedule()->isVisible());

    // The Text tool of the object toolbar draws a label at the click; the
    // arrow comes back.
    form.Action("TextObject")->trigger();
    EXPECT_EQ(author->SlideBack->InsertTool, TSlideBack::Tool::Text);
    QTest::mouseClick(author->SlideBack->BackPaintBox, Qt::LeftButton, {}, QPoint(30, 40));
    TDbSlide* slide = author->State().ActiveSlide;
    ASSERT_EQ(slide->ObjectList.Count(), 1u);
    EXPECT_EQ(slide->ObjectList[0]->Obj_TypeId, 410);
    EXPECT_EQ(QPoint(slide->ObjectList[0]->Left, slide->ObjectList[0]->Top), QPoint(30, 40));
    EXPECT_TRUE(form.Action("ReleaseBtn")->isChecked());
    EXPECT_EQ(author->SlideBack->InsertTool, TSlideBack::Tool::Arrow);

    // The zoom box: 25 is half the screen's width and height; Fit fits.
    form.FitComboBox()->setCurrentText("25");
    form.FitComboBoxEnter();
    EXPECT_TRUE(author->SlideBack->FixedZoom);
    EXPECT_EQ(author->SlideBack->size(), QSize(512, 384));
    form.FitComboBox()->setCurrentText("Fit");
    form.FitComboBoxEnter();
    EXPECT_FALSE(author->SlideBack->FixedZoom);
    // A 10-pixel margin on the tighter side.
    EXPECT_TRUE(author->SlideBack->x() == 10 || author->SlideBack->y() == 10) << author->SlideBack->pos().x();

    // A folder window takes the bar; the authoring window takes it back on
    // activation with its toolbar.
    form.FolderNewItemClick();
    EXPECT_EQ(BarMenus(form).first(), "&Folder");
    form.MediaToolbar()->hide();
    form.Mdi()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(author->parentWidget()));
    EXPECT_EQ(BarMenus(form), authoring);
    EXPECT_FALSE(form.MediaToolbar()->isHidden());
    EXPECT_TRUE(form.SpeedPanel()->isHidden());

    // Closing it gives the main window its own toolbar and items back and
    // the dock panel to the folder explorer.
    p.services.messages.QueueAnswer(PL_IDNO);
    author->ATExitClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(p.wiring.Author(), nullptr);
    EXPECT_FALSE(form.SpeedPanel()->isHidden());
    EXPECT_TRUE(form.MediaToolbar()->isHidden());
    EXPECT_TRUE(Visible(form, "MainToolbar"));
    for (const char* name : {"SlideExplorerMu", "TimelineTable", "AtToolbar", "ZoomItem"})
        EXPECT_FALSE(Visible(form, name)) << name;
    EXPECT_TRUE(form.Action("AuthoringToolItem")->isEnabled());
    EXPECT_TRUE(form.BottomPanel()->isHidden());
    EXPECT_FALSE(form.DockPanel()->isHidden());
    EXPECT_EQ(BarMenus(form).first(), "&Folder");
    EXPECT_FALSE(BarMenus(form).contains("&Clearbook"));
    form.close();
}

TEST(CbAuthorMainWindow, ClosingTheMainWindowAsksAboutTheChangedSlideWhileConnected) {
    Program p;
    ASSERT_EQ(p.db.error(), "");
    ASSERT_TRUE(p.form->Start());
    p.form->show();
    TAuthorMain* author = p.Open();
    ASSERT_NE(author, nullptr);
    p.title = "Book";
    author->NewClearBook->trigger();
    p.title = "Kept";
    author->SlideMenuClick();
    author->NewSlide->trigger();
    ASSERT_TRUE(author->State().SlideModified);
    // Yes to "save the changes": the slide is stored before the
    // disconnect.
    p.services.messages.QueueAnswer(PL_IDYES);
    p.form->close();
    EXPECT_EQ(p.wiring.Author(), nullptr);
    p.form.reset();
    const auto& calls = p.services.messages.Calls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.back().text.toStdString(), GetMessageText(8002));
    p.db.Connect();
    EXPECT_EQ(Rows(p.db.session(), "Slide_Table"), 1);
}

}  // namespace
