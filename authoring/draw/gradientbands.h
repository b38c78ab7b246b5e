// The bands of a banded colour gradient: N rectangles from one edge of the
// control to the other, each in one colour, stepping from a start colour to
// an end colour. The gradient control (authoring/ui/gfvcl.h) fills them; the
// list itself is plain arithmetic and is checked without a screen.
#pragma once
#include <cstdint>
#include <vector>

#include "authoring/draw/drawtypes.h"

enum TFillDirection { fdTopToBottom, fdBottomToTop, fdLeftToRight, fdRightToLeft };

struct TGradientBand {
  TDrawRect rect;
  uint32_t rgb;  // 0xRRGGBB
};

// The N bands of a width x height control (N is taken within 1..255).
// Band i spans MulDiv(i, extent, N) to MulDiv(i + 1, extent, N) from the top
// or the left; its colour bytes are the start's plus MulDiv(i, delta, N - 1).
// The reverse directions start from the end colour.
std::vector<TGradientBand> GradientBands(uint32_t beginRgb, uint32_t endRgb, TFillDirection direction,
                                         int numberOfColors, int width, int height);
