// Process-wide tables of fixed-size entries: appended under a lock, read
// without one (an entry is complete before the count that shows it).
#include "plat/plslots.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct Table {
    std::mutex lock;
    // Entries below count are complete and are not changed again, which lets plTableGet copy them
    // without the lock.
    std::atomic<std::int32_t> count{0};
    std::size_t size = 0;
    unsigned char entries[PL_TABLE_ENTRIES][PL_TABLE_ENTRY_MAX];
};

Table& table(int t) {
    static Table tables[PL_TABLES];
    return tables[t];
}

}  // namespace

int plTableAdd(int t, const void* entry, std::size_t size, std::int32_t* index) {
    if (t < 0 || t >= PL_TABLES || entry == nullptr || index == nullptr || size == 0 || size > PL_TABLE_ENTRY_MAX)
        return -1;
    Table& tb = table(t);
    std::lock_guard<std::mutex> hold(tb.lock);
    // Relaxed order is enough: count is stored only while this lock is held.
    const std::int32_t n = tb.count.load(std::memory_order_relaxed);
    if (n > 0 && tb.size != size) return -1;
    // The search comes before the check for a full table, so an equal entry is still found when no
    // place is left. The comparison covers raw bytes, padding included.
    for (std::int32_t i = 0; i < n; ++i) {
        if (std::memcmp(tb.entries[i], entry, size) == 0) {
            *index = i;
            return 0;
        }
    }
    if (n >= PL_TABLE_ENTRIES) return -2;
    tb.size = size;
    std::memcpy(tb.entries[n], entry, size);
    // The release store pairs with the acquire load in plTableGet: a reader that sees n + 1 also
    // sees the bytes copied into slot n.
    tb.count.store(n + 1, std::memory_order_release);
    *index = n;
    return 0;
}

int plTableGet(int t, std::int32_t index, void* out, std::size_t size) {
    if (t < 0 || t >= PL_TABLES || out == nullptr) return -1;
    Table& tb = table(t);
    if (index < 0 || index >= tb.count.load(std::memory_order_acquire) || size != tb.size) return -1;
    std::memcpy(out, tb.entries[index], size);
    return 0;
}
