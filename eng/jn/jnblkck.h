// The check of a journal block and the hint that lets the start tell a
// damaged block inside the log from the log's torn end. Both live in the
// block's bytes 10-15, which the journal's own format leaves unwritten:
//   10-13  CRC-32C of the block's other 508 bytes;
//   14-15  how many blocks back lies the newest block that a completed
//          force had put on disk when this block was written (0: none
//          known, or more than 65535 blocks back).
// A block is sealed just before it is written and checked just after it is
// read, in databases that carry checks; status blocks have a layout of
// their own and are left alone.
#pragma once
#include <cstdint>

constexpr int JNB_CHECK = 10;
constexpr int JNB_DURABLE = 14;

std::uint32_t jnBlockCheckOf(const unsigned char* block);
// Writes the hint and then the check.
void jnBlockSeal(unsigned char* block, std::int32_t durableBack);
bool jnBlockCheckOk(const unsigned char* block);
// The hint of a block that passed its check.
inline std::int32_t jnBlockDurableBack(const unsigned char* block) {
    return block[JNB_DURABLE] | (block[JNB_DURABLE + 1] << 8);
}
