// The print placement: sizes at every scale, the five anchors with and
// without margins, cropping of an image larger than the margin frame, and
// the guards that answer a message instead of dividing by zero.
#include <gtest/gtest.h>

#include "workspace/model/printlayout.h"

namespace {

// A page of 850 x 1100 dots at 100 dots per inch.
const PrintPage kPage{850, 1100, DotsPerCmOf(100)};

TEST(WsPropPrintLayout, ScaledSides) {
    struct Case {
        PrintScale scale;
        int item, n;
        std::int32_t want;
    };
    const Case cases[] = {
        {PrintScale::Actual, 3, 0, 500},
        {PrintScale::ZoomIn, 0, 0, 700},   {PrintScale::ZoomIn, 1, 0, 1000},  {PrintScale::ZoomIn, 2, 0, 1225},
        {PrintScale::ZoomIn, 3, 0, 1415},  {PrintScale::ZoomIn, 4, 9, 1500},  {PrintScale::ZoomIn, 4, 1, 500},
        {PrintScale::ZoomOut, 0, 0, 357},  {PrintScale::ZoomOut, 1, 0, 250},  {PrintScale::ZoomOut, 2, 0, 204},
        {PrintScale::ZoomOut, 3, 0, 176},  {PrintScale::ZoomOut, 4, 9, 166},  {PrintScale::ZoomOut, 4, 4, 250},
    };
    for (const Case& c : cases) {
        std::int32_t got = -1;
        EXPECT_EQ(PrintScaledSide(500, c.scale, c.item, c.n, &got), 0);
        EXPECT_EQ(got, c.want) << static_cast<int>(c.scale) << " item " << c.item << " n " << c.n;
    }
    // "Others" with 0 or below: a message, the side untouched.
    for (PrintScale s : {PrintScale::ZoomIn, PrintScale::ZoomOut})
        for (int n : {0, -4}) {
            std::int32_t got = 77;
            EXPECT_EQ(PrintScaledSide(500, s, 4, n, &got), kPrintBadNumber);
            EXPECT_EQ(got, 77);
        }
}

TEST(WsPropPrintLayout, AnchorsAndMargins) {
    struct Case {
        std::int32_t imageW, imageH, imgW, imgH;
        double margin;
        PrintAnchor anchor;
        PrintRect src, dest;
    };
    const Case cases[] = {
        // "Actual" of 100 x 80 pixels: 500 x 400 dots.
        {100, 80, 500, 400, 0.5, PrintAnchor::LeftTop, {0, 0, 100, 80}, {0, 0, 500, 400}},
        {100, 80, 500, 400, 0.5, PrintAnchor::Center, {0, 0, 100, 80}, {175, 350, 675, 750}},
        {100, 80, 500, 400, 0.5, PrintAnchor::RightBottom, {0, 0, 100, 80}, {350, 700, 850, 1100}},
        {100, 80, 500, 400, 0.5, PrintAnchor::RightTop, {0, 0, 100, 80}, {350, 0, 850, 400}},
        {100, 80, 500, 400, 0.5, PrintAnchor::LeftBottom, {0, 0, 100, 80}, {0, 700, 500, 1100}},
        // Margins of 1.5 cm start 1.0 cm (39 dots) inside the printable area.
        {100, 80, 500, 400, 1.5, PrintAnchor::LeftTop, {0, 0, 100, 80}, {39, 39, 539, 439}},
        {100, 80, 500, 400, 1.5, PrintAnchor::Center, {0, 0, 100, 80}, {174, 349, 674, 749}},
        {100, 80, 500, 400, 1.5, PrintAnchor::RightBottom, {0, 0, 100, 80}, {311, 661, 811, 1061}},
        // Below 0.5 cm counts as 0.5.
        {100, 80, 500, 400, 0.1, PrintAnchor::LeftTop, {0, 0, 100, 80}, {0, 0, 500, 400}},
        // 2000 dots wide on an 850-dot frame: cut away from the anchor,
        // destination clamped to the margins.
        {200, 100, 2000, 1000, 0.5, PrintAnchor::LeftTop, {0, 0, 85, 100}, {0, 0, 850, 1000}},
        {200, 100, 2000, 1000, 0.5, PrintAnchor::RightTop, {115, 0, 200, 100}, {0, 0, 850, 1000}},
        {200, 100, 2000, 1000, 0.5, PrintAnchor::Center, {57, 0, 143, 100}, {0, 50, 850, 1050}},
        {100, 300, 500, 1500, 0.5, PrintAnchor::LeftBottom, {0, 80, 100, 300}, {0, 0, 500, 1100}},
    };
    for (const Case& c : cases) {
        PrintPlacement p;
        PrintMargins m{c.margin, c.margin, c.margin, c.margin};
        ASSERT_EQ(PlacePrintImage(c.imageW, c.imageH, c.imgW, c.imgH, kPage, m, c.anchor, &p), 0);
        EXPECT_EQ(p.src, c.src) << "anchor " << static_cast<int>(c.anchor) << " margin " << c.margin << " src "
                                << p.src.left << "," << p.src.top << "," << p.src.right << "," << p.src.bottom;
        EXPECT_EQ(p.dest, c.dest) << "anchor " << static_cast<int>(c.anchor) << " margin " << c.margin << " dest "
                                  << p.dest.left << "," << p.dest.top << "," << p.dest.right << ","
                                  << p.dest.bottom;
    }
}

TEST(WsPropPrintLayout, NothingToPrintOrNoPage) {
    PrintPlacement p;
    p.dest = {1, 2, 3, 4};
    const PrintPlacement before = p;
    EXPECT_EQ(PlacePrintImage(0, 0, 0, 0, kPage, {}, PrintAnchor::Center, &p), kPrintNoImage);
    EXPECT_EQ(PlacePrintImage(100, 80, 0, 400, kPage, {}, PrintAnchor::LeftTop, &p), kPrintNoImage);
    EXPECT_EQ(PlacePrintImage(100, 80, 500, 400, PrintPage{0, 0, 0}, {}, PrintAnchor::Center, &p), kPrintNoPrinter);
    EXPECT_EQ(p.dest, before.dest);
}

TEST(WsPropPrintLayout, FullPage) {
    std::int32_t w = 500, h = 400;
    PrintFullPage(850, 1100, 0.8, true, &w, &h);
    EXPECT_EQ(w, 850);
    EXPECT_EQ(h, 680);
    w = 500, h = 400;
    PrintFullPage(850, 1100, 0.8, false, &w, &h);
    EXPECT_EQ(h, 1100);
    w = 400, h = 500;
    PrintFullPage(850, 1100, 1.25, true, &w, &h);
    EXPECT_EQ(w, 880);
    EXPECT_EQ(h, 1100);
}

}  // namespace
