// Projection generation: the EX_PROJ root of a query block.
#include "sql/cg/cgproj.h"

#include <cstring>

#include "sql/cg/cgpred.h"
#include "sql/on/on.h"
#include "sql/qt/qtnode.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Builds the root node of a query block. The result items are picked from the optimizer node
// according to its type, then one allocation takes the node, its fields and the target row's type
// codes. Each item becomes one field: a plain column is resolved through the projection map to a
// run-time source and column, anything else is compiled into a program. The link to the input,
// exKid, is not filled here.
constexpr const char* kSource = "sql/cg/cgproj";

// The projection list the node's result columns come from.
void projectionList(SCMD* st, on_t* on, int* count, qn_t*** items) {
    *count = 0;
    *items = nullptr;
    qn_t* q = on->qn;
    switch (on->onTyp) {
        case ON_GROUP:
            if (q != nullptr && q->nTyp == q_GROUP) {
                *count = static_cast<qnGroup*>(q)->nproj;
                *items = static_cast<qnGroup*>(q)->proj;
                return;
            }
            // Leaving the switch means the query node does not match the optimizer node, which
            // raises an internal error. A missing list under DISTINCT or the default case instead
            // gives zero items.
            break;
        case ON_SORT:
            if (q != nullptr && q->nTyp == q_SORT) {
                *count = static_cast<qnSort*>(q)->nproj;
                *items = static_cast<qnSort*>(q)->proj;
                return;
            }
            break;
        case ON_DISTINCT: {
            // Sources are numbered from 1 in srArr, so nSrc must be at least 1 before element 1 is
            // read.
            on_t* s1 = on->srArr != nullptr && on->nSrc >= 1 ? onOf(on->srArr[1]) : nullptr;
            if (s1 != nullptr && s1->proj != nullptr) {
                *count = s1->proj->count;
                *items = s1->proj->items;
            }
            return;
        }
        case ON_MAD:
            if (q != nullptr && q->nTyp == q_MGROUP) {
                *count = static_cast<qnMGroup*>(q)->nout;
                *items = static_cast<qnMGroup*>(q)->out;
                return;
            }
            break;
        default:
            if (on->proj != nullptr) {
                *count = on->proj->count;
                *items = on->proj->items;
            }
            return;
    }
    cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, on->onTyp, q != nullptr ? q->nTyp : 0);
}

}  // namespace

void cgProj(SCMD* st, ProjectionMap* map, on_t* on, BitSet*, ex_t** node) {
    CompileArea* ca = st->compileArea;
    int count = 0;
    qn_t** items = nullptr;
    projectionList(st, on, &count, &items);
    // Read once before any expression is compiled, because the allocation, nTarget and the final
    // copy must agree on the count.
    const int nTarget = ca->targetCount;
    // The count of 2-byte type codes is rounded up to an even number: 3 codes reserve 4 slots, 4
    // codes stay 4.
    const std::size_t size = sizeof(ExProj) + sizeof(ProjField) * static_cast<std::size_t>(count) +
                             sizeof(std::uint16_t) * static_cast<std::size_t>((nTarget + 1) & ~1);
    auto* p = static_cast<ExProj*>(cgAlloc(st, size, &st->exhp, kSource, __LINE__));
    p->exTyp = EX_PROJ;
    p->nFld = static_cast<std::int16_t>(count);
    // The fields start right behind the node and the type codes right behind the last field, in
    // the same order as the size was summed.
    p->tbFld = reinterpret_cast<ProjField*>(p + 1);
    p->targetTypes = reinterpret_cast<std::uint16_t*>(p->tbFld + count);
    for (int i = 0; i < count; ++i) {
        ProjField& f = p->tbFld[i];
        std::memset(f.name, ' ', PF_NAME_LEN);
        // The copy takes a fixed PF_NAME_LEN bytes and looks for no terminator, so an output name
        // must be that long and already padded.
        if (ca->bi.outNames != nullptr && i < ca->bi.outCount && ca->bi.outNames[i] != nullptr)
            std::memcpy(f.name, ca->bi.outNames[i], PF_NAME_LEN);
        const qn_t* item = items[i];
        if (item == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, i + 1);
        const auto* e = static_cast<const qnExpr*>(item);
        f.sdt = e->tl.type;
        f.length = e->tl.len;
        f.precision = e->tl.prec;
        f.scale = e->tl.scale;
        // Must come before the compile call below, which passes f.length on as the length of the
        // program's result.
        if (f.sdt == SDT_VAR && f.length == 0) f.length = PF_VARCHAR_UNBOUNDED;
        if (item->nTyp == q_SC) {
            const auto* sc = static_cast<const qnSc*>(item);
            int rs = 0, rc = 0;
            cgMapLookup(st, map, sc->source, sc->column, &rs, &rc);
            f.kind = PF_COLUMN;
            f.nullability = e->nul;
            f.rtSource = static_cast<std::uint8_t>(rs);
            f.rtColumn = static_cast<std::uint8_t>(rc);
        } else {
            f.kind = PF_EXPR;
            f.nullability = PF_NULLABLE;
            // The program delivers its value in the column's declared type.
            cgCompileExpr(st, items[i], map, 0, &f.expr, st->session->heap, &st->exhp, utPredSdtKind(f.sdt), f.length,
                          static_cast<std::uint8_t>(f.precision), static_cast<std::uint8_t>(f.scale));
        }
    }
    p->nSrc = static_cast<std::int16_t>(ca->sourceCount + 1);
    p->nTarget = static_cast<std::int16_t>(nTarget);
    if (nTarget > 0) std::memcpy(p->targetTypes, ca->targetTypes, sizeof(std::uint16_t) * static_cast<std::size_t>(nTarget));
    *node = p;
}
