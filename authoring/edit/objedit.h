// Selecting, moving and resizing slide objects with the mouse at design
// time. TObjectEdit holds what the object's mouse handlers share (the
// press points, the band's mode, the object of the last right-button
// press, the screen cursor) and runs the handlers of the bodies and of the
// eight handles: a press selects, a drag of a body draws a move band for
// every selected object, a drag of a handle draws a resize band, and the
// release applies the bands to the objects' pixels and full-scale
// geometry. The bands go onto a RubberCanvas in screen coordinates.
//
// While an insert tool of the object toolbar is pressed, the bodies pass
// their mouse on to the slide background, so that a band can be drawn
// across objects. At play time the handlers do nothing here.
#pragma once
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <map>
#include <memory>

#include "authoring/model/cbdbobject.h"
#include "authoring/model/cbobjview.h"

class QWidget;
class TSlideBack;
class RubberCanvas;
class TRubberOverlay;
class TWidgetViewFactory;
struct TAuthoringState;

class TObjectEdit : public QObject {
    Q_OBJECT
public:
    // author: the authoring window (it takes the focus at every press);
    // authorClient: its client area, which with the main window's client
    // area limits the bands.
    TObjectEdit(TAuthoringState& state, TSlideBack* back, QWidget* author, QWidget* authorClient);
    ~TObjectEdit() override;

    // The bands' canvas: the overlay over the window unless a test sets its
    // own; never null.
    RubberCanvas* Canvas;
    // The body maker that binds the bodies' mouse to the handlers below,
    // and the handles' maker, for the authoring state.
    TObjectViewFactory& Bodies() { return *bodies_; }
    TObjectHandlesFactory& HandleMaker() { return *handles_; }

    // Shared by the handlers: the press on a body (in its coordinates) and
    // on a handle (in the handle's), a band drawn since the press, its mode
    // (0-7 the handle of a resize, 8 a move), and the object whose menu a
    // right-button press asked for (null once it is freed).
    QPoint DragOrigin;
    QPoint HandleOrigin;
    bool BandDrawn = false;
    int BandMode = 0;
    QPointer<TDbObject> PopupObject;
    // The screen cursor the handlers set: the arrow, the drag cursor over a
    // body being pressed, a handle's sizing cursor.
    Qt::CursorShape ScreenCursor = Qt::ArrowCursor;

    // The handlers; x, y in the body's (or the handle's) coordinates.
    void DbObjectMouseDown(TDbObject& object, Qt::MouseButton button, Qt::MouseButtons buttons,
                           Qt::KeyboardModifiers modifiers, int x, int y);
    void DbObjectMouseMove(TDbObject& object, Qt::MouseButtons buttons, int x, int y);
    void DbObjectMouseup(TDbObject& object, Qt::MouseButton button, int x, int y);
    void BoundPanelMouseDown(TDbObject& object, int handle, int x, int y);
    void BoundPanelMouseMove(TDbObject& object, int handle, int x, int y);
    // Ends a move or a resize: the bands become the objects' geometry.
    void BoundPanelMouseUp(TDbObject& object);
    // Draws the object's band for the pointer at (x, y): mode 0-7 from
    // that handle, 8 a move from the body.
    void RubberBand(TDbObject& object, int x, int y, int mode);

    // The client areas that limit the bands, on the screen.
    QRect AuthorClientOnScreen() const;
    QRect MainClientOnScreen() const;

    // Binds a body widget (and the widgets inside it) to the object.
    void Watch(QWidget* body, TDbObject* object);

signals:
    // A right-button press on a body asks for the object's menu; sent
    // once the event is done, so that the menu's command may free it.
    void PopupRequested(TDbObject* object, QPoint globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetScreenCursor(Qt::CursorShape shape);
    QPoint ToBack(const TDbObject& object, int x, int y) const;

    TAuthoringState& st_;
    TSlideBack* back_;
    QPointer<QWidget> author_;
    QPointer<QWidget> client_;
    QPointer<TRubberOverlay> overlay_;
    std::unique_ptr<TObjectViewFactory> bodies_;
    std::unique_ptr<TObjectHandlesFactory> handles_;
    struct Bound {
        TDbObject* object;
        QWidget* body;
    };
    std::map<QObject*, Bound> watched_;
    bool cursorPushed_ = false;
    // The press toggled the object with Shift: its release selects nothing.
    bool toggled_ = false;
};
