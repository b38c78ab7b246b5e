// Picture transitions: every effect ends with the picture shown, the block
// orders are the patterns' own, and the random effects touch each line or
// block once.
#include "authoring/draw/transition.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "authoring/draw/transitionrecord.h"

namespace {

struct Picture : TTransitionSource {
  explicit Picture(TDrawRect b) : box(b) {}
  TDrawRect ClipBox() const override { return box; }
  TDrawRect box;
};

// A destination that really copies: every source pixel has its own value,
// the destination starts at 0 and only the picture's pixels exist, so a
// copy reaching past the picture is clipped as on a screen.
class PixelCanvas : public TTransitionDestination {
 public:
  explicit PixelCanvas(TDrawRect box) : box_(box), w_(box.Width()), h_(box.Height()), dst_(size_t(w_) * h_, 0) {}

  void CopyBlock(const TDrawRect& r) override {
    for (int y = std::max(r.top, box_.top); y < std::min(r.bottom, box_.bottom); ++y)
      for (int x = std::max(r.left, box_.left); x < std::min(r.right, box_.right); ++x) At(x, y) = Source(x, y);
    ++copies;
  }
  // Nearest-neighbour stretch, as the screen copies strips.
  void CopyStrip(const TDrawRect& from, const TDrawRect& to) override {
    ASSERT_EQ(from.Width(), to.Width());
    for (int y = std::max(to.top, box_.top); y < std::min(to.bottom, box_.bottom); ++y) {
      int sy = from.top + (y - to.top) * from.Height() / to.Height();
      if (sy < box_.top || sy >= box_.bottom) continue;
      for (int x = std::max(to.left, box_.left); x < std::min(to.right, box_.right); ++x) At(x, y) = Source(x, sy);
    }
    ++copies;
  }

  // The number of pixels that differ from the source.
  int Wrong() const {
    int n = 0;
    for (int y = box_.top; y < box_.bottom; ++y)
      for (int x = box_.left; x < box_.right; ++x) n += dst_[Index(x, y)] != Source(x, y);
    return n;
  }
  bool Untouched() const {
    for (int v : dst_)
      if (v != 0) return false;
    return true;
  }
  int copies = 0;

 private:
  size_t Index(int x, int y) const { return size_t(y - box_.top) * w_ + (x - box_.left); }
  int Source(int x, int y) const { return int(Index(x, y)) + 1; }
  int& At(int x, int y) { return dst_[Index(x, y)]; }

  TDrawRect box_;
  int w_, h_;
  std::vector<int> dst_;
};

using Block = std::pair<int, int>;  // (column, row)

// The blocks of a recording, by number, for a picture at (0, 0).
std::vector<Block> Blocks(const TTransitionRecorder& rec, int bs) {
  std::vector<Block> out;
  for (const auto& c : rec.copies) {
    EXPECT_FALSE(c.strip);
    out.push_back({c.to.left / bs + 1, c.to.top / bs + 1});
  }
  return out;
}

// A recording of effect on a grid of exactly c by r blocks of bs pixels.
TTransitionRecorder Record(uint8_t effect, int c, int r, int bs = 10, uint32_t seed = 7) {
  // W = c * bs exactly: the picture is one pixel less.
  Picture pic(TDrawRect{0, 0, c * bs - 1, r * bs - 1});
  TTransitionRecorder rec;
  TSeededTransitionRandom random(seed);
  PlayTransition(effect, pic, rec, static_cast<uint8_t>(bs), random);
  return rec;
}

bool InUse(int e) { return e <= 41 && e != 15 && e != 16 && e != 17 && e != 39; }

TEST(CbDrawTransition, EveryEffectRevealsThePictureOnEveryGrid) {
  struct Size {
    int bs;
    TDrawRect box;
  };
  std::vector<Size> sizes;
  const int lines[] = {1, 2, 5, 10, 11};
  for (int c : lines)
    for (int r : lines) {
      // Block size 5 with the grid exactly over the picture plus its extra
      // pixel; block size 7 with a short last block.
      sizes.push_back({5, TDrawRect{0, 0, 5 * c - 1, 5 * r - 1}});
      sizes.push_back({7, TDrawRect{0, 0, 7 * c - 3, 7 * r - 3}});
      if (c > 1 && r > 1) sizes.push_back({1, TDrawRect{0, 0, c - 1, r - 1}});
    }
  // More than 255 columns or rows at block size 1, and a clip box that does
  // not start at the origin.
  sizes.push_back({1, TDrawRect{0, 0, 300, 3}});
  sizes.push_back({1, TDrawRect{0, 0, 4, 300}});
  sizes.push_back({3, TDrawRect{4, 9, 4 + 23, 9 + 17}});

  for (int e = 0; e <= 255; ++e) {
    for (const Size& s : sizes) {
      if (e > 45 && s.box.Width() > 100) continue;  // numbers above 41 all alike
      Picture pic(s.box);
      PixelCanvas canvas(s.box);
      TSeededTransitionRandom random(12345);
      PlayTransition(static_cast<uint8_t>(e), pic, canvas, static_cast<uint8_t>(s.bs), random);
      std::string where = "effect " + std::to_string(e) + " bs " + std::to_string(s.bs) + " picture " +
                          std::to_string(s.box.Width()) + "x" + std::to_string(s.box.Height());
      if (e <= 41) {
        EXPECT_EQ(canvas.Wrong(), 0) << where;
      } else {
        EXPECT_TRUE(canvas.Untouched()) << where;
        EXPECT_EQ(canvas.copies, 0) << where;
      }
    }
  }
}

TEST(CbDrawTransition, NoEffectAndUnusedNumbersAreOneWholeCopy) {
  const TDrawRect box{0, 0, 64, 48};
  for (uint8_t e : {0, 15, 16, 17, 39})
    for (uint8_t bs : {1, 5, 255}) {
      Picture pic(box);
      TTransitionRecorder rec;
      TSeededTransitionRandom random(1);
      PlayTransition(e, pic, rec, bs, random);
      ASSERT_EQ(rec.copies.size(), 1u) << int(e);
      EXPECT_EQ(rec.copies[0].to, box);
      EXPECT_EQ(rec.copies[0].from, box);
    }
  // A grid past 16-bit column numbers is shown whole rather than wrapped.
  Picture wide(TDrawRect{0, 0, 70000, 2});
  TTransitionRecorder rec;
  TSeededTransitionRandom random(1);
  PlayTransition(35, wide, rec, 1, random);
  ASSERT_EQ(rec.copies.size(), 1u);
  EXPECT_EQ(rec.copies[0].to, wide.box);
}

TEST(CbDrawTransition, DrawsNothingWithoutAPictureOrABlockSize) {
  struct Case {
    uint8_t effect;
    TDrawRect box;
    uint8_t bs;
  } cases[] = {
      {42, {0, 0, 10, 10}, 1}, {255, {0, 0, 10, 10}, 3}, {1, {0, 0, 0, 10}, 1},   {0, {0, 0, 10, 0}, 1},
      {35, {5, 5, 2, 9}, 1},   {0, {0, 0, 10, 10}, 0},   {34, {0, 0, 10, 10}, 0}, {37, {0, 0, 10, 10}, 0},
  };
  for (const Case& c : cases) {
    Picture pic(c.box);
    TTransitionRecorder rec;
    TSeededTransitionRandom random(1);
    PlayTransition(c.effect, pic, rec, c.bs, random);
    EXPECT_TRUE(rec.copies.empty()) << int(c.effect) << " bs " << int(c.bs);
  }
}

TEST(CbDrawTransition, FirstCopiesFollowEachPattern) {
  struct Case {
    uint8_t effect;
    int c, r;
    std::vector<Block> first;
  };
  const std::vector<Case> cases = {
      {1, 3, 2, {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}}},
      {2, 3, 2, {{3, 1}, {3, 2}, {2, 1}, {2, 2}, {1, 1}, {1, 2}}},
      {3, 3, 2, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}},
      {4, 3, 2, {{1, 2}, {2, 2}, {3, 2}, {1, 1}, {2, 1}, {3, 1}}},
      // hC = Round(1.5) = 2: the middle column twice, then the edges again.
      {5, 3, 1, {{1, 1}, {3, 1}, {2, 1}, {2, 1}, {3, 1}, {1, 1}}},
      {6, 3, 1, {{2, 1}, {1, 1}, {3, 1}}},
      {7, 1, 3, {{1, 1}, {1, 3}, {1, 2}, {1, 2}, {1, 3}, {1, 1}}},
      {8, 1, 3, {{1, 2}, {1, 1}, {1, 3}}},
      // Odd rows from the left, even rows from the right.
      {9, 3, 3, {{1, 1}, {3, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {1, 2}, {3, 3}}},
      {18, 3, 2, {{1, 1}, {2, 1}, {1, 2}, {3, 1}, {2, 2}, {3, 2}}},
      {22, 3, 2, {{1, 1}, {3, 2}, {2, 1}, {1, 2}, {3, 1}, {2, 2}, {3, 1}, {2, 2}, {2, 1}, {1, 2}, {3, 2}, {1, 1}}},
      // Both heads start on the anti-diagonal of the 2 x 2 square.
      {24, 3, 2, {{2, 1}, {1, 2}, {2, 1}, {1, 2}, {1, 1}, {3, 1}, {2, 2}, {1, 1}, {3, 2}}},
      // Heads A, B, C', D on a 2 x 2 grid (hC = hR = 1), three steps.
      {26,
       2,
       2,
       {{1, 1},
        {2, 2},
        {2, 1},
        {1, 2},
        {1, 1},
        {2, 1},
        {1, 2},
        {1, 1},
        {2, 2},
        {1, 1},
        {2, 2},
        {1, 1},
        {1, 1},
        {1, 1},
        {2, 2},
        {2, 1}}},
      {36, 3, 2, {{1, 1}, {3, 1}, {2, 2}, {2, 1}, {1, 2}, {3, 2}}},
      {38,
       4,
       4,
       {{2, 2},
        {2, 1},
        {2, 4},
        {3, 1},
        {3, 4},
        {3, 2},
        {3, 3},
        {2, 3},
        {1, 3},
        {4, 3},
        {1, 2},
        {4, 2},
        {1, 1},
        {1, 4},
        {4, 1},
        {4, 4}}},
      {40, 3, 3, {{1, 1}, {2, 1}, {3, 1}, {1, 3}, {2, 3}, {3, 3}, {3, 2}, {2, 2}, {1, 2}}},
  };
  for (const Case& c : cases) {
    std::vector<Block> got = Blocks(Record(c.effect, c.c, c.r), 10);
    ASSERT_GE(got.size(), c.first.size()) << int(c.effect);
    got.resize(c.first.size());
    EXPECT_EQ(got, c.first) << "effect " << int(c.effect);
  }

  // Effect 37 copies strips: source strip k onto strips 1 to k, from the
  // bottom strip up.
  TTransitionRecorder drip = Record(37, 2, 3);
  std::vector<std::pair<int, int>> strips;
  for (const auto& copy : drip.copies) {
    ASSERT_TRUE(copy.strip);
    EXPECT_EQ(copy.to.left, 0);
    EXPECT_EQ(copy.to.right, 20);
    strips.push_back({copy.from.top / 10 + 1, copy.to.top / 10 + 1});
  }
  EXPECT_EQ(strips, (std::vector<std::pair<int, int>>{{3, 1}, {3, 2}, {3, 3}, {2, 1}, {2, 2}, {1, 1}}));
}

TEST(CbDrawTransition, HorizontalWipeInMeetsInTheMiddleColumns) {
  auto columns = [](int c) {
    std::vector<int> out;
    for (const Block& b : Blocks(Record(5, c, 1), 10)) out.push_back(b.first);
    return out;
  };
  // C = 10: hC = Round(5) = 5, columns 1 to 6 from the left and 10 down to
  // 5 from the right; C = 5: hC = Round(2.5) = 2.
  EXPECT_EQ(columns(10), (std::vector<int>{1, 10, 2, 9, 3, 8, 4, 7, 5, 6, 6, 5}));
  EXPECT_EQ(columns(5), (std::vector<int>{1, 5, 2, 4, 3, 3}));
}

TEST(CbDrawTransition, ScreenDripEndsWithTheTopStripOnItself) {
  // Block size 1 on a picture 300 pixels high: 301 strips.
  TTransitionRecorder rec = Record(37, 4, 301, 1);
  ASSERT_EQ(rec.copies.size(), 301u * 302u / 2u);
  const auto& last = rec.copies.back();
  EXPECT_TRUE(last.strip);
  EXPECT_EQ(last.from, (TDrawRect{0, 0, 4, 1}));
  EXPECT_EQ(last.to, (TDrawRect{0, 0, 4, 1}));
}

TEST(CbDrawTransition, BandsRevealTheBlocksTheyLeaveOutLastInRowOrder) {
  // C = 10 gives qC = Round(2.5) = 2: the four bands of effect 27 cover
  // columns 1 to 8, so columns 9 and 10 follow row by row.
  std::vector<Block> got = Blocks(Record(27, 10, 3), 10);
  ASSERT_EQ(got.size(), 30u);
  for (size_t i = 0; i < 24; ++i) EXPECT_LE(got[i].first, 8);
  EXPECT_EQ(std::vector<Block>(got.begin() + 24, got.end()),
            (std::vector<Block>{{9, 1}, {10, 1}, {9, 2}, {10, 2}, {9, 3}, {10, 3}}));
}

// Splits a random-lines recording into the lines it revealed.
std::vector<std::pair<char, int>> Lines(const std::vector<Block>& blocks, int C, int R) {
  std::vector<std::pair<char, int>> lines;
  size_t i = 0;
  while (i < blocks.size()) {
    const Block b = blocks[i];
    bool column = i + 1 < blocks.size() && blocks[i + 1] == Block{b.first, b.second + 1};
    int n = column ? R : C;
    for (int k = 0; k < n; ++k) {
      Block want = column ? Block{b.first, k + 1} : Block{k + 1, b.second};
      EXPECT_EQ(blocks.at(i + k), want);
    }
    lines.push_back({column ? 'c' : 'r', column ? b.first : b.second});
    i += n;
  }
  return lines;
}

// Answers out of range on purpose: the transition must still stay inside
// its list.
struct WildRandom : TTransitionRandom {
  int Next(int bound) override { return (n++ % 2) ? bound + 3 : -7; }
  int n = 0;
};

TEST(CbDrawTransition, RandomEffectsTouchEachLineOrBlockOnce) {
  // 301 columns at block size 1: column numbers past 255.
  const int C = 301, R = 4;
  std::vector<std::pair<char, int>> lines = Lines(Blocks(Record(34, C, R, 1, 99), 1), C, R);
  using Lineset = std::set<std::pair<char, int>>;
  Lineset want;
  for (int c = 1; c <= C; ++c) want.insert({'c', c});
  for (int r = 1; r <= R; ++r) want.insert({'r', r});
  EXPECT_EQ(lines.size(), want.size());
  EXPECT_EQ(Lineset(lines.begin(), lines.end()), want);

  std::vector<Block> blocks = Blocks(Record(35, C, R, 1, 99), 1);
  std::map<Block, int> seen;
  for (const Block& b : blocks) ++seen[b];
  EXPECT_EQ(blocks.size(), static_cast<size_t>(C) * R);
  EXPECT_EQ(seen.size(), blocks.size());

  // A start value replays its sequence; another start value gives another.
  EXPECT_EQ(Record(35, C, R, 1, 99).copies, Record(35, C, R, 1, 99).copies);
  EXPECT_NE(Record(35, C, R, 1, 99).copies, Record(35, C, R, 1, 100).copies);
  EXPECT_NE(Record(34, C, R, 1, 99).copies, Record(34, C, R, 1, 100).copies);

  for (uint8_t e : {34, 35}) {
    Picture pic(TDrawRect{0, 0, 20, 20});
    PixelCanvas canvas(pic.box);
    WildRandom wild;
    PlayTransition(e, pic, canvas, 3, wild);
    EXPECT_EQ(canvas.Wrong(), 0) << int(e);
  }
}

TEST(CbDrawTransition, EffectTableNamesTheNumbersInUse) {
  for (int e = 0; e <= 255; ++e) EXPECT_EQ(TransitionEffectInfo(uint8_t(e)) != nullptr, InUse(e)) << e;
  EXPECT_STREQ(TransitionEffectInfo(35)->name, "Random Block");
  EXPECT_STREQ(TransitionEffectInfo(35)->page, "Special");
  EXPECT_STREQ(TransitionEffectInfo(0)->name, "No effect");
}

}  // namespace
