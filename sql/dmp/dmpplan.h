// The plan-node dump of the optimizer's and the planner's traces: a plan
// node's heading, its fields one per line and the plans below it, six
// blanks further in. Written through the trace.
#pragma once
#include <cstdint>

struct pl_t;

// Deepest nesting of plans the dump follows; deeper plans print a note.
constexpr int DMP_PLAN_MAX_DEPTH = 64;

// The plan at indent blanks (its fields at indent + 3).
void dmpPlanNode(const pl_t* plan, int indent);
// A source-count array (count first): "total source is n", "[v]," per
// entry and a line end.
void dmpSourceCount(const std::int16_t* counts);
