#include <deque>
#include <memory>
#include <vector>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/sort/sort.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"

namespace {

constexpr std::uint32_t SORT_STRETCH_BYTES = 8192;   // an ordered stretch above this goes out as it is
constexpr int SORT_RECHECK_AFTER = 21;                // records after a break before order is watched again

constexpr int SORT_KEY_BYTES = 1024;                  // what the key columns of a record may hold together

int worst(int a, int b) { return a > b ? a : b; }

// The bytes of a (well-formed) record's key columns: a sorted row carries
// other columns too (long values with their inline bytes, file-object
// ids), which are no part of its key.
int keyBytes(const SortCb* cb, const unsigned char* rec) {
    const int hl = leGet16(rec) & 0x0FFF;
    const int cols = hl / 2 - 1;
    int n = 0;
    for (int i = 0; i < cb->keyCount; ++i) {
        const int c = cb->keyCols[i];
        if (c < 1 || c > cols) continue;
        const int start = c == 1 ? hl : leGet16(rec + 2 * (c - 1)) & 0x0FFF;
        const int end = leGet16(rec + 2 * c) & 0x0FFF;
        if (end > start) n += end - start;
    }
    return n;
}
bool isOrder(int r) { return r == -1 || r == 0 || r == 1; }

// One sort's state over its buffer loads.
struct Drive {
    db_act* act;
    const SortCb* cb;
    const SortRunOps* ops;
    SortBuffer buf;
    unsigned char* mem;
    std::uint32_t size;
    int limit;                 // record size of the class
    std::deque<std::int32_t> runs;
    std::int32_t* dups;
    SortStats st{};
    // The present load.
    bool inOrder = true;       // every record so far was not smaller than the one before
    bool check = true;         // order is being watched
    std::uint32_t runStart = 0;   // records in the buffer before the present ordered stretch
    std::int32_t bufDups = 0;     // duplicates counted by the watch for records still in the buffer
    std::int32_t stretchDups = 0;
    int sinceOff = 0;

    void newLoad() {
        sortBufInit(&buf, mem, size);
        inOrder = true;
        check = true;
        runStart = 0;
        bufDups = 0;
        stretchDups = 0;
        sinceOff = 0;
    }
    const unsigned char* rec(std::uint32_t addOrder) {
        return sortBufRec(&buf, sortBufDir(&buf)[buf.count - 1 - addOrder]);
    }
    // Appends the records of add order [from, count) to a new run (they are in order).
    int writeRun(std::uint32_t from) {
        std::int32_t run = 0;
        int r = ops->create(act, ops->ctx, &run);
        if (r != 0) return r;
        runs.push_back(run);
        ++st.runs;
        for (std::uint32_t k = from; k < buf.count && r == 0; ++k) {
            const unsigned char* p = rec(k);
            r = ops->append(act, ops->ctx, run, p, sortRecLen(p, limit));
        }
        return r;
    }
    // Puts the load in order: the quicksort counts the load's duplicates
    // itself, so those the watch counted for records still here are taken
    // back (in mode 17 the watch dropped them, and they stay counted).
    int order() {
        ++st.loads;
        if (inOrder) return 0;
        ++st.quicksorts;
        if (cb->mode != SORT_MODE_DISTINCT) *dups -= bufDups;
        bufDups = 0;
        return sortQuicksort(act, cb, &buf, dups);
    }
    // The whole load, sorted, in read order (from the last directory element to the first).
    int emit(bool toOutput) {
        int r = order();
        if (r != 0) return r;
        if (!toOutput) return writeRun(0);
        std::uint32_t* d = sortBufDir(&buf);
        for (int k = static_cast<int>(buf.count) - 1; k >= 0 && r == 0; --k) {
            const unsigned char* p = sortBufRec(&buf, d[k]);
            r = ops->output(act, ops->ctx, p, sortRecLen(p, limit));
        }
        return r;
    }
};

}  // namespace

int sortDrive(db_act* act, const SortCb* cb, const SortRunOps* ops,
              int (*next)(db_act* act, void* ctx, const unsigned char** rec, int* len), void* inCtx,
              std::uint32_t bufSize, std::int32_t limit, std::int32_t* rows, std::int32_t* dups, SortStats* stats) {
    *rows = 0;
    *dups = 0;
    if (stats != nullptr) *stats = SortStats{};
    if (bufSize < SORT_BUF_MIN) bufSize = SORT_BUF_MIN;
    if (bufSize > SORT_BUF_MAX) bufSize = SORT_BUF_MAX;
    // The largest block the allocator grants, down to the smallest that sorts.
    void* raw = nullptr;
    std::size_t got = 0;
    if (utAllocLargest(&raw, &got, 8192, bufSize) != 0 || got < SORT_BUF_MIN) {
        if (raw != nullptr) utFree(raw);
        return ENG_ERR1(act, ERR_LAR_MEM_FAT, static_cast<std::int32_t>(bufSize));
    }
    std::unique_ptr<unsigned char, int (*)(void*)> mem(static_cast<unsigned char*>(raw), utFree);
    Drive d{act, cb, ops, SortBuffer{}, mem.get(), static_cast<std::uint32_t>(got),
            cb->recordClass == SORT_CLASS_KEYS ? 1024 : 3996, {}, dups};
    d.newLoad();
    std::int32_t read = 0;
    int rc = 0;
    while (rc == 0) {
        const unsigned char* rec = nullptr;
        int len = 0;
        rc = next(act, inCtx, &rec, &len);
        if (rc == ERR_NO_MORE_REC) {
            rc = 0;
            break;
        }
        if (rc != 0) break;
        // A record over its class's size, or whose key columns hold more
        // than a key may, is refused; a row's other columns count only
        // towards the record.
        int code = 0;
        if (sortRecLen(rec, len) != len) code = ERR_ENG_INTNL;
        else if ((cb->recordClass == SORT_CLASS_KEYS ? len : keyBytes(cb, rec)) > SORT_KEY_BYTES) code = ERR_IDX_KEY_LONG;
        else if (len > d.limit) code = ERR_REC_TOO_LONG;
        if (code != 0) {
            if (code == ERR_IDX_KEY_LONG && act != nullptr && act->rb != nullptr)
                engSetMsg(act->rb, " maximum key length is %d", SORT_KEY_BYTES);
            rc = ENG_ERR1(act, code, len);
            break;
        }
        if (read >= limit) {
            rc = ENG_ERR2(act, ERR_TRF_TERM, read + 1, limit);
            break;
        }
        ++read;
        // A full load goes out first, so a record is only compared within its own load.
        std::uint32_t need = ((static_cast<std::uint32_t>(len) + 1) & ~1u) + 4;
        if (d.buf.next + need > d.buf.size - 4 * d.buf.count) {
            rc = d.emit(false);
            if (rc != 0) break;
            d.newLoad();
        }
        if (d.buf.count > 0 && d.check) {
            int r = sortCompare(act, cb, rec, sortBufRec(&d.buf, sortBufDir(&d.buf)[0]));
            if (!isOrder(r)) {
                rc = r;
                break;
            }
            if (r == -1) {
                std::uint32_t from = d.runStart;
                std::uint32_t bytes = d.buf.next - sortBufDir(&d.buf)[d.buf.count - 1 - from];
                if (bytes > SORT_STRETCH_BYTES) {
                    // The stretch is the newest part of the buffer: written out,
                    // it is cut off the top of the records and the directory.
                    rc = d.writeRun(from);
                    if (rc != 0) break;
                    ++d.st.stretches;
                    d.buf.next = sortBufDir(&d.buf)[d.buf.count - 1 - from];
                    d.buf.count = from;
                    d.bufDups -= d.stretchDups;
                    if (d.buf.count == 0) {
                        // Nothing is left: the load starts again, in order.
                        d.newLoad();
                        if (sortBufAdd(&d.buf, rec, len) != 0) rc = ENG_ERR1(act, ERR_ENG_INTNL, len);
                        continue;
                    }
                }
                d.inOrder = false;
                d.check = false;
                d.sinceOff = 1;
            } else if (r == 0) {
                ++*dups;
                ++d.bufDups;
                ++d.stretchDups;
                if (cb->mode == SORT_MODE_DISTINCT) continue;
            }
        } else if (!d.check && ++d.sinceOff >= SORT_RECHECK_AFTER) {
            d.check = true;
            d.runStart = d.buf.count;
            d.stretchDups = 0;
        }
        if (sortBufAdd(&d.buf, rec, len) != 0) rc = ENG_ERR1(act, ERR_ENG_INTNL, len);
    }
    if (rc == 0 && d.runs.empty()) {
        rc = d.emit(true);
    } else if (rc == 0) {
        if (d.buf.count > 0) rc = d.emit(false);
        mem.reset();
        if (rc == 0) {
            std::vector<std::int32_t> v(d.runs.begin(), d.runs.end());
            d.runs.clear();
            rc = sortMerge(act, cb, ops, v.data(), static_cast<int>(v.size()), dups);
        }
    }
    for (std::int32_t r : d.runs) rc = worst(rc, ops->drop(act, ops->ctx, r));
    *rows = cb->mode == SORT_MODE_DISTINCT ? read - *dups : read;
    if (stats != nullptr) *stats = d.st;
    return rc;
}

int sortRecords(db_act* act, const SortCb* cb, const SortRunOps* ops,
                int (*next)(db_act* act, void* ctx, const unsigned char** rec, int* len), void* inCtx,
                std::uint32_t bufSize, std::int32_t* rows, std::int32_t* dups) {
    return sortDrive(act, cb, ops, next, inCtx, bufSize, 0x7FFFFFFF, rows, dups, nullptr);
}
