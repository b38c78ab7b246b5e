// The planner's plan-tree dump: plan nodes numbered as in a binary heap
// (the inputs of node k are 2k and 2k + 1), each with its method, the
// source it reads, its costs, factor sets, projection and orders, written
// through the trace for the planner's own traces.
#pragma once
#include <cstdint>

struct SCMD;
struct on_t;
struct fa_t;
struct pl_t;
struct BitSet;
struct OrderDesc;

// Plan trees deeper than this print a note instead of their inputs.
constexpr int PL_DUMP_MAX_LEVEL = 64;

// The plan and its inputs at level + 1; an unknown kind records 6104 and
// raises it.
void plDumpPlan(SCMD* stmt, const on_t* block, const fa_t* factors, const pl_t* plan, int level, std::uint64_t number);
// "source = NAME", the index (index of 0 or more, 0-based) and the row count.
void plPrintSource(SCMD* stmt, const on_t* block, int source, int index);
// The items of an ordering as table.column, then a line end.
void plDumpList(SCMD* stmt, const on_t* block, const OrderDesc* order);
void plPrintFactorSet(SCMD* stmt, const on_t* block, const fa_t* factors, const pl_t* plan, const BitSet* set);
void plPrintOperand(SCMD* stmt, const on_t* block, const struct qn_t* operand);
void plPrintProjection(SCMD* stmt, const on_t* block, const pl_t* plan);
// At most n characters of a fixed-width name up to its first blank.
void plPrintWord(const char* name, int n);
