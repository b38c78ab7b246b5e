// The executor's hash table (see exhash.h).
#include "sql/ex/exhash.h"

#include <cstring>

#include "ut/src/uterrno.h"

namespace {

// The link and its entry share one allocation with the link directly in front, so stepping back
// one HashLink from the entry reaches it. This holds just for entries from htEntryAlloc or
// htEntryAllocHeap; any other address would make htInsert write into foreign memory.
HashLink* linkOf(void* entry) { return static_cast<HashLink*>(entry) - 1; }
void* entryOf(HashLink* link) { return link + 1; }

std::size_t tableSize(std::int32_t nBucket) {
    return sizeof(HashTable) + sizeof(HashLink*) * static_cast<std::size_t>(nBucket);
}

std::int32_t bucketCount(std::int32_t requested) { return requested < 1 ? HT_DEFAULT_BUCKETS : requested; }

// Lays the header at the start of memory and the bucket heads right behind it, which is why
// tableSize adds both. A null pool marks a heap table: htEntryAlloc refuses it and a sorted
// htForEach takes its array elsewhere.
HashTable* initTable(void* memory, Pool* pool, std::int32_t nBucket, HtHashFn hash, HtCompareFn compare) {
    auto* t = static_cast<HashTable*>(memory);
    t->nBucket = nBucket;
    t->nEntry = 0;
    t->pool = pool;
    t->hash = hash;
    t->compare = compare;
    t->bucket = reinterpret_cast<HashLink**>(t + 1);
    for (std::int32_t i = 0; i < nBucket; ++i) t->bucket[i] = nullptr;
    return t;
}

// Shell sort with the gaps 1, 4, 13, 40, ... (3h + 1). The compare routine
// comes in as an argument, so sorts of different tables may run at once.
void shellSort(void** items, std::int32_t n, HtCompareFn compare) {
    // Grows the gap until it reaches a third of n. With 9 items the gap goes 1, 4 and stops, since
    // 4 is not below 3; the passes then use 4 and 1, and 1 / 3 = 0 ends the loop.
    std::int32_t h = 1;
    while (h < n / 3) h = 3 * h + 1;
    for (; h >= 1; h /= 3) {
        for (std::int32_t i = h; i < n; ++i) {
            void* v = items[i];
            std::int32_t j = i;
            // Equal items stop the shift, but passes with a wider gap can still swap them past
            // each other, so the order among equals is not fixed.
            while (j >= h && compare(items[j - h], v) > 0) {
                items[j] = items[j - h];
                j -= h;
            }
            items[j] = v;
        }
    }
}

}  // namespace

HashTable* htCreate(Pool* pool, std::int32_t nBucket, HtHashFn hash, HtCompareFn compare) {
    nBucket = bucketCount(nBucket);
    void* memory = nullptr;
    if (pool == nullptr || utPoolAlloc(pool, &memory, tableSize(nBucket), 1) != 0) return nullptr;
    return initTable(memory, pool, nBucket, hash, compare);
}

HashTable* htCreateHeap(Heap* heap, HeapCmdList** mark, int level, std::int32_t nBucket, HtHashFn hash,
                        HtCompareFn compare) {
    nBucket = bucketCount(nBucket);
    void* memory = nullptr;
    if (heap == nullptr || utHeapAlloc(heap, level, tableSize(nBucket), &memory, mark) != 0) return nullptr;
    return initTable(memory, nullptr, nBucket, hash, compare);
}

// The entry is not in the table yet: the caller fills in what the hash and compare routines read,
// then passes it to htInsert.
void* htEntryAlloc(HashTable* table, std::size_t size) {
    void* memory = nullptr;
    if (table == nullptr || table->pool == nullptr ||
        utPoolAlloc(table->pool, &memory, size + sizeof(HashLink), 1) != 0)
        return nullptr;
    return entryOf(static_cast<HashLink*>(memory));
}

void* htEntryAllocHeap(Heap* heap, HeapCmdList** mark, int level, std::size_t size) {
    void* memory = nullptr;
    if (heap == nullptr || utHeapAlloc(heap, level, size + sizeof(HashLink), &memory, mark) != 0) return nullptr;
    return entryOf(static_cast<HashLink*>(memory));
}

void* htInsert(HashTable* table, void* entry) {
    // The key fields must be set by now, as the bucket depends on them. A hash of 42 with 4
    // buckets gives bucket 2.
    std::uint32_t b = table->hash(entry) % static_cast<std::uint32_t>(table->nBucket);
    HashLink* link = linkOf(entry);
    link->next = table->bucket[b];
    // The old first link is now reached through the new link's next, so its back must move there
    // from the bucket head.
    if (link->next != nullptr) link->next->back = &link->next;
    link->back = &table->bucket[b];
    table->bucket[b] = link;
    table->nEntry += 1;
    return entry;
}

void* htFind(const HashTable* table, const void* key) {
    if (table == nullptr || table->nBucket < 1) return nullptr;
    std::uint32_t b = table->hash(key) % static_cast<std::uint32_t>(table->nBucket);
    for (HashLink* l = table->bucket[b]; l != nullptr; l = l->next)
        if (table->compare(key, entryOf(l)) == 0) return entryOf(l);
    return nullptr;
}

int htForEach(HashTable* table, HtVisitFn routine, void* argument, int sorted) {
    if (table == nullptr || table->nBucket < 1) return 1;
    if (!sorted) {
        for (std::int32_t b = 0; b < table->nBucket; ++b) {
            for (HashLink* l = table->bucket[b]; l != nullptr;) {
                HashLink* next = l->next;  // the routine may release the entry
                int rc = routine(entryOf(l), argument);
                if (rc != 0) return rc;
                l = next;
            }
        }
        return 0;
    }
    // An empty table returns before anything is allocated.
    if (table->nEntry <= 0) return 0;
    const std::size_t bytes = sizeof(void*) * static_cast<std::size_t>(table->nEntry);
    void* memory = nullptr;
    // A heap table has no pool: its array comes from the standard allocator.
    int rc = table->pool != nullptr ? utPoolAlloc(table->pool, &memory, bytes, 0) : utMalloc(bytes, &memory);
    if (rc != 0) return rc;
    void** items = static_cast<void**>(memory);
    std::int32_t n = 0;
    for (std::int32_t b = 0; b < table->nBucket && rc == 0; ++b) {
        for (HashLink* l = table->bucket[b]; l != nullptr; l = l->next) {
            // The array has room for nEntry pointers, so this check comes before the write that
            // would run past it. It leaves the inner loop, and rc ends the outer one.
            if (n >= table->nEntry) {
                rc = ERR_SQL_INTERNAL;
                break;
            }
            items[n++] = entryOf(l);
        }
    }
    // The routine runs after all entries are gathered and sorted, so a wrong count means it is not
    // called at all.
    if (rc == 0) {
        shellSort(items, n, table->compare);
        for (std::int32_t i = 0; i < n && rc == 0; ++i) rc = routine(items[i], argument);
    }
    // An array taken from the pool stays there until the pool is released.
    if (table->pool == nullptr) utFree(memory);
    return rc;
}
