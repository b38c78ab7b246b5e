// Cutting the trailing white space of a text kept in a fixed-width field:
// the names the planner and the statistics statements take from their
// statements' nodes.
#pragma once

// Cuts the trailing blanks, tabs and line feeds of the NUL-terminated text
// by ending it after its last other character. n of 0 or less, or larger
// than the text's length, means the whole text; otherwise only its first n
// characters are kept and trimmed.
void exTrimRight(char* text, int n);
