// Menu merging with two MDI children: the active child's menus take the
// place of the main menus of their group and go in by group order; the
// main menus come back when the child is no longer active or closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>

#include "plat/qt/menumerge.h"

using namespace tessarin;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

QStringList titles(QMenuBar* bar) {
    QStringList t;
    for (QAction* a : bar->actions()) t.append(a->text());
    return t;
}

}  // namespace

TEST(WsPlatMenuMerge, TwoChildrenTakeTheirGroupsAndGiveThemBack) {
    QApplication app(argc, argv);
    QMainWindow main;
    auto* area = new QMdiArea;
    main.setCentralWidget(area);
    MenuMerge merge(main.menuBar());
    const struct {
        const char* title;
        int group;
    } mainMenus[] = {{"&Folder", 0}, {"&Option", 7}, {"&Window", 9}, {"&View", 9}, {"&Help", 9}};
    for (const auto& m : mainMenus) merge.AddMainMenu(new QMenu(QString::fromLatin1(m.title), &main), m.group);
    merge.Attach(area);
    main.show();
    const QStringList plain = {"&Folder", "&Option", "&Window", "&View", "&Help"};
    EXPECT_EQ(titles(main.menuBar()), plain);

    // The authoring window: its Edit menu is in group 7.
    auto* author = new QWidget;
    merge.SetChildMenus(author, {{new QMenu(QStringLiteral("&Edit"), author), 7}});
    // A folder window: Media and Edit in group 5.
    auto* folder = new QWidget;
    merge.SetChildMenus(folder, {{new QMenu(QStringLiteral("&Media"), folder), 5}, {new QMenu(QStringLiteral("E&dit"), folder), 5}});
    QMdiSubWindow* subA = area->addSubWindow(author);
    QMdiSubWindow* subF = area->addSubWindow(folder);
    subA->show();
    subF->show();

    QSignalSpy merged(&merge, &MenuMerge::Merged);
    area->setActiveSubWindow(subA);
    EXPECT_EQ(titles(main.menuBar()), (QStringList{"&Folder", "&Edit", "&Window", "&View", "&Help"}));
    area->setActiveSubWindow(subF);
    EXPECT_EQ(titles(main.menuBar()), (QStringList{"&Folder", "&Media", "E&dit", "&Option", "&Window", "&View", "&Help"}));
    area->setActiveSubWindow(subA);
    EXPECT_EQ(titles(main.menuBar()), (QStringList{"&Folder", "&Edit", "&Window", "&View", "&Help"}));
    EXPECT_GE(merged.count(), 3);

    // Closing the active authoring window: the folder window becomes active
    // or none does; either way Option is back.
    delete subA;
    QCoreApplication::processEvents();
    EXPECT_TRUE(titles(main.menuBar()).contains(QStringLiteral("&Option")));
    delete subF;
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(main.menuBar()), plain);
}
