// The execution driver: runs a prepared statement's executor tree for the
// execute, execute-direct and internal requests (exExecute) and the fetch
// request (exFetch), prepares a statement again when a table changed under
// its tree, and dispatches the open, fetch and close of every node to the
// handlers of its EX code. A query (root EX_PROJ) stays open and sends its
// rows in batches; any other root does its whole work in its open.
#pragma once
#include <cstdint>

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

// The largest reply a client may ask for; a larger capacity is cut to it
// before the reply buffer is allocated.
constexpr std::int32_t EX_REPLY_MAX = 1 << 20;

// Runs the statement. capacity (may be null: no rows expected) holds the
// bytes the reply may carry and receives, for a query, the bytes of rows
// placed (0 after a result above 10000). 0, a warning, 41 with the last
// rows of a query, or an error.
int exExecute(SCMD* stmt, std::int32_t* capacity);
// The next batch of an open query; bytes receives the rows' length.
int exFetch(SCMD* stmt, std::int32_t* bytes);

int exOpenNode(SCMD* stmt, ex_t* node);
int exFetchNode(SCMD* stmt, ex_t* node);
int exCloseNode(SCMD* stmt, ex_t* node);
// Closes a node and opens it again at once, as a nested loop does with its
// inner input for each further outer row: the requests and answers are
// those of exCloseNode and exOpenNode. A family may install a re-open that
// keeps what the close would give back and the open take again (a scan's
// row buffer) in between; without one, or while the execution trace is on
// (it shows every open), the node is closed and opened through the
// dispatchers. Installing a code's handlers drops its re-open.
int exReopenNode(SCMD* stmt, ex_t* node);
void exSetReopen(int code, int (*reopen)(SCMD* stmt, ex_t* node));

// What an EX_PROJ, EX_UPDATE, EX_DELETE or EX_INTO declares for its target
// row: its source count, its target columns and their TypeCodes.
struct ExTargetDesc {
    int nSources;
    int nCols;
    const std::uint16_t* types;
};

// The handlers of one EX code; a family of nodes installs its own. An empty
// open of a code that has an open handler answers 6105 (not linked in), an
// empty fetch or close of a row node 6104: a node is never run through an
// empty slot.
struct ExHandlers {
    int (*open)(SCMD* stmt, ex_t* node);
    int (*fetch)(SCMD* stmt, ex_t* node);
    int (*close)(SCMD* stmt, ex_t* node);
    void (*target)(const ex_t* node, ExTargetDesc* out);
};
void exSetHandlers(int code, const ExHandlers& handlers);

// The root of a statement whose preparation failed: nothing to run or close.
extern ex_t exInvalidRoot;

// An empty hook the execution trace calls at its marks (a place for a
// debugger's breakpoint).
void exDebugHook(int where);

// Installs the compile and execute entry points into the server interface's
// table, keeping the entries other modules filled.
void exInstallEntries();
