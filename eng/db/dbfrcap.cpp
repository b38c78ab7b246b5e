/*
 * Works out the capacities anew on each call; an invalid database block or non-positive frame size
 * gives all zeros.
 */
#include "eng/db/dbfrcap.h"

#include "eng/db/dbcb.h"

FrameSizes dbFrameSizesOf(const dbMain* dbm) {
    if (!dbMainValid(dbm) || dbm->frameSize <= 0) return FrameSizes{};
    const std::int32_t f = dbm->frameSize;
    return FrameSizes{f, f - 1768, f - 1848, f - 76};
}

FrameSizes dbActFrameSizes(const db_act* act) { return act != nullptr ? dbFrameSizesOf(act->dbm) : FrameSizes{}; }
