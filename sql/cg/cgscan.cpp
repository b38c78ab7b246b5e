// Scan generation: the node kind, the engine scan type and order, the
// columns the engine delivers and the engine predicate of one scanned
// source.
#include "sql/cg/cgscan.h"

#include <cstring>

#include "sql/cg/cgpred.h"
#include "sql/cg/cgsubq.h"
#include "sql/on/on.h"
#include "sql/opt/opbitset.h"
#include "sql/pl/plan.h"
#include "sql/qt/qtnode.h"
#include "sql/sca/scadesc.h"
#include "ut/src/uterrno.h"
#include "ut/src/uttrace.h"

namespace {

// Builds the node that reads one source and decides which columns the engine must deliver for it.
// cgScan picks the node kind from the block's factors, has cgScanTarget fill in table, index and
// order, then runs a Collector over the select list and the factors. The Collector numbers each
// new column and enters that place in the projection map, through which other generators find it.
// Predicates are built after the columns, and the source joins the scanned set at the very end.
constexpr const char* kSource = "sql/cg/cgscan";

[[noreturn]] void fail(SCMD* st, int line, int code, int v1 = 0, int v2 = 0) { cgFail(st, kSource, line, code, v1, v2); }

struct Collector {
    SCMD* st;
    ProjectionMap* map;
    int qsource;
    BitSet* seen;
    std::uint8_t* pairs;
    int* count;
    int rtSource;

    // Gives a column the next delivery place, counted from 1, unless seen already holds it. Column
    // 5 of source 2, added first, stores the pair (2, 5) and is mapped to (rtSource, 1); the map
    // needs the count after its increment.
    void add(int column) {
        if (bsTest(seen, column) != 0) return;
        // The 252nd column still fits; the next one finds the count at 252 and is refused before
        // it can write past the array.
        if (*count >= CG_MAX_PROJ) {
            svFormatErrorText(st, ": %d", CG_MAX_PROJ);
            fail(st, __LINE__, ERR_TOO_MANY_COLUMNS, *count + 1);
        }
        pairs[2 * *count] = static_cast<std::uint8_t>(qsource);
        pairs[2 * *count + 1] = static_cast<std::uint8_t>(column);
        ++*count;
        bsAdd(seen, column);
        cgMapAdd(st, map, qsource, column, rtSource, *count);
    }
    // Recurses into left operands and function arguments but loops along right ones, so a long
    // right-leaning chain costs no stack depth. EXISTS and kinds not listed here end the walk
    // without adding anything.
    void walk(const qn_t* n) {
        while (n != nullptr) {
            const int k = n->nTyp;
            if (qtIsBinOp(k)) {
                walk(static_cast<const qnOp*>(n)->left);
                n = static_cast<const qnOp*>(n)->right;
            } else if (qtIsUnOp(k) && k != q_EXISTS) {
                n = static_cast<const qnUnary*>(n)->operand;
            } else if (k == q_UDF) {
                const auto* u = static_cast<const qnUdf*>(n);
                for (int i = 0; i < u->argc; ++i) walk(u->args[i]);
                return;
            } else if (k == q_SC || k == q_SCD) {
                const auto* sc = static_cast<const qnSc*>(n);
                if (sc->source == qsource) add(sc->column);
                return;
            } else {
                return;
            }
        }
    }
};

// Sources count from 1. One alias layer is taken off, and whatever is then not a table raises, so
// callers get a non-null node.
qnTable* scannedTable(SCMD* st, on_t* on, int s) {
    qn_t* n = on->srArr != nullptr && s >= 1 && s <= on->nSrc ? on->srArr[s] : nullptr;
    if (n != nullptr && n->nTyp == q_ALIAS) n = static_cast<qnAlias*>(n)->node;
    if (n == nullptr || n->nTyp != q_TABLE) fail(st, __LINE__, ERR_SQL_INTERNAL, s, n != nullptr ? n->nTyp : 0);
    return static_cast<qnTable*>(n);
}

const qnSc* asColumn(const qn_t* n) { return n != nullptr && n->nTyp == q_SC ? static_cast<const qnSc*>(n) : nullptr; }

}  // namespace

void cgCollectColumns(SCMD* st, ProjectionMap* map, qn_t* expr, int qsource, BitSet* seen, std::uint8_t* pairs, int* count,
                      int rtSource) {
    Collector c{st, map, qsource, seen, pairs, count, rtSource};
    c.walk(expr);
}

void cgScanTarget(SCMD* st, on_t* on, pl_t* plan, ExScan* n) {
    CompileArea* ca = st->compileArea;
    const int self = plan->plSrc;
    const qnTable* table = scannedTable(st, on, self);
    const BiBind& b = ca->bi;
    if (table->srcNo < 1 || table->srcNo > b.sourceCount || b.sources[table->srcNo - 1].tdesc == nullptr)
        fail(st, __LINE__, ERR_SQL_INTERNAL, table->srcNo);
    const TableDesc* t = b.sources[table->srcNo - 1].tdesc;
    n->tid.oid = oidDecode(t->tbRow + SCA_TBR_OID);
    std::memcpy(n->tid.ver, t->tbRow + SCA_TBR_VERSION, 8);
    switch (plan->scTyp) {
        // A list scan sets no order, unlike the table scan below.
        case PL_SC_LIST: n->scanTyp = EX_SCAN_TABLE; break;
        case PL_SC_TABLE:
            n->scanTyp = EX_SCAN_TABLE;
            n->order = EX_ORDER_ASC;
            break;
        case PL_SC_INDEX: {
            const IndexDesc* x = plIndex(t, plan->IND);
            if (x == nullptr) fail(st, __LINE__, ERR_SQL_INTERNAL, plan->IND);
            n->scanTyp = EX_SCAN_INDEX;
            n->btid = oidDecode(x->row + SCA_IXR_ID);
            n->order = plan->plDir == PL_ASC ? EX_ORDER_ASC : EX_ORDER_DSC;
            break;
        }
        default: fail(st, __LINE__, ERR_SQL_INTERNAL, plan->scTyp);
    }
}

void cgScan(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* scanned, ex_t** out) {
    CompileArea* ca = st->compileArea;
    BitSet* seen = bsNew(st);
    auto* n = static_cast<ExScan*>(cgAlloc(st, sizeof(ExScan), &st->exhp, kSource, __LINE__));
    n->exTyp = EX_SCAN;
    // A lone TID factor turns the scan into a fetch by OID. Its right operand gives the OID: a
    // constant has its eight bytes copied into the reference, a parameter leaves its number there.
    // With a second factor beside it the node stays an EX_SCAN.
    if (on->nFac == 1 && on->faArr != nullptr && on->faArr[1].faTyp == FA_TID_EXP && on->faArr[1].faExp != nullptr &&
        qtIsBinOp(on->faArr[1].faExp->nTyp)) {
        const qn_t* value = static_cast<const qnOp*>(on->faArr[1].faExp)->right;
        auto* ref = static_cast<OidHostRef*>(cgAlloc(st, sizeof(OidHostRef), &st->exhp, kSource, __LINE__));
        std::memcpy(ref->mark, EX_OIDREF_MARK, 4);
        if (value != nullptr && value->nTyp == q_CONST) {
            n->exTyp = EX_SELOBJ;
            std::memcpy(ref->oid, static_cast<const qnConst*>(value)->value, 8);
        } else if (value != nullptr && value->nTyp == q_PARM) {
            n->exTyp = EX_SELHVOBJ;
            ref->hid = static_cast<std::int16_t>(static_cast<const qnParm*>(value)->parmNo);
        } else {
            fail(st, __LINE__, ERR_SQL_UNIMPLEMENT, value != nullptr ? value->nTyp : 0);
        }
        n->pred = ref;
    }
    // The Collector below copies this number, so it must be drawn before any column is mapped.
    n->src = static_cast<std::int16_t>(cgNewSource(st));
    const int self = plan->plSrc;
    cgScanTarget(st, on, plan, n);
    // cgScanTarget assigns scanTyp outright, so flags OR-ed in before that call would be lost.
    n->scanTyp = static_cast<std::uint16_t>(n->scanTyp | ca->queryFlags);
    n->fetchTyp = EX_PREFETCH;

    std::uint8_t pairs[2 * CG_MAX_PROJ];
    int count = 0;
    Collector c{st, map, self, seen, pairs, &count, n->src};
    if (on->proj != nullptr)
        for (int i = 0; i < on->proj->count; ++i) c.walk(on->proj->items[i]);
    // The OID nodes skip the factors here and below: their pred already holds the OID reference,
    // which the predicate block would replace.
    if (n->exTyp == EX_SCAN) {
        for (int i = 1; i <= on->nFac && on->faArr != nullptr; ++i) {
            const fa_t& f = on->faArr[i];
            if (f.faExp == nullptr) continue;
            if (f.faTyp == FA_SUBQUERY || f.faTyp == FA_OR_SUBQUERY) {
                // The subqueries read the outer columns they name from this scan's row.
                c.walk(f.faExp);
                cgPrepareSubqueryRefs(st, map, &on->faArr[i].faExp, self, n->src, seen, &count, pairs, f.nSubq);
                continue;
            }
            if (f.faTyp == FA_EQUI_JOIN || f.faTyp == FA_RANGE_JOIN) {
                const auto* op = static_cast<const qnOp*>(f.faExp);
                const qnSc* l = asColumn(op->left);
                const qnSc* r = asColumn(op->right);
                const bool merge = ca->jnMode == 2;
                // A join column is delivered when the other side is still to be scanned, or on
                // both sides of a merge join. For T1.a = T2.b with T1 scanned first, T1 delivers
                // a; when T2 follows, T1 is in scanned and b is not added on account of this
                // factor.
                if (l != nullptr && l->source == self && (r == nullptr || merge || bsTest(scanned, r->source) == 0)) {
                    c.add(l->column);
                } else if (r != nullptr && r->source == self && (l == nullptr || merge || bsTest(scanned, l->source) == 0)) {
                    c.add(r->column);
                }
                continue;
            }
            c.walk(f.faExp);
        }
    }
    n->nProj = static_cast<std::int16_t>(count);
    if (count > 0) {
        // The pairs were gathered on the stack, so the node needs a copy that outlives this call.
        n->proj = static_cast<std::uint8_t*>(cgAlloc(st, 2 * static_cast<std::size_t>(count), &st->exhp, kSource, __LINE__));
        std::memcpy(n->proj, pairs, 2 * static_cast<std::size_t>(count));
    }
    if (n->exTyp == EX_SCAN) {
        cgSubqueryFactors(st, map, on, plan, n);
        PredBlock* pred = nullptr;
        cgScanPred(st, map, on, plan, n->src, &pred, n->order, &n->nKeyExpr, &n->keyExpr);
        n->pred = pred;
    }
    // Marked last: while the factors above are handled, scanned must hold the earlier sources and
    // not this one.
    bsAdd(scanned, self);
    *out = n;
}
