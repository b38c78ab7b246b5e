/*
 * Turns mouse events on the design bodies of slide objects into selection changes, moves and
 * resizes. Watch installs the event filter, which maps the pointer to body coordinates and calls
 * the DbObject handlers; the BoundPanel handlers serve the resize handles. Both kinds of drag draw
 * through RubberBand, which leaves the objects' geometry alone, and end in BoundPanelMouseUp,
 * which writes the new geometry. A press must come first, as it sets the origin that later moves
 * are measured from.
 */
#include "authoring/edit/objedit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QWidget>

#include "authoring/author/slideback.h"
#include "authoring/bodies/cbobjwidgets.h"
#include "authoring/edit/editrules.h"
#include "authoring/edit/objhandles.h"
#include "authoring/edit/rubbercanvas.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbstate.h"
#include "authoring/model/cbviews.h"
#include "authoring/model/cbzoom.h"

namespace {

constexpr Qt::CursorShape kDragCursor = Qt::DragMoveCursor;

// The body maker of the authoring window: the widget bodies, with their
// mouse bound to the editor.
class TEditViewFactory final : public TObjectViewFactory {
public:
    explicit TEditViewFactory(TObjectEdit& edit) : edit_(edit) {}
    // Only a design body gets the editor's event filter; bodies of other roles keep their mouse
    // events to themselves.
    std::unique_ptr<TObjectView> Create(TDbObject& object, ObjClass cls, QObject* parent) override {
        std::unique_ptr<TObjectView> view = inner_.Create(object, cls, parent);
        if (auto* w = dynamic_cast<TWidgetObjectView*>(view.get()))
            if (QWidget* body = w->Body(BodyRole::Design)) edit_.Watch(body, &object);
        return view;
    }

private:
    TObjectEdit& edit_;
    TWidgetViewFactory inner_;
};

QRect OnScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

}  // namespace

TObjectEdit::TObjectEdit(TAuthoringState& state, TSlideBack* back, QWidget* author, QWidget* authorClient)
    : st_(state), back_(back), author_(author), client_(authorClient) {
    // Owned by the window it lies over; freed here when that still stands.
    overlay_ = new TRubberOverlay(authorClient != nullptr ? authorClient : back);
    Canvas = overlay_.data();
    bodies_ = std::make_unique<TEditViewFactory>(*this);
    handles_ = std::make_unique<TWidgetHandlesFactory>(*this, back);
}

TObjectEdit::~TObjectEdit() {
    // The override cursor belongs to the whole application, so a drag cursor still pushed here
    // would outlive the editor.
    SetScreenCursor(Qt::ArrowCursor);
    for (auto& [w, b] : watched_) {
        (void)b;
        w->removeEventFilter(this);
        disconnect(w, nullptr, this, nullptr);
    }
    delete overlay_.data();
}

// Qt delivers mouse events to the innermost child under the pointer, so the descendants are
// watched too and lead to the same object and body. The list is taken once: a child created later
// is not included.
void TObjectEdit::Watch(QWidget* body, TDbObject* object) {
    QList<QWidget*> all = body->findChildren<QWidget*>();
    all.prepend(body);
    for (QWidget* w : all) {
        watched_[w] = {object, body};
        w->installEventFilter(this);
        // The signal comes from the QObject destructor, when the widget part is already gone, so
        // the pointer serves only as a key. Without the erase the editor's destructor would touch
        // a dead widget.
        connect(w, &QObject::destroyed, this, [this](QObject* gone) { watched_.erase(gone); });
    }
}

// Keeps at most one entry of its own on Qt's override cursor stack: the first shape pushes, later
// ones replace it and the arrow pops it. ScreenCursor is set even without a QApplication, because
// DbObjectMouseMove reads it to tell whether a drag is armed.
void TObjectEdit::SetScreenCursor(Qt::CursorShape shape) {
    ScreenCursor = shape;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    if (shape == Qt::ArrowCursor) {
        if (cursorPushed_) QApplication::restoreOverrideCursor();
        cursorPushed_ = false;
    } else if (cursorPushed_) {
        QApplication::changeOverrideCursor(shape);
    } else {
        QApplication::setOverrideCursor(shape);
        cursorPushed_ = true;
    }
}

QPoint TObjectEdit::ToBack(const TDbObject& o, int x, int y) const { return {o.Left + x, o.Top + y}; }

QRect TObjectEdit::AuthorClientOnScreen() const {
    if (client_) return OnScreen(client_);
    return OnScreen(back_);
}

QRect TObjectEdit::MainClientOnScreen() const {
    const QWidget* top = client_ ? client_->window() : back_->window();
    // The central widget leaves out menu bar, tool bars and docks; a window without one counts
    // whole.
    if (auto* main = qobject_cast<const QMainWindow*>(top))
        if (main->centralWidget() != nullptr) return OnScreen(main->centralWidget());
    return OnScreen(top);
}

// Settles the selection at the press and arms the drag. With an insert tool chosen the press
// belongs to the background and is passed on in its coordinates. The button and modifier tests are
// exact: a left press with Ctrl, or with a second button held, matches no branch and leaves the
// selection alone, though the drag origin is still set.
void TObjectEdit::DbObjectMouseDown(TDbObject& o, Qt::MouseButton button, Qt::MouseButtons buttons,
                                    Qt::KeyboardModifiers mods, int x, int y) {
    if (st_.PlayMode) return;
    if (author_) author_->setFocus();
    Canvas->Renew();
    if (back_->InsertTool != TSlideBack::Tool::Arrow) {
        const QPoint p = ToBack(o, x, y);
        back_->BackMouseDown(button, p.x(), p.y());
        return;
    }
    TDbSlide* slide = st_.ActiveSlide;
    if (slide == nullptr) return;
    TObjSelList& sel = slide->SelList;
    TAuthoringViews* v = st_.views;
    toggled_ = false;
    if (buttons == Qt::RightButton && mods == Qt::NoModifier) {
        PopupObject = &o;
        if (!o.IsSelected) {
            sel.SelectOnly(&o);
            if (v != nullptr) v->SelectObjectRow(&o);
        }
        return;  // the drag origin stays
    }
    if (buttons == Qt::LeftButton && mods == Qt::ShiftModifier) {
        if (!o.IsSelected) {
            sel.AddSelected(&o);
            if (v != nullptr) v->AddObjectRow(&o);
        } else {
            sel.RemoveSelected(&o);
            if (v != nullptr) v->RemoveObjectRow(&o);
        }
        toggled_ = true;
        SetScreenCursor(kDragCursor);
    } else if (buttons == Qt::LeftButton && mods == Qt::NoModifier) {
        if (!o.IsSelected) {
            sel.SelectOnly(&o);
            if (v != nullptr) v->SelectObjectRow(&o);
        }
        // Paired with ShowAllAttach in DbObjectMouseup, which runs whether or not a drag followed.
        sel.HideAllAttach();
        SetScreenCursor(kDragCursor);
    }
    DragOrigin = QPoint(x, y);
}

void TObjectEdit::DbObjectMouseMove(TDbObject& o, Qt::MouseButtons buttons, int x, int y) {
    if (st_.PlayMode) return;
    if (back_->InsertTool != TSlideBack::Tool::Arrow) {
        const QPoint p = ToBack(o, x, y);
        back_->BackMouseMove(p.x(), p.y());
        return;
    }
    // The drag cursor doubles as the sign that a press on a body armed the drag; a move without it
    // puts the arrow back.
    if ((buttons & Qt::LeftButton) && ScreenCursor == kDragCursor) {
        TDbSlide* slide = st_.ActiveSlide;
        if (slide == nullptr || !BodyDragStarted(DragOrigin, QPoint(x, y))) return;
        const std::vector<TDbObject*> moving = slide->SelList.items;
        // The pressed body stays put until the release, so x and y keep the same base, and the
        // selected objects share one distance from DragOrigin.
        for (TDbObject* s : moving) RubberBand(*s, x, y, kBandMove);
    } else {
        SetScreenCursor(Qt::ArrowCursor);
    }
}

void TObjectEdit::DbObjectMouseup(TDbObject& o, Qt::MouseButton button, int x, int y) {
    if (st_.PlayMode) return;
    if (back_->InsertTool != TSlideBack::Tool::Arrow) {
        const QPoint p = ToBack(o, x, y);
        back_->BackMouseUp(button, p.x(), p.y());
        return;
    }
    SetScreenCursor(Qt::ArrowCursor);
    TDbSlide* slide = st_.ActiveSlide;
    if (slide == nullptr) return;
    TObjSelList& sel = slide->SelList;
    // After a Shift toggle the selection stands as the press left it: a
    // deselected object is not selected again by its own release.
    if (button == Qt::LeftButton && !toggled_) {
        // Covers a press that did not select, such as one with Ctrl: a single other selected
        // object gives way to this one, and an empty selection takes it in. With two or more
        // objects selected nothing changes.
        if (sel.Count() == 1 && sel.items[0] != &o) {
            sel.SelectOnly(&o);
            if (st_.views != nullptr) st_.views->SelectObjectRow(&o);
        } else if (sel.Empty()) {
            sel.AddSelected(&o);
            if (st_.views != nullptr) st_.views->AddObjectRow(&o);
        }
    }
    toggled_ = false;
    // Has to follow the selection changes, because it applies the bands to the objects selected
    // now.
    BoundPanelMouseUp(o);
    sel.ShowAllAttach();
}

void TObjectEdit::BoundPanelMouseDown(TDbObject& o, int, int x, int y) {
    if (st_.PlayMode) return;
    if (author_) author_->setFocus();
    o.Sizing = true;
    HandleOrigin = QPoint(x, y);
    Canvas->Renew();
}

void TObjectEdit::BoundPanelMouseMove(TDbObject& o, int handle, int x, int y) {
    if (st_.PlayMode || st_.ActiveSlide == nullptr) return;
    if (!HandleDragStarted(HandleOrigin, QPoint(x, y))) return;
    // With several objects selected the handles do not resize.
    if (st_.ActiveSlide->SelList.Count() > 1) return;
    SetScreenCursor(HandleCursor(handle));
    if (o.Sizing) RubberBand(o, x, y, handle);
}

// Ends both kinds of drag. RubberBand left bands in screen coordinates and a BandMode that tells
// move from resize; here they become new bounds on the background. A plain click arrives here too,
// but without a band it changes no geometry.
void TObjectEdit::BoundPanelMouseUp(TDbObject& o) {
    TDbSlide* slide = st_.ActiveSlide;
    if (slide == nullptr) return;
    const std::vector<TDbObject*> sel = slide->SelList.items;
    if (o.Band.right != 0) {
        const double f = ZoomFactor(st_.ZoomPercent);
        for (TDbObject* s : sel) {
            TObjectView* body = s->ActiveMedia();
            if (body == nullptr || !body->IsVisible(BodyRole::Design)) continue;
            Canvas->ClearBand(s);
            const QPoint p1 = back_->mapFromGlobal(QPoint(s->Band.left, s->Band.top));
            const QPoint p2 = back_->mapFromGlobal(QPoint(s->Band.right, s->Band.bottom));
            if (BandMode < kBandMove) {
                const BodyRect r = ResizedBody(p1.x(), p1.y(), p2.x(), p2.y());
                s->Left = r.left;
                s->Top = r.top;
                s->Width = r.width;
                s->Height = r.height;
            } else {
                // The full distance, also where the band was cut at the
                // window's edge.
                s->Left += s->MoveDelta.x;
                s->Top += s->MoveDelta.y;
            }
            // One pixel more first, so that the body lays itself out anew.
            body->SetBounds(BodyRole::Design, {s->Left, s->Top, s->Width + 1, s->Height + 1});
            body->SetBounds(BodyRole::Design, {s->Left, s->Top, s->Width, s->Height});
            // The _S values are the geometry with the zoom divided out: with f = 1.5 a Left of 150
            // gives a Left_S of 100. They must follow the new pixel values.
            s->Left_S = s->Left / f;
            s->Top_S = s->Top / f;
            s->Width_S = s->Width / f;
            s->Height_S = s->Height / f;
            if (BandDrawn) s->Band = {};
        }
        slide->SelList.AttachAll();
        o.Sizing = false;
        BandDrawn = false;
    }
    // No band outlives the drag: those of selected objects whose bodies
    // are hidden, and of a released object no longer selected, go too.
    for (TDbObject* s : sel) {
        Canvas->ClearBand(s);
        s->Band = {};
    }
    Canvas->ClearBand(&o);
    o.Band = {};
    SetScreenCursor(Qt::ArrowCursor);
}

void TObjectEdit::RubberBand(TDbObject& o, int x, int y, int mode) {
    st_.SlideModified = true;
    BandDrawn = true;
    BandMode = mode;
    if (o.ActiveMedia() == nullptr) return;
    const QPoint off = back_->mapToGlobal(QPoint(0, 0));
    const BodyRect body{o.Left, o.Top, o.Width, o.Height};
    const QPoint tl = off + QPoint(o.Left, o.Top);
    const QPoint br = off + QPoint(o.Left + o.Width, o.Top + o.Height);
    const QPoint from = mode < kBandMove ? HandlePlace(mode, body) : QPoint(o.Left, o.Top);
    const BandBox limits = BandLimits(AuthorClientOnScreen(), MainClientOnScreen());
    // In a resize x and y count from the handle's own corner, so that corner is added before
    // clamping. A body at (100, 50) sized 40 by 20 has handle 4 at (140, 70); the pointer at (3,
    // 2) in it gives (143, 72) on the background, and within the limits a release there makes the
    // body 43 by 22.
    const QPoint p = ClampToLimits(off + from + QPoint(x, y), limits);
    Canvas->ClearBand(&o);
    BandBox band;
    if (mode == kBandMove) {
        // The distance is stored uncut, while MoveBand cuts only the band; the clamped p plays no
        // part in a move.
        o.MoveDelta = {x - DragOrigin.x(), y - DragOrigin.y()};
        band = MoveBand(tl, br, o.MoveDelta.x, o.MoveDelta.y, limits);
    } else {
        band = ResizeBand(mode, tl, br, p);
    }
    Canvas->SetBand(&o, band);
    o.Band = band;
}

// Returning true keeps the event from the widgets of the body, so a click edits the object instead
// of working the control in it. In play mode events pass through.
bool TObjectEdit::eventFilter(QObject* watched, QEvent* event) {
    const auto it = watched_.find(watched);
    if (it == watched_.end() || st_.PlayMode) return QObject::eventFilter(watched, event);
    TDbObject& o = *it->second.object;
    QWidget* body = it->second.body;
    // Positions arrive relative to the child that got the event; mapped to the body, they share
    // one origin whichever child was pressed.
    auto point = [&](const QMouseEvent* e) {
        return static_cast<QWidget*>(watched)->mapTo(body, e->position().toPoint());
    };
    try {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            // Qt sends a double click in place of the second press, so without this case the
            // second release would have no press before it.
            case QEvent::MouseButtonDblClick: {
                auto* e = static_cast<QMouseEvent*>(event);
                const QPoint p = point(e);
                DbObjectMouseDown(o, e->button(), e->buttons(), e->modifiers(), p.x(), p.y());
                return true;
            }
            case QEvent::MouseMove: {
                auto* e = static_cast<QMouseEvent*>(event);
                const QPoint p = point(e);
                DbObjectMouseMove(o, e->buttons(), p.x(), p.y());
                return true;
            }
            case QEvent::MouseButtonRelease: {
                auto* e = static_cast<QMouseEvent*>(event);
                const QPoint p = point(e);
                DbObjectMouseup(o, e->button(), p.x(), p.y());
                return true;
            }
            case QEvent::ContextMenu: {
                auto* e = static_cast<QContextMenuEvent*>(event);
                // After the event: a command of the menu may free the body
                // that receives it.
                QPointer<TDbObject> target = &o;
                const QPoint at = e->globalPos();
                QMetaObject::invokeMethod(
                    this,
                    [this, target, at] {
                        if (!target.isNull()) emit PopupRequested(target.data(), at);
                    },
                    Qt::QueuedConnection);
                return true;
            }
            default:
                break;
        }
    } catch (...) {
        // A failed step leaves the objects as they stand.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
