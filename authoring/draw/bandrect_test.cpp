// The released band and the band's overlap with a body.
#include <gtest/gtest.h>

#include "authoring/draw/bandrect.h"

namespace {

TEST(CbAuthorBand, DrawnRectNormalisesAndSmallBandsAreClicks) {
    struct Case {
        const char* what;
        int x0, y0, x1, y1;
        BandBox want;
        bool click;
    };
    const Case cases[] = {
        {"down right", 10, 20, 210, 70, {10, 20, 210, 70}, false},
        {"up left", 210, 70, 10, 20, {10, 20, 210, 70}, false},
        {"12 x 8 is a click at the press", 50, 60, 38, 68, {50, 60, 50, 68}, true},
        {"exactly 10 x 10 is a band", 0, 0, 10, 10, {0, 0, 10, 10}, false},
    };
    for (const Case& c : cases) {
        bool click = !c.click;
        EXPECT_EQ(DrawnRect(c.x0, c.y0, c.x1, c.y1, &click), c.want) << c.what;
        EXPECT_EQ(click, c.click) << c.what;
    }
}

TEST(CbAuthorBand, TouchingEdgesAndCrossingBandsOverlap) {
    const BandBox body{100, 100, 180, 130};
    EXPECT_TRUE(BandTouches({0, 0, 100, 100}, body));     // corner on corner
    EXPECT_TRUE(BandTouches({120, 0, 140, 300}, body));   // crosses, no corner inside
    EXPECT_FALSE(BandTouches({0, 0, 99, 300}, body));     // one pixel left of it
    EXPECT_FALSE(BandTouches({0, 131, 300, 300}, body));  // below it
}

}  // namespace
