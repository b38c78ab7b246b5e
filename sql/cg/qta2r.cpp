// Run-time column references of expressions.
#include "sql/cg/qta2r.h"

#include "sql/cg/cgsubq.h"
#include "sql/qt/qtnode.h"
#include "ut/src/uterrno.h"

namespace {

// Rewrites the column references of an expression tree to run-time positions, through the slot the
// caller passes. cgExprToRuntime walks operators and function arguments down to the leaves: a
// mapped column is replaced by a fresh node from newSc, a column of the evaluated row only has its
// source overwritten. A result is still a q_SC, so a second pass would take it for an unmapped
// column; convert an expression once.
constexpr const char* kSource = "sql/cg/qta2r";

// The row under evaluation.
constexpr std::uint16_t kThisRow = static_cast<std::uint16_t>(-1);

qnSc* newSc(SCMD* st, const qnExpr* like, int source, int column) {
    qn_t* n = nullptr;
    if (qtNewNode(st, &n, q_SC) != 0 || n == nullptr) cgFail(st, kSource, __LINE__, ERR_OUT_OF_MEMORY);
    auto* sc = static_cast<qnSc*>(n);
    sc->tl = like->tl;
    sc->nul = like->nul;
    sc->source = static_cast<std::uint16_t>(source);
    sc->column = static_cast<std::uint16_t>(column);
    return sc;
}

}  // namespace

void cgExprToRuntime(SCMD* st, ProjectionMap* map, qn_t** slot, int mode) {
    if (slot == nullptr || *slot == nullptr) return;
    qn_t* n = *slot;
    const int k = n->nTyp;
    if (k == q_UDF) {
        auto* u = static_cast<qnUdf*>(n);
        for (int i = 0; i < u->argc; ++i) cgExprToRuntime(st, map, &u->args[i], mode);
        return;
    }
    if (k == q_CSTAR || k == q_CONST || k == q_PARM || k == q_LIST) return;
    if (qtIsBinOp(k)) {
        auto* op = static_cast<qnOp*>(n);
        cgExprToRuntime(st, map, &op->right, mode);
        // Aggregates and IN carry their argument as the second operand only.
        if (k < q_MINOP || k > q_SUM) cgExprToRuntime(st, map, &op->left, mode);
        return;
    }
    if (qtIsUnOp(k)) {
        cgExprToRuntime(st, map, &static_cast<qnUnary*>(n)->operand, mode);
        return;
    }
    if (k == q_SC) {
        auto* sc = static_cast<qnSc*>(n);
        // With mode 3, column (3,2) becomes (65535,2), since kThisRow is -1 in 16 bits, while
        // (1,2) goes through the map. Mode 0 never matches here, so a source numbered 0 is mapped
        // too.
        if (mode < 0 || (mode > 0 && sc->source == mode)) {
            sc->source = kThisRow;
            return;
        }
        int rs = 0, rc = 0;
        cgMapLookup(st, map, sc->source, sc->column, &rs, &rc);
        *slot = newSc(st, sc, rs, rc);
        return;
    }
    if (k == q_OUTREF) {
        auto* o = static_cast<qnOutRef*>(n);
        ProjectionMap* outer = map;
        // Each level climbs one map: level 1 ends at map->outer, level 0 stays at map. Running out
        // of maps is an internal error.
        for (int i = 0; i < o->level && outer != nullptr; ++i) outer = outer->outer;
        if (outer == nullptr || o->node == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, k, o->level);
        qn_t* held = o->node;
        // A subquery's reference names an entry of its correlation list.
        if (held->nTyp == q_SCREF) {
            const auto* r = static_cast<const qnScRef*>(held);
            held = cgCorrelationRef(st, r->sqId, r->index);
            if (held == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, r->sqId, r->index);
        }
        qn_t* copy = nullptr;
        qtDupTree(st, &copy, held);
        if (copy->nTyp == q_SC) {
            auto* sc = static_cast<qnSc*>(copy);
            int rs = 0, rc = 0;
            cgMapLookup(st, outer, sc->source, sc->column, &rs, &rc);
            *slot = newSc(st, sc, rs, rc);
        } else {
            // The copy belongs to the outer block, so it is converted with that block's map and
            // mode 0; the caller's mode names a source of the inner block.
            cgExprToRuntime(st, outer, &copy, 0);
            *slot = copy;
        }
        return;
    }
    if (k == q_SCREF2) {
        // Laid out as a q_SC: its first number is the source.
        auto* sc = reinterpret_cast<qnSc*>(n);
        // This kind is not looked up in the map: a source other than mode keeps its number.
        if (sc->source == mode) sc->source = kThisRow;
        sc->nTyp = q_SC;
        return;
    }
    cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, k);
}
