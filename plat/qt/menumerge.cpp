/*
 * Refills the menu bar from main_ and the merged child's entry in children_ whenever one of them
 * changes. Activating a sub-window leads to Merge, which picks the child, rebuilds and then emits
 * Merged. Give a child its menus before it is activated, since Merge treats an unknown child as
 * none.
 */
#include "plat/qt/menumerge.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace tessarin {

MenuMerge::MenuMerge(QMenuBar* bar, QObject* parent) : QObject(parent), bar_(bar) {}

void MenuMerge::AddMainMenu(QMenu* menu, int group) {
    main_.append({menu, group});
    rebuild();
}

void MenuMerge::SetChildMenus(QWidget* child, const QList<QPair<QMenu*, int>>& menus) {
    const bool known = children_.contains(child);
    QList<Item>& items = children_[child];
    items.clear();
    for (const auto& m : menus) items.append({m.first, m.second});
    // Connected only the first time, so setting a child's menus again adds no second handler. By
    // the time destroyed is emitted merged_ may already have been cleared, hence the isNull test.
    if (!known) {
        connect(child, &QObject::destroyed, this, [this, child] {
            children_.remove(child);
            if (merged_.isNull() || merged_ == child) Merge(nullptr);
        });
    }
    if (merged_ == child) rebuild();
}

void MenuMerge::Attach(QMdiArea* area) {
    connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        Merge(sub != nullptr ? sub->widget() : nullptr);
    });
}

void MenuMerge::Merge(QWidget* child) {
    merged_ = child != nullptr && children_.contains(child) ? child : nullptr;
    rebuild();
    emit Merged(merged_);
}

void MenuMerge::rebuild() {
    QList<Item> shown;
    const QList<Item> none;
    const QList<Item>& child = merged_.isNull() ? none : children_[merged_.data()];
    auto childHas = [&](int group) {
        return std::any_of(child.begin(), child.end(), [group](const Item& i) { return i.group == group; });
    };
    for (const Item& i : main_) {
        if (!i.menu.isNull() && !childHas(i.group)) shown.append(i);
    }
    for (const Item& i : child) {
        if (!i.menu.isNull()) shown.append(i);
    }
    // Main menus before child menus of the same group index keep their
    // place; only the group order moves a child's menu.
    std::stable_sort(shown.begin(), shown.end(), [](const Item& a, const Item& b) { return a.group < b.group; });
    // This only takes the actions off the bar; the menus live on with their owners and can be
    // added again.
    for (QAction* a : bar_->actions()) bar_->removeAction(a);
    for (const Item& i : shown) bar_->addAction(i.menu->menuAction());
}

}  // namespace tessarin
