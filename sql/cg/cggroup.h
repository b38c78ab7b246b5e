// Group, cell and distinct generation. A GROUP block over an input ordered
// on its group columns becomes an EX_GROUP, which aggregates one group per
// fetch; a CELL block becomes an EX_CELL, which files its whole input into a
// hash table by group key and delivers the groups in key order under a
// source of its own. Both carry the block's aggregates as compiled programs
// whose values go to the statement's target row, the HAVING without its
// subquery conjuncts, and an EX_SUBQ with those conjuncts. A DISTINCT whose
// input needs no sort is an EX_GROUP without aggregates. The executor's side
// is sql/ex/exgroup and sql/ex/excell.
#pragma once
#include <cstdint>

#include "sql/cg/cgmap.h"
#include "sql/cg/cgsubq.h"
#include "sql/cg/exnode.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdblk.h"
#include "ut/src/utval.h"

struct on_t;
struct pl_t;
struct qn_t;
struct BitSet;
struct CellEntry;

// The most aggregates one grouped block carries.
constexpr int CG_MAX_AGG = 32;

struct AggEntry {
    std::uint8_t outSource;    // always 0: the target row
    std::uint8_t outColumn;    // the target-row column that receives the value
    PredBlock* pred;           // the aggregate's program (ends in min .. count, or agg with a filter)
    std::uint8_t oneValue;     // COUNT(DISTINCT constant): a count above 1 is 1
    // Run time.
    std::uint32_t aggCnt;      // EX_GROUP: rows counted in the current group
    unsigned char* aggOut;     // the output column's bytes in the target row
    ValueCell* aggAcc;         // EX_GROUP: the accumulator
    unsigned char* aggText;    // EX_GROUP: the accumulator's own copy of a CHAR or BIN value
    std::int32_t aggTextCap;
};

struct ExGroup : ex_t {        // EX_GROUP, EX_CELL
    std::int16_t nAgg;
    AggEntry* aggexpr;
    std::int16_t ngCol;
    std::int16_t src;          // EX_CELL: its source; EX_GROUP: the end status at run time
    std::uint8_t* gproj;       // ngCol (source, column) pairs of the input's current row
    PredBlock* having;         // without the subquery conjuncts, or null
    ExSubq* complexhaving;     // the conjuncts with subqueries, or null
    ex_t* exKid;
    std::int16_t emptyAtOpen;  // EX_GROUP run time: the input's open found no rows
    // EX_CELL only.
    std::uint16_t fgDist;      // the block's flag, kept for the dump
    std::uint16_t cellCnt;     // run time: groups placed in cellArr
    CellEntry** cellArr;       // run time: the groups in key order, null-terminated; advanced per fetch
    Pool* cellPool;            // run time: owns everything the open built
};

// The GROUP or CELL node over the input in *out. Above a CELL only its
// group columns, its aggregates and the outer blocks' columns can be read:
// the map is replaced in place by the cell's own (the callers hold it by
// address).
void cgGroup(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out);
// The query-block generator's entry: passes its arguments on to cgGroup.
void cgGroupEntry(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out);
// A DISTINCT block: a sort that drops duplicates when the block must sort,
// else an EX_GROUP without aggregates over the ordered input.
void cgDistinct(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out);

// Compiles every aggregate of *slot into a new entry of entries (count in
// *count), turns it into a reference to its target-row column and records
// that column in extend. *subqueries counts the subqueries met. Past
// CG_MAX_AGG entries: 6110 with ": 32", checked before each new entry.
void cgCollectAggregates(SCMD* stmt, ProjectionMap* map, ProjectionMap* extend, qn_t** slot, AggEntry* entries,
                         int* count, int* subqueries);
// Compiles a HAVING condition (IN lists expanded, columns placed through
// the map) into *program.
void cgCompileCondition(SCMD* stmt, ProjectionMap* map, qn_t** slot, PredBlock** program);

// Installs the group, cell, distinct, MAD and union generators and the
// result pool under a group.
void cgInstallGroups();
