// Preparing a join tree of the alternative planner: the factors each node
// evaluates and their selectivity, the columns each node must deliver (the
// block's projection at the root, split down the tree with the columns of
// the join predicates), and the merge keys of every join.
#include "sql/npl/npl.h"
#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "ut/src/uterrno.h"

namespace {

// Fills in what costing needs to know about each node of a join tree. A first pass goes bottom-up
// and gives every node its set of sources and the factors it evaluates; a second goes top-down,
// relies on those source sets, and hands each input the columns it must deliver. The second pass
// also builds the merge keys and numbers the joins whose method is still open. Both can be run
// again on the same tree after its joins are turned, because old sets, lists and keys are
// replaced.
const qnSc* scOf(const qn_t* n) { return n != nullptr && n->nTyp == q_SC ? static_cast<const qnSc*>(n) : nullptr; }

// The bound columns of an expression, walking the binary and unary
// operators; other nodes are skipped (and named in the trace).
void columnsOf(SCMD* stmt, PlanContext* cx, const qn_t* e, PlColList** list, int depth) {
    // Recurses left and loops right, so columns are added in reading order; nplListAdd drops
    // repeats.
    for (; e != nullptr && depth < QT_DUP_MAX_DEPTH; ++depth) {
        if (const qnSc* c = scOf(e)) {
            nplListAdd(stmt, cx, list, nplColItem(c->source, c->column));
            return;
        }
        if (qtIsBinOp(e->nTyp)) {
            const auto* op = static_cast<const qnOp*>(e);
            columnsOf(stmt, cx, op->left, list, depth + 1);
            e = op->right;
            continue;
        }
        if (qtIsUnOp(e->nTyp) && e->nTyp != q_CURRENT) {
            e = static_cast<const qnUnary*>(e)->operand;
            continue;
        }
        if (optTraceLevel(stmt) != 0)
            std::fprintf(optTraceOut(stmt), "????????????? pQn->nTyp = %d ??????????????\n", e->nTyp);
        return;
    }
}

bool isJoinFactor(const fa_t& f) { return f.faTyp == FA_EQUI_JOIN || f.faTyp == FA_RANGE_JOIN; }

// The two columns of a join factor.
bool joinColumns(const fa_t& f, const qnSc** l, const qnSc** r) {
    if (f.faExp == nullptr || !qtIsBinOp(f.faExp->nTyp)) return false;
    const auto* op = static_cast<const qnOp*>(f.faExp);
    *l = scOf(op->left);
    *r = scOf(op->right);
    // Both operands must be plain columns; a comparison such as t1.a = t2.b + 1 gives false.
    return *l != nullptr && *r != nullptr;
}

bool listHas(const PlColList* l, std::uint32_t item) {
    for (int i = 0; l != nullptr && i < l->count; ++i)
        if (l->items[i] == item) return true;
    return false;
}

}  // namespace

// Keeps the list free of duplicates and creates it when null. A full list is replaced by one of
// twice the capacity, 10 growing to 20, so the caller's pointer may change and older copies of it
// go stale.
void nplListAdd(SCMD* stmt, PlanContext* cx, PlColList** list, std::uint32_t item) {
    if (*list == nullptr) nplListAlloc(stmt, cx, 10, list);
    if (listHas(*list, item)) return;
    if ((*list)->count >= (*list)->capacity) {
        PlColList* bigger = nullptr;
        nplListAlloc(stmt, cx, 2 * (*list)->capacity, &bigger);
        for (int i = 0; i < (*list)->count; ++i) bigger->items[i] = (*list)->items[i];
        bigger->count = (*list)->count;
        nplListFree(cx, *list);
        *list = bigger;
    }
    (*list)->items[(*list)->count++] = item;
}

// Inputs are handled before their parent, whose source set is the union of theirs. An unknown node
// type or a missing input raises an internal error.
void nplPrepareFactors(SCMD* stmt, on_t* block, pl_t* node) {
    if (node == nullptr) PL_FAIL(stmt, ERR_SQL_INTERNAL);
    bsClear(node->keyFactors);
    switch (node->pType) {
    case PL_SCAN: {
        bsClear(node->srcSet);
        bsAdd(node->srcSet, node->plSrc);
        node->inSel = 1.0f;
        for (int f = 1; f <= block->nFac && block->faArr != nullptr; ++f) {
            const fa_t& fa = block->faArr[f];
            // A scan takes exactly the factors that name its source and no other, and their
            // selectivities multiply into inSel.
            if (bsCount(fa.fasSrc) != 1 || !bsTest(fa.fasSrc, node->plSrc)) continue;
            node->inSel *= fa.lSel;
            bsAdd(node->keyFactors, f);
        }
        break;
    }
    case PL_JOIN: {
        if (node->left == nullptr || node->right == nullptr) PL_FAIL(stmt, ERR_SQL_INTERNAL);
        nplPrepareFactors(stmt, block, node->left);
        nplPrepareFactors(stmt, block, node->right);
        bsCombine(node->srcSet, node->left->srcSet, BS_COPY);
        bsCombine(node->srcSet, node->right->srcSet, BS_UNION);
        node->inSel = 1.0f;
        for (int f = 1; f <= block->nFac && block->faArr != nullptr; ++f) {
            const fa_t& fa = block->faArr[f];
            bool inLeft = false, inRight = false;
            int m = -1;
            // The walk starts from -1, and m takes each member of the factor's source set in turn.
            while (bsNext(fa.fasSrc, &m) >= 0) {
                inLeft = inLeft || bsTest(node->left->srcSet, m) != 0;
                inRight = inRight || bsTest(node->right->srcSet, m) != 0;
            }
            // A factor belongs to the join that first has all its sources, with some on either
            // side. In ((1, 2), 3) a factor on 1 and 3 fails at the lower join, where 3 is absent,
            // and is taken at the top.
            if (!inLeft || !inRight || !bsIsSubset(node->srcSet, fa.fasSrc)) continue;
            node->inSel *= fa.lSel;
            bsAdd(node->keyFactors, f);
        }
        break;
    }
    case PL_SORT:
    case PL_TEMP:
        if (node->inPlan == nullptr) PL_FAIL(stmt, ERR_SQL_INTERNAL);
        nplPrepareFactors(stmt, block, node->inPlan);
        // A sort or temporary node passes on its input's sources and evaluates no factors itself,
        // so keyFactors stays empty.
        bsCombine(node->srcSet, node->inPlan->srcSet, BS_COPY);
        break;
    default:
        PL_FAIL(stmt, ERR_SQL_INTERNAL, node->pType);
    }
}

// Overwrites the caller's pointer without releasing it, so an old list must be freed first. The
// new list exists even when the projection is empty.
void nplProjectionColumns(SCMD* stmt, PlanContext* cx, const qnList* proj, PlColList** out) {
    *out = nullptr;
    nplListAlloc(stmt, cx, 10, out);
    for (int i = 0; proj != nullptr && proj->items != nullptr && i < proj->count; ++i)
        columnsOf(stmt, cx, proj->items[i], out, 0);
}

// Needs the source sets from nplPrepareFactors and the node's own column list. nMethod is shared
// by the whole recursion, so method bits are unique in the tree.
void nplPushColumns(SCMD* stmt, PlanContext* cx, on_t* block, pl_t* node, int* nMethod) {
    if (node == nullptr) return;
    if (node->pType == PL_SORT || node->pType == PL_TEMP) {
        pl_t* in = node->inPlan;
        if (in == nullptr) return;
        nplListFree(cx, in->colList);
        in->colList = nullptr;
        // The input of a sort or temporary node must deliver just what the node itself delivers.
        nplListAlloc(stmt, cx, node->colList != nullptr ? node->colList->count : 1, &in->colList);
        for (int i = 0; node->colList != nullptr && i < node->colList->count; ++i)
            nplListAdd(stmt, cx, &in->colList, node->colList->items[i]);
        nplPushColumns(stmt, cx, block, in, nMethod);
        return;
    }
    if (node->pType != PL_JOIN) return;
    pl_t* side[2] = {node->left, node->right};
    for (pl_t* s : side) {
        nplListFree(cx, s->colList);
        s->colList = nullptr;
        nplListAlloc(stmt, cx, 10, &s->colList);
    }
    for (int i = 0; node->colList != nullptr && i < node->colList->count; ++i) {
        const std::uint32_t it = node->colList->items[i];
        // A column goes to the input whose source set holds its source.
        for (pl_t* s : side)
            if (bsTest(s->srcSet, static_cast<int>(it >> 16))) nplListAdd(stmt, cx, &s->colList, it);
    }
    nplOrdDrop(cx, &node->lKeys);
    nplOrdDrop(cx, &node->rKeys);
    OrderDesc lk{}, rk{};
    for (int f = 1; f <= block->nFac && block->faArr != nullptr; ++f) {
        const fa_t& fa = block->faArr[f];
        const qnSc *a = nullptr, *b = nullptr;
        if (!isJoinFactor(fa) || !joinColumns(fa, &a, &b)) continue;
        const bool aLeft = bsTest(node->left->srcSet, a->source) != 0;
        const bool bLeft = bsTest(node->left->srcSet, b->source) != 0;
        const bool aRight = bsTest(node->right->srcSet, a->source) != 0;
        const bool bRight = bsTest(node->right->srcSet, b->source) != 0;
        // The factor may be written either way round. For t1.a = t2.b with t2 on the left, l
        // becomes t2.b and r becomes t1.a. If its columns do not lie on opposite sides, l is null
        // and the factor is skipped.
        const qnSc* l = aLeft && bRight ? a : (bLeft && aRight ? b : nullptr);
        const qnSc* r = l == a ? b : a;
        if (l == nullptr) continue;
        // Both columns are needed to test the predicate, even if the block does not project them,
        // and this holds for range joins too.
        nplListAdd(stmt, cx, &node->left->colList, nplColItem(l->source, l->column));
        nplListAdd(stmt, cx, &node->right->colList, nplColItem(r->source, r->column));
        // Only equalities become merge keys. One beyond PL_MAX_ORDER gets no key, though its
        // columns are already in the lists.
        if (fa.faTyp != FA_EQUI_JOIN || lk.count >= PL_MAX_ORDER) continue;
        lk.items[lk.count++] = OrderItem{l->source, static_cast<std::int16_t>(l->column), PL_ORD_ANY};
        // lk and rk grow together, so items at the same position form one equality.
        rk.items[rk.count++] = OrderItem{r->source, static_cast<std::int16_t>(r->column), PL_ORD_ANY};
    }
    if (lk.count == 0) {
        // Without an equality between the inputs only a nested loop joins.
        node->joTyp = PL_NESTED_LOOP;
        // A value of 2 is left as it is; any other becomes 1, so the join gets no method bit.
        if (node->fixed != 2) node->fixed = 1;
    } else {
        nplOrdAlloc(stmt, cx, &node->lKeys);
        nplOrdAlloc(stmt, cx, &node->rKeys);
        ordCopy(node->lKeys, &lk);
        ordCopy(node->rKeys, &rk);
        node->lKeys->next = node->rKeys->next = nullptr;
        // The outer join of an outer-join block is a nested loop, as in the
        // classic plans the code generator knows.
        if (node->fixed == 0 && node->fgOJ != 0) node->fixed = 1;
        // Only joins still open get a bit, numbered from the root down, left before right. Three
        // open joins make nplPrepare return 3, and the search then tries 8 method numbers.
        if (node->fixed == 0) node->mtdBit = static_cast<std::int16_t>((*nMethod)++);
    }
    // The inputs come last, because their lists must first hold both the parent's columns and the
    // join columns added above.
    nplPushColumns(stmt, cx, block, node->left, nMethod);
    nplPushColumns(stmt, cx, block, node->right, nMethod);
}

// Returns the number of joins with an open method. The factors must be prepared first, since the
// columns are split by the source sets found there.
int nplPrepare(SCMD* stmt, PlanContext* cx, on_t* block, pl_t* root) {
    nplPrepareFactors(stmt, block, root);
    nplListFree(cx, root->colList);
    nplProjectionColumns(stmt, cx, block->proj, &root->colList);
    int m = 0;
    nplPushColumns(stmt, cx, block, root, &m);
    return m;
}
