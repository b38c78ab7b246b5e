// The ON dump: a diagnostic text form of an ON tree, each node with its
// kind, counts, query-tree node, projection and factors, then its sources.
// The transform prints it under the session's ON-tree trace option.
#pragma once
#include <cstdio>

struct qn_t;

// Prints the ON node (kind q_ON) at depth and its sources; any other node
// is printed with the query-tree dump.
void onDumpTree(std::FILE* out, const qn_t* node, int depth);

// The full ON-tree dump of the trace, provided by the dump module above the
// transform; when installed the transform's trace prints with it (through
// the trace) instead of onDumpTree. Null removes it.
using OnDumpTreeFn = void (*)(const qn_t* node, int level);
void onSetDumpTree(OnDumpTreeFn fn);
OnDumpTreeFn onDumpTreeHook();
