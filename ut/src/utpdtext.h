// Predicate text: the small language in which the catalog code looks rows of
// the system tables up ("#3 == 'ANNA    ' && #1 == 'ORDERS            '"),
// its parser, the typing of its columns, the choice of key terms for an
// index and the compile step that ends in a PredBlock.
//
// Tokens are separated by blanks, tabs and newlines; "(", ")", "[" and "]"
// also stand alone. Operators: > >= == != <= < + - * / IN && || LIKE ESCAPE.
// #n is column n of the row under evaluation; literals are integers, floats
// (a point, e or E), decimals (a d or D), quoted strings, 0x hex bytes and 0t
// record identifiers (exactly 8 hex bytes). A quoted string whose 20th
// character (the opening quote being the first) is a quote is exactly the 18
// characters between them, else one whose 10th is a quote the 8 between
// them, else it ends at the next quote: names padded to their full width may
// hold quotes and blanks.
#pragma once
#include <cstdint>

#include "sql/qt/qtnode.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdblk.h"

constexpr int PD_TEXT_MAX_LIST = 20;      // elements of an IN list
constexpr int PD_TEXT_MAX_NODES = 2048;   // nodes of one text
constexpr int PD_TEXT_MAX_DEPTH = 64;     // nested parentheses

// Compiles text into the caller's buffer of room bytes; *length receives
// the block's tlen. keyCols 0: no keys. Otherwise one index of keyCols
// columns whose numbers are the low 7 bits of keyBytes (0x80 marks a
// descending column), unique when uniqueCount equals keyCols; direction 7
// asks for a descending scan, 6 for an ascending one. 8322 syntax errors,
// 8301 a token that cannot become a node, 8331 a bad first IN element,
// 8332 a text or block beyond the limits, 8333 a literal beyond 128 bytes,
// the key builders' and compiler's codes.
int utGetPred(const char* text, void* buffer, std::int32_t room, std::int16_t* length, std::int16_t keyCols,
              std::int16_t uniqueCount, const std::uint8_t* keyBytes, std::int16_t direction);

// Parses and types text like utGetPred and compiles it as an expression
// (no keys) whose value is delivered as targetKind | targetLen.
int utGetExpr(const char* text, void* buffer, std::int32_t room, std::int16_t* length, std::uint16_t targetKind,
              std::int16_t targetLen);

// Writes name (len bytes, at most 18) as a quoted literal padded with blanks
// to 18 characters: the fixed-width form that is read whole whatever the
// name holds, so a quote in a name cannot change the predicate around it.
// out needs 21 bytes (NUL included). 8322 for a longer name, one holding a
// NUL byte, or a short out.
int utPredQuoteName(const char* name, int len, char* out, int outSize);

// Parser state: the remaining text, the current token and whether it has
// been consumed.
struct PredParser {
    const char* pos;
    const char* end;
    int code;              // current token's code (0-27)
    const char* tok;       // its text
    int tokLen;
    int consumed;          // 1: the next look reads a new token
    Pool* pool;
    int nodes;
    int depth;
};

int utPredParse(PredParser* ps, qn_t** tree);

// Gives each column compared with a constant the constant's SDT and length,
// and a column tested against a list the type of the list's first element.
// *kind: the SDT of the top node's left column, or -1.
int utPredTextTypes(qn_t* tree, std::int16_t* kind);

// Releases the working pool; returns 0.
int utPredTextFree(Pool* pool, qn_t* tree);

// An index as the key-term choice reads it.
struct PredIndexDesc {
    std::int16_t keyCols;
    std::int16_t unique;
    const std::uint8_t* keyBytes;
};

// Key-term choice over an AND chain: *terms gets the chosen terms (equality
// terms of the covered key columns in key order, then the lower bound or IN,
// then the upper bound, then null), *residual the tree without them.
// *index -1 when no key terms were chosen. termBuf holds PD_TEXT_TERMS
// pointers.
constexpr int PD_TEXT_TERMS = 131;
int utPredChooseIndex(qn_t* tree, const PredIndexDesc* idx, int nIdx, const std::int16_t* excluded, int nExcl,
                      qn_t*** terms, qn_t** residual, std::int16_t* index, std::int16_t* eqCols, qn_t** termBuf);

// 1 when index number idxNo has one of the excluded columns, else 0.
int utPredIndexHasColumn(const std::int16_t* excluded, int nExcl, const PredIndexDesc* idx, int idxNo);

// The tree without the listed terms; null when nothing remains.
qn_t* utPredRemoveTerms(qn_t* tree, qn_t* const* terms, int count);

// Chooses keys for the given indexes, builds them, compiles the residual
// tree and merges fixed alternatives. With a Heap the block comes from its
// command level, else *block is the caller's buffer of room bytes.
int utPredTextCompile(qn_t* tree, const PredIndexDesc* idx, std::int16_t nIdx, std::int16_t direction,
                      PredBlock** block, std::int16_t* chosen, const std::int16_t* excluded, int nExcl,
                      Heap* heap, HeapCmdList** command, Pool* pool, int room);
