/*
 * Merges sorted runs, at most 15 at a time, until one pass can take all that remain. Each pass
 * pops runs from the front of the queue and either appends to a new run, queued at the back, or,
 * once the queue is empty, sends records to the final output. For example, 16 runs take two
 * passes: 15 become one new run, which then merges with the sixteenth.
 */
#include <deque>
#include <vector>
#include <memory>
#include <new>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/sort/sort.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int SORT_MERGE_WAY = 15;

struct Src {
    std::int32_t run;
    const unsigned char* rec;
    int len;
    bool seen;   // its record equals one already taken from another run
};

int worst(int a, int b) { return a > b ? a : b; }

// One pass: the order list holds the open runs by (current record, queue
// position); each step takes the head and places its next record again.
int mergePass(db_act* act, const SortCb* cb, const SortRunOps* ops, std::deque<std::int32_t>& queue, bool* last,
              std::int32_t* dups) {
    Src src[SORT_MERGE_WAY];
    int order[SORT_MERGE_WAY];
    int n = 0, nOpen = 0, rc = 0;
    // Binary search for the place of source s, whose rec must be loaded and which must not be in
    // order already. Equal records go by source index, the lower first. A compare result other
    // than -1, 0 and 1 is an error code and ends the pass.
    auto place = [&](int s) -> int {
        int lo = 0, hi = n;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            const Src& o = src[order[mid]];
            int r = sortCompare(act, cb, src[s].rec, o.rec);
            if (r != 0 && r != 1 && r != -1) return r;
            if (r > 0 || (r == 0 && s > order[mid])) lo = mid + 1;
            else hi = mid;
        }
        for (int k = n; k > lo; --k) order[k] = order[k - 1];
        order[lo] = s;
        ++n;
        return 0;
    };
    while (nOpen < SORT_MERGE_WAY && !queue.empty()) {
        Src& s = src[nOpen];
        s.run = queue.front();
        queue.pop_front();
        s.seen = false;
        rc = ops->fetch(act, ops->ctx, s.run, &s.rec, &s.len);
        if (rc == ERR_NO_MORE_REC) {
            // An empty run is dropped and leaves its slot to the next run.
            rc = ops->drop(act, ops->ctx, s.run);
            if (rc != 0) return rc;
            continue;
        }
        if (rc != 0) return rc;
        rc = place(nOpen);
        ++nOpen;
        if (rc != 0) return rc;
    }
    *last = queue.empty();
    std::int32_t outRun = -1;
    if (!*last) {
        rc = ops->create(act, ops->ctx, &outRun);
        if (rc != 0) return rc;
    }
    while (n > 0) {
        int h = order[0];
        Src& s = src[h];
        if (s.seen) ++*dups;
        if (!s.seen || cb->mode != SORT_MODE_DISTINCT) {
            rc = *last ? ops->output(act, ops->ctx, s.rec, s.len) : ops->append(act, ops->ctx, outRun, s.rec, s.len);
            if (rc != 0) return rc;
        }
        if (n > 1) {
            // Compared before the fetch below replaces this record. A skipped duplicate still
            // marks its successor: with 7 at the head of three runs, the second and third are
            // counted.
            int r = sortCompare(act, cb, s.rec, src[order[1]].rec);
            if (r != 0 && r != 1 && r != -1) return r;
            if (r == 0) src[order[1]].seen = true;
        }
        for (int k = 1; k < n; ++k) order[k - 1] = order[k];
        --n;
        rc = ops->fetch(act, ops->ctx, s.run, &s.rec, &s.len);
        if (rc == ERR_NO_MORE_REC) {
            rc = ops->drop(act, ops->ctx, s.run);
            if (rc != 0) return rc;
            continue;
        }
        if (rc != 0) return rc;
        // An equal next record of the same run is not counted here: it was counted when that run
        // was built.
        s.seen = false;
        rc = place(h);
        if (rc != 0) return rc;
    }
    if (!*last) queue.push_back(outRun);
    return 0;
}

}  // namespace

int sortMerge(db_act* act, const SortCb* cb, const SortRunOps* ops, const std::int32_t* runs, int nRuns,
              std::int32_t* dups) {
    std::deque<std::int32_t> queue(runs, runs + nRuns);
    bool last = queue.empty();
    while (!last) {
        int rc = mergePass(act, cb, ops, queue, &last, dups);
        // The queue no longer holds the runs this pass popped, nor its output run; in sortMain,
        // sortIttDropAll drops those.
        if (rc != 0) {
            // Runs not yet consumed go with the sort.
            for (std::int32_t r : queue) rc = worst(rc, ops->drop(act, ops->ctx, r));
            return rc;
        }
    }
    return 0;
}
