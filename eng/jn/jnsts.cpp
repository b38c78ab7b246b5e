/*
 * Writes the journal's status, the record from which a later start learns where the journal
 * stands. A checkpoint counts the free blocks, draws a new stamp and has the status built in the
 * shared buffer stsBuf. Journal blocks and data pages go to disk before that buffer does, so a
 * status never claims more than the disk holds. During an online backup the status is not written.
 */
#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/jn/jnaddr.h"
#include "eng/jn/jnfile.h"
#include "eng/jn/jnwrite.h"
#include "ut/src/uterrno.h"

// The transaction table is first laid out in one piece and then cut into chunks of JN_TXCHUNK
// bytes, one per status block. Block 1 carries the backup positions where the others carry the
// current address and the free count. The stamp stands at both ends of each block, so a block
// written only in part would show two different stamps.
void jnFillStatus(JournalControl* jc, const dbMain* dbm, std::int32_t free, int fileIndex) {
    unsigned char tx[JN_TXTABLE_SIZE];
    for (int i = 0; i < JN_MAX_SLOTS; ++i) {
        unsigned char* e = tx + i * JN_TXENTRY_SIZE;
        lePut32(e, jc->tx[i].lastB);
        lePut32(e + 4, jc->tx[i].firstB);
        lePut16(e + 8, jc->tx[i].lastO);
        lePut16(e + 10, jc->tx[i].unused);
    }
    for (int k = 0; k < JN_STS_BLOCKS; ++k) {
        unsigned char* b = jc->stsBuf + k * JN_BLOCK;
        utSerialEncode(jc->stamp, b);
        if (k == 1) {
            // Bytes 16-23 of this block are left as the buffer held them.
            lePut32(b + 8, jc->lastBackupEnd);
            lePut32(b + 12, jc->dataBackupEnd);
        } else {
            lePut32(b + 8, jc->cur);
            lePut32(b + 12, static_cast<std::uint32_t>(free));
            b[16] = dbm->backupMode;
            b[17] = static_cast<unsigned char>(fileIndex);
            b[18] = jc->backupState;
            b[19] = (dbm->state & DB_ST_BACKUP) ? 0x10 : 0;
            lePut32(b + 20, static_cast<std::uint32_t>(jc->backupId));
        }
        std::memcpy(b + 24, tx + k * JN_TXCHUNK, JN_TXCHUNK);
        utSerialEncode(jc->stamp, b + JN_PAYLOAD_END);
    }
}

int jnWriteStatus(db_act* act, std::int32_t free) {
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    if (jc->failed != 0) return ENG_ERRL(act, jc->failed);
    jc->stsIo.file = jnAddrFile(jc->cur);
    jnFillStatus(jc, act->dbm, free, jc->stsIo.file);
    // Blocks started from now on belong after this status.
    jc->curClosed = 1;
    // The buffer already holds the previous stamp, so the status on disk is older than any block
    // stamped from here on.
    utNextSerial(act, &jc->stamp, &act->dbm->serial);
    // The order matters: journal blocks go first, so that no page reaches the data files ahead of
    // the records that can undo it. The status comes last, and a failure before it leaves the
    // earlier status in force.
    int rc = jnFlushBlocks(act, jc->cur, 0);
    if (rc != RTN_OK) return rc;
    const JnStoreOps* so = jnStoreOps();
    rc = so->flushSerials(act);
    if (rc == RTN_OK) rc = so->flushAllPages(act);
    if (rc == RTN_OK) rc = so->syncDataFiles(act);
    if (rc != RTN_OK) return rc;
    rc = jnWriteIo(act, &jc->stsIo, 1, 1);
    if (rc == RTN_OK) jc->stsStamp = jc->stamp;
    return rc;
}

int jnCheckpoint(db_act* act, std::int32_t* freeOut) {
    JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    dbMain* dbm = act->dbm;
    const bool online = (dbm->state & DB_ST_BACKUP) != 0;
    std::int32_t free = jc->freeBlocks;
    if (!online && (dbm->backupMode & 0x03) == 0) jnFreeBlocksOf(jc, &free, nullptr);
    // The caller sees the free blocks less those reserved by transactions, while freeBlocks keeps
    // the full count: with 500 free and 40 reserved, 460 and 500.
    if (freeOut != nullptr) *freeOut = free - jc->reserved;
    if (!online) {
        utNextSerial(act, &jc->stamp, &dbm->serial);
        int rc = jnWriteStatus(act, free);
        if (rc != RTN_OK) return rc;
        if (dbm->state == DB_ST_TERMINATED) {
            // The last checkpoint goes into every journal file, so that any
            // one of them tells the next start where the journal stands.
            const int written = jc->stsIo.file;
            for (int i = 0; i < jc->nFiles; ++i) {
                if (i == written) continue;
                for (int k = 0; k < JN_STS_BLOCKS; k += 1) {
                    // Only the file index differs between the files; the stamps stay equal. Block
                    // 1 has no such byte, as its bytes 16-23 are not file data.
                    if (k != 1) jc->stsBuf[k * JN_BLOCK + 17] = static_cast<unsigned char>(i);
                }
                JnIo io = jc->stsIo;
                io.file = i;
                // stsIo.first names the other copy by now, so it is turned back: 0 means that the
                // write went to JN_STS_BLOCKS.
                io.first = jc->stsIo.first < JN_STS_BLOCKS ? JN_STS_BLOCKS : 0;   // the copy just written
                rc = jnWriteIo(act, &io, 1, 0);
                if (rc != RTN_OK) return rc;
            }
        }
    }
    // Reached only when the status, if one was due, is on disk; after a failure the old count
    // stays.
    jc->freeBlocks = free;
    ++jc->nCheckpoints;
    return RTN_OK;
}
