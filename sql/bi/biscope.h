// The binder's name scopes: one scope per query block lists the columns
// that names in the block may refer to, linked to the scope of the
// enclosing query. Column references (a bare name, a number, table.column,
// owner.table.column, OID) are resolved here into bound columns (q_SC); a
// name found only in an enclosing scope becomes an outer reference
// (q_OUTREF), and a subquery met in a predicate gets its number and the
// list of outer values it takes from the query around it.
//
// Everything is allocated from the statement's command memory and goes with
// the statement. Errors are recorded in the statement's error record with
// their text and raised (SvRaise); a step then does not return.
#pragma once
#include <cstdint>
#include <cstdio>

#include "sql/bi/bitdesc.h"
#include "sql/qt/qtnode.h"

struct SCMD;
struct BitSet;
struct TableDesc;

// Column order of a column that cannot be named (a computed output column).
constexpr std::int16_t BI_COL_UNNAMED = 255;

// BindColumn nul flags.
constexpr std::uint16_t BI_NUL_NULLABLE = 0x1;   // the column accepts NULL
constexpr std::uint16_t BI_NUL_SERIAL = 0x2;     // the table's serial column

// BindScope in-aggregate flag values.
constexpr std::uint8_t BI_AGG_ACTIVE = 0x1;      // an aggregate's argument is being bound
constexpr std::uint8_t BI_AGG_LOCAL = 0x2;       // ... and it used a column of its own query

// Statement kind of a CREATE VIEW compile.
constexpr std::int16_t BI_STMT_CREATE_VIEW = 31;

// Most table references of one statement.
constexpr int BI_MAX_SOURCES = 31;
// Most items of a select list (after stars are expanded) and sort keys.
constexpr int BI_MAX_ITEMS = 252;
// Most members of one union.
constexpr int BI_MAX_UNION = 32;

struct BindAbs {
    std::int16_t src;             // source number 1-31; 0 for a computed column
    std::int16_t col;             // column order; 0 OID; BI_COL_UNNAMED
};

struct BindColumn {
    BindAbs abs;
    const char* cName;            // 18 characters, blank-padded: the name it is found by
    const char* alias;            // 18-character output name, or null
    TypeDesc tl;
    std::uint16_t nul;            // BI_NUL_* bits
};

// An outer reference queued on the scope in which its column was found.
struct BindOuterCell {
    BindOuterCell* next;
    qnOutRef* ref;
};

struct BindScope {
    BindScope* link;              // the enclosing query's scope, or null
    BindColumn* columns;
    std::int16_t count;
    std::int16_t predicate;       // a WHERE or HAVING predicate is being bound
    std::int16_t subquery;        // 1 while the scope's subquery is being bound
    std::int16_t sqNo;            // the subquery's sqId; 0 for the top query
    std::int16_t noAggregate;     // a WHERE predicate: aggregates refused
    std::uint8_t inAggregate;     // BI_AGG_* bits
    std::uint8_t aggOuterLevel;   // level whose columns the aggregate used; 0 none
    BindOuterCell* outerRefs;     // most recent first
};

// A table reference of the statement.
struct BiSourceSlot {
    std::int16_t correlated;      // 1 once a correlation name was given
    char name[QT_NAME_LEN];       // correlation name, else the table name as written
    const BiTableDesc* desc;      // the binder's view of tdesc
    TableDesc* tdesc;             // the cached descriptor; valid until the statement's compile ends
    std::int16_t inView;          // 1 when read inside a view's stored tree, not by the statement itself
};

struct BiBind;

// The binder's recursive step over one slot (the driver's bindNode): binds
// the node with the mode against the scope reference and may replace both.
using BiBindNodeFn = void (*)(BiBind* b, qn_t** slot, int mode, BindScope** scope);

// Services of the code generator that binding calls; each may be missing.
struct BiCodegenHooks {
    // Registers the expanded column list of a "*" item (text span of the
    // star, replacement text) on the statement's text-rewrite list.
    void (*newHostVarName)(SCMD* stmt, int kind, int pos, int len, const char* text, int flag);
    // Registers the expanded column list of a table.* or owner.table.* item.
    void (*newHostVarText)(SCMD* stmt, qn_t* starItem, const char* text);
    // The scope dump of the binder's trace.
    void (*dumpScope)(std::FILE* out, const struct BindScope* scope, int level);
};

// Most views nested inside one another while a statement is bound: a
// deeper chain (or a cycle of stored trees) stops as too many table
// references do.
constexpr int BI_MAX_VIEW_DEPTH = BI_MAX_SOURCES;

// The statement as the binder sees it: the statement block and the binder's
// fields of the compile area (which holds this record). What the ON
// transform, the optimizer and the code generator read after binding is
// here too: the source slots with their descriptors, the output columns,
// the FOR UPDATE OF list and the parameter descriptors.
struct BiBind {
    SCMD* stmt;
    BiBindNodeFn bindNode;        // the recursive step bindSubquery calls
    std::int16_t stmtToken;       // 262 (INSERT) tells INSERT ... SELECT from SELECT ... INTO
    std::int16_t viewDepth;       // views being expanded: their tables pass without SELECT checks
    std::int16_t starText;        // record select-list stars as text (CREATE VIEW)
    TypeDesc* parmDesc;           // the statement's parameters (number - 1): the types they were given
    std::int16_t parmCount;       // entries of parmDesc
    std::int16_t stmtKind;        // BI_STMT_CREATE_VIEW while a view is compiled
    std::int16_t sourceCount;     // source slots in use
    std::int16_t exprDepth;       // operators being bound
    std::int16_t viewsEntered;    // views met so far (outer joins need none)
    BiSourceSlot sources[BI_MAX_SOURCES];   // source n at index n - 1
    std::int16_t nesting;         // 0 while the top block's own select list is bound; 1 for DML
    std::int16_t outCount;        // output columns of a query
    char** outNames;              // their 18-character blank-padded names
    qnList* forUpdateList;        // q_UPDLIST of FOR UPDATE [OF], or null
    std::int16_t subqueryCounter; // the last subquery number given out
    std::int16_t warning;         // a warning the statement reports (0 none)

    BindScope* finalScope;        // the statement's output scope after binding
    BitSet* excludedIndexes;      // the optimizer's: indexes it must not use (null none)
    const BiCodegenHooks* hooks;  // may be null
    std::FILE* dumpOut;           // trace dumps; null standard error
    // Descriptors of the views whose trees are being bound (outermost
    // first): not yet in a source slot, but in use.
    TableDesc* expanding[BI_MAX_VIEW_DEPTH];
    std::int32_t depth;           // nesting of bindNode (bounded: trees come from stored views too)
};

// Deepest nesting bindNode follows; deeper ends with 6163
// ERR_PARSER_STACK_OVERFLOW and ": %d" with this limit.
constexpr int BI_MAX_DEPTH = 4000;

// The slot of source number n, or null outside 1 to the source count.
BiSourceSlot* biSource(BiBind* b, int n);

// ---------------------------------------------------------------------------
// Scopes.

// A new empty scope (zeroed) linked to link.
BindScope* biNewScope(BiBind* b, BindScope* link);

// Gives the scope one column per descriptor entry, in entry order: abs =
// (src, the entry's column order), cName = the entry's name, no alias, its
// type, nul from its nullability with BI_NUL_SERIAL on the table's serial
// column (never on entry 0). The scope keeps its link and flags; its former
// columns are replaced.
void biScopeFromTable(BiBind* b, BindScope* scope, int src, const BiTableDesc* desc);

// The set of the source numbers of the scope's columns.
BitSet* biScopeSources(BiBind* b, const BindScope* scope);

// The scope level links out from scope, or null when the chain is shorter.
BindScope* biScopeOuter(BindScope* scope, int level);

// A new q_SC (src, col, type, length, precision, scale, nul) into *slot.
qnSc* biNewSc(BiBind* b, qn_t** slot, int src, int col, int type, int len, int pre, int sca, int nul);

// ---------------------------------------------------------------------------
// Column references. Each replaces the node in *slot by the bound column
// (or an outer reference to it) found through scope.

// q_CNAME: the nearest scope with a nameable column of that name; two in
// one scope are 6120, none anywhere 6523.
void bindColumnName(BiBind* b, qn_t** slot, BindScope* scope);

// q_CNUM: position n (0 is OID) of the innermost scope; the node itself
// becomes the q_SC. A position at or past the count is 6128.
void bindColumnNumber(BiBind* b, qn_t** slot, BindScope* scope);

// q_TC over q_CNAME or q_TID: the nearest scope holding both the named
// source and its column; none is 6143.
void bindTableColumn(BiBind* b, qn_t** slot, BindScope* scope);

// q_QCOLUMN: the nearest scope holding a source of that owner and name; the
// column must be in that scope, else 6142.
void bindQualifiedColumn(BiBind* b, qn_t** slot, BindScope* scope);

// The source number (1-based) that an 18-character table or correlation
// name names among the sources in the set, or -1: a source name first, then
// the own table name of a source with a correlation name.
int findSourceByName(BiBind* b, const char* name, const BitSet* sources);

// ---------------------------------------------------------------------------
// Outer references and subqueries.

// Registers the bound node in *slot, found level scopes out (in found), as
// an outer reference: it is wrapped in a q_OUTREF queued on found. Inside an
// aggregate's argument only the level is recorded on innermost (6113 when
// the argument reaches into two different queries).
void bindOuterRef(BiBind* b, BindScope* innermost, BindScope* found, qn_t** slot, int level);

// A q_PROJECT or q_GROUP met in a predicate: numbered, bound in a new scope
// linked to scope, and replaced by a q_SUBQ with the context list of the
// outer values its references took from scope.
void bindSubquery(BiBind* b, qn_t** slot, int mode, BindScope* scope);

// Around the argument of an aggregate (q_AGG) bound against scope: Begin
// marks a subquery scope as binding an aggregate; End clears the mark and,
// when the argument used columns of one enclosing query only, registers the
// whole aggregate in *slot as that query's outer reference.
void biAggregateBegin(BindScope* scope);
void biAggregateEnd(BiBind* b, BindScope* scope, qn_t** slot);
