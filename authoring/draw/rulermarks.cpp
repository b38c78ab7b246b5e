// The ruler's mark list; see rulermarks.h.
//
// The positions are computed in 64 bits (and the tick sums in 128): a page
// far from the origin must not wrap into the strip.
#include "authoring/draw/rulermarks.h"

#include <algorithm>

#include "authoring/draw/drawmath.h"

namespace {

int ClampInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

struct Painter {
  const TRulerParams& p;
  const TDrawRect& R;
  bool horizontal;
  int a, b;  // R along
  TRulerMarks out;

  // Step 3 of the paint: an area [lo, hi) along, filled and framed by the
  // border style.
  void Area(int64_t lo, int64_t hi, TRulerColor color) {
    const bool single = p.BorderStyle == TRulerBorderStyle::bsSingle;
    if (p.Transparent && !single) return;
    // Off-strip parts are never seen; clamping keeps the rectangle's size
    // within integers while its edges stay outside the strip.
    TRulerArea area{};
    area.lo = ClampInt(std::clamp<int64_t>(lo, int64_t{a} - 1, int64_t{b} + 1));
    area.hi = ClampInt(std::clamp<int64_t>(hi, int64_t{a} - 1, int64_t{b} + 1));
    area.color = color;
    area.rect =
        horizontal ? TDrawRect{area.lo, R.top, area.hi, R.bottom} : TDrawRect{R.left, area.lo, R.right, area.hi};
    if (single && !p.Ctl3D) {
      if (area.rect.right < R.right) ++area.rect.right;
      if (area.rect.bottom < R.bottom) ++area.rect.bottom;
    }
    area.filled = !p.Transparent;
    if (!single) {
      area.pen = color;
      area.inner = false;
    } else {
      area.inner = p.Ctl3D;
      if (p.Ctl3D && color == TRulerColor::BtnFace) {
        area.pen = TRulerColor::BtnHighlight;
        area.innerColor = TRulerColor::BtnShadow;
      } else {
        area.pen = TRulerColor::WindowFrame;
        area.innerColor = TRulerColor::BtnFace;
      }
    }
    out.areas.push_back(area);
  }
};

}  // namespace

int64_t RulerPixel(const TRulerParams& p, int64_t v) {
  return MulDiv64(v - p.BaseOrigin, p.pixelExtent, p.baseExtent) + p.PixelOrigin;
}

TRulerMarks RulerMarks(const TRulerParams& p, const TDrawRect& R, const TRulerTextWidth& textWidth) {
  const bool horizontal = p.Kind == rbHorizontal;
  Painter painter{p, R, horizontal, horizontal ? R.left : R.top, horizontal ? R.right : R.bottom, {}};
  const int64_t a = painter.a, b = painter.b;

  // 1. The page's edges in pixels.
  int64_t start = RulerPixel(p, 0);
  int64_t lo = p.Min == INT_MIN ? INT_MIN : RulerPixel(p, p.Min);
  int64_t hi = p.Max == INT_MAX ? INT_MAX : RulerPixel(p, p.Max);
  int64_t end = (p.Size < 0 || p.Size == INT_MAX) ? INT_MAX : RulerPixel(p, p.Size);
  int64_t savedStart = start, savedEnd = end;

  // 2. Shade before the origin, the left margin, past the size, the right
  // margin, then the page.
  if (a < start)
    painter.Area(a, start, TRulerColor::BtnShadow);
  else
    start = a;
  if (start < lo)
    painter.Area(start, lo, TRulerColor::BtnFace);
  else
    lo = start;
  if (end < b)
    painter.Area(end, b, TRulerColor::BtnShadow);
  else
    end = b;
  if (hi < end)
    painter.Area(hi, end, TRulerColor::BtnFace);
  else
    hi = end;
  if (lo < hi) painter.Area(lo, hi, TRulerColor::Page);

  // 4. A 3-D border takes the last pixel.
  if (p.Ctl3D && p.BorderStyle == TRulerBorderStyle::bsSingle) {
    --end;
    --savedEnd;
  }
  TDrawRect clip = R;
  if (horizontal) {
    clip.left = ClampInt(start);
    clip.right = ClampInt(end);
  } else {
    clip.top = ClampInt(start);
    clip.bottom = ClampInt(end);
  }

  TRulerMarks out = std::move(painter.out);
  // A scale needs positive extents: with none the positions below would not
  // advance and the loop would never end.
  if (p.scaleExtent <= 0 || p.scalePixelExtent <= 0 || p.ScaleDivision <= 0 || p.ScaleInterval <= 0 || p.ScaleUnit <= 0)
    return out;

  // 5. Where the numbers go across.
  const int labelY = 4 - p.labelTop;
  const int off = p.labelTop + p.digitHeight / 2;
  const int64_t halfInterval = p.ScaleInterval / 2;

  // 6. The scale origin's pixel, with what its rounding left over carried
  // into the scale.
  const int64_t s0 = RulerPixel(p, p.ScaleOrigin);
  const int64_t rem = (int64_t{p.ScaleOrigin} - p.BaseOrigin) * p.pixelExtent - (s0 - p.PixelOrigin) * p.baseExtent;
  const int64_t adj = MulDiv64(rem, p.scaleExtent, p.baseExtent);

  // 7. The first scale value at or before the strip's start.
  int64_t v = MulDiv64(start - s0, p.scaleExtent, p.scalePixelExtent);
  v = v / p.ScaleDivision * p.ScaleDivision;

  // 8. One mark per division up to the end.
  for (;; v += p.ScaleDivision) {
    __int128 n = static_cast<__int128>(p.scalePixelExtent) * v + adj;
    n += n >= 0 ? p.scaleExtent / 2 : -(p.scaleExtent / 2);
    const int64_t pos = static_cast<int64_t>(n / p.scaleExtent) + s0;
    if (pos >= end) break;
    if (pos <= start) continue;
    if (v % p.ScaleInterval != 0) {
      const bool half = halfInterval > 0 && v % halfInterval == 0;
      out.ticks.push_back({ClampInt(pos), half ? 5 : 6, half ? 10 : 8, v});
      continue;
    }
    const int64_t shown = v / p.ScaleUnit;
    const std::string text = std::to_string(shown < 0 ? -static_cast<uint64_t>(shown) : static_cast<uint64_t>(shown));
    const int w = textWidth(text);
    TRulerLabel label{text, 0, 0, ClampInt(pos), v, false, clip};
    int64_t before, after, moveTo;
    if (horizontal) {
      const int h = w / 2;
      before = pos - h;
      after = pos + h;
      label.x = ClampInt(pos - h);
      label.y = labelY;
      moveTo = pos + h;
    } else {
      const int h = (w + 1) / 2;
      before = pos - off;
      after = pos + off;
      label.x = 7 - h;
      label.y = ClampInt(pos - off);
      moveTo = pos + off - p.labelTop;
    }
    if (before > start && after < end) {
      out.labels.push_back(label);
    } else if (before > savedStart && after < savedEnd) {
      // It sticks out of the strip but not past the ruler's own ends: show
      // the part inside.
      label.clipped = true;
      out.labels.push_back(label);
    } else {
      continue;  // left out; the ticks under it stay
    }
    start = moveTo;
  }
  return out;
}
