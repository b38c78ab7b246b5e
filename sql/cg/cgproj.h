// The projection node, root of every query: one field per result column,
// either a column of a source row, an expression compiled into a
// predicate-block program, or NULL; and the target row's TypeCodes that the
// executor lays out at open.
#pragma once
#include <cstdint>

#include "sql/cg/cgmap.h"
#include "sql/cg/exnode.h"
#include "ut/src/utpdblk.h"

enum ProjFieldKind : std::int16_t {
    PF_COLUMN = 0,
    PF_EXPR = 1,
    PF_NULL = 2,
};

// Nullability as the tree dump names it.
enum ProjNullability : std::int16_t {
    PF_NOT_NULL = 0,
    PF_NULLABLE = 1,
    PF_UNKNOWN = 2,
    PF_SERIAL = 3,
};

constexpr int PF_NAME_LEN = 18;
constexpr int PF_VARCHAR_UNBOUNDED = 3992;   // a VARCHAR result of declared length 0

struct ProjField {
    std::int16_t kind;         // ProjFieldKind
    std::int16_t sdt;          // declared type of the result column
    std::int16_t length;
    std::int16_t precision;
    std::int16_t scale;
    std::int16_t nullability;  // ProjNullability
    std::uint8_t rtSource;     // PF_COLUMN: where the value lies
    std::uint8_t rtColumn;
    PredBlock* expr;           // PF_EXPR: the program whose result is the value
    char name[PF_NAME_LEN];    // blank-padded
};

struct ExProj : ex_t {
    std::int16_t nFld;
    ProjField* tbFld;
    ex_t* exKid;
    std::int16_t nSrc;         // the statement's run-time sources + 1
    std::int16_t carry;        // run time: a child row that did not fit the last batch
    std::int16_t endSt;        // run time: the end status met
    std::int16_t nTarget;      // TypeCodes in targetTypes
    std::int16_t openFlag;     // run time
    std::uint16_t* targetTypes;
};

// The EX_PROJ of a query block over the node's projection list (GROUP and
// SORT: their query node's; DISTINCT: its source 1's; MAD: the MAD query
// node's). Expressions are compiled with the map.
void cgProj(SCMD* stmt, ProjectionMap* map, on_t* on, BitSet* set, ex_t** node);
