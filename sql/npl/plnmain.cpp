// Costing a join tree of the alternative planner bottom-up: the access path
// of every scan whose path is open, the variants of each nested loop (the
// inner input probed with the join predicates or materialised), the merge
// keys each sort-merge join can take from its inputs' orders, and the sorts
// a required order costs; then the resets between the variants of a search.
#include <cstring>
#include <utility>

#include "sql/npl/npl.h"
#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "ut/src/uterrno.h"

namespace {

// Costs a plan tree by recursion: nplCost dispatches on the node type, costs the inputs first and
// then writes figures, row count and delivered order (oOrd) into the node. A parent passes its
// wish down in reqOrd, and a node whose own order does not meet it puts a sort on top, marked by
// wrap. Variants are tried on clones and the loser is dropped, so a join may replace itself
// through the reference it was given. The work counter is shared by the whole file and grows until
// nplResetWork clears it. Between variants, the swap and method masks are applied to the same tree
// and its old costs are reset.
constexpr int kIdent[PL_MAX_ORDER] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr float kMergeBuffer = 16.0f;

// Costings of the block being planned. Asking an input for an order costs
// its subtree again, and the optional variants (a join over a left input
// asked for the order, merge keys in the required order) do too, which
// multiplies the work at every level of a deep tree. Past this budget the
// variants are left out and an input asked for an order is sorted as it
// stands: the plans stay valid, only perhaps dearer.
long costWork = 0;
constexpr long kWorkBudget = 20000;

bool hasReq(const pl_t* n) { return n->reqOrd != nullptr && n->reqOrd->count > 0; }

// The node's output sorted into its required order.
void addSort(SCMD* stmt, PlanContext* cx, pl_t* n) {
    // The input has to be read completely before the first sorted row comes out, so its cs1 and
    // cs2 both move into cs1. This line must run before cs2 is overwritten with the pages of the
    // sorted result. With cs1 5, cs2 20 and a sort cost of 30, cs1 becomes 55.
    n->cs1 = nplSortCost(cx, n->colList, n->nRows) + n->cs1 + n->cs2;
    n->cs2 = nplPages(cx, n->colList, n->nRows, 1.0f);
    n->wrap = 3;
    nplOrdDrop(cx, &n->oOrd);
    n->oOrd = nplOrdDup(stmt, cx, n->reqOrd);
}

const TableDesc* tableOf(SCMD* stmt, PlanContext* cx, const pl_t* n) {
    const TableDesc* t = plSourceTable(cx, n->plSrc);
    if (t == nullptr) PL_FAIL(stmt, ERR_SQL_INTERNAL, n->plSrc);
    return t;
}

// Assumes no order from a table scan: any old oOrd is dropped, so a non-empty requirement leads
// straight to a sort. The sort is added last because its cost depends on the row count after
// inSel.
void nplTableScan(SCMD* stmt, PlanContext* cx, pl_t* n) {
    n->cs1 = 0.0f;
    plTableCost(tableOf(stmt, cx, n), n);
    n->nRows *= n->inSel;
    n->wrap = 0;
    nplOrdDrop(cx, &n->oOrd);
    if (hasReq(n)) addSort(stmt, cx, n);
}

// The rows of a nested block, read as its own plan gives them.
void nplListScan(SCMD* stmt, PlanContext* cx, pl_t* n) {
    const SourceEntry* e = plSourceEntry(cx, n->plSrc);
    if (e == nullptr || e->kind != 0) PL_FAIL(stmt, ERR_SQL_INTERNAL, n->plSrc);
    const pl_t* p = static_cast<const on_t*>(e->ptr)->pPlan;
    n->scTyp = PL_SC_LIST;
    // A block without a plan counts as free and empty. Otherwise its figures are taken over
    // unchanged and inSel reduces just the rows.
    n->cs1 = p != nullptr ? p->cs1 : 0.0f;
    n->cs2 = p != nullptr ? p->cs2 : 0.0f;
    n->cs3 = p != nullptr ? p->cs3 : 0.0f;
    n->nRows = (p != nullptr ? p->nRows : 0.0f) * n->inSel;
    n->wrap = 0;
    nplOrdDrop(cx, &n->oOrd);
    if (hasReq(n)) addSort(stmt, cx, n);
}

// Turns the directions round in place. Items marked PL_ORD_ANY stay as they are, since they hold
// for either reading direction.
void flip(OrderDesc* d) {
    for (int i = 0; d != nullptr && i < d->count; ++i)
        if (d->items[i].dsc != PL_ORD_ANY)
            d->items[i].dsc = static_cast<std::int16_t>(d->items[i].dsc == PL_ORD_ASC ? PL_ORD_DESC : PL_ORD_ASC);
}

void nplIndexScan(SCMD* stmt, PlanContext* cx, on_t* block, pl_t* n) {
    const TableDesc* t = tableOf(stmt, cx, n);
    // IND counts from 0 while plIndex counts from 1, so IND 0 fetches index 1. nplChooseScan
    // stores its loop variable in the same zero-based form.
    const IndexDesc* x = plIndex(t, n->IND + 1);
    if (x == nullptr || plIxNumCol(x) == 0) PL_FAIL(stmt, ERR_SQL_INTERNAL, n->IND);
    nplIndexCost(block, t, n->plSrc, x, n);
    n->nRows *= n->inSel;
    n->wrap = 0;
    nplOrdDrop(cx, &n->oOrd);
    nplOrdAlloc(stmt, cx, &n->oOrd);
    plKeyOrder(x, n->plSrc, n->oOrd);
    n->plDir = PL_ASC;
    if (!hasReq(n)) return;
    // Three outcomes: 1 means the index order already fits, -1 that it fits when reversed
    // throughout, and anything else costs a sort. For a required x ascending, an index on x
    // descending gives -1 and is read backwards without a sort.
    const int m = ordMeets(block, n->oOrd, n->reqOrd);
    if (m == -1) {
        // Read backwards the index gives the order; the delivered order says so.
        n->plDir = PL_DESC;
        flip(n->oOrd);
    } else if (m != 1) {
        addSort(stmt, cx, n);
    }
}

// Costs the table scan first as the plan to beat, then lets each usable index overwrite the same
// node in turn. The best state so far is kept as a plain struct copy, so the oOrd pointer has one
// owner at a time: either best or the node.
void nplChooseScan(SCMD* stmt, PlanContext* cx, on_t* block, pl_t* n) {
    const SourceEntry* e = plSourceEntry(cx, n->plSrc);
    if (e == nullptr) PL_FAIL(stmt, ERR_SQL_INTERNAL, n->plSrc);
    if (e->kind == 0) {
        nplListScan(stmt, cx, n);
        return;
    }
    n->scTyp = PL_SC_TABLE;
    n->IND = 0;
    nplTableScan(stmt, cx, n);
    pl_t best = *n;
    const TableDesc* t = static_cast<const TableDesc*>(e->ptr);
    for (int i = 0; i < plIndexCount(t); ++i) {
        // The indexes an updating statement changes are never scanned: the
        // update would meet its rows again.
        if (plExcluded(stmt, i + 1) || plIxNumCol(plIndex(t, i + 1)) == 0) continue;
        // After the copy, best holds this pointer. Without clearing it here, nplIndexScan would
        // drop the order that best still needs.
        n->oOrd = nullptr;
        n->scTyp = PL_SC_INDEX;
        n->IND = static_cast<std::int16_t>(i);
        nplIndexScan(stmt, cx, block, n);
        // The small margin lets an index win a tie against the table scan, and a later index win
        // against an earlier one. The loser's order is released in both branches.
        if (nplTotal(n) < nplTotal(&best) + 0.0001f) {
            nplOrdDrop(cx, &best.oOrd);
            best = *n;
        } else {
            nplOrdDrop(cx, &n->oOrd);
        }
    }
    *n = best;
}

// Materialised: read once into a temporary result, then read from there.
struct Figures {
    float cs1, cs2, cs3;
};
// Producing the input becomes a one-time cost in cs1, and cs2 becomes the pages of one pass over
// the stored result. An input with cs1 10 and cs2 40 that fills 3 pages gives cs1 50 and cs2 3, so
// a repeated read costs 3 pages instead of 40.
Figures temp(PlanContext* cx, const pl_t* p) {
    return {p->cs1 + p->cs2, nplPages(cx, p->colList, p->nRows, 1.0f), NPL_TEMP_CPU};
}
Figures of(const pl_t* p) { return {p->cs1, p->cs2, p->cs3}; }
float sum(const Figures& f) { return f.cs1 + f.cs2 + f.cs3; }

// Makes an input deliver keys[seq[i]] in direction dir[i]. Within the budget the subtree is reset
// and costed afresh under the new requirement; past it, the existing figures stay and at most a
// sort is added. Costing may replace the node behind ref, so callers must read the child pointer
// again afterwards.
void askOrder(SCMD* stmt, PlanContext* cx, on_t* block, pl_t** ref, const OrderDesc* keys, const int* seq,
              const int* dir, int n) {
    const bool full = costWork <= kWorkBudget;
    if (full)
        nplResetCosts(stmt, cx, *ref);
    else
        nplOrdDrop(cx, &(*ref)->reqOrd);
    // Must follow the reset, which drops reqOrd along with the costs.
    nplOrdAlloc(stmt, cx, &(*ref)->reqOrd);
    OrderDesc* r = (*ref)->reqOrd;
    r->count = n;
    r->next = nullptr;
    for (int i = 0; i < n; ++i) {
        r->items[i] = keys->items[seq[i]];
        r->items[i].dsc = static_cast<std::int16_t>(dir[i]);
    }
    if (full) {
        nplCost(stmt, cx, block, ref);
        return;
    }
    pl_t* x = *ref;
    if (ordMeets(block, x->oOrd, r) == 1) return;
    // The cost of a sort is worked out from the columns and the row count, not from the keys, so
    // just the order is exchanged. Adding another sort would charge for it twice.
    if (x->wrap == 3) {
        // Already sorted for another order: the same sort gives this one.
        nplOrdDrop(cx, &x->oOrd);
        x->oOrd = nplOrdDup(stmt, cx, r);
    } else {
        addSort(stmt, cx, x);
    }
}

// True when the left input holds the source of each required column, the condition for asking that
// input for the order. The caller must have checked that reqOrd is set.
bool fromLeft(const pl_t* join) {
    for (int i = 0; i < join->reqOrd->count; ++i)
        if (!bsTest(join->left->srcSet, join->reqOrd->items[i].src)) return false;
    return true;
}

// Costs both inputs, compares up to four ways of running the loop and writes the cheapest into the
// node. With leftOrdered set, the caller has already placed a requirement on the left input, which
// must survive; the flag also stops the function from calling itself a second time.
void nplNestedCost(SCMD* stmt, PlanContext* cx, on_t* block, pl_t** ref, bool leftOrdered) {
    pl_t* node = *ref;
    if (!leftOrdered) nplOrdDrop(cx, &node->left->reqOrd);
    // The result takes over the order of the left input alone, so an order on the right one would
    // be paid for without use.
    nplOrdDrop(cx, &node->right->reqOrd);
    nplCost(stmt, cx, block, &node->left);
    nplCost(stmt, cx, block, &node->right);
    // Read after costing, because nplCost may have put a different node in either place.
    pl_t* L = node->left;
    pl_t* R = node->right;
    const Figures l = of(L), tl = temp(cx, L), tr = temp(cx, R);
    pl_t* probe = nullptr;
    if (R->pType == PL_SCAN) {
        // The inner scan again, with the join predicates as its keys and filters.
        probe = nplClone(stmt, cx, R);
        nplResetCosts(stmt, cx, probe);
        // The reset empties faSet, so the join predicates have to be put in after it and before
        // the probe is costed.
        bsCombine(probe->faSet, node->keyFactors, BS_COPY);
        nplCost(stmt, cx, block, &probe);
    }
    const float m = L->nRows;
    // Variants 0 and 1 read a materialised right input, 2 and 3 probe it; the odd ones also
    // materialise the left input. Work on the right side is repeated for each of the m left rows.
    // With m 100, 2 pages per right pass and 10 for the left input, the reads are 210 in total and
    // 12 for a single pass.
    Figures v[4];
    int nv = 2;
    v[0] = {l.cs1 + tr.cs1, plBufferedReads(m * tr.cs2 + l.cs2, l.cs2 + tr.cs2, kMergeBuffer), m * tr.cs3 + l.cs3};
    v[1] = {tl.cs1 + tr.cs1, plBufferedReads(m * tr.cs2 + tl.cs2, tl.cs2 + tr.cs2, kMergeBuffer), m * tr.cs3 + tl.cs3};
    if (probe != nullptr) {
        const Figures p = of(probe);
        v[2] = {p.cs1 + l.cs1, plBufferedReads(p.cs2 * m + l.cs2, p.cs2 + l.cs2, kMergeBuffer), p.cs3 * m + l.cs3};
        v[3] = {p.cs1 + tl.cs1, plBufferedReads(p.cs2 * m + tl.cs2, p.cs2 + tl.cs2, kMergeBuffer), p.cs3 * m + tl.cs3};
        nv = 4;
    }
    int best = 0;
    // The strict comparison keeps the lower number on a tie, so the left input is not materialised
    // without a gain.
    for (int k = 1; k < nv; ++k)
        if (sum(v[k]) < sum(v[best])) best = k;
    if (best == 1 || best == 3) {
        L->wrap = 4;
        L->cs1 = tl.cs1;
        L->cs2 = tl.cs2;
        L->cs3 = tl.cs3;
    }
    // Exactly one right input survives: either R with the figures of its temporary result, or the
    // probe in its place. The other tree is dropped here, and R must point to the survivor because
    // the row count below reads it.
    if (best <= 1) {
        R->wrap = 4;
        R->cs1 = tr.cs1;
        R->cs2 = tr.cs2;
        R->cs3 = tr.cs3;
        nplDropTree(stmt, cx, probe);
    } else {
        nplDropTree(stmt, cx, R);
        node->right = R = probe;
    }
    node->cs1 = v[best].cs1;
    node->cs2 = v[best].cs2;
    node->cs3 = v[best].cs3;
    // The probe's row count already reflects the join predicates, so applying inSel again would
    // count them twice. With m 100, inSel 0.01 and 50 right rows, the materialised form gives 50
    // rows; a probe returning 0.5 rows per left row gives 50 as well.
    node->nRows = (best <= 1 ? node->inSel : 1.0f) * m * R->nRows;
    node->wrap = 0;
    nplOrdDrop(cx, &node->oOrd);
    node->oOrd = nplOrdDup(stmt, cx, L->oOrd);
    if (!hasReq(node)) return;
    if (ordMeets(block, node->oOrd, node->reqOrd) != 1) addSort(stmt, cx, node);
    // The node is a complete plan by now, sorted on top if needed, so stopping here is valid. The
    // variant is worth trying when the left input can supply all the required columns and budget
    // is left.
    if (leftOrdered || !fromLeft(node) || costWork > kWorkBudget) return;
    // The same join over a left input that delivers the order itself.
    pl_t* copy = nplClone(stmt, cx, node);
    // Clears the requirements in the copy as well, which is why they are set again on the join and
    // on its left input afterwards.
    nplResetCosts(stmt, cx, copy);
    copy->reqOrd = nplOrdDup(stmt, cx, node->reqOrd);
    copy->left->reqOrd = nplOrdDup(stmt, cx, node->reqOrd);
    nplNestedCost(stmt, cx, block, &copy, true);
    // On a tie the copy with the ordered left input wins. The losing tree is dropped whole, and
    // the caller sees the winner through ref.
    if (nplTotal(node) < nplTotal(copy)) {
        nplDropTree(stmt, cx, copy);
    } else {
        nplDropTree(stmt, cx, node);
        *ref = copy;
    }
}

// The leading merge keys that an order delivers: key pair numbers and
// their directions.
int keyPrefix(const on_t* block, const OrderDesc* order, const OrderDesc* keys, int* seq, int* dir) {
    if (order == nullptr || keys == nullptr) return 0;
    bool used[PL_MAX_ORDER] = {};
    int n = 0;
    for (int p = 0; p < order->count && n < keys->count; ++p) {
        int k = -1;
        for (int i = 0; i < keys->count && k < 0; ++i)
            if (!used[i] && ordEquivalent(block, keys->items[i], order->items[p])) k = i;
        if (k < 0) break;
        used[k] = true;
        seq[n] = k;
        dir[n] = order->items[p].dsc == PL_ORD_DESC ? PL_ORD_DESC : PL_ORD_ASC;
        ++n;
    }
    return n;
}

// Rearranges both key lists by the same seq, so that position i still names the two sides of one
// equality, and cuts them to n pairs. Afterwards the old seq no longer fits the lists, which is
// why callers go on with kIdent.
void rekey(pl_t* node, const int* seq, const int* dir, int n) {
    // Copies are needed because the lists are overwritten while they are being read: with seq 1, 0
    // the first assignment would destroy the pair needed by the second.
    OrderDesc l = *node->lKeys, r = *node->rKeys;
    for (int i = 0; i < n; ++i) {
        node->lKeys->items[i] = l.items[seq[i]];
        node->rKeys->items[i] = r.items[seq[i]];
        node->lKeys->items[i].dsc = node->rKeys->items[i].dsc = static_cast<std::int16_t>(dir[i]);
    }
    node->lKeys->count = node->rKeys->count = n;
}

// Derives the join's figures from the inputs as they stand, so it must run after the last askOrder
// on them. It also clears wrap and takes the left input's order, which discards an earlier sort on
// top.
void mergeFigures(SCMD* stmt, PlanContext* cx, pl_t* node) {
    const pl_t* L = node->left;
    const pl_t* R = node->right;
    node->nRows = node->inSel * L->nRows * R->nRows;
    node->cs1 = L->cs1 + L->cs2 + R->cs1 + R->cs2;
    node->cs2 = nplPages(cx, node->colList, node->nRows, 1.0f);
    node->cs3 = L->cs3 + R->cs3;
    node->wrap = 0;
    nplOrdDrop(cx, &node->oOrd);
    node->oOrd = nplOrdDup(stmt, cx, L->oOrd);
}

// The key pairs in the order the requirement names them (then the rest);
// 0 when some required column is not a merge key.
int arrange(const on_t* block, const pl_t* node, int* seq, int* dir) {
    const OrderDesc* req = node->reqOrd;
    const int n = node->lKeys->count;
    if (req->count > n) return 0;
    bool used[PL_MAX_ORDER] = {};
    for (int i = 0; i < req->count; ++i) {
        int k = -1;
        for (int j = 0; j < n && k < 0; ++j)
            if (!used[j] && (ordEquivalent(block, node->lKeys->items[j], req->items[i]) ||
                             ordEquivalent(block, node->rKeys->items[j], req->items[i])))
                k = j;
        if (k < 0) return 0;
        used[k] = true;
        seq[i] = k;
        dir[i] = req->items[i].dsc == PL_ORD_DESC ? PL_ORD_DESC : PL_ORD_ASC;
    }
    int m = req->count;
    for (int j = 0; j < n; ++j)
        if (!used[j]) {
            seq[m] = j;
            dir[m++] = PL_ORD_ASC;
        }
    return m;
}

// Settles the merge keys from what the inputs already deliver, asks an input for an order where it
// falls short, and then computes the join. If a required order is still missing, a sort on top
// competes with sorting both inputs for it.
void nplMergeCost(SCMD* stmt, PlanContext* cx, on_t* block, pl_t** ref) {
    pl_t* node = *ref;
    if (node->lKeys == nullptr || node->rKeys == nullptr || node->lKeys->count < 1) PL_FAIL(stmt, ERR_SQL_INTERNAL);
    nplCost(stmt, cx, block, &node->left);
    nplCost(stmt, cx, block, &node->right);
    int sl[PL_MAX_ORDER], dl[PL_MAX_ORDER], sr[PL_MAX_ORDER], dr[PL_MAX_ORDER];
    const int nl = keyPrefix(block, node->left->oOrd, node->lKeys, sl, dl);
    const int nr = keyPrefix(block, node->right->oOrd, node->rKeys, sr, dr);
    if (nl > 0 && nr > 0) {
        // Finds how far both inputs agree on the same key pairs in the same places. With sl 1, 0
        // and sr 1, 2 one pair is shared, so the merge runs on pair 1 and neither input needs a
        // new key order.
        int c = 0;
        while (c < nl && c < nr && sl[c] == sr[c]) ++c;
        if (c > 0) {
            bool same = true;
            for (int i = 0; i < c; ++i) same = same && dl[i] == dr[i];
            rekey(node, sl, dl, c);
            // The keys agree but some direction differs, and a merge needs both sides to run the
            // same way. The right input is asked for the left one's directions.
            if (!same) {
                askOrder(stmt, cx, block, &node->right, node->rKeys, kIdent, dl, c);
            }
        } else if (node->right->nRows > node->left->nRows) {
            // Both inputs are ordered but on different first keys, so one must give way. The input
            // with more rows keeps its order and the smaller one is asked to follow; equal row
            // counts keep the left order.
            rekey(node, sr, dr, nr);
            askOrder(stmt, cx, block, &node->left, node->lKeys, kIdent, dr, nr);
        } else {
            rekey(node, sl, dl, nl);
            askOrder(stmt, cx, block, &node->right, node->rKeys, kIdent, dl, nl);
        }
    } else if (nl > 0 || nr > 0) {
        const bool left = nl > 0;
        // One side is ordered: its usable prefix becomes the merge keys, and the other side is
        // asked for the same sequence and directions.
        rekey(node, left ? sl : sr, left ? dl : dr, left ? nl : nr);
        if (left)
            askOrder(stmt, cx, block, &node->right, node->rKeys, kIdent, dl, nl);
        else
            askOrder(stmt, cx, block, &node->left, node->lKeys, kIdent, dr, nr);
    } else {
        // Neither input is ordered: the single key pair whose two sorts cost least.
        int best = 0;
        float bestSum = 0.0f;
        const int asc[1] = {PL_ORD_ASC};
        // Each trial changes the orders and costs of both inputs in place. The key lists stay
        // untouched until a winner is known, because k indexes the original pairs.
        for (int k = 0; k < node->lKeys->count; ++k) {
            const int one[1] = {k};
            askOrder(stmt, cx, block, &node->left, node->lKeys, one, asc, 1);
            askOrder(stmt, cx, block, &node->right, node->rKeys, one, asc, 1);
            const float s = nplTotal(node->left) + nplTotal(node->right);
            if (k == 0 || s < bestSum) {
                best = k;
                bestSum = s;
            }
        }
        const int one[1] = {best};
        // The inputs still stand as the last trial left them. With 3 pairs and best 2 nothing
        // needs redoing; with best 0 both must be asked again for that key.
        if (best != node->lKeys->count - 1) {
            askOrder(stmt, cx, block, &node->left, node->lKeys, one, asc, 1);
            askOrder(stmt, cx, block, &node->right, node->rKeys, one, asc, 1);
        }
        rekey(node, one, asc, 1);
    }
    mergeFigures(stmt, cx, node);
    if (hasReq(node) && ordMeets(block, node->oOrd, node->reqOrd) != 1) {
        node->cs1 += node->cs2;
        node->cs2 = nplSortCost(cx, node->colList, node->nRows);
        node->wrap = 3;
        nplOrdDrop(cx, &node->oOrd);
        node->oOrd = nplOrdDup(stmt, cx, node->reqOrd);
        int seq[PL_MAX_ORDER], dir[PL_MAX_ORDER];
        // Works on the pairs that rekey kept above, so a key cut off there can no longer serve the
        // required order.
        const int n = arrange(block, node, seq, dir);
        if (n > 0 && costWork <= kWorkBudget) {
            // Both inputs sorted on the keys in the required order: no sort on top.
            pl_t* copy = nplClone(stmt, cx, node);
            rekey(copy, seq, dir, n);
            askOrder(stmt, cx, block, &copy->left, copy->lKeys, kIdent, dir, n);
            askOrder(stmt, cx, block, &copy->right, copy->rKeys, kIdent, dir, n);
            mergeFigures(stmt, cx, copy);
            // The copy has to deliver the required order by itself and be strictly cheaper than
            // the join with the sort on top. Otherwise that join stays.
            if (ordMeets(block, copy->oOrd, copy->reqOrd) == 1 && nplTotal(copy) < nplTotal(node)) {
                nplDropTree(stmt, cx, node);
                *ref = node = copy;
            } else {
                nplDropTree(stmt, cx, copy);
            }
        }
    }
    // Collected last, from the node that won and its final key lists, so that mjSet names the
    // predicates the merge itself uses. Those whose pair was cut off are left out.
    bsClear(node->mjSet);
    int f = -1;
    while (bsNext(node->keyFactors, &f) >= 0) {
        if (f < 1 || f > block->nFac || block->faArr[f].faTyp != FA_EQUI_JOIN) continue;
        const qn_t* e = block->faArr[f].faExp;
        if (e == nullptr || !qtIsBinOp(e->nTyp)) continue;
        const auto* op = static_cast<const qnOp*>(e);
        if (op->left == nullptr || op->right == nullptr || op->left->nTyp != q_SC || op->right->nTyp != q_SC) continue;
        const auto* a = static_cast<const qnSc*>(op->left);
        const auto* b = static_cast<const qnSc*>(op->right);
        for (int i = 0; i < node->lKeys->count; ++i) {
            const OrderItem& l = node->lKeys->items[i];
            const OrderItem& r = node->rKeys->items[i];
            // The predicate may be written in either direction, a = b or b = a, so both
            // assignments to the left and right keys are tried.
            const bool ab = l.src == a->source && l.col == a->column && r.src == b->source && r.col == b->column;
            const bool ba = l.src == b->source && l.col == b->column && r.src == a->source && r.col == a->column;
            if (ab || ba) bsAdd(node->mjSet, f);
        }
    }
}

}  // namespace

// Costs the subtree behind ref and may replace the node there, so pointers to it taken before the
// call must not be used afterwards. A scan with fixed 0 chooses its own access path, while another
// value keeps the scan type already set. Sorts and temporary results appear here as wrap on a
// node; separate nodes for them are refused.
void nplCost(SCMD* stmt, PlanContext* cx, on_t* block, pl_t** ref) {
    pl_t* n = ref != nullptr ? *ref : nullptr;
    if (n == nullptr) PL_FAIL(stmt, ERR_SQL_INTERNAL);
    ++costWork;
    if (n->pType == PL_SCAN) {
        if (n->fixed == 0) nplChooseScan(stmt, cx, block, n);
        else if (n->scTyp == PL_SC_TABLE) nplTableScan(stmt, cx, n);
        else if (n->scTyp == PL_SC_INDEX) nplIndexScan(stmt, cx, block, n);
        else PL_FAIL(stmt, ERR_SQL_INTERNAL, n->scTyp);
    } else if (n->pType == PL_JOIN) {
        if (n->left == nullptr || n->right == nullptr) PL_FAIL(stmt, ERR_SQL_INTERNAL);
        if (n->joTyp == PL_NESTED_LOOP) nplNestedCost(stmt, cx, block, ref, false);
        else if (n->joTyp == PL_SORT_MERGE) nplMergeCost(stmt, cx, block, ref);
        else PL_FAIL(stmt, ERR_SQL_INTERNAL, n->joTyp);
    } else {
        PL_FAIL(stmt, ERR_SQL_INTERNAL, n->pType);
    }
}

// The counter is not cleared by nplCost, so without this call the work of earlier costings counts
// against the budget of the next one.
void nplResetWork() { costWork = 0; }

// Clears what costing wrote, including both orders, so a caller that wants an order must set
// reqOrd afterwards. Column lists, source sets, join methods and merge keys stay. It recurses to
// the left and loops to the right; the depth limit ends that loop.
void nplResetCosts(SCMD* stmt, PlanContext* cx, pl_t* n) {
    for (int depth = 0; n != nullptr && depth <= 2 * ON_SOURCE_SLOTS; ++depth) {
        n->cs1 = n->cs2 = n->cs3 = n->nRows = 0.0f;
        n->wrap = 0;
        nplOrdDrop(cx, &n->reqOrd);
        nplOrdDrop(cx, &n->oOrd);
        if (n->pType == PL_SCAN) {
            bsClear(n->faSet);
            // A scan with fixed 2 keeps its index and scan type through the reset.
            if (n->fixed != 2) {
                n->IND = 0;
                n->scTyp = 0;
            }
            n->nEq = n->nFac = 0;
            std::memset(n->ixCol, 0, sizeof n->ixCol);
            return;
        }
        if (n->pType == PL_JOIN) {
            bsClear(n->mjSet);
            nplResetCosts(stmt, cx, n->left);
            n = n->right;
        } else {
            n = n->inPlan;
        }
    }
}

// Goes further than nplResetCosts and also releases what describes the nodes: source sets, column
// lists and merge keys. These must be built again before costing, as a merge join without keys
// fails.
void nplResetAll(SCMD* stmt, PlanContext* cx, pl_t* n) {
    if (n == nullptr) return;
    nplResetCosts(stmt, cx, n);
    bsClear(n->srcSet);
    nplListFree(cx, n->colList);
    n->colList = nullptr;
    if (n->pType == PL_JOIN) {
        nplOrdDrop(cx, &n->lKeys);
        nplOrdDrop(cx, &n->rKeys);
        if (n->fixed != 2) n->joTyp = PL_NESTED_LOOP;
        nplResetAll(stmt, cx, n->left);
        nplResetAll(stmt, cx, n->right);
    } else if (n->pType == PL_SORT || n->pType == PL_TEMP) {
        nplResetAll(stmt, cx, n->inPlan);
    }
}

// Changes the tree from the input orders of one mask to those of another, swapping just where the
// two differ. From 01 to 11 the difference is 10, so a join with swapBit 1 swaps and one with
// swapBit 0 stays. previous must be the mask the tree currently stands in, or joins end up the
// wrong way round.
void nplApplySwaps(pl_t* n, int previous, int mask) {
    if (n == nullptr) return;
    if (n->pType == PL_JOIN) {
        if (n->fixed != 2 && n->swapBit >= 0 && n->swapBit < 31 &&
            (((previous ^ mask) >> n->swapBit) & 1) != 0)
            std::swap(n->left, n->right);
        nplApplySwaps(n->left, previous, mask);
        nplApplySwaps(n->right, previous, mask);
    } else if (n->pType == PL_SORT || n->pType == PL_TEMP) {
        nplApplySwaps(n->inPlan, previous, mask);
    }
}

// Sets the method of each join with fixed 0 from its bit and reports whether the combination is to
// be skipped. With both bits at 0, swapMask 1 and methodMask 1 ask for a merge join over swapped
// inputs and give ERR_ABORT_SQL_CMD. The walk continues after that, so the methods below are still
// set.
int nplApplyMethods(pl_t* n, int swapMask, int methodMask) {
    if (n == nullptr) return 0;
    int rc = 0;
    if (n->pType == PL_JOIN) {
        if (n->fixed == 0) {
            const bool merge = n->mtdBit >= 0 && n->mtdBit < 31 && ((methodMask >> n->mtdBit) & 1) != 0;
            n->joTyp = merge ? PL_SORT_MERGE : PL_NESTED_LOOP;
            if (merge && n->swapBit >= 0 && n->swapBit < 31 && ((swapMask >> n->swapBit) & 1) != 0)
                rc = ERR_ABORT_SQL_CMD;
        }
        const int a = nplApplyMethods(n->left, swapMask, methodMask);
        const int b = nplApplyMethods(n->right, swapMask, methodMask);
        if (rc == 0) rc = a != 0 ? a : b;
    } else if (n->pType == PL_SORT || n->pType == PL_TEMP) {
        rc = nplApplyMethods(n->inPlan, swapMask, methodMask);
    }
    return rc;
}
