/*
 * Places a view with the screen's proportions in a client area and decides which scroll bars it
 * needs. Zoom is a percentage of the screen's area, so lengths scale by its square root. Fixed
 * mode returns early; otherwise a fitted size is tried first and replaced by a 10 percent layout
 * when its share of the area is too small.
 */
#include "authoring/draw/slidelayout.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMargin = 10;
constexpr int kMinZoom = 10;

int Trunc(double v) { return static_cast<int>(std::trunc(v)); }
}  // namespace

SlideViewLayout LayoutSlideView(int sw, int sh, int cw, int ch, bool fixedZoom, int zoomPercent, int hPos,
                                int vPos) {
    SlideViewLayout r;
    if (sw <= 0 || sh <= 0) return r;  // no screen: nothing sensible to lay out
    if (fixedZoom) {
        const double f = std::sqrt(std::max(zoomPercent, 1) * 0.01);
        r.zoom = zoomPercent;
        r.width = Trunc(f * sw);
        r.height = Trunc(f * sh);
        r.hScroll = cw < r.width;
        r.vScroll = ch < r.height;
        r.left = std::max((cw - r.width) / 2, 0) - (r.hScroll ? hPos : 0);
        r.top = std::max((ch - r.height) / 2, 0) - (r.vScroll ? vPos : 0);
        return r;
    }
    const double ratio = static_cast<double>(sw) / sh;
    int w, h;
    bool wide = cw >= ch * ratio;
    if (wide) {
        h = ch - 2 * kMargin;
        w = Trunc(h * ratio);
    } else {
        w = cw - 2 * kMargin;
        h = Trunc(w / ratio);
    }
    const double share = static_cast<double>(w) / sw;
    // A client area smaller than the margins gives negative sizes, whose square would pass for a
    // real share. A 640 wide view of a 1024 screen gives 0.625 squared, so 39.
    const int z = (w > 0 && h > 0) ? Trunc(share * share * 100) : 0;
    if (z >= kMinZoom) {
        r.zoom = z;
        r.width = w;
        r.height = h;
        r.left = wide ? (cw - w) / 2 : kMargin;
        r.top = wide ? kMargin : (ch - h) / 2;
        return r;
    }
    r.zoom = kMinZoom;
    r.width = Trunc(sw * std::sqrt(0.1));
    r.height = Trunc(sh * std::sqrt(0.1));
    r.left = std::max((cw - r.width) / 2, 0);
    r.top = std::max((ch - r.height) / 2, 0);
    r.hScroll = r.vScroll = true;
    return r;
}
