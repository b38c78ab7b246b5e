// The slide-show options' reset and the random effect pick.
#include "authoring/model/slideoptions.h"

#include <algorithm>
#include <climits>

void ResetSlideShowOptions(TSlideShowOptions& options) {
  options.Effect = 0;
  options.Speed = 5;
  options.IntervalTime = 3;
  options.ChangeOption = kChangeAutomatic;
}

int TransitionBlockSize(int effect, int speed) { return effect == 35 ? speed + 2 : speed; }

int PickRandomEffect(TTransitionRandom& random) {
  // Next(42) is taken to give 0 to 41. A draw of 16 returns 14 and a draw of 39 returns 40, while
  // 41 passes through unchanged.
  int e = random.Next(42);
  if (e == 39) return 40;
  if (e >= 15 && e <= 17) return 14;
  return e;
}

int IntervalMilliseconds(int seconds) {
  // The product is formed in 64 bits because 2147484 seconds already exceeds an int in
  // milliseconds.
  const long long ms = static_cast<long long>(seconds) * 1000;
  return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}
