/*
 * Keeps a thin bar against one edge of a control and turns a drag of the bar into a new size for
 * that control. SetResizingControl() comes first: it copies the control's alignment to the bar,
 * and that alignment then decides the cursor, the drag axis and the edge that moves. A press fixes
 * the allowed area and the start point, moves only shift the rubber band, and the release changes
 * the control and has the parent's layout run again. Outside a drag, any move or resize of the bar
 * puts it back beside its control, unless the update count shows that the change is the bar's own.
 */
#include "workspace/ui/splitctl.h"

#include <QMouseEvent>
#include <QRubberBand>
#include <stdexcept>

namespace tessarin {

namespace {

// Raises the update count for a scope, so that the bar's own moves do not
// re-place it.
struct Updating {
    // A count rather than a flag, so that scopes can nest; the destructor lowers it on an
    // exception too.
    std::int32_t& count;
    explicit Updating(std::int32_t& c) : count(c) { ++count; }
    ~Updating() { --count; }
};

// Null when there is no parent or when its layout is of another kind.
TAlignLayout* alignLayoutOf(QWidget* w) {
    QWidget* p = w->parentWidget();
    return p ? qobject_cast<TAlignLayout*>(p->layout()) : nullptr;
}

}  // namespace

TSplitter::TSplitter(QWidget* owner) : QFrame(owner) {
    setAutoFillBackground(true);
    // Both sides get the thickness, because the alignment that decides which one is the length is
    // not known yet.
    resize(kThickness, kThickness);
}

// The handler uses members that are already gone by the time ~QObject would cut the connection
// itself.
TSplitter::~TSplitter() { disconnect(controlGone_); }

void TSplitter::SetResizingControl(QWidget* control) {
    // Otherwise the end of a former control would clear the one set now.
    disconnect(controlGone_);
    // Cleared before the checks, so a refused control does not leave the former one in place.
    control_ = nullptr;
    if (control == nullptr) {
        TAlignLayout::SetAlign(this, TAlign::None);
        unsetCursor();
        return;
    }
    const TAlign a = TAlignLayout::AlignOf(control);
    if (a == TAlign::None || a == TAlign::Client) {
        TAlignLayout::SetAlign(this, TAlign::None);
        unsetCursor();
        throw std::invalid_argument("Control's align must be left, right, top or bottom");
    }
    {
        // place() moves the bar, which raises move and resize events; the count keeps those from
        // calling place() again.
        Updating u(updateCount_);
        TAlignLayout::SetAlign(this, a);
        setCursor(a == TAlign::Top || a == TAlign::Bottom ? Qt::SplitVCursor : Qt::SplitHCursor);
        control_ = control;
        place();
        if (TAlignLayout* l = alignLayoutOf(this)) l->PlaceAfter(this, control);
    }
    // Freeing the control leaves the bar unaligned.
    controlGone_ = connect(control, &QObject::destroyed, this, [this] { SetResizingControl(nullptr); });
}

// Beside the control by its alignment.
void TSplitter::place() {
    // Only the position across the bar and the thickness are set; the other two values stay as the
    // layout gave them. A left control 100 wide at x = 0 puts the bar at x = 100; a right one 50
    // wide in a parent of 400 puts it at 400 - 50 - 4 = 346.
    QWidget* c = control_;
    if (!c) return;
    const QRect g = c->geometry();
    QRect mine = geometry();
    switch (TAlignLayout::AlignOf(c)) {
        case TAlign::Top: mine = QRect(mine.left(), g.top() + g.height(), mine.width(), kThickness); break;
        case TAlign::Bottom: mine = QRect(mine.left(), g.top() - kThickness, mine.width(), kThickness); break;
        case TAlign::Left: mine = QRect(g.left() + g.width(), mine.top(), kThickness, mine.height()); break;
        case TAlign::Right: mine = QRect(g.left() - kThickness, mine.top(), kThickness, mine.height()); break;
        default: return;
    }
    if (mine != geometry()) setGeometry(mine);
}

void TSplitter::replaceBesideControl() {
    if (updateCount_ > 0 || control_.isNull()) return;
    Updating u(updateCount_);
    place();
}

void TSplitter::moveEvent(QMoveEvent* e) {
    QFrame::moveEvent(e);
    replaceBesideControl();
}

void TSplitter::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    replaceBesideControl();
}

// The result is in parent coordinates, and a parent must exist; mousePressEvent() checks that. For
// a parent 400 wide, x runs from 4 to 395; a left-aligned panel of 60 beyond a left-aligned bar
// lowers the end to 335, so the drag leaves room for it.
QRect TSplitter::limitArea() const {
    QWidget* p = parentWidget();
    QRect area = p->contentsRect().adjusted(4, 4, -4, -4);
    const TAlign mine = TAlignLayout::AlignOf(this);
    const QRect me = geometry();
    for (QObject* o : p->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w == this || w->isHidden() || TAlignLayout::AlignOf(w) != mine) continue;
        const QRect g = w->geometry();
        switch (mine) {
            case TAlign::Top:
                if (g.top() > me.top()) area.setBottom(area.bottom() - g.height());
                break;
            case TAlign::Bottom:
                if (g.bottom() < me.bottom()) area.setTop(area.top() + g.height());
                break;
            case TAlign::Left:
                if (g.left() > me.left()) area.setRight(area.right() - g.width());
                break;
            case TAlign::Right:
                if (g.right() < me.right()) area.setLeft(area.left() + g.width());
                break;
            default: break;
        }
    }
    return area;
}

// In a very small parent the area can end before it begins. qMax() then collapses the range to its
// start, since qBound() needs a minimum not above its maximum.
QPoint TSplitter::clampToArea(QPoint p) const {
    // Where a cursor confined to the area would be.
    return QPoint(qBound(area_.left(), p.x(), qMax(area_.left(), area_.right())),
                  qBound(area_.top(), p.y(), qMax(area_.top(), area_.bottom())));
}

// Shifts the bar's present rectangle along the drag axis only; the bar itself stays where it is
// until the release.
QRect TSplitter::bandAt(QPoint p) const {
    const QPoint d = p - dragStart_;
    const TAlign a = TAlignLayout::AlignOf(this);
    const bool vertical = a == TAlign::Top || a == TAlign::Bottom;
    return geometry().translated(vertical ? 0 : d.x(), vertical ? d.y() : 0);
}

void TSplitter::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && control_ && parentWidget()) {
        area_ = limitArea();
        // The start is clamped just like the later positions, so a click without movement gives a
        // distance of zero even when the press lies outside the area.
        dragStart_ = lastPos_ = clampToArea(mapToParent(e->position().toPoint()));
        dragging_ = true;
        // A child of the parent, not of the bar, so that it can be drawn outside the bar and takes
        // parent coordinates. It is made once and reused, and the parent frees it.
        if (!band_) band_ = new QRubberBand(QRubberBand::Line, parentWidget());
        band_->setGeometry(bandAt(lastPos_));
        band_->show();
        band_->raise();
    }
    QFrame::mousePressEvent(e);
}

void TSplitter::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_ && (e->buttons() & Qt::LeftButton) && control_) {
        lastPos_ = clampToArea(mapToParent(e->position().toPoint()));
        if (band_) band_->setGeometry(bandAt(lastPos_));
        // Taken from the clamped position, so listeners see the point stop at the limit even when
        // the mouse goes on.
        const QPoint local = mapFromParent(lastPos_);
        emit Moving(e->modifiers(), local.x(), local.y());
    }
    QFrame::mouseMoveEvent(e);
}

void TSplitter::mouseReleaseEvent(QMouseEvent* e) {
    if (dragging_ && e->button() == Qt::LeftButton) {
        // Ends the drag even if the control was freed meanwhile; only the resizing is then left
        // out.
        dragging_ = false;
        if (band_) band_->hide();
        if (QWidget* c = control_) {
            const QPoint d = clampToArea(mapToParent(e->position().toPoint())) - dragStart_;
            // Lasts through activate() below, so the layout can move the bar without place()
            // stepping in.
            Updating u(updateCount_);
            QRect g = c->geometry();
            switch (TAlignLayout::AlignOf(this)) {
                // The edge that touches the bar moves. For a control of 100 and a drag of +30, top
                // and left give 130, bottom and right give 70.
                case TAlign::Top: g.setBottom(g.bottom() + d.y()); break;
                case TAlign::Bottom: g.setTop(g.top() + d.y()); break;
                case TAlign::Left: g.setRight(g.right() + d.x()); break;
                case TAlign::Right: g.setLeft(g.left() + d.x()); break;
                default: break;
            }
            // A drag past the far edge would make the size negative; it stops at zero.
            g.setWidth(qMax(0, g.width()));
            g.setHeight(qMax(0, g.height()));
            c->setGeometry(g);
            if (QWidget* p = parentWidget(); p && p->layout()) {
                // Marks the layout as out of date, then runs it at once, so the bar and the other
                // children follow before this handler returns.
                p->layout()->invalidate();
                p->layout()->activate();
            }
        }
    }
    QFrame::mouseReleaseEvent(e);
}

}  // namespace tessarin
