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
    TDrawRect from;
    TDrawRect to;
    friend bool operator==(const Copy&, const Copy&) = default;
  };

  void CopyBlock(const TDrawRect& rect) override { copies.push_back({false, rect, rect}); }
  void CopyStrip(const TDrawRect& from, const TDrawRect& to) override { copies.push_back({true, from, to}); }

  std::vector<Copy> copies;
};
