/*
 * Checks the hash table through its public functions, using small items whose hash is simply their
 * key, so the bucket of each can be worked out as key modulo bucket count. Items are allocated,
 * filled and inserted by one helper, and walks append key * 10 + tag to a vector, which shows
 * order and identity in a single comparison. Pool tests release their memory through a guard,
 * while the heap test creates and destroys its own heap. The compare routine counts its calls in a
 * global that a test resets before relying on it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/ex/exhash.h"

namespace {

// The tag takes no part in hashing or comparing; it tells items with equal keys apart.
struct Item {
    int key;
    int tag;
};

int gCompareCalls = 0;
std::uint32_t hashItem(const void* p) { return static_cast<std::uint32_t>(static_cast<const Item*>(p)->key); }
int compareItem(const void* a, const void* b) {
    ++gCompareCalls;
    return static_cast<const Item*>(a)->key - static_cast<const Item*>(b)->key;
}

// Releasing in the destructor also covers a test that leaves early through a failed ASSERT.
struct PoolGuard {
    Pool pool{};
    ~PoolGuard() { utPoolFree(pool.head); }
};

Item* add(HashTable* t, int key, int tag) {
    auto* e = static_cast<Item*>(htEntryAlloc(t, sizeof(Item)));
    e->key = key;
    e->tag = tag;
    return static_cast<Item*>(htInsert(t, e));
}

int collect(void* entry, void* arg) {
    static_cast<std::vector<int>*>(arg)->push_back(static_cast<Item*>(entry)->key * 10 +
                                                   static_cast<Item*>(entry)->tag);
    return 0;
}

TEST(ExHash, BucketCountDefaultsTo127) {
    PoolGuard g;
    for (int n : {0, -5}) {
        HashTable* t = htCreate(&g.pool, n, hashItem, compareItem);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->nBucket, 127);
        EXPECT_EQ(t->nEntry, 0);
        EXPECT_EQ(t->pool, &g.pool);
    }
    EXPECT_EQ(htCreate(&g.pool, 7, hashItem, compareItem)->nBucket, 7);
    EXPECT_EQ(htCreate(nullptr, 7, hashItem, compareItem), nullptr);
}

TEST(ExHash, EqualEntriesKeptAndLastFound) {
    PoolGuard g;
    HashTable* t = htCreate(&g.pool, 3, hashItem, compareItem);
    add(t, 5, 1);
    Item* second = add(t, 5, 2);
    // 5 % 3 and 8 % 3 are both 2, so the chain is now 8, the second 5, the first 5, and a search
    // for 5 has to pass the 8.
    add(t, 8, 3);  // same bucket as 5
    EXPECT_EQ(t->nEntry, 3);
    Item key{5, 0};
    EXPECT_EQ(htFind(t, &key), second);
    Item other{8, 0};
    EXPECT_EQ(static_cast<Item*>(htFind(t, &other))->tag, 3);
    Item missing{6, 0};
    EXPECT_EQ(htFind(t, &missing), nullptr);
    EXPECT_EQ(htFind(nullptr, &key), nullptr);
    // The links chain back to their heads, so an entry could be unlinked in place.
    HashLink* l = static_cast<HashLink*>(static_cast<void*>(second)) - 1;
    // The second 5 sits in mid-chain: its back points at the next field of the 8, and its own next
    // is the first 5.
    EXPECT_EQ(*l->back, l);
    EXPECT_EQ(l->next->back, &l->next);
}

TEST(ExHash, EmptyBucketDoesNotCompare) {
    PoolGuard g;
    HashTable* t = htCreate(&g.pool, 10, hashItem, compareItem);
    add(t, 1, 0);
    gCompareCalls = 0;
    Item key{2, 0};
    EXPECT_EQ(htFind(t, &key), nullptr);
    EXPECT_EQ(gCompareCalls, 0);
}

TEST(ExHash, WalksUnsortedAndSorted) {
    PoolGuard g;
    EXPECT_EQ(htForEach(nullptr, collect, nullptr, 0), 1);
    HashTable* t = htCreate(&g.pool, 4, hashItem, compareItem);
    std::vector<int> seen;
    EXPECT_EQ(htForEach(t, collect, &seen, 1), 0);
    EXPECT_TRUE(seen.empty());
    add(t, 42, 0);
    EXPECT_EQ(htForEach(t, collect, &seen, 1), 0);
    EXPECT_EQ(seen, std::vector<int>{420});
    for (int k : {9, 3, 17, 1, 12, 3, 25, 6}) add(t, k, 0);
    seen.clear();
    EXPECT_EQ(htForEach(t, collect, &seen, 0), 0);
    EXPECT_EQ(seen.size(), 9u);
    // 12 is the one key here in bucket 0, so the walk starts with 120.
    EXPECT_EQ(seen.front() % 4, 0);  // bucket 0 first
    seen.clear();
    EXPECT_EQ(htForEach(t, collect, &seen, 1), 0);
    EXPECT_EQ(seen, (std::vector<int>{10, 30, 30, 60, 90, 120, 170, 250, 420}));
    // A routine's failure ends the walk with its code.
    EXPECT_EQ(htForEach(t, [](void*, void*) { return 77; }, nullptr, 1), 77);
}

TEST(ExHash, MoreEntriesThanCountedIsInternal) {
    PoolGuard g;
    HashTable* t = htCreate(&g.pool, 4, hashItem, compareItem);
    add(t, 1, 0);
    add(t, 2, 0);
    // The array now has room for one pointer, and the second entry trips the check. collect is not
    // reached, so its null argument does no harm.
    t->nEntry = 1;
    EXPECT_EQ(htForEach(t, collect, nullptr, 1), 6104);
}

TEST(ExHash, HeapTables) {
    Heap* heap = nullptr;
    ASSERT_EQ(utHeapCreate(&heap), 0);
    HashTable* t = htCreateHeap(heap, nullptr, HEAP_LVL_SESSION, 0, hashItem, compareItem);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nBucket, 127);
    EXPECT_EQ(t->pool, nullptr);
    // The buckets are 46, 7 and 0, so an unsorted walk would give 127, 7, 300, which differs from
    // the sorted order expected below.
    for (int k : {300, 7, 127}) {
        auto* e = static_cast<Item*>(htEntryAllocHeap(heap, nullptr, HEAP_LVL_SESSION, sizeof(Item)));
        ASSERT_NE(e, nullptr);
        e->key = k;
        htInsert(t, e);
    }
    std::vector<int> seen;
    EXPECT_EQ(htForEach(t, collect, &seen, 1), 0);
    EXPECT_EQ(seen, (std::vector<int>{70, 1270, 3000}));
    EXPECT_EQ(htCreateHeap(heap, nullptr, HEAP_LVL_CMD, 5, hashItem, compareItem), nullptr);  // no command list
    utHeapDestroy(heap);
}

}  // namespace
