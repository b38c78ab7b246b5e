// The ruler's mark list: the default metric ruler, the timeline's seconds,
// the shading of the page, the clipped-label rule and the border styles.
#include "authoring/draw/rulermarks.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

// A fixed-width fake font: every digit `digit` pixels wide, internal
// leading 2, digits 8 high.
TRulerTextWidth Font(int digit = 6) {
  return [digit](const std::string& s) { return digit * static_cast<int>(s.size()); };
}
TRulerParams Params() {
  TRulerParams p;
  p.labelTop = 2;
  p.digitHeight = 8;
  return p;
}

using Tick = std::tuple<int, int, int>;  // pos, from, to
std::vector<Tick> Ticks(const TRulerMarks& m) {
  std::vector<Tick> out;
  for (const auto& t : m.ticks) out.push_back({t.pos, t.from, t.to});
  return out;
}
using Label = std::tuple<std::string, int, int, bool>;  // text, x, y, clipped
std::vector<Label> Labels(const TRulerMarks& m) {
  std::vector<Label> out;
  for (const auto& l : m.labels) out.push_back({l.text, l.x, l.y, l.clipped});
  return out;
}

TEST(CbDrawRulerMarks, DefaultRulerAtNinetySixPixelsPerInch) {
  // Tenths of a millimetre: a number per centimetre (37.8 pixels), a half
  // tick every 5 mm, small ticks every 2.5 mm.
  TRulerMarks m = RulerMarks(Params(), TDrawRect{0, 0, 121, 15}, Font());
  ASSERT_EQ(m.areas.size(), 1u);
  EXPECT_EQ(m.areas[0].lo, 0);
  EXPECT_EQ(m.areas[0].hi, 121);
  EXPECT_EQ(m.areas[0].color, TRulerColor::Page);
  EXPECT_EQ(m.areas[0].pen, TRulerColor::WindowFrame);
  EXPECT_TRUE(m.areas[0].inner);
  EXPECT_EQ(Ticks(m), (std::vector<Tick>{{9, 6, 8},
                                         {19, 5, 10},
                                         {28, 6, 8},
                                         {47, 6, 8},
                                         {57, 5, 10},
                                         {66, 6, 8},
                                         {85, 6, 8},
                                         {94, 5, 10},
                                         {104, 6, 8}}));
  // Centred on 38, 76 and 113; y = 4 - internal leading.
  EXPECT_EQ(Labels(m), (std::vector<Label>{{"1", 35, 2, false}, {"2", 73, 2, false}, {"3", 110, 2, false}}));
}

TEST(CbDrawRulerMarks, TimelineSecondsEveryFortyPixels) {
  TRulerParams p = Params();
  p.Max = 0;
  p.scaleExtent = 180;
  p.scalePixelExtent = 120;
  p.ScaleDivision = 10;
  p.ScaleInterval = 60;
  p.ScaleUnit = 30;
  TRulerMarks m = RulerMarks(p, TDrawRect{0, 0, 500, 15}, Font());

  // Max 0: no page, the whole strip right of the origin is button face.
  ASSERT_EQ(m.areas.size(), 1u);
  EXPECT_EQ(m.areas[0].color, TRulerColor::BtnFace);
  EXPECT_EQ(m.areas[0].lo, 0);
  EXPECT_EQ(m.areas[0].hi, 500);
  EXPECT_EQ(m.areas[0].pen, TRulerColor::BtnHighlight);
  EXPECT_EQ(m.areas[0].innerColor, TRulerColor::BtnShadow);

  // Numbers 2, 4, 6 ... every 40 pixels; none at the first pixel.
  ASSERT_EQ(m.labels.size(), 12u);
  for (size_t k = 0; k < m.labels.size(); ++k) {
    const int n = static_cast<int>(k) + 1;
    EXPECT_EQ(m.labels[k].pos, 40 * n);
    EXPECT_EQ(m.labels[k].text, std::to_string(2 * n));
    EXPECT_FALSE(m.labels[k].clipped);
  }
  // Half ticks midway between numbers, small ticks 6 or 7 pixels apart.
  int last = 0;
  for (const auto& t : m.ticks) {
    if (t.from == 5) {
      EXPECT_EQ(t.pos % 40, 20) << t.pos;
    } else {
      EXPECT_EQ(t.from, 6);
      EXPECT_EQ(t.to, 8);
    }
    if (t.pos % 40 != 7) {
      EXPECT_TRUE(t.pos - last == 6 || t.pos - last == 7) << t.pos;
    }
    last = t.pos;
    if (t.pos % 40 == 0) ADD_FAILURE() << "tick under a number at " << t.pos;
  }
  EXPECT_EQ(m.ticks.front().pos, 7);
  EXPECT_EQ(m.ticks.size(), 12u * 5u + 2u);  // 474..499 holds two more
}

TEST(CbDrawRulerMarks, LabelsThatDoNotFitAreClippedOrLeftOut) {
  // Digits 20 pixels wide: "3" at 113 reaches 123, past the strip's last
  // pixel but not past the unlimited page, so it is drawn clipped.
  TRulerMarks wide = RulerMarks(Params(), TDrawRect{0, 0, 121, 15}, Font(20));
  ASSERT_EQ(wide.labels.size(), 3u);
  EXPECT_FALSE(wide.labels[1].clipped);
  EXPECT_TRUE(wide.labels[2].clipped);
  EXPECT_EQ(wide.labels[2].clip, (TDrawRect{0, 0, 120, 15}));

  // A page of 312 base units ends at pixel 118: the same label sticks out of
  // the page itself and is left out.
  TRulerParams sized = Params();
  sized.Size = 312;
  sized.ScaleDivision = 5;
  TRulerMarks m = RulerMarks(sized, TDrawRect{0, 0, 121, 15}, Font(20));
  ASSERT_EQ(m.labels.size(), 2u);
  ASSERT_EQ(m.areas.size(), 2u);
  EXPECT_EQ(m.areas[0].color, TRulerColor::BtnShadow);
  EXPECT_EQ(m.areas[0].lo, 118);
  EXPECT_EQ(m.areas[1].color, TRulerColor::Page);
  EXPECT_EQ(m.areas[1].hi, 118);
  // Left out, it does not move the start: the tick under it (5 units on,
  // at 115) is drawn.
  EXPECT_EQ(m.ticks.back().pos, 115);
  EXPECT_EQ(m.ticks.back().value, 305);

  // The origin scrolled 30 pixels to the left: "1" at 8 starts left of the
  // strip but right of the origin's own pixel, so it is drawn clipped, and
  // the shadow before the origin is gone.
  TRulerParams scrolled = Params();
  scrolled.PixelOrigin = -30;
  TRulerMarks s = RulerMarks(scrolled, TDrawRect{0, 0, 121, 15}, Font(20));
  ASSERT_FALSE(s.labels.empty());
  EXPECT_EQ(s.labels[0].text, "1");
  EXPECT_EQ(s.labels[0].pos, 8);
  EXPECT_TRUE(s.labels[0].clipped);
  EXPECT_EQ(s.areas.size(), 1u);
}

TEST(CbDrawRulerMarks, NegativeValuesShowTheirMagnitude) {
  TRulerParams p = Params();
  p.ScaleOrigin = 500;  // scale 0 at pixel 189
  TRulerMarks m = RulerMarks(p, TDrawRect{0, 0, 300, 15}, Font());
  std::vector<std::string> texts;
  for (const auto& l : m.labels) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"4", "3", "2", "1", "0", "1", "2"}));
  EXPECT_EQ(m.labels[4].pos, 189);
}

TEST(CbDrawRulerMarks, VerticalRulerPlacesNumbersAcross) {
  TRulerParams p = Params();
  p.Kind = rbVertical;
  TRulerMarks m = RulerMarks(p, TDrawRect{0, 0, 15, 121}, Font());
  ASSERT_EQ(m.areas.size(), 1u);
  EXPECT_EQ(m.areas[0].rect, (TDrawRect{0, 0, 15, 121}));
  // x = 7 - (w + 1) / 2, y = pos - (internal leading + digit height / 2).
  ASSERT_EQ(m.labels.size(), 3u);
  EXPECT_EQ(Labels(m)[0], (Label{"1", 4, 32, false}));
  EXPECT_EQ(m.ticks.front().pos, 9);
  EXPECT_EQ(m.ticks.front().from, 6);
}

TEST(CbDrawRulerMarks, AreasFollowTheBorderStyle) {
  struct Case {
    TRulerBorderStyle border;
    bool ctl3D, transparent;
    size_t areas;
    bool filled;
    int right;  // of the first area's rectangle
    TRulerColor pen;
    bool inner;
  } cases[] = {
      {TRulerBorderStyle::bsSingle, true, false, 2, true, 40, TRulerColor::WindowFrame, true},
      {TRulerBorderStyle::bsSingle, false, false, 2, true, 41, TRulerColor::WindowFrame, false},  // edges overlap
      {TRulerBorderStyle::bsSingle, false, true, 2, false, 41, TRulerColor::WindowFrame, false},
      {TRulerBorderStyle::bsNone, true, false, 2, true, 40, TRulerColor::BtnShadow, false},
      {TRulerBorderStyle::bsNone, true, true, 0, false, 0, TRulerColor::BtnShadow, false},  // nothing to fill or frame
  };
  for (const Case& c : cases) {
    TRulerParams p = Params();
    p.BorderStyle = c.border;
    p.Ctl3D = c.ctl3D;
    p.Transparent = c.transparent;
    p.PixelOrigin = 40;  // shadow [0, 40) before the origin
    TRulerMarks m = RulerMarks(p, TDrawRect{0, 0, 121, 15}, Font());
    ASSERT_EQ(m.areas.size(), c.areas);
    if (c.areas == 0) continue;
    EXPECT_EQ(m.areas[0].color, TRulerColor::BtnShadow);
    EXPECT_EQ(m.areas[0].filled, c.filled);
    EXPECT_EQ(m.areas[0].rect.right, c.right);
    EXPECT_EQ(m.areas[0].pen, c.pen);
    EXPECT_EQ(m.areas[0].inner, c.inner);
    // The page's right edge lies on the strip's: it never grows.
    EXPECT_EQ(m.areas[1].rect.right, 121);
  }
}

TEST(CbDrawRulerMarks, ExtentsWithoutAScaleDrawTheAreasOnly) {
  for (int e : {0, -180}) {
    TRulerParams p = Params();
    p.scaleExtent = e;
    TRulerMarks m = RulerMarks(p, TDrawRect{0, 0, 121, 15}, Font());
    EXPECT_EQ(m.areas.size(), 1u);
    EXPECT_TRUE(m.ticks.empty() && m.labels.empty());
    p = Params();
    p.scalePixelExtent = e;
    p.baseExtent = e;
    m = RulerMarks(p, TDrawRect{0, 0, 121, 15}, Font());
    EXPECT_TRUE(m.ticks.empty() && m.labels.empty());
  }
}

}  // namespace
