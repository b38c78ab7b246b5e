// Arithmetic on journal addresses around the circle of journal blocks, and
// the count of blocks that may still be filled.
#pragma once
#include <cstdint>

#include "eng/jn/jnctl.h"

// Blocks from one address forward to another, for nFiles files of nBlocks
// blocks (blocks 0-11 of each file are reserved). An address to itself is 0;
// to an earlier address of the same file, the full circle minus the gap.
std::int32_t jnDistance(int nFiles, int nBlocks, JournalAddress from, JournalAddress to);
// The address advanced by n blocks, skipping every file's reserved head.
JournalAddress jnAdvance(int nFiles, int nBlocks, JournalAddress a, std::int32_t n);
// The address stepped back by n blocks.
JournalAddress jnStepBack(int nFiles, int nBlocks, JournalAddress a, std::int32_t n);

std::int32_t jnAddrDistance(db_act* act, JournalAddress from, JournalAddress to);
JournalAddress jnAddrAdd(db_act* act, JournalAddress a, std::int32_t n);
JournalAddress jnAddrSub(db_act* act, JournalAddress a, std::int32_t n);

// Usable blocks after the oldest active transaction's first record; oldest
// gets that record's block (left as it is when no transaction has a record).
void jnFreeBlocks(db_act* act, std::int32_t* freeOut, JournalAddress* oldest);
// The same on a journal control directly.
void jnFreeBlocksOf(const JournalControl* jc, std::int32_t* freeOut, JournalAddress* oldest);

inline std::int32_t jnUsable(const JournalControl* jc) {
    return (jc->nBlocks - JN_RESERVED_BLOCKS) * jc->nFiles;
}
