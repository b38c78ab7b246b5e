// The alternative planner: bushy join trees of two-input joins, searched by
// a greedy merge of sources steered by a choice vector, or read from a
// section of a plan file; every tree is prepared (factors, column lists,
// merge keys), costed in all orientations and join methods, and the
// cheapest is converted to the classic plan form the code generator reads.
// Orders are compared through the block's equivalence table, in which
// columns joined by equality share a class. It runs for a block's join,
// sort and distinct steps while PlannerSwitch is 1 or a plan-input section
// is pending. Everything lives in the statement's command memory; errors
// are recorded in the statement's error record and raised.
#pragma once
#include <cstdint>

#include "sql/pl/plan.h"

// One column of a source in the equivalence table: its class (0 for a
// column entered without an equality partner) and the indexes holding it.
struct OnEquivIndex {
    std::int16_t index;       // 0-based index number
    std::int16_t keyPos;      // the column's position in the key, from 0
    OnEquivIndex* next;
};
struct OnEquivEntry {
    std::int16_t col;
    std::int16_t cls;
    OnEquivIndex* indexes;
    OnEquivEntry* next;
};
struct OnEquiv {
    OnEquivEntry* chain[ON_SOURCE_SLOTS];   // by source number
    std::int16_t nClass;                    // classes formed so far
};

// The pending plan-input file and section (blank-trimmed), process-wide.
extern char PlanInputFile[19];
extern char PlanInputSection[9];

// 1 when the alternative planner serves the join, sort and distinct steps
// and the plan allocators.
int nplActive();

// ---------------------------------------------------------------------------
// Orders.
void ordCopy(OrderDesc* dst, const OrderDesc* src);
void ordPermute(OrderDesc* order, const std::int16_t* perm);
void ordNormalize(const on_t* block, OrderDesc* order);
// Matched leading items of b found in a (a may be reordered when reorder
// is 1, perm records the exchanges; it starts as the identity); negative
// when a runs against b.
void ordMatch(const on_t* block, OrderDesc* a, OrderDesc* b, int reorder, std::int16_t* perm, std::int16_t* result);
// The class of column col of source s (-1 when the column has no entry).
int ordClass(const on_t* block, int s, int col);
// 1 when the two items name equivalent columns.
int ordEquivalent(const on_t* block, const OrderItem& a, const OrderItem& b);
// 1 when the delivered order chain meets the required order in its
// direction, -1 when it meets it reversed, 0 when it does not; an empty or
// absent requirement is met (1).
int ordMeets(const on_t* block, const OrderDesc* delivered, const OrderDesc* required);

// ---------------------------------------------------------------------------
// Entry and search.
void nplJoinStep(SCMD* stmt, PlanContext* cx, on_t* block);
void nplBuildEquiv(SCMD* stmt, PlanContext* cx, on_t* block);
void nplSearch(SCMD* stmt, PlanContext* cx, on_t* block);

struct NplItem {
    float rows;
    pl_t* node;
    int alive;
};
struct NplEdge {
    int a, b;                 // a < b
    float sel;
    int alive;
};
void nplBuildTree(SCMD* stmt, PlanContext* cx, on_t* block, NplItem* items, NplEdge* edges, int nEdges,
                  int* sortBuf, const int* choice, int* limit, int* nJoin, int outer, int split);
constexpr int NPL_MAX_PLANS = 100;

// The outer-join split of the block (its sources 1 to b on the left), or 0.
int nplOuterSplit(const on_t* block);

// ---------------------------------------------------------------------------
// Preparing, costing, resetting and converting a tree.
void nplPrepareFactors(SCMD* stmt, on_t* block, pl_t* node);
void nplProjectionColumns(SCMD* stmt, PlanContext* cx, const qnList* proj, PlColList** out);
void nplPushColumns(SCMD* stmt, PlanContext* cx, on_t* block, pl_t* node, int* nMethod);
// All three, on the root; the number of joins with merge keys.
int nplPrepare(SCMD* stmt, PlanContext* cx, on_t* block, pl_t* root);
void nplCost(SCMD* stmt, PlanContext* cx, on_t* block, pl_t** node);
// Starts the count of costings for a new plan.
void nplResetWork();
void nplResetCosts(SCMD* stmt, PlanContext* cx, pl_t* node);
void nplResetAll(SCMD* stmt, PlanContext* cx, pl_t* node);
void nplApplySwaps(pl_t* node, int previous, int mask);
int nplApplyMethods(pl_t* node, int swapMask, int methodMask);
void nplConvert(SCMD* stmt, PlanContext* cx, on_t* block, pl_t** node);
void nplIndexCost(const on_t* block, const TableDesc* t, int source, const IndexDesc* x, pl_t* node);
// A deep copy whose orders and column lists are its own.
pl_t* nplClone(SCMD* stmt, PlanContext* cx, const pl_t* src);
// Frees a tree with its orders and column lists.
void nplDropTree(SCMD* stmt, PlanContext* cx, pl_t* node);
OrderDesc* nplOrdDup(SCMD* stmt, PlanContext* cx, const OrderDesc* d);
void nplOrdDrop(PlanContext* cx, OrderDesc** d);
inline float nplTotal(const pl_t* p) { return p->cs1 + p->cs2 + p->cs3; }
// The cost of a temporary result's CPU: plans that materialise lose.
constexpr float NPL_TEMP_CPU = 1.0E30f;

// ---------------------------------------------------------------------------
// Plan input.
struct PlInputPlan {
    char fileName[18];        // blank-padded
    char sectionName[8];
};
int plSetInputPlan(SCMD* stmt, const PlInputPlan* node);
void plReadInputPlan(SCMD* stmt, PlanContext* cx, on_t* block);

// ---------------------------------------------------------------------------
// Sort and distinct blocks.
void nplSortBlock(SCMD* stmt, PlanContext* cx, on_t* block);
void nplDistinctBlock(SCMD* stmt, PlanContext* cx, on_t* block);

// Column list items: source in the high half, column in the low.
inline std::uint32_t nplColItem(int s, int c) {
    return (static_cast<std::uint32_t>(s) << 16) | (static_cast<std::uint32_t>(c) & 0xFFFF);
}
// Adds the item unless present; a full list is replaced by one of twice
// the capacity.
void nplListAdd(SCMD* stmt, PlanContext* cx, PlColList** list, std::uint32_t item);
