// Engine time: the time-of-day export and the 8-byte time-based serials that
// stamp transactions, savepoints, pages, journal blocks and table versions.
#pragma once
#include <cstdint>

struct db_act;

// {seconds, microseconds} and {minutes west of UTC, daylight-saving flag}.
struct EngTimeVal {
    std::int32_t tv_sec;
    std::int32_t tv_usec;
};
struct EngTimeZone {
    std::int32_t tz_minuteswest;
    std::int32_t tz_dsttime;
};

// A serial: word 0 the seconds since 1970, word 1 (microseconds << 12) | a
// 12-bit sequence. Ordered word by word, unsigned, word 0 first.
struct Serial {
    std::uint32_t w0;
    std::uint32_t w1;
};
constexpr int SERIAL_SIZE = 8;
// A stamp whose seconds lie before 1980 was never drawn from a clock.
constexpr std::uint32_t SERIAL_MIN_VALID = 0x12CC0300;

// The clock the engine reads: seconds since 1970 (64 bits) and microseconds.
// Tests install a clock of their own; nullptr restores the system's.
using EngClockFn = void (*)(std::int64_t* sec, std::int32_t* usec);
EngClockFn engSetClock(EngClockFn fn);

// The exported time of day, to the millisecond (microseconds a multiple of
// 1000); seconds and milliseconds come from one reading of the clock. Either
// argument may be null. Always 0. Exported as engGettimeofday (dbapi.h).
int engTimeOfDay(EngTimeVal* tv, EngTimeZone* tz);

// The clock as a serial with a zero sequence. Past the 32-bit seconds range
// (February 2106) the seconds stay at their maximum, so that serials never
// run backwards.
Serial utClockSerial();

// Sets a serial to the current time. Always 0.
int utInitSerial(Serial* serial);

// Draws the next serial from a counter: the clock is read only every 256
// draws; a counter at or ahead of the clock counts on by one. Always 0.
int utNextSerial(db_act* act, Serial* out, Serial* counter);

// Moves a counter up to the current time without drawing.
void utTouchSerial(db_act* act, Serial* counter);

// -1, 0 or 1: word by word, unsigned.
int utCmpSerial(const Serial& a, const Serial& b);
inline bool utSerialValid(const Serial& s) { return s.w0 >= SERIAL_MIN_VALID; }

void utSerialEncode(const Serial& s, unsigned char out[SERIAL_SIZE]);
Serial utSerialDecode(const unsigned char in[SERIAL_SIZE]);
