/*
 * Turns mouse input on small square child widgets into resize calls on the object editor. Each
 * panel passes on its object and its own index, and only for the left button. A handle set owns
 * its panels, which start hidden: Attach places and raises them, SetVisible shows or hides them
 * all together.
 */
#include "authoring/edit/objhandles.h"

#include <QMouseEvent>

#include "authoring/edit/editrules.h"
#include "authoring/edit/objedit.h"

THandlePanel::THandlePanel(TObjectEdit& edit, TDbObject& object, int index, QWidget* parent)
    : QWidget(parent), Index(index), edit_(edit), object_(object) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 128));  // teal
    setPalette(pal);
    resize(kHandleSize, kHandleSize);
    setCursor(HandleCursor(index));
    hide();
}

// No exception leaves an event handler: a failed step leaves the object.
void THandlePanel::mousePressEvent(QMouseEvent* e) {
    try {
        const QPoint p = e->position().toPoint();
        if (e->button() == Qt::LeftButton) edit_.BoundPanelMouseDown(object_, Index, p.x(), p.y());
    } catch (...) {
    }
}

void THandlePanel::mouseMoveEvent(QMouseEvent* e) {
    try {
        const QPoint p = e->position().toPoint();
        // A move event has no button of its own, so the drag is told by the buttons still held
        // down.
        if (e->buttons() & Qt::LeftButton) edit_.BoundPanelMouseMove(object_, Index, p.x(), p.y());
    } catch (...) {
    }
}

void THandlePanel::mouseReleaseEvent(QMouseEvent* e) {
    try {
        if (e->button() == Qt::LeftButton) edit_.BoundPanelMouseUp(object_);
    } catch (...) {
    }
}

TWidgetHandles::TWidgetHandles(TObjectEdit& edit, TDbObject& object, QWidget* back) {
    for (int i = 0; i < kHandleCount; ++i) Panels[i] = new THandlePanel(edit, object, i, back);
}

TWidgetHandles::~TWidgetHandles() {
    // Deleting a child widget takes it out of its Qt parent, so the background does not delete it
    // again.
    for (THandlePanel* p : Panels) delete p;
}

void TWidgetHandles::Attach(const BodyRect& body) {
    const auto places = HandlePlaces(body);
    for (int i = 0; i < kHandleCount; ++i) {
        Panels[i]->move(places[i]);
        // Above every body, also one brought to the front since.
        Panels[i]->raise();
    }
}

void TWidgetHandles::SetVisible(bool visible) {
    for (THandlePanel* p : Panels) {
        p->setVisible(visible);
        if (visible) p->raise();
    }
}

// Asks for the panel's own hidden flag, so handles on a background that is not shown itself still
// count as visible.
bool TWidgetHandles::IsVisible() const { return !Panels[0]->isHidden(); }

std::unique_ptr<TObjectHandles> TWidgetHandlesFactory::Create(TDbObject& object) {
    return std::make_unique<TWidgetHandles>(edit_, object, back_);
}
