// Subquery generation: the sites of a condition's subqueries, one executor
// tree per subquery, the correlation references they read from the outer
// row, the rewrite of each site into a read of the subquery's first row,
// and the split of a condition into the part without subqueries and the
// EX_SUBQ that tests the rest.
#include "sql/cg/cgsubq.h"

#include <cstring>
#include <vector>

#include "sql/cg/cgdmlma.h"
#include "sql/cg/cgpred.h"
#include "sql/cg/cgrpool.h"
#include "sql/cg/cgscan.h"
#include "sql/cg/qta2r.h"
#include "sql/on/cgcount.h"
#include "sql/on/on.h"
#include "sql/opt/opbitset.h"
#include "sql/pl/plan.h"
#include "sql/qt/qtnode.h"
#include "sql/sv/sverr.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr const char* kBuild = "sql/cg/buildsq";
constexpr const char* kSubq = "sql/cg/cgsubq";

// The comparison that holds with its operands swapped; -1 for none.
int mirrored(int k) {
    // Turning 5 < x round gives x > 5. An operator that is no comparison, such as AND, gives -1,
    // which findSites treats as an error.
    switch (k) {
        case q_LES: return q_GRT;
        case q_GRT: return q_LES;
        case q_LEQ: return q_GEQ;
        case q_GEQ: return q_LEQ;
        case q_EQL:
        case q_NEQ: return k;
        default: return -1;
    }
}

bool isSubq(const qn_t* n) { return n != nullptr && n->nTyp == q_SUBQ; }

// Collects the slots of the sites, not the nodes, so that cgBuildSubqueries can hang a new node in
// a slot. A site is a binary operator with a subquery on its right, or an EXISTS over one. It is
// listed before the sites in its left operand, and the walk does not enter a subquery's own query.
void findSites(SCMD* st, qn_t** slot, std::vector<qn_t**>* places) {
    qn_t* n = *slot;
    if (n == nullptr) return;
    const int k = n->nTyp;
    if (k == q_UDF) {
        auto* u = static_cast<qnUdf*>(n);
        for (int i = 0; i < u->argc; ++i) findSites(st, &u->args[i], places);
    } else if (qtIsBinOp(k)) {
        auto* op = static_cast<qnOp*>(n);
        if (isSubq(op->left)) {
            // Only the second operand of a comparison can be read from a
            // subquery's row: a subquery in front is moved behind.
            const int m = mirrored(k);
            if (m < 0 || isSubq(op->right)) cgFail(st, kBuild, __LINE__, ERR_SQL_UNIMPLEMENT, k);
            // The tree itself is changed: (SELECT ...) < a becomes a > (SELECT ...). A later walk
            // finds the subquery already on the right, so counting first and building afterwards
            // give the same sites in the same order.
            std::swap(op->left, op->right);
            op->nTyp = static_cast<std::int16_t>(m);
        }
        if (isSubq(op->right)) {
            places->push_back(slot);
            findSites(st, &op->left, places);
        } else {
            findSites(st, &op->left, places);
            findSites(st, &op->right, places);
        }
    } else if (qtIsUnOp(k)) {
        auto* u = static_cast<qnUnary*>(n);
        if (k == q_EXISTS && isSubq(u->operand)) places->push_back(slot);
        else findSites(st, &u->operand, places);
    }
}

// A column already placed at run time: (source, column) name the row.
qnSc* resolvedColumn(SCMD* st, int source, int column, const TypeDesc& tl, int nul) {
    qn_t* n = nullptr;
    if (qtNewNode(st, &n, q_SC) != 0 || n == nullptr) cgFail(st, kBuild, __LINE__, ERR_OUT_OF_MEMORY);
    auto* sc = static_cast<qnSc*>(n);
    sc->source = static_cast<std::uint16_t>(source);
    sc->column = static_cast<std::uint16_t>(column);
    sc->tl = tl;
    sc->nul = static_cast<std::int16_t>(nul);
    // Created as q_SC and retyped last: mapSubqueryColumns looks up q_SC leaves, so a column
    // already placed is not looked up a second time.
    sc->nTyp = q_SCREF2;
    return sc;
}

constexpr TypeDesc kSmallint{SDT_INT, 2, 0, 0};

qnSc* rowPresent(SCMD* st, ProjectionMap* map, int source) {
    // Several reads may ask for the same source; the column is entered in the map once, standing
    // for itself.
    if (cgMapHas(map, source, CG_ROW_PRESENT_COLUMN) == 0)
        cgMapAdd(st, map, source, CG_ROW_PRESENT_COLUMN, source, CG_ROW_PRESENT_COLUMN);
    return resolvedColumn(st, source, CG_ROW_PRESENT_COLUMN, kSmallint, 1);
}

template <class T>
T* newNode(SCMD* st, int kind) {
    qn_t* n = nullptr;
    if (qtNewNode(st, &n, kind) != 0 || n == nullptr) cgFail(st, kBuild, __LINE__, ERR_OUT_OF_MEMORY);
    return static_cast<T*>(n);
}

// The select item's columns, read from the subquery's root through its map.
void mapSubqueryColumns(SCMD* st, ProjectionMap* subMap, qn_t** slot) {
    // Leaves are replaced in place, so the caller must pass a copy of the select item, not the
    // projection's own tree. Constants and other leaf kinds stay as they are.
    qn_t* n = *slot;
    if (n == nullptr) return;
    const int k = n->nTyp;
    if (k == q_UDF) {
        auto* u = static_cast<qnUdf*>(n);
        for (int i = 0; i < u->argc; ++i) mapSubqueryColumns(st, subMap, &u->args[i]);
    } else if (qtIsBinOp(k)) {
        mapSubqueryColumns(st, subMap, &static_cast<qnOp*>(n)->left);
        mapSubqueryColumns(st, subMap, &static_cast<qnOp*>(n)->right);
    } else if (qtIsUnOp(k)) {
        mapSubqueryColumns(st, subMap, &static_cast<qnUnary*>(n)->operand);
    } else if (k == q_SC) {
        auto* sc = static_cast<qnSc*>(n);
        int rs = 0, rc = 0;
        cgMapLookup(st, subMap, sc->source, sc->column, &rs, &rc);
        *slot = resolvedColumn(st, rs, rc, sc->tl, sc->nul);
    }
}

// The source every subquery tree delivers its rows into.
int rootSource(SCMD* st, const ex_t* root) {
    if (root == nullptr) cgFail(st, kSubq, __LINE__, ERR_SQL_INTERNAL);
    // These kinds begin with ExScan's layout, so src can be read without knowing which one it is.
    switch (root->exTyp) {
        case EX_SCAN:
        case EX_SORT:
        case EX_RSET:
        case EX_RPOOL:
        case EX_EXPSCAN:
        case EX_TEMP:
        case EX_FETCHFIRST: return static_cast<const ExScan*>(root)->src;
        default: cgFail(st, kSubq, __LINE__, ERR_SQL_INTERNAL, root->exTyp);
    }
}

void setSqRef(SCMD* st, int sqId, qnList* list) {
    CompileArea* ca = st->compileArea;
    if (sqId < 0 || sqId > 32767) cgFail(st, kBuild, __LINE__, ERR_SQL_INTERNAL, sqId);
    // The table grows to 16 more than the id: id 20 in a table of 16 gives 36. The old entries are
    // carried over, since the lists of enclosing subqueries may still be in use.
    if (sqId >= ca->sqRefCap) {
        const int cap = sqId + 16 > 32767 ? 32767 : sqId + 16;
        auto* grown = static_cast<qnList**>(cgAlloc(st, sizeof(qnList*) * static_cast<std::size_t>(cap), &st->tmhp, kBuild, __LINE__));
        if (ca->sqRefs != nullptr) std::memcpy(grown, ca->sqRefs, sizeof(qnList*) * static_cast<std::size_t>(ca->sqRefCap));
        ca->sqRefs = grown;
        ca->sqRefCap = static_cast<std::int16_t>(cap);
    }
    ca->sqRefs[sqId] = list;
}

qnList* correlationList(qnSubq* q) {
    return q->cxt != nullptr && q->cxt->nTyp == q_CXTLIST ? static_cast<qnList*>(q->cxt) : nullptr;
}

// Passes the outer columns the subquery reads as columns 1..252 of rtSource.
void registerRefs(SCMD* st, ProjectionMap* map, qnSubq* q, int outerSource, int rtSource, BitSet* outerSet, int* nRefs,
                  std::uint8_t* refPairs, int line) {
    const qnList* l = correlationList(q);
    for (int i = 0; l != nullptr && i < l->count; ++i) {
        const qn_t* e = l->items[i];
        if (e == nullptr || e->nTyp != q_SC) continue;
        const auto* sc = static_cast<const qnSc*>(e);
        // outerSet holds the columns passed so far and is shared by the subqueries of a condition,
        // so a column that two of them read takes one place.
        if (sc->source != outerSource || bsTest(outerSet, sc->column) != 0) continue;
        if (*nRefs >= CG_MAX_SUBQ_REFS) {
            svFormatErrorText(st, ": %d", CG_MAX_SUBQ_REFS);
            cgFail(st, kBuild, line, ERR_TOO_MANY_COLUMNS, *nRefs + 1);
        }
        // refPairs takes two bytes per reference and needs room for CG_MAX_SUBQ_REFS pairs. With
        // source 1 and column 7 first, bytes 0 and 1 become 1 and 7, nRefs becomes 1, and the map
        // sends (1, 7) to column 1 of rtSource.
        refPairs[2 * *nRefs] = static_cast<std::uint8_t>(outerSource);
        refPairs[2 * *nRefs + 1] = static_cast<std::uint8_t>(sc->column);
        bsAdd(outerSet, sc->column);
        ++*nRefs;
        cgMapAdd(st, map, outerSource, sc->column, rtSource, *nRefs);
    }
}

qnSubq* siteSubquery(qn_t* site) {
    if (site->nTyp == q_EXISTS) return static_cast<qnSubq*>(static_cast<qnUnary*>(site)->operand);
    if (site->nTyp == q_NOT) return siteSubquery(static_cast<qnUnary*>(site)->operand);
    return static_cast<qnSubq*>(static_cast<qnOp*>(site)->right);
}

// The subquery's first select item.
qn_t* firstItem(SCMD* st, on_t* on) {
    if (on == nullptr || on->proj == nullptr || on->proj->count < 1) cgFail(st, kSubq, __LINE__, ERR_SQL_INTERNAL);
    return on->proj->items[0];
}

}  // namespace

ExSubq* cgNewSubq(SCMD* st, int n) {
    auto* q = static_cast<ExSubq*>(cgAlloc(st, sizeof(ExSubq), &st->exhp, kSubq, __LINE__));
    q->exTyp = EX_SUBQ;
    q->nSub = static_cast<std::int16_t>(n);
    if (n > 0) q->exsubq = static_cast<ex_t**>(cgAlloc(st, sizeof(ex_t*) * static_cast<std::size_t>(n), &st->exhp, kSubq, __LINE__));
    return q;
}

void cgFindSubqueries(SCMD* st, qn_t** slot, qn_t*** places, int capacity, int* count) {
    std::vector<qn_t**> found;
    findSites(st, slot, &found);
    for (qn_t** p : found) {
        if (*count >= capacity) cgFail(st, kBuild, __LINE__, ERR_SQL_INTERNAL, *count + 1);
        places[(*count)++] = p;
    }
}

void cgBuildSubqueries(SCMD* st, ProjectionMap* map, qn_t** slot, ExSubq* subq, int outerSource, int rtSource,
                       BitSet* outerSet, int* nRefs, std::uint8_t* refPairs, int* index, int n) {
    std::vector<qn_t**> places;
    findSites(st, slot, &places);
    if (static_cast<int>(places.size()) > n || *index + static_cast<int>(places.size()) > subq->nSub)
        cgFail(st, kBuild, __LINE__, ERR_SQL_INTERNAL, static_cast<int>(places.size()));
    // The sites come outermost first. That works because a rewritten comparison keeps its node and
    // its left operand, so slots found inside it stay valid.
    for (qn_t** place : places) {
        qn_t* site = *place;
        qnSubq* q = siteSubquery(site);
        on_t* on = onOf(q->query);
        if (on == nullptr) cgFail(st, kBuild, __LINE__, ERR_SQL_INTERNAL, q->query != nullptr ? q->query->nTyp : 0);
        if (outerSet != nullptr && nRefs != nullptr && refPairs != nullptr)
            registerRefs(st, map, q, outerSource, rtSource, outerSet, nRefs, refPairs, __LINE__);
        // The list is published under the subquery's id while its tree is generated, so that
        // cgCorrelationRef can find the outer columns, and is withdrawn right after.
        setSqRef(st, q->sqId, correlationList(q));
        ProjectionMap* subMap = nullptr;
        cgSubquery(st, map, on, on->pPlan, bsNew(st), subq, *index, &subMap);
        setSqRef(st, q->sqId, nullptr);
        const int source = rootSource(st, subq->exsubq[*index]);
        ++*index;
        if (site->nTyp == q_EXISTS) {
            static_cast<qnUnary*>(site)->operand = rowPresent(st, map, source);
            continue;
        }
        if (site->nTyp == q_NOT) {
            static_cast<qnUnary*>(static_cast<qnUnary*>(site)->operand)->operand = rowPresent(st, map, source);
            continue;
        }
        // The comparison holds only on a row the subquery delivered.
        qn_t* item = nullptr;
        // Copied because the mapping replaces leaves, and done after cgSubquery because subMap
        // comes from there.
        qtDupTree(st, &item, firstItem(st, on));
        mapSubqueryColumns(st, subMap, &item);
        static_cast<qnOp*>(site)->right = item;
        auto* exists = newNode<qnUnary>(st, q_EXISTS);
        exists->tl = kSmallint;
        exists->nul = 1;
        exists->operand = rowPresent(st, map, source);
        // a > (SELECT b ...) ends up as EXISTS(row present) AND a > b, with b read from the
        // subquery's row. The slot now holds the AND, so callers must read the condition through
        // the slot again.
        auto* both = newNode<qnOp>(st, q_AND);
        both->tl = kSmallint;
        both->nul = 1;
        both->left = exists;
        both->right = site;
        *place = both;
    }
}

void cgSubquery(SCMD* st, ProjectionMap* map, on_t* on, pl_t* /*plan*/, BitSet* set, ExSubq* subq, int index,
                ProjectionMap** subMap) {
    if (subq == nullptr) cgFail(st, kSubq, __LINE__, ERR_SQL_INTERNAL);
    ProjectionMap* m = nullptr;
    cgNewProjMap(st, &m);
    // The subquery gets a map of its own, linked to the outer query's, so its columns do not mix
    // with the outer ones.
    m->outer = map;
    // The target row's columns (key expressions, host values) stay where they are.
    std::vector<const ProjectionMapEntry*> zero;
    for (const ProjectionMapEntry* e = map != nullptr ? map->head : nullptr; e != nullptr; e = e->next)
        if (e->source == 0) zero.push_back(e);
    for (auto it = zero.rbegin(); it != zero.rend(); ++it) cgMapAdd(st, m, 0, (*it)->column, (*it)->rtSource, (*it)->rtColumn);
    ex_t* tree = nullptr;
    cgOnTree(st, m, on, set, &tree);
    // Roots that rootSource cannot read a source from are put under a row pool, which then becomes
    // the tree. The two lists of kinds must change together, or rootSource ends in an internal
    // error.
    switch (tree != nullptr ? tree->exTyp : 0) {
        case EX_SCAN:
        case EX_SORT:
        case EX_RSET:
        case EX_RPOOL:
        case EX_EXPSCAN:
        case EX_TEMP:
        case EX_FETCHFIRST: break;
        default: cgRpool(st, m, on, on->pPlan, set, &tree, CG_RPOOL_EXPRS);
    }
    subq->exsubq[index] = tree;
    *subMap = m;
}

// Registers references and publishes the lists without generating a tree. The lists stay published
// until cgBuildSubqueries withdraws them; if that call gets the same outerSet, it adds no column
// twice. outerSet, nRefs and refPairs must not be null here.
void cgPrepareSubqueryRefs(SCMD* st, ProjectionMap* map, qn_t** slot, int outerSource, int rtSource, BitSet* outerSet,
                           int* nRefs, std::uint8_t* refPairs, int /*n*/) {
    std::vector<qn_t**> places;
    findSites(st, slot, &places);
    for (qn_t** place : places) {
        qnSubq* q = siteSubquery(*place);
        registerRefs(st, map, q, outerSource, rtSource, outerSet, nRefs, refPairs, __LINE__);
        setSqRef(st, q->sqId, correlationList(q));
    }
}

void cgFilterSubqueries(SCMD* st, ProjectionMap* map, qn_t** cond, BitSet* /*set*/, ExSubq** subq) {
    // The conjuncts, left to right; the list grows with the condition.
    std::vector<qn_t*> conj;
    // An explicit stack: the right operand goes in first so that the left comes out first, and (a
    // AND b) AND c gives a, b, c. An OR is not split, so one with a subquery moves as a whole.
    std::vector<qn_t*> work{*cond};
    while (!work.empty()) {
        qn_t* n = work.back();
        work.pop_back();
        if (n == nullptr) continue;
        if (n->nTyp == q_AND) {
            work.push_back(static_cast<qnOp*>(n)->right);
            work.push_back(static_cast<qnOp*>(n)->left);
        } else {
            conj.push_back(n);
        }
    }
    std::vector<qn_t*> plain, marked;
    std::vector<qn_t**> sites;
    std::vector<int> counts;
    for (qn_t*& c : conj) {
        std::vector<qn_t**> found;
        findSites(st, &c, &found);
        if (found.empty()) plain.push_back(c);
        else {
            marked.push_back(c);
            // Just the number is kept. The slots found here may lie in conj, while
            // cgBuildSubqueries has to rewrite the copies in marked.
            counts.push_back(static_cast<int>(found.size()));
        }
    }
    // Joins from the left: a, b, c become (a AND b) AND c. One entry is returned as it is and an
    // empty list gives null, so cond ends up null when no conjunct is free of subqueries.
    auto join = [&](const std::vector<qn_t*>& list) -> qn_t* {
        qn_t* r = nullptr;
        for (qn_t* c : list) {
            if (r == nullptr) {
                r = c;
                continue;
            }
            auto* a = newNode<qnOp>(st, q_AND);
            a->tl = kSmallint;
            a->nul = 1;
            a->left = r;
            a->right = c;
            r = a;
        }
        return r;
    };
    if (!marked.empty()) {
        int total = 0;
        for (int c : counts) total += c;
        // A node given by the caller is used as it is; its nSub must be at least total, because
        // filling starts at slot 0.
        if (*subq == nullptr) *subq = cgNewSubq(st, total);
        int index = 0;
        for (std::size_t i = 0; i < marked.size(); ++i)
            cgBuildSubqueries(st, map, &marked[i], *subq, 0, 0, nullptr, nullptr, nullptr, &index, counts[i]);
        // Joined after the loop, since the building replaces entries of marked.
        qn_t* pred = join(marked);
        cgCompileExpr(st, pred, map, 0, &(*subq)->pred, st->session->heap, &st->exhp, 0, 0, 0, 0);
    }
    *cond = join(plain);
}

namespace {

bool subqueryFactor(const fa_t& f) { return (f.faTyp == FA_SUBQUERY || f.faTyp == FA_OR_SUBQUERY) && f.faExp != nullptr; }

}  // namespace

// Counts the sites of the factors this plan still has to test; factors number from 1. Once
// cgSubqueryFactors has taken its factors out of faSet, the count is 0.
int cgSubqueryFactorSites(SCMD* st, on_t* on, pl_t* plan) {
    int total = 0;
    if (on->nSubq == 0 || plan == nullptr || plan->faSet == nullptr) return 0;
    for (int k = 1; k <= on->nFac && on->faArr != nullptr; ++k) {
        if (!subqueryFactor(on->faArr[k]) || bsTest(plan->faSet, k) == 0) continue;
        std::vector<qn_t**> found;
        findSites(st, &on->faArr[k].faExp, &found);
        total += static_cast<int>(found.size());
    }
    return total;
}

void cgSubqueryFactors(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, ExScan* node) {
    const int n = cgSubqueryFactorSites(st, on, plan);
    if (n == 0) return;
    ExSubq* subq = cgNewSubq(st, n);
    node->complexpred = subq;
    BitSet* moved = bsNew(st);
    int index = 0;
    for (int k = 1; k <= on->nFac; ++k) {
        fa_t& f = on->faArr[k];
        if (!subqueryFactor(f) || bsTest(plan->faSet, k) == 0) continue;
        cgBuildSubqueries(st, map, &f.faExp, subq, 0, node->src, nullptr, nullptr, nullptr, &index, n - index);
        bsAdd(moved, k);
    }
    qn_t* pred = nullptr;
    cgBuildFactorPred(st, on, moved, &pred);
    // A moved factor is known to be in faSet, so the symmetric difference takes it out: {1, 2, 3}
    // with {2} leaves {1, 3}. Left in, it would reach cgScanPred and be tested again.
    bsCombine(plan->faSet, moved, BS_SYMDIFF);
    cgCompileExpr(st, pred, map, 0, &subq->pred, st->session->heap, &st->exhp, 0, 0, 0, 0);
}

void cgFactors(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* /*set*/, ex_t** out) {
    if (out == nullptr || *out == nullptr) cgFail(st, "sql/cg/cgfact", __LINE__, ERR_SQL_INTERNAL);
    auto* node = static_cast<ExScan*>(*out);
    // Runs before cgScanPred, which would otherwise still find the subquery factors in faSet.
    cgSubqueryFactors(st, map, on, plan, node);
    PredBlock* pred = nullptr;
    cgScanPred(st, map, on, plan, node->src, &pred, node->order, &node->nKeyExpr, &node->keyExpr);
    if (pred != nullptr) node->pred = pred;
    *out = node;
}

// index counts from 0. Null comes back for an id or position without an entry, also once the list
// has been withdrawn, so callers must test the result.
qn_t* cgCorrelationRef(SCMD* st, int sqId, int index) {
    const CompileArea* ca = st->compileArea;
    if (ca == nullptr || sqId < 0 || sqId >= ca->sqRefCap || ca->sqRefs == nullptr) return nullptr;
    const qnList* l = ca->sqRefs[sqId];
    if (l == nullptr || index < 0 || index >= l->count || l->items == nullptr) return nullptr;
    return l->items[index];
}
