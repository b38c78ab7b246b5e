// The alternative planner's search for one block: join trees built by a
// greedy merge of sources along their join edges, the merge at each step
// chosen by one digit of a choice vector; every tree is costed in all
// orientations of its joins and all assignments of join methods, and the
// cheapest of at most a hundred and one costed plans becomes the block's.
#include <algorithm>
#include <cstring>
#include <vector>

#include "sql/npl/npl.h"
#include "sql/npl/pldump.h"
#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "sql/sca/scadesc.h"
#include "ut/src/uterrno.h"

namespace {

// Searches the join trees of a block and stores the cheapest plan in it. Row estimates and join
// edges are computed once; each choice vector then builds a tree from fresh copies of them, and
// the tree is swapped, prepared and costed in place. The builder reports how many edges each step
// could choose from, and the search uses these limits to advance the vector. Only the vector, swap
// number and method number of the best plan are kept, so the winner is built again at the end,
// which relies on equal input giving an equal tree. In an outer-join block the sources up to the
// split form side 0 and the others side 1.
int sideOf(int source, int split) { return split > 0 && source > split ? 1 : 0; }

// The three live items with the fewest rows (0 when missing).
void fewest(const NplItem* items, int n, int* f) {
    // Inserts each live item into a ranking of three, moving larger ones down. Rows of 50, 10 and
    // 30 for sources 1 to 3 give 2, 3, 1; on equal rows the lower source stays ahead.
    f[0] = f[1] = f[2] = 0;
    for (int s = 1; s <= n; ++s) {
        if (!items[s].alive) continue;
        for (int k = 0; k < 3; ++k) {
            if (f[k] == 0 || items[s].rows < items[f[k]].rows) {
                for (int m = 2; m > k; --m) f[m] = f[m - 1];
                f[k] = s;
                break;
            }
        }
    }
}

}  // namespace

// Uses up items and edges, so the caller must pass copies. Items are indexed from 1, and edges
// keep a < b. Each step merges two live items into the slot of the lower number, so after n - 1
// steps one live item holds the root.
void nplBuildTree(SCMD* stmt, PlanContext* cx, on_t* on, NplItem* items, NplEdge* edges, int nEdges, int* sortBuf,
                  const int* choice, int* limit, int* nJoin, int outer, int split) {
    const int n = on->nSrc;
    for (int s = 1; s <= n; ++s) {
        nplAlloc(stmt, cx, PL_SCAN, &items[s].node);
        items[s].node->plSrc = s;
        items[s].alive = 1;
    }
    *nJoin = 0;
    for (int step = 0; step < n - 1; ++step) {
        int live = 0;
        for (int e = 0; e < nEdges; ++e)
            if (edges[e].alive) sortBuf[live++] = e;
        // The number of live edges is the number of values this step's digit can take; it is 0
        // when only a cross product is left.
        limit[step] = live;
        // The estimated rows of the join: 100 and 50 rows with selectivity 0.01 give 50.
        auto size = [&](int e) { return items[edges[e].a].rows * items[edges[e].b].rows * edges[e].sel; };
        int a = 0, b = 0;
        float rows = 0.0f;
        if (live > 0) {
            // The sort is stable so that edges of equal size keep their order and the same vector
            // always picks the same edge.
            std::stable_sort(sortBuf, sortBuf + live, [&](int x, int y) { return size(x) < size(y); });
            const int pick = sortBuf[std::min(std::max(choice[step], 0), live - 1)];
            a = edges[pick].a;
            b = edges[pick].b;
            rows = size(pick);
            // The edge must die before the renaming below, or it would become an edge from a to
            // itself.
            edges[pick].alive = 0;
        } else {
            int f[3];
            fewest(items, n, f);
            a = f[0];
            b = f[1];
            const bool last = step == n - 2;
            // The sides of an outer join may meet only in the last merge. If the two smallest
            // items lie on different sides, the third shares a side with one of them and is paired
            // with that one: sides 0, 1, 1 give the second and third.
            if (outer && !last && sideOf(a, split) != sideOf(b, split) && f[2] != 0) {
                if (sideOf(f[0], split) == sideOf(f[2], split)) {
                    b = f[2];
                } else {
                    a = f[1];
                    b = f[2];
                }
            }
            // Keeps the merged item in the lower slot, as the edges do.
            if (a > b) std::swap(a, b);
            rows = items[a].rows * items[b].rows;
        }
        if (a == 0 || b == 0) PL_FAIL(stmt, ERR_SQL_INTERNAL, step);
        pl_t* na = items[a].node;
        pl_t* nb = items[b].node;
        const bool last = step == n - 2;
        pl_t *l = na, *r = nb;
        if (outer && last) {
            // The last outer merge puts side 0 on the left whatever the row counts.
            if (sideOf(a, split) != 0) std::swap(l, r);
        } else if (na->pType == nb->pType) {
            // Fewer rows on the left; on equal rows the higher source.
            const bool aLeft = items[a].rows < items[b].rows || (items[a].rows == items[b].rows && a > b);
            if (!aLeft) std::swap(l, r);
        } else if (nb->pType == PL_JOIN) {
            // When one input is a join and the other a scan, the join goes left.
            std::swap(l, r);
        }
        pl_t* j = nullptr;
        nplAlloc(stmt, cx, PL_JOIN, &j);
        // Joins are numbered as they are made, so the last one has the highest number.
        j->swapBit = static_cast<std::int16_t>((*nJoin)++);
        j->left = l;
        j->right = r;
        j->fgOJ = outer && last ? 1 : 0;
        items[a].node = j;
        items[a].rows = rows;
        items[b].alive = 0;
        items[b].node = nullptr;
        // Edges of b now start or end at a. After merging 1 and 3, edge 2-3 becomes 2-1 and is
        // turned to 1-2.
        for (int e = 0; e < nEdges; ++e) {
            if (!edges[e].alive) continue;
            if (edges[e].a == b) edges[e].a = a;
            if (edges[e].b == b) edges[e].b = a;
            if (edges[e].a > edges[e].b) std::swap(edges[e].a, edges[e].b);
        }
        // Renaming can leave two edges between the same pair. They are folded into one with the
        // product of their selectivities: 0.1 and 0.5 give 0.05.
        for (int e = 0; e < nEdges; ++e) {
            if (!edges[e].alive) continue;
            for (int g = e + 1; g < nEdges; ++g) {
                if (!edges[g].alive || edges[g].a != edges[e].a || edges[g].b != edges[e].b) continue;
                edges[e].sel *= edges[g].sel;
                edges[g].alive = 0;
            }
        }
        if (step + 1 < n - 1) {
            int l2 = 0;
            for (int e = 0; e < nEdges; ++e) l2 += edges[e].alive;
            limit[step + 1] = l2;
        }
    }
}

namespace {

// base and baseEdges hold the estimates and stay unchanged while trees are built; items and edges
// are the working copies.
struct Search {
    SCMD* stmt;
    PlanContext* cx;
    on_t* on;
    std::FILE* out;
    int trace;
    int outer, split;
    std::vector<NplItem> base, items;
    std::vector<NplEdge> baseEdges, edges;
    std::vector<int> sortBuf, choice, limit;

    // The tree returned belongs to the caller. With a single source it is just that scan.
    pl_t* build(const int* digits, int* nJoin) {
        items = base;
        edges = baseEdges;
        nplBuildTree(stmt, cx, on, items.data(), edges.data(), static_cast<int>(edges.size()), sortBuf.data(), digits,
                     limit.data(), nJoin, outer, split);
        for (int s = 1; s <= on->nSrc; ++s)
            if (items[s].alive) return items[s].node;
        PL_FAIL(stmt, ERR_SQL_INTERNAL);
    }

    void costOnce(pl_t** root) {
        // The root gets its own copy of the block's order, so dropping the tree leaves the block's
        // order alone.
        nplOrdDrop(cx, &(*root)->reqOrd);
        (*root)->reqOrd = nplOrdDup(stmt, cx, on->reqOrder);
        nplResetWork();
        nplCost(stmt, cx, on, root);
    }

    // The items of an order as table "." column, separated by ", ".
    void order(const OrderDesc* d) {
        for (int i = 0; d != nullptr && i < d->count; ++i) {
            const OrderItem& it = d->items[i];
            const TableDesc* t = plSourceTable(cx, it.src);
            const ColumnDesc* c = t != nullptr ? plColumn(t, it.col) : nullptr;
            if (i > 0) std::fputs(", ", out);
            if (c != nullptr)
                std::fprintf(out, "%.*s.%.*s", nameLen(t->tbRow), reinterpret_cast<const char*>(t->tbRow),
                             nameLen(c->row), reinterpret_cast<const char*>(c->row));
            else
                std::fprintf(out, "%d.%d", it.src, it.col);
        }
        std::fputs("\n", out);
    }
    static int nameLen(const unsigned char* name) {
        // Names end at a blank, a zero byte or 18 characters, so the printing cannot rely on a
        // terminator.
        int n = 0;
        while (n < 18 && name[n] != ' ' && name[n] != '\0') ++n;
        return n;
    }

    void vector(const int* digits) {
        // Prints the last step's digit first; the closing bracket comes from the caller's next
        // text.
        std::fputs("(", out);
        for (int s = on->nSrc - 2; s >= 0; --s) std::fprintf(out, " %d ", digits[s]);
    }
};

}  // namespace

// Leaves the winning tree in on->pPlan. A nested block among the sources should have its plan by
// now, since its row count is read from there; without one 1000 is assumed.
void nplSearch(SCMD* stmt, PlanContext* cx, on_t* on) {
    const int n = on->nSrc;
    Search s{stmt, cx, on, optTraceOut(stmt), optTraceLevel(stmt), 0, 0, {}, {}, {}, {}, {}, {}, {}};
    s.split = nplOuterSplit(on);
    s.outer = s.split > 0 ? 1 : 0;
    s.base.assign(static_cast<std::size_t>(n) + 1, NplItem{0.0f, nullptr, 0});
    for (int i = 1; i <= n; ++i) {
        const SourceEntry* e = plSourceEntry(cx, i);
        float rows = 1000.0f;
        if (e != nullptr && e->kind == 1) {
            const int r = plNumRow(static_cast<const TableDesc*>(e->ptr));
            rows = r < 0 ? 1000.0f : static_cast<float>(r);
        } else if (e != nullptr) {
            const pl_t* p = static_cast<const on_t*>(e->ptr)->pPlan;
            rows = p != nullptr ? p->nRows : 1000.0f;
        }
        s.base[i].rows = rows;
    }
    bool across = false;
    for (int f = 1; f <= on->nFac && on->faArr != nullptr; ++f) {
        const fa_t& fa = on->faArr[f];
        if ((fa.faTyp == FA_EQUI_EXP || fa.faTyp == FA_RANGE_EXP || fa.faTyp == FA_INLIST) && fa.lSrc >= 1 &&
            fa.lSrc <= n)
            s.base[fa.lSrc].rows *= fa.lSel;
        if (fa.faTyp != FA_EQUI_JOIN && fa.faTyp != FA_RANGE_JOIN) continue;
        int a = fa.lSrc, b = fa.rSrc;
        if (a > b) std::swap(a, b);
        if (a < 1 || b > n || a == b) continue;
        // Factors across the split give no edge, so the greedy merge cannot join the sides early;
        // they only prove that the sides are linked.
        if (s.outer && sideOf(a, s.split) != sideOf(b, s.split)) {
            across = true;
            continue;
        }
        bool merged = false;
        for (NplEdge& e : s.baseEdges)
            if (e.a == a && e.b == b) {
                e.sel *= fa.lSel;
                merged = true;
            }
        if (!merged) s.baseEdges.push_back(NplEdge{a, b, fa.lSel, 1});
    }
    if (s.outer && (!across || s.split >= n)) PL_FAIL(stmt, ERR_OJ_LACK_FACT, s.split);
    // The vectors below get one element more than there are steps, so they are not empty for a
    // single source.
    const int steps = n > 1 ? n - 1 : 0;
    s.sortBuf.assign(s.baseEdges.size() + 1, 0);
    s.choice.assign(static_cast<std::size_t>(steps) + 1, 0);
    s.limit.assign(static_cast<std::size_t>(steps) + 1, 0);
    std::vector<int> bestChoice(s.choice);
    int bestSwap = 0, bestMethod = 0, count = 0;
    float best = 0.0f;
    bool have = false, stop = false;
    while (!stop) {
        int c = 0;
        pl_t* root = s.build(s.choice.data(), &c);
        // The last join of an outer block is not swapped: three joins give 4 orientations instead
        // of 8.
        const int nSwap = 1 << (s.outer && c > 0 ? c - 1 : c);
        if (s.trace != 0) std::fprintf(s.out, "nJoin = %d,  nswap = %d\n", c, nSwap);
        for (int i = 0; i < nSwap && !stop; ++i) {
            if (i > 0) {
                // The tree still carries the results of orientation i - 1, which must be reset
                // before it is turned into i.
                nplResetAll(stmt, cx, root);
                nplApplySwaps(root, i - 1, i);
            }
            // Preparation is repeated for each orientation because columns and merge keys depend
            // on which input is left.
            const int m = nplPrepare(stmt, cx, on, root);
            const int nMtd = 1 << m;
            if (s.trace != 0) std::fprintf(s.out, "neJoin = %d,  nmtd = %d\n", m, nMtd);
            for (int j = 0; j < nMtd && !stop; ++j) {
                // A refused combination is neither costed nor counted.
                if (nplApplyMethods(root, i, j) != 0) continue;
                if (j > 0) nplResetCosts(stmt, cx, root);
                if (s.trace != 0) {
                    std::fputs("\n!!!!!!! priority = ", s.out);
                    s.vector(s.choice.data());
                    std::fprintf(s.out, "), swap = %d,  method = %d !!!!!!!\n", i, j);
                }
                s.costOnce(&root);
                if (s.trace != 0) {
                    std::fputs("pOn->iOrd ", s.out);
                    s.order(on->reqOrder);
                    plDumpPlan(stmt, on, on->faArr, root, 0, 1);
                    std::fprintf(s.out, "COST = %f\n", static_cast<double>(nplTotal(root)));
                }
                ++count;
                if (count % 100 == 0 && s.trace != 0) std::fprintf(s.out, "\nCount = %d\n", count);
                // The comparison is strict, so the first of several equally cheap plans is kept.
                if (!have || nplTotal(root) < best) {
                    have = true;
                    best = nplTotal(root);
                    bestChoice = s.choice;
                    bestSwap = i;
                    bestMethod = j;
                }
                // The test follows the count, so the search ends after NPL_MAX_PLANS + 1 costed
                // plans.
                if (count > NPL_MAX_PLANS) stop = true;
            }
        }
        nplDropTree(stmt, cx, root);
        // The next choice vector, like an odometer from the last step.
        int k = steps - 1;
        for (; k >= 0; --k) {
            // With limits 3 and 2 the vectors run 0 0, 0 1, 1 0 and so on. Digits behind the
            // raised one are back at 0, and the next build measures their limits anew. A limit of
            // 0 carries at once.
            if (++s.choice[static_cast<std::size_t>(k)] < s.limit[static_cast<std::size_t>(k)]) break;
            s.choice[static_cast<std::size_t>(k)] = 0;
        }
        if (k < 0) stop = true;
    }
    if (s.trace != 0) {
        std::fprintf(s.out, "\nTotal Count = %d\n", count);
        std::fputs("\n!!!!!!! best priority = ", s.out);
        s.vector(bestChoice.data());
        std::fprintf(s.out, "), swap = %d,  method = %d !!!!!!!\n", bestSwap, bestMethod);
    }
    int c = 0;
    pl_t* root = s.build(bestChoice.data(), &c);
    // The rebuilt tree is in orientation 0, so the winning swaps are applied from there, followed
    // by preparation, methods and costing in the same order as in the search.
    nplApplySwaps(root, 0, bestSwap);
    nplPrepare(stmt, cx, on, root);
    nplApplyMethods(root, bestSwap, bestMethod);
    s.costOnce(&root);
    if (s.trace != 0) plDumpPlan(stmt, on, on->faArr, root, 0, 1);
    on->pPlan = root;
}
