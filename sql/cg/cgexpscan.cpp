// Expression scans: the scan under a sort or DISTINCT block computes the
// block's projected expressions itself, each compiled into a program that
// travels with the scan request; the delivered row holds the projection's
// values first (computed values and plain columns, each column once), then
// the columns the factors need.
#include "sql/cg/cgexpscan.h"

#include <cstring>

#include "sql/cg/cgdmlma.h"
#include "sql/cg/cgpred.h"
#include "sql/cg/cgsubq.h"
#include "sql/on/on.h"
#include "sql/opt/opbitset.h"
#include "sql/pl/plan.h"
#include "sql/qt/qtnode.h"
#include "sql/sv/sverr.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/utval.h"

namespace {

constexpr const char* kSource = "sql/cg/cgpscan";

// The same expression written twice (the level above keeps copies of the
// block's items): shared fields are computed once. Unknown kinds are never
// taken as equal.
bool sameExpr(const qn_t* a, const qn_t* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr || a->nTyp != b->nTyp) return false;
    const int k = a->nTyp;
    if (k == q_SC) {
        const auto* x = static_cast<const qnSc*>(a);
        const auto* y = static_cast<const qnSc*>(b);
        return x->source == y->source && x->column == y->column;
    }
    if (k == q_CONST) {
        const auto* x = static_cast<const qnConst*>(a);
        const auto* y = static_cast<const qnConst*>(b);
        return std::memcmp(&x->tl, &y->tl, sizeof x->tl) == 0 && std::memcmp(x->value, y->value, sizeof x->value) == 0;
    }
    if (k == q_PARM) return static_cast<const qnParm*>(a)->parmNo == static_cast<const qnParm*>(b)->parmNo;
    if (qtIsBinOp(k)) {
        const auto* x = static_cast<const qnOp*>(a);
        const auto* y = static_cast<const qnOp*>(b);
        return std::memcmp(&x->tl, &y->tl, sizeof x->tl) == 0 && sameExpr(x->left, y->left) && sameExpr(x->right, y->right);
    }
    if (qtIsUnOp(k) && k != q_EXISTS && k != q_ANY && k != q_ALL) {
        const auto* x = static_cast<const qnUnary*>(a);
        const auto* y = static_cast<const qnUnary*>(b);
        return std::memcmp(&x->tl, &y->tl, sizeof x->tl) == 0 && sameExpr(x->operand, y->operand);
    }
    if (k == q_UDF) {
        const auto* x = static_cast<const qnUdf*>(a);
        const auto* y = static_cast<const qnUdf*>(b);
        if (x->desc != y->desc || x->argc != y->argc) return false;
        for (int i = 0; i < x->argc; ++i)
            if (!sameExpr(x->args[i], y->args[i])) return false;
        return true;
    }
    return false;
}

// Values the level above has without the row: left to it.
bool rowFree(const qn_t* e) { return e->nTyp == q_CONST || e->nTyp == q_PARM || e->nTyp == q_NULL; }

struct Builder {
    SCMD* st;
    ProjectionMap* map;
    int self;               // the scanned query source
    int rtSource;           // the node's run-time source
    BitSet* seen;           // columns of self already delivered
    ProjField fields[CG_MAX_PROJ];
    std::uint8_t pairs[2 * CG_MAX_PROJ];   // (self, column) of the column places
    int count = 0;
    qn_t* computed[CG_MAX_PROJ] = {};       // the expression of each computed place
    int computedColumn[CG_MAX_PROJ] = {};   // its target-row column

    void room() {
        if (count < CG_MAX_PROJ) return;
        svFormatErrorText(st, ": %d", CG_MAX_PROJ);
        cgFail(st, kSource, __LINE__, ERR_TOO_MANY_COLUMNS, count + 1);
    }

    void column(const qnSc* sc) {
        if (sc->source != self || bsTest(seen, sc->column) != 0) return;
        room();
        ProjField& f = fields[count];
        std::memset(&f, 0, sizeof f);
        std::memset(f.name, ' ', PF_NAME_LEN);
        f.kind = PF_COLUMN;
        f.sdt = sc->tl.type;
        f.length = sc->tl.len;
        f.precision = sc->tl.prec;
        f.scale = sc->tl.scale;
        f.nullability = sc->nul;
        f.rtSource = static_cast<std::uint8_t>(self);
        f.rtColumn = static_cast<std::uint8_t>(sc->column);
        pairs[2 * count] = static_cast<std::uint8_t>(self);
        pairs[2 * count + 1] = static_cast<std::uint8_t>(sc->column);
        ++count;
        bsAdd(seen, sc->column);
        cgMapAdd(st, map, self, sc->column, rtSource, count);
    }

    // The target-row column that holds the value of e, computed by the
    // engine; a copy computed already is shared.
    int expression(qn_t* e) {
        for (int i = 0; i < count; ++i)
            if (computed[i] != nullptr && sameExpr(computed[i], e)) return computedColumn[i];
        room();
        const auto* x = static_cast<const qnExpr*>(e);
        ProjField& f = fields[count];
        std::memset(&f, 0, sizeof f);
        std::memset(f.name, ' ', PF_NAME_LEN);
        f.kind = PF_EXPR;
        f.sdt = x->tl.type;
        f.length = x->tl.len;
        f.precision = x->tl.prec;
        f.scale = x->tl.scale;
        if (f.sdt == SDT_VAR && f.length == 0) f.length = PF_VARCHAR_UNBOUNDED;
        f.nullability = PF_NULLABLE;
        // The scanned source's columns are read from the row under
        // evaluation; any other reference through the map. A text of
        // varying length is kept as the program makes it: converted to its
        // declared length it would be padded with blanks (up to 3992 bytes
        // for a string function's result), which the sorted row would carry
        // as part of the value.
        const bool varying = f.sdt == SDT_VAR;
        cgCompileExpr(st, e, map, self, &f.expr, st->session->heap, &st->exhp, varying ? 0 : utPredSdtKind(f.sdt),
                      varying ? 0 : f.length, static_cast<std::uint8_t>(f.precision), static_cast<std::uint8_t>(f.scale));
        const int target = cgAddTargetType(st, 0xF000);
        computed[count] = e;
        computedColumn[count] = target;
        ++count;
        cgMapAdd(st, map, 0, target, rtSource, count);
        return target;
    }

    // One projection item: a column is delivered once; an expression is
    // computed and the item (and its copies) becomes the target-row column
    // the map sends to its place.
    void item(qn_t** slot) {
        qn_t* e = *slot;
        if (e == nullptr || rowFree(e)) return;
        if (e->nTyp == q_SC) {
            column(static_cast<const qnSc*>(e));
            return;
        }
        const int target = expression(e);
        *slot = reference(e, target);
    }

    qn_t* reference(const qn_t* like, int target) {
        qn_t* ref = nullptr;
        if (qtNewNode(st, &ref, q_SC) != 0 || ref == nullptr) cgFail(st, kSource, __LINE__, ERR_OUT_OF_MEMORY);
        auto* sc = static_cast<qnSc*>(ref);
        sc->tl = static_cast<const qnExpr*>(like)->tl;
        sc->nul = 1;
        sc->source = 0;
        sc->column = static_cast<std::uint16_t>(target);
        return sc;
    }

    // The columns of self that an expression (a factor) reads.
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
            } else {
                if (k == q_SC) column(static_cast<const qnSc*>(n));
                return;
            }
        }
    }
};

// The parent's own copy of the block's list: SORT keeps the select list
// and hidden keys in its query node; DISTINCT reads the block's list.
qnList* parentList(on_t* parent, on_t* on, int* count, qn_t*** items) {
    *count = 0;
    *items = nullptr;
    if (parent != nullptr && parent->onTyp == ON_SORT && parent->qn != nullptr && parent->qn->nTyp == q_SORT) {
        auto* q = static_cast<qnSort*>(parent->qn);
        *count = q->nproj;
        *items = q->proj;
    }
    return on->proj;
}

}  // namespace

void cgExpScan(SCMD* st, ProjectionMap* map, on_t* parent, on_t* on, pl_t* plan, BitSet* scanned, ex_t** out) {
    // A row named by its OID is read by the OID scans of the plain
    // generator; the level above computes the expressions.
    if (on->nFac == 1 && on->faArr != nullptr && on->faArr[1].faTyp == FA_TID_EXP) {
        cgScan(st, map, on, plan, scanned, out);
        return;
    }
    auto* n = static_cast<ExScan*>(cgAlloc(st, sizeof(ExScan), &st->exhp, kSource, __LINE__));
    n->exTyp = EX_EXPSCAN;
    n->src = static_cast<std::int16_t>(cgNewSource(st));
    cgScanTarget(st, on, plan, n);
    n->fetchTyp = EX_PREFETCH;
    auto* b = static_cast<Builder*>(cgAlloc(st, sizeof(Builder), &st->tmhp, kSource, __LINE__));
    b->st = st;
    b->map = map;
    b->self = plan->plSrc;
    b->rtSource = n->src;
    b->seen = bsNew(st);
    b->count = 0;
    int nParent = 0;
    qn_t** parentItems = nullptr;
    qnList* list = parentList(parent, on, &nParent, &parentItems);
    for (int i = 0; list != nullptr && i < list->count; ++i) b->item(&list->items[i]);
    // The level above reads its copies of the items through the same places.
    for (int i = 0; i < nParent; ++i) b->item(&parentItems[i]);
    // The factors' columns follow the projection's.
    for (int i = 1; i <= on->nFac && on->faArr != nullptr; ++i) {
        fa_t& f = on->faArr[i];
        if (f.faExp == nullptr) continue;
        b->walk(f.faExp);
        if (f.faTyp == FA_SUBQUERY || f.faTyp == FA_OR_SUBQUERY) {
            // The subqueries read the outer columns they name from this
            // row: the places their references add are plain columns.
            const int before = b->count;
            cgPrepareSubqueryRefs(st, map, &f.faExp, b->self, n->src, b->seen, &b->count, b->pairs, f.nSubq);
            for (int k = before; k < b->count; ++k) {
                ProjField& c = b->fields[k];
                std::memset(&c, 0, sizeof c);
                std::memset(c.name, ' ', PF_NAME_LEN);
                c.kind = PF_COLUMN;
                c.rtSource = b->pairs[2 * k];
                c.rtColumn = b->pairs[2 * k + 1];
                c.nullability = PF_NULLABLE;
            }
        }
    }
    n->nPrjFld = n->nProj = static_cast<std::int16_t>(b->count);
    if (b->count > 0) {
        n->prjFld = static_cast<ProjField*>(cgAlloc(st, sizeof(ProjField) * static_cast<std::size_t>(b->count), &st->exhp, kSource, __LINE__));
        std::memcpy(n->prjFld, b->fields, sizeof(ProjField) * static_cast<std::size_t>(b->count));
    }
    cgSubqueryFactors(st, map, on, plan, n);
    PredBlock* pred = nullptr;
    cgScanPred(st, map, on, plan, n->src, &pred, n->order, &n->nKeyExpr, &n->keyExpr);
    n->pred = pred;
    bsFree(b->seen);
    bsAdd(scanned, b->self);
    *out = n;
}
