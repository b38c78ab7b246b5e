// One row of the timeline (TTimeObjPanel): the object's bar over the time
// ruler, the drag outline, the hatched overlay of a disabled object, the
// title after the bar and the type icon in the window's icon column; and
// the rows the timeline has selected (TTimeObjSelList). The rows hand their
// mouse events to the window, which applies the timeline's rules.
#pragma once
#include <QColor>
#include <QFrame>
#include <QWidget>
#include <vector>

class QLabel;
class TDbObject;
class TfrmSchedule;
class TTimeObjPanel;

// A filled rectangle with a pen (Shape1, the bar) or an empty one with a
// 2-pixel pen (Shape2, the drag outline); the bar passes the mouse to its row.
class TTimeShape : public QWidget {
    Q_OBJECT
public:
    TTimeShape(TTimeObjPanel* row, bool filled);
    QColor Brush;
    QColor Pen = Qt::black;
    int PenWidth = 1;
    void SetPenWidth(int w);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TTimeObjPanel* row_;
    bool filled_;
};

// The black forward-diagonal hatch over a disabled row; it takes the
// row's mouse, so that its bar cannot be clicked.
class TGrayShape : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class TTimeObjPanel : public QFrame {
    Q_OBJECT
public:
    // A hidden row of the window showing object.
    TTimeObjPanel(TfrmSchedule* owner, TDbObject* object);
    ~TTimeObjPanel() override;

    TTimeShape* Shape1;  // the bar
    TTimeShape* Shape2;  // the drag outline
    TGrayShape* GrayShape;
    QLabel* Title;
    QFrame* ImagePanel;  // in the window's icon column, freed with the row
    QLabel* Image;
    TDbObject* DbObj;
    bool Dragging = false;
    int DownX = 0;
    int DragMode = 1;  // 0 resize, 1 move

    // The overlay shows and the row has no pop-up menu; and back.
    void Grayed();
    void UnGrayed();
    bool IsGrayed() const { return grayed_; }
    TfrmSchedule* Owner() const { return owner_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TfrmSchedule* owner_;
    bool grayed_ = false;
};

// The selected rows, in the order they were selected. A selected bar has
// a 3-pixel pen, an unselected one a 1-pixel pen. Showing an object's
// times fills the window's length, start and end boxes.
class TTimeObjSelList {
public:
    explicit TTimeObjSelList(TfrmSchedule& owner) : owner_(owner) {}

    void SelectObjectRow(TDbObject* object);
    void AddObjectRow(TDbObject* object);
    void RemoveObjectRow(TDbObject* object);
    void ClearAllRows() { ClearRows(); }
    // Adds every row whose object is marked selected.
    void SelectMarked();

    void SelectOnlyRow(TTimeObjPanel* row);
    void AddRow(TTimeObjPanel* row);
    void RemoveRow(TTimeObjPanel* row);
    // Thin pens, every drag outline hidden, empty.
    void ClearRows();
    bool HasRow(const TTimeObjPanel* row) const;

    std::size_t Count() const { return items.size(); }
    std::vector<TTimeObjPanel*> items;

private:
    TfrmSchedule& owner_;
};
