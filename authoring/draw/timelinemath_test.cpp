// The timeline's arithmetic as tables: times and pixels at each scale, the
// zoom ends, the drag, typing and alignment rules, the rows' zoom and
// scroll positions, the play clock across the 32-bit wrap, and time texts.
#include "authoring/draw/timelinemath.h"

#include <gtest/gtest.h>

namespace {

TimeScale At(int unit) { return TimeScale{unit, 120, 180}; }

TEST(CbTimelineMath, TimesAndPixelsAtEachScale) {
    // At 30 a 5-second bar from 2 seconds is 100 pixels wide at 40; one step
    // in (60) it is 200 wide at 80.
    EXPECT_EQ(TimeToPixel(200, At(30)), 40);
    EXPECT_EQ(TimeToPixel(500, At(30)), 100);
    EXPECT_EQ(TimeToPixel(200, At(kTimeScaleUnits[ZoomInIndex(1)])), 80);
    EXPECT_EQ(TimeToPixel(500, At(60)), 200);
    // A pixel is 5 hundredths at 30; the width is converted by itself.
    EXPECT_EQ(TimeToPixel(4, At(30)), 0);
    EXPECT_EQ(TimeToPixel(5, At(30)), 1);
    EXPECT_EQ(PixelToTime(40, At(30)), 200);
    EXPECT_EQ(PixelToTime(1, At(30)), 5);
    // The thirds of the coarse scales land on whole hundredths.
    EXPECT_EQ(PixelToTime(8, At(4)), 300);
    EXPECT_EQ(PixelToTime(4, At(2)), 300);
    EXPECT_EQ(PixelToTime(2, At(1)), 300);
    EXPECT_EQ(TimeToPixel(300, At(1)), 2);
    // 400000 (66 minutes) at 60: 60 x 400000 x 120 passes 2^31, the pixel
    // is still 1600000 / 10 = 160000.
    EXPECT_EQ(TimeToPixel(400000, At(60)), 160000);
    EXPECT_EQ(TimeToPixel(300000, At(60)), 120000);
    EXPECT_EQ(PixelToTime(160000, At(60)), 400000);
    // Where 32 bits sufficed nothing changes: 30 x 1000 x 120 / 180 / 100.
    EXPECT_EQ(TimeToPixel(1000, At(30)), 200);
    // A degenerate ruler divides by nothing.
    EXPECT_EQ(TimeToPixel(100, TimeScale{30, 120, 0}), 0);
    EXPECT_EQ(PixelToTime(100, TimeScale{0, 120, 180}), 0);
}

TEST(CbTimelineMath, ZoomStopsAtBothEnds) {
    EXPECT_EQ(ZoomInIndex(0), 0);  // 60 stays
    EXPECT_EQ(ZoomOutIndex(7), 7);  // 1 stays
    EXPECT_EQ(ZoomInIndex(1), 0);
    EXPECT_EQ(ZoomOutIndex(1), 2);
    EXPECT_EQ(kTimeScaleUnits[ZoomOutIndex(6)], 1);
}

TEST(CbTimelineMath, DragRules) {
    const BarPixels bar{40, 100};  // right end 140
    struct Case {
        int mode, downX, dx;
        BarPixels want;
    } cases[] = {
        {1, 50, 30, {70, 100}},    // move
        {1, 50, -100, {0, 100}},   // not before 0
        {0, 2, 30, {70, 70}},      // left edge in
        {0, 2, -60, {0, 140}},     // left edge out, stops at 0
        {0, 2, 100, {135, 5}},     // left edge to the right end: 5 pixels
        {0, 2, 250, {135, 5}},     // and past it
        {0, 98, -20, {40, 80}},    // right edge
        {0, 98, -100, {40, 1}},    // right edge to zero leaves 1
        {0, 98, -500, {40, 1}},
    };
    // A bar narrower than 5 pixels at the start does not go before 0.
    EXPECT_EQ(DragOutline(0, 1, BarPixels{0, 3}, 10), (BarPixels{0, 3}));
    for (const Case& c : cases) {
        const BarPixels got = DragOutline(c.mode, c.downX, bar, c.dx);
        EXPECT_EQ(got, c.want) << c.mode << " " << c.downX << " " << c.dx;
    }
    EXPECT_TRUE(OnBarEdge(3, 100));
    EXPECT_FALSE(OnBarEdge(4, 100));
    EXPECT_FALSE(OnBarEdge(96, 100));
    EXPECT_TRUE(OnBarEdge(97, 100));
}

TEST(CbTimelineMath, TypedTimes) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> want;
    } cases[] = {
        {"0.29", 29},  // not 28 as a binary product would give
        {"12.5", 1250}, {"3", 300},     {".5", 50},    {"5.", 500},  {"1.239", 123},
        {" 2 ", 200},   {"0", 0},       {"abc", {}},   {"", {}},     {".", {}},
        {"1.2.3", {}},  {"-1", {}},     {"1e3", {}},   {"21474836.47", 2147483647},
        {"21474836.48", {}},            {"99999999999", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseTypedTime(c.text), c.want) << c.text;
    // A start typed after the end keeps half a second; an end before the
    // start likewise.
    EXPECT_EQ(TypedStart({100, 50}, 400), (BarTimes{400, 50}));
    EXPECT_EQ(TypedStart({100, 200}, 150), (BarTimes{150, 150}));
    EXPECT_EQ(TypedEnd({100, 50}, 50), (BarTimes{100, 50}));
    EXPECT_EQ(TypedEnd({100, 50}, 400), (BarTimes{100, 300}));
}

TEST(CbTimelineMath, TimeTexts) {
    struct Case {
        std::int32_t t;
        const char* want;
    } cases[] = {{500, "5"}, {1250, "12.5"}, {29, "0.29"}, {5, "0.05"}, {0, "0"}, {-5, "-0.05"}, {123456, "1234.56"},
                 {2147483647, "21474836.47"}};
    for (const Case& c : cases) EXPECT_EQ(TimeText(c.t), c.want) << c.t;
}

TEST(CbTimelineMath, Alignments) {
    const std::vector<BarTimes> sel = {{100, 50}, {300, 200}, {20, 40}};
    struct Case {
        BarAlign how;
        std::vector<BarTimes> want;
    } cases[] = {
        {BarAlign::SameStart, {{100, 50}, {100, 200}, {100, 40}}},
        {BarAlign::SameEnd, {{100, 50}, {0, 200}, {110, 40}}},  // ends align, none before 0
        {BarAlign::SameLength, {{100, 50}, {300, 50}, {20, 50}}},
        {BarAlign::SameAll, {{100, 50}, {100, 50}, {100, 50}}},
        {BarAlign::Series, {{100, 50}, {150, 200}, {350, 40}}},
    };
    for (const Case& c : cases) {
        std::vector<BarTimes> bars = sel;
        AlignBars(c.how, bars);
        EXPECT_EQ(bars, c.want) << int(c.how);
    }
    std::vector<BarTimes> one = {{7, 9}};
    AlignBars(BarAlign::Series, one);
    EXPECT_EQ(one, (std::vector<BarTimes>{{7, 9}}));
}

TEST(CbTimelineMath, RowsZoomAndScroll) {
    // Heights run 4 to 20 and stop there.
    int h = 12, steps = 0;
    while (CanVZoom(h, true)) h += kVZoomStep, ++steps;
    EXPECT_EQ(h, 20);
    EXPECT_EQ(steps, 2);
    while (CanVZoom(h, false)) h -= kVZoomStep;
    EXPECT_EQ(h, 4);
    // Rows 22 high from 113, the second one at the top: after zooming in they
    // are 26 high and the second keeps its top.
    const int first = 1, base = 113;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(VZoomTop(base + (i - first) * 22, i, first, 4), base + (i - first) * 26) << i;
    EXPECT_EQ(Centred(26, 16), 5);
    EXPECT_EQ(Centred(36, 21), 7);
    // Large changes: the maximum for one row, never 0.
    EXPECT_EQ(VertLargeChange(1000, 1), 1000);
    EXPECT_EQ(VertLargeChange(1000, 3), 500);
    EXPECT_EQ(VertLargeChange(1000, 0), 1000);
    EXPECT_EQ(VertLargeChange(1, 5), 1);
    EXPECT_EQ(FirstVisibleRow(1000, 500, 3), 2);
    EXPECT_EQ(FirstVisibleRow(5000, 500, 3), 2);  // beyond the rows: the last at the top
    EXPECT_EQ(FirstVisibleRow(10, 0, 3), 2);
    // Horizontal codes.
    EXPECT_EQ(HScrollTarget(ScrollCode::LineRight, 95, 0, 100, 10, 50), 100);
    EXPECT_EQ(HScrollTarget(ScrollCode::PageLeft, 30, 0, 100, 10, 50), 0);
    EXPECT_EQ(HScrollTarget(ScrollCode::Track, 0, 70, 100, 10, 50), 70);
    EXPECT_EQ(HScrollTarget(ScrollCode::Bottom, 0, 0, 100, 10, 50), 100);
    EXPECT_EQ(HScrollTarget(ScrollCode::LineRight, 0, 0, -20, 10, 50), 0);
}

TEST(CbTimelineMath, SliderPagesAndStops) {
    EXPECT_EQ(SliderScrollTarget(300, 0, 400, 50), std::nullopt);
    EXPECT_EQ(SliderScrollTarget(420, 0, 400, 50), 400);  // pages until the slider is one page in
    EXPECT_EQ(SliderScrollTarget(620, 0, 400, 50), 600);
    EXPECT_EQ(SliderScrollTarget(30, 200, 400, 50), 0);
    EXPECT_EQ(SliderScrollTarget(120, 200, 400, 50), 100);
    EXPECT_EQ(SliderScrollTarget(420, 0, 400, 0), 419);  // no step: pages of 1, still ends
    EXPECT_EQ(SliderDrag(100, 60, 150), 150);
    EXPECT_EQ(SliderDrag(100, -150, 150), 0);
    EXPECT_EQ(SliderDrag(100, 20, 150), 120);
}

TEST(CbTimelineMath, PlayClockAcrossTheWrap) {
    EXPECT_EQ(PlayTickAt(1009, 1000, 0, 500).position, 0);
    EXPECT_EQ(PlayTickAt(1019, 1000, 0, 500).position, 1);
    EXPECT_EQ(PlayTickAt(1300, 1000, 150, 500).position, 180);
    // The 32-bit clock wraps between start and now: 20 ms later.
    EXPECT_EQ(PlayTickAt(Tick32(0x100000010LL), 0xFFFFFFFCu, 0, 500).position, 2);
    const PlayTick end = PlayTickAt(7000, 1000, 0, 500);
    EXPECT_TRUE(end.stop);
    EXPECT_EQ(end.position, 500);
    const PlayTick none = PlayTickAt(1000, 1000, 0, 0);  // no rows: the first tick stops at 0
    EXPECT_TRUE(none.stop);
    EXPECT_EQ(none.position, 0);
}

TEST(CbTimelineMath, ColoursAndIconsByType) {
    struct Case {
        std::int32_t type;
        std::uint32_t color;
        const char* icon;
        int hint;
    } cases[] = {{1, 0x808080, "OBJECT_IMAGE", 9504},  {101, 0x008000, "OBJECT_AUDIO", 9505},
                 {201, 0x008080, "OBJECT_VIDEO", 9506}, {410, 0xFF00FF, "OBJECT_TEXT", 9508},
                 {420, 0x00FF00, "OBJECT_BUTTON", 9507}, {430, 0x00FFFF, "OBJECT_MEMO", 9509},
                 {99, 0xC0C0C0, nullptr, 0},            {300, 0xC0C0C0, nullptr, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(BarColorOf(c.type), c.color) << c.type;
        const TypeIcon icon = TypeIconOf(c.type);
        EXPECT_EQ(icon.hintId, c.hint) << c.type;
        EXPECT_EQ(icon.name == nullptr, c.icon == nullptr) << c.type;
        if (icon.name != nullptr && c.icon != nullptr) {
            EXPECT_STREQ(icon.name, c.icon);
        }
    }
}

}  // namespace
