/*
 * Frees a given block at once when full, and the kept ones at destruction.
 */
#include "eng/engut/engkeep.h"

EngKeptBlocks::~EngKeptBlocks() {
    for (int i = 0; i < count_; ++i) utFree(kept_[i]);
}

void EngKeptBlocks::give(void* p) {
    if (p == nullptr) return;
    if (count_ == keep_) {
        utFree(p);
        return;
    }
    kept_[count_++] = p;
}
