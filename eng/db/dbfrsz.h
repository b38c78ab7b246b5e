// The process-wide blob frame capacities, which follow the database most
// recently started or connected to.
#pragma once
#include <cstdint>

struct db_act;

struct FrameSizes {
    std::int32_t frame;       // F, bytes
    std::int32_t headerData;  // F - 1768
    std::int32_t indexData;   // F - 1848
    std::int32_t dataData;    // F - 76
};

// Takes the frame size of act's database. Always 0.
int dbSetFrameSizes(db_act* act);
const FrameSizes& dbFrameSizes();
