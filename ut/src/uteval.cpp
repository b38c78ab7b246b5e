/*
 * Evaluates a predicate block's prefix program, where an operator comes before its operands, and
 * turns accumulated aggregates into final column values. A page-get function delivers one entry at
 * a time; operators and left operands wait on a fixed-size stack, and a result becomes the current
 * operand again until the stack is empty. The raw words can also be walked without evaluating
 * them, which serves the AND/OR short cuts and steps over an aggregate's filter. For an aggregate,
 * the counting call must run over the input first, and the finishing call then takes the same
 * accumulator and counter.
 */
#include "ut/src/uteval.h"

#include <cstring>

#include "ut/src/utcolval.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"

namespace {

// The program's words: [ooff, hoff) of a block whose offsets fit its length.
struct Program {
    const unsigned char* words = nullptr;
    std::int32_t count = 0;
};

// Checks the block before a word is read: the mark must be present and both offsets must lie in
// order within the bytes after the header. p is filled only on success. An odd byte at the end of
// the range is dropped by the division.
int programOf(const PredBlock* b, Program* p) {
    if (b == nullptr || !pdHasMark(b)) return ERR_PD_INVALID_OPR;
    int room = b->tlen - PD_HDR_LEN;
    if (room < 0 || b->ooff < 0 || b->hoff < b->ooff || b->hoff > room) return ERR_PD_INVALID_OPR;
    p->words = pdBase(b) + b->ooff;
    p->count = (b->hoff - b->ooff) / 2;
    return 0;
}

// i counts words, not bytes, and is not checked here; callers compare it with count first.
std::uint16_t wordAt(const Program& p, std::int32_t i) { return pdGetU16(p.words + 2 * i); }

bool isOperator(const EvalEntry& e) { return (e.flag & 0xFFFF) == 0; }

// How the evaluator treats an operator: 1 unary, 4 aggregate step, 5 call
// bracket, anything else binary (unknown codes fail when applied).
int arityOf(std::int32_t op) { return (op >= 0 && op < PD_OP_COUNT) ? PredOpTable[op].arity : 2; }

// The stack has a fixed size, so an expression nested too deeply ends with ERR_EXPR_TOO_LONG
// instead of writing past the array.
int push(EvalStack* s, const EvalEntry& e) {
    if (s->count >= UT_EVAL_STACK) return ERR_EXPR_TOO_LONG;
    s->e[s->count++] = e;
    return 0;
}

// Takes the top entry, which must be an operand.
int popOperand(EvalStack* s, ValueCell* out) {
    if (s->count < 1 || isOperator(s->e[s->count - 1])) return ERR_PD_INVALID_OPR;
    *out = s->e[--s->count].cell;
    return 0;
}

int popInt(EvalStack* s, std::int32_t* out) {
    ValueCell c;
    int rc = popOperand(s, &c);
    if (rc != 0) return rc;
    if (c.kind != VK_INT) return ERR_PD_INVALID_OPD;
    *out = vcInt(c);
    return 0;
}

// Brings the final value to the standard length of its kind. A 4-byte float is widened to a double
// first, since setting the length to 8 alone would leave a float's bits to be read as a double.
void normalize(ValueCell* c) {
    switch (c->kind) {
    case VK_INT: c->length = 4; break;
    case VK_FLT:
        if (c->length == 4) {
            float f;
            std::memcpy(&f, c->payload, 4);
            vcSetDouble(*c, f);
        }
        c->length = 8;
        break;
    case VK_DEC: {
        PackedDecimal d;
        std::memcpy(&d, c->payload, sizeof d);
        c->length = static_cast<std::int16_t>(utDecLen(&d));
        break;
    }
    default: break;
    }
}

}  // namespace

// Moves *position past one complete operand, however deeply nested, without evaluating it. On an
// error *position keeps its old value.
int utPredSkipOperand(const PredBlock* program, std::int32_t* position) {
    Program p;
    int rc = programOf(program, &p);
    if (rc != 0) return rc;
    std::int32_t i = *position;
    if (i < 0) return ERR_PD_INVALID_OPR;
    // Operands still owed. For a binary operator with two plain operands the count runs 1, 2, 1,
    // 0; a unary operator leaves it unchanged because it fills one place and opens another.
    std::int32_t pending = 1;
    while (pending > 0) {
        if (i >= p.count) return ERR_PD_INVALID_OPR;
        std::uint16_t w = wordAt(p, i++);
        std::uint16_t cls = w & PD_WORD_CLASS;
        if (cls != PD_W_OP) {
            // This word class occupies two words, so the second is stepped over here and must
            // exist; read as a word of its own it could pass for an operator.
            if (cls == PD_W_OS && i++ >= p.count) return ERR_PD_INVALID_OPR;
            --pending;
            continue;
        }
        std::int32_t op = w & PD_WORD_VALUE;
        if (op == PDOP_UDFE) return ERR_PD_INVALID_OPR;
        if (op == PDOP_UDFB) {
            // A call has no fixed operand count, so its end is found by matching brackets. The
            // depth keeps the closing bracket of a nested call from ending the outer one.
            std::int32_t depth = 1;
            while (depth > 0) {
                if (i >= p.count) return ERR_PD_INVALID_OPR;
                std::uint16_t x = wordAt(p, i++);
                std::uint16_t xc = x & PD_WORD_CLASS;
                if (xc == PD_W_OS) {
                    if (i++ >= p.count) return ERR_PD_INVALID_OPR;
                } else if (xc == PD_W_OP) {
                    std::int32_t xo = x & PD_WORD_VALUE;
                    if (xo == PDOP_UDFB) ++depth;
                    else if (xo == PDOP_UDFE) --depth;
                }
            }
            --pending;
            continue;
        }
        // An operator stands for one operand and asks for its own: unary
        // operators and aggregate steps take one, the others two.
        int arity = arityOf(op);
        if (arity != 1 && arity != 4) ++pending;
    }
    *position = i;
    return 0;
}

// Runs when the closing bracket is met and unwinds the whole call from the stack. For two
// arguments the entries from the bottom up are: bracket, result kind, kind 0, argument 0, kind 1,
// argument 1, the count 2, name, descriptor index. The name is only checked for its kind; the
// index selects the function.
int utFnCallEnd(EvalStack* stack, void* context, Pool* work, EvalEntry* current) {
    ValueCell descCell, nameCell;
    int rc = popOperand(stack, &descCell);
    if (rc == 0) rc = popOperand(stack, &nameCell);
    if (rc != 0) return rc;
    if (descCell.kind != VK_BIN || descCell.length != 4) return ERR_PD_INVALID_OPD;
    if (nameCell.kind != VK_CHAR) return ERR_PD_INVALID_OPD;
    std::int32_t n = 0;
    rc = popInt(stack, &n);
    if (rc != 0) return rc;
    if (n < 0) return ERR_PD_INVALID_OPD;
    // Must come before the loop below, which uses n to index the fixed argument and kind arrays.
    if (n > UT_FN_MAX_ARGS) return ERR_UDF_TOO_MANY_ARG;

    FnFrame frame{};
    ValueCell* args = utFnArgs(&frame);
    std::uint16_t kinds[UT_FN_MAX_ARGS + 1] = {};
    // The last argument is on top, so filling from n - 1 down restores the program's order.
    for (std::int32_t i = n - 1; i >= 0; --i) {
        std::int32_t kind = 0;
        rc = popOperand(stack, &args[i]);
        if (rc == 0) rc = popInt(stack, &kind);
        if (rc != 0) return rc;
        kinds[i] = static_cast<std::uint16_t>(kind);
    }
    std::int32_t resultKind = 0;
    rc = popInt(stack, &resultKind);
    if (rc != 0) return rc;
    kinds[UDF_RESULT_ENTRY] = static_cast<std::uint16_t>(resultKind);
    // The opening bracket must be exactly here; anything else means that the stated count does not
    // match what was pushed.
    if (stack->count < 1 || !isOperator(stack->e[stack->count - 1]) ||
        stack->e[stack->count - 1].op != PDOP_UDFB)
        return ERR_PD_INVALID_OPR;
    --stack->count;

    // The program's kinds decide the conversions of this call.
    std::int32_t index;
    std::memcpy(&index, vcPtr(descCell), 4);
    UdfDesc desc;
    rc = utFnGetDesc(index, &desc);
    if (rc != 0) return rc;
    for (std::int32_t i = 0; i < n; ++i) desc.types[i].kind = kinds[i];
    desc.types[UDF_RESULT_ENTRY].kind = kinds[UDF_RESULT_ENTRY];

    ValueCell result;
    rc = utCallFunction(context, work, &desc, n, &frame, &result);
    if (rc != 0) return rc;
    // Marks the entry as an operand, so the main loop treats the result of the call like any
    // fetched value.
    current->flag = PD_W_OD;
    current->cell = result;
    return 0;
}

// Evaluates the program into *out. For a program with an aggregate step, *out is also an input: it
// holds the value accumulated so far and must be valid on entry.
int utCvtValue(const PredBlock* program, Pool* work, void* ctx1, void* ctx2, std::int32_t mode, void* ctx3,
               void* ctx4, void* ctx5, ValueCell* out) {
    Program p;
    int rc = programOf(program, &p);
    if (rc != 0) return rc;
    UtPageGetFn get = utGetPageGetFn(mode);
    if (get == nullptr) return ERR_PD_UNSUPPORT_OPR;

    EvalStack stack;
    stack.count = 0;
    std::int32_t pos = 0;
    std::int32_t escape = -1;
    EvalEntry cur;
    std::memset(&cur, 0, sizeof cur);
    // ctx3 to ctx5 go by address, so the getter can change them between fetches; these are local
    // copies and the caller's pointers stay as they were.
    auto fetch = [&]() { return get(program, work, &pos, &cur, ctx1, ctx2, &ctx3, &ctx4, &ctx5); };

    rc = fetch();
    while (rc == 0) {
        if (isOperator(cur)) {
            if (cur.op == PDOP_UDFE) {
                rc = utFnCallEnd(&stack, ctx1, work, &cur);
            } else {
                rc = push(&stack, cur);
                if (rc == 0) rc = fetch();
            }
            continue;
        }
        if (stack.count == 0) break;  // the current operand is the value
        EvalEntry& top = stack.e[stack.count - 1];
        if (!isOperator(top)) {
            if (stack.count >= 2 && isOperator(stack.e[stack.count - 2]) &&
                stack.e[stack.count - 2].op != PDOP_UDFB) {
                // The top is a binary operator's left operand: apply it.
                ValueCell left = top.cell;
                std::int32_t op = stack.e[stack.count - 2].op;
                stack.count -= 2;
                // The result lands in cur and nothing is fetched, so the next turn offers it to
                // whatever waits below. In op1 a op2 b c, op2 is applied to b and c first, and its
                // result then meets a as the right operand of op1.
                rc = utValueOp(ctx1, mode, work, op, &left, &cur.cell, &escape);
            } else {
                // Inside a call bracket operands have no operator to wait for and simply pile up
                // until the closing bracket.
                rc = push(&stack, cur);
                if (rc == 0) rc = fetch();
            }
            continue;
        }
        std::int32_t op = top.op;
        bool curInt = cur.cell.kind == VK_INT;
        // Only integers take the short cut; a null left operand goes on to the right one. With a
        // left operand of 0, AND leaves 0; with a left operand of 5, OR gives 1, not 5.
        if ((op == PDOP_AND && curInt && vcInt(cur.cell) == 0) ||
            (op == PDOP_OR && curInt && vcInt(cur.cell) != 0)) {
            // The left operand decides; the right one is not evaluated.
            --stack.count;
            rc = utPredSkipOperand(program, &pos);
            if (op == PDOP_OR) vcSetInt(cur.cell, 1);
            continue;
        }
        // The filter comes before the aggregate step, so returning here leaves the accumulator as
        // it was for this input.
        if (op == PDOP_AGG && (cur.cell.kind == VK_NULL || (curInt && vcInt(cur.cell) == 0)))
            return ERR_PD_AGG_FILTER_FALSE;
        int arity = arityOf(op);
        if (arity == 1) {
            --stack.count;
            rc = utValueOp(ctx1, mode, work, op, &cur.cell, &cur.cell, &escape);
            continue;
        }
        if (arity == 4) {
            --stack.count;
            // The accumulator goes in as the left operand and the new value as the right; the
            // combined value reaches *out only at the end of the function.
            rc = utValueOp(ctx1, mode, work, op, out, &cur.cell, &escape);
            continue;
        }
        // The escape operand's first byte is kept for the LIKE, which must be the very next entry.
        // The ESCAPE operator is removed from the stack, so the LIKE then collects its two
        // operands as usual.
        if (op == PDOP_ESCAPE) {
            if (cur.cell.kind != VK_CHAR || cur.cell.length < 1) return ERR_PD_LIKE_OPR;
            escape = vcPtr(cur.cell)[0];
            --stack.count;
            rc = fetch();
            if (rc != 0) break;
            if (!isOperator(cur) || cur.op != PDOP_LIKE) return ERR_PD_INVALID_LIKE;
            rc = push(&stack, cur);
            if (rc == 0) rc = fetch();
            continue;
        }
        rc = push(&stack, cur);
        if (rc == 0) rc = fetch();
    }
    if (rc != 0) return rc;
    normalize(&cur.cell);
    *out = cur.cell;
    return 0;
}

// The cell comes from the work pool and not from this call's frame, so a pointer into it would
// still hold after the return.
int utCvtNewValue(const PredBlock* program, Pool* work, void* ctx1, void* ctx2, std::int32_t mode, void* ctx3,
                  void* ctx4, void* ctx5, const unsigned char** data, std::uint16_t* kind, std::int16_t* length) {
    void* mem = nullptr;
    int rc = utPoolAlloc(work, &mem, sizeof(ValueCell), 1);
    if (rc != 0) return rc;
    ValueCell* cell = static_cast<ValueCell*>(mem);
    rc = utCvtValue(program, work, ctx1, ctx2, mode, ctx3, ctx4, ctx5, cell);
    if (rc != 0) return rc;
    return utStoreValue(program, work, ctx1, *cell, data, kind, length);
}

// Adds one input to the accumulator. An input rejected by the filter also returns 0, so only the
// unchanged counter tells it from a counted one.
int utCvtValueCount(const PredBlock* program, Pool* work, void* ctx1, void* ctx2, std::int32_t mode, void* ctx3,
                    void* ctx4, void* ctx5, ValueCell* acc, std::int32_t* counter) {
    int rc = utCvtValue(program, work, ctx1, ctx2, mode, ctx3, ctx4, ctx5, acc);
    if (rc == ERR_PD_AGG_FILTER_FALSE) return 0;
    if (rc == 0) ++*counter;
    return rc;
}

// Finishes an aggregate after the last input. Only the program's leading words are read, to learn
// which aggregate it is; cell and count must come from the accumulating calls, and cell is
// overwritten with the final value.
int utCvtColumnValue(const PredBlock* program, Pool* work, void* context, ValueCell* cell,
                     const unsigned char** data, std::uint16_t* kind, std::int16_t* length, std::int32_t count) {
    Program p;
    int rc = programOf(program, &p);
    if (rc != 0) return rc;
    if (p.count < 1) return ERR_PD_INVALID_OPR;
    std::uint16_t w = wordAt(p, 0);
    if ((w & PD_WORD_CLASS) != PD_W_OP) return ERR_PD_INVALID_OPR;
    std::int32_t op = w & PD_WORD_VALUE;
    if (op == PDOP_AGG) {
        // Word 0 is the filter operator, so its condition starts at word 1 and the aggregate
        // operator follows directly after it.
        std::int32_t pos = 1;
        rc = utPredSkipOperand(program, &pos);
        if (rc != 0) return rc;
        if (pos >= p.count) return ERR_PD_INVALID_OPR;
        w = wordAt(p, pos);
        if ((w & PD_WORD_CLASS) != PD_W_OP) return ERR_PD_INVALID_OPR;
        op = w & PD_WORD_VALUE;
    }
    switch (op) {
    case PDOP_MIN:
    case PDOP_MAX:
    case PDOP_SUM:
        // Without a counted input the accumulator holds no result, so the answer is null; COUNT
        // below gives 0 instead.
        if (count < 1) vcSetNull(*cell);
        break;
    case PDOP_AVG:
        if (count < 1) {
            vcSetNull(*cell);
            break;
        }
        switch (cell->kind) {
        case VK_NULL: break;
        case VK_FLT: vcSetDouble(*cell, vcDouble(*cell) / count); break;
        // An integer sum is averaged as a double, so a sum of 7 over 2 inputs gives 3.5 and not 3.
        case VK_INT: vcSetDouble(*cell, static_cast<double>(vcInt(*cell)) / count); break;
        case VK_DEC: {
            PackedDecimal d, q;
            std::memcpy(&d, cell->payload, sizeof d);
            std::memset(&q, 0, sizeof q);
            int r = utDecDivI32(&d, count, &q);
            if (r != 0) return r == DEC_DIV_BY_ZERO ? ERR_PD_DIV_BY_ZERO : ERR_PD_OVERFLOW;
            std::memcpy(cell->payload, &q, sizeof q);
            // The quotient can need a different number of digits than the sum, so the length is
            // computed again.
            cell->length = static_cast<std::int16_t>(utDecLen(&q));
            break;
        }
        default: return ERR_PD_INVALID_OPR;
        }
        break;
    case PDOP_COUNT: vcSetInt(*cell, count < 1 ? 0 : count); break;
    default: return ERR_PD_INVALID_OPR;
    }
    return utStoreValue(program, work, context, *cell, data, kind, length);
}
