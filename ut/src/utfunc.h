// The call frame of built-in and user-defined functions, the calls with which
// a function takes memory and sets its result, the call of a user-defined
// function with its arguments and result converted to the declared types, and
// the process-wide registry through which the evaluator reaches the code of
// the engine that runs it: the operand-fetch ("PageGet") functions, the LIKE
// matcher and the BLOB match functions, one per evaluation mode (0 the
// storage engine, 1 the SQL engine). Each library that carries this code has
// its own registry. Entries are set once and only read afterwards; nothing is
// locked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ut/src/utlike.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdblk.h"
#include "ut/src/utval.h"

// ---------------------------------------------------------------------------
// Call frame

constexpr int UT_FN_MAX_ARGS = 8;   // argument type entries of a function descriptor

// A function receives the argument count and the address of its first
// argument cell. The result cell lies directly before the first argument and
// the pool pointer directly before the result, so the function reaches both
// from that address (utFnResultCell, utFnPool). The context is the caller's
// session or request word, pointer-wide so that it can carry an address.
struct FnFrame {
    void* context;
    std::uintptr_t reserved;          // 0
    Pool* pool;                       // the function's memory comes from here
    ValueCell cells[1 + UT_FN_MAX_ARGS];  // cells[0] the result, then the arguments
};
static_assert(offsetof(FnFrame, cells) == offsetof(FnFrame, pool) + sizeof(Pool*),
              "the pool pointer lies directly before the result cell");

using UtFunction = int (*)(int count, ValueCell* args);

inline ValueCell* utFnArgs(FnFrame* f) { return &f->cells[1]; }
// The result cell of the frame whose first argument cell is args.
inline ValueCell* utFnResultCell(ValueCell* args) { return args - 1; }
// The pool of the frame whose first argument cell is args.
inline Pool* utFnPool(ValueCell* args) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(args - 1) - sizeof(Pool*);
    Pool* pool;
    std::memcpy(&pool, p, sizeof pool);
    return pool;
}

// The context word of the frame whose first argument cell is args: the
// block on whose behalf the expression is evaluated.
inline void* utFnContext(ValueCell* args) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(args - 1) - offsetof(FnFrame, cells) +
                             offsetof(FnFrame, context);
    void* context;
    std::memcpy(&context, p, sizeof context);
    return context;
}

// A chunk of size bytes (not zeroed) from the frame's pool; 0 or 10105.
int utFnAlloc(ValueCell* args, void** out, std::size_t size);

// Sets the frame's result cell. kindAndLength: the kind in the low 16 bits,
// the length in the high 16 bits. INT: the payload is a's low 32 bits; FLT: a
// and b (the low and high halves of a double, or a float in a); DEC: a, b
// and c (the 12 bytes of the packed decimal); NULL: nothing more; any other
// kind: length bytes are copied from the address a into a chunk of the
// frame's pool, whose address becomes the payload. 0 or 10105.
int utFnResult(ValueCell* args, std::uint32_t kindAndLength, std::uintptr_t a, std::uint32_t b, std::uint32_t c);

// ---------------------------------------------------------------------------
// User-defined functions

// Declared type of an argument or of the result. A CHAR or BIN entry of
// length 0 takes the actual value's length.
struct UdfTypeEntry {
    std::uint8_t precision;
    std::uint8_t scale;
    std::uint16_t kind;       // ValueKind
    std::int32_t length;
};

// A function and its declared types: entries 0-7 the arguments, entry 8 the
// result.
struct UdfDesc {
    UtFunction fn;
    UdfTypeEntry types[UT_FN_MAX_ARGS + 1];
};
constexpr int UDF_RESULT_ENTRY = UT_FN_MAX_ARGS;

// Calls desc's function with the count argument cells of frame (cells 1 ..
// count), each first converted in place to its declared type (a 2-byte INT
// becomes 4 bytes, a 4-byte FLT 8 bytes; NULL stays NULL), then converts the
// function's result to the result entry's type into *result. 0; the
// function's own non-zero result unchanged; 6536 (ERR_UDF_ARG_NOT_MATCH) for
// an argument that cannot take its declared type or a result of an
// unexpected kind; 6537 (ERR_UDF_RTN_NOT_MATCH) for a result that cannot take
// its type; 6538 (ERR_UDF_TOO_MANY_ARG) for more than 8 arguments; other
// conversion failures (8325, 10105) as they come.
int utCallFunction(void* context, Pool* pool, const UdfDesc* desc, int count, FnFrame* frame, ValueCell* result);

// Compiled programs name a function by an index into this process's table of
// descriptors, never by its address. utFnAddDesc copies desc into the table
// and returns its index (10105 when the table is full); utFnGetDesc copies it
// back (6106 ERR_NO_EXIST_UDF for an index that names none).
constexpr int UT_FN_MAX_DESCS = 1024;
int utFnAddDesc(const UdfDesc* desc, std::int32_t* index);
int utFnGetDesc(std::int32_t index, UdfDesc* out);

// ---------------------------------------------------------------------------
// Evaluator callbacks

// One entry of the evaluation stack (20 bytes): flag's low 16 bits are 0 for
// an operator (then op holds its code) and the operation word's class bits
// for an operand (then cell holds the value: INT as a 32-bit integer, FLT as
// an 8-byte double).
struct EvalEntry {
    std::uint32_t flag;
    union {
        std::int32_t op;
        ValueCell cell;
    };
};
static_assert(sizeof(EvalEntry) == 20, "an evaluation stack entry is 20 bytes");

// Fills *entry from the operation word at *position (a word index into the
// program, 0 at its start) and advances *position past it (two words for an
// "OS" operand); 0 or an error, which ends the evaluation. ctx1 and ctx2 are
// the evaluator's caller's words as given, ctx3-ctx5 by address so that the
// callback may replace them for the rest of the evaluation.
using UtPageGetFn = int (*)(const PredBlock* program, Pool* work, std::int32_t* position, EvalEntry* entry,
                            void* ctx1, void* ctx2, void** ctx3, void** ctx4, void** ctx5);

// Searches the BLOB value blob for the pattern; mode 0 ignores letter case,
// 1 respects it, 2 compares bytes. Sets *found (1 or 0) and returns 0, or an
// error that ends the evaluation. ctx is the evaluator's caller's first word.
using UtBlobMatchFn = int (*)(void* ctx, Pool* work, const ValueCell* blob, const char* pattern,
                              std::int32_t patternLength, std::int32_t mode, std::int32_t* found);

constexpr int UT_EVAL_MODES = 2;

// Sets PageGet entry number (0 or 1). 8323 (ERR_PD_DUP_SETUP) when it is
// already set (the first function stays); 5301 for another number.
int utSetPageGetFn(UtPageGetFn fn, int number);
// Sets the LIKE matcher (utLikeMatch or utLikeMatchDbcs). 8323 when set.
int utSetPageGetFn0(UtLikeFn fn);
// Sets BLOB match entry number (0 or 1). 8339 (ERR_PD_DUP_MATCH_SETUP) when
// it is already set; 5301 for another number.
int utSetBlobMatchFn(UtBlobMatchFn fn, int number);

// The registered functions; nullptr while an entry is empty or the mode is
// not 0 or 1.
UtPageGetFn utGetPageGetFn(int mode);
UtLikeFn utGetLikeFn();
UtBlobMatchFn utGetBlobMatchFn(int mode);
