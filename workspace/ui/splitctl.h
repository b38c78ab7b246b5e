// TSplitter: a 4-pixel bar beside an aligned control, its resizing
// control; dragging the bar with the left button resizes that control.
// While the button is held a rubber band shows where the bar would go; the
// drag is kept 4 pixels inside the parent and off the other controls of
// the same alignment that lie beyond the bar. On release the control's
// edge moves by the drag distance and the parent's alignment places the bar
// beside it again. The parent lays its children out with TAlignLayout.
#pragma once

#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <cstdint>

#include "workspace/ui/alignlayout.h"

class QRubberBand;

namespace tessarin {

class TSplitter : public QFrame {
    Q_OBJECT
public:
    // The bar's thickness.
    static constexpr int kThickness = 4;

    explicit TSplitter(QWidget* owner = nullptr);
    static TSplitter* Create(QWidget* owner) { return new TSplitter(owner); }
    ~TSplitter() override;

    QWidget* ResizingControl() const { return control_; }
    // Null clears the control and the bar's alignment. A control aligned
    // none or client is refused with "Control's align must be left, right,
    // top or bottom" (std::invalid_argument), leaving the bar without a
    // control and without alignment.
    void SetResizingControl(QWidget* control);

signals:
    // Every mouse move during a drag, in the bar's coordinates.
    void Moving(Qt::KeyboardModifiers shift, int x, int y);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void place();
    void replaceBesideControl();
    QRect limitArea() const;
    QPoint clampToArea(QPoint parentPos) const;
    QRect bandAt(QPoint parentPos) const;

    QPoint dragStart_;  // parent coordinates
    QPoint lastPos_;
    bool dragging_ = false;
    QRect area_;
    QPointer<QWidget> control_;
    QMetaObject::Connection controlGone_;
    std::int32_t updateCount_ = 0;
    QRubberBand* band_ = nullptr;
};

}  // namespace tessarin
