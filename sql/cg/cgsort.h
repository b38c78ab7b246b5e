// Sort generation: an EX_SORT node names an input whose engine scan the
// engine reads to its end and sorts into a new temporary table, which the
// node then scans like a table (sql/ex/exsort). cgSort serves ORDER BY and
// DISTINCT blocks, cgSortPlan the optimizer's SORT plans (for example the
// ordered inputs of a merge join).
#pragma once
#include <cstdint>

#include "sql/cg/cgscan.h"

struct on_t;
struct pl_t;
struct BitSet;

constexpr int EX_SORT_MAX_KEYS = 255;   // one bit each in descMap

// The scan family's layout first: the sorted table is read as a scan.
struct ExSort : ExScan {
    OID tsId;                  // where the engine puts the sorted table
    std::int16_t fgDist;       // 1: rows with equal sort columns kept once
    std::int16_t nOrder;
    std::uint8_t descMap[32];  // bit k set: sort column k descending
    std::uint8_t* ordProj;     // nOrder positions in the input's delivered row (from 1)
    ex_t* inScan;
    std::int16_t fgOwnInput;   // 1: the input scans a temporary table of the sort's
                               // own (an answer table), dropped once it is sorted
};

inline bool exSortDescending(const ExSort* s, int k) { return (s->descMap[k / 8] >> (k % 8) & 1) != 0; }

// ON node of type SORT or DISTINCT; *out holds the generated input and
// receives the EX_SORT, or stays as it is when no sort is needed.
void cgSort(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* scanned, ex_t** out);
// A SORT plan: its input plan first, then the sort on the plan's order.
void cgSortPlan(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* scanned, ex_t** out);

// The scan under a sort or DISTINCT block: a plain scan whose columns the
// sort delivers; the level above computes the projected expressions.
void cgSortInputScan(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* scanned, ex_t** out);

// Installs them into the query-block generator's slots.
void cgInstallSorts();
