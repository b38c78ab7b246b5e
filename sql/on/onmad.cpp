// The multiple-DISTINCT split: a grouping whose DISTINCT aggregates cover
// more than one argument column, or that mixes a DISTINCT aggregate with
// plain ones, becomes a q_MGROUP of sub-groups (one per DISTINCT argument
// column, plus one for the plain aggregates) over copies of the input; the
// MAD node joins them on the grouping columns.
#include "sql/on/onint.h"
#include "ut/src/uterrno.h"

namespace {

// Bounds the dist and uses arrays, and also the sum of DISTINCT columns and plain count that
// onMadSplit accepts.
constexpr int kMaxAgg = 32;

// A place in HAVING that is to be replaced by a reference. It is only recorded during collection,
// because the sub-groups do not exist yet and their numbering depends on whether a plain one is
// needed.
struct HavingEntry {
    qn_t** slot;
    int sub;                      // distinct-list entry, -1 the plain sub-group
};

// Working state of one split, shared by the collecting and the moving steps. It comes zero-filled
// from onAlloc, which the counters rely on, and m stays null until the split is decided.
struct Mad {
    qnGroup* g;
    qn_t* dist[kMaxAgg];          // argument columns of DISTINCT COUNT, SUM, AVG
    int uses[kMaxAgg];
    int nDist;
    int plain;                    // column and star references inside plain aggregates
    int outside;                  // column references outside aggregates
    HavingEntry hav[ON_MAX_COLUMNS];
    int nHav;
    int nSubq;
    qnMGroup* m;
};

// MIN and MAX are left out because duplicates cannot change their result, so a DISTINCT in them
// needs no sub-group. The marker is the function's left operand, the argument its right one.
bool isDistinctFn(const qn_t* fn) {
    if (fn == nullptr) return false;
    const int k = fn->nTyp;
    if (k != q_COUNT && k != q_SUM && k != q_AVG) return false;
    const qn_t* marker = static_cast<const qnOp*>(fn)->left;
    return marker != nullptr && marker->nTyp == q_DISTINCT;
}

// An aggregate node keeps its condition on the left and the function on the right.
const qn_t* fnOf(const qn_t* agg) { return static_cast<const qnOp*>(agg)->right; }
const qn_t* argOf(const qn_t* fn) { return static_cast<const qnOp*>(fn)->right; }

// Both nodes must be q_SC; callers test the kind first, as the casts do not.
bool sameColumn(const qn_t* a, const qn_t* b) {
    auto* x = static_cast<const qnSc*>(a);
    auto* y = static_cast<const qnSc*>(b);
    return x->source == y->source && x->column == y->column;
}

// Grouping expressions other than plain columns never match here.
bool isGroupingColumn(const Mad& md, const qn_t* c) {
    for (int j = 0; j < md.g->ngroup; ++j) {
        const qn_t* gc = md.g->groups[j];
        if (gc != nullptr && gc->nTyp == q_SC && sameColumn(gc, c)) return true;
    }
    return false;
}

int scSource(const qn_t* c) { return static_cast<const qnSc*>(c)->source; }
int scColumn(const qn_t* c) { return static_cast<const qnSc*>(c)->column; }

// Every column of a DISTINCT aggregate's condition is its own argument or
// a grouping column.
void onMadAggPred(OnStmt* s, Mad& md, qn_t* cond, const qn_t* arg) {
    // An aggregate without a condition passes. For COUNT(DISTINCT a) grouped by g, a condition on
    // a and g is accepted, while one that reads b is refused.
    if (cond == nullptr) return;
    if (cond->nTyp == q_SC) {
        if ((arg != nullptr && arg->nTyp == q_SC && sameColumn(cond, arg)) || isGroupingColumn(md, cond)) return;
        ON_FAIL(s, ERR_INV_COL_IN_AGGPRED, scSource(cond), scColumn(cond));
    }
    onForOperands(cond, [&](qn_t** c) { onMadAggPred(s, md, *c, arg); });
}

// Returns the position in dist, not a sub-group number: callers add one when there is a plain
// sub-group. Collection passes add to register new columns; classification passes false, and a
// column not registered by then is an internal error.
int distIndex(OnStmt* s, Mad& md, qn_t* col, bool add) {
    for (int j = 0; j < md.nDist; ++j)
        if (sameColumn(md.dist[j], col)) {
            if (add) ++md.uses[j];
            return j;
        }
    if (!add) ON_FAIL(s, ERR_SQL_INTERNAL, scSource(col), scColumn(col));
    if (md.nDist >= kMaxAgg) ON_FAIL_LIMIT(s, ERR_SQL_MAX_AGG, kMaxAgg, md.nDist + 1);
    md.dist[md.nDist] = col;
    md.uses[md.nDist] = 1;
    return md.nDist++;
}

// SUM(a + b) gives 2, COUNT(*) gives 1 for its star, and a function over a constant gives 0.
int countRefs(const qn_t* n) {
    if (n == nullptr) return 0;
    if (n->nTyp == q_SC || n->nTyp == q_CSTAR) return 1;
    int c = 0;
    onForOperands(const_cast<qn_t*>(n), [&](qn_t** x) { c += countRefs(*x); });
    return c;
}

// Gathers the counts from one output expression without changing it. An aggregate is handled as a
// unit and not descended into, so the columns inside it do not count as outside references.
void onMadCollect(OnStmt* s, Mad& md, qn_t* e) {
    if (e == nullptr) return;
    if (e->nTyp == q_AGG) {
        const qn_t* fn = fnOf(e);
        if (isDistinctFn(fn)) {
            qn_t* arg = const_cast<qn_t*>(argOf(fn));
            // A constant argument registers no column and so asks for no sub-group of its own; any
            // other expression that is not a plain column is refused.
            if (arg != nullptr && arg->nTyp == q_SC)
                distIndex(s, md, arg, true);
            else if (arg == nullptr || !onIsConstLike(arg->nTyp))
                ON_FAIL(s, ERR_SQL_UNIMPLEMENT, arg != nullptr ? arg->nTyp : 0);
            onMadAggPred(s, md, static_cast<qnOp*>(e)->left, arg);
        } else {
            // COUNT and SUM of a constant count rows: over the DISTINCT
            // input of a single DISTINCT aggregate they would count distinct
            // rows instead, so they need the plain sub-group as well.
            const int refs = countRefs(fn);
            md.plain += refs == 0 && fn != nullptr && (fn->nTyp == q_COUNT || fn->nTyp == q_SUM) ? 1 : refs;
        }
        return;
    }
    if (e->nTyp == q_SC) {
        ++md.outside;
        return;
    }
    onForOperands(e, [&](qn_t** c) { onMadCollect(s, md, *c); });
}

void addHaving(OnStmt* s, Mad& md, qn_t** slot, int sub) {
    if (md.nHav >= ON_MAX_COLUMNS) ON_FAIL_LIMIT(s, ERR_TOO_MANY_COLUMNS, ON_MAX_COLUMNS, md.nHav + 1);
    md.hav[md.nHav++] = HavingEntry{slot, sub};
}

// Checks HAVING against the grouping and records the slots to be moved, leaving the tree as it is.
// The counts it adds matter to the split decision, so it must run before that decision.
void onMadHaving(OnStmt* s, Mad& md, qn_t** slot) {
    qn_t* e = *slot;
    if (e == nullptr) return;
    const int k = e->nTyp;
    // A call is compared as a whole before its arguments are looked at: with GROUP BY f(a), HAVING
    // f(a) > 1 is valid though a alone is not a grouping column. onExprEqual returns 0 for a
    // match.
    if (k == q_SC || k == q_UDF) {
        for (int j = 0; j < md.g->ngroup; ++j)
            if (onExprEqual(md.g->groups[j], e) == 0) {
                addHaving(s, md, slot, -1);
                return;
            }
        if (k == q_SC) ON_FAIL(s, ERR_INV_COL_IN_HAVING, scSource(e), scColumn(e));
        onForOperands(e, [&](qn_t** c) { onMadHaving(s, md, c); });
        return;
    }
    switch (k) {
    // These have the same value in whichever sub-group they are read, so they stay in place.
    case q_CONST: case q_NULL: case q_DEFAULT: case q_PARM: case q_OUTREF:
        return;
    case q_LIST: case q_VALLIST: case q_RANGE:
        onForOperands(e, [&](qn_t** c) { onMadHaving(s, md, c); });
        return;
    case q_SUBQ: {
        ++md.nSubq;
        auto* q = static_cast<qnSubq*>(e);
        qn_t** items = onCxtItems(q);
        for (int i = 0; items != nullptr && i < onCxtCount(q); ++i) {
            qn_t* c = items[i];
            // A plain column in the context list is only checked here, not recorded for a move;
            // other entries go through the same rules as the rest of HAVING.
            if (c != nullptr && c->nTyp == q_SC) {
                bool found = false;
                for (int j = 0; j < md.g->ngroup && !found; ++j) {
                    const qn_t* gc = md.g->groups[j];
                    found = gc != nullptr && gc->nTyp == q_SC && scColumn(gc) == scColumn(c);
                }
                if (!found) ON_FAIL(s, ERR_INV_OUTREF_COL_IN_GROUP_BY, scSource(c), scColumn(c));
            } else {
                onMadHaving(s, md, &items[i]);
            }
        }
        return;
    }
    case q_AGG: {
        const qn_t* fn = fnOf(e);
        const qn_t* distArg = isDistinctFn(fn) ? argOf(fn) : nullptr;
        if (distArg != nullptr && distArg->nTyp == q_CONST) {
            // The DISTINCT values of a constant are one value whatever rows
            // repeat: it goes with the plain aggregates.
            ++md.plain;
            addHaving(s, md, slot, -1);
        } else if (isDistinctFn(fn)) {
            qn_t* arg = const_cast<qn_t*>(argOf(fn));
            if (arg == nullptr || arg->nTyp != q_SC) ON_FAIL(s, ERR_SQL_UNIMPLEMENT, arg != nullptr ? arg->nTyp : 0);
            onMadAggPred(s, md, static_cast<qnOp*>(e)->left, arg);
            // Registering with add set gives a DISTINCT column that occurs only in HAVING its own
            // sub-group too.
            addHaving(s, md, slot, distIndex(s, md, arg, true));
        } else {
            // Counts one per aggregate whatever its argument holds, which is enough to call for
            // the plain sub-group.
            ++md.plain;
            addHaving(s, md, slot, -1);
        }
        return;
    }
    default:
        break;
    }
    if (qtIsBinOp(k) || (qtIsUnOp(k) && k != q_CURRENT)) {
        onForOperands(e, [&](qn_t** c) { onMadHaving(s, md, c); });
        return;
    }
    ON_FAIL(s, ERR_SQL_INTERNAL, k);
}

// Counts from 0, while column references name sub-groups from 1; valid only once md.m is set.
qnGroup* subGroup(Mad& md, int i) { return static_cast<qnGroup*>(md.m->groups[i]); }

// Appends the expression to a sub-group's projected columns; the slot gets
// a reference to it (source = sub-group number from 1).
void appendTo(OnStmt* s, Mad& md, int target, qn_t** slot, qn_t* e) {
    if (target < 0 || target >= md.m->ngroup) ON_FAIL(s, ERR_SQL_INTERNAL, target, md.m->ngroup);
    qnGroup* sg = subGroup(md, target);
    // The proj array of each sub-group is allocated with ON_MAX_COLUMNS entries, so this test also
    // guards the store below.
    if (sg->nproj >= ON_MAX_COLUMNS) ON_FAIL_LIMIT(s, ERR_TOO_MANY_COLUMNS, ON_MAX_COLUMNS, sg->nproj + 1);
    const int pos = sg->nproj++;
    sg->proj[pos] = e;
    const TypeDesc t = onTypeOf(e);
    // The reference takes over the type and nullability of the expression it replaces. The third
    // expression added to sub-group 1 becomes column 2 of source 2.
    qnSc* ref = onNewGroupSc(s, pos, t.type, t.len, t.prec, t.scale, onNulOf(e));
    ref->source = static_cast<std::uint16_t>(target + 1);
    *slot = ref;
}

// Only class 1 uses the index; everything else goes to sub-group 0, which is the plain one when
// there is one.
void onMadMove(OnStmt* s, Mad& md, qn_t** slot, int cls, int index) {
    appendTo(s, md, cls == 1 ? index : 0, slot, *slot);
}

// Where an expression can be computed: 1 in the DISTINCT sub-group index, 2 anywhere because it is
// constant, 3 in sub-group 0, and 4 when parts of it have already been replaced by references, so
// that it must stay above the sub-groups.
struct Cls {
    int cls;
    int index;
};

// Works from the leaves up and leaves the move to the caller as long as an expression fits one
// sub-group, so the largest possible piece moves whole. For g + SUM(DISTINCT a), the aggregate
// moves to the sub-group of a and yields 4; then g, class 3, moves to sub-group 0, and the sum
// stays in the output list over two references.
Cls onMadClassify(OnStmt* s, Mad& md, qn_t** slot, bool distinct) {
    qn_t* e = *slot;
    const int plainShift = md.plain > 0 ? 1 : 0;
    if (e == nullptr) return {2, 0};
    const int k = e->nTyp;
    switch (k) {
    case q_CONST: case q_NULL: case q_DEFAULT: case q_PARM: case q_OUTREF:
        return {2, 0};
    case q_CSTAR:
        return {3, 0};
    case q_SC:
        // Under a DISTINCT function the column picks the sub-group; elsewhere it goes to sub-group
        // 0.
        if (distinct) return {1, distIndex(s, md, e, false) + plainShift};
        return {3, 0};
    case q_DISTINCT:
        return {2, 0};
    case q_UDF: {
        // A call without aggregates can be computed inside sub-group 0 as it is.
        if (!qtHasKind(e, q_AGG, nullptr)) return {3, 0};
        auto* u = static_cast<qnUdf*>(e);
        Cls last{2, 0};
        for (int i = 0; i < u->argc; ++i) {
            last = onMadClassify(s, md, &u->args[i], distinct);
            if (last.cls == 3) {
                // The call also holds an aggregate, which is replaced by its own reference, so
                // this argument has to move by itself.
                onMadMove(s, md, &u->args[i], 3, 0);
                last = {4, 0};
            }
        }
        return last;
    }
    case q_AGG: {
        const Cls c = onMadClassify(s, md, &static_cast<qnOp*>(e)->right, distinct);
        if (c.cls == 4) ON_FAIL(s, ERR_SQL_INTERNAL, k);
        // The aggregate moves here at once and whole, with its condition. One over a constant,
        // such as COUNT(5), has class 2 and thus lands in sub-group 0.
        onMadMove(s, md, slot, c.cls, c.index);
        return {4, 0};
    }
    default:
        break;
    }
    // Sets distinct for the argument; otherwise its column would be class 3 and the aggregate
    // would end up in sub-group 0.
    if (isDistinctFn(e)) return onMadClassify(s, md, &static_cast<qnOp*>(e)->right, true);
    if (qtIsUnOp(k) && k != q_CURRENT) return onMadClassify(s, md, &static_cast<qnUnary*>(e)->operand, distinct);
    if (!qtIsBinOp(k) && k != q_RANGE) ON_FAIL(s, ERR_SQL_INTERNAL, k);
    qn_t** ls = k == q_RANGE ? &static_cast<qnRange*>(e)->low : &static_cast<qnOp*>(e)->left;
    qn_t** rs = k == q_RANGE ? &static_cast<qnRange*>(e)->high : &static_cast<qnOp*>(e)->right;
    const Cls l = onMadClassify(s, md, ls, distinct);
    const Cls r = onMadClassify(s, md, rs, distinct);
    auto movable = [](const Cls& c) { return c.cls == 1 || c.cls == 3; };
    // A constant side follows the other one, so a + 1 stays in one piece.
    if (l.cls == 2) return r;
    if (l.cls == 4) {
        if (movable(r)) onMadMove(s, md, rs, r.cls, r.index);
        return {4, 0};
    }
    if (r.cls == 2) return l;
    if (r.cls == 4) {
        if (movable(l)) onMadMove(s, md, ls, l.cls, l.index);
        return {4, 0};
    }
    // Both sides are class 1 or 3 by now. If they need different sub-groups, each moves separately
    // and the operator joins the two references.
    if (l.cls != r.cls || (l.cls == 1 && l.index != r.index)) {
        onMadMove(s, md, ls, l.cls, l.index);
        onMadMove(s, md, rs, r.cls, r.index);
        return {4, 0};
    }
    return l;
}

}  // namespace

// Counts first, then decides, and only then builds and rewrites. For COUNT(DISTINCT a),
// COUNT(DISTINCT b) and SUM(c), nDist is 2 and plain 1, so three sub-groups result: 0 for SUM(c),
// 1 for a and 2 for b. out stays null when no split is needed, but nSubq is set either way.
void onMadSplit(OnStmt* s, qnGroup* g, qnMGroup** out, int* nSubq) {
    *out = nullptr;
    *nSubq = 0;
    auto* md = static_cast<Mad*>(onAlloc(s, sizeof(Mad)));
    md->g = g;
    for (int i = 0; i < g->nproj; ++i) onMadCollect(s, *md, g->proj[i]);
    onMadHaving(s, *md, &g->having);
    *nSubq = md->nSubq;
    if (md->nDist + md->plain > kMaxAgg) ON_FAIL_LIMIT(s, ERR_SQL_MAX_AGG, kMaxAgg, md->nDist);
    // Nothing in the tree has been changed up to here, so the caller can go on with the grouping
    // as it was.
    if (md->nDist == 0 || (md->nDist == 1 && md->plain == 0)) return;

    const int plainShift = md->plain > 0 ? 1 : 0;
    const int ng = md->nDist + plainShift;
    // A MAD node has at most 31 sources, one per sub-group.
    if (ng > ON_MAX_SOURCES) ON_FAIL_LIMIT(s, ERR_SQL_MAX_AGG, ON_MAX_SOURCES, ng);

    auto* m = onNew<qnMGroup>(s, q_MGROUP);
    m->nout = g->nproj;
    // The output array is taken over, not copied, so the moves below also show in g->proj.
    m->out = g->proj;
    m->having = g->having;
    m->ngroup = static_cast<std::int16_t>(ng);
    m->groups = onNewArray(s, ng);
    md->m = m;
    // Each sub-group owns copies of the grouping columns and the input, because each is later
    // transformed as a block of its own. HAVING stays on the q_MGROUP node.
    for (int i = 0; i < ng; ++i) {
        auto* sg = onNew<qnGroup>(s, q_GROUP);
        sg->ngroup = g->ngroup;
        sg->groups = onNewArray(s, g->ngroup);
        for (int j = 0; j < g->ngroup; ++j) sg->groups[j] = onDup(s, g->groups[j]);
        sg->input = onDup(s, g->input);
        sg->proj = onNewArray(s, ON_MAX_COLUMNS);
        m->groups[i] = sg;
    }
    for (int i = 0; i < m->nout; ++i) {
        const Cls c = onMadClassify(s, *md, &m->out[i], false);
        // Class 2 stays in the output list as a constant, and class 4 already consists of
        // references.
        if (c.cls == 1 || c.cls == 3) onMadMove(s, *md, &m->out[i], c.cls, c.index);
    }
    for (int i = 0; i < md->nHav; ++i) {
        const HavingEntry& h = md->hav[i];
        // Without a plain sub-group, an entry of -1, here a grouping column, reads from the first
        // DISTINCT sub-group, since each one groups by the same columns. With a plain one, entry 1
        // goes to sub-group 2.
        const int target = h.sub < 0 ? 0 : h.sub + plainShift;
        // Equal expressions are not merged: an aggregate in both the output list and HAVING takes
        // up two columns.
        appendTo(s, *md, target, h.slot, onDup(s, *h.slot));
    }
    *out = m;
}

// Expects the node built by onMadSplit, whose limit on sub-groups keeps srArr and map within their
// bounds.
void onMadTransform(OnStmt* s, qn_t** slot, qnMGroup* m, int* state, int* nCol, on_t** out, std::int16_t* map) {
    on_t* on = nullptr;
    onNewNode(s, m, &on, nullptr, 0);
    for (int i = 1; i <= m->ngroup; ++i) {
        // Starts from null for each sub-group, so that none is built into the block of the one
        // before.
        on_t* cur = nullptr;
        int st = 0, c = 0;
        ColumnMap sub{};
        onTransformBlock(s, &m->groups[i - 1], &st, &c, &cur, sub);
        // Read again after the transform, which may have replaced the slot's node. Source i is the
        // sub-group that references with source i were made for.
        on->srArr[i] = m->groups[i - 1];
        map[i] = static_cast<std::int16_t>(c);
    }
    map[0] = m->ngroup;
    // The node's width is that of the output list, not the sum of the sub-group widths in map;
    // columns added for HAVING are not part of it.
    on->nCol = m->nout;
    on->proj = onNewProject(s, m->nout, m->out, nullptr);
    *nCol = m->nout;
    *state = ON_ST_BLOCK;
    *slot = on;
    *out = on;
}
