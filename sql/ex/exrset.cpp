// Result sets, temporary tables and INSERT ... SELECT at run time.
#include "sql/ex/exrset.h"

#include "sql/cg/cgdmlma.h"
#include "sql/cg/cgsubq.h"
#include "sql/ex/exmain.h"
#include "sql/ex/exrpool.h"
#include "sql/ex/exscan.h"
#include "sql/ex/exsubq.h"
#include "sql/qt/qtnode.h"

namespace {

int fetchSubq(SCMD* st, ex_t* node) { return exFetchSubq(st, node); }

}  // namespace

void cgInstallSubqueryGenerators() { cgSetQueryGenerator(CG_GEN_FACTORS, cgFactors); }

void exInstallSubqueryEntries() {
    cgInstallSubqueryGenerators();
    exSetHandlers(EX_RPOOL, ExHandlers{exRpoolOpen, exRpoolFetch, exRpoolClose, nullptr});
    exSetHandlers(EX_SUBQ, ExHandlers{nullptr, fetchSubq, exCloseSubq, nullptr});
}
