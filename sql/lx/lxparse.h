// The SQL parser: one statement's text to a tree of parse nodes. The compile
// driver calls lxParse for every statement it prepares; the tree then goes to
// the query-tree builder or straight to a statement's code generator.
#pragma once
#include <cstdint>

struct SCMD;
struct pn_t;

// The parse-tree dump of the session's trace (letter T, bits 10-11 of its
// trace options): lxParse hands it the finished tree and, with the value 2,
// then stops the statement with 6124 whether a dump is installed or not. The
// dump lives above the parser and installs itself here (the compile
// driver's dump hooks do); null removes it.
using LxDumpTreeFn = void (*)(SCMD* stmt, const pn_t* root);
void lxSetDumpTree(LxDumpTreeFn fn);

// Parses the statement's text (the compile area's text and text length).
// On success the compile area's root holds the tree. On failure the error
// is in the statement's error record and is raised (SvRaise); it does not
// return then. Carriage returns and line feeds of the text become blanks.
// With the letter T traced and a dump installed the tree is dumped; its
// value 2 then stops the statement with 6124 (ERR_ABORT_SQL_CMD).
void lxParse(SCMD* stmt);

// The first steps of lxParse: trims the text, turns line breaks into
// blanks, resets the parse state and allocates the token record (raises
// 5001 when it cannot be had). The token reader can run after it.
void lxParseBegin(SCMD* stmt);

// The generated parser: 0 accepted, non-zero aborted with the error recorded
// in the statement's error record.
int lxGrammarParse(SCMD* stmt);

// The next grammar token of the text, or 1 when the scanner reported an
// error; leaves the token's leaf as the compile area's token value and the
// token number as its current token.
std::int32_t lxGetToken(SCMD* stmt);

// The parser's error handler. With a message starting with "s" and a keyword
// as the current token, the token becomes an identifier and 441 comes back
// (the parser retries it). Otherwise the error is recorded in the statement
// ("o" 5001, "y" 6163, "u" the code already set, "s" 6015 at the end of the
// text, the scanner's own error, or 6002 with the token's text) and 0 comes
// back.
std::int32_t lxSyntaxError(SCMD* stmt, const char* message);

// Records code for an error a grammar action found; the action then aborts.
void lxActionError(SCMD* stmt, int code);

// Deepest parser stack; a statement nested deeper ends with 6163
// (ERR_PARSER_STACK_OVERFLOW).
constexpr int LX_STACK_MAX = 14000;
