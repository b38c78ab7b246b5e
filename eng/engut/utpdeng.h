// The storage engine's side of compiled predicates: the operand fetch that
// the shared evaluator calls in mode 0 (constants from a block's data area,
// columns from a stored row, an index key or a projection, fetching the
// whole record once when a projection lacks a column), the BLOB match that
// searches a long value piece by piece wherever it is stored, the condition
// test of scans, the check of a row against its table's check constraints,
// and the comparison of two column values.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "ut/src/utfunc.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdblk.h"
#include "ut/src/utval.h"

struct db_act;

// One operation word of a prepared block: the entry the fetch gives for it
// and the code it returns, or the column to read from the row (col > 0).
struct UtpdPrepWord {
    EvalEntry entry;
    std::int32_t code;
    std::uint16_t col;
};

// What the operand fetch needs to read the whole record of the row under
// evaluation when the image it was given lacks a column, and the copy of
// that record, kept until the owner moves to another row (loaded cleared).
// buf (UTPD_REC_BUF bytes) is taken on first use and freed by the owner
// with utpdRowCtxFree.
//
// An owner that evaluates one block row after row (a scan's predicate) may
// also prepare it here (utpdRowCtxPrepare): its operators and data-area
// constants are then decoded once instead of at every row, and only its
// column operands are read from each row.
constexpr int UTPD_REC_BUF = 4096;
struct UtpdRowCtx {
    OID table;
    OID rec;
    std::uint8_t recKind;
    std::uint8_t lockMode;
    std::uint8_t loaded;
    unsigned char* buf;
    const PredBlock* prepFor;   // the block prep was made of, or null
    UtpdPrepWord* prep;         // one per program word, owned
    std::int32_t prepCount;
    std::int32_t cmpOp;         // a program that is one comparison of two operands: its operator, else 0
};
void utpdRowCtxFree(UtpdRowCtx* ctx);

// Decodes block's program once for the fetch: every later evaluation of
// this very block (same address) with ctx as its row context takes its
// words from the copy. The owner keeps the block's bytes unchanged until
// utpdRowCtxFree or another preparation. A block whose program section does
// not fit it, a program of more than UTPD_PREP_MAX words, or no memory
// leaves ctx unprepared: the block is then decoded at every use, with the
// same results and codes. Returns whether ctx is prepared for block. The
// condition test of a prepared block that is a single comparison (the
// commonest filter) applies the operator to its two operands directly.
constexpr int UTPD_PREP_MAX = 1024;
bool utpdRowCtxPrepare(UtpdRowCtx* ctx, const PredBlock* block);

// The operand-fetch callback of mode 0. ctx1 is the request's db_act, ctx2 a
// UtpdRowCtx or null; *ctx3 the row's base (column offsets count from it),
// *ctx4 its column directory, *ctx5 a column map or null. A map has one byte
// per column of the image (low 7 bits the column number standing there);
// without one the image holds every column by number. A column the image
// lacks reads NULL without a row context; with one the whole record is
// fetched and *ctx3-*ctx5 switch to it for the rest of the evaluation.
// 8303 past the program's end, 8304 a bad data-area operand, 8317/8318 an
// INT or FLT column of a length it cannot be, 8319 an operand of another
// source, 8320 a column of no deliverable kind, or the record fetch's code.
int utpdPageGet(const PredBlock* program, Pool* work, std::int32_t* position, EvalEntry* entry, void* ctx1,
                void* ctx2, void** ctx3, void** ctx4, void** ctx5);

// The BLOB operand of a stored long value (20 bytes): its BlobId, the byte
// count, 8 further bytes. An id of eight 0xFF bytes: the bytes follow the
// operand.
constexpr int UTPD_BLOB_OPERAND = 20;

// The BLOB match callback of mode 0 (match mode 0 ignores case, 1 respects
// it, 2 compares bytes). ctx is the request's db_act.
int utpdBlobMatch(void* ctx, Pool* work, const ValueCell* blob, const char* pattern, std::int32_t patternLength,
                  std::int32_t mode, std::int32_t* found);

// Reads of a stored long value for the match: up to cap bytes from offset
// into buf, *got the bytes given (fewer at the value's end). The long-value
// module installs its readers; until then a stored value answers 305.
using UtpdBlobReadFn = int (*)(db_act* act, const unsigned char* blobId, std::int64_t offset, char* buf,
                               int cap, int* got);
struct UtpdBlobReaders {
    UtpdBlobReadFn huge;    // kind 1, frame chains of the blob file
    UtpdBlobReadFn small;   // kind 2, records in the table's pages
    UtpdBlobReadFn file;    // kind 3, file objects
};
// Installs the readers (null restores the defaults); returns the previous table.
const UtpdBlobReaders* utpdSetBlobReaders(const UtpdBlobReaders* readers);

// The search state that crosses piece boundaries.
struct UtpdSearch {
    const char* pattern;      // upper-cased in mode 0
    const char* alternate;    // lower-cased in mode 0, else null
    std::int32_t length;
    std::int32_t mode;
    const std::int32_t* next; // failure table
    std::int32_t position;    // pattern bytes matched so far
    std::int32_t dbcs;
    char* piece;              // UTPD_PIECE bytes
};
constexpr int UTPD_PIECE = 3996;
// The search over one storage kind: reads piece after piece of the value
// (of total bytes; -1 unknown: until a short piece) and sets *found.
int utpdMatchHuge(db_act* act, const unsigned char* blobId, std::int64_t total, UtpdSearch* s, std::int32_t* found);
int utpdMatchSmall(db_act* act, const unsigned char* blobId, std::int64_t total, UtpdSearch* s, std::int32_t* found);
int utpdMatchFile(db_act* act, const unsigned char* blobId, std::int64_t total, UtpdSearch* s, std::int32_t* found);

// Registers the operand fetch and the BLOB match for mode 0 (the LIKE
// matcher is the configuration's choice). A second registration is refused
// by the registry and changes nothing, so the result is not an error for
// the database start or a connect.
void utpdRegister();

// Runs the predicate on a row (base and directory as for utpdPageGet, a
// column map or null) and sets *holds to 1 when the result is an INT other
// than 0, else 0 (NULL included). Work memory comes from *work when given
// (it is reset afterwards, so a scan reuses one block row after row), else
// from a pool of its own. The evaluator's code.
int exTestCondition(const PredBlock* pred, db_act* act, UtpdRowCtx* rowCtx, std::int32_t mode,
                    const unsigned char* rowBase, const unsigned char* rowDir, const std::uint8_t* colMap,
                    std::int32_t* holds, Pool* work = nullptr);

// Empties a work pool for the next row: a single block is kept for reuse.
void utpdPoolReset(Pool* pool);

// Tests a row (directory and base of nCol columns) against a table's check
// constraints: every column's constraints in column order (column 1 of the
// constraint's program stands for the constrained column, any other column
// reads NULL), then the table constraint. 0, 8338 for a column constraint,
// 8337 for the table constraint that does not hold (NULL does not hold), or
// the evaluation's code. setLen, when not negative, bounds every block the
// set's header names (8304 for one outside it).
int utpdCheckConstraints(db_act* act, const void* predSet, const unsigned char* rowDir,
                         const unsigned char* rowBase, std::int32_t nCol, std::int32_t setLen = -1);

// Compares two column values given by TypeCode (kind and length) and bytes:
// -1, 0 or 1 into *out. Equal kinds by value (NULL, or both empty, equal);
// INT, FLT and DEC among each other by exact numeric value; other pairs by
// kind (BIN < CHAR < INT < FLT < OID < BLOB < DEC < NULL); two BLOB operands
// by their bytes. Never fails.
void utCmpColValue(TypeCode a, const void* va, TypeCode b, const void* vb, std::int32_t* out);
