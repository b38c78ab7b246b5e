// The ON-tree dump of the transform's and the optimizer's traces (letters
// O and P): per ON node its kind, counts, the query-tree nodes it was made
// from, its factors and plans, then its sources one level deeper. Written
// through the trace.
#pragma once

struct qn_t;

// Deepest nesting of ON nodes the dump follows.
constexpr int DMP_ON_MAX_DEPTH = 64;

// The ON node (kind 119) at level and the sources below it; any other node
// by the query-tree dump.
void dmpOnTree(const qn_t* node, int level);
// Installs dmpOnTree as the ON transform's tree dump.
void dmpInstallOnDump();
