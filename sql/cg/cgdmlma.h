// Query block generation: the entry of the code generator for queries and
// DML after optimisation (cgDmlMain), the query's EX_PROJ over its block
// (cgQueryMain), and the walk that picks the generator of every ON node by
// its plan (cgOnTree, cgOne). The generators of sorts, joins, groups,
// unions, MAD, result sets, result pools, expression scans, factors and DML
// install themselves into the slots below; an empty slot records and raises
// 6105, so no half-built tree is ever returned.
#pragma once
#include <cstdint>

#include "sql/cg/cgmap.h"
#include "sql/cg/exnode.h"

struct on_t;
struct pl_t;
struct qn_t;
struct BitSet;

// The signature every block generator shares: on entry *out may hold the
// tree built for the node's input, which the generator wraps.
using CgGenFn = void (*)(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out);

enum CgQuerySlot : int {
    CG_GEN_NLJOIN = 0,     // JOIN plan, nested loop
    CG_GEN_MJOIN,          // JOIN plan, sort merge
    CG_GEN_SORTPLAN,       // SORT plan
    CG_GEN_SORT,           // TEMP plan of a SORT node
    CG_GEN_GROUP,          // TEMP plan of a GROUP node
    CG_GEN_DISTINCT,
    CG_GEN_UNION,
    CG_GEN_MAD,
    CG_GEN_CELL,
    CG_GEN_EXPSCAN,        // the input of GROUP, SORT, DISTINCT, CELL over a SCAN
    CG_GEN_FACTORS,        // a derived source's factors
    CG_GEN_TEMP,           // a TEMP source (derived table)
    CG_GEN_RPOOL_GROUP,    // a result pool under a group (mode 1)
    CG_GEN_QUERY_SLOTS
};
void cgSetQueryGenerator(int slot, CgGenFn gen);

// The expression scan under a SORT or DISTINCT block also rewrites the
// block's copy of the items, so it is handed that block (parent); when
// installed it is used instead of the CG_GEN_EXPSCAN slot.
using CgExpScanFn = void (*)(SCMD* stmt, ProjectionMap* map, on_t* parent, on_t* on, pl_t* plan, BitSet* set, ex_t** out);
void cgSetExpScanGenerator(CgExpScanFn gen);

// DML generators by the root's kind: q_INSERT, q_INTO, q_UPDATE, q_DELETE.
using CgDmlFn = void (*)(SCMD* stmt, qn_t* root, ex_t** rootOut);
void cgSetDmlGenerator(int qKind, CgDmlFn gen);

void cgDmlMain(SCMD* stmt, qn_t* root, ex_t** rootOut);
void cgQueryMain(SCMD* stmt, on_t* root, ex_t** rootOut);
void cgOnTree(SCMD* stmt, ProjectionMap* map, on_t* on, BitSet* set, ex_t** out);
void cgOne(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out);

// Reads the next value of a row whose directory holds lengths (low 12
// bits), as the engine returns catalog rows: copies it to out, stores its
// length and advances both cursors.
void cgGetRowField(const unsigned char** entryCursor, const unsigned char** dataCursor, std::int16_t* length, void* out);

// The optimizer's step of the compile driver for a statement of leading
// token kind: the whole query, the SELECT of INSERT ... SELECT, the query
// part of UPDATE (with its SET items) and DELETE.
void cgOptimize(SCMD* stmt, qn_t* tree, std::int32_t kind);
