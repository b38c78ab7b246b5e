/*
 * Binds the merge's run operations to internal temporary tables, one table per run. A run number
 * is an index into SortIttRuns::runs; entries are not erased, so numbers stay valid, and a null cb
 * marks a dropped run. The merge creates a run, appends records, fetches them back through a scan
 * and drops the table, while sortIttDropAll collects what a failed sort leaves.
 */
#include "eng/sort/sortitt.h"

#include <cstring>

#include "eng/bt/btkey.h"
#include "eng/engut/engerr.h"
#include "eng/itt/itt.h"
#include "ut/src/uterrno.h"

namespace {

SortIttRun* runOf(void* ctx, std::int32_t run) {
    SortIttRuns* r = static_cast<SortIttRuns*>(ctx);
    if (run < 0 || static_cast<std::size_t>(run) >= r->runs.size() || r->runs[static_cast<std::size_t>(run)].cb == nullptr)
        return nullptr;
    return &r->runs[static_cast<std::size_t>(run)];
}

// The record handed out lives in the run's cur, so it holds until the next fetch or drop of the
// same run. The scan's codes, end of run included, pass through unchanged.
int fetch(db_act* act, void* ctx, std::int32_t run, const unsigned char** rec, int* len) {
    SortIttRun* r = runOf(ctx, run);
    if (r == nullptr) return ENG_ERR1(act, ERR_ENG_INTNL, run);
    int rc = 0;
    if (r->scan == nullptr) {
        rc = ittScanOpen(act, r->cb, &r->scan);
        if (rc != 0) return rc;
    }
    const unsigned char* dir = nullptr;
    const unsigned char* base = nullptr;
    OID oid;
    rc = ittScanNext(act, r->scan, &dir, &base, &oid);
    if (rc != 0) return rc;
    // A row may share its page's directory: the merge compares contiguous records.
    int hl = btDirEnd(dir, 0), end = btDirEnd(dir, btDirCols(dir));
    if (hl < 2 || end < hl) return ENG_ERR1(act, ERR_ENG_INTNL, end);
    r->cur.resize(static_cast<std::size_t>(end));
    std::memcpy(r->cur.data(), dir, static_cast<std::size_t>(hl));
    // Data offsets count from base: with hl 4 and end 8, bytes 0 to 3 come from dir and bytes 4 to
    // 7 from base + 4.
    std::memcpy(r->cur.data() + hl, base + hl, static_cast<std::size_t>(end - hl));
    *rec = r->cur.data();
    *len = end;
    return 0;
}

int create(db_act* act, void* ctx, std::int32_t* run) {
    SortIttRuns* r = static_cast<SortIttRuns*>(ctx);
    SortIttRun n{};
    int rc = ittCreate(act, &n.table, &n.cb, r->nCol);
    if (rc != 0) return rc;
    *run = static_cast<std::int32_t>(r->runs.size());
    // Growing the vector moves each cur with its buffer, so record pointers the merge has already
    // fetched stay good.
    r->runs.push_back(std::move(n));
    return 0;
}

int append(db_act* act, void* ctx, std::int32_t run, const unsigned char* rec, int) {
    SortIttRun* r = runOf(ctx, run);
    if (r == nullptr) return ENG_ERR1(act, ERR_ENG_INTNL, run);
    OID oid;
    return ittInsRec(act, r->cb, rec, &oid, nullptr, nullptr);
}

int drop(db_act* act, void* ctx, std::int32_t run) {
    SortIttRun* r = runOf(ctx, run);
    if (r == nullptr) return ENG_ERR1(act, ERR_ENG_INTNL, run);
    int rc = 0;
    if (r->scan != nullptr) rc = ittScanClose(act, r->scan);
    r->scan = nullptr;
    int r2 = ittDrop(act, r->table);
    // Cleared even when the close or drop failed, so sortIttDropAll does not try this run a second
    // time.
    r->cb = nullptr;
    r->cur.clear();
    r->cur.shrink_to_fit();
    return rc > r2 ? rc : r2;
}

int output(db_act* act, void* ctx, const unsigned char* rec, int len) {
    SortIttRuns* r = static_cast<SortIttRuns*>(ctx);
    return r->output(act, r->outCtx, rec, len);
}

}  // namespace

void sortIttOps(SortIttRuns* runs, SortRunOps* ops) {
    ops->ctx = runs;
    ops->fetch = fetch;
    ops->create = create;
    ops->append = append;
    ops->drop = drop;
    ops->output = output;
}

int sortIttDropAll(db_act* act, SortIttRuns* runs) {
    int rc = 0;
    for (std::size_t i = 0; i < runs->runs.size(); ++i)
        if (runs->runs[i].cb != nullptr) {
            int r = drop(act, runs, static_cast<std::int32_t>(i));
            if (r > rc) rc = r;
        }
    return rc;
}
