/*
 * Places child widgets by an alignment kept on each widget as a dynamic property, so the layout
 * itself holds only an ordered list of items. AddAligned sets the property and appends the item,
 * and PlaceAfter changes the order. setGeometry then reads both afresh and cuts strips off one
 * shrinking rectangle, so a widget's place depends on those handled before it.
 */
#include "workspace/ui/alignlayout.h"

#include <QWidget>

namespace tessarin {

namespace {

const char kAlignProperty[] = "tessarinAlign";

}  // namespace

TAlignLayout::TAlignLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

// A layout owns its items, so they are deleted here; the widgets belong to their parent and stay.
TAlignLayout::~TAlignLayout() {
    while (!items_.isEmpty()) delete items_.takeLast();
}

TAlign TAlignLayout::AlignOf(const QWidget* w) {
    const QVariant v = w->property(kAlignProperty);
    // A widget never given an alignment counts as None and is matched by no pass of setGeometry.
    return v.isValid() ? static_cast<TAlign>(v.toInt()) : TAlign::None;
}

void TAlignLayout::SetAlign(QWidget* w, TAlign align) {
    w->setProperty(kAlignProperty, static_cast<int>(align));
    if (QWidget* p = w->parentWidget(); p && p->layout()) p->layout()->invalidate();
}

void TAlignLayout::AddAligned(QWidget* w, TAlign align) {
    SetAlign(w, align);
    addWidget(w);
}

void TAlignLayout::PlaceAfter(QWidget* w, QWidget* after) {
    const int from = indexOf(w);
    if (from < 0 || indexOf(after) < 0 || w == after) return;
    QLayoutItem* item = items_.takeAt(from);
    // The target is looked up again because taking the item out may have shifted it. Moving A
    // behind C in A, B, C leaves B, C with C at 1, so A goes in at 2.
    items_.insert(indexOf(after) + 1, item);
    invalidate();
}

void TAlignLayout::addItem(QLayoutItem* item) { items_.append(item); }

// value() gives null for an index out of range, which is how Qt's loops over a layout find its
// end.
QLayoutItem* TAlignLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* TAlignLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

QSize TAlignLayout::sizeHint() const {
    int w = 0, h = 0;
    for (QLayoutItem* i : items_) {
        QWidget* wd = i->widget();
        if (!wd || wd->isHidden()) continue;
        switch (AlignOf(wd)) {
            case TAlign::Top:
            case TAlign::Bottom: h += wd->height(); break;
            case TAlign::Left:
            case TAlign::Right: w += wd->width(); break;
            default: break;
        }
    }
    return QSize(w, h).expandedTo(QSize(200, 150));
}

// The children keep their sizes whatever the parent's, as the panels of
// the original do: the parent is never held larger because of them.
QSize TAlignLayout::minimumSize() const { return QSize(0, 0); }

void TAlignLayout::setGeometry(const QRect& r) {
    QLayout::setGeometry(r);
    QRect rest = contentsRect();
    // Top and bottom strips come first and so span the full width; the sides share the height left
    // between them.
    for (TAlign pass : {TAlign::Top, TAlign::Bottom, TAlign::Left, TAlign::Right, TAlign::Client}) {
        for (QLayoutItem* i : items_) {
            QWidget* w = i->widget();
            if (!w || w->isHidden() || AlignOf(w) != pass) continue;
            QRect g;
            switch (pass) {
                case TAlign::Top:
                    g = QRect(rest.left(), rest.top(), rest.width(), w->height());
                    rest.setTop(rest.top() + w->height());
                    break;
                case TAlign::Bottom:
                    // QRect's bottom() is the last row inside, hence the + 1: with rows 0 to 99
                    // and a height of 20, the strip starts at 80 and the rest ends at 79.
                    g = QRect(rest.left(), rest.bottom() + 1 - w->height(), rest.width(), w->height());
                    rest.setBottom(rest.bottom() - w->height());
                    break;
                case TAlign::Left:
                    g = QRect(rest.left(), rest.top(), w->width(), rest.height());
                    rest.setLeft(rest.left() + w->width());
                    break;
                case TAlign::Right:
                    g = QRect(rest.right() + 1 - w->width(), rest.top(), w->width(), rest.height());
                    rest.setRight(rest.right() - w->width());
                    break;
                default: g = rest; break;
            }
            // A parent too small for its children gives the rest nothing,
            // never a negative size.
            g.setWidth(qMax(0, g.width()));
            g.setHeight(qMax(0, g.height()));
            w->setGeometry(g);
        }
    }
}

}  // namespace tessarin
