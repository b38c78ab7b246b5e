// The blob frame capacities of one database. They follow from the frame
// size recorded in that database's data file, so each started database
// keeps its own: two databases with different frame sizes in one process
// must never see each other's.
#pragma once
#include <cstdint>

struct db_act;
struct dbMain;

struct FrameSizes {
    std::int32_t frame;       // F, bytes
    std::int32_t headerData;  // F - 1768
    std::int32_t indexData;   // F - 1848
    std::int32_t dataData;    // F - 76
};

// The frame size of the database and the three capacities derived from it:
// F - 1768 (root frame data), F - 1848 (index frame data), F - 76 (data
// frame data). All zero for a missing database block.
FrameSizes dbFrameSizesOf(const dbMain* dbm);
FrameSizes dbActFrameSizes(const db_act* act);
