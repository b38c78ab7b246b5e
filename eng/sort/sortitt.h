// Sorted runs kept as internal temporary tables of the transaction: the
// run side of the merge bound to the temporary-table store.
#pragma once
#include <cstdint>
#include <vector>

#include "eng/engut/engoid.h"
#include "eng/sort/sort.h"

struct IttCb;
struct IttScan;

struct SortIttRun {
    OID table;
    IttCb* cb;
    IttScan* scan;                   // open while the merge reads the run
    std::vector<unsigned char> cur;  // the run's current record, contiguous
};

// The runs of one sort; output receives the final records.
struct SortIttRuns {
    int nCol;                        // columns of the records, given to every run table
    std::vector<SortIttRun> runs;
    int (*output)(db_act* act, void* ctx, const unsigned char* rec, int len);
    void* outCtx;
};

// Fills ops with the run routines over runs (ops->ctx = runs).
void sortIttOps(SortIttRuns* runs, SortRunOps* ops);
// Drops every run table still held (after a failure).
int sortIttDropAll(db_act* act, SortIttRuns* runs);
