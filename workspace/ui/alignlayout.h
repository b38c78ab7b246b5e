// TAlignLayout: children placed by their alignment, as the panels of the
// main window are: top-aligned ones stacked down from the top, then
// bottom-aligned ones up from the bottom, left-aligned ones from the left,
// right-aligned ones from the right, and a client-aligned one filling what
// is left. Within one alignment the order is the layout's item order. A
// child keeps its own height (top, bottom) or width (left, right); the
// other side is given by the layout. A child without alignment stays where
// it is put.
#pragma once

#include <QLayout>
#include <QList>

namespace tessarin {

enum class TAlign { None, Top, Bottom, Left, Right, Client };

class TAlignLayout : public QLayout {
    Q_OBJECT
public:
    explicit TAlignLayout(QWidget* parent = nullptr);
    ~TAlignLayout() override;

    // The alignment of a child, kept on the widget.
    static TAlign AlignOf(const QWidget* w);
    static void SetAlign(QWidget* w, TAlign align);

    // Adds w with an alignment.
    void AddAligned(QWidget* w, TAlign align);
    // Moves w's item right behind after's in the order (both in the layout).
    void PlaceAfter(QWidget* w, QWidget* after);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& r) override;

private:
    QList<QLayoutItem*> items_;
};

}  // namespace tessarin
