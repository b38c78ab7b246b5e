// Rewriting of a statement's text: while a view definition is bound, the
// front end registers edits (replace the piece of length L at position P by
// a text), and the view generator asks for the text with every edit made,
// the text a view is stored with. The replacements are identifiers already
// written in the grammar's quoting by those who register them.
#pragma once
#include <cstdint>

#include "sql/lx/lxsess.h"

struct qn_t;

struct RewriteItem {
    std::int16_t position;
    std::int16_t length;
    std::int16_t replaced;        // 1 once the replacement is set
    std::int16_t kind;            // the query node's kind, or the caller's
    const char* textAt;           // the statement text at position
    char* replacement;            // NUL-terminated
    qn_t* node;                   // the query node the item belongs to, or null
    RewriteItem* next;
};

// Registers the piece for node, its replacement still to come.
void rwNewHostVar(SCMD* stmt, qn_t* node, int position, int length);
// Gives the newest item of node without a replacement a copy of text.
void rwNewHostVarText(SCMD* stmt, qn_t* node, const char* text);
// Registers the piece with its replacement name at once; quoted: the piece
// is a name between double quotes, which go with it.
void rwNewHostVarName(SCMD* stmt, int kind, int position, int length, const char* name, int quoted);
// The statement text with every replaced item applied in position order
// (the text itself when there is none). Pieces that overlap are refused
// (6104), a text beyond 32767 bytes too (5320). Errors are raised.
void rwRewriteText(SCMD* stmt, const char** text);
