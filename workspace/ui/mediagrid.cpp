// The folder grid's arithmetic; see mediagrid.h.
#include "workspace/ui/mediagrid.h"

#include <algorithm>

namespace tessarin {

// Computes panel positions, hit tests, drop markers, arrow moves and picture sizes from plain
// numbers, with no shared state. GridColumns applies the fit rule step by step, and the cell, hit
// and marker functions take their column count from it, so they agree on where a row ends. With w
// = 80, a client width of 180 gives one column, since 180 > 180 fails, and 181 gives two.
int GridColumns(int clientWidth, int w) {
    if (w <= 0) return 1;
    int columns = 1;
    int right = kGridGap + w;
    // Bounded by the width: each step adds at least one pixel to right.
    while (GridFitsRight(clientWidth, right, w)) {
        ++columns;
        right += kGridGap + w;
    }
    return columns;
}

GridRect GridCell(int pos, int clientWidth, int w, int h) {
    const int columns = GridColumns(clientWidth, w);
    const int p = std::max(pos, 0);
    return {kGridGap + (p % columns) * (w + kGridGap), kGridGap + (p / columns) * (h + kGridGap), w, h};
}

GridRect GridNext(const GridRect& prev, int clientWidth, int w, int h) {
    const int r = prev.x + prev.w;
    if (GridFitsRight(clientWidth, r, w)) return {r + kGridGap, prev.y, w, h};
    return {kGridGap, prev.y + h + kGridGap, w, h};
}

int GridIndexAt(int clientWidth, int w, int h, int x, int y) {
    const int columns = GridColumns(clientWidth, w);
    const int row = std::max(y, 0) / std::max(h + kGridGap, 1);
    // The lower bound of 1 on the divisor prevents division by zero. At width 180 and w = 80, x =
    // 170 gives column 1, capped to 0, the only one.
    const int column = std::min(std::max(x, 0) / std::max(w + kGridGap, 1), columns - 1);
    return row * columns + column;
}

GridMarker GridMarkerAt(int clientWidth, int w, int h, int x, int y, int count) {
    if (count <= 0 || w <= 0 || h <= 0) return {{kGridGap, kGridGap, 3, h}, 0};
    const int pw = w + kGridGap, ph = h + kGridGap;
    const int columns = GridColumns(clientWidth, w);
    int column = std::max(x, 0) / pw;
    int row = std::max(y, 0) / ph;
    const int lastRow = (count - 1) / columns, lastColumn = (count - 1) % columns;
    // With 5 panels in 3 columns the last is at row 1, column 1; a point in row 1, column 2 or in
    // any lower row gives column 2 and index 5.
    if (row > lastRow || (row == lastRow && column > lastColumn)) {
        row = lastRow;
        column = lastColumn + 1;
    } else {
        // The cap is columns, not columns - 1: column 3 of row 0 gives index 3, the start of the
        // next row.
        column = std::min(column, columns);
    }
    GridMarker m;
    m.marker = {pw * column + 4, ph * row + kGridGap, 3, h};
    m.index = std::min(row * columns + column, count);
    return m;
}

int GridMove(GridKey key, int i, int n, int columns) {
    if (i < 0 || i >= n) return -1;
    switch (key) {
    // At the ends Left and Right return i itself, whereas Up from 0 and Down from n - 1 return -1.
    case GridKey::Left: return i > 0 ? i - 1 : i;
    case GridKey::Right: return i < n - 1 ? i + 1 : i;
    case GridKey::Up: {
        if (i - columns >= 0) return i - columns;
        return i - 1 >= 0 ? i - 1 : -1;
    }
    case GridKey::Down: {
        // With 7 media in 3 columns, Down from 4 finds no 7 and goes to 5.
        if (i + columns <= n - 1) return i + columns;
        return i + 1 <= n - 1 ? i + 1 : -1;
    }
    }
    return -1;
}

GridSize ThumbnailSize(int w, int h, int maxW, int maxH) {
    if (w <= 0 || h <= 0 || maxW <= 0 || maxH <= 0) return {};
    GridSize s;
    if (w >= h) {
        // The product is formed in 64 bits so that large pictures do not overflow int: 640 x 480
        // at maxW 120 gives 480 * 120 / 640 = 90.
        s = {maxW, static_cast<int>(static_cast<long long>(h) * maxW / w)};
    } else {
        s = {static_cast<int>(static_cast<long long>(w) * maxH / h), maxH};
    }
    // A sliver of a picture still gets one row or column.
    s.w = std::max(s.w, 1);
    // 4000 x 1 at width 120 truncates to height 0, which becomes 1 here.
    s.h = std::max(s.h, 1);
    return s;
}

GridSize PictureThumbnailSize(int w, int h) { return w > h ? ThumbnailSize(w, h, 120, 90) : ThumbnailSize(w, h, 100, 120); }

GridRect FitImage(int pw, int ph, int b, int v, int gw, int gh, bool icon) {
    // A panel 80 wide with border 3 and bevel 1 leaves 80 - 8 - 6 - 2 = 64; a panel too small
    // leaves 0, not a negative size.
    const int aw = std::max(pw - 8 - 2 * b - 2 * v, 0);
    const int ah = std::max(ph - 8 - 2 * b - 2 * v, 0);
    if (gw <= 0 || gh <= 0) return {(pw - aw) / 2, (ph - ah) / 2, aw, ah};
    if (icon) {
        const int w = std::min(aw, gw), h = std::min(ah, gh);
        return {(pw - w) / 2, (ph - h) / 2, w, h};
    }
    if (gw >= gh) {
        const int w = aw;
        const int h = std::min(static_cast<int>(static_cast<long long>(gh) * w / gw), std::max(ph - 8 - 2 * b, 0));
        // The left edge equals the fill area's margin: 3 + 2 + 1 + 2 = 8, the same as (80 - 64) /
        // 2.
        return {b + 2 + v + 2, (ph - h) / 2, w, h};
    }
    const int h = ah;
    const int w = std::min(static_cast<int>(static_cast<long long>(gw) * h / gh), std::max(pw - 8 - 2 * b, 0));
    return {(pw - w) / 2, b + 2 + v + 2, w, h};
}

}  // namespace tessarin
