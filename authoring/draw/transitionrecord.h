// A transition destination that only records what it is asked to copy, in
// order: the tests compare block orders with it, and a caller can replay a
// recorded transition later.
#pragma once
#include <vector>

#include "authoring/draw/transition.h"

class TTransitionRecorder : public TTransitionDestination {
 public:
  struct Copy {
    bool strip;  // a row-strip copy (from may differ from to)
    TRect from;
    TRect to;
    friend bool operator==(const Copy&, const Copy&) = default;
  };

  void CopyBlock(const TRect& rect) override { copies.push_back({false, rect, rect}); }
  void CopyStrip(const TRect& from, const TRect& to) override { copies.push_back({true, from, to}); }

  std::vector<Copy> copies;
};
