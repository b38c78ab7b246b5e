// The expression evaluator: runs the operation program of a compiled
// predicate or expression (PredBlock) on a fixed stack and leaves its value
// in a value cell. The SQL engine and the storage engine share it; they
// differ only in the operand-fetch and BLOB match callbacks registered for
// their evaluation mode (utfunc.h), which turn operand words into values.
//
// Logic is three-valued: NULL AND false is false, NULL OR true is true, NOT
// NULL is NULL, so that a condition over NULL never selects rows that a
// definite operand rules out. Arithmetic is overflow-checked (8325) and
// division by zero is refused (8327). A program is read from memory that may
// have come from disk: a block whose offsets do not fit its length, a program
// that ends early or an operand in the wrong place gives an error code, never
// a read outside the block.
#pragma once
#include <cstdint>

#include "ut/src/utfunc.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdblk.h"
#include "ut/src/utval.h"

constexpr int UT_EVAL_STACK = 512;

// The evaluation stack of one call; it lives in the caller's frame.
struct EvalStack {
    EvalEntry e[UT_EVAL_STACK];
    std::int32_t count;
};

// An accumulator whose length word has its top bit set holds no value yet.
constexpr std::int16_t UT_ACC_EMPTY = INT16_MIN;
inline void utAccInit(ValueCell* acc) {
    vcSetNull(*acc);
    acc->length = UT_ACC_EMPTY;
}
inline bool utAccIsEmpty(const ValueCell* acc) { return (static_cast<std::uint16_t>(acc->length) & 0x8000u) != 0; }

// Evaluates program into *out. mode (0 or 1) selects the callbacks; ctx1 and
// ctx2 are handed to the operand-fetch callback as they are, ctx3-ctx5 by
// address (the callback may replace them for the rest of this evaluation);
// ctx1 and work also go to the BLOB match callback and to functions. For an
// aggregate step *out is also the accumulator. 0; 30 (ERR_PD_AGG_FILTER_FALSE)
// when an aggregate's filter is false or an aggregate step meets NULL; or an
// error (then *out is not written): 8303/8304 for a malformed block or
// program, 8332 (ERR_EXPR_TOO_LONG) when more than 512 entries are pending,
// 8305-8316 and 8325/8327 from the operators, 8316 when no callback is
// registered for the mode, or the callbacks' own codes.
int utCvtValue(const PredBlock* program, Pool* work, void* ctx1, void* ctx2, std::int32_t mode, void* ctx3,
               void* ctx4, void* ctx5, ValueCell* out);

// Evaluates into a zeroed cell taken from work memory and on success
// delivers the value in the block's declared type (utStoreValue).
int utCvtNewValue(const PredBlock* program, Pool* work, void* ctx1, void* ctx2, std::int32_t mode, void* ctx3,
                  void* ctx4, void* ctx5, const unsigned char** data, std::uint16_t* kind, std::int16_t* length);

// One aggregation step with *acc (start it with utAccInit) as accumulator:
// 30 counts as nothing to do and gives 0; 0 adds 1 to *counter; other codes
// are returned.
int utCvtValueCount(const PredBlock* program, Pool* work, void* ctx1, void* ctx2, std::int32_t mode, void* ctx3,
                    void* ctx4, void* ctx5, ValueCell* acc, std::int32_t* counter);

// Ends an aggregation over count values: min, max, sum of nothing is NULL;
// avg divides (INT as double into FLT, DEC with 17 digits); count delivers
// the count. Then delivers *cell with utStoreValue. 8303 when the program
// does not start with an aggregate.
int utCvtColumnValue(const PredBlock* program, Pool* work, void* context, ValueCell* cell,
                     const unsigned char** data, std::uint16_t* kind, std::int16_t* length, std::int32_t count);

// Advances *position (a word index into the program) over one complete
// operand: an operand word (two for "OS"), or an operator with its operands,
// a function call bracket as a whole. 0, or 8303 (ERR_PD_INVALID_OPR) when
// the program ends first.
int utPredSkipOperand(const PredBlock* program, std::int32_t* position);

// The function-call step: takes the call's items (pushed since UDFB) off the
// stack, calls the function through utCallFunction and leaves its result in
// *current as an operand. The descriptor operand is a 4-byte BIN value
// holding the little-endian index of the function's descriptor (utFnAddDesc).
// 8303 for a bracket that does not hold a well-formed call, 6538 for more
// than 8 arguments, 6106 for an index that names no function.
int utFnCallEnd(EvalStack* stack, void* context, Pool* work, EvalEntry* current);

// Applies operator op to left and right; the result replaces *right. For
// unary operators both name the same cell; for aggregate steps left is the
// accumulator. ctx and work go to the BLOB match callback; *escape is the
// pending LIKE escape character (-1 none), reset by LIKE. 0, 30, or an
// operator error.
int utValueOp(void* ctx, std::int32_t mode, Pool* work, std::int32_t op, ValueCell* left, ValueCell* right,
              std::int32_t* escape);
