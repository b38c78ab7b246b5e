// The 32-bit check the storage engine puts on every page, blob frame and
// journal block it writes: CRC-32C (the Castagnoli polynomial, reflected,
// initial value and final mask all ones), the check of iSCSI and of several
// file systems' metadata. It was chosen over the zip CRC-32 for two reasons:
// the polynomial finds more of the damage that matters here (every burst of
// up to 32 bits, every error of up to 5 bits in a 4 KiB page), and x86 CPUs
// with SSE4.2 compute it with one instruction per 8 bytes, so a 4 KiB page
// costs a few hundred nanoseconds. Other CPUs take a table-driven loop that
// gives the same values.
#pragma once
#include <cstddef>
#include <cstdint>

// The check of n bytes at p, continuing from a previous result (0 to start):
// utCrc32c(utCrc32c(0, a, n), b, m) equals the check of a followed by b.
std::uint32_t utCrc32c(std::uint32_t crc, const void* p, std::size_t n);

// The same through the portable loop only (for tests that compare the two).
std::uint32_t utCrc32cPortable(std::uint32_t crc, const void* p, std::size_t n);

// Whether utCrc32c uses the CPU's instruction.
bool utCrc32cHardware();
