/*
 * Computes, stores and verifies a journal block's CRC-32C, carried across the bytes on either side
 * of the check field.
 */
#include "eng/jn/jnblkck.h"

#include "eng/engut/engle.h"
#include "eng/jn/jnctl.h"
#include "ut/src/utcrc.h"

std::uint32_t jnBlockCheckOf(const unsigned char* block) {
    const std::uint32_t head = utCrc32c(0, block, JNB_CHECK);
    return utCrc32c(head, block + JNB_CHECK + 4, JN_BLOCK - JNB_CHECK - 4);
}

void jnBlockSeal(unsigned char* block, std::int32_t durableBack) {
    // Stored before the check, which covers it; a distance of 65536 becomes 0.
    lePut16(block + JNB_DURABLE, durableBack > 0 && durableBack <= 0xFFFF ? static_cast<std::uint16_t>(durableBack) : 0);
    lePut32(block + JNB_CHECK, jnBlockCheckOf(block));
}

bool jnBlockCheckOk(const unsigned char* block) { return leGet32(block + JNB_CHECK) == jnBlockCheckOf(block); }
