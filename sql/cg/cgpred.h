// Engine predicates and expression programs from the query tree: the
// factors of one scanned source as one predicate block with start and stop
// keys, extra IN-list key ranges and an operation program (cgScanPred); a
// key operand that is an expression as a key expression evaluated at open
// (cgKeyExpr); and any expression as a stand-alone program with a result
// type (cgCompileExpr). Errors are recorded (sql/cg/cgpred) and raised.
#pragma once
#include <cstdint>

#include "sql/cg/cgmap.h"
#include "sql/cg/cgscan.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdblk.h"

// The block of the plan's key factors and faSet for an index or table scan
// of order (6, 7 or 0); null when the plan has neither. rtSource is unused.
void cgScanPred(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, int rtSource, PredBlock** out, int order,
                std::int16_t* nKeyExpr, KeyExpr*** keyExpr);

// Compiles the expression in *slot into a new key expression appended to
// the list (room for the plan's keys) and replaces it by a q_SC of source 0
// naming the new target-row column that the open fills.
void cgKeyExpr(SCMD* stmt, qn_t** slot, ProjectionMap* map, KeyExpr** list, int* count);

// Compiles a copy of expr (IN lists expanded, columns mapped with source as
// cgExprToRuntime's mode) into a new block under (heap, mark); a non-zero
// kind sets the block's target description kind | length, prec, scale.
void cgCompileExpr(SCMD* stmt, qn_t* expr, ProjectionMap* map, int source, PredBlock** out, Heap* heap,
                   HeapCmdList** mark, std::uint16_t kind, std::int16_t length, std::uint8_t prec, std::uint8_t scale);
