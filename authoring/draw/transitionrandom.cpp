// The seeded random source; see transitionrandom.h.
#include "authoring/draw/transitionrandom.h"

int TSeededTransitionRandom::Next(int bound) {
  if (bound <= 1) return 0;
  // Draws beyond the last whole multiple of bound are thrown back, so every
  // index is equally likely and the sequence is the same on every library
  // (std::uniform_int_distribution may differ between implementations).
  const uint64_t range = uint64_t{1} << 32;
  const uint64_t limit = range - range % static_cast<uint64_t>(bound);
  uint64_t x;
  do {
    x = engine_();
  } while (x >= limit);
  return static_cast<int>(x % static_cast<uint64_t>(bound));
}
