// The block orders of the picture transitions; see transition.h.
//
// The picture is cut into C columns and R rows of bs-pixel blocks, numbered
// from 1. The grid is laid over one pixel more than the clip box in each
// direction (W = right - left + 1), so the last blocks may reach past the
// picture; the destination clips them.
#include "authoring/draw/transition.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "authoring/draw/drawmath.h"

namespace {

// Column and row numbers are 16-bit values; a grid beyond them (a picture
// more than 65535 blocks across) is shown in one copy instead of wrapping.
// So is a grid of more blocks than the random and band effects can keep a
// list of (a quarter of a billion blocks would be a canvas of 16000 by
// 16000 pixels at block size 1).
constexpr int64_t kMaxLines = 65535;
constexpr int64_t kMaxBlocks = int64_t{1} << 28;

class Grid {
 public:
  Grid(TTransitionDestination& dst, const TDrawRect& box, int bs, int W, int H)
      : dst_(dst), left_(box.left), top_(box.top), bs_(bs), W_(W), H_(H), C((W + bs - 1) / bs), R((H + bs - 1) / bs) {}

  // Copies block (c, r); a block outside the grid covers no pixel of the
  // picture and is not sent.
  void Block(int c, int r) {
    if (c < 1 || c > C || r < 1 || r > R) return;
    if (!copied_.empty()) copied_[static_cast<size_t>(r - 1) * C + (c - 1)] = true;
    dst_.CopyBlock(TDrawRect{left_ + (c - 1) * bs_, top_ + (r - 1) * bs_, left_ + std::min(c * bs_, W_),
                             top_ + std::min(r * bs_, H_)});
  }
  void Column(int c) {
    for (int r = 1; r <= R; ++r) Block(c, r);
  }
  void Row(int r) {
    for (int c = 1; c <= C; ++c) Block(c, r);
  }
  TDrawRect Strip(int r) const {
    return TDrawRect{left_, top_ + (r - 1) * bs_, left_ + W_, top_ + std::min(r * bs_, H_)};
  }
  void CopyStrip(int from, int to) { dst_.CopyStrip(Strip(from), Strip(to)); }

  bool Inside(int c, int r) const { return c >= 1 && c <= C && r >= 1 && r <= R; }
  // A walk copies at its head and then steps one row down and dc columns
  // sideways until the position leaves the grid. The head itself may lie
  // just off the grid (a sweep that has reached a narrow grid's edge); its
  // walk then enters the grid on the next step, which is what reveals the
  // edge column of a grid one block wide.
  void Walk(int c, int r, int dc) {
    do {
      Block(c, r);
      c += dc;
      ++r;
    } while (Inside(c, r));
  }

  // The band effects remember what they copied so that they can reveal the
  // blocks their bands leave out.
  void TrackCopies() { copied_.assign(static_cast<size_t>(C) * R, false); }
  void CopyRemaining() {
    std::vector<bool> done = std::move(copied_);
    copied_.clear();
    for (int r = 1; r <= R; ++r)
      for (int c = 1; c <= C; ++c)
        if (!done[static_cast<size_t>(r - 1) * C + (c - 1)]) Block(c, r);
  }

 private:
  TTransitionDestination& dst_;
  int left_, top_, bs_, W_, H_;
  std::vector<bool> copied_;

 public:
  const int C, R;
};

struct Pos {
  int c, r;
};

// The head positions of the four corner sweeps, one position per step.
std::vector<Pos> SweepTLBR(const Grid& g) {  // effect 18
  std::vector<Pos> h;
  for (int c = 1; c <= g.C; ++c) h.push_back({c, 1});
  for (int r = 2; r <= g.R; ++r) h.push_back({g.C, r});
  return h;
}
std::vector<Pos> SweepBLTR(const Grid& g) {  // effect 19
  std::vector<Pos> h;
  for (int r = g.R; r >= 1; --r) h.push_back({1, r});
  for (int c = 2; c <= g.C; ++c) h.push_back({c, 1});
  return h;
}
std::vector<Pos> SweepTRBL(const Grid& g) {  // effect 20
  std::vector<Pos> h;
  for (int c = g.C; c >= 1; --c) h.push_back({c, 1});
  for (int r = 2; r <= g.R; ++r) h.push_back({1, r});
  return h;
}
std::vector<Pos> SweepBRTL(const Grid& g) {  // effect 21
  std::vector<Pos> h;
  for (int r = g.R; r >= 1; --r) h.push_back({g.C, r});
  for (int c = g.C - 1; c >= 1; --c) h.push_back({c, 1});
  return h;
}

void Sweep(Grid& g, const std::vector<Pos>& heads, int dc) {
  for (const Pos& p : heads) g.Walk(p.c, p.r, dc);
}
// Two sweeps of the same length in lock step.
void DoubleSweep(Grid& g, const std::vector<Pos>& a, int da, const std::vector<Pos>& b, int db) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    g.Walk(a[i].c, a[i].r, da);
    g.Walk(b[i].c, b[i].r, db);
  }
}

// Effect 24: out from the anti-diagonal of the top-left square.
void DiagonalOutTLBR(Grid& g) {
  const int m = std::min(g.C, g.R);
  Pos a{m + 1, 1}, b{m - 1, 1};
  do {
    if (a.c - 1 < 1)
      a = {1, 1};
    else
      --a.c;
    if (b.c + 1 > g.C) {
      b.c = g.C;
      if (b.r < g.R) ++b.r;
    } else {
      ++b.c;
    }
    g.Walk(a.c, a.r, -1);
    g.Walk(b.c, b.r, -1);
  } while (!(a.c == 1 && a.r == 1) || !(b.c == g.C && b.r == g.R));
}

// Effect 25: the same from the top-right, walking down-right.
void DiagonalOutTRBL(Grid& g) {
  const int m = g.C - std::min(g.C, g.R);
  Pos a{m + 1, 1}, b{m - 1, 1};
  do {
    if (a.c - 1 < 1) {
      a.c = 1;
      if (a.r < g.R) ++a.r;
    } else {
      --a.c;
    }
    if (b.c + 1 > g.C)
      b = {g.C, 1};
    else
      ++b.c;
    g.Walk(a.c, a.r, +1);
    g.Walk(b.c, b.r, +1);
  } while (!(a.c == 1 && a.r == g.R) || !(b.c == g.C && b.r == 1));
}

// Effect 26: four sweeps towards the middle. A and B end their walks at the
// edges of their quarters, C' and D at the edges of the grid.
void DiagonalQuad(Grid& g) {
  const int C = g.C, R = g.R;
  const int hC = RoundHalfEven(C * 0.5), hR = RoundHalfEven(R * 0.5);
  Pos a{0, 1}, b{C, R + 1}, c{C + 1, 1}, d{1, R + 1};
  while (a.c < hC || a.r < hR || b.c > hC || b.r > hR || c.c > hC || c.r < hR || d.c < hC || d.r < hR) {
    if (a.c + 1 > hC) {
      a.c = hC;
      if (a.r < hR) ++a.r;
    } else {
      ++a.c;
    }
    if (b.r - 1 < hR) {
      b.r = hR;
      if (b.c > hC) --b.c;
    } else {
      --b.r;
    }
    if (c.c - 1 < hC) {
      c.c = hC;
      if (c.r < hR) ++c.r;
    } else {
      --c.c;
    }
    if (d.r - 1 < hR) {
      d.r = hR;
      if (d.c < C) ++d.c;
    } else {
      --d.r;
    }
    int x = a.c, y = a.r;
    do g.Block(x--, y++);
    while (!(x < 1 || y > hR || x > hC));
    x = b.c, y = b.r;
    do g.Block(x--, y++);
    while (!(y > R || x < hC || y < hR));
    g.Walk(c.c, c.r, +1);
    g.Walk(d.c, d.r, +1);
  }
}

// Effects 27 to 33 cut the grid into bands; what the bands leave out is
// revealed afterwards in row order.
void Bands(Grid& g, int effect) {
  const int C = g.C, R = g.R;
  const int hC = RoundHalfEven(C * 0.5), hR = RoundHalfEven(R * 0.5);
  const int qC = RoundHalfEven(C * 0.25), qR = RoundHalfEven(R * 0.25);
  const int tR = RoundHalfEven(R / 3.0);
  g.TrackCopies();
  switch (effect) {
    case 27:
      for (int r = 1; r <= R; ++r)
        for (int i = 1; i <= qC; ++i) {
          g.Block(i, r);
          g.Block(qC + i, R + 1 - r);
          g.Block(2 * qC + i, r);
          g.Block(3 * qC + i, R + 1 - r);
        }
      break;
    case 28:
      for (int c = 1; c <= C; ++c)
        for (int i = 1; i <= qR; ++i) {
          g.Block(c, i);
          g.Block(C + 1 - c, qR + i);
          g.Block(c, 2 * qR + i);
          g.Block(C + 1 - c, 3 * qR + i);
        }
      break;
    case 29:
      for (int r = 1; r <= R; ++r)
        for (int i = 1; i <= hC; ++i) {
          g.Block(i, r);
          g.Block(hC + i, R + 1 - r);
        }
      break;
    case 30:
      for (int c = 1; c <= C; ++c)
        for (int i = 1; i <= hR; ++i) {
          g.Block(c, i);
          g.Block(C + 1 - c, hR + i);
        }
      break;
    case 31:
      for (int r = 1; r <= hR + 1; ++r)
        for (int i = 1; i <= hC; ++i) {
          g.Block(i, r);
          g.Block(i, hR + r);
          g.Block(hC + i, R + 1 - r - hR);
          g.Block(hC + i, R + 1 - r);
        }
      break;
    case 32:
      for (int i = 1; i <= hC; ++i)
        for (int r = tR; r <= 2 * tR; ++r) {
          g.Block(hC + 1 - i, r);
          g.Block(hC + i, r);
        }
      for (int k = 1; k <= tR; ++k)
        for (int c = 1; c <= C; ++c) {
          g.Block(c, tR + 1 - k);
          g.Block(c, 2 * tR + k);
        }
      break;
    case 33:
      for (int k = 1; k <= tR; ++k)
        for (int c = 1; c <= C; ++c) {
          g.Block(c, k);
          g.Block(c, R + 1 - k);
        }
      for (int i = 1; i <= hC + 1; ++i)
        for (int r = tR; r <= 2 * tR + 1; ++r) {
          g.Block(i, r);
          g.Block(C + 1 - i, r);
        }
      break;
  }
  g.CopyRemaining();
}

// The item list of the random effects. Picking the k-th remaining item and
// removing it is what the effects do; a Fenwick tree over "still in the
// list" finds the k-th item in log time, so a list of a million blocks does
// not cost a million shifts per pick, and the order of the remaining items
// (hence the meaning of an index) is the list's own.
class RemainingItems {
 public:
  explicit RemainingItems(size_t n) : tree_(n + 1, 0), n_(n), left_(n) {
    for (size_t i = 1; i <= n; ++i) {
      tree_[i] += 1;
      size_t j = i + (i & (~i + 1));
      if (j <= n) tree_[j] += tree_[i];
    }
    top_ = 1;
    while (top_ * 2 <= n_) top_ *= 2;
  }
  size_t Count() const { return left_; }
  // Removes the k-th remaining item (from 0) and answers its place in the
  // list as first built.
  size_t Take(size_t k) {
    size_t pos = 0;
    uint32_t want = static_cast<uint32_t>(k) + 1;
    for (size_t step = top_; step > 0; step /= 2) {
      size_t next = pos + step;
      if (next <= n_ && tree_[next] < want) {
        pos = next;
        want -= tree_[next];
      }
    }
    for (size_t i = pos + 1; i <= n_; i += i & (~i + 1)) tree_[i] -= 1;
    --left_;
    return pos;
  }

 private:
  std::vector<uint32_t> tree_;
  size_t n_, left_, top_ = 1;
};

size_t PickIndex(TTransitionRandom& random, size_t count) {
  const int64_t n = static_cast<int64_t>(count);
  // A source that answers out of range must not read outside the list.
  int64_t k = random.Next(static_cast<int>(n)) % n;
  if (k < 0) k += n;
  return static_cast<size_t>(k);
}

// Effect 34: the C columns then the R rows, revealed in random order.
void RandomLines(Grid& g, TTransitionRandom& random) {
  RemainingItems items(static_cast<size_t>(g.C) + g.R);
  while (items.Count() > 0) {
    size_t item = items.Take(PickIndex(random, items.Count()));
    if (item < static_cast<size_t>(g.C))
      g.Column(static_cast<uint16_t>(item + 1));
    else
      g.Row(static_cast<uint16_t>(item - g.C + 1));
  }
}

// Effect 35: every block, listed column by column, in random order.
void RandomBlocks(Grid& g, TTransitionRandom& random) {
  RemainingItems items(static_cast<size_t>(g.C) * g.R);
  while (items.Count() > 0) {
    size_t item = items.Take(PickIndex(random, items.Count()));
    g.Block(static_cast<uint16_t>(item / g.R + 1), static_cast<uint16_t>(item % g.R + 1));
  }
}

void Effect(Grid& g, int effect, TTransitionRandom& random) {
  const int C = g.C, R = g.R;
  const int hC = RoundHalfEven(C * 0.5), hR = RoundHalfEven(R * 0.5);
  switch (effect) {
    case 1:
      for (int c = 1; c <= C; ++c) g.Column(c);
      break;
    case 2:
      for (int c = C; c >= 1; --c) g.Column(c);
      break;
    case 3:
      for (int r = 1; r <= R; ++r) g.Row(r);
      break;
    case 4:
      for (int r = R; r >= 1; --r) g.Row(r);
      break;
    case 5:
      for (int i = 0; i <= hC; ++i) {
        g.Column(i + 1);
        g.Column(C - i);
      }
      break;
    case 6:
      for (int i = hC; i <= C; ++i) {
        g.Column(i);
        if (C - i > 0) g.Column(C - i);
      }
      break;
    case 7:
      for (int i = 0; i <= hR; ++i) {
        g.Row(i + 1);
        g.Row(R - i);
      }
      break;
    case 8:
      for (int i = hR; i <= R; ++i) {
        g.Row(i);
        if (R - i > 0) g.Row(R - i);
      }
      break;
    case 9:
      for (int c = 1; c <= C; ++c)
        for (int r = 1; r <= R; r += 2) {
          g.Block(c, r);
          if (r < R) g.Block(C + 1 - c, r + 1);
        }
      break;
    case 10:
      for (int r = 1; r <= R; ++r)
        for (int c = 1; c <= C; c += 2) {
          g.Block(c, r);
          if (c < C) g.Block(c + 1, R + 1 - r);
        }
      break;
    case 11:
      for (int p = 1; p <= 2; ++p)
        for (int c = 1; c <= C; ++c)
          for (int r = p; r <= R; r += 2) g.Block(c, r);
      break;
    case 12:
      for (int p = 1; p <= 2; ++p)
        for (int r = 1; r <= R; ++r)
          for (int c = p; c <= C; c += 2) g.Block(c, r);
      break;
    case 13:
      for (int c = 1; c <= C; ++c)
        for (int r = 1; r <= R; r += 2) g.Block(c, r);
      for (int c = C; c >= 1; --c)
        for (int r = 2; r <= R; r += 2) g.Block(c, r);
      break;
    case 14:
      for (int r = 1; r <= R; ++r)
        for (int c = 1; c <= C; c += 2) g.Block(c, r);
      for (int r = R; r >= 1; --r)
        for (int c = 2; c <= C; c += 2) g.Block(c, r);
      break;
    case 18:
      Sweep(g, SweepTLBR(g), -1);
      break;
    case 19:
      Sweep(g, SweepBLTR(g), +1);
      break;
    case 20:
      Sweep(g, SweepTRBL(g), +1);
      break;
    case 21:
      Sweep(g, SweepBRTL(g), -1);
      break;
    case 22:
      DoubleSweep(g, SweepTLBR(g), -1, SweepBRTL(g), -1);
      break;
    case 23:
      DoubleSweep(g, SweepTRBL(g), +1, SweepBLTR(g), +1);
      break;
    case 24:
      DiagonalOutTLBR(g);
      break;
    case 25:
      DiagonalOutTRBL(g);
      break;
    case 26:
      DiagonalQuad(g);
      break;
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
      Bands(g, effect);
      break;
    case 34:
      RandomLines(g, random);
      break;
    case 35:
      RandomBlocks(g, random);
      break;
    case 36:
      for (int p = 0; p <= 1; ++p)
        for (int r = 1; r <= R; ++r)
          for (int c = r % 2 + p; c <= C; c += 2) g.Block(c, r);
      break;
    case 37:
      // The bottom strip runs down over the picture first; the last copy
      // each strip receives is its own.
      for (int k = R; k >= 1; --k)
        for (int j = 1; j <= k; ++j) g.CopyStrip(k, j);
      break;
    case 38: {
      static constexpr Pos kSpray[9] = {{2, 2}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}, {1, 1}};
      for (const Pos& o : kSpray)
        for (int c = o.c; c <= C; c += 3)
          for (int r = o.r; r <= R; r += 3) g.Block(c, r);
      break;
    }
    case 40:
      for (int p = 1; p <= 2; ++p)
        for (int r = p; r <= R; r += 2) {
          if (r % 2 == 1) {
            for (int c = 1; c <= C; ++c) g.Block(c, r);
          } else {
            for (int c = C; c >= 1; --c) g.Block(c, r);
          }
        }
      break;
    case 41:
      for (int p = 1; p <= 2; ++p)
        for (int c = p; c <= C; c += 2) {
          if (c % 2 == 1) {
            for (int r = 1; r <= R; ++r) g.Block(c, r);
          } else {
            for (int r = R; r >= 1; --r) g.Block(c, r);
          }
        }
      break;
  }
}

}  // namespace

void PlayTransition(uint8_t effect, const TTransitionSource& source, TTransitionDestination& destination,
                    uint8_t blockSize, TTransitionRandom& random) {
  const TDrawRect box = source.ClipBox();
  if (effect > 41 || box.IsEmpty() || blockSize == 0) return;
  const int64_t W = int64_t{box.right} - box.left + 1;
  const int64_t H = int64_t{box.bottom} - box.top + 1;
  const int64_t C = (W + blockSize - 1) / blockSize, R = (H + blockSize - 1) / blockSize;
  // Numbers not in use draw as "No effect", so a picture is never left
  // unshown; so does a grid too large for its 16-bit numbers, or one whose
  // bookkeeping cannot be allocated.
  const bool unused = effect == 15 || effect == 16 || effect == 17 || effect == 39;
  if (effect == 0 || unused || C > kMaxLines || R > kMaxLines || C * R > kMaxBlocks ||
      int64_t{box.left} + W > INT32_MAX || int64_t{box.top} + H > INT32_MAX) {
    destination.CopyBlock(box);
    return;
  }
  Grid grid(destination, box, blockSize, static_cast<int>(W), static_cast<int>(H));
  try {
    Effect(grid, effect, random);
  } catch (const std::bad_alloc&) {
    destination.CopyBlock(box);
  }
}

const TTransitionEffectInfo* TransitionEffectInfo(uint8_t effect) {
  static constexpr TTransitionEffectInfo kInfo[42] = {
      {"No effect", "Typical"},
      {"Left To Right", "Typical"},
      {"Right To Left", "Typical"},
      {"Top To Bottom", "Typical"},
      {"Bottom To Top", "Typical"},
      {"Horizontal Wipe In", "Typical"},
      {"Horizontal Wipe Out", "Typical"},
      {"Vertical Wipe In", "Typical"},
      {"Vertical Wipe Out", "Typical"},
      {"Horizontal Interlace", "Complex"},
      {"Vertical Interlace", "Complex"},
      {"Horizontal Double Pass", "Complex"},
      {"Vertical Double Pass", "Complex"},
      {"Horizontal Double Pass 2", "Complex"},
      {"Vertical Double Pass 2", "Complex"},
      {nullptr, nullptr},
      {nullptr, nullptr},
      {nullptr, nullptr},
      {"Diagonal TL-BR", "Diagonal"},
      {"Diagonal BL-TR", "Diagonal"},
      {"Diagonal TR-BL", "Diagonal"},
      {"Diagonal BR-TL", "Diagonal"},
      {"Double Diagonal TL-BR", "Diagonal"},
      {"Double Diagonal TR-BL", "Diagonal"},
      {"Diagonal Out TL-BR", "Diagonal"},
      {"Diagonal Out TR-BL", "Diagonal"},
      {"Diagonal Quad", "Diagonal"},
      {"Vertical Stripes", "Stripes"},
      {"Horizontal Stripes", "Stripes"},
      {"Vertical Big Stripes", "Stripes"},
      {"Horizontal Big Stripes", "Stripes"},
      {"Kaleidoscope", "Stripes"},
      {"Double Wipe Out", "Stripes"},
      {"Double Wipe In", "Stripes"},
      {"Random Lines", "Special"},
      {"Random Block", "Special"},
      {"Checkerboard", "Special"},
      {"Screen Drip", "Special"},
      {"Spray", "Special"},
      {nullptr, nullptr},
      {"Horizontal Snake", "Special"},
      {"Vertical Snake", "Special"},
  };
  if (effect > 41 || kInfo[effect].name == nullptr) return nullptr;
  return &kInfo[effect];
}
