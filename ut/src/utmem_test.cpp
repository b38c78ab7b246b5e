#include "ut/src/utmem.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ut/src/uterrno.h"
#include "ut/src/uttrace.h"

#if defined(__SANITIZE_ADDRESS__)
// The out-of-memory paths are tested with sizes no allocator grants; the
// sanitizer must answer them with a null pointer instead of stopping.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace {

bool aligned8(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 8 == 0; }

int chainLength(const UtBlock* b) {
    int n = 0;
    for (; b != nullptr; b = b->next) ++n;
    return n;
}

// Writes garbage over a block's not yet cut bytes, so that a later chunk must
// be zeroed on purpose to read as zeros.
void soil(UtBlock* b) {
    std::memset(reinterpret_cast<char*>(b) + (b->size - b->free), 0xAB, b->free);
}

bool allZero(const void* p, std::size_t n) {
    auto* c = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (c[i] != 0) return false;
    return true;
}

struct PoolGuard {
    Pool pool{};
    ~PoolGuard() { utPoolFree(pool.head); }
};

// ---------------------------------------------------------------------------
// Pools

TEST(Pool, ChunksAreRoundedAlignedAndFitTheirBlocks) {
    struct Case {
        std::size_t size;
        std::uint32_t rounded;
        std::uint32_t block;  // size of the block a lone chunk gets
    };
    const Case cases[] = {{0, 0, 4096},     {1, 8, 4096},     {8, 8, 4096},
                          {9, 16, 4096},    {4080, 4080, 4096}, {4081, 4088, 4104},
                          {10000, 10000, 10016}};
    for (const Case& c : cases) {
        PoolGuard g;
        void* p = nullptr;
        ASSERT_EQ(utPoolAlloc(&g.pool, &p, c.size, 0), 0) << c.size;
        EXPECT_TRUE(aligned8(p));
        ASSERT_NE(g.pool.head, nullptr);
        EXPECT_EQ(g.pool.head->size, c.block) << c.size;
        EXPECT_EQ(g.pool.head->free, c.block - 16 - c.rounded) << c.size;
        std::memset(p, 0x5A, c.rounded);  // the whole rounded chunk is ours
        void* q = nullptr;
        ASSERT_EQ(utPoolAlloc(&g.pool, &q, 1, 0), 0);
        if (c.rounded <= 4072) {
            EXPECT_EQ(static_cast<char*>(q), static_cast<char*>(p) + c.rounded);
        }
    }
}

TEST(Pool, ZeroFlagClearsTheChunk) {
    PoolGuard g;
    void* p = nullptr;
    ASSERT_EQ(utPoolAlloc(&g.pool, &p, 8, 0), 0);
    soil(g.pool.head);
    ASSERT_EQ(utPoolAlloc(&g.pool, &p, 100, 1), 0);
    EXPECT_TRUE(allZero(p, 104));
    ASSERT_EQ(utPoolAlloc(&g.pool, &p, 16, 0), 0);
    EXPECT_FALSE(allZero(p, 16));  // no clearing unless asked
}

TEST(Pool, OlderBlockWithRoomIsUsed) {
    PoolGuard g;
    void* small = nullptr;
    void* big = nullptr;
    void* again = nullptr;
    ASSERT_EQ(utPoolAlloc(&g.pool, &small, 16, 0), 0);
    UtBlock* first = g.pool.head;
    ASSERT_EQ(utPoolAlloc(&g.pool, &big, 5000, 0), 0);  // a full block of its own
    EXPECT_EQ(chainLength(g.pool.head), 2);
    ASSERT_EQ(utPoolAlloc(&g.pool, &again, 16, 0), 0);
    EXPECT_EQ(again, static_cast<char*>(small) + 16);
    EXPECT_EQ(g.pool.head->next, first);
}

TEST(Pool, FreeToMarkReleasesTheNewerBlocks) {
    PoolGuard g;
    void* p = nullptr;
    ASSERT_EQ(utPoolAlloc(&g.pool, &p, 4000, 0), 0);
    UtBlock* mark = nullptr;
    ASSERT_EQ(utPoolMark(g.pool.head, &mark), 0);
    EXPECT_EQ(mark, g.pool.head);
    for (int i = 0; i < 5; ++i) {
        void* q = nullptr;
        ASSERT_EQ(utPoolAlloc(&g.pool, &q, 3000, 1), 0);
    }
    EXPECT_EQ(chainLength(g.pool.head), 6);
    ASSERT_EQ(utPoolFreeToMark(&g.pool, mark), 0);
    EXPECT_EQ(g.pool.head, mark);
    EXPECT_EQ(chainLength(g.pool.head), 1);
    std::memset(p, 1, 4000);  // what came before the mark is still there
}

TEST(Pool, MarkOfAnEmptyPoolFreesEverything) {
    PoolGuard g;
    UtBlock* mark = reinterpret_cast<UtBlock*>(1);
    ASSERT_EQ(utPoolMark(g.pool.head, &mark), 0);
    EXPECT_EQ(mark, nullptr);
    void* p = nullptr;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(utPoolAlloc(&g.pool, &p, 4000, 0), 0);
    ASSERT_EQ(utPoolFreeToMark(&g.pool, mark), 0);
    EXPECT_EQ(g.pool.head, nullptr);
}

TEST(Pool, ImpossibleSizeIsOutOfMemoryAndLeavesThePool) {
    PoolGuard g;
    void* p = nullptr;
    ASSERT_EQ(utPoolAlloc(&g.pool, &p, 8, 0), 0);
    UtBlock* head = g.pool.head;
    void* q = &q;
    EXPECT_EQ(utPoolAlloc(&g.pool, &q, SIZE_MAX - 3, 0), ERR_OUT_OF_MEM);
    EXPECT_EQ(utPoolAlloc(&g.pool, &q, std::size_t{1} << 40, 0), ERR_OUT_OF_MEM);
    EXPECT_EQ(q, &q);
    EXPECT_EQ(g.pool.head, head);
    EXPECT_EQ(chainLength(g.pool.head), 1);
}

TEST(AllocLargest, StepsDownAndFailsCleanly) {
    void* p = nullptr;
    std::size_t n = 0;
    ASSERT_EQ(utAllocLargest(&p, &n, 100, 1000), 0);
    EXPECT_EQ(n, 1000u);
    utFree(p);

    const std::size_t step = std::size_t{1} << 61;
    EXPECT_EQ(utAllocLargest(&p, &n, step, 7 * step), ERR_LAR_MEM_FAT);
    EXPECT_EQ(utAllocLargest(&p, &n, 100, 99), ERR_LAR_MEM_FAT);  // below one step
    EXPECT_EQ(utAllocLargest(&p, &n, 0, 0), ERR_LAR_MEM_FAT);
    ASSERT_EQ(utAllocLargest(&p, &n, 0, 64), 0);  // step 0: only the size asked
    EXPECT_EQ(n, 64u);
    utFree(p);
}

// ---------------------------------------------------------------------------
// Heaps

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(utHeapCreate(&h), 0); }
    void TearDown() override {
        if (h != nullptr) {
            EXPECT_EQ(utHeapDestroy(h), 0);
        }
    }
    void* alloc(int level, std::size_t size, HeapCmdList** cmd = nullptr) {
        void* p = nullptr;
        EXPECT_EQ(utHeapAlloc(h, level, size, &p, cmd), 0);
        EXPECT_TRUE(aligned8(p));
        return p;
    }
    Heap* h = nullptr;
};

TEST_F(HeapTest, NewHeapIsEmptyButForItsMagic) {
    EXPECT_EQ(h->magic, 0x48454150u);
    EXPECT_EQ(std::memcmp(&h->magic, "PAEH", 4), 0);
    EXPECT_EQ(h->sesHead, nullptr);
    EXPECT_EQ(h->tranMark, nullptr);
    EXPECT_EQ(h->cmd.count, 0);
    EXPECT_EQ(h->cmd.next, nullptr);
}

TEST_F(HeapTest, BlockSizeThreshold) {
    void* a = alloc(HEAP_LVL_SESSION, 4076);
    std::memset(a, 1, 4080);  // 4076 rounds to 4080, all of it inside the block
    EXPECT_EQ(h->sesHead->size, 4096u);
    EXPECT_EQ(h->sesHead->free, 0u);
    void* b = alloc(HEAP_LVL_SESSION, 4077);
    std::memset(b, 1, 4080);
    EXPECT_EQ(h->sesHead->size, 4100u);
    EXPECT_EQ(chainLength(h->sesHead), 2);
}

TEST_F(HeapTest, ChunksComeZeroFilled) {
    alloc(HEAP_LVL_TRAN, 8);
    soil(h->tranHead);
    void* p = alloc(HEAP_LVL_TRAN, 200);
    EXPECT_TRUE(allZero(p, 200));
    EXPECT_EQ(static_cast<char*>(p), reinterpret_cast<char*>(h->tranHead) + 16 + 8);
}

// Freed standard blocks may come back for the next chunks (a thread keeps
// a few): a cleared chunk is still all zeros, and a block taken again
// starts empty, whatever the block held before.
TEST_F(HeapTest, BlocksFreedAndTakenAgainStartEmptyAndClear) {
    for (int round = 0; round < 40; ++round) {
        HeapCmdList* cmd = nullptr;
        for (int i = 0; i < 6; ++i) {
            void* p = alloc(HEAP_LVL_CMD, 3000, &cmd);
            ASSERT_TRUE(allZero(p, 3000)) << round << " " << i;
            EXPECT_EQ(static_cast<char*>(p), reinterpret_cast<char*>(cmd->head) + 16) << round << " " << i;
            EXPECT_EQ(cmd->head->size, UT_BLOCK_SIZE);
            EXPECT_EQ(cmd->head->free, UT_BLOCK_SIZE - 16 - 3000);
            std::memset(p, 0xCD, 3000);
            soil(cmd->head);
        }
        EXPECT_EQ(chainLength(cmd->head), 6);
        ASSERT_EQ(utHeapFree(h, HEAP_LVL_CMD, &cmd), 0);
        Pool pool{};
        void* q = nullptr;
        ASSERT_EQ(utPoolAlloc(&pool, &q, 2000, 1), 0);
        EXPECT_TRUE(allZero(q, 2000)) << round;
        EXPECT_EQ(pool.head->free, UT_BLOCK_SIZE - 16 - 2000);
        std::memset(q, 0x5A, 2000);
        utPoolFree(pool.head);
    }
}

TEST_F(HeapTest, UnclearedChunksKeepWhatTheBlockHeldAndShareTheLists) {
    HeapCmdList* cmd = nullptr;
    alloc(HEAP_LVL_CMD, 8, &cmd);
    soil(cmd->head);
    void* p = nullptr;
    ASSERT_EQ(utHeapAllocUncleared(h, HEAP_LVL_CMD, 200, &p, &cmd), 0);
    EXPECT_EQ(static_cast<char*>(p), reinterpret_cast<char*>(cmd->head) + 16 + 8);
    EXPECT_FALSE(allZero(p, 200));
    EXPECT_EQ(h->cmd.count, 1);
    // A chunk past the standard block gets a block of its own, as a cleared one does.
    ASSERT_EQ(utHeapAllocUncleared(h, HEAP_LVL_CMD, 8192, &p, &cmd), 0);
    EXPECT_EQ(cmd->head->size, 8192u + 20u);
    EXPECT_EQ(chainLength(cmd->head), 2);
    // The answers are utHeapAlloc's.
    HeapCmdList* none = nullptr;
    EXPECT_EQ(utHeapAllocUncleared(h, HEAP_LVL_CMD, 8, &p, nullptr), ERR_HEAP_NO_CMDPTR);
    EXPECT_EQ(utHeapAllocUncleared(h, 6, 8, &p, &none), ERR_HEAP_NO_LVL);
    EXPECT_EQ(utHeapAllocUncleared(h, HEAP_LVL_CMD, 0xFFFFFFFFull, &p, &none), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(utHeapAllocUncleared(nullptr, HEAP_LVL_CMD, 8, &p, &cmd), ERR_HEAP_HEAD_PTR);
    EXPECT_EQ(utHeapFree(h, HEAP_LVL_CMD, &cmd), 0);
}

TEST_F(HeapTest, WrongMagicAndLevelsAndCommandPointers) {
    HeapCmdList* cmd = nullptr;
    void* p = nullptr;
    h->magic = 0;
    EXPECT_EQ(utHeapAlloc(h, HEAP_LVL_SESSION, 8, &p, nullptr), ERR_HEAP_HEAD_PTR);
    EXPECT_EQ(utHeapFree(h, HEAP_LVL_SESSION, nullptr), ERR_HEAP_HEAD_PTR);
    EXPECT_EQ(utHeapMark(h, HEAP_LVL_SESSION, nullptr), ERR_HEAP_HEAD_PTR);
    EXPECT_EQ(utHeapTruncate(h, HEAP_LVL_SESSION, nullptr), ERR_HEAP_HEAD_PTR);
    EXPECT_EQ(utHeapDestroy(h), ERR_HEAP_HEAD_PTR);
    EXPECT_EQ(utHeapAlloc(nullptr, HEAP_LVL_SESSION, 8, &p, nullptr), ERR_HEAP_HEAD_PTR);
    EXPECT_EQ(utHeapDestroy(nullptr), ERR_HEAP_HEAD_PTR);
    h->magic = HEAP_MAGIC;

    for (int level : {0, 4, 5, 6, -1}) {
        if (level != 4 && level != 5) {
            EXPECT_EQ(utHeapAlloc(h, level, 8, &p, &cmd), ERR_HEAP_NO_LVL) << level;
            EXPECT_EQ(utHeapFree(h, level, &cmd), ERR_HEAP_NO_LVL) << level;
        }
        EXPECT_EQ(utHeapMark(h, level, &cmd), ERR_HEAP_NO_LVL) << level;
        EXPECT_EQ(utHeapTruncate(h, level, &cmd), ERR_HEAP_NO_LVL) << level;
    }

    HeapCmdList stranger{};
    HeapCmdList* foreign = &stranger;
    EXPECT_EQ(utHeapAlloc(h, HEAP_LVL_CMD, 8, &p, nullptr), ERR_HEAP_NO_CMDPTR);
    EXPECT_EQ(utHeapMark(h, HEAP_LVL_CMD, &cmd), ERR_HEAP_NO_CMDPTR);  // null pointer
    EXPECT_EQ(utHeapMark(h, HEAP_LVL_CMD, &foreign), ERR_HEAP_NO_CMDPTR);
    EXPECT_EQ(utHeapTruncate(h, HEAP_LVL_CMD, &foreign), ERR_HEAP_NO_CMDPTR);
    EXPECT_EQ(utHeapFree(h, HEAP_LVL_CMD, &foreign), ERR_HEAP_NO_CMDPTR);
    EXPECT_EQ(utHeapFree(h, HEAP_LVL_CMD, &cmd), 0);  // null pointer: nothing to do
    EXPECT_EQ(utHeapFree(h, HEAP_LVL_CMD, nullptr), 0);
}

TEST_F(HeapTest, MarkOnEmptyLevelThenTruncateTwice) {
    for (int level : {HEAP_LVL_SESSION, HEAP_LVL_TRAN}) {
        ASSERT_EQ(utHeapMark(h, level, nullptr), 0);
        EXPECT_EQ(level == HEAP_LVL_SESSION ? h->sesMark : h->tranMark, HEAP_MARK_EMPTY);
        for (int i = 0; i < 3; ++i) alloc(level, 3000);
        ASSERT_EQ(utHeapTruncate(h, level, nullptr), 0) << level;
        EXPECT_EQ(level == HEAP_LVL_SESSION ? h->sesHead : h->tranHead, nullptr);
        EXPECT_EQ(utHeapTruncate(h, level, nullptr), ERR_HEAP_NO_MARK) << level;
    }
}

TEST_F(HeapTest, TruncateKeepsWhatCameBeforeTheMark) {
    void* before = alloc(HEAP_LVL_SESSION, 100);
    UtBlock* marked = h->sesHead;
    ASSERT_EQ(utHeapMark(h, HEAP_LVL_SESSION, nullptr), 0);
    // The marked block is newest, so even a small chunk goes to a new block.
    alloc(HEAP_LVL_SESSION, 8);
    EXPECT_EQ(chainLength(h->sesHead), 2);
    alloc(HEAP_LVL_SESSION, 4076);  // fills nothing old: another block
    EXPECT_EQ(chainLength(h->sesHead), 3);
    ASSERT_EQ(utHeapTruncate(h, HEAP_LVL_SESSION, nullptr), 0);
    EXPECT_EQ(h->sesHead, marked);
    EXPECT_EQ(h->sesMark, nullptr);
    EXPECT_EQ(chainLength(h->sesHead), 1);
    std::memset(before, 7, 104);
}

TEST_F(HeapTest, BlocksOlderThanTheMarkTakeNoChunks) {
    alloc(HEAP_LVL_SESSION, 8);  // old block with plenty of room
    UtBlock* old = h->sesHead;
    alloc(HEAP_LVL_SESSION, 4076);  // full newer block
    ASSERT_EQ(utHeapMark(h, HEAP_LVL_SESSION, nullptr), 0);
    alloc(HEAP_LVL_SESSION, 4076);  // full newest block, after the mark
    alloc(HEAP_LVL_SESSION, 16);    // must not land in the old block
    EXPECT_EQ(old->free, 4096u - 16 - 8);
    ASSERT_EQ(utHeapTruncate(h, HEAP_LVL_SESSION, nullptr), 0);
    EXPECT_EQ(chainLength(h->sesHead), 2);
}

TEST_F(HeapTest, CommandListsShareByPointerAndCount) {
    HeapCmdList* a = nullptr;
    HeapCmdList* b = nullptr;
    alloc(HEAP_LVL_CMD, 16, &a);
    ASSERT_EQ(a, &h->cmd.lists[0]);
    alloc(HEAP_LVL_CMD, 16, &a);  // same list again
    alloc(HEAP_LVL_CMD, 16, &b);
    EXPECT_EQ(b, &h->cmd.lists[1]);
    EXPECT_EQ(h->cmd.count, 2);
    EXPECT_EQ(h->cmd.lists[0].head->free, 4096u - 16 - 32);

    ASSERT_EQ(utHeapFree(h, HEAP_LVL_CMD, &a), 0);
    EXPECT_EQ(a, nullptr);  // the caller's pointer no longer names the list
    EXPECT_EQ(h->cmd.count, 1);
    HeapCmdList* stale = &h->cmd.lists[0];
    ASSERT_EQ(utHeapFree(h, HEAP_LVL_CMD, &stale), 0);  // a free list: count untouched
    EXPECT_EQ(h->cmd.count, 1);
}

TEST_F(HeapTest, NinthCommandListOpensASecondGroupAndFreesIt) {
    HeapCmdList* cmds[9] = {};
    for (int i = 0; i < 8; ++i) alloc(HEAP_LVL_CMD, 8, &cmds[i]);
    EXPECT_EQ(h->cmd.count, 8);
    EXPECT_EQ(h->cmd.next, nullptr);
    alloc(HEAP_LVL_CMD, 8, &cmds[8]);
    ASSERT_NE(h->cmd.next, nullptr);
    EXPECT_EQ(h->cmd.next->count, 1);
    EXPECT_EQ(cmds[8], &h->cmd.next->lists[0]);

    ASSERT_EQ(utHeapFree(h, HEAP_LVL_CMD, &cmds[8]), 0);
    EXPECT_EQ(h->cmd.next, nullptr);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(utHeapFree(h, HEAP_LVL_CMD, &cmds[i]), 0);
    EXPECT_EQ(h->cmd.count, 0);  // the first group stays

    // Freed lists are taken again from the first group.
    HeapCmdList* again = nullptr;
    alloc(HEAP_LVL_CMD, 8, &again);
    EXPECT_EQ(again, &h->cmd.lists[0]);
}

// A command pointer names a list only when it is the address of one of the
// heap's lists: found by the lists' places in their groups, the answer is
// the one a walk of every list of every group gives, over every byte
// address in and around three groups (inside a list, between lists, the
// group's count and link, one past the last list) and foreign ones.
TEST_F(HeapTest, CommandPointersAreTheListsAndNothingElse) {
    HeapCmdList* cmds[20] = {};
    for (auto*& c : cmds) alloc(HEAP_LVL_CMD, 8, &c);
    ASSERT_NE(h->cmd.next, nullptr);
    ASSERT_NE(h->cmd.next->next, nullptr);
    auto isList = [this](const unsigned char* at) {
        for (HeapCmdGroup* g = &h->cmd; g != nullptr; g = g->next)
            for (HeapCmdList& l : g->lists)
                if (reinterpret_cast<const unsigned char*>(&l) == at) return true;
        return false;
    };
    std::vector<const unsigned char*> places;
    for (HeapCmdGroup* g = &h->cmd; g != nullptr; g = g->next) {
        const auto* base = reinterpret_cast<const unsigned char*>(g);
        for (std::size_t off = 0; off < sizeof(HeapCmdGroup) + 24; ++off) places.push_back(base + off);
    }
    HeapCmdList local{};
    places.push_back(reinterpret_cast<const unsigned char*>(&local));
    places.push_back(reinterpret_cast<const unsigned char*>(h) - 16);
    int lists = 0;
    for (const unsigned char* at : places) {
        // A mark names the list without changing what it holds; anything
        // else is no command pointer.
        auto* cmd = reinterpret_cast<HeapCmdList*>(const_cast<unsigned char*>(at));
        const int rc = utHeapMark(h, HEAP_LVL_CMD, &cmd);
        // Back to that mark and marked again: the same lists are named.
        const int again = utHeapTruncateMark(h, HEAP_LVL_CMD, &cmd);
        if (isList(at)) {
            ++lists;
            EXPECT_EQ(rc, 0) << static_cast<const void*>(at);
            EXPECT_EQ(again, 0) << static_cast<const void*>(at);
        } else {
            EXPECT_EQ(rc, ERR_HEAP_NO_CMDPTR) << static_cast<const void*>(at);
            EXPECT_EQ(again, ERR_HEAP_NO_CMDPTR) << static_cast<const void*>(at);
        }
    }
    EXPECT_EQ(lists, 3 * HEAP_CMD_LISTS);
    // The lists still work: each truncates to its mark and frees.
    for (auto*& c : cmds) {
        EXPECT_EQ(utHeapTruncate(h, HEAP_LVL_CMD, &c), 0);
        EXPECT_EQ(utHeapFree(h, HEAP_LVL_CMD, &c), 0);
    }
    EXPECT_EQ(h->cmd.next, nullptr);
}

TEST_F(HeapTest, FreeingEveryCommandListKeepsTheFirstGroup) {
    HeapCmdList* cmds[20] = {};
    for (auto& c : cmds) alloc(HEAP_LVL_CMD, 5000, &c);
    ASSERT_NE(h->cmd.next, nullptr);
    ASSERT_NE(h->cmd.next->next, nullptr);
    ASSERT_EQ(utHeapFree(h, HEAP_LVL_ALL_CMD, nullptr), 0);
    EXPECT_EQ(h->cmd.next, nullptr);
    EXPECT_EQ(h->cmd.count, 0);

    // A list emptied this way marks as "no mark".
    ASSERT_EQ(utHeapMark(h, HEAP_LVL_CMD, &cmds[0]), 0);
    EXPECT_EQ(h->cmd.lists[0].mark, nullptr);
    EXPECT_EQ(utHeapTruncate(h, HEAP_LVL_CMD, &cmds[0]), ERR_HEAP_NO_MARK);
}

TEST_F(HeapTest, CommandListMarkAndTruncate) {
    HeapCmdList* c = nullptr;
    alloc(HEAP_LVL_CMD, 64, &c);
    UtBlock* marked = c->head;
    ASSERT_EQ(utHeapMark(h, HEAP_LVL_CMD, &c), 0);
    EXPECT_EQ(c->mark, marked);
    for (int i = 0; i < 4; ++i) alloc(HEAP_LVL_CMD, 3000, &c);
    ASSERT_EQ(utHeapTruncate(h, HEAP_LVL_CMD, &c), 0);
    EXPECT_EQ(c->head, marked);
    EXPECT_EQ(chainLength(c->head), 1);
    EXPECT_EQ(h->cmd.count, 1);
    EXPECT_EQ(utHeapTruncate(h, HEAP_LVL_CMD, &c), ERR_HEAP_NO_MARK);
}

TEST_F(HeapTest, LevelFiveReleasesEverything) {
    HeapCmdList* cmds[10] = {};
    alloc(HEAP_LVL_SESSION, 10);
    alloc(HEAP_LVL_TRAN, 10);
    ASSERT_EQ(utHeapMark(h, HEAP_LVL_SESSION, nullptr), 0);
    ASSERT_EQ(utHeapMark(h, HEAP_LVL_TRAN, nullptr), 0);
    for (auto& c : cmds) alloc(HEAP_LVL_CMD, 10, &c);
    ASSERT_EQ(utHeapFree(h, HEAP_LVL_ALL, nullptr), 0);
    EXPECT_EQ(h->sesHead, nullptr);
    EXPECT_EQ(h->sesMark, nullptr);
    EXPECT_EQ(h->tranHead, nullptr);
    EXPECT_EQ(h->tranMark, nullptr);
    EXPECT_EQ(h->cmd.next, nullptr);
    EXPECT_EQ(utHeapTruncate(h, HEAP_LVL_SESSION, nullptr), ERR_HEAP_NO_MARK);
    alloc(HEAP_LVL_SESSION, 10);  // still usable
}

TEST_F(HeapTest, ImpossibleSizeIsOutOfMemoryAndTakesNoList) {
    void* p = nullptr;
    HeapCmdList* c = nullptr;
    EXPECT_EQ(utHeapAlloc(h, HEAP_LVL_SESSION, SIZE_MAX, &p, nullptr), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(utHeapAlloc(h, HEAP_LVL_CMD, std::size_t{1} << 40, &p, &c), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(h->cmd.count, 0);
    EXPECT_EQ(h->sesHead, nullptr);
}

// ---------------------------------------------------------------------------
// Dumps

void captureSink(const char* text, std::size_t len, void* ctx) {
    static_cast<std::string*>(ctx)->append(text, len);
}

std::string fmt(const char* f, std::uintptr_t a, std::uintptr_t b, unsigned x, unsigned y) {
    char buf[128];
    std::snprintf(buf, sizeof buf, f, a, b, x, y);
    return buf;
}

TEST_F(HeapTest, DumpAndStatusText) {
    std::string out;
    utSetTraceSink(captureSink, &out);
    HeapCmdList* c = nullptr;
    alloc(HEAP_LVL_SESSION, 40);
    alloc(HEAP_LVL_CMD, 8, &c);
    ASSERT_EQ(utHeapMark(h, HEAP_LVL_CMD, &c), 0);
    alloc(HEAP_LVL_CMD, 8, &c);  // a second block, newer than the mark

    auto addr = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    char ses[64];
    std::snprintf(ses, sizeof ses, "     %8" PRIxPTR " %8d %8d\n", addr(h->sesHead), 4096, 4040);
    std::string expect = std::string("Session\n") + ses + "Command\n" +
                         "---------- Count = 1 ----------\n" +
                         fmt("%4" PRIxPTR " %8" PRIxPTR " %8u %8u\n", addr(c), addr(c->head),
                             4096, 4072) +
                         fmt("%4" PRIxPTR " %8" PRIxPTR " %8u %8u Marked\n", addr(c),
                             addr(c->head->next), 4096, 4072);
    EXPECT_EQ(utHeapDump(h), 0);
    EXPECT_EQ(out, expect);

    out.clear();
    EXPECT_EQ(utHeapStatus(h), 0);
    EXPECT_EQ(out, "\n********** S T A T U S **********\n" + expect +
                       "*********************************\n\n");

    out.clear();
    h->magic = 1;
    EXPECT_EQ(utHeapDump(h), 1);
    EXPECT_EQ(out, "Error in mark\n");
    h->magic = HEAP_MAGIC;
    EXPECT_EQ(utHeapDump(nullptr), 0);
    utSetTraceSink(nullptr, nullptr);
}

}  // namespace

namespace {

// A heap's whole shape, blocks and marks as places in their chains, so that
// two heaps driven alike can be compared.
struct ChainShape {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;  // size, free
    int mark;  // -1 none, -2 empty, -3 outside the chain, else the block's place
    bool operator==(const ChainShape&) const = default;
};

ChainShape chainShape(const UtBlock* head, const UtBlock* mark) {
    ChainShape c{};
    c.mark = mark == nullptr ? -1 : mark == HEAP_MARK_EMPTY ? -2 : -3;
    int i = 0;
    for (const UtBlock* b = head; b != nullptr; b = b->next, ++i) {
        c.blocks.emplace_back(b->size, b->free);
        if (b == mark) c.mark = i;
    }
    return c;
}

std::vector<ChainShape> heapShape(const Heap* h, std::vector<int>* counts) {
    std::vector<ChainShape> all = {chainShape(h->sesHead, h->sesMark), chainShape(h->tranHead, h->tranMark)};
    for (const HeapCmdGroup* g = &h->cmd; g != nullptr; g = g->next) {
        counts->push_back(g->count);
        for (const HeapCmdList& l : g->lists) all.push_back(chainShape(l.head, l.mark));
    }
    return all;
}

// The place of a command pointer among the heap's lists, -1 for none.
int listPlace(const Heap* h, const HeapCmdList* c) {
    int i = 0;
    for (const HeapCmdGroup* g = &h->cmd; g != nullptr; g = g->next) {
        for (const HeapCmdList& l : g->lists) {
            if (&l == c) return i;
            ++i;
        }
    }
    return c == nullptr ? -1 : -2;
}

}  // namespace

// utHeapTruncateMark against utHeapTruncate followed by utHeapMark: two
// heaps take the same generated allocations, marks, truncates and frees on
// every level and on several command lists (so that lists are given back,
// taken again and open a second group), one of them truncating and marking
// in one call, the other in two; answers, command pointers and the whole
// shape of both heaps must stay the same.
TEST(HeapTruncateMark, MatchesTruncateThenMark) {
    Heap* a = nullptr;
    Heap* b = nullptr;
    ASSERT_EQ(utHeapCreate(&a), 0);
    ASSERT_EQ(utHeapCreate(&b), 0);
    constexpr int kCmds = 12;
    HeapCmdList* ca[kCmds] = {};
    HeapCmdList* cb[kCmds] = {};
    std::uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const std::size_t sizes[] = {0, 1, 8, 100, 3000, 4076, 4077, 9000};
    for (int step = 0; step < 20000; ++step) {
        const int level = 1 + static_cast<int>(next() % 3);
        const int k = static_cast<int>(next() % kCmds);
        HeapCmdList** pa = level == HEAP_LVL_CMD ? &ca[k] : nullptr;
        HeapCmdList** pb = level == HEAP_LVL_CMD ? &cb[k] : nullptr;
        const unsigned op = next() % 10;
        int ra = 0;
        int rb = 0;
        if (op < 4) {
            const std::size_t n = sizes[next() % 8];
            void* x = nullptr;
            void* y = nullptr;
            ra = utHeapAlloc(a, level, n, &x, pa);
            rb = utHeapAlloc(b, level, n, &y, pb);
        } else if (op < 6) {
            ra = utHeapMark(a, level, pa);
            rb = utHeapMark(b, level, pb);
        } else if (op < 7) {
            ra = utHeapTruncate(a, level, pa);
            rb = utHeapTruncate(b, level, pb);
        } else if (op < 9) {
            ra = utHeapTruncateMark(a, level, pa);
            rb = utHeapTruncate(b, level, pb);
            if (rb == 0 || rb == ERR_HEAP_NO_MARK) {
                const bool givenBack = level == HEAP_LVL_CMD && rb == 0 && *pb == nullptr;
                rb = givenBack ? 0 : utHeapMark(b, level, pb);
            }
        } else {
            ra = utHeapFree(a, level, pa);
            rb = utHeapFree(b, level, pb);
        }
        ASSERT_EQ(ra, rb) << "step " << step << " op " << op << " level " << level;
        for (int i = 0; i < kCmds; ++i) ASSERT_EQ(listPlace(a, ca[i]), listPlace(b, cb[i])) << "step " << step;
        std::vector<int> na;
        std::vector<int> nb;
        ASSERT_TRUE(heapShape(a, &na) == heapShape(b, &nb)) << "step " << step << " op " << op;
        ASSERT_EQ(na, nb) << "step " << step;
    }
    // A mark lost from its chain empties the list: both give it back.
    UtBlock foreign{};
    HeapCmdList* la = nullptr;
    HeapCmdList* lb = nullptr;
    void* x = nullptr;
    ASSERT_EQ(utHeapAlloc(a, HEAP_LVL_CMD, 64, &x, &la), 0);
    ASSERT_EQ(utHeapAlloc(b, HEAP_LVL_CMD, 64, &x, &lb), 0);
    la->mark = &foreign;
    lb->mark = &foreign;
    EXPECT_EQ(utHeapTruncateMark(a, HEAP_LVL_CMD, &la), 0);
    EXPECT_EQ(utHeapTruncate(b, HEAP_LVL_CMD, &lb), 0);
    EXPECT_EQ(la, nullptr);
    EXPECT_EQ(lb, nullptr);
    std::vector<int> na;
    std::vector<int> nb;
    EXPECT_TRUE(heapShape(a, &na) == heapShape(b, &nb));
    EXPECT_EQ(na, nb);
    // A wrong magic, a wrong level and a pointer that names no list answer
    // as the two calls do.
    HeapCmdList stray{};
    HeapCmdList* strayPtr = &stray;
    EXPECT_EQ(utHeapTruncateMark(a, HEAP_LVL_CMD, &strayPtr), ERR_HEAP_NO_CMDPTR);
    EXPECT_EQ(utHeapTruncateMark(a, HEAP_LVL_CMD, nullptr), ERR_HEAP_NO_CMDPTR);
    EXPECT_EQ(utHeapTruncateMark(a, HEAP_LVL_ALL, nullptr), ERR_HEAP_NO_LVL);
    EXPECT_EQ(utHeapTruncateMark(nullptr, HEAP_LVL_SESSION, nullptr), ERR_HEAP_HEAD_PTR);
    EXPECT_EQ(utHeapDestroy(a), 0);
    EXPECT_EQ(utHeapDestroy(b), 0);
}
