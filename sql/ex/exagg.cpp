// The aggregate step and finish of the group and cell nodes.
#include <cstring>

#include "sql/ex/exaggint.h"
#include "sql/ex/srcpool.h"
#include "sql/sv/sverr.h"
#include "ut/src/uterrno.h"
#include "ut/src/uteval.h"

namespace {

// Carries one aggregate from input rows to the target row. A step lets the evaluator fold the
// current rows into an accumulator and a count, and a finish turns that pair into the value stored
// in the target column. The caller owns both and hands the same pair to each call. Between steps,
// text in the accumulator has to be moved into its own buffer before the source row is refilled,
// because until then it may point into that row.
bool isText(std::uint16_t kind) { return kind == VK_CHAR || kind == VK_BIN || kind == VK_OID; }

}  // namespace

int exAggOwnText(ValueCell* acc, ExAggText* text, Heap* heap, HeapCmdList** chain, Pool* pool) {
    if (utAccIsEmpty(acc) || !isText(acc->kind)) return 0;
    const unsigned char* from = vcPtr(*acc);
    const int len = acc->length;
    // Text already in the own buffer needs no second copy, so repeated calls cost nothing.
    if (from == text->bytes || len <= 0) return 0;
    if (len > text->capacity) {
        // The first buffer has at least 64 bytes: a length of 10 allocates 64, and a later 70
        // allocates exactly 70. The old contents need no copying, since the new value replaces
        // them.
        const std::int32_t cap = len < 64 ? 64 : len;
        void* p = nullptr;
        const int rc = pool != nullptr ? utPoolAlloc(pool, &p, static_cast<std::size_t>(cap), 0)
                                       : utHeapAlloc(heap, HEAP_LVL_CMD, static_cast<std::size_t>(cap), &p, chain);
        if (rc != 0 || p == nullptr) return ERR_OUT_OF_MEMORY;
        text->bytes = static_cast<unsigned char*>(p);
        text->capacity = cap;
    }
    std::memmove(text->bytes, from, static_cast<std::size_t>(len));
    vcSetPtr(*acc, acc->kind, text->bytes, acc->length);
    return 0;
}

int exAggStep(SCMD* st, const AggEntry& e, Pool* work, ValueCell* acc, std::int32_t* count) {
    SourceTable* t = st->execRecord != nullptr ? st->execRecord->sources : nullptr;
    return utCvtValueCount(e.pred, work, st, nullptr, 1, t, nullptr, nullptr, acc, count);
}

int exAggFinish(SCMD* st, const AggEntry& e, Pool* work, ValueCell* acc, std::int32_t count, const char* source, int line) {
    const unsigned char* data = nullptr;
    std::uint16_t kind = 0;
    std::int16_t len = 0;
    // A one-value entry finishes as if it had met a single row: a count of 5 becomes 1, while 0
    // stays 0 and still means no input.
    if (e.oneValue != 0 && count > 1) count = 1;
    int rc = utCvtColumnValue(e.pred, work, st, acc, &data, &kind, &len, count);
    if (rc != 0) return svSetError(st, st->session, rc, line, source, count, 0, 0);
    kind = tcKind(kind);
    if (kind == VK_NULL || len < 0) len = 0;
    const SourceTable* t = st->execRecord != nullptr ? st->execRecord->sources : nullptr;
    const RowBuffer* target = t != nullptr ? t->entry[0] : nullptr;
    if (target == nullptr || target->layout == nullptr || e.outColumn < 1 || e.outColumn > target->nCols || e.aggOut == nullptr)
        return svSetError(st, st->session, ERR_SQL_INTERNAL, line, source, e.outColumn, 0, 0);
    const std::uint16_t declared = target->layout[e.outColumn - 1];
    // A text column's slot checks its own capacity; any other value has
    // exactly its column's width, so it never spills into the next column.
    rc = exSetTargetColumnType(st, 0, e.outColumn, static_cast<std::uint16_t>(kind | (len & TC_NUM_MASK)));
    // The type goes in before the null exit, so a null result is recorded by its type alone and
    // the column's bytes stay untouched.
    if (rc != 0) return rc;
    if (kind == VK_NULL) return 0;
    if (tcKind(declared) != VK_CHAR && len != tcNum(declared))
        return svSetError(st, st->session, ERR_SQL_INTERNAL, line, source, e.outColumn, len, tcNum(declared));
    if (len > 0 && data != nullptr) std::memmove(e.aggOut, data, static_cast<std::size_t>(len));
    return 0;
}
