// The operand fetch and long-value match of evaluation mode 1.
#include "sql/ex/excallbk.h"

#include "ut/src/uterrno.h"

int exBlobPageGet(const PredBlock*, Pool*, std::int32_t*, EvalEntry*, void*, void*, void**, void**, void**) {
    return ERR_SQL_INTERNAL;
}

int exBlobMatch(void*, Pool*, const ValueCell*, const char*, std::int32_t, std::int32_t, std::int32_t* found) {
    if (found != nullptr) *found = 0;
    return ERR_SQL_INTERNAL;
}

int exFieldOffset(const unsigned char*, int) { return 0; }
