// The alternative planner's join step for JOIN, SCAN and TEMP blocks: the
// sources' entries (nested blocks planned first), the factors classified,
// the join graph and the equivalence table built, then the plan read from a
// pending plan-input section or searched, and converted to the plan form
// the code generator reads.
#include "sql/lx/lxsess.h"
#include "sql/npl/npl.h"
#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "sql/opt/optsrc.h"
#include "ut/src/uterrno.h"

namespace {

// Planning a block runs in a fixed order: nested blocks are planned and the source table is
// filled, the factors are analysed against that table, the equivalence table is built from the
// classified factors, and only then is a tree chosen and converted. The join graph and the
// equivalence table are left on the block for the later steps. Both grow from the factors:
// equality joins link sources in the graph and put their columns into one class, while other
// column comparisons mostly just enter a column with its index positions.
const qnSc* scOf(const qn_t* n) { return n != nullptr && n->nTyp == q_SC ? static_cast<const qnSc*>(n) : nullptr; }

// Finds the column's entry or creates it, so a column named by several factors has a single entry
// and keeps the class it was given. A source number outside the block gives null, which callers
// must allow for.
OnEquivEntry* entry(SCMD* stmt, PlanContext* cx, on_t* on, int s, int col) {
    if (s < 1 || s > on->nSrc || s >= ON_SOURCE_SLOTS) return nullptr;
    for (OnEquivEntry* e = on->equiv->chain[s]; e != nullptr; e = e->next)
        if (e->col == col) return e;
    auto* e = static_cast<OnEquivEntry*>(plMem(stmt, sizeof(OnEquivEntry)));
    e->col = static_cast<std::int16_t>(col);
    e->cls = 0;
    if (const TableDesc* t = plSourceTable(cx, s)) {
        for (int i = 0; i < plIndexCount(t); ++i) {
            const IndexDesc* x = plIndex(t, i + 1);
            for (int j = 0; j < plIxNumCol(x); ++j) {
                // Only the low seven bits of a key item are compared with the column number;
                // without the mask an item with a higher bit set would never match.
                if ((plIxKey(x, j) & 0x7F) != col) continue;
                auto* ix = static_cast<OnEquivIndex*>(plMem(stmt, sizeof(OnEquivIndex)));
                *ix = OnEquivIndex{static_cast<std::int16_t>(i), static_cast<std::int16_t>(j), e->indexes};
                e->indexes = ix;
            }
        }
    }
    e->next = on->equiv->chain[s];
    on->equiv->chain[s] = e;
    return e;
}

// Puts the two columns into one class, merging classes already formed.
void same(SCMD* stmt, PlanContext* cx, on_t* on, const qnSc* a, const qnSc* b) {
    OnEquivEntry* x = entry(stmt, cx, on, a->source, a->column);
    OnEquivEntry* y = entry(stmt, cx, on, b->source, b->column);
    if (x == nullptr || y == nullptr) return;
    if (x->cls == 0 && y->cls == 0) {
        x->cls = y->cls = ++on->equiv->nClass;
    } else if (x->cls == 0) {
        x->cls = y->cls;
    } else if (y->cls == 0) {
        y->cls = x->cls;
    } else if (x->cls != y->cls) {
        // The old number is copied first because the loop overwrites y's own class. With A = B as
        // class 1 and C = D as class 2, a factor B = C relabels C and D to 1; nClass stays 2, so a
        // number is not handed out twice.
        const std::int16_t from = y->cls;
        for (int s = 1; s <= on->nSrc && s < ON_SOURCE_SLOTS; ++s)
            for (OnEquivEntry* e = on->equiv->chain[s]; e != nullptr; e = e->next)
                if (e->cls == from) e->cls = x->cls;
    }
}

}  // namespace

int nplOuterSplit(const on_t* on) {
    if (on == nullptr || on->qn == nullptr || on->qn->nTyp != q_OJOIN) return 0;
    return static_cast<const qnList*>(on->qn)->count2;
}

void nplBuildEquiv(SCMD* stmt, PlanContext* cx, on_t* on) {
    // The chains and nClass are read without being set here, so this relies on plMem returning
    // cleared memory.
    on->equiv = static_cast<OnEquiv*>(plMem(stmt, sizeof(OnEquiv)));
    for (int f = 1; f <= on->nFac && on->faArr != nullptr; ++f) {
        const fa_t& fa = on->faArr[f];
        if (fa.faExp == nullptr || !qtIsBinOp(fa.faExp->nTyp)) continue;
        const auto* op = static_cast<const qnOp*>(fa.faExp);
        const qnSc* l = scOf(op->left);
        const qnSc* r = scOf(op->right);
        if (l == nullptr) continue;
        switch (fa.faTyp) {
        case FA_EQUI_JOIN:
            if (r != nullptr) same(stmt, cx, on, l, r);
            break;
        case FA_LEFT_COL:
            // Only an equality makes the two columns interchangeable.
            if (r != nullptr && fa.faExp->nTyp == q_EQL) same(stmt, cx, on, l, r);
            break;
        case FA_RANGE_JOIN:
            // The columns are entered so that their index positions are known, but they share no
            // class through this factor: a range comparison does not make one order stand for the
            // other.
            entry(stmt, cx, on, l->source, l->column);
            if (r != nullptr) entry(stmt, cx, on, r->source, r->column);
            break;
        case FA_EQUI_EXP:
        case FA_RANGE_EXP:
            entry(stmt, cx, on, l->source, l->column);
            break;
        default:
            break;
        }
    }
}

void nplJoinStep(SCMD* stmt, PlanContext* cx, on_t* on) {
    if (on->nSrc < 1 || on->nSrc > ON_MAX_SOURCES) PL_FAIL(stmt, ERR_SQL_INTERNAL, on->nSrc);
    // Takes the caller's source table and count before both are replaced further down.
    OptSourceTableGuard guard{cx, cx->src, cx->nSrcEntries};
    // Sources are numbered from 1, hence the extra slot.
    auto* table = static_cast<SourceEntry*>(plMem(stmt, sizeof(SourceEntry) * (static_cast<std::size_t>(on->nSrc) + 1)));
    if (on->nSrc > 1) {
        on->ejGraph = static_cast<EjGroup*>(plMem(stmt, sizeof(EjGroup) * (static_cast<std::size_t>(on->nSrc) + 1)));
        for (int i = 0; i <= on->nSrc; ++i) on->ejGraph[i].neighbours = bsNew(stmt);
    }
    // An order that starts with a nested block cannot be delivered by this
    // block's plan: it is planned without one, and the block asking for the
    // order keeps its own sort.
    OrderDesc* req = on->reqOrder;
    for (int i = 1; i <= on->nSrc; ++i) {
        qn_t* src = on->srArr[i];
        if (on_t* nested = onOf(src)) {
            table[i] = SourceEntry{0, 0, nested};
            // Only the leading item decides: with source 2 nested, an order on (2, 1) is dropped,
            // while (1, 2) is still passed to the search.
            if (req != nullptr && req->count > 0 && req->items[0].src == i) req = nullptr;
            optNode(stmt, cx, nested);
        } else if (TableDesc* t = optTableOf(stmt, src)) {
            table[i] = SourceEntry{1, 0, t};
        } else {
            PL_FAIL(stmt, ERR_SQL_INTERNAL, src != nullptr ? src->nTyp : 0, i);
        }
    }
    // Installed only after the loop, so nested blocks are planned with the caller's table in
    // place, and before faAnalyze and nplBuildEquiv, which work on this block's sources.
    cx->src = table;
    cx->nSrcEntries = on->nSrc;
    on->nSubq = 0;
    for (int f = 1; f <= on->nFac && on->faArr != nullptr; ++f) {
        fa_t& fa = on->faArr[f];
        faAnalyze(stmt, cx, &fa);
        if (fa.faTyp == FA_EQUI_JOIN && on->ejGraph != nullptr && fa.lSrc >= 1 && fa.lSrc <= on->nSrc &&
            fa.rSrc >= 1 && fa.rSrc <= on->nSrc) {
            // Links are kept in both directions: a factor joining sources 1 and 3 adds 3 to the
            // set of 1 and 1 to the set of 3.
            bsAdd(on->ejGraph[fa.lSrc].neighbours, fa.rSrc);
            bsAdd(on->ejGraph[fa.rSrc].neighbours, fa.lSrc);
        }
        if (fa.faTyp == FA_SUBQUERY) ++on->nSubq;
        // An OR factor can hold several subqueries and adds them all: one plain subquery factor
        // and an OR with two give 3.
        if (fa.faTyp == FA_OR_SUBQUERY) on->nSubq = static_cast<std::uint8_t>(on->nSubq + fa.nSubq);
    }
    nplBuildEquiv(stmt, cx, on);
    // The possibly dropped requirement applies only while the plan is chosen; the block gets its
    // original one back before conversion.
    OrderDesc* saved = on->reqOrder;
    on->reqOrder = req;
    on->pPlan = nullptr;
    if (PlanInputSection[0] != '\0')
        plReadInputPlan(stmt, cx, on);
    else
        nplSearch(stmt, cx, on);
    on->reqOrder = saved;
    on->pOrdPl = nullptr;
    nplConvert(stmt, cx, on, &on->pPlan);
}
