// The rectangle the drawing computations speak in: left and top inclusive,
// right and bottom exclusive, as the copies and fills of the authoring
// tool's controls were first written. Plain integers, so that the block
// orders, ruler marks and gradient bands are computed and compared without
// a screen.
#pragma once

struct TDrawRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  friend bool operator==(const TDrawRect&, const TDrawRect&) = default;
};
