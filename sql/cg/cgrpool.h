// Result pools: an EX_RPOOL over an already generated input keeps only the
// columns its parent needs in a row buffer of its own, under a new run-time
// source, and redirects the projection map so that the generators that
// follow read those columns from the pool. Result sets and temporary
// tables are made from a pool, so the pool uses the scan family's record
// (ExScan): the pairs or fields, the buffer, the source, the end status,
// the carry flag (fillSt) and the input (exKid). The executor's side is
// sql/ex/exrpool.
#pragma once
#include <cstdint>

#include "sql/cg/cgmap.h"
#include "sql/cg/cgproj.h"
#include "sql/cg/cgscan.h"

struct on_t;
struct pl_t;
struct qn_t;
struct qnList;
struct BitSet;

using ExRpool = ExScan;

// How the pool chooses what it keeps.
enum CgRpoolMode : int {
    CG_RPOOL_ALL = 0,     // every output column of the input (merge joins)
    CG_RPOOL_EXPRS = 1,   // the columns the node's projection references (groups, subqueries)
    CG_RPOOL_FIELDS = 2,  // the node's projection list with its expressions (result sets, unions)
};

// The most columns a pool of pairs can keep: run-time column numbers are a
// byte and 253..255 are pseudo-columns. More: 6533 with ": 252".
constexpr int CG_RPOOL_MAX_PAIRS = 252;

// *tree: the input on entry, the EX_RPOOL on return. on gives the
// projection list of modes 1 and 2.
void cgRpool(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** tree, int mode);
// Mode 0: the delivered columns of node (scan family, pools, joins, groups,
// unions).
// outPairs (2 bytes per pair) receives each column's query-level position.
void cgRpoolCollect(SCMD* stmt, ProjectionMap* newMap, ProjectionMap* map, ex_t* node, std::uint8_t* pairs, int* count,
                    int poolSource, std::uint8_t* outPairs);
// Mode 1: the columns the expressions reference, each once.
void cgRpoolCollectExprs(SCMD* stmt, ProjectionMap* newMap, ProjectionMap* map, qnList* list, std::uint8_t* pairs,
                         int* count, int poolSource);
void cgRpoolCollectExpr(SCMD* stmt, ProjectionMap* newMap, ProjectionMap* map, qn_t* expr, BitSet* set,
                        std::uint8_t* pairs, int* count, int poolSource);
// Mode 2: one field per item of list, expressions compiled.
void cgRpoolFields(SCMD* stmt, ProjectionMap* newMap, ProjectionMap* map, qnList* list, ProjField** fields, int* count,
                   int poolSource);
