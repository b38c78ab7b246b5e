// Query block generation: the code generator's entry after optimisation,
// the query's EX_PROJ, and the choice of generator for every ON node.
#include "sql/cg/cgdmlma.h"

#include <cstring>

#include "sql/cg/cgproj.h"
#include "sql/cg/cgscan.h"
#include "sql/lx/lxtokens.h"
#include "sql/on/on.h"
#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "sql/pl/plan.h"
#include "sql/qt/qtnode.h"
#include "ut/src/uterrno.h"
#include "ut/src/uttrace.h"

namespace {

constexpr const char* kSource = "sql/cg/cgone";
constexpr int kGenBlock = 128;

CgGenFn gQuery[CG_GEN_QUERY_SLOTS] = {};
CgDmlFn gDml[4] = {};   // q_INSERT .. q_DELETE but q_INTO: 121, 122, 123, 124
CgExpScanFn gExpScan = nullptr;

[[noreturn]] void unimplemented(SCMD* st, int line, int v1, int v2 = 0) { cgFail(st, kSource, line, ERR_SQL_UNIMPLEMENT, v1, v2); }

// A generator that other modules install; until then 6105 with the plan's
// kind and the node's.
void generate(SCMD* st, int slot, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out, int line) {
    const CgGenFn gen = gQuery[slot];
    if (gen == nullptr) unimplemented(st, line, plan != nullptr ? plan->pType : 0, on->onTyp);
    gen(st, map, on, plan, set, out);
}

on_t* source1(const on_t* on) { return on->srArr != nullptr && on->nSrc >= 1 ? onOf(on->srArr[1]) : nullptr; }

// MIN or MAX alone over an ordered index: the first row of the scan is the
// answer, and the aggregates become the columns under them.
bool firstRowRewrite(on_t* group, ex_t* input) {
    on_t* sort = source1(group);
    if (sort == nullptr || sort->onTyp != ON_SORT || sort->fgSort != 0) return false;
    if (sort->qn == nullptr || sort->qn->nTyp != q_SORT || static_cast<qnSort*>(sort->qn)->fgDummy != 1) return false;
    if (input == nullptr || input->exTyp != EX_SCAN || static_cast<ExScan*>(input)->complexpred != nullptr) return false;
    if (group->qn == nullptr || group->qn->nTyp != q_GROUP) return false;
    auto* g = static_cast<qnGroup*>(group->qn);
    if (g->having != nullptr) return false;
    for (int i = 0; i < g->nproj; ++i) {
        const qn_t* item = g->proj[i];
        if (item == nullptr || item->nTyp != q_AGG) continue;
        const auto* agg = static_cast<const qnOp*>(static_cast<const qnOp*>(item)->right);
        if (agg == nullptr || (agg->nTyp != q_MINOP && agg->nTyp != q_MAXOP) || agg->right == nullptr) return false;
    }
    for (int i = 0; i < g->nproj; ++i) {
        qn_t* item = g->proj[i];
        if (item != nullptr && item->nTyp == q_AGG)
            g->proj[i] = static_cast<const qnOp*>(static_cast<const qnOp*>(item)->right)->right;
    }
    auto* scan = static_cast<ExScan*>(input);
    scan->exTyp = EX_FETCHFIRST;
    scan->fetchTyp = EX_FETCHONE;
    return true;
}

// The inputs a group reads one row ahead of itself.
bool groupReadable(const ex_t* in) {
    // A scan whose subquery factors are tested above its buffer holds rows
    // they will refuse: the row after the current one in the buffer need not
    // be the next row the group gets, so the group would end in the wrong
    // place. Such a scan is read through a pool like any other input.
    switch (in != nullptr ? static_cast<int>(in->exTyp) : static_cast<int>(EX_SCAN)) {
        case EX_SCAN:
        case EX_SORT:
        case EX_RSET:
        case EX_EXPSCAN: return in == nullptr || static_cast<const ExScan*>(in)->complexpred == nullptr;
        case EX_RPOOL:
        case EX_FETCHFIRST:
        case EX_TEMP: return true;
        default: return false;
    }
}

void scanPlan(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out) {
    if (on->onTyp == ON_JOIN || on->onTyp == ON_SCAN) {
        qn_t* s = on->srArr != nullptr && plan->plSrc >= 1 && plan->plSrc <= on->nSrc ? on->srArr[plan->plSrc] : nullptr;
        on_t* derived = onOf(s);
        if (derived == nullptr) {
            cgScan(st, map, on, plan, set, out);
            return;
        }
        // A derived table or view: its own block, then this node's factors.
        // A TEMP source is read under this block's number of it (plSrc).
        if (derived->onTyp == ON_TEMP) generate(st, CG_GEN_TEMP, map, derived, plan, set, out, __LINE__);
        else cgOne(st, map, derived, derived->pPlan, set, out);
        if (on->nFac > 0) generate(st, CG_GEN_FACTORS, map, on, plan, set, out, __LINE__);
        return;
    }
    if (on->onTyp == ON_TEMP) generate(st, CG_GEN_TEMP, map, on, plan, set, out, __LINE__);
}

void tempPlan(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out) {
    switch (on->onTyp) {
        case ON_GROUP:
            if (!groupReadable(*out)) generate(st, CG_GEN_RPOOL_GROUP, map, on, plan, set, out, __LINE__);
            if (firstRowRewrite(on, *out)) return;
            generate(st, CG_GEN_GROUP, map, on, plan, set, out, __LINE__);
            return;
        case ON_SORT:
            // An order the input already delivers needs no sort of its own
            // until the sort generator is linked in and decides.
            if (gQuery[CG_GEN_SORT] == nullptr && on->fgSort == 0 && on->fgDist == 0 && *out != nullptr) return;
            generate(st, CG_GEN_SORT, map, on, plan, set, out, __LINE__);
            return;
        case ON_DISTINCT: generate(st, CG_GEN_DISTINCT, map, on, plan, set, out, __LINE__); return;
        case ON_UNION: generate(st, CG_GEN_UNION, map, on, plan, set, out, __LINE__); return;
        case ON_MAD: generate(st, CG_GEN_MAD, map, on, plan, set, out, __LINE__); return;
        case ON_CELL: generate(st, CG_GEN_CELL, map, on, plan, set, out, __LINE__); return;
        default: unimplemented(st, __LINE__, plan->pType, on->onTyp);
    }
}

// The query part the optimizer plans, or null when there is none.
qn_t* queryPart(qn_t* tree, std::int32_t kind, int* nUpd, qn_t*** upd) {
    *nUpd = 0;
    *upd = nullptr;
    if (tree == nullptr) return nullptr;
    switch (kind) {
        case TK_SELECT: return tree->nTyp == q_ON || tree->nTyp == q_INTO ? tree : nullptr;
        case TK_INSERT: return tree->nTyp == q_INTO ? tree : nullptr;
        case TK_UPDATE:
            if (tree->nTyp == q_UPDATE) {
                auto* l = static_cast<qnList*>(tree);
                *nUpd = l->count;
                *upd = l->items;
                return l->link;
            }
            return nullptr;
        case TK_DELETE: return tree->nTyp == q_DELETE ? static_cast<qnPair*>(tree)->a : nullptr;
        default: return nullptr;
    }
}

}  // namespace

void cgSetQueryGenerator(int slot, CgGenFn gen) {
    if (slot >= 0 && slot < CG_GEN_QUERY_SLOTS) gQuery[slot] = gen;
}

void cgSetExpScanGenerator(CgExpScanFn gen) { gExpScan = gen; }

void cgSetDmlGenerator(int qKind, CgDmlFn gen) {
    if (qKind >= q_INSERT && qKind <= q_DELETE) gDml[qKind - q_INSERT] = gen;
}

void cgOptimize(SCMD* st, qn_t* tree, std::int32_t kind) {
    int nUpd = 0;
    qn_t** upd = nullptr;
    qn_t* part = queryPart(tree, kind, &nUpd, &upd);
    qn_t* block = part;
    if (block != nullptr && block->nTyp == q_CURRENT) block = static_cast<qnCurrent*>(block)->below;
    else if (block != nullptr && block->nTyp == q_INTO) block = static_cast<qnInto*>(block)->query;
    // A positioned UPDATE or DELETE names its table alone: nothing to plan.
    if (!onIsOn(block)) return;
    optMain(st, part, nUpd, upd);
}

void cgDmlMain(SCMD* st, qn_t* root, ex_t** rootOut) {
    CompileArea* ca = st->compileArea;
    ca->targetCount = 0;
    ca->sourceCount = 0;
    if (root == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL);
    switch (root->nTyp) {
        case q_ON: cgQueryMain(st, static_cast<on_t*>(root), rootOut); return;
        case q_FETCH: return;
        case q_INSERT:
        case q_INTO:
        case q_UPDATE:
        case q_DELETE: {
            const CgDmlFn gen = gDml[root->nTyp - q_INSERT];
            if (gen == nullptr) unimplemented(st, __LINE__, root->nTyp);
            gen(st, root, rootOut);
            return;
        }
        default: cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, root->nTyp);
    }
}

void cgQueryMain(SCMD* st, on_t* root, ex_t** rootOut) {
    BitSet* set = bsNew(st);
    ProjectionMap* map = nullptr;
    cgNewProjMap(st, &map);
    cgAlloc(st, kGenBlock, &st->tmhp, kSource, __LINE__);
    ex_t* tree = nullptr;
    cgOnTree(st, map, root, set, &tree);
    ex_t* proj = nullptr;
    cgProj(st, map, root, set, &proj);
    auto* p = static_cast<ExProj*>(proj);
    p->exKid = tree;
    // A query straight over one scan sends the rows' ids with them.
    if (tree != nullptr && tree->exTyp == EX_SCAN) static_cast<ExScan*>(tree)->oidFetch = 1;
    *rootOut = proj;
}

void cgOnTree(SCMD* st, ProjectionMap* map, on_t* on, BitSet* set, ex_t** out) {
    ex_t* input = nullptr;
    switch (on->onTyp) {
        case ON_GROUP:
        case ON_SORT:
        case ON_DISTINCT:
        case ON_CELL: {
            on_t* child = source1(on);
            if (child == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, on->onTyp);
            const bool plainSort = on->onTyp == ON_SORT && !(on->qn != nullptr && on->qn->nTyp == q_SORT &&
                                                           static_cast<qnSort*>(on->qn)->fgDummy == 1);
            if (child->onTyp == ON_SCAN && (on->onTyp == ON_DISTINCT || plainSort)) {
                if (gExpScan != nullptr) gExpScan(st, map, on, child, child->pPlan, set, &input);
                else generate(st, CG_GEN_EXPSCAN, map, child, child->pPlan, set, &input, __LINE__);
            } else {
                cgOnTree(st, map, child, set, &input);
            }
            break;
        }
        case ON_JOIN:
        case ON_SCAN:
        case ON_TEMP:
        case ON_UNION:
        case ON_MAD: break;
        default: utTrace("visitied here\n"); break;
    }
    *out = input;
    cgOne(st, map, on, on->pPlan, set, out);
}

void cgOne(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out) {
    if (plan == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, on->onTyp);
    switch (plan->pType) {
        case PL_SCAN: scanPlan(st, map, on, plan, set, out); return;
        case PL_JOIN:
            if (plan->joTyp == PL_NESTED_LOOP) generate(st, CG_GEN_NLJOIN, map, on, plan, set, out, __LINE__);
            else if (plan->joTyp == PL_SORT_MERGE) generate(st, CG_GEN_MJOIN, map, on, plan, set, out, __LINE__);
            else unimplemented(st, __LINE__, plan->pType, plan->joTyp);
            return;
        case PL_SORT: generate(st, CG_GEN_SORTPLAN, map, on, plan, set, out, __LINE__); return;
        case PL_TEMP: tempPlan(st, map, on, plan, set, out); return;
        default: unimplemented(st, __LINE__, plan->pType);
    }
}

void cgGetRowField(const unsigned char** entryCursor, const unsigned char** dataCursor, std::int16_t* length, void* out) {
    std::uint16_t entry = 0;
    std::memcpy(&entry, *entryCursor, 2);
    const int n = entry & 0x0FFF;
    if (n > 0 && out != nullptr) std::memcpy(out, *dataCursor, static_cast<std::size_t>(n));
    *length = static_cast<std::int16_t>(n);
    *entryCursor += 2;
    *dataCursor += n;
}
