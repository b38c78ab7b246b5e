// The optimizer's entry and its per-node rules: the planning context, the
// indexes an updating statement must not scan, and the recursive walk that
// gives every ON block its plan. Sorts and DISTINCT try an index order of
// their input in place of sorting; groups may run in memory cells.
#include <cstring>

#include "sql/lx/lxsess.h"
#include "sql/npl/npl.h"
#include "sql/on/ondump.h"
#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "sql/pl/pldmp.h"
#include "sql/sca/scadesc.h"
#include "ut/src/uterrno.h"

namespace {

// Plans a tree of ON blocks from the bottom up: optMain sets up the context, optNode picks the
// routine for a block's type, and these routines call optNode for nested blocks. Each block leaves
// its plan in pPlan, whose figures the parent adds to its own. A sort or distinct block may plan
// its input twice, first freely and then with reqOrder set, when the input answers in pOrdPl. The
// cheaper plan becomes the input's pPlan, and reqOrder is cleared again afterwards.
bool isCol(const qn_t* n) { return n != nullptr && n->nTyp == q_SC; }
const qnSc* col(const qn_t* n) { return static_cast<const qnSc*>(n); }

// The TEMP plan a block's own plan starts as.
pl_t* newTemp(SCMD* stmt, PlanContext* cx) {
    pl_t* p = nullptr;
    plAlloc(stmt, cx, PL_TEMP, &p);
    // The figures must start at zero because addValues adds the nested plans onto them.
    p->cs1 = p->cs2 = p->cs3 = p->nRows = 0.0f;
    p->oOrd = nullptr;
    p->inPlan = nullptr;
    p->nPages = 0.0f;
    return p;
}

// Rows are summed like the costs, which suits a union. A block without a plan adds nothing.
void addValues(pl_t* to, const pl_t* from) {
    if (to == nullptr || from == nullptr) return;
    to->cs1 += from->cs1;
    to->cs2 += from->cs2;
    to->cs3 += from->cs3;
    to->nRows += from->nRows;
}

// The plan must not be null, and the row count is no part of the cost.
float total(const pl_t* p) { return p->cs1 + p->cs2 + p->cs3; }

// Optimises every source that is an ON node and adds its plan's values.
void sourcesInto(SCMD* stmt, PlanContext* cx, on_t* on, pl_t* plan, bool distinctFirst) {
    for (int i = 1; i <= on->nSrc && i < ON_SOURCE_SLOTS; ++i) {
        on_t* s = onOf(on->srArr[i]);
        if (s == nullptr) continue;
        // Must be set before optNode: optDistinct sees the mark and returns before trying an order
        // itself, leaving that choice to the sort above it.
        if (distinctFirst && s->onTyp == ON_DISTINCT) s->fgDist = 1;
        optNode(stmt, cx, s);
        addValues(plan, s->pPlan);
    }
}

// Looks through one alias. srcNo counts from 1 while the bound sources are stored from 0; anything
// but a bound table gives null.
const TableDesc* tableOf(SCMD* stmt, const qn_t* n) {
    if (n != nullptr && n->nTyp == q_ALIAS) n = static_cast<const qnAlias*>(n)->node;
    if (n == nullptr || n->nTyp != q_TABLE || stmt->compileArea == nullptr) return nullptr;
    const BiBind& b = stmt->compileArea->bi;
    const int k = static_cast<const qnTable*>(n)->srcNo;
    if (k < 1 || k > b.sourceCount || k > BI_MAX_SOURCES) return nullptr;
    return b.sources[k - 1].tdesc;
}

// Positions count from 0. Null for a position out of range lets callers test with
// isCol(projMember(...)) in one step.
qn_t* projMember(const on_t* on, int p) {
    if (on == nullptr || on->proj == nullptr || p < 0 || p >= on->proj->count || on->proj->items == nullptr)
        return nullptr;
    return on->proj->items[p];
}

BitSet* allSources(SCMD* stmt, const on_t* on) {
    BitSet* b = bsNew(stmt);
    for (int i = 1; i <= on->nSrc; ++i) bsAdd(b, i);
    return b;
}

// The indexes of the updated table that its plans must not scan.
void excludeIndexes(SCMD* stmt, on_t* root, int nUpd, qn_t** upd) {
    if (stmt->compileArea == nullptr) return;
    BiBind& b = stmt->compileArea->bi;
    b.excludedIndexes = nullptr;
    std::int16_t cols[ON_MAX_COLUMNS];
    int n = 0;
    // Columns of a FOR UPDATE list are taken to belong to source 1; for an update list the first
    // column found sets the source.
    int source = 1;
    if (b.forUpdateList != nullptr && b.forUpdateList->count > 0) {
        for (int i = 0; i < b.forUpdateList->count && n < ON_MAX_COLUMNS; ++i)
            if (isCol(b.forUpdateList->items[i])) cols[n++] = static_cast<std::int16_t>(col(b.forUpdateList->items[i])->column);
    } else {
        for (int i = 0; i < nUpd && upd != nullptr && n < ON_MAX_COLUMNS; ++i) {
            const qn_t* t = upd[i];
            if (t != nullptr && t->nTyp == q_COLVAL) t = static_cast<const qnPair*>(t)->a;
            if (!isCol(t)) continue;
            if (n == 0) source = col(t)->source;
            cols[n++] = static_cast<std::int16_t>(col(t)->column);
        }
    }
    // Without updated columns the set stays null rather than empty.
    if (n == 0) return;
    if (source < 1 || source > b.sourceCount || source > BI_MAX_SOURCES) return;
    const TableDesc* t = b.sources[source - 1].tdesc;
    if (t == nullptr) return;
    b.excludedIndexes = bsNew(stmt);
    for (int i = 0; i < plIndexCount(t); ++i) {
        const IndexDesc* x = plIndex(t, i + 1);
        const int numCol = plIxNumCol(x);
        int hit = -1;
        for (int j = 0; j < numCol && hit < 0; ++j) {
            // The low seven bits of a key entry are compared as the column number, so an entry of
            // 0x83 stands for column 3.
            const int kc = plIxKey(x, j) & 0x7F;
            for (int u = 0; u < n; ++u)
                if (cols[u] == kc) hit = kc;
        }
        if (hit < 0) continue;
        bool fixed = false;
        // Changing a key can move a row ahead of the scan reading that index, so it would be met
        // again. A single-column index is exempt if a factor sets its column equal to a constant:
        // with column 3 updated and a factor "column 3 = constant", the index on 3 stays usable.
        if (numCol == 1 && root != nullptr && root->faArr != nullptr) {
            for (int f = 1; f <= root->nFac && !fixed; ++f) {
                const qn_t* e = root->faArr[f].faExp;
                if (e == nullptr || e->nTyp != q_EQL) continue;
                const auto* op = static_cast<const qnOp*>(e);
                fixed = isCol(op->left) && col(op->left)->source == source && col(op->left)->column == hit &&
                        op->right != nullptr && op->right->nTyp == q_CONST;
            }
        }
        // The set holds index numbers from 0, although plIndex counts from 1.
        if (!fixed) bsAdd(b.excludedIndexes, i);
    }
}

// The estimate of the number of groups: the product of the grouping
// columns' distinct counts, saturating rather than overflowing.
double groupEstimate(SCMD* stmt, on_t* on) {
    const auto* g = static_cast<const qnGroup*>(on->qn);
    if (g->ngroup < 1) return 1.0;
    on_t* s = onOf(on->srArr[1]);
    if (s == nullptr || (s->onTyp != ON_SORT && s->onTyp != ON_TEMP))
        PL_FAIL(stmt, ERR_SQL_INTERNAL, s != nullptr ? s->onTyp : 0);
    on_t* n = s;
    // Steps down through TEMP and SORT to the block whose projection the grouping columns refer
    // to.
    if (n != nullptr && n->onTyp == ON_TEMP) n = onOf(n->srArr[1]);
    if (n != nullptr && n->onTyp == ON_SORT) n = onOf(n->srArr[1]);
    double product = 1.0;
    for (int i = 0; i < g->ngroup && g->groups != nullptr; ++i) {
        // A column without a known distinct count is taken as 100 values. Columns with 20 and
        // unknown give 20 * 100 = 2000 groups, above the limit of 500 that optList sets for cells.
        double v = 100.0;
        const qn_t* gc = g->groups[i];
        if (n != nullptr && (n->onTyp == ON_SCAN || n->onTyp == ON_JOIN) && isCol(gc)) {
            const qn_t* m = projMember(n, col(gc)->column);
            if (isCol(m) && col(m)->source >= 1 && col(m)->source <= n->nSrc) {
                const TableDesc* t = tableOf(stmt, n->srArr[col(m)->source]);
                const ColumnDesc* c = t != nullptr ? plColumn(t, col(m)->column) : nullptr;
                if (c != nullptr && plColDistinct(c) >= 0) v = plColDistinct(c);
            }
        }
        product *= v;
        if (product > 1e12) product = 1e12;
    }
    return product;
}

// Walks the whole chain of descriptors; the guard bounds the walk at PL_MAX_JOIN + 1 of them.
void flipOrder(OrderDesc* d) {
    for (int guard = 0; d != nullptr && guard <= PL_MAX_JOIN; d = d->next, ++guard)
        for (int i = 0; i < d->count && i < PL_MAX_ORDER; ++i)
            d->items[i].dsc = static_cast<std::int16_t>(d->items[i].dsc == PL_ORD_ASC ? PL_ORD_DESC : PL_ORD_ASC);
}

// Reverses a plan in place. A join turns all its inputs and its own order; sorts and index scans
// turn themselves, and other plans are left as they are.
void reverseAt(pl_t* p, int depth) {
    if (p == nullptr || depth > 64) return;
    if (p->pType == PL_JOIN) {
        for (int i = 0; i < p->nJoin && i < PL_MAX_JOIN; ++i) reverseAt(p->pjArr[i], depth + 1);
        // The join's own order is a copy of its inputs' orders.
        flipOrder(p->oOrd);
    } else if (p->pType == PL_SORT) {
        if (p->oOrd != nullptr) {
            // Unlinking next keeps flipOrder to this node's own descriptor; the rest of the chain
            // is hung back unchanged.
            OrderDesc* next = p->oOrd->next;
            p->oOrd->next = nullptr;
            flipOrder(p->oOrd);
            p->oOrd->next = next;
        }
    } else if (p->pType == PL_SCAN && p->scTyp == PL_SC_INDEX) {
        p->plDir = p->plDir == PL_ASC ? PL_DESC : PL_ASC;
        if (p->oOrd != nullptr) {
            OrderDesc* next = p->oOrd->next;
            p->oOrd->next = nullptr;
            flipOrder(p->oOrd);
            p->oOrd->next = next;
        }
    }
}

}  // namespace

int optTraceLevel(SCMD* stmt) {
    const SDCB* s = stmt->session;
    // The trace level is held in bits 6 and 7, so options of 0x80 give level 2. Without a session
    // it is 0.
    return s != nullptr ? (s->traceOptions >> 6) & 3 : 0;
}

std::FILE* optTraceOut(SCMD* stmt) {
    std::FILE* f = stmt->compileArea != nullptr ? stmt->compileArea->bi.dumpOut : nullptr;
    return f != nullptr ? f : stderr;
}

void optReverseOrder(pl_t* plan) { reverseAt(plan, 0); }

namespace {
OptPlanDumpFn gPlanDump = nullptr;
}  // namespace

void optSetPlanDump(OptPlanDumpFn fn) { gPlanDump = fn; }
// Does nothing until a dump function has been set.
void optDumpPlan(const pl_t* plan, int indent) {
    if (gPlanDump != nullptr) gPlanDump(plan, indent);
}

void optMain(SCMD* stmt, qn_t* root, int nUpd, qn_t** upd) {
    // Starts every statement outside an ON_MAD block, even if an earlier run ended within one.
    InMadFlag = 0;
    const int trace = optTraceLevel(stmt);
    std::FILE* out = optTraceOut(stmt);
    if (trace != 0) std::fputs("in optMain\n", out);
    qn_t* r = root;
    // The wrapper nodes of a cursor statement or an INTO are taken off once; what remains must be
    // an ON block.
    if (r != nullptr && r->nTyp == q_CURRENT) r = static_cast<qnCurrent*>(r)->below;
    else if (r != nullptr && r->nTyp == q_INTO) r = static_cast<qnInto*>(r)->query;
    on_t* on = onOf(r);
    if (on == nullptr) PL_FAIL(stmt, ERR_SQL_INTERNAL, r != nullptr ? r->nTyp : 0);
    auto* cx = static_cast<PlanContext*>(plMem(stmt, sizeof(PlanContext)));
    cx->src = static_cast<SourceEntry*>(plMem(stmt, PL_SOURCE_AREA));
    cx->nSrcEntries = 0;
    // Has to run before optNode, so that the excluded set is in place when plans are chosen.
    excludeIndexes(stmt, on, nUpd, upd);
    optNode(stmt, cx, on);
    if (stmt->planOption != 0) plDumpBlocks(stmt, on);
    if (trace != 0) {
        std::fputs("------  after optmization (ON + PLAN) ----\n", out);
        if (onDumpTreeHook() != nullptr) {
            // Flushed first so that the text stays in order if the hook writes by another route.
            std::fflush(out);
            onDumpTreeHook()(on, 0);
        } else {
            onDumpTree(out, on, 0);
        }
        // Level 2 shows the plan and then ends the command with an error instead of going on.
        if (trace == 2) PL_FAIL(stmt, ERR_ABORT_SQL_CMD);
    }
}

void optNode(SCMD* stmt, PlanContext* cx, on_t* on) {
    if (on == nullptr) return;
    // Comes first so that the range factors are there when the block is planned. Planning a block
    // again adds none twice, because likeMark records the first run.
    optLikeRange(stmt, on);
    switch (on->onTyp) {
    case ON_FILTER:
        plPlanFilter(stmt, cx, on);
        break;
    case ON_JOIN:
    case ON_SCAN:
    case ON_TEMP:
        optJoin(stmt, cx, on);
        break;
    case ON_SORT:
        optSort(stmt, cx, on);
        break;
    case ON_DISTINCT:
        optDistinct(stmt, cx, on);
        break;
    case ON_UNION:
        optUnion(stmt, cx, &on);
        break;
    case ON_MAD:
        // While this is 1, optList keeps grouping blocks below from running in cells.
        InMadFlag = 1;
        optList(stmt, cx, on);
        InMadFlag = 0;
        break;
    default:
        optList(stmt, cx, on);
        break;
    }
}

void optUnion(SCMD* stmt, PlanContext* cx, on_t** ref) {
    on_t* on = *ref;
    if (on->onTyp != ON_UNION) PL_FAIL(stmt, ERR_SQL_INTERNAL, on->onTyp);
    on->pPlan = newTemp(stmt, cx);
    sourcesInto(stmt, cx, on, on->pPlan, false);
}

void optList(SCMD* stmt, PlanContext* cx, on_t* on) {
    if (optTraceLevel(stmt) != 0) std::fputs("@@## OPTLIST\n", optTraceOut(stmt));
    on->pPlan = newTemp(stmt, cx);
    sourcesInto(stmt, cx, on, on->pPlan, false);
    if (on->onTyp == ON_GROUP && on->qn != nullptr && on->qn->nTyp == q_GROUP) {
        if (optTraceLevel(stmt) != 0) std::fputs("@@## ON_GROUP\n", optTraceOut(stmt));
        auto* g = static_cast<qnGroup*>(on->qn);
        // Without grouping columns there is a single group, whatever the input's row count.
        if (g->ngroup == 0) on->pPlan->nRows = 1.0f;
        bool cells = InMadFlag != 1 && GroupingSwitch != 1;
        // GroupingSwitch 1 rules cells out, 0 lets the estimate decide, and other values skip the
        // estimate.
        if (cells && GroupingSwitch == 0 && groupEstimate(stmt, on) > 500.0) cells = false;
        on_t* s = onOf(on->srArr[1]);
        // Cells take the place of a sort, so there must be one still to be done. If fgSort is
        // already 0, the input arrives in order and grouping can use that.
        if (cells && s != nullptr && s->onTyp == ON_SORT && s->fgSort == 1 && s->fgDist == 0 &&
            !(s->qn != nullptr && s->qn->nTyp == q_SORT && static_cast<qnSort*>(s->qn)->fgDummy == 1)) {
            on->fgDist = s->fgDist;
            on->fgSort = 1;
            // The sort below no longer sorts; the group block takes over its flag and becomes
            // ON_CELL.
            s->fgSort = 0;
            s->fgDist = 0;
            on->onTyp = ON_CELL;
        }
        if (g->having != nullptr) {
            BitSet* b = bsNew(stmt);
            faSources(stmt, cx, g->having, b);
        }
    } else if (on->onTyp == ON_MAD && on->qn != nullptr && on->qn->nTyp == q_MGROUP) {
        auto* m = static_cast<qnMGroup*>(on->qn);
        if (m->having != nullptr) {
            BitSet* b = bsNew(stmt);
            faSources(stmt, cx, m->having, b);
        }
    }
}

void optSort(SCMD* stmt, PlanContext* cx, on_t* on) {
    if (nplActive()) {
        nplSortBlock(stmt, cx, on);
        return;
    }
    on->fgSort = 1;
    on->pPlan = newTemp(stmt, cx);
    if (on->reqOrder != nullptr) {
        // A sort block offers no ordered plan of its own to the block above.
        on->pOrdPl = nullptr;
        return;
    }
    // The input is planned freely first, since its pPlan is what an ordered plan is later measured
    // against.
    sourcesInto(stmt, cx, on, on->pPlan, true);
    if (on->qn == nullptr || on->qn->nTyp != q_SORT) return;
    auto* q = static_cast<qnSort*>(on->qn);
    if (q->ncol > PL_MAX_ORDER) return;
    OrderDesc* r = nullptr;
    plOrdAlloc(stmt, cx, &r);
    r->count = q->ncol;
    qn_t* saved = on->srArr[1];
    on_t* c = onOf(saved);
    bool hasDist = false;
    if (c != nullptr && c->onTyp == ON_DISTINCT) {
        hasDist = true;
        // Bypasses a DISTINCT below the sort, as one order can serve both. The old source is kept
        // in saved and returns if no order is used.
        on->srArr[1] = c->srArr[1];
        c = onOf(c->srArr[1]);
    }
    auto fail = [&] {
        plOrdFree(stmt, cx, r);
        on->pOrdPl = nullptr;
        on->srArr[1] = saved;
    };
    if (c == nullptr || (c->onTyp != ON_SCAN && c->onTyp != ON_JOIN) || q->ncol < 1 || q->cols == nullptr) {
        if (c != nullptr && (c->onTyp == ON_SCAN || c->onTyp == ON_JOIN) && q->ncol < 1)
            PL_FAIL(stmt, ERR_SQL_INTERNAL, q->ncol);
        fail();
        return;
    }
    // Gives the key as a position in the input's projection with its direction; false if the key
    // is not a plain column.
    auto keyOf = [&](int k, int* p, int* dir) -> bool {
        const qn_t* sc = q->cols[k];
        if (sc == nullptr || sc->nTyp != q_SORTCOL) return false;
        const auto* kc = static_cast<const qnSortCol*>(sc);
        if (!isCol(kc->key)) return false;
        *p = col(kc->key)->column;
        *dir = kc->dir == QT_SORT_ASC ? PL_ORD_ASC : PL_ORD_DESC;
        return true;
    };
    int p0 = 0, d0 = 0;
    if (!keyOf(0, &p0, &d0) || !isCol(projMember(c, p0))) {
        fail();
        return;
    }
    const int src0 = col(projMember(c, p0))->source;
    bool named[ON_MAX_COLUMNS + 1] = {};
    for (int k = 0; k < q->ncol; ++k) {
        int p = 0, d = 0;
        const qn_t* m = nullptr;
        // An index delivers one table's rows in one direction, so all keys must share source and
        // direction. Sorting by a ascending and b descending keeps the sort.
        if (!keyOf(k, &p, &d) || !isCol(m = projMember(c, p)) || col(m)->source != src0 || d != d0) {
            fail();
            return;
        }
        if (p >= 0 && p <= ON_MAX_COLUMNS) named[p] = true;
        r->items[k] = OrderItem{1, static_cast<std::int16_t>(p), static_cast<std::int16_t>(d)};
    }
    if (hasDist) {
        const int np = c->proj != nullptr ? c->proj->count : 0;
        // For DISTINCT the remaining projected columns are appended in either direction, which
        // brings equal rows together. A projection (a,b,c) sorted by b asks for b, a, c.
        for (int p = 0; p < np; ++p) {
            if (p <= ON_MAX_COLUMNS && named[p]) continue;
            const qn_t* m = projMember(c, p);
            if (!isCol(m) || col(m)->source != src0 || r->count >= PL_MAX_ORDER) {
                fail();
                return;
            }
            r->items[r->count++] = OrderItem{src0, static_cast<std::int16_t>(p), PL_ORD_ANY};
        }
    }
    OrderDesc* creq = nullptr;
    plOrdAlloc(stmt, cx, &creq);
    creq->count = r->count;
    // Translates projection positions into the input's own columns: a position holding column 5 of
    // source 3 becomes source 3, column 5.
    for (int i = 0; i < r->count; ++i) {
        const qn_t* m = projMember(c, r->items[i].col);
        creq->items[i] = OrderItem{col(m)->source, static_cast<std::int16_t>(col(m)->column), r->items[i].dsc};
    }
    int match = 0;
    plOrderMatch(stmt, creq, c->pPlan != nullptr ? c->pPlan->oOrd : nullptr, 1, nullptr, &match);
    if (match == 0) {
        c->reqOrder = creq;
        c->pOrdPl = nullptr;
        // Second planning of the input, now with the order requested; it fills pOrdPl and leaves
        // pPlan for the comparison.
        optNode(stmt, cx, c);
        pl_t* ord = c->pOrdPl;
        bool restore = true;
        if (ord != nullptr && c->pPlan != nullptr) {
            const float sort = plSortCost(c, allSources(stmt, c), c->pPlan->nRows);
            const float dist = hasDist ? static_cast<float>(plTrunc(ord->nRows * 0.025f)) : 0.0f;
            // Removing duplicates is charged at 2.5 percent of the rows, 25 for 1000. With a sort
            // of 40 on a plan of 100 against an ordered plan of 120, 140 <= 145 keeps the sort, as
            // does a tie.
            if (sort + total(c->pPlan) <= total(ord) + dist) {
                plFree(stmt, cx, ord);
            } else {
                restore = false;
                on->fgSort = 0;
                if (hasDist) on->fgDist = 1;
                // These replace the sums made earlier, which came from the plan now being dropped.
                on->pPlan->cs1 = ord->cs1;
                on->pPlan->cs2 = ord->cs2;
                on->pPlan->cs3 = ord->cs3;
                on->pPlan->nRows = ord->nRows;
                plFree(stmt, cx, c->pPlan);
                c->pPlan = ord;
            }
        }
        // The sort remains, so the DISTINCT block goes back into the tree.
        if (restore) on->srArr[1] = saved;
        c->pOrdPl = nullptr;
        on->pOrdPl = nullptr;
    } else {
        // The free plan already has the order, so the sort is dropped and takes over the bypassed
        // DISTINCT.
        if (hasDist) on->fgDist = 1;
        on->fgSort = 0;
        // A match of 2 means the order fits backwards, so the plan is turned round.
        if (match == 2) optReverseOrder(c->pPlan);
    }
    // Cleared before creq is freed, so the input keeps no pointer to it and later planning is not
    // held to this order.
    c->reqOrder = nullptr;
    plOrdFree(stmt, cx, creq);
    plOrdFree(stmt, cx, r);
}

void optDistinct(SCMD* stmt, PlanContext* cx, on_t* on) {
    if (nplActive()) {
        nplDistinctBlock(stmt, cx, on);
        return;
    }
    on->pPlan = newTemp(stmt, cx);
    on->pOrdPl = nullptr;
    on->fgSort = 1;
    on_t* c = nullptr;
    for (int i = 1; i <= on->nSrc && i < ON_SOURCE_SLOTS; ++i) {
        on_t* s = onOf(on->srArr[i]);
        if (s == nullptr) continue;
        optNode(stmt, cx, s);
        addValues(on->pPlan, s->pPlan);
        // With several nested sources the last one is kept for the order attempt.
        c = s;
    }
    if (on->fgDist == 1 && on->reqOrder == nullptr) return;   // the enclosing sort decides
    if (c == nullptr || (c->onTyp != ON_SCAN && c->onTyp != ON_JOIN) || c->proj == nullptr) return;
    const int np = c->proj->count;
    if (np < 1) PL_FAIL(stmt, ERR_SQL_INTERNAL, np);
    if (np > PL_MAX_ORDER || !isCol(projMember(c, 0))) return;
    const int src0 = col(projMember(c, 0))->source;
    // One index order can bring duplicates together only if every projected column comes from the
    // same source.
    for (int p = 0; p < np; ++p)
        if (!isCol(projMember(c, p)) || col(projMember(c, p))->source != src0) return;
    OrderDesc* creq = nullptr;
    plOrdAlloc(stmt, cx, &creq);
    creq->count = np;
    for (int p = 0; p < np; ++p) {
        const qnSc* m = col(projMember(c, p));
        // Duplicates need only be adjacent, so either direction will do.
        creq->items[p] = OrderItem{m->source, static_cast<std::int16_t>(m->column), PL_ORD_ANY};
    }
    int perm[PL_MAX_ORDER];
    int match = 0;
    plOrderMatch(stmt, creq, c->pPlan != nullptr ? c->pPlan->oOrd : nullptr, 2, perm, &match);
    if (match == 0) {
        c->reqOrder = creq;
        c->pOrdPl = nullptr;
        optNode(stmt, cx, c);
        pl_t* ord = c->pOrdPl;
        if (ord != nullptr && c->pPlan != nullptr) {
            const float sort = plSortCost(c, allSources(stmt, c), c->pPlan->nRows);
            // The same comparison as in optSort, with the 2.5 percent charge left untruncated; a
            // tie again keeps the sort.
            if (sort + total(c->pPlan) <= total(ord) + ord->nRows * 0.025f) {
                plFree(stmt, cx, ord);
            } else {
                on->fgSort = 0;
                on->pPlan->cs1 = ord->cs1;
                on->pPlan->cs2 = ord->cs2;
                on->pPlan->cs3 = ord->cs3;
                on->pPlan->nRows = ord->nRows;
                plFree(stmt, cx, c->pPlan);
                c->pPlan = ord;
            }
        }
        c->pOrdPl = nullptr;
    } else {
        // Any match is enough here. A backward one need not be reversed, as direction does not
        // matter for removing duplicates.
        on->fgSort = 0;
    }
    c->reqOrder = nullptr;
    plOrdFree(stmt, cx, creq);
}
