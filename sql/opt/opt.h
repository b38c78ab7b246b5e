// The classic optimizer: the entry that plans every block of an ON tree,
// the per-node rules (LIKE prefixes to key ranges, unions, lists and
// groups in cells, sorts and DISTINCT served by index orders), the join
// step that splits a block's sources into equi-join groups, and the
// classification and selectivity of predicate factors.
#pragma once
#include <cstdint>

#include "sql/on/on.h"
#include "sql/pl/plan.h"

// One entry of a block's join graph: per source its group and the sources
// joined to it by an Equi_Join factor; per group its members.
struct EjGroup {
    std::int32_t group;
    BitSet* neighbours;
    std::int32_t nMem;
    BitSet* members;
};

// Plans every block of the statement's ON tree (root: q_ON, or a q_CURRENT
// or q_INTO holding one). The SET items of an UPDATE (targets q_SC) decide
// which indexes its plans must not scan; count 0 for other statements.
void optMain(SCMD* stmt, qn_t* root, int nUpd, qn_t** upd);
void optNode(SCMD* stmt, PlanContext* cx, on_t* on);
void optLikeRange(SCMD* stmt, on_t* on);
void optUnion(SCMD* stmt, PlanContext* cx, on_t** on);
void optList(SCMD* stmt, PlanContext* cx, on_t* on);
void optSort(SCMD* stmt, PlanContext* cx, on_t* on);
void optDistinct(SCMD* stmt, PlanContext* cx, on_t* on);
void optReverseOrder(pl_t* plan);
void optJoin(SCMD* stmt, PlanContext* cx, on_t* on);
void optFindGroups(SCMD* stmt, on_t* on, int first, int last);
void optGroupVisit(on_t* on, int s, int first, int last);
void optOrderGroups(on_t* on);

// Factors.
void faAnalyze(SCMD* stmt, PlanContext* cx, fa_t* f);
void faSources(SCMD* stmt, PlanContext* cx, qn_t* e, BitSet* out);
void faAddColumnSources(BitSet* set, const qn_t* e);
void faTypeCheck(SCMD* stmt, PlanContext* cx, fa_t* f);
int faOperandType(PlanContext* cx, const qn_t* operand);
extern const std::int16_t TypeClassTable[16];

// Estimates.
float selEqual(PlanContext* cx, int source, int column);
float selSameTable(PlanContext* cx, int source, int a, int b);
float selEqualAnyAll(PlanContext* cx, int source, int column, const qn_t* anyAll);
float selExists(const qn_t* exists);
float selRange(PlanContext* cx, const qn_t* cmp);
float selValueNumber(const unsigned char* bytes, int type, int length);
float selRangePair(const TableDesc* t, const fa_t* a, const fa_t* b);
float selExpr(PlanContext* cx, qn_t* e);
float selInList(SCMD* stmt, PlanContext* cx, const qn_t* in);
float selKeyPrefix(float n, float total, float k);

// The optimizer's trace value (session trace bits 6-7: 1 dumps, 2 dumps and
// stops the statement) and the sink its traces go to.
int optTraceLevel(SCMD* stmt);
std::FILE* optTraceOut(SCMD* stmt);

void optDumpFactor(std::FILE* out, const fa_t* f, int depth);

// The plan-node dump of the optimizer's traces, provided by the dump module
// above the optimizer; null removes it, and the traces then leave the plans
// out. optDumpPlan prints through it when one is installed.
using OptPlanDumpFn = void (*)(const pl_t* plan, int indent);
void optSetPlanDump(OptPlanDumpFn fn);
void optDumpPlan(const pl_t* plan, int indent);
