// The binder: a statement's query tree (from the query-tree builders) bound
// in place against the catalog. Table references resolve through the
// session's descriptor cache with their owner, synonym, system-table and
// privilege rules; views expand from their stored trees; names become bound
// columns; every expression and parameter gets its type; select-list stars
// expand; DISTINCT folds into a sort; INSERT, UPDATE, DELETE and SELECT
// INTO check their targets, values and column privileges; function calls
// bind against the session's function registry. The CHECK expressions of
// domains and tables bind on their own, without a query around them.
//
// The binder's state is the compile area's BiBind (stmt->compileArea->bi):
// the compile driver clears it with the compile area, may set the statement
// token, the statement kind, the star-text flag, the FOR UPDATE OF list, the
// parameter descriptors and the services before biBind, and reads the
// results from it afterwards. Errors are recorded in the statement's error
// record and raised (SvRaise); nothing then needs undoing, everything goes
// with the statement's memory.
#pragma once
#include <cstdint>

#include "sql/bi/biscope.h"

// BindMode values.
enum BiMode : int {
    BI_MODE_QUERY = 0,
    BI_MODE_INSERT = 1,
    BI_MODE_UPDATE = 2,
    BI_MODE_DELETE = 3,
};

// The statement token of INSERT (INSERT ... SELECT rather than SELECT ... INTO).
constexpr std::int16_t BI_TOKEN_INSERT = 262;

// Binds the whole statement tree at *root; the output names, the FOR UPDATE
// column set and the final scope are left in the compile area.
void biBind(SCMD* stmt, qn_t** root);

// The recursive step: binds the node in *slot with the mode against the
// scope reference; may replace both. An empty slot is left alone.
void bindNode(BiBind* b, qn_t** slot, int mode, BindScope** scope);

// Row sources.
void bindTable(BiBind* b, qn_t** slot, int mode, BindScope** scope);
void bindAlias(BiBind* b, qn_t** slot, int mode, BindScope** scope);
void bindJoin(BiBind* b, qn_t** slot, int mode, BindScope** scope);
void bindUnion(BiBind* b, qn_t** slot, int mode, BindScope** scope);

// Select lists, grouping and ordering.
void bindProjection(BiBind* b, std::int16_t* count, qn_t*** items, int mode, BindScope** scope);
void bindGroup(BiBind* b, qn_t** slot, int mode, BindScope** scope);
void bindSort(BiBind* b, qn_t** slot, int mode, BindScope** scope, bool distinct);
// Writes an 18-character name without its trailing blanks into dest,
// quoted as an identifier where the lexical rules want it; the length
// written (dest holds at least 2 * 18 + 3 bytes).
int quoteColumnName(const char* name, char* dest);

// INSERT, UPDATE and the two forms of q_INTO.
void bindInsertUpdate(BiBind* b, qn_t** slot, int mode, BindScope** scope);

// Views: CREATE VIEW, and reading a view's stored tree by the record
// identifier of its SYSVIEWDATA row (0 and the tree, or the read's code).
void bindCreateView(BiBind* b, qn_t** slot, int mode, BindScope** scope);
int readViewTree(BiBind* b, const unsigned char viewRowId[8], qn_t** tree);

// Function calls (q_UDF) and FUNCTION references (kind 5).
void bindUdfCall(BiBind* b, qn_t** slot, int mode, BindScope** scope);
void bindFunctionRef(BiBind* b, qn_t** slot);

// CHECK expressions: a domain's, whose VALUE is a value of the given type,
// and a table's, whose names are the columns of the table being defined
// (count SYSCOLUMN row images of 256 bytes, in column order from 1).
void biBindDomainCheck(SCMD* stmt, qn_t** expr, int type, int len, int prec, int scale);
void biBindTableCheck(SCMD* stmt, qn_t** expr, const unsigned char* columnRows, int count);
