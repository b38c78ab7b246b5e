// What a ruler draws, as a list: the shaded areas of its strip, the ticks
// and the numbers with their places. The ruler control (authoring/ui/ruler.h)
// paints this list; computing it apart from the screen lets the exact marks
// be checked with a fixed-width fake font.
//
// A ruler maps two number lines onto its pixels: base values (the page, its
// margins and size) and scale values (ticks and numbers). Along means x for
// a horizontal ruler and y for a vertical one; across is the other axis.
#pragma once
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "authoring/draw/drawtypes.h"

enum TRulerKind { rbHorizontal, rbVertical };
// Scoped: the class library's other border styles use the same names.
enum class TRulerBorderStyle { bsNone, bsSingle };

// The colours a ruler paints with; the control maps them onto its palette
// (Page is its own Color).
enum class TRulerColor : uint8_t { BtnShadow, BtnFace, Page, BtnHighlight, WindowFrame };

// The ruler's properties as the drawing uses them, with the effective
// extents (what remains of a 0 extent once the pixels per inch are known).
struct TRulerParams {
  int BaseOrigin = 0;
  int Max = INT_MAX;  // INT_MAX: no right or bottom margin
  int Min = 0;        // INT_MIN: no left or top margin
  int PixelOrigin = 0;
  int ScaleDivision = 25;
  int ScaleInterval = 100;
  int ScaleOrigin = 0;
  int ScaleUnit = 100;
  int Size = -1;  // negative or INT_MAX: unlimited
  int baseExtent = 254;
  int pixelExtent = 96;
  int scaleExtent = 254;
  int scalePixelExtent = 96;
  TRulerKind Kind = rbHorizontal;
  TRulerBorderStyle BorderStyle = TRulerBorderStyle::bsSingle;
  bool Ctl3D = true;
  bool Transparent = false;
  int labelTop = 0;     // the font's internal leading
  int digitHeight = 0;  // the font's ascent less its internal leading
};

// One shaded area: [lo, hi) along, the whole strip across.
struct TRulerArea {
  int lo, hi;
  TRulerColor color;
  TDrawRect rect;  // the rectangle drawn, outline included
  bool filled;     // false: a clear brush (transparent ruler with a border)
  TRulerColor pen;
  bool inner;  // the right and bottom edges drawn again in innerColor
  TRulerColor innerColor;
};

// A tick across from `from` to `to` (exclusive) at `pos` along.
struct TRulerTick {
  int pos, from, to;
  int64_t value;
};

// A number drawn with its top-left corner at (x, y); a clipped one is drawn
// clipped to `clip`.
struct TRulerLabel {
  std::string text;
  int x, y;
  int pos;
  int64_t value;
  bool clipped;
  TDrawRect clip;
};

struct TRulerMarks {
  std::vector<TRulerArea> areas;
  std::vector<TRulerTick> ticks;
  std::vector<TRulerLabel> labels;
};

using TRulerTextWidth = std::function<int(const std::string&)>;

// The pixel of base value v.
int64_t RulerPixel(const TRulerParams& p, int64_t v);

// The marks of a ruler whose client rectangle is `client`; textWidth
// measures a number in the ruler's font. Extents of 0 or less draw the
// areas only: no scale can be laid over them.
TRulerMarks RulerMarks(const TRulerParams& p, const TDrawRect& client, const TRulerTextWidth& textWidth);
