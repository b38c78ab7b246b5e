// The screen's cursor table (see cursors.h).
#include "workspace/ui/cursors.h"

#include <QBitmap>
#include <QDrag>
#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace tessarin {

namespace {

// Keeps one lazily filled map from cursor id to cursor, shared by the functions here. Lookups fill
// it on first use, and drags take their picture from the same lookup. The ids listed below are
// kept apart from the map, so an id added to one has to be added to the other.
constexpr int kIds[] = {1, 2, 3, 4, 51, 52, 53};

QHash<int, QCursor>& Table() {
    static QHash<int, QCursor> table;
    return table;
}

// A 32 x 32 cursor: the arrow at the top left and, beside it, one or two
// small pages, with a plus for a copy.
QCursor DragCursor(int pages, bool copy) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPolygon arrow({QPoint(0, 0), QPoint(0, 15), QPoint(4, 11), QPoint(7, 17), QPoint(9, 16), QPoint(6, 10),
                          QPoint(11, 10)});
    p.setPen(Qt::white);
    p.setBrush(Qt::black);
    p.drawPolygon(arrow);
    // The back page goes first so that the front one covers it: for two pages, i = 1 draws at (15,
    // 17), then i = 0 at (12, 14).
    for (int i = pages - 1; i >= 0; --i) {
        const QRect page(12 + 3 * i, 14 + 3 * i, 11, 13);
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(page);
    }
    if (copy) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(26, 24, 26, 31);
        p.drawLine(22, 28, 30, 28);
    }
    p.end();
    return QCursor(pm, 0, 0);
}

QCursor EmptyCursor() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    return QCursor(pm, 0, 0);
}

}  // namespace

void LoadCursorResources() {
    QHash<int, QCursor>& t = Table();
    if (!t.isEmpty()) return;
    t.insert(1, DragCursor(1, false));
    t.insert(2, DragCursor(1, true));
    t.insert(3, EmptyCursor());
    t.insert(4, DragCursor(2, false));
    t.insert(51, DragCursor(2, true));
    t.insert(52, QCursor(Qt::OpenHandCursor));
    t.insert(53, QCursor(Qt::PointingHandCursor));
}

QCursor ScreenCursor(int id) {
    LoadCursorResources();
    return Table().value(id, QCursor(Qt::ArrowCursor));
}

void ApplyDragCursor(QDrag* drag, int cursorId) {
    if (drag == nullptr) return;
    // Standard shapes carry no pixmap, so 52, 53 and the arrow given for unknown ids yield a null
    // one, and the drag then keeps its own cursors.
    const QPixmap pm = ScreenCursor(cursorId).pixmap();
    if (pm.isNull()) return;
    for (Qt::DropAction a : {Qt::MoveAction, Qt::CopyAction}) drag->setDragCursor(pm, a);
}

const int* CursorIds(int* count) {
    *count = static_cast<int>(sizeof kIds / sizeof kIds[0]);
    return kIds;
}

}  // namespace tessarin
