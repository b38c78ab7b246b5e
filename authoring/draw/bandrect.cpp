/*
 * Turns a drag into an ordered rectangle, or a click if either side is short, and tests rectangles
 * for contact.
 */
#include "authoring/draw/bandrect.h"

#include <algorithm>

namespace {
constexpr int kClickSize = 10;
}

BandBox DrawnRect(int x0, int y0, int x1, int y1, bool* clickOnly) {
    BandBox r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    const bool click = r.right - r.left < kClickSize || r.bottom - r.top < kClickSize;
    // From (30, 40) to (5, 44) the height is 4, so left goes back from 5 to 30; right and bottom
    // stay sorted.
    if (click) {
        r.left = x0;
        r.top = y0;
    }
    if (clickOnly != nullptr) *clickOnly = click;
    return r;
}

bool BandTouches(const BandBox& a, const BandBox& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
