// Every built-in called with random argument cells: kinds, lengths, counts
// and NULLs that no declaration would give. No call may crash, read outside
// its arguments or leave a result cell that is not a value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "sql/ex/exfntestkit.h"

namespace {

using namespace exfntest;

// The seed is fixed, so a failing run can be repeated. Every helper below draws from this one
// generator, so adding or removing a draw changes all the cells that follow it.
std::mt19937 gRng(20261217);

int fuzzName(void*, char* out, int cap, int* length) {
    // Gives -10 to 29. The remainder is cast to int before the subtraction, because in unsigned
    // arithmetic the negative lengths would wrap.
    int n = static_cast<int>(gRng() % 40) - 10;
    *length = n;  // sometimes out of range, which the functions must refuse
    for (int i = 0; i < n && i < cap; ++i) out[i] = static_cast<char>('a' + i % 26);
    // One call in ten fails after it has already filled its outputs, so a function has to look at
    // the code before it uses the name.
    return gRng() % 10 == 0 ? 317 : 0;
}
int fuzzUser(void*, char out[8]) {
    std::memcpy(out, "FUZZER  ", 8);
    return 0;
}
int fuzzFileName(void*, const unsigned char*, char* out, int cap, int* length) {
    static const char* names[] = {"/tmp", "/", "relative/x", "/nonexistent/file.bmp", "", "/proc/self/exe"};
    const char* n = names[gRng() % 6];
    int len = static_cast<int>(std::strlen(n));
    // Only the bytes copied are limited to cap. The length reported below is cap + 5 in one call
    // of twenty, which tests whether the caller checks it.
    if (len > cap) len = cap;
    std::memcpy(out, n, static_cast<std::size_t>(len));
    *length = gRng() % 20 == 0 ? cap + 5 : len;
    return 0;
}
// Any 32-bit pattern may come back, negative sizes included.
int fuzzFileLength(void*, const unsigned char*, std::int32_t* length) {
    *length = static_cast<std::int32_t>(gRng());
    return 0;
}
void fuzzErrorParam(void*, const char*) {}
const ExFnServices kFuzz = {fuzzName, fuzzUser, fuzzFileName, fuzzFileLength, fuzzErrorParam};

double randomDouble() {
    // Half of the draws are edge values: signed zeros, infinities, NaN, numbers just outside the
    // INT range, and 3652062 and 864000001, one step past the last day and the last time.
    static const double special[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -2.5, 1e18, -1e18, 1e308, -1e308, 2147483647.5,
                                     -2147483648.5, 4e9, std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(), std::nan(""),
                                     std::numeric_limits<double>::denorm_min(), 3652062.0, 864000001.0};
    if (gRng() % 2) return special[gRng() % (sizeof special / sizeof special[0])];
    // Otherwise 64 random bits are taken as a double, which reaches every exponent and also NaN
    // patterns that arithmetic would seldom give.
    std::uint64_t bits = (static_cast<std::uint64_t>(gRng()) << 32) | gRng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::int32_t randomInt() {
    // Pairs such as 3652061 and 3652062, or 864000000 and 864000001, lie on both sides of a range
    // check. 119988 is the month limit of the date functions.
    static const std::int32_t special[] = {0, 1, -1, 2, 3, 7, 12, 24, 59, 60, 255, 256, 1000, 32767, 32768, -32769,
                                           86400, 119988, 3652061, 3652062, 864000000, 864000001, INT32_MAX, INT32_MIN};
    if (gRng() % 2) return special[gRng() % (sizeof special / sizeof special[0])];
    return static_cast<std::int32_t>(gRng());
}

std::string randomText() {
    // Some entries are real interval units and weekday names, with and without trailing blanks, so
    // that calls also get past the keyword checks. Purely random bytes would hardly ever do so.
    static const char* words[] = {"SQL_TSI_DAY", "D", "M", "Q", "f", "sun", "Saturday ", "E", "f", "12.5 ", "1e999",
                                  " 4    8  0  0 ", " 3    0  0  0 20    0  0  0 ", "", "   ", "aaa", "ab"};
    std::string s;
    switch (gRng() % 16) {
    case 0: s.assign(16000 + gRng() % 17000, static_cast<char>('a' + gRng() % 3)); break;
    case 1:
    case 2:
    case 3:
    case 4: s = words[gRng() % (sizeof words / sizeof words[0])]; break;
    default: {
        // Up to 47 bytes of any value, embedded zero bytes included.
        s.resize(gRng() % 48);
        for (char& c : s) c = static_cast<char>(gRng());
        if (s.size() >= 8 && gRng() % 2) s[7] = 0x43;  // a file-object reference
    }
    }
    return s;
}

ValueCell randomCell(Call& call) {
    ValueCell c{};
    switch (gRng() % 8) {
    case 0: vcSetNull(c); break;
    // One integer in four is two bytes wide, the other width that exArgInt reads.
    case 1: vcSetInt(c, randomInt(), gRng() % 4 == 0 ? 2 : 4); break;
    case 2:
        if (gRng() % 4 == 0)
            vcSetFloat(c, static_cast<float>(randomDouble()));
        else
            vcSetDouble(c, randomDouble());
        break;
    case 3: {
        c.kind = VK_DEC;
        if (gRng() % 2) {
            // The day stops at 28, so every month and year accepts it.
            c = Ts(1 + static_cast<int>(gRng() % 9999), 1 + static_cast<int>(gRng() % 12),
                   1 + static_cast<int>(gRng() % 28), static_cast<int>(gRng() % 24), static_cast<int>(gRng() % 60));
        } else {
            // Random payload and a length of 0 to 13 give decimals that need not be well formed.
            for (unsigned char& b : c.payload) b = static_cast<unsigned char>(gRng());
            c.length = static_cast<std::int16_t>(gRng() % 14);
        }
        break;
    }
    case 4: c = call.S(randomText(), VK_BIN); break;
    case 5: c = call.S(randomText(), VK_BLOB); break;
    case 6: {
        c = call.S(randomText(), VK_OID);
        break;
    }
    default: c = call.S(randomText()); break;
    }
    return c;
}

TEST(ExFnFuzz, EveryBuiltinWithRandomCells) {
    exFnSetServices(EX_FN_CTX_SQL, &kFuzz);
    exFnSetServices(EX_FN_CTX_ENGINE, &kFuzz);
    // One reading in three is scaled up to far-off years, and about one in six has microseconds
    // above 999999, which NOW must refuse.
    exFnSetTimeOfDay([](std::int64_t* s, std::int32_t* us) {
        *s = static_cast<std::int64_t>(gRng()) * (gRng() % 3 == 0 ? 100000 : 1);
        *us = static_cast<std::int32_t>(gRng() % 1200000);
        return 0;
    });
    for (const BuiltinFunction& row : BuiltinFunctionTable) {
        for (int iter = 0; iter < 200; ++iter) {
            Call call;
            // One call in eight loses its usual mark. "CACA" leads to the engine's services, while
            // "JUNK" has to be rejected as an unknown context.
            if (gRng() % 8 == 0) std::memcpy(call.block, gRng() % 2 ? "CACA" : "JUNK", 4);
            int count = static_cast<int>(gRng() % (UT_FN_MAX_ARGS + 1));
            // Cell 0 is the result cell, so the arguments start at cell 1.
            for (int i = 0; i < count; ++i) call.frame.cells[1 + i] = randomCell(call);
            call.frame.cells[0] = ValueCell{};
            // No value has this kind. A function that returns 0 without writing a result therefore
            // fails the kind check below.
            call.frame.cells[0].kind = 0x7777;
            int rc = row.fn(count, call.args());
            // An error code is a proper answer to such arguments; the result cell counts only
            // after success.
            if (rc != 0) continue;
            const ValueCell& r = call.result();
            std::uint16_t k = r.kind;
            ASSERT_TRUE(k == VK_NULL || k == VK_INT || k == VK_FLT || k == VK_DEC || k == VK_CHAR || k == VK_BIN ||
                        k == VK_BLOB || k == VK_OID)
                << row.name << " left kind " << k;
            if (k == VK_CHAR || k == VK_BIN || k == VK_BLOB || k == VK_OID) {
                ASSERT_GE(r.length, 0) << row.name;
                const unsigned char* p = vcPtr(r);
                unsigned sum = 0;
                for (int i = 0; i < r.length; ++i) sum += p[i];  // readable, as the sanitizer checks
                (void)sum;
            }
        }
    }
    // The services and the clock are process-wide, so they are removed for the tests that run
    // later.
    exFnSetServices(EX_FN_CTX_SQL, nullptr);
    exFnSetServices(EX_FN_CTX_ENGINE, nullptr);
    exFnSetTimeOfDay(nullptr);
}

}  // namespace
