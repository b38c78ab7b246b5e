// The plan-node dump.
#include "sql/dmp/dmpplan.h"

#include <cinttypes>
#include <cstdio>

#include "sql/dmp/dmpfld.h"
#include "sql/pl/plan.h"
#include "ut/src/uttrace.h"

namespace {

// Orderings the dump converts from a plan's chain; a longer chain is cut.
constexpr int kMaxOrderings = 32;

// Stops the build when one of the two item types changes size without the other; ordering copies
// between them member by member and would not notice an added member.
static_assert(sizeof(OrderItem) == sizeof(DmpOrderItem));

// Rebuilds the plan's ordering chain in the field printer's own types, in local arrays that live
// only for the dmpOrdering call. A null chain is passed on as null and prints as "no ordering".
void ordering(const OrderDesc* first, int kind, int indent) {
    DmpOrderItem items[kMaxOrderings][PL_MAX_ORDER];
    DmpOrdering chain[kMaxOrderings];
    int n = 0;
    // The bound on n also ends a chain that loops back on itself; of 40 orderings the first 32 are
    // converted.
    for (const OrderDesc* o = first; o != nullptr && n < kMaxOrderings; o = o->next, ++n) {
        const int count = o->count < 0 ? 0 : (o->count > PL_MAX_ORDER ? PL_MAX_ORDER : o->count);
        for (int k = 0; k < count; ++k) items[n][k] = {o->items[k].src, o->items[k].col, o->items[k].dsc};
        chain[n] = {static_cast<std::int16_t>(count), items[n], nullptr};
        // Each entry starts with a null next and is linked from the one before, so the copy is
        // properly ended even where the chain was cut.
        if (n > 0) chain[n - 1].next = &chain[n];
    }
    dmpOrdering("oOrd", n > 0 ? &chain[0] : nullptr, kind, indent);
}

// Prints one plan at n blanks and recurses into its inputs at n + 6. depth is counted apart from n
// because a caller may start at any indent.
void plan(const pl_t* p, int n, int depth) {
    if (p == nullptr) return;
    const int f = n + 3;
    char line[128];
    dmpLine("", 0);
    // The heading number comes from the indent: 0 gives 1, 6 gives 2, 12 gives 3. A dump started
    // at 3 blanks also begins with 1.
    std::snprintf(line, sizeof line, "%d: pl_t: QUERY PLAN NODE  addr=%08" PRIxPTR, n / 6 + 1,
                  reinterpret_cast<std::uintptr_t>(p));
    dmpLine(line, n);
    switch (p->pType) {
        case PL_SCAN: dmpName("pType", "SCAN ***", f); break;
        case PL_JOIN: dmpName("pType", "JOIN ***", f); break;
        case PL_SORT: dmpName("pType", "SORT ***", f); break;
        case PL_TEMP: dmpName("pType", "TEMP ***", f); break;
        default: dmpInt("pType", p->pType, f); break;
    }
    dmpReal("cs1", p->cs1, f);
    dmpReal("cs2", p->cs2, f);
    dmpReal("cs3", p->cs3, f);
    dmpReal("nRows", p->nRows, f);
    ordering(p->oOrd, p->pType, f);
    const bool deeper = depth < DMP_PLAN_MAX_DEPTH;
    // Only these kinds have plans below them, so a scan at the limit prints no note. The note
    // comes before the node's remaining fields, which still print.
    if (!deeper && (p->pType == PL_JOIN || p->pType == PL_SORT || p->pType == PL_TEMP)) {
        dmpLine("..... plan too deep .....", n + 6);
    }
    switch (p->pType) {
        case PL_SCAN:
            dmpInt("plSrc", p->plSrc, f);
            dmpBitSet("faSet", p->faSet, f);
            dmpBitSet("myFactors", p->myFactors, f);
            switch (p->scTyp) {
                case PL_SC_LIST: dmpName("scTyp", "LIST", f); break;
                case PL_SC_TABLE: dmpName("scTyp", "TABLE", f); break;
                case PL_SC_INDEX:
                    dmpName("scTyp", "INDEX", f);
                    dmpInt("IND", p->IND, f);
                    dmpName("plDir", p->plDir == PL_ASC ? "ASC" : "DSC", f);
                    // The column list and its counts print only for a numbered index with factors.
                    // ixCol is used from entry 1, so the pointer skips entry 0.
                    if (p->IND != 0 && p->nFac != 0) {
                        dmpCounts("ixCol", &p->ixCol[1], f);
                        dmpInt("nEq", p->nEq, f);
                        dmpInt("nFac", p->nFac, f);
                    }
                    break;
                default: dmpInt("scTyp", p->scTyp, f); break;
            }
            break;
        case PL_JOIN: {
            dmpInt4("nJoin", p->nJoin, f);
            dmpBitSet("myFactors", p->myFactors, f);
            // A null array gives no inputs, and a count outside 0 to PL_MAX_JOIN is clamped for
            // the loops, while the nJoin line shows the stored value.
            const int inputs = p->pjArr == nullptr ? 0 : (p->nJoin < 0 ? 0 : (p->nJoin > PL_MAX_JOIN ? PL_MAX_JOIN : p->nJoin));
            for (int i = 0; i < inputs; ++i) {
                dmpLabel("pjArr", f);
                utTrace("(%d)  addr=0x%08" PRIxPTR "\n", i, reinterpret_cast<std::uintptr_t>(p->pjArr[i]));
            }
            if (p->joTyp == 0) {
                dmpName("joTyp", "NESTED LOOP", f);
            } else if (p->joTyp == 1) {
                dmpName("joTyp", "SORT MERGE", f);
                dmpBitSet("mjSet", p->mjSet, f);
            } else {
                dmpIndent(f);
                utTrace("joTyp error -> %ld\n", static_cast<long>(p->joTyp));
            }
            dmpByte("fgOJ", p->fgOJ, f);
            // The inputs' plans follow all the join's own fields; the addresses listed above match
            // their headings. A null input has an address line but no plan.
            for (int i = 0; deeper && i < inputs; ++i) plan(p->pjArr[i], n + 6, depth + 1);
            break;
        }
        case PL_SORT:
        case PL_TEMP:
            // The whole address, not its low half.
            dmpLabel("inPlan", f);
            utTrace("0x%08" PRIxPTR "\n", reinterpret_cast<std::uintptr_t>(p->inPlan));
            dmpReal("nPages", p->nPages, f);
            if (deeper) plan(p->inPlan, n + 6, depth + 1);
            break;
        default:
            break;
    }
}

}  // namespace

void dmpPlanNode(const pl_t* p, int indent) { plan(p, indent, 0); }

void dmpSourceCount(const std::int16_t* counts) {
    if (counts == nullptr) return;
    // Entry 0 is the count and the values start at 1. A count of 40 prints as 40 but lists 31
    // entries; a negative one lists none.
    const int n = counts[0] < 0 ? 0 : (counts[0] > 31 ? 31 : counts[0]);
    utTrace("total source is %d\n", counts[0]);
    for (int i = 1; i <= n; ++i) utTrace("[%d],", counts[i]);
    utTrace("\n");
}
