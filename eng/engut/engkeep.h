// Blocks of one size that a thread keeps after freeing them, for its next
// allocation of the same kind: control blocks that every request takes and
// gives back (a scan, an index's scan information) then cost no trip
// through the general allocator. Each thread keeps its own (several
// databases may run in several threads); what a thread keeps is freed when
// it ends. The sanitizer builds keep none, so that they see every free.
#pragma once

#include "ut/src/utmem.h"

class EngKeptBlocks {
public:
    static constexpr int kMost = 8;
#if defined(__SANITIZE_ADDRESS__)
    explicit EngKeptBlocks(int) : keep_(0) {}
#else
    explicit EngKeptBlocks(int keep) : keep_(keep < kMost ? keep : kMost) {}
#endif
    EngKeptBlocks(const EngKeptBlocks&) = delete;
    EngKeptBlocks& operator=(const EngKeptBlocks&) = delete;
    ~EngKeptBlocks();
    // A kept block, or null.
    void* take() { return count_ > 0 ? kept_[--count_] : nullptr; }
    // Keeps the block, or frees it when enough are kept.
    void give(void* p);

private:
    void* kept_[kMost] = {};
    int keep_;
    int count_ = 0;
};
