// The services that the system functions reach through the frame's
// evaluation context, the storage engine's clock for NOW, and the generator
// behind RAND. All of it is process-wide: installed once, read by every
// session afterwards.
#include <atomic>
#include <cstring>
#include <ctime>

#include "sql/ex/exfnint.h"
#include "ut/src/uterrno.h"

namespace {

std::atomic<const ExFnServices*> gServices[EX_FN_CTX_KINDS] = {};
std::atomic<ExTimeOfDayFn> gTimeOfDay{nullptr};
std::atomic<std::uint32_t> gRandState{1};

int systemClock(std::int64_t* seconds, std::int32_t* microseconds) {
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return ERR_SQL_INTERNAL;
    *seconds = ts.tv_sec;
    *microseconds = static_cast<std::int32_t>(ts.tv_nsec / 1000);
    return 0;
}
std::atomic<ExTimeOfDayFn> gHostClock{systemClock};

constexpr char MARK_SCMD[4] = {'S', 'C', 'M', 'D'};
constexpr char MARK_CACA[4] = {'C', 'A', 'C', 'A'};

}  // namespace

void exFnSetServices(int kind, const ExFnServices* services) {
    if (kind >= 0 && kind < EX_FN_CTX_KINDS) gServices[kind].store(services);
}

void exFnSetTimeOfDay(ExTimeOfDayFn fn) { gTimeOfDay.store(fn); }
ExTimeOfDayFn exFnTimeOfDay() { return gTimeOfDay.load(); }
void exFnSetHostClock(ExTimeOfDayFn fn) { gHostClock.store(fn != nullptr ? fn : systemClock); }
ExTimeOfDayFn exFnHostClock() { return gHostClock.load(); }

int exFnServicesOf(ValueCell* args, const ExFnServices** services, void** context) {
    void* ctx = utFnContext(args);
    if (ctx == nullptr) return ERR_PD_INVALID_OPD;
    char mark[4];
    std::memcpy(mark, ctx, sizeof mark);
    int kind;
    if (std::memcmp(mark, MARK_SCMD, 4) == 0)
        kind = EX_FN_CTX_SQL;
    else if (std::memcmp(mark, MARK_CACA, 4) == 0)
        kind = EX_FN_CTX_ENGINE;
    else
        return ERR_PD_INVALID_OPD;
    const ExFnServices* s = gServices[kind].load();
    if (s == nullptr) return ERR_SQL_INTERNAL;
    *services = s;
    *context = ctx;
    return 0;
}

// A linear congruential generator of our own (multiplier 214013, increment
// 2531011, bits 16-30 of the state), so that RAND gives the same sequence for
// a seed on every host.
void exRandSeed(std::uint32_t seed) { gRandState.store(seed); }

std::int32_t exRandNext() {
    std::uint32_t s = gRandState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = s * 214013u + 2531011u;
    } while (!gRandState.compare_exchange_weak(s, next, std::memory_order_relaxed));
    return static_cast<std::int32_t>((next >> 16) & 0x7FFF);
}
