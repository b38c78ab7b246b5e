// The ON tree: the optimizer's view of a bound statement. Every query block
// of the bound query tree becomes one ON node (on_t) whose sources are the
// block's inputs: base tables (q_TABLE) or further ON nodes. An ON node
// carries the kind code q_ON in its first field, so it stands in any slot
// of the query tree where the block's top node stood.
//
// The transform (onmain, onTransform) builds the tree in place from the
// binder's result; the optimizer fills the plan fields; the code generator
// reads the finished tree. Everything comes from the statement's command
// memory and goes with the statement. Errors are recorded in the
// statement's error record and raised (SvRaise); a routine then does not
// return.
#pragma once
#include <cstdint>
#include <cstdio>

#include "sql/qt/qtnode.h"

struct SCMD;
struct BitSet;
struct BiBind;
struct BiTableDesc;
struct pl_t;
struct OrderDesc;
struct EjGroup;
struct OnEquiv;

// Kinds of ON nodes (onTyp).
enum OnType : std::uint16_t {
    ON_FILTER = 1,
    ON_PROJECT = 2,
    ON_GROUP = 3,
    ON_JOIN = 4,
    ON_SORT = 5,
    ON_DISTINCT = 6,
    ON_UNION = 7,
    ON_MAD = 8,
    ON_SCAN = 9,
    ON_TEMP = 10,
    ON_CELL = 11,
};

// Limits of one node: source slots 1 to 31 of a 32-entry array, factors 1
// to 31 of 32, and the columns a source row can have (0 the row id, then
// up to 252 columns).
constexpr int ON_MAX_SOURCES = 31;
constexpr int ON_SOURCE_SLOTS = 32;
constexpr int ON_MAX_FACTORS = 31;
constexpr int ON_FACTOR_SLOTS = 32;
constexpr int ON_MAX_COLUMNS = 252;
constexpr int ON_COLUSE_ROW = ON_MAX_COLUMNS + 1;   // bytes of one column-use row: columns 0 to 252
constexpr int ON_MAX_CONTEXT = 32;                  // entries of a subquery's context list

// Kinds of factors (faTyp).
enum FactorType : std::uint8_t {
    FA_EQUI_JOIN = 1,
    FA_RANGE_JOIN = 2,
    FA_EQUI_EXP = 3,
    FA_RANGE_EXP = 4,
    FA_LEFT_COL = 5,
    FA_INLIST = 6,
    FA_TID_EXP = 7,
    FA_OTHER = 8,
    FA_SUBQUERY = 9,
    FA_OR_SUBQUERY = 10,
};

// One predicate factor of a block. The transform fills faExp and leaves the
// rest zero; the factor analysis classifies it.
struct fa_t {
    std::uint8_t faTyp;
    std::uint8_t likeMark;        // 1 ranges derived from this LIKE, 2 made by the LIKE rule
    std::uint8_t nSubq;           // subqueries of an Or_Subquery factor
    qn_t* faExp;                  // the predicate
    BitSet* fasSrc;               // the sources it uses
    float lSel;                   // its selectivity (a join's: that of the left column)
    std::int32_t lSrc;            // the left column's source
    union {
        std::int32_t rSrc;        // Equi_Join, Range_Join: the right column's source
        BitSet* rsSrc;            // other kinds: the right operand's sources
    };
    float rSel;                   // a join's right column selectivity
};

struct on_t : qn_t {              // nTyp is always q_ON
    std::uint16_t onTyp;          // OnType
    qn_t* qn;                     // the block's query-tree node
    std::int16_t nCol;            // columns the node delivers
    std::int16_t nSrc;            // sources, 1 to 31
    qn_t** srArr;                 // 32 entries; 1 to nSrc used
    std::uint8_t fgSort;          // the node orders its input rows
    std::uint8_t fgDist;          // the node removes duplicate rows
    std::uint8_t ojTyp;           // 1: the JOIN of an outer join
    std::uint8_t nSubq;           // subqueries in its factors or HAVING
    qnList* proj;                 // q_PROJECT of the node's own output list, or null
    std::int16_t nFac;            // factors, 0 to 31
    std::int16_t searchCount;     // the join search's work counter
    fa_t* faArr;                  // 32 entries; 1 to nFac used
    std::int16_t nEjGroup;        // equi-join groups
    EjGroup* ejGraph;             // nSrc + 1 entries
    std::int16_t* width;          // 32 entries: per source the width of the columns the block uses
    std::uint8_t* colUse;         // nSrc rows of ON_COLUSE_ROW bytes; row s - 1 for source s
    pl_t* pPlan;                  // the chosen plan
    OrderDesc* reqOrder;          // an order an enclosing SORT or DISTINCT asks for
    pl_t* pOrdPl;                 // the cheapest plan delivering reqOrder
    OnEquiv* equiv;               // per source the known equal columns
};

inline bool onIsOn(const qn_t* n) { return n != nullptr && n->nTyp == q_ON; }
inline on_t* onOf(qn_t* n) { return onIsOn(n) ? static_cast<on_t*>(n) : nullptr; }

// Entry 0: number of sources; entries 1 to 31: columns of each source (the
// join and block steps turn them into running sums before mapping).
using ColumnMap = std::int16_t[ON_SOURCE_SLOTS];

// What a transform step returned: a plain table (no ON node yet), a join
// whose members are collected, a complete ON block, or an outer join met
// inside a block being built.
enum OnState : int {
    ON_ST_TABLE = 0,
    ON_ST_JOIN = 1,
    ON_ST_BLOCK = 2,
    ON_ST_OUTER = 3,
};

// The statement as the transform sees it: the statement block, the
// binder's table references (a q_TABLE's source number names its slot, and
// the slot's descriptors give column counts and average widths) and where
// the traces go.
struct OnStmt {
    SCMD* stmt;
    const BiBind* bind;
    std::FILE* trace;             // null: standard error
};

// ---------------------------------------------------------------------------
// Driver.

// Transforms the bound statement in *root: every query block becomes an ON
// node. INSERT ... SELECT outputs are put into the target columns' order.
// Traces under the ON-tree trace bits; the value 2 stops with 6124. The
// binder's state is the statement's compile area's.
void onmain(SCMD* stmt, qn_t** root);
// The same over a given view of the statement.
void onTransformStatement(OnStmt* s, qn_t** root);

// Transforms the block whose top node is in *slot; a made ON node is left
// in the slot. state: ON_ST_TABLE for a lone table, else ON_ST_BLOCK.
void onTransform(OnStmt* s, qn_t** slot, int* state, int* nCol, std::int16_t* map);

// The walk down the PROJECT and FILTER nodes of one block.
void onTransformBlock(OnStmt* s, qn_t** slot, int* state, int* nCol, on_t** current, std::int16_t* map);

// ---------------------------------------------------------------------------
// Nodes.

// A new ON node for qn (its kind chooses the OnType); with transformChild
// the child in *childSlot is transformed first.
void onNewNode(OnStmt* s, qn_t* qn, on_t** out, qn_t** childSlot, int transformChild);

// The node's output expressions (count and array); null array when none.
// FILTER and CELL have none of their own: 6104.
void onOutputList(OnStmt* s, const on_t* on, int* count, qn_t*** items);

// Replaces the node's output list.
void onSetOutputList(OnStmt* s, on_t* on, int count, qn_t** items);

// A new q_SC (source 1, column col) of the given type.
qnSc* onNewGroupSc(OnStmt* s, int col, int type, int len, int prec, int scale, int nul);

// Columns of the node in a slot: an ON node's nCol, a table's column count.
int onNodeColumns(OnStmt* s, const qn_t* n);

// The binder's descriptor of a bound q_TABLE (6104 for a source number
// outside the statement's sources).
const BiTableDesc* onTableDesc(OnStmt* s, const qnTable* t);

// ---------------------------------------------------------------------------
// Steps shared with the optimizer and the code generator.

// Replaces every column reference c of the expression by entry c of list.
void onSubstitute(OnStmt* s, qn_t** slot, int count, qn_t* const* list);

// Grouping: the rewrite of a group over a prepared, sorted input; the
// multiple-DISTINCT split.
void onGroupTransform(OnStmt* s, qn_t** groupSlot);
int onExprEqual(const qn_t* a, const qn_t* b);
void onMadSplit(OnStmt* s, qnGroup* g, qnMGroup** out, int* nSubq);

// Predicates.
void onPredicate(OnStmt* s, qn_t** filterSlot, int split);
void onNormalize(OnStmt* s, qn_t** slot);
void onSplitAnd(OnStmt* s, qnPair* filter);
void onAnyAll(OnStmt* s, qn_t** slot);

// INSERT ... SELECT: the values into the order of the target columns.
void onInsertOrder(OnStmt* s, qn_t** cols, int ncol, qn_t*** values, std::int16_t* count);
