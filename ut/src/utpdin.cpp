// IN lists of a predicate rewritten into OR chains of comparisons, and the
// ordering of two constants that the rewrite needs for range elements.
#include <cstring>

#include "ut/src/utcmp.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/utval.h"

// Nodes belong to the pool and are not freed one by one. Null means the pool could not supply
// memory, and callers turn it into ERR_OUT_OF_MEM.
qn_t* utPredNode(std::int16_t kind, qn_t* left, qn_t* right, Pool* pool) {
    void* p = nullptr;
    if (utPoolAlloc(pool, &p, sizeof(qnOp), 1) != 0) return nullptr;
    auto* n = static_cast<qnOp*>(p);
    n->nTyp = kind;
    n->left = left;
    n->right = right;
    return n;
}

// Brings a constant to one of a few comparable forms: integers widen to 32 bits and floats to
// double, while strings, binaries and decimals stay where they are. For those, out->p points into
// c, so out must not outlive the node.
int utPredConstValue(const qnConst* c, PredConstVal* out) {
    *out = PredConstVal{};
    switch (c->tl.type) {
    case SDT_INT: case SDT_DATE: case SDT_TIME:
        out->kind = VK_INT;
        if (c->tl.len == 1) {
            out->i = c->value[0];
        } else if (c->tl.len == 2) {
            std::int16_t v;
            // Copied bytewise because the value bytes need not be aligned for the type; the
            // assignment then extends the sign.
            std::memcpy(&v, c->value, 2);
            out->i = v;
        } else if (c->tl.len == 4) {
            std::memcpy(&out->i, c->value, 4);
        } else {
            return ERR_PD_INVALID_CONST_TYPE;
        }
        return 0;
    case SDT_FLT:
        out->kind = VK_FLT;
        if (c->tl.len == 4) {
            float f;
            std::memcpy(&f, c->value, 4);
            out->f = f;
        } else if (c->tl.len == 8) {
            std::memcpy(&out->f, c->value, 8);
        } else {
            return ERR_PD_INVALID_CONST_TYPE;
        }
        return 0;
    case SDT_BIN: case SDT_CHR: case SDT_VAR: case SDT_TID:
        out->kind = c->tl.type == SDT_TID ? VK_OID : c->tl.type == SDT_BIN ? VK_BIN : VK_CHAR;
        out->len = c->tl.type == SDT_TID ? 8 : c->tl.len;
        if (out->len < 0) return ERR_PD_INVALID_CONST_TYPE;
        out->p = c->value;
        return 0;
    case SDT_DEC: case SDT_TIMESTAMP:
        out->kind = VK_DEC;
        out->len = 12;
        out->p = c->value;
        return 0;
    default:
        return ERR_PD_INVALID_CONST_TYPE;
    }
}

// The sign of out gives the order of a and b. It is set only when 0 is returned; constants of
// kinds that do not compare, such as a number and a string, give an error.
int utPredCmpConst(const qnConst* a, const qnConst* b, std::int32_t* out) {
    PredConstVal x, y;
    int rc = utPredConstValue(a, &x);
    if (!rc) rc = utPredConstValue(b, &y);
    if (rc) return rc;
    auto sign = [](double l, double r) { return l < r ? -1 : l > r ? 1 : 0; };
    auto dec = [](const PredConstVal& v) { return reinterpret_cast<const PackedDecimal*>(v.p); };
    const bool numX = x.kind == VK_INT || x.kind == VK_FLT || x.kind == VK_DEC;
    const bool numY = y.kind == VK_INT || y.kind == VK_FLT || y.kind == VK_DEC;
    if (numX && numY) {
        if (x.kind == VK_INT && y.kind == VK_INT) *out = x.i < y.i ? -1 : x.i > y.i ? 1 : 0;
        else if (x.kind == VK_DEC && y.kind == VK_DEC) *out = utDecCmp(dec(x), dec(y));
        else if (x.kind == VK_DEC) *out = y.kind == VK_INT ? utDecCmpI32(dec(x), y.i) : utDecCmpDbl(dec(x), y.f);
        else if (y.kind == VK_DEC) *out = x.kind == VK_INT ? utI32CmpDec(x.i, dec(y)) : utDblCmpDec(x.f, dec(y));
        else  // INT and FLT: every 32-bit integer is exact as a double
            *out = sign(x.kind == VK_INT ? x.i : x.f, y.kind == VK_INT ? y.i : y.f);
        return 0;
    }
    // An OID compares as plain bytes, so it may meet a BIN; CHAR compares only with CHAR.
    const bool binX = x.kind == VK_BIN || x.kind == VK_OID;
    const bool binY = y.kind == VK_BIN || y.kind == VK_OID;
    if ((x.kind == VK_CHAR && y.kind == VK_CHAR) || (binX && binY)) {
        *out = utCmpValue(x.kind == VK_CHAR ? VK_CHAR : VK_BIN, static_cast<std::uint16_t>(x.len), x.p,
                          static_cast<std::uint16_t>(y.len), y.p);
        return 0;
    }
    // The code returned names the kind of the left constant.
    switch (x.kind) {
    case VK_INT: return ERR_PD_COMP_OPR_INT;
    case VK_FLT: return ERR_PD_COMP_OPR_FLT;
    case VK_DEC: return ERR_PD_COMP_OPR_DEC;
    default: return ERR_PD_COMP_OPR;
    }
}

// Turns one list element into a test on x. The same x node is linked into every comparison made,
// so the result is no longer a strict tree: changing x in place later changes all of them.
int utPredExpandInItem(qn_t* e, qn_t* x, qn_t** out, Pool* pool) {
    if (!e) return ERR_PD_INVALID_SET_MEMBER;
    if (e->nTyp == q_CONST || e->nTyp == q_PARM) {
        *out = utPredNode(q_EQL, x, e, pool);
        return *out ? 0 : ERR_OUT_OF_MEM;
    }
    if (e->nTyp != q_RANGE) return ERR_PD_INVALID_SET_MEMBER;
    auto* r = static_cast<qnRange*>(e);
    if (!r->low || !r->high) return ERR_PD_INVALID_SET_MEMBER;
    // Both comparisons are checked before they are joined, so a failed allocation comes back as
    // null and not as an AND with a missing side.
    auto between = [&](qn_t* lo, qn_t* hi) -> qn_t* {
        qn_t* ge = utPredNode(q_GEQ, x, lo, pool);
        qn_t* le = utPredNode(q_LEQ, x, hi, pool);
        return ge && le ? utPredNode(q_AND, ge, le, pool) : nullptr;
    };
    // Constant bounds are sorted now: [9 5] compares as greater, so the bounds are swapped into x
    // >= 5 AND x <= 9. Equal bounds are swapped too, without effect.
    if (r->low->nTyp == q_CONST && r->high->nTyp == q_CONST) {
        std::int32_t c = 0;
        int rc = utPredCmpConst(static_cast<qnConst*>(r->low), static_cast<qnConst*>(r->high), &c);
        if (rc) return rc;
        *out = c < 0 ? between(r->low, r->high) : between(r->high, r->low);
        return *out ? 0 : ERR_OUT_OF_MEM;
    }
    // A bound known only at run time: both orders are tested then.
    qn_t* a = between(r->low, r->high);
    // If the bounds turn out as 9 and 5, the first half selects nothing and this one selects 5 to
    // 9.
    qn_t* b = between(r->high, r->low);
    *out = a && b ? utPredNode(q_OR, a, b, pool) : nullptr;
    return *out ? 0 : ERR_OUT_OF_MEM;
}

namespace {

// Takes the address of the link and not the node, so an IN can be replaced in its parent or at the
// root.
int expandIn(qn_t** slot, Pool* pool, int depth) {
    qn_t* n = *slot;
    if (!n) return 0;
    // Limits the recursion, so a very deep tree ends in an error and not in an exhausted stack.
    if (depth > PD_STACK) return ERR_EXPR_TOO_LONG;
    const int k = n->nTyp;
    // The operands of an IN are not searched themselves; they go into the comparisons as they are.
    if (k == q_IN) {
        auto* op = static_cast<qnOp*>(n);
        qn_t* list = op->right;
        if (!list || (list->nTyp != q_LIST && list->nTyp != q_VALLIST)) return ERR_PD_INVALID_QTNODE;
        auto* l = static_cast<qnList*>(list);
        if (l->count < 1 || !l->items) return ERR_PD_INVALID_SET_MEMBER;
        // Built from the last element back, so the chain nests to the right.
        qn_t* chain = nullptr;
        // IN (1 3 [7 9]) becomes x = 1 OR (x = 3 OR (x >= 7 AND x <= 9)).
        for (int i = l->count - 1; i >= 0; --i) {
            qn_t* t = nullptr;
            int rc = utPredExpandInItem(l->items[i], op->left, &t, pool);
            // The IN node stays linked on an error, since the slot is written only once the chain
            // is complete. Lists replaced earlier in the tree stay replaced.
            if (rc) return rc;
            if (chain) {
                chain = utPredNode(q_OR, t, chain, pool);
                if (!chain) return ERR_OUT_OF_MEM;
            } else {
                // The last element starts the chain, so a list of one becomes a bare test without
                // an OR.
                chain = t;
            }
        }
        *slot = chain;
        return 0;
    }
    if (qtIsBinOp(k)) {
        auto* op = static_cast<qnOp*>(n);
        int rc = expandIn(&op->left, pool, depth + 1);
        return rc ? rc : expandIn(&op->right, pool, depth + 1);
    }
    // q_CURRENT is treated as a leaf although qtIsUnOp accepts it.
    if (qtIsUnOp(k) && k != q_CURRENT) return expandIn(&static_cast<qnUnary*>(n)->operand, pool, depth + 1);
    return 0;
}

}  // namespace

// The root may itself be an IN, so callers have to read the tree again through this pointer.
int utPredExpandIn(qn_t** tree, Pool* pool) { return expandIn(tree, pool, 0); }
