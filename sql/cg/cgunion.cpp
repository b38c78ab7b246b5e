// Union generation: the branch trees, each delivering into the source that
// follows the ones taken before the union, and the union's output map.
#include "sql/cg/cgunion.h"

#include "sql/cg/cgdmlma.h"
#include "sql/cg/cgrpool.h"
#include "sql/cg/cgscan.h"
#include "sql/on/on.h"
#include "sql/opt/opbitset.h"
#include "sql/qt/qtnode.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "sql/cg/cgunion";

// A scan of one table whose items are distinct columns delivers them as its
// columns 1 .. n in order: it needs no pool.
bool plainScan(const on_t* b) {
    if (b->onTyp != ON_SCAN || b->proj == nullptr || b->srArr == nullptr || b->nSrc != 1 || onIsOn(b->srArr[1])) return false;
    for (int i = 0; i < b->proj->count; ++i) {
        const qn_t* item = b->proj->items[i];
        if (item == nullptr || item->nTyp != q_SC) return false;
        const auto* a = static_cast<const qnSc*>(item);
        for (int j = 0; j < i; ++j) {
            const auto* c = static_cast<const qnSc*>(b->proj->items[j]);
            if (c->source == a->source && c->column == a->column) return false;
        }
    }
    return true;
}

bool delivers(const ex_t* tree, int source, int nItems) {
    if (tree == nullptr || (tree->exTyp != EX_SCAN && tree->exTyp != EX_SELOBJ && tree->exTyp != EX_SELHVOBJ)) return false;
    const auto* s = static_cast<const ExScan*>(tree);
    return s->src == source && s->nProj >= nItems;
}

}  // namespace

void cgUnion(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* /*set*/, ex_t** out) {
    const int nUni = on->nSrc;
    if (nUni < 1 || on->srArr == nullptr || on->proj == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, nUni);
    BitSet* branchSet = bsNew(st);
    auto* n = static_cast<ExUnion*>(cgAlloc(st, sizeof(ExUnion) + sizeof(ex_t*) * static_cast<std::size_t>(nUni), &st->exhp, kSource, __LINE__));
    n->exTyp = EX_UNION;
    n->nUni = static_cast<std::int16_t>(nUni);
    n->uniAry = reinterpret_cast<ex_t**>(n + 1);
    CompileArea* ca = st->compileArea;
    const int b = ca->sourceCount;
    int highest = b + 1;
    for (int k = nUni; k >= 1; --k) {
        on_t* branch = onOf(on->srArr[k]);
        if (branch == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, k);
        ca->sourceCount = static_cast<std::int16_t>(b);
        const bool pool = !plainScan(branch);
        // The pool will take b + 1: the branch's own sources come after it.
        if (pool) ++ca->sourceCount;
        ex_t* tree = nullptr;
        cgOnTree(st, map, branch, branchSet, &tree);
        if (ca->sourceCount > highest) highest = ca->sourceCount;
        if (pool) {
            if (branch->proj == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_UNIMPLEMENT, branch->onTyp);
            ca->sourceCount = static_cast<std::int16_t>(b);
            cgRpool(st, map, branch, plan, branchSet, &tree, CG_RPOOL_FIELDS);
        } else if (!delivers(tree, b + 1, branch->proj->count)) {
            cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, k, tree != nullptr ? tree->exTyp : 0);
        }
        n->uniAry[k - 1] = tree;
        bsClear(branchSet);
    }
    // The union's rows are source b + 1's, column i + 1 for item i. An item
    // the first branch names twice still has a column of its own: a later
    // branch may deliver different values there.
    ProjectionMap* result = nullptr;
    cgNewProjMap(st, &result);
    result->outer = map->outer;
    for (int i = 0; i < on->proj->count; ++i) {
        qn_t* item = on->proj->items[i];
        if (item == nullptr || item->nTyp != q_SC) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, i + 1);
        auto* sc = static_cast<qnSc*>(item);
        if (cgMapHas(result, sc->source, sc->column) != 0) {
            if (cgMapHas(result, b + 1, i + 1) != 0) cgFail(st, kSource, __LINE__, ERR_SQL_UNIMPLEMENT, i + 1);
            qn_t* fresh = nullptr;
            if (qtNewNode(st, &fresh, q_SC) != 0 || fresh == nullptr) cgFail(st, kSource, __LINE__, ERR_OUT_OF_MEMORY);
            auto* f = static_cast<qnSc*>(fresh);
            f->tl = sc->tl;
            f->nul = sc->nul;
            f->source = static_cast<std::uint16_t>(b + 1);
            f->column = static_cast<std::uint16_t>(i + 1);
            on->proj->items[i] = f;
            sc = f;
        }
        cgMapAdd(st, result, sc->source, sc->column, b + 1, i + 1);
    }
    ca->sourceCount = static_cast<std::int16_t>(highest);
    *map = *result;
    *out = n;
}
