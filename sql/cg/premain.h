// The statement compile driver: every statement the engine prepares (the
// prepare and execute-direct requests, internal statements, the silent
// re-preparation after a changed table) is parsed here, keeps its text with
// its executor tree, and goes either down the query path (query tree,
// binding, ON tree, optimisation, generation) or to the command generator
// chosen by its leading keyword.
#pragma once
#include <cstdint>
#include <cstdio>

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

struct pn_t;
struct qn_t;

// Prepares the statement from length bytes of text: 0 or a warning below
// 100 with the tree in the statement's root, or the error code with the
// root cleared. The previous tree goes first; the text is kept in the
// executor chain for a later re-preparation.
int prePrepare(SCMD* stmt, const char* text, std::int32_t length);

// Parses text (NUL-terminated, the driver's own copy) into the compile
// area's parse tree; errors are recorded and raised.
void preParse(SCMD* stmt, char* text);

// Builds the executor tree of tree into the statement's root; errors are
// recorded and raised. text and length are the driver's copy of the text.
void preCompile(SCMD* stmt, pn_t* tree, char* text, std::int32_t length);

// A command generator: builds the statement's node from node (the object
// node of CREATE and DROP, the child of EXECUTE, the statement's root
// otherwise) into *root. text and length are the statement text that follows
// a CREATE COMMAND header; other generators get the whole text. Errors are
// recorded and raised.
using CgGenerator = void (*)(SCMD* stmt, pn_t* node, ex_t** root, const char* text, std::int32_t length);

// Generator slots: one per EX code of a command, plus the view definition
// (which also ends in EX_CTAB). GRANT and REVOKE go to the slots of
// EX_GRANT_DBPRV and EX_REVOKE_DBPRV, whose generator picks the database or
// the table form.
constexpr int CG_GEN_VIEW = EX_CODE_MAX + 1;
constexpr int CG_GEN_SLOTS = EX_CODE_MAX + 2;

// Installs (or, with null, removes) the generator of a slot.
void cgSetGenerator(int slot, CgGenerator gen);
CgGenerator cgGenerator(int slot);

// The route of a statement by its leading keyword.
enum PreRouteKind : int {
    PRE_ROUTE_UNKNOWN = -1,   // no node: 6105 with v1, v2
    PRE_ROUTE_QUERY = 0,      // the query path (node: the statement; BROWSE: its child)
    PRE_ROUTE_COMMAND = 1,    // a command generator
};
struct PreRoute {
    int kind;
    int slot;                 // generator slot (commands)
    int code;                 // the EX code the statement builds (GRANT/REVOKE: the database form's)
    pn_t* node;               // what the generator or the query path gets
    std::int32_t v1, v2;      // the statement's and the child's kind, for an unknown combination
    int line;                 // where an unknown combination is recorded
    std::uint16_t queryFlags; // 0x800 for BROWSE
};
PreRoute preRoute(pn_t* tree);

// The query path's steps beyond the query tree: the binder (biBind), the
// ON transform (onmain), the optimizer (cgOptimize) and the query
// generator (cgDmlMain) by default. An empty step answers
// 6105 ERR_SQL_UNIMPLEMENT (recorded with the statement's kind and the
// step's number, 1 bind, 2 ON transform, 3 optimise, 4 generate), so a query
// or DML statement is refused cleanly until then.
struct PreQuerySteps {
    void (*bind)(SCMD* stmt, qn_t** tree, const char* text);
    void (*transform)(SCMD* stmt, qn_t** tree);
    // The optimizer's seam: kind is the statement's leading token.
    void (*optimize)(SCMD* stmt, qn_t* tree, std::int32_t kind);
    void (*generate)(SCMD* stmt, qn_t* tree, ex_t** root);
};
void preSetQuerySteps(const PreQuerySteps& steps);
PreQuerySteps preDefaultQuerySteps();

// The diagnostic dumps of trace bits 8-11 (parse tree, executor tree). They
// are handed the trees only, never the statement text; a dump masks the
// password literals of PASSWORD and GRANT CONNECT itself.
struct PreDumpHooks {
    void (*parseTree)(SCMD* stmt, const pn_t* tree);
    void (*exTree)(SCMD* stmt, const ex_t* root);
};
void preSetDumpHooks(const PreDumpHooks& hooks);
// The binder's scope dump (trace bits 2-3), handed to the query path's
// binding when the statement brings no binder hooks of its own; null
// removes it.
using PreBindDumpFn = void (*)(std::FILE* out, const struct BindScope* scope, int level);
void preSetBindDump(PreBindDumpFn dump);

constexpr std::uint16_t PRE_QF_BROWSE = 0x800;
constexpr std::uint16_t PRE_BIND_QUERY = 81;
constexpr std::uint16_t PRE_BIND_VIEW = 31;
