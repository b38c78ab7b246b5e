// Factor classification: which sources a predicate uses, whether it can
// drive a join, bound an index key for one source, only filter, or hides a
// subquery; and its selectivity. The sources of a subquery are asked of its
// ON tree, which is optimised on the way.
#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "ut/src/utval.h"

// Sorts a predicate into a factor kind by the node at its root, then records the sources it needs
// and the fraction of rows it should keep. faAnalyze drives this: it gathers sources through
// faSources, asks the sel functions for estimates, and in several comparison branches lets
// faTypeCheck demote the kind when the two sides differ in type class. Gathering is not read-only,
// because reaching a subquery runs optNode on it with the caller's planning context. In the
// factor, fasSrc holds the sources of the whole predicate, and rsSrc, where set, normally those of
// the right side.
const std::int16_t TypeClassTable[16] = {1, 0, 0, 0, 3, 2, 4, 2, 1, 0, 0, 0, 0, 0, 0, 0};

namespace {

// A set on the stack for intermediate unions.
struct LocalSet {
    // The words start at zero, so the set is empty. Only the address of head is handed on, so the
    // words must be reachable from it: keep both members together and in this order. The set dies
    // with its scope and must not be stored in a factor; sets kept there come from bsNew.
    BitSet head{BS_WORDS, 0, BS_BITS, BS_HEAD};
    std::uint32_t words[BS_WORDS] = {};
};

bool isCol(const qn_t* n) { return n != nullptr && n->nTyp == q_SC; }
const qnSc* col(const qn_t* n) { return static_cast<const qnSc*>(n); }
bool isSubq(const qn_t* n) { return n != nullptr && n->nTyp == q_SUBQ; }
bool isAnyAll(const qn_t* n) { return n != nullptr && (n->nTyp == q_ANY || n->nTyp == q_ALL); }
bool isValue(const qn_t* n) { return n != nullptr && (n->nTyp == q_CONST || n->nTyp == q_PARM); }
qn_t* leftOf(qn_t* e) { return static_cast<qnOp*>(e)->left; }
qn_t* rightOf(qn_t* e) { return static_cast<qnOp*>(e)->right; }
// A range test on the node kinds, so it depends on their numeric order. A kind inserted between
// q_LES and q_IN would be read as a qnOp with two operands.
bool isBinary(int k) { return k >= q_LES && k <= q_IN; }
// Also relies on the numeric order of the kinds. q_EXISTS is inside the range, so addSources goes
// through an EXISTS to the subquery below it.
bool isUnary(int k) { return k >= q_NOT && k <= q_EXISTS && k != q_PLUS && k != q_CURRENT; }

BitSet* single(SCMD* stmt, int s) {
    BitSet* b = bsNew(stmt);
    bsAdd(b, s);
    return b;
}

void addSources(SCMD* stmt, PlanContext* cx, qn_t* e, BitSet* out, int depth);

// Yields only the sources named in the subquery's context list; the query itself is not walked for
// columns. Without such a list the result is empty, which is how faAnalyze recognises an
// uncorrelated subquery. Whatever out held before is lost.
void subquerySources(SCMD* stmt, PlanContext* cx, qnSubq* q, BitSet* out) {
    bsClear(out);
    if (on_t* on = onOf(q->query)) {
        // The planning context belongs to the enclosing block while the
        // subquery is optimised: its own join step puts its table back.
        optNode(stmt, cx, on);
    }
    if (q->cxt != nullptr && q->cxt->nTyp == q_CXTLIST) {
        const auto* l = static_cast<const qnList*>(q->cxt);
        for (int i = 0; i < l->count && l->items != nullptr; ++i) faAddColumnSources(out, l->items[i]);
    }
}

// Recursive collector behind faSources. The list and subquery branches clear the set they are
// given, so operators, ranges and list items collect each operand in a LocalSet of its own and
// then unite them. Passing out straight down would let a subquery on the right wipe the sources
// found on the left.
void addSources(SCMD* stmt, PlanContext* cx, qn_t* e, BitSet* out, int depth) {
    // Stops runaway recursion: a node below the depth limit contributes no sources.
    if (e == nullptr || depth > QT_DUP_MAX_DEPTH) return;
    const int k = e->nTyp;
    if (k == q_UDF) {
        auto* u = static_cast<qnUdf*>(e);
        for (int i = 0; i < u->argc && u->args != nullptr; ++i) addSources(stmt, cx, u->args[i], out, depth + 1);
    } else if (k == q_CONVERT) {
        addSources(stmt, cx, static_cast<qnUnary*>(e)->operand, out, depth + 1);
    } else if (k == q_VALLIST || k == q_LIST) {
        bsClear(out);
        auto* l = static_cast<qnList*>(e);
        for (int i = 0; i < l->count && l->items != nullptr; ++i) {
            LocalSet t;
            addSources(stmt, cx, l->items[i], &t.head, depth + 1);
            bsCombine(out, &t.head, BS_UNION);
        }
    } else if (isBinary(k) || k == q_ESCAPE) {
        LocalSet a, b;
        addSources(stmt, cx, leftOf(e), &a.head, depth + 1);
        addSources(stmt, cx, rightOf(e), &b.head, depth + 1);
        bsCombine(out, &a.head, BS_UNION);
        bsCombine(out, &b.head, BS_UNION);
    } else if (k == q_RANGE) {
        auto* r = static_cast<qnRange*>(e);
        LocalSet a, b;
        addSources(stmt, cx, r->low, &a.head, depth + 1);
        addSources(stmt, cx, r->high, &b.head, depth + 1);
        bsCombine(out, &a.head, BS_UNION);
        bsCombine(out, &b.head, BS_UNION);
    } else if (k == q_TID) {
        // A row identifier carries no source number here, so it is counted as source 1.
        bsAdd(out, 1);
    } else if (k == q_SC) {
        bsAdd(out, col(e)->source);
    } else if (k == q_SUBQ) {
        subquerySources(stmt, cx, static_cast<qnSubq*>(e), out);
    } else if (isUnary(k) || k == q_PLUS) {
        // A unary plus is no operator of the factor kinds, but the columns
        // under it are sources all the same: a = + b names b's source and
        // is no key of a's index.
        addSources(stmt, cx, static_cast<qnUnary*>(e)->operand, out, depth + 1);
    }
}

// Unlike addSources it never clears the set, needs no statement and optimises nothing: a subquery
// node adds no sources. That lets subquerySources call it once per context item and accumulate the
// results.
void walkColumns(BitSet* set, const qn_t* e, int depth) {
    if (e == nullptr || depth > QT_DUP_MAX_DEPTH) return;
    const int k = e->nTyp;
    if (k == q_SC) {
        bsAdd(set, col(e)->source);
    } else if (k == q_UDF) {
        const auto* u = static_cast<const qnUdf*>(e);
        for (int i = 0; i < u->argc && u->args != nullptr; ++i) walkColumns(set, u->args[i], depth + 1);
    } else if (k == q_VALLIST || k == q_LIST) {
        const auto* l = static_cast<const qnList*>(e);
        for (int i = 0; i < l->count && l->items != nullptr; ++i) walkColumns(set, l->items[i], depth + 1);
    } else if ((k >= q_LES && k <= q_AGG)) {
        walkColumns(set, static_cast<const qnOp*>(e)->left, depth + 1);
        walkColumns(set, static_cast<const qnOp*>(e)->right, depth + 1);
    } else if (k == q_RANGE) {
        walkColumns(set, static_cast<const qnRange*>(e)->low, depth + 1);
        walkColumns(set, static_cast<const qnRange*>(e)->high, depth + 1);
    } else if (k == q_CONVERT || (k >= q_NOT && k <= q_EXISTS && k != q_CURRENT && k != q_ANY && k != q_ALL &&
                                  k != q_EXISTS)) {
        walkColumns(set, static_cast<const qnUnary*>(e)->operand, depth + 1);
    }
}

// The result is allocated for the statement and not on the stack, so callers may keep it as a
// factor's rsSrc.
BitSet* sourcesOf(SCMD* stmt, PlanContext* cx, qn_t* e) {
    BitSet* b = bsNew(stmt);
    faSources(stmt, cx, e, b);
    return b;
}

}  // namespace

// Does not clear out itself, but a list or subquery at the root of e does. A caller adding a
// source of its own must do so after this call.
void faSources(SCMD* stmt, PlanContext* cx, qn_t* e, BitSet* out) { addSources(stmt, cx, e, out, 0); }

void faAddColumnSources(BitSet* set, const qn_t* e) { walkColumns(set, e, 0); }

// Constants, columns and conversions report their own type. Null and computed operands such as b +
// 1 fall back to 4, so faTypeCheck gives them all the same class.
int faOperandType(PlanContext*, const qn_t* n) {
    if (n == nullptr) return 4;
    if (n->nTyp == q_CONST || n->nTyp == q_SC) return static_cast<const qnExpr*>(n)->tl.type;
    if (n->nTyp == q_CONVERT) return static_cast<const qnExpr*>(n)->tl.type;
    if (n->nTyp == q_TID) return SDT_TID;
    return 4;
}

// Works on the kind already stored in faTyp, and for joins on rSrc, so both must be set before the
// call. Kinds other than the equality and range joins and expressions pass through unchanged.
void faTypeCheck(SCMD* stmt, PlanContext* cx, fa_t* f) {
    qn_t* e = f->faExp;
    if (e == nullptr || !(isBinary(e->nTyp))) return;
    qn_t* l = leftOf(e);
    qn_t* r = rightOf(e);
    // faOperandType would give a parameter the fallback 4, which says nothing about its real type,
    // so a comparison with one keeps its kind.
    if ((l != nullptr && l->nTyp == q_PARM) || (r != nullptr && r->nTyp == q_PARM)) return;
    auto cls = [&](const qn_t* n) {
        const int t = faOperandType(cx, n);
        return t >= 0 && t < 16 ? TypeClassTable[t] : 0;
    };
    const int cl = cls(l), cr = cls(r);
    if (cl == cr) return;
    // A join across classes becomes a comparison of the left column with an expression, and rsSrc
    // now names the source that expression depends on. The demotion goes one step only: the branch
    // below is not tried for the same factor.
    if (f->faTyp == FA_EQUI_JOIN || f->faTyp == FA_RANGE_JOIN) {
        f->faTyp = f->faTyp == FA_EQUI_JOIN ? FA_EQUI_EXP : FA_RANGE_EXP;
        const int rs = f->rSrc;
        f->rsSrc = single(stmt, rs);
    } else if ((f->faTyp == FA_EQUI_EXP || f->faTyp == FA_RANGE_EXP) && cl < cr) {
        f->faTyp = FA_LEFT_COL;
    }
}

// The first branch matching the root kind settles the factor and returns. Branches write only the
// fields they need, so lSrc, rSrc, rsSrc, lSel and rSel can keep their earlier values; the caller
// has to pass a factor whose fields are already initialised.
void faAnalyze(SCMD* stmt, PlanContext* cx, fa_t* f) {
    qn_t* e = f->faExp;
    // Allocated before any branch, so fasSrc is set even for a null expression or a row identifier
    // factor, where it stays empty.
    f->fasSrc = bsNew(stmt);
    if (e == nullptr) {
        f->faTyp = FA_OTHER;
        return;
    }
    const int k = e->nTyp;
    if (k == q_LES || k == q_LEQ || k == q_GEQ || k == q_GRT) {
        qn_t* l = leftOf(e);
        qn_t* r = rightOf(e);
        // Operands are not swapped: a > 5 becomes a range on a, while 5 < a ends here as FA_OTHER.
        if (!isCol(l)) {
            faSources(stmt, cx, e, f->fasSrc);
            if (isSubq(r)) {
                f->faTyp = FA_SUBQUERY;
                f->rsSrc = bsNew(stmt);
            } else {
                f->faTyp = FA_OTHER;
                f->lSel = selExpr(cx, e);
            }
            return;
        }
        const int s = col(l)->source;
        // Only a constant gets the estimate of selRange. For a < ? the last branch applies: rsSrc
        // is empty, the kind is still FA_RANGE_EXP, and the selectivity is the flat 0.33.
        if (r != nullptr && r->nTyp == q_CONST) {
            f->faTyp = FA_RANGE_EXP;
            bsAdd(f->fasSrc, s);
            f->lSrc = s;
            f->rsSrc = bsNew(stmt);
            f->lSel = selRange(cx, e);
            faTypeCheck(stmt, cx, f);
        } else if (isCol(r)) {
            const int rs = col(r)->source;
            // Both columns come from the same row, so the right one gives no value known before
            // that row is read. The factor is a filter on s and not a join.
            if (rs == s) {
                f->faTyp = FA_LEFT_COL;
                bsAdd(f->fasSrc, s);
                f->rsSrc = single(stmt, s);
                f->lSrc = s;
                f->lSel = 0.33f;
            } else {
                f->faTyp = FA_RANGE_JOIN;
                bsAdd(f->fasSrc, s);
                bsAdd(f->fasSrc, rs);
                f->lSrc = s;
                f->rSrc = rs;
                f->lSel = f->rSel = 0.33f;
                faTypeCheck(stmt, cx, f);
            }
        } else if (isSubq(r)) {
            f->rsSrc = sourcesOf(stmt, cx, r);
            // An uncorrelated subquery leaves s as the only source and sets lSrc. A correlated one
            // also brings in the sources it refers to, and lSrc is not set.
            if (bsCount(f->rsSrc) == 0) {
                bsAdd(f->fasSrc, s);
                f->lSrc = s;
                faTypeCheck(stmt, cx, f);
            } else {
                bsCombine(f->fasSrc, f->rsSrc, BS_COPY);
                bsAdd(f->fasSrc, s);
            }
            f->faTyp = FA_SUBQUERY;
            f->lSel = 0.33f;
        } else if (isAnyAll(r)) {
            f->faTyp = FA_OTHER;
            faSources(stmt, cx, static_cast<qnUnary*>(r)->operand, f->fasSrc);
            // Must follow faSources: the operand may be a list or a subquery, whose branch clears
            // fasSrc and would drop s.
            bsAdd(f->fasSrc, s);
            f->lSel = selExpr(cx, e);
        } else {
            f->faTyp = FA_RANGE_EXP;
            f->rsSrc = sourcesOf(stmt, cx, r);
            bsCombine(f->fasSrc, f->rsSrc, BS_COPY);
            // s goes into fasSrc only after the copy. rsSrc has to stay the right side alone,
            // because the test below looks for s in it.
            bsAdd(f->fasSrc, s);
            f->lSrc = s;
            f->lSel = 0.33f;
            // For a < b + 1, rsSrc is {b} and the range kind stands, subject to the type check.
            // For a < a + 1 it contains a itself, so the factor becomes FA_LEFT_COL.
            if (!bsTest(f->rsSrc, s))
                faTypeCheck(stmt, cx, f);
            else
                f->faTyp = FA_LEFT_COL;
        }
        return;
    }
    if (k == q_EQL) {
        qn_t* l = leftOf(e);
        qn_t* r = rightOf(e);
        // Column 0 is treated like a row identifier. Only the left side is tested, and the branch
        // returns with no sources and no selectivity set.
        if ((isCol(l) && col(l)->column == 0) || (l != nullptr && l->nTyp == q_TID)) {
            f->faTyp = FA_TID_EXP;
            return;
        }
        if (isCol(l)) {
            const int s = col(l)->source;
            const int c = col(l)->column;
            // Unlike the range case this takes parameters too, since selEqual is given only the
            // source and column and not the value.
            if (isValue(r)) {
                f->faTyp = FA_EQUI_EXP;
                bsAdd(f->fasSrc, s);
                f->lSrc = s;
                f->rsSrc = bsNew(stmt);
                f->lSel = selEqual(cx, s, c);
                faTypeCheck(stmt, cx, f);
            } else if (isCol(r)) {
                const int rs = col(r)->source;
                if (rs == s) {
                    f->faTyp = FA_LEFT_COL;
                    bsAdd(f->fasSrc, s);
                    f->rsSrc = single(stmt, s);
                    f->lSrc = s;
                    f->lSel = selSameTable(cx, s, c, col(r)->column);
                } else {
                    f->faTyp = FA_EQUI_JOIN;
                    bsAdd(f->fasSrc, s);
                    bsAdd(f->fasSrc, rs);
                    f->lSrc = s;
                    f->rSrc = rs;
                    // Each side gets the estimate of its own column: lSel belongs to lSrc, rSel to
                    // rSrc.
                    f->lSel = selEqual(cx, s, c);
                    f->rSel = selEqual(cx, rs, col(r)->column);
                    faTypeCheck(stmt, cx, f);
                }
            } else if (isSubq(r)) {
                f->faTyp = FA_SUBQUERY;
                f->rsSrc = sourcesOf(stmt, cx, r);
                if (bsCount(f->rsSrc) == 0) {
                    bsAdd(f->fasSrc, s);
                    f->lSrc = s;
                    f->lSel = selEqual(cx, s, c);
                    faTypeCheck(stmt, cx, f);
                } else {
                    bsCombine(f->fasSrc, f->rsSrc, BS_COPY);
                    bsAdd(f->fasSrc, s);
                    f->lSel = selEqual(cx, s, c);
                }
            } else if (isAnyAll(r)) {
                f->faTyp = FA_OTHER;
                faSources(stmt, cx, static_cast<qnUnary*>(r)->operand, f->fasSrc);
                bsAdd(f->fasSrc, s);
                f->lSel = selEqualAnyAll(cx, s, c, r);
            } else {
                f->faTyp = FA_EQUI_EXP;
                f->rsSrc = sourcesOf(stmt, cx, r);
                bsCombine(f->fasSrc, f->rsSrc, BS_COPY);
                bsAdd(f->fasSrc, s);
                f->lSrc = s;
                f->lSel = selEqual(cx, s, c);
                // Stricter than the range case: a single source on the right is enough. a = b + 1
                // becomes FA_LEFT_COL, while a = 2 + 3 stays FA_EQUI_EXP if the type check agrees.
                if (bsCount(f->rsSrc) == 0)
                    faTypeCheck(stmt, cx, f);
                else
                    f->faTyp = FA_LEFT_COL;
            }
            return;
        }
        if (isSubq(r)) {
            f->faTyp = FA_SUBQUERY;
            f->rsSrc = sourcesOf(stmt, cx, e);
            bsCombine(f->fasSrc, f->rsSrc, BS_COPY);
            // For 5 = (uncorrelated subquery) neither side names a source, so the factor is
            // attached to source 1.
            if (bsCount(f->fasSrc) == 0) bsAdd(f->fasSrc, 1);
            return;
        }
        f->faTyp = FA_OTHER;
        faSources(stmt, cx, e, f->fasSrc);
        f->lSel = selExpr(cx, e);
        return;
    }
    if (k == q_NEQ) {
        qn_t* l = leftOf(e);
        qn_t* r = rightOf(e);
        if (isAnyAll(r)) {
            f->faTyp = FA_OTHER;
            faSources(stmt, cx, e, f->fasSrc);
        } else if (isCol(l)) {
            const int s = col(l)->source;
            // A provisional kind that survives only when the right side has no sources and is no
            // subquery, as in a <> 5. With b from another source, a <> b becomes a range join, a
            // <> b + 1 becomes FA_OTHER, and a subquery on the right gives FA_SUBQUERY.
            f->faTyp = FA_LEFT_COL;
            f->lSrc = s;
            BitSet* rs = sourcesOf(stmt, cx, r);
            bsCombine(f->fasSrc, rs, BS_COPY);
            bsAdd(f->fasSrc, s);
            if (isCol(r) && col(r)->source != s) {
                f->faTyp = FA_RANGE_JOIN;
                bsClear(f->fasSrc);
                bsAdd(f->fasSrc, s);
                bsAdd(f->fasSrc, col(r)->source);
                f->rSrc = col(r)->source;
                f->rSel = 0.33f;
                faTypeCheck(stmt, cx, f);
            } else {
                f->rsSrc = rs;
                if (isSubq(r))
                    f->faTyp = FA_SUBQUERY;
                else if (bsCount(rs) != 0)
                    f->faTyp = FA_OTHER;
            }
        } else {
            f->faTyp = FA_OTHER;
            faSources(stmt, cx, e, f->fasSrc);
        }
        // Sets lSel for every <> factor, whichever kind was chosen above; only the join case also
        // has an rSel.
        f->lSel = selExpr(cx, e);
        return;
    }
    if (k == q_OR) {
        int n = 0;
        qtHasKind(e, q_SUBQ, &n);
        f->faTyp = n == 0 ? FA_OTHER : FA_OR_SUBQUERY;
        // nSubq is one byte. Capping makes 300 subqueries read as 255, where a plain cast would
        // wrap to 44; the kind above is chosen from the uncapped count.
        f->nSubq = static_cast<std::uint8_t>(n > 255 ? 255 : n);
        faSources(stmt, cx, e, f->fasSrc);
        f->lSel = selExpr(cx, e);
        return;
    }
    if (k == q_IN) {
        qn_t* l = leftOf(e);
        if (isCol(l)) {
            // For a IN (1, 2) rsSrc is empty and fasSrc holds only a's source. A list naming other
            // columns adds their sources to both sets.
            f->faTyp = FA_INLIST;
            f->lSrc = col(l)->source;
            f->rsSrc = sourcesOf(stmt, cx, rightOf(e));
            bsCombine(f->fasSrc, f->rsSrc, BS_COPY);
            bsAdd(f->fasSrc, f->lSrc);
            f->lSel = selInList(stmt, cx, e);
        } else {
            f->faTyp = FA_OTHER;
            faSources(stmt, cx, e, f->fasSrc);
            f->lSel = 0.33f;
        }
        return;
    }
    if (k == q_NOT) {
        qn_t* o = static_cast<qnUnary*>(e)->operand;
        // NOT EXISTS counts as a subquery factor like EXISTS itself. NOT over anything else is
        // FA_OTHER, even if a subquery lies deeper in it.
        f->faTyp = o != nullptr && o->nTyp == q_EXISTS ? FA_SUBQUERY : FA_OTHER;
        faSources(stmt, cx, o, f->fasSrc);
        f->lSel = selExpr(cx, e);
        return;
    }
    if (k == q_ISNULL) {
        qn_t* o = static_cast<qnUnary*>(e)->operand;
        if (isCol(o)) {
            // a IS NULL is handled as an equality with nothing on the right: rsSrc is empty and
            // the estimate is the one for a = value.
            f->faTyp = FA_EQUI_EXP;
            f->lSrc = col(o)->source;
            bsAdd(f->fasSrc, f->lSrc);
            f->rsSrc = bsNew(stmt);
            f->lSel = selEqual(cx, f->lSrc, col(o)->column);
        } else if (isSubq(o)) {
            f->faTyp = FA_SUBQUERY;
            faSources(stmt, cx, o, f->fasSrc);
            f->lSel = selExpr(cx, e);
        } else {
            f->faTyp = FA_OTHER;
            faSources(stmt, cx, o, f->fasSrc);
            f->lSel = 0.01f;
        }
        return;
    }
    if (k == q_EXISTS) {
        qn_t* o = static_cast<qnUnary*>(e)->operand;
        f->faTyp = isSubq(o) ? FA_SUBQUERY : FA_OTHER;
        faSources(stmt, cx, e, f->fasSrc);
        if (bsCount(f->fasSrc) == 0) bsAdd(f->fasSrc, 1);   // an uncorrelated EXISTS rides on source 1
        f->lSel = selExpr(cx, e);
        return;
    }
    // Roots of all remaining kinds end here, with sources and an estimate but no lSrc or rsSrc.
    f->faTyp = FA_OTHER;
    faSources(stmt, cx, e, f->fasSrc);
    f->lSel = selExpr(cx, e);
}
