// Where the random picture transitions (random lines, random blocks) take
// their indexes from. The program hands in its own random service through
// this small interface; TSeededTransitionRandom is the stand-alone one,
// seeded, so a test or a preview can replay a sequence.
#pragma once
#include <cstdint>
#include <random>

class TTransitionRandom {
 public:
  virtual ~TTransitionRandom() = default;
  // A uniformly chosen integer in [0, bound); bound is at least 1.
  virtual int Next(int bound) = 0;
};

class TSeededTransitionRandom : public TTransitionRandom {
 public:
  explicit TSeededTransitionRandom(uint32_t seed) : engine_(seed) {}
  int Next(int bound) override;

 private:
  std::mt19937 engine_;
};
