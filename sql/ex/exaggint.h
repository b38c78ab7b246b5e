// What the group and cell nodes share: one aggregate step on the current
// rows, an accumulator that keeps its own copy of a text value (the row it
// came from moves when its buffer is refilled), and the finished value put
// into the aggregate's target-row column.
#pragma once
#include <cstdint>

#include "sql/cg/cggroup.h"
#include "sql/lx/lxsess.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

// Where an accumulator's own copy of a text value lives.
struct ExAggText {
    unsigned char* bytes;
    std::int32_t capacity;
};

// Takes the accumulator's text into its own copy: from the heap's level
// under chain when pool is null, else from pool. 0 or 5001.
int exAggOwnText(ValueCell* acc, ExAggText* text, Heap* heap, HeapCmdList** chain, Pool* pool);

// One step of entry's program over the current rows into *acc, counting
// in *count; work takes the evaluation's memory. 0 or the evaluator's code.
int exAggStep(SCMD* stmt, const AggEntry& entry, Pool* work, ValueCell* acc, std::int32_t* count);

// Finishes *acc over count rows and writes the value into the entry's
// target-row column (its bytes at entry.aggOut). 0 or the recorded code.
int exAggFinish(SCMD* stmt, const AggEntry& entry, Pool* work, ValueCell* acc, std::int32_t count, const char* source,
                int line);
