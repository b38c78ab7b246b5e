// The executor's hash table: a fixed number of chained buckets with hash and
// compare routines of the caller's. The cell node finds the group of each
// input row in one; the function registry keeps its functions in one. A
// table and its entries come from a Pool (released as a whole) or from a
// level of the session Heap. A table never grows or rehashes.
#pragma once
#include <cstdint>

#include "ut/src/utmem.h"

// Hash of an entry or of a key.
using HtHashFn = std::uint32_t (*)(const void* entryOrKey);
// 0 when key and entry are equal; negative or positive to order them.
using HtCompareFn = int (*)(const void* key, const void* entry);
// Called for each entry by htForEach; a non-zero answer ends the walk.
using HtVisitFn = int (*)(void* entry, void* argument);

// Precedes every entry in the same allocation. back is the address of the
// pointer that points at this link (the bucket head or the previous link's
// next), so an entry can be unlinked without a search.
struct HashLink {
    HashLink* next;
    HashLink** back;
};

constexpr std::int32_t HT_DEFAULT_BUCKETS = 127;

struct HashTable {
    std::int32_t nBucket;
    std::int32_t nEntry;
    Pool* pool;               // null for a table in a Heap
    HtHashFn hash;
    HtCompareFn compare;
    HashLink** bucket;        // nBucket heads, in the same allocation after the table
};

// A table of nBucket heads (below 1: 127) from pool; null when the pool
// cannot give the memory.
HashTable* htCreate(Pool* pool, std::int32_t nBucket, HtHashFn hash, HtCompareFn compare);
// The same from a level of heap (mark names the command list at level 3).
HashTable* htCreateHeap(Heap* heap, HeapCmdList** mark, int level, std::int32_t nBucket, HtHashFn hash,
                        HtCompareFn compare);

// size bytes for an entry (zero-filled) behind its link, from the table's
// pool; the entry's address, or null.
void* htEntryAlloc(HashTable* table, std::size_t size);
// The same from a heap level.
void* htEntryAllocHeap(Heap* heap, HeapCmdList** mark, int level, std::size_t size);

// Puts entry first in its bucket and returns it. Equal entries are not
// detected: the caller looks up first.
void* htInsert(HashTable* table, void* entry);

// The first entry of key's bucket that compares equal to key (the one
// inserted last among equals); null for a null table or when none.
void* htFind(const HashTable* table, const void* key);

// Calls routine(entry, argument) for every entry: bucket by bucket, or with
// sorted non-zero in the order of the table's compare routine. 1 for a null
// table or one without buckets; else 0, the routine's first non-zero
// answer, the allocation's code, or 6104 (ERR_SQL_INTERNAL) when the buckets
// hold more entries than the table counted.
int htForEach(HashTable* table, HtVisitFn routine, void* argument, int sorted);
