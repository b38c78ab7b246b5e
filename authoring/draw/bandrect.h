// The rubber band on the slide background: the released band normalised
// (a band under 10 pixels either way is a click at the press point), and
// whether a band and a body's rectangle share a point, edges included.
#pragma once

struct BandBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const BandBox&) const = default;
};

// The band from the press (x0, y0) to the release (x1, y1); *clickOnly
// says it was a click, and then its left and top are the press point.
BandBox DrawnRect(int x0, int y0, int x1, int y1, bool* clickOnly);
// Both rectangles include their edges.
bool BandTouches(const BandBox& band, const BandBox& body);
