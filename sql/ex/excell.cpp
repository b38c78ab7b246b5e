// Cell execution: the open reads the whole input, files every row under its
// group key in a hash table of 127 buckets and steps the group's
// aggregates; the groups are then put in ascending key order. Each fetch
// delivers the next group that passes the HAVING: its key as the current
// row of the cell's own source, its aggregate values in the target row.
// Everything the open builds lives in the node's pool and goes with one
// release.
#include <cstring>

#include "sql/cg/cggroup.h"
#include "sql/ex/exaggint.h"
#include "sql/ex/excond.h"
#include "sql/ex/exgroup.h"
#include "sql/ex/exhash.h"
#include "sql/ex/exmain.h"
#include "sql/ex/expbind.h"
#include "sql/ex/exsubq.h"
#include "sql/ex/srcpool.h"
#include "sql/sv/sverr.h"
#include "ut/src/utcmp.h"
#include "ut/src/uterrno.h"
#include "ut/src/uteval.h"
#include "ut/src/utle.h"

// Running state of one aggregate in one group. It is set up when the group is first seen, advanced
// by exAggStep for each of its rows and turned into the result by exAggFinish at the fetch.
struct CellAgg {
    std::int32_t count;
    ValueCell acc;
    // Lets exAggOwnText keep an accumulator's text in the node's pool; the pool the step works in
    // is emptied after every row.
    ExAggText text;
};

// One group, and at the same time the search key: the open fills a spare entry's key, looks it up
// and inserts that same entry when the group is new.
struct CellEntry {
    std::int16_t nKey;
    std::int16_t nAgg;
    unsigned char* key;        // the key values as one row: ngCol directory words, then the values
    CellAgg* agg;              // nAgg, right after the entry
};

namespace {

constexpr const char* kSource = "sql/ex/excell";
constexpr int kKeyBlock = 4096;
// The number is fixed and does not grow with the input: 12700 groups mean about 100 entries per
// bucket on average.
constexpr int kBuckets = 127;

// Returns what svSetError returns, so that a failing step can record its error and leave in one
// statement.
int record(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) {
    return svSetError(st, st->session, code, line, kSource, v1, v2, 0);
}

SourceTable* sourcesOf(SCMD* st) { return st->execRecord != nullptr ? st->execRecord->sources : nullptr; }

// Rounds up to an even number, 11 to 12 and 12 to 12, so that each stored key starts at an even
// distance from the previous one.
int even(int n) { return (n + 1) & ~1; }

// Column c (from 1) of a key row of n columns.
void keyValue(const unsigned char* row, int n, int c, std::uint16_t* kind, int* len, const unsigned char** at) {
    // The directory words hold end offsets counted from the start of the row, so a column begins
    // where the one before it ends and the first begins behind the directory. An INT of 4 and a
    // CHAR of 3 bytes have end offsets 8 and 11; column 2 is then 3 bytes long and starts at 8.
    const int start = c == 1 ? 2 * n : leGet16(row + 2 * (c - 2)) & TC_NUM_MASK;
    const std::uint16_t w = leGet16(row + 2 * (c - 1));
    *kind = tcKind(w);
    *len = (w & TC_NUM_MASK) - start;
    *at = row + start;
}

// The last end offset is the length of the whole key, directory included.
int keyLength(const unsigned char* row, int n) { return n > 0 ? leGet16(row + 2 * (n - 1)) & TC_NUM_MASK : 0; }

// Trailing blanks of a CHAR and trailing zeros of a BIN value do not make
// another key, so they do not change the hash either.
std::uint32_t exCellHash(const void* entry) {
    // A plain sum over kinds, lengths and bytes. Keys such as "ab" and "ba" get the same hash and
    // are told apart by exCellCompare; what matters is that keys comparing equal never hash
    // differently.
    const auto* e = static_cast<const CellEntry*>(entry);
    std::uint32_t h = 0;
    for (int c = 1; c <= e->nKey; ++c) {
        std::uint16_t kind = 0;
        int len = 0;
        const unsigned char* at = nullptr;
        keyValue(e->key, e->nKey, c, &kind, &len, &at);
        if (kind == VK_NULL) len = 0;
        if (kind == VK_CHAR)
            while (len > 0 && at[len - 1] == ' ') --len;
        if (kind == VK_BIN)
            while (len > 0 && at[len - 1] == 0) --len;
        h += static_cast<std::uint32_t>(len) + kind;
        // The bytes are added with their sign, so 0xFF subtracts 1; the unsigned total simply
        // wraps.
        for (int i = 0; i < len; ++i) h += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(at[i])));
    }
    return h;
}

// Column by column: a greater kind is greater (NULL after every value), two
// NULLs are equal, else the kind's own comparison.
int exCellCompare(const void* key, const void* entry) {
    const auto* a = static_cast<const CellEntry*>(key);
    const auto* b = static_cast<const CellEntry*>(entry);
    // The column count of one side serves for both, since all entries of a table are made with the
    // node's ngCol.
    for (int c = 1; c <= a->nKey; ++c) {
        std::uint16_t ka = 0, kb = 0;
        int la = 0, lb = 0;
        const unsigned char *pa = nullptr, *pb = nullptr;
        keyValue(a->key, a->nKey, c, &ka, &la, &pa);
        keyValue(b->key, b->nKey, c, &kb, &lb, &pb);
        if (ka != kb) return ka > kb ? 1 : -1;
        if (ka == VK_NULL) continue;
        const int r = utCmpValue(ka, static_cast<std::uint16_t>(la), pa, static_cast<std::uint16_t>(lb), pb);
        // Reduces the result to -1 or 1; the first column that differs decides.
        if (r != 0) return r < 0 ? -1 : 1;
    }
    return 0;
}

// Target of the walk over the table. The array must have room for every entry, because the
// callback does not check.
struct Collected {
    CellEntry** arr;
    std::int32_t count;
};

int exCellCollect(void* entry, void* argument) {
    auto* c = static_cast<Collected*>(argument);
    c->arr[c->count++] = static_cast<CellEntry*>(entry);
    return 0;
}

CellEntry* newEntry(HashTable* table, int nKey, int nAgg) {
    // Entry and aggregates share one allocation, with the aggregates starting right behind the
    // entry. Key and aggregates are left for the caller to fill.
    const std::size_t size = sizeof(CellEntry) + sizeof(CellAgg) * static_cast<std::size_t>(nAgg);
    auto* e = static_cast<CellEntry*>(htEntryAlloc(table, size));
    if (e == nullptr) return nullptr;
    e->nKey = static_cast<std::int16_t>(nKey);
    e->nAgg = static_cast<std::int16_t>(nAgg);
    e->agg = reinterpret_cast<CellAgg*>(e + 1);
    return e;
}

// The open's reading state: where the next key row is built.
struct KeySpace {
    unsigned char* at = nullptr;
    int room = 0;
};

// Builds the current row's key at the free place of the key blocks.
int buildKey(SCMD* st, ExGroup* n, KeySpace* ks, unsigned char** out) {
    // Works in two passes over the grouping columns: the first adds up the length, so that space
    // and limit are checked before anything is written, and the second copies the values. gproj
    // holds pairs of source and column number.
    const SourceTable* t = sourcesOf(st);
    int total = 2 * n->ngCol;
    for (int i = 0; i < n->ngCol; ++i) {
        std::uint16_t tc = 0;
        const unsigned char* at = nullptr;
        const int rc = exGetColumn(t, n->gproj[2 * i], n->gproj[2 * i + 1], &tc, &at);
        if (rc != 0) return record(st, rc, __LINE__, n->gproj[2 * i], n->gproj[2 * i + 1]);
        if (tcKind(tc) != VK_NULL) total += tc & TC_NUM_MASK;
    }
    // The directory's end offsets have 12 bits.
    if (total > EX_ROW_MAX) return record(st, ERR_RECORD_TOO_BIG, __LINE__, total);
    // What is left of the old block is given up. A key longer than 4096 bytes gets a block of its
    // own size.
    if (ks->room < total) {
        const int size = total > kKeyBlock ? total : kKeyBlock;
        void* p = nullptr;
        if (utPoolAlloc(n->cellPool, &p, static_cast<std::size_t>(size), 0) != 0 || p == nullptr)
            return record(st, ERR_OUT_OF_MEMORY, __LINE__, size);
        ks->at = static_cast<unsigned char*>(p);
        ks->room = size;
    }
    // The free place is not moved on here. The caller does that only for a new group, so the key
    // of a row whose group exists is overwritten by the next row's.
    unsigned char* row = ks->at;
    int end = 2 * n->ngCol;
    for (int i = 0; i < n->ngCol; ++i) {
        std::uint16_t tc = 0;
        const unsigned char* at = nullptr;
        const int rc = exGetColumn(t, n->gproj[2 * i], n->gproj[2 * i + 1], &tc, &at);
        if (rc != 0) return record(st, rc, __LINE__, n->gproj[2 * i], n->gproj[2 * i + 1]);
        const int len = tcKind(tc) == VK_NULL ? 0 : tc & TC_NUM_MASK;
        if (len > 0) std::memcpy(row + end, at, static_cast<std::size_t>(len));
        end += len;
        // A NULL adds no bytes, so its end offset repeats the previous one and only the kind in
        // the upper bits marks it.
        lePut16(row + 2 * i, static_cast<std::uint16_t>(tcKind(tc) | end));
    }
    *out = row;
    return 0;
}

// Short-lived memory for aggregate work; the destructor frees it on the early error returns too.
struct WorkPool {
    Pool pool{};
    ~WorkPool() { utPoolFree(pool.head); }
    void release() {
        utPoolFree(pool.head);
        // Without this the next release, or the destructor, would free the same blocks again.
        pool.head = nullptr;
    }
};

}  // namespace

int exOpenCell(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExGroup*>(node);
    int rc = exOpenNode(st, n->exKid);
    // Both codes mean that the input has no rows. The open still sets everything up, so the fetch
    // finds an empty list and not an unopened node.
    const bool empty = rc == ERR_NO_MORE_REC || rc == ERR_NULL_HOST;
    if (rc != 0 && !empty) return rc;
    Heap* heap = st->session->heap;
    // The Pool structure comes from the command's heap and is kept across close and reopen; only
    // its blocks are freed and built anew.
    if (n->cellPool == nullptr) {
        void* p = nullptr;
        if (utHeapAlloc(heap, HEAP_LVL_CMD, sizeof(Pool), &p, &st->exhp) != 0 || p == nullptr)
            return record(st, ERR_OUT_OF_MEMORY, __LINE__, static_cast<int>(sizeof(Pool)));
        n->cellPool = static_cast<Pool*>(p);
    }
    // A node opened again builds everything anew.
    utPoolFree(n->cellPool->head);
    n->cellPool->head = nullptr;
    n->cellArr = nullptr;
    n->cellCnt = 0;
    HashTable* table = htCreate(n->cellPool, kBuckets, exCellHash, exCellCompare);
    if (table == nullptr) return record(st, ERR_OUT_OF_MEMORY, __LINE__);
    // Serves as the search key for every row until a new group takes it over.
    CellEntry* spare = newEntry(table, n->ngCol, n->nAgg);
    if (spare == nullptr) return record(st, ERR_OUT_OF_MEMORY, __LINE__);
    for (int i = 0; i < n->nAgg; ++i) {
        rc = exBindPredHosts(&n->aggexpr[i].pred, exParamsOf(st), sourcesOf(st), heap, &st->exhp);
        if (rc != 0) return record(st, rc, __LINE__, i);
    }
    if (n->having != nullptr) {
        rc = exBindPredHosts(&n->having, exParamsOf(st), sourcesOf(st), heap, &st->exhp);
        if (rc != 0) return record(st, rc, __LINE__);
    }
    KeySpace ks;
    int longest = 0;
    WorkPool work;
    // An empty input enters with the end code, so it skips the body and leaves by the same path as
    // an input read to its end.
    for (rc = empty ? static_cast<int>(ERR_NO_MORE_REC) : exFetchNode(st, n->exKid); rc == 0; rc = exFetchNode(st, n->exKid)) {
        unsigned char* key = nullptr;
        const int k = buildKey(st, n, &ks, &key);
        if (k != 0) return k;
        spare->key = key;
        auto* group = static_cast<CellEntry*>(htFind(table, spare));
        if (group == nullptr) {
            for (int i = 0; i < n->nAgg; ++i) {
                // Only a new group sets up its aggregates; the spare entry's are unused until
                // then.
                spare->agg[i].count = 0;
                utAccInit(&spare->agg[i].acc);
            }
            // The key stays where it was built.
            const int len = even(keyLength(key, n->ngCol));
            ks.at += len;
            // Rounding an odd key up can bring this to -1, and the next key then starts a new
            // block.
            ks.room -= len;
            if (len > longest) longest = len;
            htInsert(table, spare);
            group = spare;
            // The old spare now belongs to the table, so the next row needs another one.
            spare = newEntry(table, n->ngCol, n->nAgg);
            if (spare == nullptr) return record(st, ERR_OUT_OF_MEMORY, __LINE__);
        }
        for (int i = 0; i < n->nAgg; ++i) {
            CellAgg& a = group->agg[i];
            int s = exAggStep(st, n->aggexpr[i], &work.pool, &a.acc, &a.count);
            if (s == 0) s = exAggOwnText(&a.acc, &a.text, nullptr, nullptr, n->cellPool);
            if (s != 0) return record(st, s, __LINE__, i);
        }
        // Keeps the working memory down to what a single row needs, however long the input is.
        work.release();
    }
    if (rc != ERR_NO_MORE_REC) return rc;
    const std::int32_t groups = table->nEntry;
    void* p = nullptr;
    // One place more than there are groups, for the null that ends the list.
    const std::size_t arraySize = sizeof(CellEntry*) * (static_cast<std::size_t>(groups) + 1);
    if (utPoolAlloc(n->cellPool, &p, arraySize, 1) != 0 || p == nullptr)
        return record(st, ERR_OUT_OF_MEMORY, __LINE__, static_cast<int>(arraySize));
    Collected c{static_cast<CellEntry**>(p), 0};
    if (groups > 0) {
        // The order in which the walk hands over the entries becomes the order of delivery.
        rc = htForEach(table, exCellCollect, &c, 1);
        if (rc != 0) return record(st, rc, __LINE__);
    }
    c.arr[c.count] = nullptr;
    n->cellArr = c.arr;
    // The count stops at 65535, but the fetch goes by the closing null: of 70000 groups all are
    // still delivered.
    n->cellCnt = static_cast<std::uint16_t>(c.count > 0xFFFF ? 0xFFFF : c.count);
    if (n->src != 0) {
        // The cell's current row is the delivered group's key row itself.
        SourceTable* t = sourcesOf(st);
        if (t == nullptr || n->src < 1 || n->src > t->count) return record(st, ERR_SQL_INTERNAL, __LINE__, n->src);
        if (utPoolAlloc(n->cellPool, &p, sizeof(RowBuffer), 1) != 0 || p == nullptr)
            return record(st, ERR_OUT_OF_MEMORY, __LINE__, static_cast<int>(sizeof(RowBuffer)));
        auto* b = static_cast<RowBuffer*>(p);
        b->nCols = n->ngCol;
        // The longest key, rounded up to even, is the room a row of this source can need.
        b->capacity = longest;
        exResetRowBuffer(b, 0);
        t->entry[n->src] = b;
    }
    for (int i = 0; i < n->nAgg; ++i) {
        // The addresses are resolved once here, before the first fetch writes results.
        rc = exGetTargetColumnAddr(st, n->aggexpr[i].outSource, n->aggexpr[i].outColumn, &n->aggexpr[i].aggOut);
        if (rc != 0) return rc;
    }
    return 0;
}

int exFetchCell(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExGroup*>(node);
    SourceTable* t = sourcesOf(st);
    RowBuffer* b = t != nullptr && n->src >= 1 && n->src <= t->count ? t->entry[n->src] : nullptr;
    if (n->cellArr == nullptr || b == nullptr) return ERR_NO_MORE_REC;
    WorkPool work;
    for (;;) {
        work.release();
        // At the end the pointer stays on the null, so further fetches report the end again.
        CellEntry* e = *n->cellArr;
        if (e == nullptr) return ERR_NO_MORE_REC;
        // Moves on before the group is evaluated, so a rejected group is not seen twice. The start
        // of the list is not kept; reading again takes a new open.
        ++n->cellArr;
        for (int i = 0; i < n->nAgg; ++i) {
            const int s = exAggFinish(st, n->aggexpr[i], &work.pool, &e->agg[i].acc, e->agg[i].count, kSource, __LINE__);
            if (s != 0) return s;
        }
        // The buffer points at the key and does not copy it, so the row stays valid until the node
        // is closed or opened again.
        b->data = e->key;
        b->current = e->key;
        b->count = 1;
        b->cursor = 0;
        b->nextRow = e->key + even(keyLength(e->key, n->ngCol));
        // Runs after the aggregates and the key row are in place. ERR_NO_MORE_REC here means that
        // the group failed the HAVING and the next one is tried; success and real errors both go
        // back to the caller.
        const int h = exGroupHaving(st, n);
        if (h != ERR_NO_MORE_REC) return h;
    }
}

int exCloseCell(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExGroup*>(node);
    SourceTable* t = sourcesOf(st);
    // The row buffer lives in the pool freed below, so the source table must let go of it first.
    if (t != nullptr && n->src >= 1 && n->src <= t->count) t->entry[n->src] = nullptr;
    if (n->cellPool != nullptr) {
        utPoolFree(n->cellPool->head);
        n->cellPool->head = nullptr;
    }
    n->cellArr = nullptr;
    n->cellCnt = 0;
    return exCloseNode(st, n->exKid);
}
