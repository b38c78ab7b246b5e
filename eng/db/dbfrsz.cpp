/*
 * Holds one shared set of frame capacities, which each call of dbSetFrameSizes replaces as a
 * whole.
 */
#include "eng/db/dbfrsz.h"

#include "eng/db/dbcb.h"

namespace {
FrameSizes g_sizes{};
}

int dbSetFrameSizes(db_act* act) {
    std::int32_t f = act != nullptr && act->dbm != nullptr ? act->dbm->frameSize : 0;
    g_sizes = FrameSizes{f, f - 1768, f - 1848, f - 76};
    return 0;
}

const FrameSizes& dbFrameSizes() { return g_sizes; }
