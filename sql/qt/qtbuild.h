// Query-tree builders: parse trees of queries, INSERT, UPDATE, DELETE,
// CREATE VIEW and CREATE DOMAIN turned into query trees (qn_t) before
// binding; also the condition, value and constant builders that the code
// generator calls for CHECK and DEFAULT clauses.
//
// Every builder takes the statement's build context (QtBuild): the
// statement, the builders' fields of the compile area, the session fields
// they read and the code-generator services they call. Nodes come from the
// statement's command memory. Errors are recorded in the statement's error
// record and raised (SvRaise); a builder then does not return.
#pragma once
#include <cstdint>
#include <cstdio>

#include "sql/qt/qtnode.h"

struct SCMD;
struct pn_t;

// Deepest nesting of parse nodes the builders follow. A deeper statement
// (long operator chains nest one level per operator) ends with 6163
// ERR_PARSER_STACK_OVERFLOW and ": %d" with this limit.
constexpr int QT_MAX_DEPTH = 2500;

// Most "?" markers a statement may hold.
constexpr int QT_MAX_PARMS = 255;

// Longest literal a constant node can hold (its length is a 16-bit field).
constexpr int QT_MAX_CONST_LEN = 32767;

// Services of the code generator that the builders call. A missing service
// is skipped where it only records text to rewrite; CREATE DOMAIN needs the
// two type services and ends with 6105 ERR_SQL_UNIMPLEMENT without them.
struct QtCodegenHooks {
    // Registers the statement text span [pos, pos + len) with node on the
    // statement's text-rewrite list (a table.* item's text).
    void (*newHostVar)(SCMD* stmt, qn_t* node, int pos, int len);
    // Registers the span to be replaced by text (owner qualification of
    // names in a view definition).
    void (*newHostVarName)(SCMD* stmt, int kind, int pos, int len, const char* text, int flag);
    // Validates a data-type parse node and gives its type; domainId stays
    // all zero unless the type names a domain. Raises its own errors.
    void (*checkTypeDef)(SCMD* stmt, const pn_t* type, TypeDesc* out, unsigned char domainId[8]);
    // Converts a literal DEFAULT clause to the domain's type into the
    // domain's default value and default text constants.
    void (*domainDefault)(SCMD* stmt, const pn_t* clause, qnDomain* domain);
};

struct QtBuild {
    SCMD* stmt;
    const QtCodegenHooks* hooks;      // may be null

    // Session fields.
    char currentUser[QT_OWNER_LEN];   // blank-padded
    std::uint16_t traceOptions;       // bits 0-1: 1 dump the tree, 2 dump and stop (6124)
    std::FILE* dumpOut;               // trace dumps; null = standard error

    // Statement field: cleared by a query without a FOR clause.
    std::int16_t forUpdate;

    // Compile-area fields of the builders.
    std::uint16_t stmtToken;          // 258 while SELECT ... INTO is built, 262 INSERT
    std::uint16_t oidOperand;         // kind of the node carrying an OID reference (23, 27, 7)
    std::uint16_t oidPredicate;       // a condition of the current query compared OID
    qnList* forUpdateList;            // q_UPDLIST of FOR UPDATE [OF]
    std::uint16_t ownerQualify;       // 215 while a view is defined
    char* quotedUser;                 // user name quoted as an identifier (views)

    // Working state.
    qnTable* lastTable;               // last q_TABLE made
    int depth;                        // current nesting of the builders
};

// Sets up a build context for a statement: the current user (at most 8
// characters, blank-padded) and the trace options; everything else cleared.
void qtInitBuild(QtBuild* qb, SCMD* stmt, const char* currentUser, std::uint16_t traceOptions,
                 const QtCodegenHooks* hooks);

// ---------------------------------------------------------------------------
// Entry and SELECT.

// Builds the tree of a statement by its token: 258 query, 259 DELETE, 262
// INSERT, 263 UPDATE, 396 CREATE VIEW, 472 CREATE DOMAIN (a CREATE root is
// looked through to its object); other tokens leave *out unchanged. Dumps
// the tree under trace bits 0-1; with the value 2 then stops with 6124.
void qtMain(QtBuild* qb, pn_t* root, int token, qn_t** out);

// The tree of a query statement root or of a single query block.
void qtSelect(QtBuild* qb, pn_t* query, qn_t** out);

// A node of kind with a member array as long as the parse list (count at 2,
// array at 8); the caller fills the members.
qnList* qtNewList(QtBuild* qb, const pn_t* list, int kind);
// The same for q_INTO and q_CREVIEW (array at 4).
qnInto* qtNewColumnList(QtBuild* qb, const pn_t* list, int kind);
// The same for q_UDF (count at 20, array at 24).
qnUdf* qtNewArgList(QtBuild* qb, const pn_t* list, int kind);

// Finds the node of kind (316 FROM, 399 WHERE, 321 GROUP, 322 HAVING) in a
// select body: 1 and its first child, else 0 and null.
int qtFindClause(const pn_t* body, int kind, pn_t** first);

// Checks the correlation names of a FROM list (6119 for a clash); *outerPos
// is the index of the first OUTER item, -1 without one.
void qtCheckFromList(QtBuild* qb, const pn_t* from, int* outerPos);

// Node makers.
qnTable* qtNewTable(QtBuild* qb, const pn_t* item, int srcNo);
qnAlias* qtNewAlias(QtBuild* qb, const pn_t* nameLeaf);
qn_t* qtNewCname(QtBuild* qb, const pn_t* nameLeaf);      // q_CNAME, or q_TID for OID
qnCnum* qtNewCnum(QtBuild* qb, int number);
qnPair* qtNewFilter(QtBuild* qb, const pn_t* condition, const pn_t* from);
qnList* qtBuildProject(QtBuild* qb, const pn_t* selectList, const pn_t* from);
qnGroup* qtBuildGroup(QtBuild* qb, const pn_t* groupList, const pn_t* from);
qnSort* qtBuildSort(QtBuild* qb, const pn_t* orderList, const pn_t* from);

// ---------------------------------------------------------------------------
// Conditions, values and constants.

// A condition tree, or null for a null input.
qn_t* qtBuildExpr(QtBuild* qb, const pn_t* condition, const pn_t* from);
// A value expression into *slot; qtValueExpr returns it.
void qtBuildValue(QtBuild* qb, const pn_t* value, const pn_t* from, qn_t** slot);
qn_t* qtValueExpr(QtBuild* qb, const pn_t* value, const pn_t* from);
// A typed q_CONST of a literal leaf (6105 for a leaf class without a type).
qnConst* qtMakeConst(QtBuild* qb, const pn_t* leaf);
// A q_CONST with room for length value bytes.
qnConst* qtNewConstNode(QtBuild* qb, int length);
qn_t* qtNewColumnRef(QtBuild* qb, const pn_t* ref, const pn_t* from);
qnQColumn* qtNewQColumn(QtBuild* qb, const pn_t* ref);
// Empty operator nodes for a parse kind (6104 for a kind without one).
qnOp* qtNewBinaryOp(QtBuild* qb, int parseKind);
qnUnary* qtNewUnaryOp(QtBuild* qb, int parseKind);
qnOp* qtNewAggOp(QtBuild* qb, int parseKind);
qnCstar* qtNewCstar(QtBuild* qb);

// ---------------------------------------------------------------------------
// INSERT, UPDATE, DELETE, views and domains.

qn_t* qtInsert(QtBuild* qb, const pn_t* insert);         // q_INTO or q_INSERT
qn_t* qtUpdate(QtBuild* qb, const pn_t* update);         // q_UPDATE
qn_t* qtDelete(QtBuild* qb, const pn_t* del);            // q_DELETE
qnPair* qtNewColVal(QtBuild* qb, const pn_t* column, const pn_t* value, int position);
qn_t* qtNewWhere(QtBuild* qb, const pn_t* where, const pn_t* fromItem);   // q_CURRENT or q_FILTER
qnInto* qtCreateView(QtBuild* qb, const pn_t* view);
qnTable* qtNewView(QtBuild* qb, const pn_t* name, int number);
qnDomain* qtCreateDomain(QtBuild* qb, const pn_t* create);
// 1-based position of a name in the data-type name list, 0 when absent.
int qtTypeNameIndex(const char* name);
