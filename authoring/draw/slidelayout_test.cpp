// The slide view's place in the authoring window, fitted and fixed.
#include <gtest/gtest.h>

#include "authoring/draw/slidelayout.h"

namespace {

// Every row lays out a 1024 x 768 screen, so the expected sizes keep the ratio 4 to 3, give or
// take truncation.
TEST(CbAuthorLayout, SlideViewTable) {
    struct Case {
        const char* what;
        int cw, ch;
        bool fixed;
        int zoom, hPos, vPos;
        SlideViewLayout want;
    };
    // Sizes and zoom are truncated, not rounded: 480 / 1024 squared is 0.2197, so 21, and 1024
    // times the root of 0.1 is 323.8, so 323. The last row passes scroll positions 30 and 40 that
    // must have no effect, because a 512 x 384 view needs no bars.
    const Case cases[] = {
        {"fits a wide window", 800, 500, false, 0, 0, 0, {80, 10, 640, 480, 39, false, false}},
        {"fits a tall window", 500, 800, false, 0, 0, 0, {10, 220, 480, 360, 21, false, false}},
        {"too small: 10 percent with both bars", 200, 150, false, 0, 0, 0, {0, 0, 323, 242, 10, true, true}},
        {"too small still centres in its width", 400, 150, false, 0, 0, 0, {38, 0, 323, 242, 10, true, true}},
        {"fixed 100 in a smaller window", 800, 500, true, 100, 30, 40, {-30, -40, 1024, 768, 100, true, true}},
        {"fixed 25 fits and is centred", 800, 500, true, 25, 30, 40, {144, 58, 512, 384, 25, false, false}},
    };
    // The row's description is added to each check, so a failure names its case and the remaining
    // rows still run.
    for (const Case& c : cases) {
        const SlideViewLayout r = LayoutSlideView(1024, 768, c.cw, c.ch, c.fixed, c.zoom, c.hPos, c.vPos);
        EXPECT_EQ(r.left, c.want.left) << c.what;
        EXPECT_EQ(r.top, c.want.top) << c.what;
        EXPECT_EQ(r.width, c.want.width) << c.what;
        EXPECT_EQ(r.height, c.want.height) << c.what;
        EXPECT_EQ(r.zoom, c.want.zoom) << c.what;
        EXPECT_EQ(r.hScroll, c.want.hScroll) << c.what;
        EXPECT_EQ(r.vScroll, c.want.vScroll) << c.what;
    }
}

}  // namespace
