// Result pool generation: the EX_RPOOL node over an input tree, the pairs
// or fields it keeps, and the redirection of the block's columns to it.
#include "sql/cg/cgrpool.h"

#include <cstring>
#include <vector>

#include "sql/cg/cggroup.h"
#include "sql/cg/cgjoin.h"
#include "sql/cg/cgpred.h"
#include "sql/cg/cgunion.h"
#include "sql/on/on.h"
#include "sql/qt/qtnode.h"
#include "sql/sv/sverr.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/utval.h"

namespace {

// Puts a pool node over an input tree, records which input columns or computed fields it keeps,
// and redirects the projection map to the pool's new source. Two maps are in play: newMap, copied
// beforehand, still tells where a column lies in the input, while map is changed as columns are
// taken. Modes 0 and 1 collect pairs of run-time source and column in a stack buffer that cgRpool
// then copies to the heap; mode 2 builds fields instead. In each mode the pool's columns are
// numbered from 1 in the order they are collected.
constexpr const char* kSource = "sql/cg/cgrpool";

// One more pair; run-time column numbers are a byte, so the pool refuses
// the 253rd instead of writing past its pairs.
void addPair(SCMD* st, std::uint8_t* pairs, int* count, int rtSource, int rtColumn) {
    if (*count >= CG_RPOOL_MAX_PAIRS) {
        svFormatErrorText(st, ": %d", CG_RPOOL_MAX_PAIRS);
        cgFail(st, kSource, __LINE__, ERR_TOO_MANY_COLUMNS, *count + 1);
    }
    // Pair i, counted from 0, takes bytes 2i and 2i+1. After the increment *count is the 1-based
    // pool column of the pair just stored, and callers pass it to the map: the first pair fills
    // bytes 0 and 1 and becomes pool column 1.
    pairs[2 * *count] = static_cast<std::uint8_t>(rtSource);
    pairs[2 * *count + 1] = static_cast<std::uint8_t>(rtColumn);
    ++*count;
}

// Node kinds that cgRpoolCollect casts to ExScan to read src and nProj. A kind added here must
// share that record layout.
bool scanFamily(int code) {
    return code == EX_SCAN || code == EX_SORT || code == EX_RSET || code == EX_RPOOL || code == EX_EXPSCAN ||
           code == EX_FETCHFIRST || code == EX_TEMP;
}

// Walks an expression and keeps each column it references unless seen already holds it. UDF
// arguments and left operands recurse, while right and unary operands continue the loop, so a
// chain nested to the right does not deepen the stack. Columns are therefore numbered left to
// right.
void collectExpr(SCMD* st, ProjectionMap* newMap, ProjectionMap* map, qn_t* e, std::vector<std::uint32_t>* seen,
                 std::uint8_t* pairs, int* count, int poolSource) {
    while (e != nullptr) {
        const int k = e->nTyp;
        if (k == q_UDF) {
            auto* u = static_cast<qnUdf*>(e);
            for (int i = 0; i < u->argc; ++i) collectExpr(st, newMap, map, u->args[i], seen, pairs, count, poolSource);
            return;
        }
        if (qtIsBinOp(k)) {
            collectExpr(st, newMap, map, static_cast<qnOp*>(e)->left, seen, pairs, count, poolSource);
            e = static_cast<qnOp*>(e)->right;
            continue;
        }
        if (qtIsUnOp(k)) {
            e = static_cast<qnUnary*>(e)->operand;
            continue;
        }
        // Any other kind of node ends the walk of this branch without adding a pair.
        if (k != q_SC) return;
        const auto* sc = static_cast<const qnSc*>(e);
        // Source and column are packed into one number for the duplicate test: source 2, column 5
        // gives 0x20005.
        const std::uint32_t key = (static_cast<std::uint32_t>(sc->source) << 16) | sc->column;
        for (const std::uint32_t s : *seen)
            if (s == key) return;
        int rs = 0, rc = 0;
        // The input position has to come from newMap, since map is being redirected to the pool
        // while the walk goes on.
        cgMapLookup(st, newMap, sc->source, sc->column, &rs, &rc);
        addPair(st, pairs, count, rs, rc);
        seen->push_back(key);
        cgMapUpdate(st, map, sc->source, sc->column, poolSource, *count);
        return;
    }
}

}  // namespace

// Replaces *tree by a pool whose child is the old tree. The order matters: the map is copied
// before the collectors change it, and *tree is overwritten only after the input has been
// examined.
void cgRpool(SCMD* st, ProjectionMap* map, on_t* on, pl_t* /*plan*/, BitSet* /*set*/, ex_t** tree, int mode) {
    auto* p = static_cast<ExRpool*>(cgAlloc(st, sizeof(ExRpool), &st->exhp, kSource, __LINE__));
    p->exTyp = EX_RPOOL;
    p->exKid = *tree;
    p->src = static_cast<std::int16_t>(cgNewSource(st));
    p->fetchTyp = EX_PREFETCH;
    ProjectionMap* newMap = nullptr;
    cgMapCopy(st, map, &newMap);
    // Sized for exactly the number of pairs addPair admits, so any collector writing here has to
    // go through addPair.
    std::uint8_t pairs[2 * CG_RPOOL_MAX_PAIRS];
    int count = 0;
    if (mode == CG_RPOOL_ALL) {
        cgRpoolCollect(st, newMap, map, *tree, pairs, &count, p->src, nullptr);
    } else if (mode == CG_RPOOL_EXPRS) {
        cgRpoolCollectExprs(st, newMap, map, on != nullptr ? on->proj : nullptr, pairs, &count, p->src);
    } else if (mode == CG_RPOOL_FIELDS) {
        ProjField* fields = nullptr;
        cgRpoolFields(st, newMap, map, on != nullptr ? on->proj : nullptr, &fields, &count, p->src);
        // Mode 2 describes its columns by prjFld and returns early, without setting proj, which
        // the pair modes fill below.
        p->prjFld = count > 0 ? fields : nullptr;
        p->nPrjFld = static_cast<std::int16_t>(count);
        p->nProj = static_cast<std::int16_t>(count);
        *tree = p;
        return;
    } else {
        cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, mode);
    }
    p->nProj = static_cast<std::int16_t>(count);
    p->nPrjFld = static_cast<std::int16_t>(count);
    if (count > 0) {
        // The pairs were gathered on the stack, so they are copied at their final size into memory
        // that outlives this call.
        p->proj = static_cast<std::uint8_t*>(cgAlloc(st, 2 * static_cast<std::size_t>(count), &st->exhp, kSource, __LINE__));
        std::memcpy(p->proj, pairs, 2 * static_cast<std::size_t>(count));
    }
    *tree = p;
}

// Descends through groups and joins to the nodes that deliver columns, appending to pairs and
// *count across the recursion. outPairs may be null; otherwise it needs as much room as pairs,
// since it is written at the same index.
void cgRpoolCollect(SCMD* st, ProjectionMap* newMap, ProjectionMap* map, ex_t* node, std::uint8_t* pairs, int* count,
                    int poolSource, std::uint8_t* outPairs) {
    // A group's columns lie in its input's current row.
    if (node != nullptr && node->exTyp == EX_GROUP) node = static_cast<const ExGroup*>(node)->exKid;
    if (node == nullptr) return;
    // A join delivers the columns of its inputs, the outer (left) first;
    // an outer join's NULL row is copied as the NULLs its inputs show.
    switch (node->exTyp) {
        case EX_NJ:
        case EX_NOJ: {
            auto* j = static_cast<ExJoin*>(node);
            // The order of the inputs fixes the pool's numbering: if the first delivers 3 columns
            // and the second 2, the second's become pool columns 4 and 5.
            for (ex_t* kid : j->exAr) cgRpoolCollect(st, newMap, map, kid, pairs, count, poolSource, outPairs);
            return;
        }
        case EX_MJ:
        case EX_MOJ: {
            auto* m = static_cast<ExMerge*>(node);
            cgRpoolCollect(st, newMap, map, m->left, pairs, count, poolSource, outPairs);
            cgRpoolCollect(st, newMap, map, m->right, pairs, count, poolSource, outPairs);
            return;
        }
        case EX_UNION: {
            // Every branch delivers into one source: the union's columns
            // are that source's, 1 .. n, as the map names them.
            const auto* u = static_cast<const ExUnion*>(node);
            // The source is read from the first branch only, which must be of the scan family for
            // the cast below.
            if (u->nUni < 1 || u->uniAry[0] == nullptr || !scanFamily(u->uniAry[0]->exTyp)) return;
            const int src = static_cast<const ExScan*>(u->uniAry[0])->src;
            int n = 0;
            // The union's width is the highest column number that the map gives for its source:
            // entries for columns 1, 3 and 2 make n 3.
            for (const ProjectionMapEntry* e = newMap->head; e != nullptr; e = e->next)
                if (e->rtSource == src && e->rtColumn > n) n = e->rtColumn;
            for (int c = 1; c <= n; ++c) {
                int qs = 0, qc = 0;
                cgMapReverse(st, newMap, src, c, &qs, &qc);
                addPair(st, pairs, count, src, c);
                cgMapUpdate(st, map, qs, qc, poolSource, *count);
                if (outPairs != nullptr) {
                    // addPair has already advanced *count, so the pair just stored sits at index
                    // *count - 1.
                    outPairs[2 * (*count - 1)] = static_cast<std::uint8_t>(qs);
                    outPairs[2 * (*count - 1) + 1] = static_cast<std::uint8_t>(qc);
                }
            }
            return;
        }
        default: break;
    }
    if (!scanFamily(node->exTyp)) return;
    const auto* s = static_cast<const ExScan*>(node);
    for (int c = 1; c <= s->nProj; ++c) {
        int qs = 0, qc = 0;
        // Turns the input's run-time position back into the query-level column, the key under
        // which map has to be redirected.
        cgMapReverse(st, newMap, s->src, c, &qs, &qc);
        addPair(st, pairs, count, s->src, c);
        cgMapUpdate(st, map, qs, qc, poolSource, *count);
        if (outPairs != nullptr) {
            outPairs[2 * (*count - 1)] = static_cast<std::uint8_t>(qs);
            outPairs[2 * (*count - 1) + 1] = static_cast<std::uint8_t>(qc);
        }
    }
}

void cgRpoolCollectExprs(SCMD* st, ProjectionMap* newMap, ProjectionMap* map, qnList* list, std::uint8_t* pairs,
                         int* count, int poolSource) {
    // One seen list serves the whole projection, so a column used by several items is kept once:
    // for the items a + b and a, the pool holds a as column 1 and b as column 2.
    std::vector<std::uint32_t> seen;
    for (int i = 0; list != nullptr && i < list->count; ++i)
        collectExpr(st, newMap, map, list->items[i], &seen, pairs, count, poolSource);
}

void cgRpoolCollectExpr(SCMD* st, ProjectionMap* newMap, ProjectionMap* map, qn_t* expr, BitSet* /*set*/,
                        std::uint8_t* pairs, int* count, int poolSource) {
    // Each column once: those already kept are mapped to the pool.
    std::vector<std::uint32_t> seen;
    // Rebuilds the seen list from the pool columns 1 to *count, so that calls for several
    // expressions can share pairs and *count without keeping a column twice.
    for (int i = 0; i < *count; ++i) {
        int qs = 0, qc = 0;
        if (cgMapReverse(st, map, poolSource, i + 1, &qs, &qc) != nullptr)
            seen.push_back((static_cast<std::uint32_t>(qs) << 16) | static_cast<std::uint32_t>(qc));
    }
    collectExpr(st, newMap, map, expr, &seen, pairs, count, poolSource);
}

// Makes field i describe pool column i + 1, so unlike the pair modes the position in the list
// decides the number and repeated items keep their own fields. The list is changed: computed items
// are replaced by column references.
void cgRpoolFields(SCMD* st, ProjectionMap* newMap, ProjectionMap* map, qnList* list, ProjField** fields, int* count,
                   int poolSource) {
    const int n = list != nullptr ? list->count : 0;
    // The rows' columns are numbered in a byte, as the pairs are.
    if (n > CG_RPOOL_MAX_PAIRS) {
        svFormatErrorText(st, ": %d", CG_RPOOL_MAX_PAIRS);
        cgFail(st, kSource, __LINE__, ERR_TOO_MANY_COLUMNS, n);
    }
    *count = n;
    *fields = nullptr;
    if (n == 0) return;
    auto* f = static_cast<ProjField*>(cgAlloc(st, sizeof(ProjField) * static_cast<std::size_t>(n), &st->exhp, kSource, __LINE__));
    for (int i = 0; i < n; ++i) {
        qn_t* item = list->items[i];
        if (item == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, i + 1);
        ProjField& pf = f[i];
        std::memset(pf.name, ' ', PF_NAME_LEN);
        // A NULL item still takes up its pool column, but there is no query column to redirect, so
        // map is left alone.
        if (item->nTyp == q_NULL) {
            pf.kind = PF_NULL;
            pf.sdt = SDT_NULL;
            pf.nullability = PF_NULLABLE;
            continue;
        }
        const auto* e = static_cast<const qnExpr*>(item);
        pf.sdt = e->tl.type;
        pf.length = e->tl.len;
        pf.precision = e->tl.prec;
        pf.scale = e->tl.scale;
        if (item->nTyp == q_SC) {
            const auto* sc = static_cast<const qnSc*>(item);
            int rs = 0, rc = 0;
            cgMapLookup(st, newMap, sc->source, sc->column, &rs, &rc);
            pf.kind = PF_COLUMN;
            pf.nullability = e->nul;
            pf.rtSource = static_cast<std::uint8_t>(rs);
            pf.rtColumn = static_cast<std::uint8_t>(rc);
            cgMapUpdate(st, map, sc->source, sc->column, poolSource, i + 1);
            continue;
        }
        pf.kind = PF_EXPR;
        pf.nullability = PF_NULLABLE;
        // Compiled against newMap because the program runs on the input's row, while map may
        // already point to the pool for earlier items.
        cgCompileExpr(st, item, newMap, 0, &pf.expr, st->session->heap, &st->exhp, utPredSdtKind(pf.sdt), pf.length,
                      static_cast<std::uint8_t>(pf.precision), static_cast<std::uint8_t>(pf.scale));
        // The parent reads the computed value as a column of the target row.
        qn_t* ref = nullptr;
        if (qtNewNode(st, &ref, q_SC) != 0 || ref == nullptr) cgFail(st, kSource, __LINE__, ERR_OUT_OF_MEMORY);
        auto* sc = static_cast<qnSc*>(ref);
        sc->tl = e->tl;
        // Matches the PF_NULLABLE set on the computed field.
        sc->nul = 1;
        sc->source = 0;
        sc->column = static_cast<std::uint16_t>(cgAddTargetType(st, 0xF000));
        // From here on the caller's list holds a plain column, so a generator that reads it later
        // looks the value up rather than compiling the expression again. The program above was
        // built from the original item.
        list->items[i] = sc;
        // The target-row column was created just now, so it gets a new map entry instead of an
        // update of an existing one.
        cgMapAdd(st, map, 0, sc->column, poolSource, i + 1);
    }
    *fields = f;
}
