// Helpers of the alternative planner's trees: copies and releases of whole
// trees with the orders and column lists each node owns, and the cost of
// an index scan whose key slots are matched here.
#include <algorithm>
#include <cstring>

#include "sql/npl/npl.h"
#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "ut/src/uterrno.h"

// Duplicates, releases and costs parts of plan trees, and tells from two globals whether the
// alternative planner is on. A clone is made in two passes: the nodes are copied first, then each
// copied node gets orders and lists of its own, so that dropping the clone leaves the source tree
// intact. The index cost reads the factor sets and column list already stored in the node, so
// these must be filled before it runs. It writes the matched factors, row count and costs back
// into the same node.
int nplActive() { return PlannerSwitch == 1 || PlanInputSection[0] != '\0' ? 1 : 0; }

// Appends through a pointer to the last link, so the copies keep the order of the chain; a null
// chain gives null. At most PL_MAX_JOIN + 1 descriptors are copied, which also ends a chain that
// loops.
OrderDesc* nplOrdDup(SCMD* stmt, PlanContext* cx, const OrderDesc* d) {
    OrderDesc* head = nullptr;
    OrderDesc** tail = &head;
    for (int guard = 0; d != nullptr && guard <= PL_MAX_JOIN; d = d->next, ++guard) {
        OrderDesc* c = nullptr;
        nplOrdAlloc(stmt, cx, &c);
        ordCopy(c, d);
        // The link is cleared after the copy, so the duplicate cannot point into the source chain.
        c->next = nullptr;
        *tail = c;
        tail = &c->next;
    }
    return head;
}

// Clears the caller's pointer first, then frees the chain, reading each link before its descriptor
// goes. The limit is that of nplOrdDup, so a duplicated chain is released whole.
void nplOrdDrop(PlanContext* cx, OrderDesc** d) {
    OrderDesc* o = *d;
    *d = nullptr;
    for (int guard = 0; o != nullptr && guard <= PL_MAX_JOIN; ++guard) {
        OrderDesc* next = o->next;
        nplOrdFree(cx, o);
        o = next;
    }
}

namespace {

PlColList* listDup(SCMD* stmt, PlanContext* cx, const PlColList* l) {
    if (l == nullptr) return nullptr;
    PlColList* c = nullptr;
    // An empty list still gets room for one item, because nplListAdd grows a list by doubling its
    // capacity.
    nplListAlloc(stmt, cx, l->count > 0 ? l->count : 1, &c);
    for (int i = 0; i < l->count; ++i) c->items[i] = l->items[i];
    c->count = l->count;
    return c;
}

// The copy made by nplCopy shares the source's orders and lists; each node
// gets its own.
void own(SCMD* stmt, PlanContext* cx, pl_t* c, const pl_t* s, int depth) {
    if (c == nullptr || s == nullptr || depth > 2 * ON_SOURCE_SLOTS) return;
    // The pointers overwritten here still belong to the source, so they must not be freed first.
    c->reqOrd = nplOrdDup(stmt, cx, s->reqOrd);
    c->oOrd = nplOrdDup(stmt, cx, s->oOrd);
    c->colList = listDup(stmt, cx, s->colList);
    if (s->pType == PL_JOIN) {
        c->lKeys = nplOrdDup(stmt, cx, s->lKeys);
        c->rKeys = nplOrdDup(stmt, cx, s->rKeys);
        own(stmt, cx, c->left, s->left, depth + 1);
        own(stmt, cx, c->right, s->right, depth + 1);
    } else if (s->pType == PL_SORT || s->pType == PL_TEMP) {
        own(stmt, cx, c->inPlan, s->inPlan, depth + 1);
    }
}

}  // namespace

// The caller owns the result and releases it with nplDropTree.
pl_t* nplClone(SCMD* stmt, PlanContext* cx, const pl_t* src) {
    pl_t* c = nullptr;
    nplCopy(stmt, cx, src, &c);
    own(stmt, cx, c, src, 0);
    return c;
}

// Releases what the node owns, then its inputs, and the node itself last, because the inputs are
// reached through it.
void nplDropTree(SCMD* stmt, PlanContext* cx, pl_t* n) {
    if (n == nullptr) return;
    nplOrdDrop(cx, &n->reqOrd);
    nplOrdDrop(cx, &n->oOrd);
    nplOrdDrop(cx, &n->lKeys);
    nplOrdDrop(cx, &n->rKeys);
    nplListFree(cx, n->colList);
    n->colList = nullptr;
    if (n->pType == PL_JOIN) {
        nplDropTree(stmt, cx, n->left);
        nplDropTree(stmt, cx, n->right);
    } else if (n->pType == PL_SORT || n->pType == PL_TEMP) {
        nplDropTree(stmt, cx, n->inPlan);
    }
    nplFree(cx, n);
}

// ---------------------------------------------------------------------------
// The index scan's cost.

namespace {

const qnSc* scOf(const qn_t* n) { return n != nullptr && n->nTyp == q_SC ? static_cast<const qnSc*>(n) : nullptr; }

bool isColumn(const qn_t* n, int s, int c) {
    const qnSc* sc = scOf(n);
    return sc != nullptr && sc->source == s && sc->column == c;
}

// 1 when the expression names a column of source s outside the key.
bool foreignColumn(const qn_t* e, int s, const bool* key, int depth) {
    // Recurses into left operands and loops along right ones. Whatever is neither a column nor a
    // walked operator counts as naming no column.
    for (; e != nullptr && depth < QT_DUP_MAX_DEPTH; ++depth) {
        if (const qnSc* c = scOf(e)) return c->source == s && (c->column > ON_MAX_COLUMNS || !key[c->column]);
        if (qtIsBinOp(e->nTyp)) {
            const auto* op = static_cast<const qnOp*>(e);
            if (foreignColumn(op->left, s, key, depth + 1)) return true;
            e = op->right;
        } else if (qtIsUnOp(e->nTyp) && e->nTyp != q_CURRENT) {
            e = static_cast<const qnUnary*>(e)->operand;
        } else {
            return false;
        }
    }
    return false;
}

// Factor numbers start at 1, so f == 0 means that no factor was found.
struct Bound {
    int f = 0;       // factor number
    float sel = 0.0f;
};

}  // namespace

// Matches the key columns from the left against the factors, multiplies the selectivities of those
// used, and derives rows and pages from the product.
void nplIndexCost(const on_t* block, const TableDesc* t, int s, const IndexDesc* x, pl_t* node) {
    const int numCol = plIxNumCol(x);
    bool key[ON_MAX_COLUMNS + 1] = {};
    // The low seven bits of a key entry are the column number; the same mask is applied when the
    // slots are matched.
    for (int j = 0; j < numCol; ++j) key[plIxKey(x, j) & 0x7F] = true;
    BitSet* all = node->faSet;   // the scan's own factors and, probing, the join's
    const fa_t* fa = block != nullptr ? block->faArr : nullptr;
    const int nFac = block != nullptr ? block->nFac : 0;
    auto member = [&](int f) { return bsTest(node->keyFactors, f) || bsTest(all, f); };

    // Stays true while every needed column of s lies in the key; then no data pages are charged.
    bool only = true;
    for (int i = 0; node->colList != nullptr && i < node->colList->count; ++i) {
        // A list item holds the source in its upper 16 bits and the column in its lower 16, so
        // 0x00020003 is column 3 of source 2.
        const int src = static_cast<int>(node->colList->items[i] >> 16);
        const int c = static_cast<int>(node->colList->items[i] & 0xFFFF);
        if (src == s && (c > ON_MAX_COLUMNS || !key[c])) only = false;
    }
    for (int f = 1; f <= nFac && fa != nullptr && only; ++f) {
        if (!member(f)) continue;
        const int k = fa[f].faTyp;
        // The first three types rule out an index-only scan without a look at their columns.
        if (k == FA_LEFT_COL || k == FA_OTHER || k == FA_SUBQUERY || foreignColumn(fa[f].faExp, s, key, 0))
            only = false;
    }

    node->nEq = node->nFac = 0;
    std::memset(node->ixCol, 0, sizeof node->ixCol);
    float sel = 1.0f;
    // Only an equality lets the match go on to the next key column. With key (a, b, c) and factors
    // a = 1, b > 2, c = 3, the loop stops after b: nEq is 1, nFac is 2, and c is not used.
    for (int j = 0; j < numCol && j < PL_KEY_SLOTS; ++j) {
        const int c = plIxKey(x, j) & 0x7F;
        Bound eq, in, lo, hi;
        for (int f = 1; f <= nFac && fa != nullptr; ++f) {
            if (!member(f) || fa[f].faExp == nullptr || !qtIsBinOp(fa[f].faExp->nTyp)) continue;
            const auto* op = static_cast<const qnOp*>(fa[f].faExp);
            const bool left = isColumn(op->left, s, c);
            const bool right = isColumn(op->right, s, c);
            const int k = fa[f].faTyp;
            const int o = fa[f].faExp->nTyp;
            const bool isLower = o == q_GEQ || o == q_GRT;
            const bool isUpper = o == q_LES || o == q_LEQ;
            if (k == FA_EQUI_EXP && left && eq.f == 0) {
                // Exactly one side may be the key column, and the selectivity is taken from that
                // side.
                eq = {f, fa[f].lSel};
            } else if (k == FA_EQUI_JOIN && (left || right) && !(left && right) && eq.f == 0) {
                eq = {f, left ? fa[f].lSel : fa[f].rSel};
            } else if (k == FA_INLIST && left && in.f == 0) {
                in = {f, fa[f].lSel};
            } else if ((k == FA_RANGE_EXP && left) || (k == FA_RANGE_JOIN && (left != right))) {
                // A column on the right bounds the other way.
                const bool lower = left ? isLower : isUpper;
                const bool upper = left ? isUpper : isLower;
                const float fs = left ? fa[f].lSel : fa[f].rSel;
                // Of several lower bounds the one with the smallest selectivity stays: 0.2
                // replaces 0.5. Upper bounds are treated alike.
                if (lower && (lo.f == 0 || fs < lo.sel)) lo = {f, fs};
                if (upper && (hi.f == 0 || fs < hi.sel)) hi = {f, fs};
            }
        }
        if (eq.f != 0) {
            // The count is raised before it is used as an index, so the first factor lands in
            // ixCol[1] and slot 0 stays 0.
            node->ixCol[++node->nFac] = eq.f;
            ++node->nEq;
            sel *= eq.sel;
            continue;
        }
        // An IN list takes a slot but does not raise nEq, so it cannot lead to the single-row case
        // below.
        if (in.f != 0) {
            node->ixCol[++node->nFac] = in.f;
            sel *= in.sel;
        } else if (lo.f != 0 && hi.f != 0 && node->nFac + 2 <= PL_KEY_SLOTS) {
            // A pair needs two free slots; with one left, the next branch stores the lower bound
            // alone.
            node->ixCol[++node->nFac] = lo.f;
            node->ixCol[++node->nFac] = hi.f;
            sel *= fa[lo.f].faTyp == FA_RANGE_EXP && fa[hi.f].faTyp == FA_RANGE_EXP ? selRangePair(t, &fa[lo.f], &fa[hi.f])
                                                                                    : lo.sel * hi.sel;
        } else if (lo.f != 0 || hi.f != 0) {
            const Bound& b = lo.f != 0 ? lo : hi;
            node->ixCol[++node->nFac] = b.f;
            sel *= b.sel;
        }
        break;
    }

    float rows = 1000.0f, pages = 100.0f;
    const int nr = plNumRow(t), np = plNumPage(t);
    node->cs1 = 0.0f;
    // A zero with no negative count means an empty table and gets a fixed cost. A negative count
    // means unknown, and the defaults above remain.
    if (nr == 0 || np == 0) {
        if (nr >= 0 && np >= 0) {
            node->nRows = 0.0f;
            node->cs2 = 2.0f;
            node->cs3 = 0.0f;
            return;
        }
    }
    if (nr > 0 && np > 0) {
        rows = static_cast<float>(nr);
        pages = static_cast<float>(np);
    }
    float levels = 1.0f, leaves = 7.0f, clustering = 500.0f;
    if (plIxLeaf(x) >= 0) {
        levels = static_cast<float>(plIxLevel(x));
        leaves = static_cast<float>(plIxLeaf(x));
        clustering = plIxCluster(x) > 0 ? static_cast<float>(plIxCluster(x)) : 500.0f;
    }
    // Equalities on all columns of a unique key give one row. With two levels the cost is 3 pages,
    // or 4 when the data page is read too.
    if ((plIxUnique(x) & 1) != 0 && node->nEq == numCol && numCol > 0) {
        node->nRows = 1.0f;
        node->cs2 = levels + 1.0f + (only ? 0.0f : 1.0f);
        node->ixPages = static_cast<std::uint16_t>(std::clamp(plTrunc(levels + 1.0f), 0, 65535));
    } else {
        // Adding 0.5 rounds to the nearest row. With the defaults and sel 0.05 this gives 50 rows,
        // a probe of 2 pages (2.35 cut) and cs3 of 1.525.
        node->nRows = static_cast<float>(plTrunc(rows * sel + 0.5f));
        const float probe = static_cast<float>(plTrunc(leaves * sel + 1.0f + levels));
        const float data = only ? 0.0f : plDataPages(static_cast<float>(plTrunc(node->nRows)), pages, clustering, sel);
        node->cs2 = probe + data;
        // ixPages has 16 bits, so a larger probe is held at 65535.
        node->ixPages = static_cast<std::uint16_t>(std::clamp(plTrunc(probe), 0, 65535));
    }
    node->cs3 = (node->nRows + 11.0f) * 0.025f;
}
