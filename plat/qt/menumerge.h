// The menus of the active MDI child merged into the main window's menu bar
// by group index: while a child is active, each of its menus takes the
// place of every main menu of the same group, and a menu of a group the
// main window lacks goes in among the main menus in group order. When the
// child stops being active, or closes, the main menus come back.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QMdiArea;
class QMenu;
class QMenuBar;

namespace tessarin {

class MenuMerge : public QObject {
    Q_OBJECT
public:
    explicit MenuMerge(QMenuBar* bar, QObject* parent = nullptr);

    // A menu of the main window, placed after the ones added before.
    void AddMainMenu(QMenu* menu, int group);
    // The menus of an MDI child (the widget inside its sub-window); they
    // are shown while it is active.
    void SetChildMenus(QWidget* child, const QList<QPair<QMenu*, int>>& menus);
    // Follows the active sub-window of area.
    void Attach(QMdiArea* area);
    // Shows the main menus merged with child's (null: the main menus alone).
    void Merge(QWidget* child);
    QWidget* MergedChild() const { return merged_; }

signals:
    void Merged(QWidget* child);

private:
    struct Item {
        QPointer<QMenu> menu;
        int group;
    };
    void rebuild();
    QMenuBar* bar_;
    QList<Item> main_;
    QHash<QWidget*, QList<Item>> children_;
    QPointer<QWidget> merged_;
};

}  // namespace tessarin
