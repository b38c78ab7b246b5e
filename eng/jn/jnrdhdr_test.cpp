/*
 * Tests the journal's block reader and the header checks built on it, using block images laid into
 * the ring or the file by hand. The tests cover reads that cross blocks, the choice between ring,
 * file and read buffer, damaged or released blocks, and header fields outside their ranges. Most
 * of them overwrite bytes directly in the ring, so the reader meets exactly the image a case
 * describes.
 */
#include "eng/jn/jnrdhdr.h"

#include <gtest/gtest.h>

#include "eng/jn/jnrdfx.h"
#include "eng/jn/jnread.h"
#include "ut/src/uterrno.h"

namespace {

// Values count up from base and wrap after 255, which is why longer patterns are compared through
// a cast.
std::vector<unsigned char> pattern(std::size_t n, unsigned char base) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(base + i);
    return v;
}

using JnRdHdr = JnReadFixture;

}  // namespace

TEST_F(JnRdHdr, ReadCrossesIntoTheNextBlockAtItsPayload) {
    JournalAddress a = pushBlock(blockImage(pattern(JN_PAYLOAD, 0)));
    pushBlock(blockImage(pattern(100, 0x80)));
    unsigned char got[24];
    // Position 496 is payload byte 480 of 488, so 8 bytes come from this block and the other 16
    // from the start of the next payload.
    ASSERT_EQ(jnRead(&act, a, 496, 24, got), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], static_cast<unsigned char>(480 + i));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[8 + i], static_cast<unsigned char>(0x80 + i));
    // Positions count as if the blocks were joined: 16 + 488 + 4 is byte 4 of the next payload.
    ASSERT_EQ(jnRead(&act, a, 16 + JN_PAYLOAD + 4, 2, got), 0);
    EXPECT_EQ(got[0], 0x84);
}

TEST_F(JnRdHdr, RingFirstThenTheFileOnceUntilTheNextStatus) {
    JournalAddress a = pushBlock(blockImage(pattern(40, 1)));
    // Ring and file get different bytes for the same address, so the value read tells which one
    // served it.
    fileBlock(a, blockImage(pattern(40, 50)));
    pushBlock(blockImage(pattern(40, 9)));
    unsigned char b = 0;
    ASSERT_EQ(jnRead(&act, a, 16, 1, &b), 0);
    EXPECT_EQ(b, 1);   // from the ring, the file untouched

    ringMovesOn();
    ASSERT_EQ(jnRead(&act, a, 16, 1, &b), 0);
    EXPECT_EQ(b, 50);  // from the file
    // The file changes but the stamp does not, so the buffered copy still counts as current.
    fileBlock(a, blockImage(pattern(40, 70)));
    ASSERT_EQ(jnRead(&act, a, 16, 1, &b), 0);
    EXPECT_EQ(b, 50);  // served from the read buffer
    // A changed stamp makes the reader drop its buffered block and go back to the file.
    jc->stamp.w1 += 1; // a status write
    fileBlock(a, blockImage(pattern(40, 70)));
    ASSERT_EQ(jnRead(&act, a, 16, 1, &b), 0);
    EXPECT_EQ(b, 70);
}

TEST_F(JnRdHdr, RefusesReleasedDamagedAndShortBlocks) {
    JournalAddress a = pushBlock(blockImage(pattern(40, 1)));
    unsigned char got[64];
    struct Case {
        const char* what;
        int at;   // byte to spoil in the block image (-1 none)
        bool flip;   // value is xor-ed in, so the byte differs whatever the clock stamped
        unsigned char value;
        std::int32_t pos;
        std::int32_t len;
        int want;
    };
    const Case cases[] = {
        {"intact", -1, false, 0, 16, 40, RTN_OK},
        {"past the used bytes", -1, false, 0, 16 + 40, 1, ERR_JNL_INV_OFF},
        {"stamps differ", JN_PAYLOAD_END + 7, true, 0x5A, 16, 4, ERR_JNL_INV_BLK},
        {"used beyond the payload", 9, false, 0x02, 16, 4, ERR_JNL_INV_BLK},
        {"stamp after the status", 3, false, 0xFF, 16, 4, ERR_JNL_INV_BLK},
        {"position before the payload", -1, false, 0, 8, 4, ERR_JNL_INV_OFF},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh intact image, so damage from one case cannot carry over
        // into the next.
        std::vector<unsigned char> img = blockImage(pattern(40, 1));
        if (c.at >= 0) {
            unsigned char& b = img[static_cast<std::size_t>(c.at)];
            // Byte 9 is the high byte of the used count: setting it to 2 turns 40 into 552, more
            // than the 488 payload bytes. The flipped stamp byte makes the two copies differ.
            b = c.flip ? static_cast<unsigned char>(b ^ c.value) : c.value;
            if (c.at == 3) img[JN_PAYLOAD_END + 3] = c.value;   // both copies, still equal
        }
        std::memcpy(jc->ringStart + static_cast<std::size_t>(jc->curRing) * JN_BLOCK, img.data(), JN_BLOCK);
        EXPECT_EQ(jnRead(&act, a, c.pos, c.len, got), c.want) << c.what;
    }
    std::vector<unsigned char> img = blockImage(pattern(40, 1));
    // Both copies become zero, so they still agree and the refusal must come from the stamp's
    // value.
    std::memset(img.data(), 0, 8);
    std::memset(img.data() + JN_PAYLOAD_END, 0, 8);
    std::memcpy(jc->ringStart + static_cast<std::size_t>(jc->curRing) * JN_BLOCK, img.data(), JN_BLOCK);
    EXPECT_EQ(jnRead(&act, a, 16, 4, got), ERR_JNL_INV_BLK);   // stamped before any clock

    // A block a checkpoint released, and one ahead of the current block.
    JournalAddress b = pushBlock(blockImage(pattern(40, 1)));
    // One block fewer than the usable number is free, so just the current block b remains readable
    // and a counts as released.
    jc->freeBlocks = jnUsable(jc) - 1;
    EXPECT_EQ(jnRead(&act, a, 16, 4, got), ERR_ENG_INTNL);
    EXPECT_EQ(jnRead(&act, b, 16, 4, got), RTN_OK);
    EXPECT_EQ(jnRead(&act, jnAddrAdd(&act, b, 1), 16, 4, got), ERR_ENG_INTNL);
}

TEST_F(JnRdHdr, HeaderChecksAddressTypeSlotAndLength) {
    struct Case {
        std::uint32_t len;
        std::int16_t tx;
        std::int16_t type;
        int want;
    };
    // The first row is the accepted edge. The others step just outside it: type 23 after the last
    // type 22, type -1 below 0, slot 240 after 239, and length 31 against a 32-byte header.
    const Case cases[] = {
        {32, 3, JN_RSV, RTN_OK},
        {32, 3, 23, ERR_JNL_INV_DATA},
        {32, 3, -1, ERR_JNL_INV_DATA},
        {32, 240, JN_RSV, ERR_JNL_INV_DATA},
        {31, 3, JN_RSV, ERR_JNL_INV_DATA},
    };
    JournalAddress a = pushBlock(blockImage(pattern(64, 0)));
    unsigned char hdr[JN_MAX_HDR];
    JnRecHead h{};
    for (const Case& c : cases) {
        // The fields are written straight into the current ring slot, at the payload start that
        // offset 16 names.
        unsigned char* p = jc->ringStart + static_cast<std::size_t>(jc->curRing) * JN_BLOCK + JN_PAYLOAD_OFF;
        lePut32(p + JNH_LEN, c.len);
        lePut16(p + JNH_TXIDX, static_cast<std::uint16_t>(c.tx));
        lePut16(p + JNH_TYPE, static_cast<std::uint16_t>(c.type));
        lePut32(p + JNH_RSVB, 0x1234);
        EXPECT_EQ(jnReadHeader(&act, a, 16, hdr, &h), c.want) << c.type << " " << c.tx << " " << c.len;
        if (c.want == RTN_OK) {
            EXPECT_EQ(h.type, JN_RSV);
            EXPECT_EQ(leGet32(hdr + JNH_RSVB), 0x1234u);
        }
    }
    // Links that name no journal block: a status block, a file that does
    // not exist, no address, an offset outside the payload.
    const JournalAddress bad[] = {jnMakeAddr(0, 5), jnMakeAddr(3, 20), 0, jnMakeAddr(0, kBlocks)};
    for (JournalAddress x : bad) EXPECT_EQ(jnReadHeader(&act, x, 16, hdr, &h), ERR_ENG_INTNL) << x;
    // 504 is the first offset behind the payload (16 + 488), and 12 lies before its start at 16.
    EXPECT_EQ(jnReadHeader(&act, a, 504, hdr, &h), ERR_ENG_INTNL);
    EXPECT_EQ(jnReadHeader(&act, a, 12, hdr, &h), ERR_ENG_INTNL);
}
