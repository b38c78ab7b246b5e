// The binder's dump of its scope chain (letter B): per level its bound
// columns and its outer references. Written to the stream the binder
// gives (the standard error stream unless a test captures it).
#pragma once
#include <cstdio>

struct BindScope;
struct BindOuterCell;

// The level chain from scope through its links, numbered from firstLevel
// when it is below 11, else from 0; a null chain prints nothing.
void dmpBindTree(std::FILE* out, const BindScope* scope, int firstLevel);
// "Outer reference :" and each referenced query-tree node at level 2;
// nothing without references.
void dmpOuterRefs(std::FILE* out, const BindOuterCell* refs);
