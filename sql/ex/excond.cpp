// The condition test of the SQL engine: one evaluation with a work pool of
// its own, released before the answer.
#include "sql/ex/excond.h"

#include "ut/src/uterrno.h"
#include "ut/src/uteval.h"
#include "ut/src/utpdopd.h"

int exTestCondition(const PredBlock* program, SCMD* stmt, void* ctx2, std::int32_t mode, void* ctx3, void* ctx4,
                    void* ctx5, std::int16_t* flag) {
    *flag = 0;
    if (program == nullptr) return ERR_SQL_INTERNAL;
    Pool work{};
    ValueCell out{};
    const int rc = utCvtValue(program, &work, stmt, ctx2, mode, ctx3, ctx4, ctx5, &out);
    *flag = utPdHolds(rc, out) ? 1 : 0;
    utPoolFree(work.head);
    return rc;
}
