#include "plat/qt/clock.h"

namespace tessarin {

SystemClock::SystemClock(QObject* parent) : Clock(parent) { timer_.start(); }

int MtRandom::Next(int bound) {
    if (bound < 1) return 0;
    // Values at or above the last whole multiple of bound would favour the
    // low numbers; they are drawn again.
    const std::uint64_t range = std::uint64_t{1} << 32;
    const std::uint64_t limit = range - range % static_cast<std::uint64_t>(bound);
    std::uint64_t r;
    do {
        r = gen_();
    } while (r >= limit);
    return static_cast<int>(r % static_cast<std::uint64_t>(bound));
}

std::uint32_t RandomSeed() { return std::random_device{}(); }

}  // namespace tessarin
