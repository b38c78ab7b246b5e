// The grid arithmetic: cells at client widths around a multiple of the
// pitch, hit tests that agree with the cells, arrow moves at row ends,
// thumbnail sizes and picture fitting.
#include <gtest/gtest.h>

#include "workspace/ui/mediagrid.h"

using namespace tessarin;

namespace {

TEST(WsFolderWinGrid, CellsChainAndHitTestsAgreeAtEveryWidth) {
    const struct {
        int width;
        int columns;
    } cases[] = {{179, 1}, {180, 1}, {181, 2}, {200, 2}, {270, 2}, {271, 3}, {50, 1}};
    const int W = 80, H = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(GridColumns(c.width, W), c.columns);
        GridRect prev;
        for (int pos = 0; pos < 7; ++pos) {
            const GridRect cell = GridCell(pos, c.width, W, H);
            // The chain rule (each panel after its predecessor) and the
            // direct cell are the same place.
            if (pos == 0) EXPECT_EQ(cell, (GridRect{10, 10, W, H}));
            else EXPECT_EQ(cell, GridNext(prev, c.width, W, H)) << pos;
            // Every point of the panel hits its own position.
            for (const auto& [dx, dy] : {std::pair{0, 0}, {W - 1, 0}, {W / 2, H / 2}, {W - 1, H - 1}})
                EXPECT_EQ(GridIndexAt(c.width, W, H, cell.x + dx, cell.y + dy), pos) << pos << " " << dx << "," << dy;
            prev = cell;
        }
    }
    // The worked example: 200 wide, the point (95, H + 15) is position 3.
    EXPECT_EQ(GridIndexAt(200, W, H, 95, H + 15), 3);
    // Right of the last column still hits that row's last panel.
    EXPECT_EQ(GridIndexAt(180, W, H, 170, 5), 0);
}

TEST(WsFolderWinGrid, ArrowMovesAtRowEnds) {
    // 7 media in 3 columns: rows 0-2, 3-5, 6.
    const struct {
        GridKey key;
        int from, to;
    } cases[] = {
        {GridKey::Right, 2, 3}, {GridKey::Left, 3, 2},  {GridKey::Left, 0, 0},   {GridKey::Right, 6, 6},
        {GridKey::Up, 4, 1},    {GridKey::Up, 1, 0},    {GridKey::Up, 0, -1},    {GridKey::Down, 1, 4},
        {GridKey::Down, 4, 5},  {GridKey::Down, 6, -1}, {GridKey::Down, 3, 6},
    };
    for (const auto& c : cases) EXPECT_EQ(GridMove(c.key, c.from, 7, 3), c.to) << c.from;
    // One column: Up and Down move one medium.
    EXPECT_EQ(GridMove(GridKey::Down, 1, 3, GridColumns(60, 80)), 2);
}

TEST(WsFolderWinGrid, ThumbnailSizesAndFitting) {
    const struct {
        int w, h;
        GridSize want;
    } cases[] = {{640, 480, {120, 90}}, {1000, 750, {120, 90}}, {300, 300, {100, 100}}, {200, 100, {120, 60}},
                 {100, 200, {60, 120}}, {64, 64, {100, 100}},   {0, 0, {0, 0}},        {5, 0, {0, 0}},
                 {4000, 1, {120, 1}}};
    for (const auto& c : cases) EXPECT_EQ(PictureThumbnailSize(c.w, c.h), c.want) << c.w << "x" << c.h;

    // Panel 80 x 100, border 3, bevel 1: fill area 64 x 84.
    EXPECT_EQ(FitImage(80, 100, 3, 1, 120, 60, false), (GridRect{8, 34, 64, 32}));
    EXPECT_EQ(FitImage(80, 100, 3, 1, 60, 120, false), (GridRect{19, 8, 42, 84}));
    // An icon smaller than the area keeps its size, centred; a larger one
    // is shrunk to the area.
    EXPECT_EQ(FitImage(80, 100, 3, 1, 32, 32, true), (GridRect{24, 34, 32, 32}));
    EXPECT_EQ(FitImage(80, 100, 3, 1, 200, 50, true), (GridRect{8, 25, 64, 50}));
    // No graphic: the whole area, no division.
    EXPECT_EQ(FitImage(80, 100, 3, 1, 0, 0, false), (GridRect{8, 8, 64, 84}));
}

}  // namespace

// The marker of a drag and the position a drop there inserts at: one rule.
TEST(WsImportMarker, MarkerAndDropPositionAgree) {
    const int W = 80, H = 100;  // pitch 90 x 110; 271 wide: 3 columns
    const struct {
        int x, y, count;
        GridMarker expect;
    } cases[] = {
        {50, 50, 0, {{10, 10, 3, H}, 0}},        // empty folder
        {20, 20, 5, {{4, 10, 3, H}, 0}},         // before the first
        {100, 20, 5, {{94, 10, 3, H}, 1}},       // before the second
        {100, 130, 5, {{94, 120, 3, H}, 4}},     // second row, before the fifth
        {200, 130, 5, {{184, 120, 3, H}, 5}},    // right of the last: after it
        {250, 400, 5, {{184, 120, 3, H}, 5}},    // below everything: after the last
        {270, 20, 7, {{274, 10, 3, H}, 3}},      // right margin: start of the next row
        {2000, 20, 7, {{274, 10, 3, H}, 3}},     // far right: the same
        {-5, -5, 7, {{4, 10, 3, H}, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " of " << c.count);
        EXPECT_EQ(GridMarkerAt(271, W, H, c.x, c.y, c.count), c.expect);
    }
}
