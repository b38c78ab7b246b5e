// The executor-tree dump of the code generator's trace (letter E): one
// block of field lines per node, children eight blanks further in, written
// to the standard error stream (or the stream a test puts in its place).
#pragma once
#include <cstdio>

struct ex_t;
struct SCMD;

// Deepest nesting the dump follows; a deeper node prints a note line, so a
// damaged or cyclic tree cannot exhaust the stack.
constexpr int DMP_EX_MAX_DEPTH = 32;

// The opening line, the tree at depth 0 and the closing line; 0.
int dmpExTree(const ex_t* root, int detail);
// One node and its subtrees at depth; nothing for a null node.
void dmpExNode(const ex_t* node, int depth, int detail);
// depth x 8 blanks and the formatted text.
void exPrintf(int depth, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A projection mapping of rows of 504 bytes, nRows by nCols, into the trace.
void dmpProjMap(const unsigned char* map, int nRows, int nCols);

// Where the dump writes; null puts back the standard error stream.
void dmpSetExOut(std::FILE* out);

// Installs the dumps into the compile driver, the ON transform and the
// optimizer: the parse tree, the executor tree, the ON tree and the plan
// nodes.
void dmpInstallDumps();
