// Access paths for one source: the cheapest table or index scan given the
// sources already bound, the matching of a block's factors to the key
// columns of an index, the index scan that delivers a required order, and
// the comparison of orders these use.
#include <cstring>

#include "sql/lx/lxsess.h"
#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "sql/pl/plan.h"
#include "ut/src/uterrno.h"

namespace {

// Widens the test in plPlanScan, so an index costing slightly more than the best so far still
// replaces it. Near ties go to the index, and between two such indexes to the later one.
constexpr float kNearTie = 0.0001f;

bool isCol(const qn_t* n) { return n != nullptr && n->nTyp == q_SC; }
const qnSc* col(const qn_t* n) { return static_cast<const qnSc*>(n); }
// A null node answers false, so keyKind can pass sides it has not filled in.
bool isColumn(const qn_t* n, int source, int c) {
    return isCol(n) && col(n)->source == source && col(n)->column == c;
}

// A value side fit for a key: no host parameter unless it is one itself.
bool paramOk(const qn_t* n) {
    if (n == nullptr) return true;
    if (n->nTyp == q_PARM) return true;
    return qtHasKind(n, q_PARM, nullptr) == 0;
}
bool listParamOk(const qn_t* n) {
    if (n == nullptr) return true;
    // A value that is no list is judged as one expression. In a list a single unfit member refuses
    // the whole, and a range member is tested at both ends.
    if (n->nTyp != q_VALLIST && n->nTyp != q_LIST) return paramOk(n);
    const auto* l = static_cast<const qnList*>(n);
    for (int i = 0; i < l->count && l->items != nullptr; ++i) {
        const qn_t* m = l->items[i];
        if (m != nullptr && m->nTyp == q_RANGE) {
            if (!paramOk(static_cast<const qnRange*>(m)->low) || !paramOk(static_cast<const qnRange*>(m)->high))
                return false;
        } else if (!paramOk(m)) {
            return false;
        }
    }
    return true;
}

int lowerUpper(int op, bool swapped) {
    const bool upper = op == q_LES || op == q_LEQ;
    const bool lower = op == q_GEQ || op == q_GRT;
    if (!upper && !lower) return 0;
    // A column on the right turns the bound round. For c < 5, upper is true and swapped false,
    // giving 3; for 5 < c both are true, giving 2.
    return (upper != swapped) ? 3 : 2;
}

// How factor f can bind key column c of the source: 1 equality, 2 lower
// bound, 3 upper bound, 5 IN list, 0 not at all.
int keyKind(const fa_t& f, int source, int c, const BitSet* avail) {
    const qn_t* e = f.faExp;
    if (e == nullptr) return 0;
    const int op = e->nTyp;
    const bool binary = op >= q_LES && op <= q_IN;
    // Nodes outside the binary operators leave both sides null, so no column matches and the
    // result is 0. IS NULL is the exception: its operand serves as the left side.
    const qn_t* l = binary ? static_cast<const qnOp*>(e)->left : nullptr;
    const qn_t* r = binary ? static_cast<const qnOp*>(e)->right : nullptr;
    if (op == q_ISNULL) l = static_cast<const qnUnary*>(e)->operand;
    switch (f.faTyp) {
    case FA_EQUI_JOIN:
    case FA_RANGE_JOIN:
        // A join factor may hold the key column on either side. The right-hand case asks
        // lowerUpper for the mirrored bound.
        if (isColumn(l, source, c)) return f.faTyp == FA_EQUI_JOIN ? 1 : lowerUpper(op, false);
        if (isColumn(r, source, c)) return f.faTyp == FA_EQUI_JOIN ? 1 : lowerUpper(op, true);
        return 0;
    case FA_EQUI_EXP:
    case FA_RANGE_EXP:
        if (!isColumn(l, source, c)) return 0;
        return f.faTyp == FA_EQUI_EXP ? 1 : lowerUpper(op, false);
    case FA_LEFT_COL:
    case FA_INLIST: {
        if (!isColumn(l, source, c)) return 0;
        // The value side must be bound without this source.
        int m = -1;
        while (bsNext(f.rsSrc, &m) >= 0)
            if (m == source || !bsTest(avail, m)) return 0;
        if (f.faTyp == FA_INLIST) return listParamOk(r) ? 5 : 0;
        if (!paramOk(r)) return 0;
        if (op == q_EQL) return 1;
        return lowerUpper(op, false);
    }
    default:
        return 0;
    }
}

// Takes n out of the set.
void dropMember(BitSet* set, int n) {
    if (set == nullptr || n < 0 || n >= bsLimit(set)) return;
    const std::uint32_t bit = std::uint32_t{1} << (n % 32);
    // In a complemented set a 1 bit means absent, so removal sets the bit instead of clearing it.
    // Member 37 is bit 5 of word 1.
    if (set->fCompl)
        bsWords(set)[n / 32] |= bit;
    else
        bsWords(set)[n / 32] &= ~bit;
}

void resetScan(pl_t* n, int source, int scTyp) {
    n->cs1 = n->cs2 = n->cs3 = n->nRows = 0.0f;
    n->scTyp = scTyp;
    n->plSrc = source;
    n->IND = 0;
    n->nEq = n->nFac = 0;
    n->plDir = 0;
    n->ixPages = 0;
    std::memset(n->ixCol, 0, sizeof n->ixCol);
    n->inPlan = nullptr;
}

// Step 5 of a scan: the factors the scanned rows can be filtered by.
void scanFilters(on_t* block, pl_t* node, const BitSet* avail, BitSet* work, BitSet* factors,
                 bool setMine) {
    bsClear(node->faSet);
    // On entry work holds what key matching left over, while factors is still the caller's full
    // set. With nothing left over the node claims that full set and the caller gets an empty one
    // back.
    if (bsCount(work) == 0) {
        if (setMine) bsCombine(node->myFactors, factors, BS_COPY);
        bsClear(factors);
        return;
    }
    int f = -1;
    while (bsNext(work, &f) >= 0) {
        if (f < 1 || f > block->nFac || block->faArr == nullptr) continue;
        const fa_t& fa = block->faArr[f];
        if (!bsIsSubset(avail, fa.fasSrc)) continue;
        bsAdd(node->faSet, f);
        // An equi-join factor uses the smaller of its two selectivities: 1000 rows with 0.1 and
        // 0.02 become 20.
        const float sel = fa.faTyp == FA_EQUI_JOIN ? (fa.lSel < fa.rSel ? fa.lSel : fa.rSel) : fa.lSel;
        node->nRows *= sel;
    }
    // Removal waits for this second loop, so the first one walks a set that does not change under
    // it.
    int g = -1;
    while (bsNext(node->faSet, &g) >= 0) dropMember(work, g);
    if (setMine) {
        // Mine: the caller's factors that nobody still has to evaluate.
        bsCombine(node->myFactors, factors, BS_COPY);
        int h = -1;
        while (bsNext(work, &h) >= 0) dropMember(node->myFactors, h);
    }
    // Example: of factors {1, 2, 3} the key bound 1, factor 2 can be tested now and 3 needs
    // another source. Then work arrives as {2, 3}, faSet becomes {2}, myFactors {1, 2} if setMine,
    // and the caller gets {3} back.
    bsCombine(factors, work, BS_COPY);
}

}  // namespace

int plExcluded(SCMD* stmt, int i) {
    if (stmt == nullptr || stmt->compileArea == nullptr) return 0;
    // The set holds 0-based index numbers; scans count indexes from 1.
    return bsTest(stmt->compileArea->bi.excludedIndexes, i - 1);
}

void plKeyOrder(const IndexDesc* x, int source, OrderDesc* d) {
    const int n = plIxNumCol(x);
    d->count = n;
    d->next = nullptr;
    for (int j = 0; j < n; ++j) {
        // The low seven bits are the column number and 0x80 marks a descending key: 0x83 is column
        // 3, descending.
        const int k = plIxKey(x, j);
        d->items[j] = OrderItem{source, static_cast<std::int16_t>(k & 0x7F),
                                static_cast<std::int16_t>((k & 0x80) != 0 ? PL_ORD_DESC : PL_ORD_ASC)};
    }
}

// Goes along the key columns until one has no equality; that column may still add a range or IN
// list, and later ones are not tried. Bound factors are taken out of factors, so callers pass a
// copy. For key (a, b, c) with a = 1, b > 5 and b < 9, nEq is 1, nFac is 3 and ixCol[1] to
// ixCol[3] hold these factors in that order.
void plMatchIndex(SCMD*, on_t* block, int source, const BitSet* avail, const TableDesc* t, const IndexDesc* x,
                  pl_t* node, BitSet* factors) {
    const int numCol = plIxNumCol(x);
    std::memset(node->ixCol, 0, sizeof node->ixCol);
    node->nEq = node->nFac = 0;
    bool all = true;
    for (int j = 1; j <= numCol; ++j) {
        const int c = plIxKey(x, j - 1) & 0x7F;
        float bestLo = 1e37f, bestHi = 1e37f;
        int state = 0, hiFactor = 0;
        bool eq = false;
        int f = -1;
        while (!eq && bsNext(factors, &f) >= 0) {
            if (f < 1 || f > block->nFac || block->faArr == nullptr) continue;
            const fa_t& fa = block->faArr[f];
            if (!bsIsSubset(avail, fa.fasSrc)) continue;
            switch (keyKind(fa, source, c, avail)) {
            case 1:
                // An equality overrides a bound noted earlier for this column. That bound's factor
                // is still in the set, so scanFilters can filter rows by it.
                node->ixCol[j] = f;
                dropMember(factors, f);
                eq = true;
                break;
            case 2:
                if (fa.lSel < bestLo) {
                    node->ixCol[j] = f;
                    bestLo = fa.lSel;
                }
                state = state == 3 ? 4 : 2;
                break;
            case 3:
                if (fa.lSel < bestHi) {
                    // The upper bound is held aside because ixCol[j] may already hold the lower
                    // one; its place is settled after the loop.
                    hiFactor = f;
                    bestHi = fa.lSel;
                }
                state = state == 2 ? 4 : 3;
                break;
            case 5:
                node->ixCol[j] = f;
                state = 5;
                break;
            default:
                break;
            }
        }
        if (eq) continue;
        all = false;
        auto drop = [&](int g) { dropMember(factors, g); };
        node->nEq = static_cast<std::int16_t>(j - 1);
        if (state == 0) {
            node->nFac = static_cast<std::int16_t>(j - 1);
        } else if (state == 2 || state == 5) {
            node->nFac = static_cast<std::int16_t>(j);
            drop(node->ixCol[j]);
        } else if (state == 3) {
            node->nFac = static_cast<std::int16_t>(j);
            node->ixCol[j] = hiFactor;
            drop(hiFactor);
        } else {
            // Two bounds on one column take two entries, lower then upper, so nFac counts factors
            // here and not key columns.
            node->nFac = static_cast<std::int16_t>(j + 1);
            node->ixCol[j + 1] = hiFactor;
            drop(node->ixCol[j]);
            drop(hiFactor);
        }
        break;
    }
    if (all) node->nEq = node->nFac = static_cast<std::int16_t>(numCol);
    plIndexCost(block, t, source, x, node);
}

void plPlanScan(SCMD* stmt, PlanContext* cx, on_t* block, int source, const BitSet* avail, pl_t** out,
                BitSet* factors) {
    pl_t* best = nullptr;
    plAlloc(stmt, cx, PL_SCAN, &best);
    resetScan(best, source, PL_SC_TABLE);
    best->oOrd = nullptr;
    // A table scan binds no key, so its leftover set starts as a copy of the caller's whole set.
    BitSet* work = bsCopy(stmt, factors);
    const SourceEntry* e = plSourceEntry(cx, source);
    if (e == nullptr) PL_FAIL(stmt, ERR_SQL_INTERNAL, source);
    if (e->kind == 0) {
        const pl_t* p = static_cast<const on_t*>(e->ptr)->pPlan;
        // A source of kind 0 is a block, whose plan supplies costs and row estimate. Without a
        // plan the zeros from resetScan stay.
        if (p != nullptr) {
            best->cs1 = p->cs1;
            best->cs2 = p->cs2;
            best->cs3 = p->cs3;
            best->nRows = p->nRows;
        }
        best->scTyp = PL_SC_LIST;
    } else {
        const auto* t = static_cast<const TableDesc*>(e->ptr);
        plTableCost(t, best);
        // Two nodes serve the whole loop: a winner swaps places with the old best, and the loser
        // is reused for the next index and freed at the end.
        pl_t* cand = nullptr;
        plAlloc(stmt, cx, PL_SCAN, &cand);
        resetScan(cand, source, PL_SC_INDEX);
        cand->oOrd = nullptr;
        const int nIx = plIndexCount(t);
        for (int i = 1; i <= nIx; ++i) {
            const IndexDesc* x = plIndex(t, i);
            if (plExcluded(stmt, i) || plIxNumCol(x) == 0) continue;
            // Matching takes factors out, so each index tried needs its own copy, or one index
            // would hide factors from the next.
            BitSet* copy = bsCopy(stmt, factors);
            cand->cs1 = cand->cs3 = 0.0f;
            cand->scTyp = PL_SC_INDEX;
            plMatchIndex(stmt, block, source, avail, t, x, cand, copy);
            // An index that binds none of its key columns here would be read
            // whole, and every row fetched through it: never fewer reads than
            // the table scan. Its constant cost without statistics would
            // otherwise undercut a table scan whose cost grows with the
            // tablespace. (An order it gives is the business of plIndexOrder.)
            if (cand->nFac == 0) continue;
            if (cand->cs2 + cand->cs3 < best->cs2 + best->cs3 + kNearTie) {
                cand->scTyp = PL_SC_INDEX;
                cand->IND = static_cast<std::int16_t>(i);
                cand->plDir = PL_ASC;
                // After a swap cand may be the former table scan, which has no order yet, or a
                // former index scan whose order can be refilled.
                if (cand->oOrd == nullptr) plOrdAlloc(stmt, cx, &cand->oOrd);
                plKeyOrder(x, source, cand->oOrd);
                // The leftover set must follow the winning index, as scanFilters filters by it
                // below.
                work = copy;
                pl_t* old = best;
                best = cand;
                cand = old;
            }
        }
        plFree(stmt, cx, cand);
    }
    scanFilters(block, best, avail, work, factors, true);
    bsAdd(best->srcSet, source);
    *out = best;
}

void plOrderMatch(SCMD*, OrderDesc* req, const OrderDesc* delivered, int mode, int* perm, int* match) {
    *match = 0;
    if (req == nullptr || req->count < 1) return;
    const int n = req->count > PL_MAX_ORDER ? PL_MAX_ORDER : req->count;
    // The delivered orders form a chain of alternatives and the first match wins. The guard ends
    // the walk even if the chain loops.
    for (int guard = 0; delivered != nullptr && guard <= PL_MAX_JOIN; delivered = delivered->next, ++guard) {
        // A longer order will do, since rows sorted by (a, b, c) are also sorted by (a, b); a
        // shorter one cannot.
        if (delivered->count < n) continue;
        int m = 1;
        if (mode == 2) {
            // Starting from the identity keeps the entries past n valid for plOrderPermute.
            if (perm != nullptr)
                for (int i = 0; i < PL_MAX_ORDER; ++i) perm[i] = i + 1;
            bool used[PL_MAX_ORDER] = {};
            for (int i = 0; i < n && m != 0; ++i) {
                const OrderItem& d = delivered->items[i];
                int k = 0;
                while (k < n && (used[k] || req->items[k].src != d.src || req->items[k].col != d.col)) ++k;
                if (k == n) {
                    m = 0;
                    break;
                }
                used[k] = true;
                // Direction is free in mode 2, so the request takes over the delivered one. This
                // changes the caller's req.
                req->items[k].dsc = d.dsc;
                // Entries count from 1: request (a, b) against delivered (b, a) gives {2, 1}.
                if (perm != nullptr) perm[i] = k + 1;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                const OrderItem& d = delivered->items[i];
                const OrderItem& r = req->items[i];
                if (d.src != r.src || d.col != r.col) {
                    m = 0;
                    break;
                }
                const bool same = d.dsc == r.dsc;
                if (i == 0) {
                    // The first column settles forward (1) or backward (2), and the rest must
                    // agree. Request (a ASC, b DESC) against (a DESC, b ASC) gives 2, against (a
                    // DESC, b DESC) 0.
                    m = same ? 1 : 2;
                } else if (same != (m == 1)) {
                    m = 0;
                    break;
                }
            }
        }
        *match = m;
        if (m != 0) return;
    }
}

void plOrderPermute(SCMD* stmt, int n, const int* perm, OrderDesc* order) {
    if (n > PL_MAX_ORDER) n = PL_MAX_ORDER;
    OrderItem old[PL_MAX_ORDER];
    // The items are rewritten in place, so they are read from a copy. With perm {2, 1}, (x, y)
    // becomes (y, x).
    std::memcpy(old, order->items, sizeof old);
    for (int i = 0; i < n; ++i) {
        const int p = perm[i];
        if (p < 1 || p > PL_MAX_ORDER) PL_FAIL(stmt, ERR_SQL_INTERNAL, p);
        order->items[i] = old[p - 1];
    }
}

void plIndexOrder(SCMD* stmt, PlanContext* cx, on_t* block, OrderDesc* req, const BitSet* avail, int* perm,
                  int mode, int* found, BitSet* factors, pl_t** out) {
    *found = 0;
    *out = nullptr;
    if (req == nullptr || req->count < 1) PL_FAIL(stmt, ERR_SQL_INTERNAL, 0);
    // The first item's source stands for the whole request. An item of another source finds no
    // partner, because plKeyOrder labels the key columns with s.
    const int s = req->items[0].src;
    const TableDesc* t = plSourceTable(cx, s);
    if (t == nullptr) return;
    pl_t* best = nullptr;
    pl_t* cand = nullptr;
    plAlloc(stmt, cx, PL_SCAN, &best);
    resetScan(best, s, PL_SC_INDEX);
    best->cs2 = 1e37f;
    best->oOrd = nullptr;
    plAlloc(stmt, cx, PL_SCAN, &cand);
    resetScan(cand, s, PL_SC_INDEX);
    cand->oOrd = nullptr;
    BitSet* work = bsCopy(stmt, factors);
    OrderDesc* keys = nullptr;
    plOrdAlloc(stmt, cx, &keys);
    int tmp[PL_MAX_ORDER];
    const int nIx = plIndexCount(t);
    for (int i = 1; i <= nIx; ++i) {
        const IndexDesc* x = plIndex(t, i);
        const int numCol = plIxNumCol(x);
        if (numCol == 0 || numCol < req->count || plExcluded(stmt, i)) continue;
        plKeyOrder(x, s, keys);
        int match = 0;
        // The permutation goes to tmp first, so that perm ends up describing the winning index and
        // not the last one that matched.
        plOrderMatch(stmt, req, keys, mode, tmp, &match);
        if (match == 0) continue;
        *found = 1;
        BitSet* copy = bsCopy(stmt, factors);
        cand->cs1 = cand->cs3 = 0.0f;
        plMatchIndex(stmt, block, s, avail, t, x, cand, copy);
        // Unlike plPlanScan, this keeps an index that binds no key column, as it is wanted for its
        // order. There is no tie margin, so at equal cost the earlier index stays.
        if (cand->cs2 + cand->cs3 < best->cs2 + best->cs3) {
            // Copies PL_MAX_ORDER entries whatever the length of the request, so the caller's
            // array needs that room.
            if (perm != nullptr) std::memcpy(perm, tmp, sizeof tmp);
            cand->IND = static_cast<std::int16_t>(i);
            cand->scTyp = PL_SC_INDEX;
            cand->plDir = match == 2 ? PL_DESC : PL_ASC;
            work = copy;
            if (cand->oOrd == nullptr) plOrdAlloc(stmt, cx, &cand->oOrd);
            plKeyOrder(x, s, cand->oOrd);
            // A backward scan inverts the key directions: with scanDesc 1 a dsc of 0 becomes 1 and
            // 1 becomes 0; with scanDesc 0 they stay as they are.
            const int scanDesc = cand->plDir == PL_DESC ? 1 : 0;
            for (int j = 0; j < cand->oOrd->count; ++j)
                cand->oOrd->items[j].dsc = static_cast<std::int16_t>(cand->oOrd->items[j].dsc != scanDesc ? 1 : 0);
            pl_t* old = best;
            best = cand;
            cand = old;
        }
    }
    plFree(stmt, cx, cand);
    plOrdFree(stmt, cx, keys);
    // No index fits: *out stays null, and factors is unchanged because matching worked on copies.
    if (*found == 0) {
        plFree(stmt, cx, best);
        return;
    }
    scanFilters(block, best, avail, work, factors, false);
    bsAdd(best->srcSet, s);
    *out = best;
}
