/*
 * Treats the journal files as one ring of blocks, leaving out each file's reserved head, to
 * measure distances, move addresses and work out free space. The db_act variants take the ring's
 * dimensions from the journal control and pass them to the plain functions.
 */
#include "eng/jn/jnaddr.h"

std::int32_t jnDistance(int nFiles, int nBlocks, JournalAddress from, JournalAddress to) {
    const std::int32_t u = nBlocks - JN_RESERVED_BLOCKS;
    const int fa = jnAddrFile(from), fb = jnAddrFile(to);
    const std::int32_t ba = jnAddrBlock(from), bb = jnAddrBlock(to);
    // With 2000 blocks a file u is 1988, so file 0 block 1990 to file 1 block 20 is 1988 - 1990 +
    // 20 = 18.
    if (fa < fb) return u * (fb - fa) - ba + bb;
    if (fa == fb) return bb >= ba ? bb - ba : u * nFiles - ba + bb;
    return u * (nFiles + fb - fa) - ba + bb;
}

JournalAddress jnAdvance(int nFiles, int nBlocks, JournalAddress a, std::int32_t n) {
    int file = jnAddrFile(a);
    std::int32_t b = jnAddrBlock(a);
    if (b + n < nBlocks) return jnMakeAddr(file, b + n);
    while (nBlocks - b <= n) {
        // Uses up the steps to the next file's first usable block: 18 from block 1990 of 2000
        // leaves 8, ending at block 20.
        n -= nBlocks - b;
        file = file + 1 >= nFiles ? 0 : file + 1;
        b = JN_RESERVED_BLOCKS;
    }
    return jnMakeAddr(file, b + n);
}

JournalAddress jnStepBack(int nFiles, int nBlocks, JournalAddress a, std::int32_t n) {
    int file = jnAddrFile(a);
    std::int32_t b = jnAddrBlock(a);
    if (b - n >= JN_RESERVED_BLOCKS) return jnMakeAddr(file, b - n);
    while (b - JN_RESERVED_BLOCKS < n) {
        n -= b - JN_RESERVED_BLOCKS;
        file = file == 0 ? nFiles - 1 : file - 1;
        // One past the last block. The loop runs only while n exceeds the blocks left, so at least
        // one step remains and this value is never returned.
        b = nBlocks;
    }
    return jnMakeAddr(file, b - n);
}

std::int32_t jnAddrDistance(db_act* act, JournalAddress from, JournalAddress to) {
    const JournalControl* jc = jnCtl(act);
    return jnDistance(jc->nFiles, jc->nBlocks, from, to);
}

JournalAddress jnAddrAdd(db_act* act, JournalAddress a, std::int32_t n) {
    const JournalControl* jc = jnCtl(act);
    return jnAdvance(jc->nFiles, jc->nBlocks, a, n);
}

JournalAddress jnAddrSub(db_act* act, JournalAddress a, std::int32_t n) {
    const JournalControl* jc = jnCtl(act);
    return jnStepBack(jc->nFiles, jc->nBlocks, a, n);
}

void jnFreeBlocksOf(const JournalControl* jc, std::int32_t* freeOut, JournalAddress* oldest) {
    std::int32_t largest = 0;
    // Unused slots have no first record, so walking every slot of the table
    // gives the same answer as walking the database's configured slots.
    for (int i = 0; i < JN_MAX_SLOTS; ++i) {
        const JournalTxEntry& e = jc->tx[i];
        if (e.firstB == 0) continue;
        // The current block counts as used, hence the + 1: a transaction that began in it spans 1.
        // The largest span belongs to the oldest transaction.
        std::int32_t span = jnDistance(jc->nFiles, jc->nBlocks, e.firstB, jc->cur) + 1;
        if (span > largest) {
            largest = span;
            if (oldest != nullptr) *oldest = e.firstB;
        }
    }
    *freeOut = jnUsable(jc) - largest;
}

void jnFreeBlocks(db_act* act, std::int32_t* freeOut, JournalAddress* oldest) {
    jnFreeBlocksOf(jnCtl(act), freeOut, oldest);
}
