/*
 * Computes CRC-32C with two loops that give equal results, one on lookup tables and one on the
 * CPU's crc32 instruction. Both work on the raw register; the public functions invert it on entry
 * and exit, so a result passed back in resumes where the last piece ended. utCrc32c picks the loop
 * by a CPU check made once.
 */
#include "ut/src/utcrc.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
#define UT_CRC_X86 1
#endif

namespace {

constexpr std::uint32_t kPoly = 0x82F63B78u;   // 0x1EDC6F41 reflected

// Eight tables: the loop takes 8 bytes a step.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
        t[0][i] = c;
    }
    // Entry t[s][i] is byte i followed by s zero bytes, so eight lookups can be combined by XOR.
    for (std::uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = makeTables();

std::uint32_t portable(std::uint32_t c, const unsigned char* p, std::size_t n) {
    while (n > 0 && (reinterpret_cast<std::uintptr_t>(p) & 7) != 0) {
        c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
        --n;
    }
    for (; n >= 8; n -= 8, p += 8) {
        std::uint32_t lo = 0, hi = 0;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        lo = __builtin_bswap32(lo);
        hi = __builtin_bswap32(hi);
#endif
        // The register covers just the first four bytes. The first byte has seven after it and
        // uses table 7, the last uses table 0.
        lo ^= c;
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    }
    while (n-- > 0) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
    return c;
}

#ifdef UT_CRC_X86
// The attribute allows SSE4.2 in this function alone; calling it on a CPU without that would
// fault, so utCrc32cHardware() must be asked first.
__attribute__((target("sse4.2"))) std::uint32_t hardware(std::uint32_t c, const unsigned char* p, std::size_t n) {
    while (n > 0 && (reinterpret_cast<std::uintptr_t>(p) & 7) != 0) {
        c = _mm_crc32_u8(c, *p++);
        --n;
    }
#if defined(__x86_64__)
    std::uint64_t c64 = c;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, 8);
        c64 = _mm_crc32_u64(c64, w);
    }
    c = static_cast<std::uint32_t>(c64);
#endif
    // After the 8-byte loop at most one step remains; 32-bit builds do all their words here.
    for (; n >= 4; n -= 4, p += 4) {
        std::uint32_t w = 0;
        std::memcpy(&w, p, 4);
        c = _mm_crc32_u32(c, w);
    }
    while (n-- > 0) c = _mm_crc32_u8(c, *p++);
    return c;
}

bool detect() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") != 0;
}
#endif

}  // namespace

bool utCrc32cHardware() {
#ifdef UT_CRC_X86
    static const bool has = detect();
    return has;
#else
    return false;
#endif
}

std::uint32_t utCrc32cPortable(std::uint32_t crc, const void* p, std::size_t n) {
    return ~portable(~crc, static_cast<const unsigned char*>(p), n);
}

std::uint32_t utCrc32c(std::uint32_t crc, const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
#ifdef UT_CRC_X86
    if (utCrc32cHardware()) return ~hardware(~crc, b, n);
#endif
    return ~portable(~crc, b, n);
}
