// Query-tree dump: a diagnostic text form of a query tree, one line per node,
// children indented below their parent. The query-tree builder prints the
// finished tree under the session's trace option, later phases print their
// own stages with the same routines. Output goes to standard error unless a
// stream is given.
#pragma once
#include <cstdio>

struct qn_t;

// Deepest nesting the dump follows; a deeper subtree is cut with a note
// line, so a damaged or cyclic tree cannot exhaust the stack.
constexpr int QT_DUMP_MAX_DEPTH = 8000;

// Prints the banner "\n\n-------- Query Tree --------\n\n", then the tree.
void qtDumpTree(const qn_t* tree, int level);
void qtDumpTreeTo(std::FILE* out, const qn_t* tree, int level);

// Prints one node and the nodes below it (nothing for a null node). Levels
// outside 0-15 print as 0 without indentation.
void qtDumpNode(const qn_t* node, int level);
void qtDumpNodeTo(std::FILE* out, const qn_t* node, int level);

// Prints label, then the name without trailing blanks (at most width
// characters), or "NULL" for a missing name (null or starting with a NUL).
void qtDumpName(int width, const char* label, const char* name);
void qtDumpNameTo(std::FILE* out, int width, const char* label, const char* name);

// The dump of an ON node standing in a tree's place (kind 119), provided by
// the ON-tree module; without one only the node's line is printed.
using QtDumpOnFn = void (*)(std::FILE* out, const qn_t* onNode, int level);
void qtSetDumpOnTree(QtDumpOnFn fn);
