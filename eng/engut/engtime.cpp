#include "eng/engut/engtime.h"

#include <ctime>

#include "eng/engut/engle.h"

namespace {

void systemClock(std::int64_t* sec, std::int32_t* usec) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    *sec = static_cast<std::int64_t>(ts.tv_sec);
    *usec = static_cast<std::int32_t>(ts.tv_nsec / 1000);
}

EngClockFn g_clock = systemClock;

// One step of the counter: word 1 up by one, carrying into word 0. A counter
// at the very top stays there rather than wrap to the smallest serial.
void serialStep(Serial* c) {
    if (c->w1 != 0xFFFFFFFFu) {
        ++c->w1;
    } else if (c->w0 != 0xFFFFFFFFu) {
        c->w1 = 0;
        ++c->w0;
    }
}

}  // namespace

EngClockFn engSetClock(EngClockFn fn) {
    EngClockFn old = g_clock;
    g_clock = fn != nullptr ? fn : systemClock;
    return old;
}

int engTimeOfDay(EngTimeVal* tv, EngTimeZone* tz) {
    std::int64_t sec = 0;
    std::int32_t usec = 0;
    g_clock(&sec, &usec);
    if (tv != nullptr) {
        // The export's seconds are a signed 32-bit word; it ends in 2038 as
        // every such interface does.
        tv->tv_sec = static_cast<std::int32_t>(static_cast<std::uint32_t>(sec));
        tv->tv_usec = (usec / 1000) * 1000;
    }
    if (tz != nullptr) {
        tzset();
        time_t t = static_cast<time_t>(sec);
        tm local{};
        localtime_r(&t, &local);
        tz->tz_minuteswest = static_cast<std::int32_t>(timezone / 60);
        tz->tz_dsttime = local.tm_isdst > 0 ? 1 : 0;
    }
    return 0;
}

Serial utClockSerial() {
    std::int64_t sec = 0;
    std::int32_t usec = 0;
    g_clock(&sec, &usec);
    if (sec < 0) sec = 0;
    if (sec > 0xFFFFFFFFLL) sec = 0xFFFFFFFFLL;
    if (usec < 0 || usec > 999999) usec = 0;
    return Serial{static_cast<std::uint32_t>(sec), static_cast<std::uint32_t>(usec) << 12};
}

int utInitSerial(Serial* serial) {
    *serial = utClockSerial();
    return 0;
}

int utCmpSerial(const Serial& a, const Serial& b) {
    if (a.w0 != b.w0) return a.w0 < b.w0 ? -1 : 1;
    if (a.w1 != b.w1) return a.w1 < b.w1 ? -1 : 1;
    return 0;
}

int utNextSerial(db_act*, Serial* out, Serial* counter) {
    if ((counter->w1 & 0xFFu) != 0xFFu) {
        ++counter->w1;  // cannot carry: the low byte is below 255
    } else {
        utTouchSerial(nullptr, counter);
    }
    *out = *counter;
    return 0;
}

void utTouchSerial(db_act*, Serial* counter) {
    Serial now = utClockSerial();
    if (utCmpSerial(*counter, now) >= 0) {
        serialStep(counter);
    } else {
        *counter = now;
    }
}

void utSerialEncode(const Serial& s, unsigned char out[SERIAL_SIZE]) {
    lePut32(out, s.w0);
    lePut32(out + 4, s.w1);
}

Serial utSerialDecode(const unsigned char in[SERIAL_SIZE]) {
    return Serial{leGet32(in), leGet32(in + 4)};
}
