/*
 * Draws the timeline's rows and keeps the list of selected ones. Mouse events on a row's bar or on
 * its bare panel become calls on the window, with the row as argument, so no drag or selection
 * rule is decided here. The selection list goes from object to row through the window, and shows
 * membership by the bar's pen width, so changes to the list should go through its methods to keep
 * the two in step.
 */
#include "authoring/timeline/timeobjpanel.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "authoring/model/cbdbobject.h"
#include "authoring/timeline/schedule.h"

// ---- shapes ----

TTimeShape::TTimeShape(TTimeObjPanel* row, bool filled) : QWidget(row), row_(row), filled_(filled) {
    // Tracking delivers moves to the bar even with no button held.
    setMouseTracking(filled);
}

void TTimeShape::SetPenWidth(int w) {
    if (PenWidth == w) return;
    PenWidth = w;
    update();
}

void TTimeShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (filled_) p.fillRect(rect(), Brush);
    QPen pen(Pen);
    pen.setWidth(PenWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen lies inside the shape, as the class library draws it.
    const int h = PenWidth / 2;
    // drawRect centres the pen on its path, so the path is inset to keep the outline within the
    // widget. A 3-pixel pen gives h = 1: a shape 10 wide gets a path from 1 to 8, which paints
    // pixels 0 to 9.
    p.drawRect(rect().adjusted(h, h, -(PenWidth - h), -(PenWidth - h)));
}

void TTimeShape::mousePressEvent(QMouseEvent* e) {
    if (!filled_) return QWidget::mousePressEvent(e);
    // The x passed on is relative to the bar's left edge, not to the row.
    row_->Owner()->TimeObjectMouseDown(row_, e->button(), e->modifiers(), e->position().toPoint().x());
}

void TTimeShape::mouseMoveEvent(QMouseEvent* e) {
    if (!filled_) return QWidget::mouseMoveEvent(e);
    row_->Owner()->TimeObjectMouseMove(row_, e->modifiers(), e->position().toPoint().x());
}

void TTimeShape::mouseReleaseEvent(QMouseEvent* e) {
    if (!filled_) return QWidget::mouseReleaseEvent(e);
    row_->Owner()->TimeObjectMouseUp(row_, e->button(), e->position().toPoint().x());
}

void TGrayShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QBrush(Qt::black, Qt::FDiagPattern));
}

// Accepting the press stops Qt from handing it on to the row, whose own handler would report it to
// the window.
void TGrayShape::mousePressEvent(QMouseEvent* e) { e->accept(); }

// ---- the row ----

TTimeObjPanel::TTimeObjPanel(TfrmSchedule* owner, TDbObject* object)
    : QFrame(owner), DbObj(object), owner_(owner) {
    hide();
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAutoFillBackground(true);
    Shape1 = new TTimeShape(this, true);
    Shape2 = new TTimeShape(this, false);
    Shape2->Pen = palette().color(QPalette::Inactive, QPalette::Highlight);
    Shape2->PenWidth = 2;
    Shape2->setAttribute(Qt::WA_TransparentForMouseEvents);
    Shape2->hide();
    Title = new QLabel(this);
    GrayShape = new TGrayShape(this);
    GrayShape->hide();
    // The icon panel is a child of the window, so it neither moves nor dies with the row by
    // itself; moveEvent and the destructor see to that.
    ImagePanel = new QFrame(owner);
    ImagePanel->hide();
    ImagePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ImagePanel->setLineWidth(1);
    Image = new QLabel(ImagePanel);
    Image->setScaledContents(true);
}

TTimeObjPanel::~TTimeObjPanel() { delete ImagePanel; }

void TTimeObjPanel::Grayed() {
    grayed_ = true;
    // Sized here because resizeEvent leaves the overlay alone until the row is grayed.
    GrayShape->setGeometry(rect());
    GrayShape->raise();
    GrayShape->show();
}

void TTimeObjPanel::UnGrayed() {
    grayed_ = false;
    GrayShape->lower();
    GrayShape->hide();
}

void TTimeObjPanel::mousePressEvent(QMouseEvent* e) {
    owner_->TimePanelMouseDown(this, e->button(), e->modifiers());
}

void TTimeObjPanel::contextMenuEvent(QContextMenuEvent* e) {
    // A disabled row has no menu; while a slide plays it does not open.
    if (grayed_ || !owner_->ObjPopupAuto) return;
    owner_->ObjPopupMenu->popup(e->globalPos());
}

void TTimeObjPanel::moveEvent(QMoveEvent* e) {
    QFrame::moveEvent(e);
    ImagePanel->move(ImagePanel->x(), y());
}

void TTimeObjPanel::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    if (grayed_) GrayShape->setGeometry(rect());
}

// ---- the selection ----

void TTimeObjSelList::SelectObjectRow(TDbObject* object) {
    TTimeObjPanel* row = owner_.RowOf(object);
    // Clearing comes before the null test, so an object without a row leaves nothing selected.
    ClearRows();
    if (row == nullptr) return;
    AddRow(row);
    owner_.ShowTimes(object);
}

void TTimeObjSelList::AddObjectRow(TDbObject* object) {
    TTimeObjPanel* row = owner_.RowOf(object);
    if (row == nullptr) return;
    AddRow(row);
    owner_.ShowTimes(object);
}

void TTimeObjSelList::RemoveObjectRow(TDbObject* object) {
    TTimeObjPanel* row = owner_.RowOf(object);
    if (row == nullptr) return;
    RemoveRow(row);
    owner_.ShowTimes(object);
}

void TTimeObjSelList::SelectMarked() {
    // Adds to the present selection without clearing it or showing any times.
    for (TTimeObjPanel* row : owner_.TimeObjList)
        if (row->DbObj != nullptr && row->DbObj->IsSelected) AddRow(row);
}

void TTimeObjSelList::SelectOnlyRow(TTimeObjPanel* row) {
    ClearRows();
    AddRow(row);
}

void TTimeObjSelList::AddRow(TTimeObjPanel* row) {
    // Refusing duplicates keeps Count right and the first selection order intact.
    if (row == nullptr || HasRow(row)) return;
    // The list stores bare pointers, so a row must leave it before being deleted.
    items.push_back(row);
    row->Shape1->SetPenWidth(3);
}

void TTimeObjSelList::RemoveRow(TTimeObjPanel* row) {
    if (row == nullptr) return;
    std::erase(items, row);
    row->Shape1->SetPenWidth(1);
    row->Shape2->hide();
}

void TTimeObjSelList::ClearRows() {
    // Pens and outlines are reset while the rows can still be reached through the list.
    for (TTimeObjPanel* row : items) {
        row->Shape1->SetPenWidth(1);
        row->Shape2->hide();
    }
    items.clear();
}

bool TTimeObjSelList::HasRow(const TTimeObjPanel* row) const {
    return std::find(items.begin(), items.end(), row) != items.end();
}
