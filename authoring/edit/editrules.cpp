/*
 * Turns pointer positions into rectangles for moving and resizing a body. Once a drag passes its
 * start test, the pointer is clamped to the limits both client areas allow and a band is built
 * from the body's corners. ResizedBody turns a released band back into a position and size.
 * Nothing is stored between calls.
 */
#include "authoring/edit/editrules.h"

#include <algorithm>
#include <cstdlib>

// Handles lie just outside the body, hence the 5 of kHandleSize, and the 2 centres one on its
// edge. A body at left 100 and 41 wide puts handle 1 at x = 100 + 20 - 2 = 118.
QPoint HandlePlace(int index, const BodyRect& b) {
    const int l = b.left, t = b.top, w = b.width, h = b.height;
    switch (index) {
        case 0: return {l - 5, t - 5};
        case 1: return {l + w / 2 - 2, t - 5};
        case 2: return {l + w, t - 5};
        case 3: return {l + w, t + h / 2 - 2};
        case 4: return {l + w, t + h};
        case 5: return {l + w / 2 - 2, t + h};
        case 6: return {l - 5, t + h};
        default: return {l - 5, t + h / 2 - 2};
    }
}

std::array<QPoint, kHandleCount> HandlePlaces(const BodyRect& body) {
    std::array<QPoint, kHandleCount> out;
    for (int i = 0; i < kHandleCount; ++i) out[i] = HandlePlace(i, body);
    return out;
}

Qt::CursorShape HandleCursor(int index) {
    switch (index % 4) {
        case 0: return Qt::SizeFDiagCursor;
        case 1: return Qt::SizeVerCursor;
        case 2: return Qt::SizeBDiagCursor;
        default: return Qt::SizeHorCursor;
    }
}

BandBox BandLimits(const QRect& a, const QRect& m) {
    // QRect::right() is left + width - 1, so the far edges are summed by hand to lie one past the
    // last pixel.
    return {std::max(a.left(), m.left()), std::max(a.top(), m.top()), std::min(a.left() + a.width(), m.left() + m.width()),
            std::min(a.top() + a.height(), m.top() + m.height())};
}

QPoint ClampToLimits(QPoint p, const BandBox& lim) {
    // Limits that cross (client areas that do not overlap) keep the left
    // and top edge.
    return {std::max(lim.left, std::min(p.x(), lim.right)), std::max(lim.top, std::min(p.y(), lim.bottom))};
}

BandBox ResizeBand(int mode, QPoint tl, QPoint br, QPoint p) {
    switch (mode) {
        case 0: return {p.x(), p.y(), br.x(), br.y()};
        case 1: return {tl.x(), p.y(), br.x(), br.y()};
        case 2: return {tl.x(), p.y(), p.x(), br.y()};
        case 3: return {tl.x(), tl.y(), p.x(), br.y()};
        case 4: return {tl.x(), tl.y(), p.x(), p.y()};
        case 5: return {tl.x(), tl.y(), br.x(), p.y()};
        case 6: return {p.x(), tl.y(), br.x(), p.y()};
        default: return {p.x(), tl.y(), br.x(), br.y()};
    }
}

BandBox MoveBand(QPoint tl, QPoint br, int dx, int dy, const BandBox& lim) {
    // Edges are cut one by one, so a band shrinks at a limit instead of stopping: 10 to 60 with dx
    // -30 and a left limit of 0 becomes 0 to 30.
    return {std::max(tl.x() + dx, lim.left), std::max(tl.y() + dy, lim.top), std::min(br.x() + dx, lim.right),
            std::min(br.y() + dy, lim.bottom)};
}

BodyRect ResizedBody(int x1, int y1, int x2, int y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
}

bool BodyDragStarted(QPoint o, QPoint p) { return std::abs(p.x() - o.x()) > 2 || std::abs(p.y() - o.y()) > 2; }

bool HandleDragStarted(QPoint o, QPoint p) { return std::abs(p.x() - o.x()) >= 2 || std::abs(p.y() - o.y()) >= 2; }
