// The planner switches, 0 at load.
#include "sql/opt/opswitch.h"

std::int32_t JoinMethodSwitch = 0;
std::int32_t GroupingSwitch = 0;
std::int32_t PlannerSwitch = 0;
