// Join generation: nested-loop chains and merge joins.
#include "sql/cg/cgjoin.h"

#include "sql/cg/cgdmlma.h"
#include "sql/pl/plan.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kNjSource = "sql/cg/cgnj";

}  // namespace

void cgNestedJoin(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out) {
    CompileArea* ca = st->compileArea;
    const int n = plan->nJoin;
    if (n < 1 || plan->pjArr == nullptr) cgFail(st, kNjSource, __LINE__, ERR_SQL_INTERNAL, n);
    ex_t** slot = out;
    for (int i = 0; i < n - 1; ++i) {
        auto* j = static_cast<ExJoin*>(cgAlloc(st, sizeof(ExJoin), &st->exhp, kNjSource, __LINE__));
        j->exTyp = plan->fgOJ != 0 ? EX_NOJ : EX_NJ;
        j->nKid = 2;
        *slot = j;
        // The inner sides are keyed on the outer rows: the scan generators
        // build their predicates for a nested-loop inner side.
        ca->jnMode = 1;
        cgOne(st, map, on, plan->pjArr[i], set, &j->exAr[0]);
        slot = &j->exAr[1];
    }
    ca->jnMode = 1;
    *slot = nullptr;
    cgOne(st, map, on, plan->pjArr[n - 1], set, slot);
}

void cgInstallJoins() { cgSetQueryGenerator(CG_GEN_NLJOIN, cgNestedJoin); }
