// The three process-wide switches with which the trace letters steer the
// planner: 0 lets it choose, 1 and 2 force one of two choices. They are
// written without a lock and act on every session of the process.
#pragma once
#include <cstdint>

// Join method: 1 nested loop (letter N), 2 sort merge (M).
extern std::int32_t JoinMethodSwitch;
// Grouping by cells: 1 never (G), 2 always (C).
extern std::int32_t GroupingSwitch;
// The alternative planner: 1 selects the alternative routines (H), 2 (A).
extern std::int32_t PlannerSwitch;
