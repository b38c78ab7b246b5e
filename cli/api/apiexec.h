// SQLExecute and the execute request (kind 2) that SQLExecDirect and
// SQLParamData send too: the check of the bound parameters with the
// data-at-execution items it makes, the ParamBlock and, for WHERE CURRENT
// OF, the named cursor's current row sent with the request, and the first
// RowBlock of a result read from its reply. Everything made for one
// execution lives under the statement's result key behind a heap mark, so
// that one truncation returns it.
#pragma once
#include <cstdint>

struct CCMD;

// Returns the statement's execution memory to its mark (a missing mark
// counts as success), forgets the rows, items and ParamBlock, and sets a new
// mark, making the result key's list first when the statement has none.
// 0 or the heap's code (posted).
int apiExecMark(CCMD* stmt);

// Checks the bindings for an execution: 5309 when fewer leading parameters
// are bound than the statement has (": %d " with its count as text); 0 when
// no parameter 1 .. count is bound for data at execution; else the
// statement's data-at-execution counters and its DataAtExecItem array (one
// item per such parameter, in parameter order, made in the execution memory)
// are set and 5316 is returned. Heap failures are posted and returned.
int apiCheckParams(CCMD* stmt);

// Sends the execute request with the ParamBlock of the current values and,
// for a positioned statement, the named cursor's current row, and reads the
// reply: the row count, the ErrorBlock of a failure, and for a result the
// has-result-set word and the first RowBlock, set up so that the first
// SQLFetch serves its first row without a request. Returns the reply's code
// (65 or 66 for a positioned statement that changed no row or several), or
// a code met on the way; leaves the ParamBlock builder's warning (0 or 63)
// in the statement's pending code for the caller to combine.
int apiExecRequest(CCMD* stmt);

// The body of SQLExecute.
int apiExecute(CCMD* stmt);
