// The B-tree's store table bound to the engine's own page store: buffer
// pool pins, record storage, page extents and the journaled writers.
#pragma once

#include "eng/bt/btstore.h"

// The engine's services as a store table (install with btSetStore).
const BtStoreOps* btEngineStore();
