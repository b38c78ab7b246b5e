// Query-tree nodes: the front end's central structure, made by the
// query-tree builders, resolved by the binder, rewritten by the ON transform
// and the optimizer, read by the code generator and the predicate compiler.
//
// Every node is a qn_t: a 16-bit kind nTyp (a q_* code) followed by fields
// that depend on the kind. In memory the records below use natural layouts
// with real pointers, in the field order of the stored node; the stored
// (linear) form of views has its own encoder. The header is self-contained
// (no routine of the SQL engine is needed to read nodes), so the utility
// library's predicate compiler can include it.
#pragma once
#include <cstddef>
#include <cstdint>

enum QnKind : std::int16_t {
    q_TABLE = 1,
    q_CNAME = 2,
    q_ALIAS = 4,
    q_FUNCREF = 5,     // function reference written as name(); no dump name
    q_USERID = 6,
    q_QCOLUMN = 7,
    q_VIEW = 8,
    q_UDF = 10,
    q_CSTAR = 11,
    q_CNUM = 12,
    q_CONST = 14,
    q_PARM = 15,
    q_CONVERT = 16,
    q_FIELDREF = 17,
    q_VALLIST = 18,
    q_LIST = 19,
    q_RANGE = 20,
    q_TID = 23,
    q_NULL = 24,
    q_SCD = 25,
    q_SC = 26,
    q_TC = 27,
    q_DOMAIN = 28,
    q_OUTREF = 29,
    q_PROJECT = 30,
    q_FILTER = 31,
    q_GROUP = 32,
    q_JOIN = 33,
    q_SORT = 34,
    q_SORTCOL = 35,
    q_DISTINCT = 36,
    q_OJOIN = 37,
    q_SUBQ = 38,
    q_UNION = 39,
    q_MGROUP = 40,
    q_CXTLIST = 41,
    q_SCREF = 42,
    q_SCREF2 = 43,     // no dump name
    q_UPDLIST = 44,
    q_LES = 60,
    q_LEQ = 61,
    q_EQL = 62,
    q_NEQ = 63,
    q_GEQ = 64,
    q_GRT = 65,
    q_LIKE = 66,
    q_OR = 67,
    q_AND = 68,
    q_ADD = 69,
    q_SUB = 70,
    q_MUL = 71,
    q_DIV = 72,
    q_MATCH = 73,
    q_CASEMATCH = 74,
    q_MINOP = 75,
    q_MAXOP = 76,
    q_AVG = 77,
    q_COUNT = 78,
    q_IN = 79,
    q_SUM = 80,
    q_ESCAPE = 81,
    q_AGG = 82,
    q_NOT = 90,
    q_NEG = 91,
    q_PLUS = 92,
    q_ABS = 93,
    q_ISNULL = 94,
    q_CURRENT = 95,
    q_ANY = 96,
    q_ALL = 97,
    q_EXISTS = 98,
    q_FORMAT = 110,
    q_DESCRIBE = 111,
    q_ON = 119,
    q_FETCH = 120,
    q_INSERT = 121,
    q_INTO = 122,
    q_UPDATE = 123,
    q_DELETE = 124,
    q_COLVAL = 125,
    q_SECTION = 150,
    q_DEFSECT = 151,
    q_OPEN = 152,
    q_CLOSE = 153,
    q_DROPSECT = 154,
    q_GRANT = 207,
    q_REVOKE = 208,
    q_USER = 209,
    q_CREGRP = 210,
    q_DROPGRP = 211,
    q_ADDGRP = 212,
    q_REMGRP = 213,
    q_TRANSOWN = 214,
    q_CREVIEW = 215,
    q_SVIEW = 216,
    q_DEFAULT = 230,
};

inline bool qtIsBinOp(int k) { return k >= q_LES && k <= q_AGG; }
inline bool qtIsUnOp(int k) { return k >= q_NOT && k <= q_EXISTS; }

constexpr int QT_NAME_LEN = 18;    // table, column, index, function names
constexpr int QT_OWNER_LEN = 8;    // owners and users
constexpr int QT_CONST_INLINE = 128;

// SDT code, length, precision, scale ("tl").
struct TypeDesc {
    std::int16_t type;
    std::int16_t len;
    std::int16_t prec;
    std::int16_t scale;
};

struct qn_t {
    std::int16_t nTyp;
};

// Expression nodes carry the type and nullability after the kind.
struct qnExpr : qn_t {
    TypeDesc tl;
    std::int16_t nul;
};

// q_TABLE 1, q_VIEW 8
struct qnTable : qn_t {
    std::uint16_t srcNo;          // position in its FROM list, from 0
    char name[QT_NAME_LEN];
    char owner[QT_OWNER_LEN];     // empty for a view whose owner was not written
    void* bind1;                  // binder fields, zero when built
    void* bind2;
    std::uint16_t ownerDefault;   // 1 when the owner defaulted to the session's user
};

// q_CNAME 2
struct qnCname : qn_t {
    char name[QT_NAME_LEN];
};

// q_ALIAS 4
struct qnAlias : qn_t {
    char name[QT_NAME_LEN];
    qn_t* node;                   // a table, or a select-list expression
};

// kind 5: a DEFAULT or insert value written as name()
struct qnFuncRef : qnExpr {
    char name[QT_NAME_LEN];       // upper-cased
};

// q_QCOLUMN 7
struct qnQColumn : qn_t {
    std::uint16_t star;           // 1 for owner.table.*
    char owner[QT_OWNER_LEN];
    char table[QT_NAME_LEN];
    char column[QT_NAME_LEN];     // the text OID for owner.table.OID
};

// Function descriptor as the predicate compiler reads it: the function's
// number in the session's function table (what a compiled block keeps in
// place of an address), the SDT of the result and of each argument.
struct QtFuncDesc {
    std::int32_t index;
    std::int16_t resultSdt;
    std::int16_t argc;
    const std::int16_t* argSdt;
};

// q_UDF 10
struct qnUdf : qnExpr {
    const QtFuncDesc* desc;       // binder's word: the function descriptor
    const char* name;             // 18 characters, upper-cased
    std::int16_t argc;
    qn_t** args;
};

// q_CSTAR 11
struct qnCstar : qn_t {
    std::uint16_t pos;            // text position of a bare select item's "*"
};

// q_CNUM 12
struct qnCnum : qnExpr {
    std::uint16_t bind;
    std::uint16_t colNo;          // 1-based as written
};

// q_CONST 14: the value in place; a longer value makes a longer node.
struct qnConst : qnExpr {
    unsigned char value[QT_CONST_INLINE];
};

// q_PARM 15
struct qnParm : qnExpr {
    std::uint16_t bind;
    std::uint16_t parmNo;         // 1-based in text order
};

// Member lists: q_VALLIST 18, q_LIST 19, q_PROJECT 30 (link = input),
// q_JOIN 33, q_UNION 39, q_CXTLIST 41, q_OJOIN 37 (count2 = position of the
// first outer member), q_UPDLIST 44 (link =
// the query's last table), q_INSERT 121 and q_UPDATE 123 (items = q_COLVAL,
// link = the target, or the q_FILTER / q_CURRENT chain).
struct qnList : qn_t {
    std::int16_t count;
    std::int16_t count2;
    qn_t** items;
    qn_t* link;
};

// q_MGROUP 40: a grouping with DISTINCT aggregates over several argument
// columns, split into sub-groups that are joined on the grouping columns.
// The first three fields lie where a member list keeps its count and array.
struct qnMGroup : qn_t {
    std::int16_t nout;            // output columns
    std::int16_t ngroup;          // sub-groups
    qn_t** out;                   // the group's projected columns
    qn_t** groups;                // the sub-groups (q_GROUP)
    qn_t* having;                 // the group's HAVING
};

// q_RANGE 20
struct qnRange : qnExpr {
    qn_t* low;
    qn_t* high;
};

// q_SC 26: a bound column. The predicate compiler reads the source as signed:
// a negative source is the row under evaluation.
struct qnSc : qnExpr {
    std::uint16_t source;
    std::uint16_t column;         // position in the source: 0 the OID, 1 the first column
};

// q_TC 27
struct qnTc : qn_t {
    char name[QT_NAME_LEN];       // table or correlation name
    qn_t* col;                    // q_CNAME, q_TID or q_CSTAR
};

// q_DOMAIN 28
struct qnDomain : qn_t {
    TypeDesc tl;
    char name[QT_NAME_LEN];
    char owner[QT_OWNER_LEN];
    qn_t* check;
    qn_t* dflt;
    qn_t* checkText;
    qn_t* dfltText;
    std::uint16_t dfltIsFunc;
};

// q_OUTREF 29
struct qnOutRef : qn_t {
    std::uint16_t level;          // scopes between the reference and its column's
    void* bind;
    qn_t* node;
};

// Two children: q_FILTER 31 (cond, input), q_COLVAL 125 (column, value);
// one child: q_DISTINCT 36, q_DELETE 124 (a is the input / chain).
struct qnPair : qn_t {
    qn_t* a;
    qn_t* b;
};

// q_GROUP 32
struct qnGroup : qn_t {
    std::int16_t ngroup;
    std::int16_t nproj;
    std::uint16_t w6;
    qn_t** groups;
    qn_t** proj;
    qn_t* input;
    qn_t* having;
};

// q_SORT 34
struct qnSort : qn_t {
    std::int16_t ncol;
    std::int16_t nproj;           // 0 over a union or a grouping
    std::uint8_t fgDummy;
    std::uint8_t fgDist;
    qn_t** cols;
    qn_t** proj;
    qn_t* input;
};

// q_SORTCOL 35
constexpr std::uint16_t QT_SORT_ASC = 272;
constexpr std::uint16_t QT_SORT_DESC = 303;
struct qnSortCol : qn_t {
    std::uint16_t dir;            // QT_SORT_ASC, otherwise descending
    qn_t* key;
};

// q_SUBQ 38
struct qnSubq : qn_t {
    std::uint16_t sqId;
    qn_t* query;
    qn_t* cxt;                    // q_CXTLIST
};

// q_SCREF 42, kind 43
struct qnScRef : qnExpr {
    std::uint16_t sqId;
    std::uint16_t index;
};

// Binary operators 60-82. For q_AGG: left = filter or null, right = the
// aggregate operator, whose left is a q_DISTINCT marker or null and whose
// right is the argument.
struct qnOp : qnExpr {
    qn_t* left;
    qn_t* right;
};

// Unary operators 90-98 except q_CURRENT (for q_ANY, q_ALL, q_EXISTS the
// operand is the subquery tree).
struct qnUnary : qnExpr {
    qn_t* operand;
};

// q_CURRENT 95
struct qnCurrent : qn_t {
    char cursor[QT_NAME_LEN + 1]; // the 19th byte stays zero
    qn_t* below;                  // the table
};

// q_INTO 122, q_CREVIEW 215
struct qnInto : qn_t {
    std::int16_t ncol;
    qn_t** cols;                  // q_CNAME
    qn_t* query;
    qn_t* target;                 // q_TABLE, or q_VIEW for a view
};

// ---------------------------------------------------------------------------
// Kind tables.
struct QnSizeRow {
    std::int16_t kind;
    std::int16_t size;
};
struct QnKindNameRow {
    const char* name;
    std::int16_t kind;
};
// 82 {kind, stored size} pairs and a {0, 0} end pair.
extern const QnSizeRow QnSizeTable[83];
// 94 named kinds and the end row {"UNKNOWN TYPE", 0}.
extern const QnKindNameRow QnKindNameTable[95];

// Stored size of a kind (0 when it has none).
int qtKindSize(int kind);
// In-memory size of a kind's record (0 when the kind has no stored size).
int qtKindMemSize(int kind);
// Dump name of a kind; "UNKNOWN TYPE" for a code without one.
const char* qtKindName(int kind);

// ---------------------------------------------------------------------------
// Routines of the SQL engine (the utility library reads nodes only). Nodes
// come from the statement's command memory (its session's heap, level 3,
// the statement's command list) and are released with it. Failures are
// recorded in the statement's error record and raised (SvRaise).
struct SCMD;

// A zero-filled node of the kind, nTyp set. -1 (nothing allocated) for a
// kind without a size; a heap failure raises the heap's code.
int qtNewNode(SCMD* stmt, qn_t** out, int kind);

// A q_CONST node with room for a value of length bytes (more than the 128
// inline bytes when needed); nTyp and tl.len set. Raises like qtNewNode.
int qtNewConst(SCMD* stmt, qnConst** out, int length);

// Stored size of a node: the kind's size; a q_CONST whose length is above
// 128 takes 144 + (length - 129) / 4 * 4 + 4.
int qtNodeSize(const qn_t* node);

// 1 when the node or a node below it has the kind, else 0. Looks through
// operators (both operands, or the one), q_UDF arguments and, for q_SUBQ,
// the members of the subquery's top node; every q_SUBQ met adds 1 to
// *subqCount when it is given.
int qtHasKind(const qn_t* node, int kind, int* subqCount);

// Deepest nesting qtDupTree copies; a deeper tree raises 6163
// ERR_PARSER_STACK_OVERFLOW with ": %d" and this limit.
constexpr int QT_DUP_MAX_DEPTH = 8000;

// Deep copy of a tree into the statement's command memory (null gives
// null). Constants and ranges are shared, not copied. Raises 6105
// (ERR_SQL_UNIMPLEMENT, the kind as first value) for a kind it does not copy,
// 6163 for a tree deeper than QT_DUP_MAX_DEPTH.
int qtDupTree(SCMD* stmt, qn_t** out, const qn_t* node);
