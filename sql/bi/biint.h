// Helpers shared by the binder's files: error recording with the source
// place and the error texts of names, and allocation from the statement's
// command memory.
#pragma once
#include <cstddef>

#include "sql/bi/biscope.h"

// Records code with its source place and three values in the statement's
// error record (the text cleared); biRaise then unwinds with it.
void biSetError(BiBind* b, int code, int line, const char* file, int v1 = 0, int v2 = 0, int v3 = 0);
[[noreturn]] void biRaise(BiBind* b);
[[noreturn]] void biFail(BiBind* b, int code, int line, const char* file, int v1 = 0, int v2 = 0, int v3 = 0);

#define BI_FAIL(b, code, ...) biFail((b), (code), __LINE__, __FILE_NAME__ __VA_OPT__(, ) __VA_ARGS__)
#define BI_ERROR(b, code, ...) biSetError((b), (code), __LINE__, __FILE_NAME__ __VA_OPT__(, ) __VA_ARGS__)

// Sets the error text to ": " and the column, prefixed by "table." and
// "owner." when they are given (null), trailing blanks cut: owner at most
// 8, table and column at most 18 characters.
void biErrorTextColumn(BiBind* b, const char* owner, const char* table, const char* column);

// Zero-filled bytes from the statement's command memory; a heap failure is
// recorded and raised with the heap's code.
void* biAlloc(BiBind* b, std::size_t size);

// A zero-filled node of kind (6104 for a kind without a size).
qn_t* biNewNode(BiBind* b, int kind);
template <class T>
T* biNew(BiBind* b, int kind) {
    return static_cast<T*>(biNewNode(b, kind));
}

// A column of the innermost scope itself was bound: inside an aggregate's
// argument that pins the aggregate to its own query (6113 when it already
// used a column of an enclosing one).
void biNoteLocalColumn(BiBind* b, BindScope* innermost);

// The descriptor of a q_TABLE under the owner rule: an owner the parser
// filled in with the current user is looked up without owner (so a synonym
// may answer). With raise, a failure sets owner.name as error text and is
// raised; without, its code is returned in *rc (0 and the descriptor on
// success).
TableDesc* biLookupTable(BiBind* b, const qnTable* t, bool raise, int* rc = nullptr);

// Raises code (a privilege check's answer) with value and the table's
// owner.name as error text.
[[noreturn]] void biRaiseOnTable(BiBind* b, int code, int line, const TableDesc* d, int value);

// The binder's record of a cached descriptor, in command memory.
const BiTableDesc* biViewOf(BiBind* b, const TableDesc* d);
