// The condition test of the SQL engine.
#include "sql/ex/excond.h"

#include "ut/src/uterrno.h"

int exTestCondition(const PredBlock*, SCMD*, void*, std::int32_t, void*, void*, void*, std::int16_t* flag) {
    if (flag != nullptr) *flag = 0;
    return ERR_SQL_INTERNAL;
}
