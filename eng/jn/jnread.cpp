/*
 * Copies a byte range of a record into the caller's buffer, one journal block per loop pass. Each
 * pass locates the block by its distance behind the current one, takes it from the ring or through
 * a one-block read cache, validates it and copies its share. An error can leave the buffer partly
 * filled.
 */
#include "eng/jn/jnread.h"

#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/jn/jnaddr.h"
#include "eng/jn/jnblkck.h"
#include "eng/jn/jnfile.h"
#include "ut/src/uterrno.h"

int jnRead(db_act* act, JournalAddress block, int pos, int length, void* dest) {
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr || length < 0) return ENG_ERRL(act, ERR_ENG_INTNL);
    if (pos < JN_PAYLOAD_OFF) return ENG_ERR1(act, ERR_JNL_INV_OFF, static_cast<std::int32_t>(block));
    // Position 504 gives step 1 and offset 16, the next block's first payload byte.
    const int step = (pos - JN_PAYLOAD_OFF) / JN_PAYLOAD;
    JournalAddress b = jnAdvance(jc->nFiles, jc->nBlocks, block, step);
    int o = pos - JN_PAYLOAD * step;
    unsigned char* out = static_cast<unsigned char*>(dest);
    const Serial least{SERIAL_MIN_VALID, 0};
    while (length > 0) {
        std::int32_t d = jnDistance(jc->nFiles, jc->nBlocks, b, jc->cur);
        // Only blocks in use, at or behind the current one, may be read.
        if (d < 0 || d >= jnUsable(jc) - jc->freeBlocks || jnAddrFile(b) >= jc->nFiles)
            return ENG_ERR1(act, ERR_ENG_INTNL, static_cast<std::int32_t>(b));
        const unsigned char* blk;
        int where = 0;
        if (d < jc->nRing - jc->emptySlots) {
            // The second modulo keeps the slot non-negative: ring 8, current slot 2, distance 5
            // gives 5.
            int idx = ((jc->curRing - d) % jc->nRing + jc->nRing) % jc->nRing;
            blk = jc->ringStart + static_cast<std::size_t>(idx) * JN_BLOCK;
        } else {
            where = 1;
            const int file = jnAddrFile(b);
            const std::uint32_t bn = static_cast<std::uint32_t>(jnAddrBlock(b));
            // The cached block counts only while the journal stamp is unchanged.
            if (!(jc->readFile == file && jc->readBlock == bn && utCmpSerial(jc->readStamp, jc->stamp) == 0)) {
                jc->readIo.file = file;
                jc->readIo.first = bn;
                jc->readIo.count = 1;
                // Unset first, so a failed read cannot leave a half-filled buffer passing as
                // cached.
                jc->readFile = -2;
                int rc = jnReadIo(act, &jc->readIo);
                if (rc != RTN_OK) return rc;
                jc->readFile = file;
                jc->readBlock = bn;
                jc->readStamp = jc->stamp;
            }
            blk = jc->readIo.buf;
        }
        Serial s0 = utSerialDecode(blk);
        Serial s1 = utSerialDecode(blk + JN_PAYLOAD_END);
        int used = leGet16(blk + 8);
        if (utCmpSerial(s0, s1) != 0 || utCmpSerial(s0, least) < 0 || utCmpSerial(s0, jc->stamp) > 0 || used > JN_PAYLOAD ||
            (where == 1 && act->dbm->checks && !jnBlockCheckOk(blk)))
            return ENG_ERR2(act, ERR_JNL_INV_BLK, where, static_cast<std::int32_t>(b));
        // With 100 bytes used and offset 96, 20 remain; below 1 the offset is past the data.
        int n = used + JN_PAYLOAD_OFF - o;
        if (n > length) n = length;
        if (n < 1) return ENG_ERR1(act, ERR_JNL_INV_OFF, static_cast<std::int32_t>(b));
        std::memcpy(out, blk + o, static_cast<std::size_t>(n));
        out += n;
        length -= n;
        b = jnAdvance(jc->nFiles, jc->nBlocks, b, 1);
        o = JN_PAYLOAD_OFF;
    }
    return RTN_OK;
}
