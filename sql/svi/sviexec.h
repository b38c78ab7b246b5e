// The entry points of the compile and execute steps that the server
// interface calls: the statement runner, the close and drop of a statement,
// and the long-value routines registered with the predicate evaluator for
// every session. The executor fills the table when it is linked in; an
// entry left empty answers 6104 (for a close: nothing to close).
#pragma once
#include <cstdint>

#include "sql/lx/lxsess.h"
#include "ut/src/utfunc.h"

struct SviExecEntries {
    // Compiles text of length bytes into the statement; 0, a warning or an error.
    int (*prePrepare)(SCMD* stmt, const char* text, std::int32_t length);
    // Runs the compiled statement; the row-block limit may be null.
    int (*exExecute)(SCMD* stmt, std::int32_t* rowBlockLimit);
    // The next rows of a cursor.
    int (*exFetch)(SCMD* stmt, std::int32_t* bytesOfRows);
    // Stores one long-value piece for the statement's root.
    int (*exPutData)(SCMD* stmt, ex_t* root, std::int32_t length, const void* data, std::int32_t* inoutCbId,
                     void* inoutBlobId, std::int32_t pieceFlags);
    // Closes node and its subtree.
    int (*exCloseNode)(SCMD* stmt, ex_t* node);
    // The long-value piece reader and pattern matcher of the evaluator.
    UtPageGetFn blobPageGet;
    UtBlobMatchFn blobMatch;
};

// Installs the executor's entry points (all of them at once).
void sviSetExecEntries(const SviExecEntries& entries);
// The entry points in use.
const SviExecEntries& sviExecEntries();
