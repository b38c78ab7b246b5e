// Scaled division and half-to-even rounding; see drawmath.h.
#include "authoring/draw/drawmath.h"

#include <cmath>
#include <limits>

namespace {

// |a*b| + |c|/2 divided by |c|, the sign put back afterwards: this is what
// makes halves round away from zero for every sign combination.
__int128 RoundedQuotient(__int128 a, __int128 b, __int128 c) {
  bool negative = (a < 0) != (b < 0);
  if (c < 0) {
    negative = !negative;
    c = -c;
  }
  __int128 p = a * b;
  if (p < 0) p = -p;
  __int128 q = (p + c / 2) / c;
  return negative ? -q : q;
}

}  // namespace

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  __int128 q = RoundedQuotient(a, b, c);
  if (q > std::numeric_limits<int>::max() || q < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(q);
}

int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return -1;
  // |a*b| < 2^126 always fits; only the quotient may pass 64 bits.
  __int128 q = RoundedQuotient(a, b, c);
  if (q > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (q < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(q);
}

int RoundHalfEven(double x) {
  // floor() is exact and does not depend on the rounding mode; the
  // comparison with one half decides the rest.
  double f = std::floor(x);
  double diff = x - f;
  double r = f;
  if (diff > 0.5) {
    r = f + 1;
  } else if (diff == 0.5) {
    r = std::fmod(f, 2.0) == 0 ? f : f + 1;
  }
  // Out-of-range values (and NaN) would make the conversion undefined.
  if (!(r >= std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (!(r <= std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(r);
}
