// The arithmetic of a folder window's grid of media panels, free of
// widgets so that layout, hit tests, drops and arrow keys all use one rule.
// Panels stand in cells W + 10 by H + 10 from (10, 10); a panel goes right
// of its predecessor while the client width is greater than the
// predecessor's right edge + 10 + W, else it starts a new row. Every
// column count below is the one this rule produces, so a client width that
// is a multiple of W + 10 (where plain division would count one column too
// many) still maps a point to the panel drawn under it.
#pragma once

namespace tessarin {

struct GridRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const GridRect&) const = default;
};

// The gap between panels and the margin before the first.
inline constexpr int kGridGap = 10;

// Whether a panel W wide fits right of a predecessor whose right edge is r.
inline bool GridFitsRight(int clientWidth, int r, int w) { return clientWidth > r + kGridGap + w; }

// The panels in one row at this client width: at least 1 (a panel too wide
// for the window still stands in its own row); 1 for w <= 0.
int GridColumns(int clientWidth, int w);

// The bounds of grid position pos (PlaceMedia's result when every panel
// before it is placed).
GridRect GridCell(int pos, int clientWidth, int w, int h);

// The bounds of the panel after a predecessor with bounds prev.
GridRect GridNext(const GridRect& prev, int clientWidth, int w, int h);

// The grid position under client point (x, y), before any bound by the
// media count: row by H + 10, column by W + 10 capped to the row's last
// column; negative coordinates count as 0.
int GridIndexAt(int clientWidth, int w, int h, int x, int y);

// The insertion marker of a drag over the grid at content point (x, y)
// among count panels, and the position a drop there inserts at. The marker
// (3 pixels wide, one panel high) stands 6 pixels left of the slot under
// the point at the top of its row; beyond the last panel it stands just
// after that panel (the drop appends), and right of the row's last column
// it stands after that column (the drop inserts at the next row's start).
// Marker and position come from this one rule, so the drop lands where
// the marker showed. An empty grid has the marker at (10, 10), position 0.
struct GridMarker {
    GridRect marker;
    int index = 0;
    bool operator==(const GridMarker&) const = default;
};
GridMarker GridMarkerAt(int clientWidth, int w, int h, int x, int y, int count);

// The grid position an arrow key moves to from i among n media: Up and
// Down by one row, or by one medium when the row above or below does not
// exist; Left and Right by one medium; -1 when the move leaves nothing to
// select (the caller keeps the selection).
enum class GridKey { Left, Right, Up, Down };
int GridMove(GridKey key, int i, int n, int columns);

// The size of a thumbnail of a w x h picture within maxW x maxH: a picture
// at least as wide as high gets width maxW, another height maxH, the other
// side in proportion (truncated). Empty (0 x 0) for a picture without area.
struct GridSize {
    int w = 0, h = 0;
    bool operator==(const GridSize&) const = default;
};
GridSize ThumbnailSize(int w, int h, int maxW, int maxH);
// The size whose thumbnail a picture gets on first display: 120 x 90 for
// a landscape picture, 100 x 120 otherwise.
GridSize PictureThumbnailSize(int w, int h);

// Where the picture control stands in a panel pw x ph with border b and
// bevel v for a graphic gw x gh: an icon keeps its size up to the fill
// area and is centred; another graphic fills the area's width (landscape)
// or height (portrait) in proportion. A graphic without area gets the
// whole fill area.
GridRect FitImage(int pw, int ph, int b, int v, int gw, int gh, bool icon);

}  // namespace tessarin
