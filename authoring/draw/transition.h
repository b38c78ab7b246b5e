// Picture transitions: PlayTransition reveals a new picture on the visible
// canvas block by block in one of 37 patterns, or all at once, as the effect
// number chooses. The slide show calls it for every picture it shows and the
// slide-show options preview it on a sample.
//
// The routine only computes the order of the copies; the source says where
// the picture lies and the destination does the copying, so the same orders
// drive the screen (a QImage copied into a widget's backing pixmap, see
// authoring/ui/transitioncanvas.h) and the tests (a recorder).
#pragma once
#include <cstdint>

#include "authoring/draw/drawtypes.h"
#include "authoring/draw/transitionrandom.h"

class TTransitionSource {
 public:
  virtual ~TTransitionSource() = default;
  // The clip box of the canvas that holds the new picture.
  virtual TDrawRect ClipBox() const = 0;
};

class TTransitionDestination {
 public:
  virtual ~TTransitionDestination() = default;
  // Copies rect of the source onto the same rect of the destination. A rect
  // may reach one pixel past the picture; the destination clips it.
  virtual void CopyBlock(const TDrawRect& rect) = 0;
  // Copies the source's strip `from` onto the destination's strip `to`
  // (both full width), stretching when their heights differ.
  virtual void CopyStrip(const TDrawRect& from, const TDrawRect& to) = 0;
};

// Draws effect `effect` synchronously, with blocks of blockSize pixels: the
// block size is the only speed control, there is no pause. Effects 34 and
// 35 take their indexes from random. Effect 0 and the unused numbers 15,
// 16, 17 and 39 are one whole copy; numbers above 41 draw nothing; so do a
// clip box without area and a block size of 0. Every other effect ends with
// the whole picture on the destination.
void PlayTransition(uint8_t effect, const TTransitionSource& source, TTransitionDestination& destination,
                    uint8_t blockSize, TTransitionRandom& random);

// The effect's name (the hint of its button in the options dialog) and the
// dialog page that holds it; nullptr for numbers not in use.
struct TTransitionEffectInfo {
  const char* name;
  const char* page;
};
const TTransitionEffectInfo* TransitionEffectInfo(uint8_t effect);
