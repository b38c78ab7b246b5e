// The parse-tree dump of the front end's trace (letter T): one line per
// parse node, children one level deeper than their parent, lists framed by
// member lines. Written through the trace. Password literals of a GRANT
// CONNECT or ALTER PASSWORD statement print as asterisks, never in the clear.
#pragma once

struct pn_t;

// Deepest nesting the dump follows; a deeper subtree prints a note line
// instead, so a damaged or cyclic tree cannot exhaust the stack.
constexpr int DMP_PN_MAX_DEPTH = 2000;

// "Dump PN tree------------>", the tree as a list at depth 1 when root is
// not null, then "<------------ exit tree output".
void dmpParseTree(const pn_t* root);
// A node, or a list of nodes, at a depth.
void dmpPnList(int depth, const pn_t* first);
// One node's line.
void dmpPnNode(int depth, const pn_t* node);

// Installs dmpParseTree as the parse step's tree dump.
void dmpInstallParseDump();
