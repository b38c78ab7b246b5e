#include <utility>

#include "eng/sort/sort.h"

namespace {

// Partitions of this many records or fewer are left to the insertion pass
// over the nearly sorted directory.
constexpr int SORT_SMALL = 11;
constexpr int SORT_STACK = 64;

struct Ctx {
    db_act* act;
    const SortCb* cb;
    const SortBuffer* buf;
    std::uint32_t* d;
    int err;
    // Greater records go first: the directory is read from its end.
    int cmp(std::uint32_t x, std::uint32_t y) {
        int r = sortCompare(act, cb, sortBufRec(buf, x), sortBufRec(buf, y));
        if (r != 0 && r != 1 && r != -1 && err == 0) err = r;
        return r;
    }
};

}  // namespace

int sortQuicksort(db_act* act, const SortCb* cb, SortBuffer* buf, std::int32_t* dups) {
    Ctx c{act, cb, buf, sortBufDir(buf), 0};
    std::uint32_t* d = c.d;
    int n = static_cast<int>(buf->count);
    int stack[SORT_STACK][2];
    int sp = 0;
    int lo = 0, hi = n - 1;
    while (true) {
        if (hi - lo + 1 > SORT_SMALL) {
            int mid = lo + (hi - lo) / 2;
            // Median of three into the last place.
            int med;
            if (c.cmp(d[lo], d[mid]) >= 0) {
                if (c.cmp(d[mid], d[hi]) >= 0) med = mid;
                else med = c.cmp(d[lo], d[hi]) >= 0 ? hi : lo;
            } else {
                if (c.cmp(d[lo], d[hi]) >= 0) med = lo;
                else med = c.cmp(d[mid], d[hi]) >= 0 ? hi : mid;
            }
            if (c.err) return c.err;
            std::swap(d[med], d[hi]);
            std::uint32_t p = d[hi];
            int i = lo, j = hi - 1;
            while (true) {
                while (i <= j && c.cmp(d[i], p) == 1) ++i;
                while (j >= i && c.cmp(d[j], p) == -1) --j;
                if (c.err) return c.err;
                if (i >= j) break;
                std::swap(d[i], d[j]);
                ++i;
                --j;
            }
            std::swap(d[i], d[hi]);
            int l1 = lo, h1 = i - 1, l2 = i + 1, h2 = hi;
            // The smaller side next, the larger one waits: the stack stays logarithmic.
            if (h1 - l1 > h2 - l2) {
                std::swap(l1, l2);
                std::swap(h1, h2);
            }
            if (h2 - l2 + 1 > SORT_SMALL && sp < SORT_STACK) {
                stack[sp][0] = l2;
                stack[sp][1] = h2;
                ++sp;
            }
            lo = l1;
            hi = h1;
            continue;
        }
        if (sp == 0) break;
        --sp;
        lo = stack[sp][0];
        hi = stack[sp][1];
    }
    // Insertion pass from the second-to-last element down to the first.
    for (int k = n - 2; k >= 0; --k) {
        std::uint32_t cur = d[k];
        int m = k;
        while (m + 1 < n) {
            int r = c.cmp(d[m + 1], cur);
            if (c.err) return c.err;
            if (r != 1) break;
            d[m] = d[m + 1];
            ++m;
        }
        d[m] = cur;
    }
    // Equal records now stand together: count them, and keep one of each in mode 17.
    std::int32_t found = 0;
    int out = n > 0 ? 1 : 0;
    for (int k = 1; k < n; ++k) {
        int r = c.cmp(d[out - 1], d[k]);
        if (c.err) return c.err;
        if (r == 0) {
            ++found;
            if (cb->mode == SORT_MODE_DISTINCT) continue;
        }
        d[out++] = d[k];
    }
    *dups += found;
    if (cb->mode == SORT_MODE_DISTINCT && out < n) {
        // The directory ends at the block's end: the kept words move up to it.
        int drop = n - out;
        for (int k = out - 1; k >= 0; --k) d[k + drop] = d[k];
        buf->count = static_cast<std::uint32_t>(out);
    }
    return 0;
}
