#include "ut/src/utmem.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "ut/src/uterrno.h"
#include "ut/src/uttrace.h"

int utMalloc(std::size_t size, void** out) {
    void* p = std::malloc(size);
    if (p == nullptr) p = std::malloc(size);
    *out = p;
    return p ? 0 : ERR_OUT_OF_MEM;
}

int utFree(void* p) {
    std::free(p);
    return 0;
}

namespace {

// The standard allocator aligns every block for any type, so a 16-byte header
// leaves the first chunk 8-byte aligned without a pad.
static_assert(alignof(std::max_align_t) % 8 == 0, "blocks must start 8-byte aligned");
constexpr std::uint32_t kHeader = sizeof(UtBlock);

constexpr std::size_t roundUp8(std::size_t n) { return (n + 7) & ~static_cast<std::size_t>(7); }

// Pool chunks up to this size share a standard block; larger ones get a block
// of their own with no spare room.
constexpr std::size_t kPoolFit = UT_BLOCK_SIZE - kHeader;  // 4080
constexpr std::uint32_t kPoolLargeExtra = 16;
// Heap requests up to this size share a standard block (rounded, they still
// fit); larger ones get their rounded size plus room for the header.
constexpr std::size_t kHeapFit = 4076;
constexpr std::uint32_t kHeapLargeExtra = 20;
static_assert(roundUp8(kHeapFit) <= UT_BLOCK_SIZE - kHeader && kHeapLargeExtra >= kHeader);

// Sizes beyond this cannot be described by a block's 32-bit size word.
constexpr std::size_t kMaxChunk = 0xFFFFFF00u;


// Standard blocks a thread freed, kept for its next pools and heaps: a
// statement's command memory is taken and released on every execution, and
// a trip through the general allocator for each of its blocks costs more
// than the work done in them. Each thread keeps its own; what it keeps is
// freed when it ends. The sanitizer builds keep none, so that every freed
// block stays visible to them.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKeptBlocks = 0;
#else
constexpr int kKeptBlocks = 16;
#endif
class KeptBlocks {
public:
    ~KeptBlocks() {
        while (count_ > 0) std::free(kept_[--count_]);
    }
    void* take() { return count_ > 0 ? kept_[--count_] : nullptr; }
    bool give(void* p) {
        if (count_ >= kKeptBlocks) return false;
        kept_[count_++] = p;
        return true;
    }

private:
    void* kept_[kKeptBlocks > 0 ? kKeptBlocks : 1] = {};
    int count_ = 0;
};
thread_local KeptBlocks t_kept;

void freeBlock(UtBlock* b) {
    if (b->size == UT_BLOCK_SIZE && t_kept.give(b)) return;
    std::free(b);
}

UtBlock* newBlock(std::uint32_t size) {
    void* p = size == UT_BLOCK_SIZE ? t_kept.take() : nullptr;
    auto* b = static_cast<UtBlock*>(p != nullptr ? p : std::malloc(size));
    if (b == nullptr) return nullptr;
    b->next = nullptr;
    b->size = size;
    b->free = size - kHeader;
    return b;
}

void* cutChunk(UtBlock* b, std::uint32_t rounded) {
    char* p = reinterpret_cast<char*>(b) + (b->size - b->free);
    b->free -= rounded;
    return p;
}

void freeChain(UtBlock* b) {
    while (b != nullptr) {
        UtBlock* next = b->next;
        freeBlock(b);
        b = next;
    }
}

// Frees from head until the marked block is the head again (or the chain is
// empty).
void freeToBlock(UtBlock** head, UtBlock* mark) {
    while (*head != nullptr && *head != mark) {
        UtBlock* next = (*head)->next;
        freeBlock(*head);
        *head = next;
    }
}

// ---------------------------------------------------------------------------
// Heap helpers

bool heapOk(const Heap* heap) { return heap != nullptr && heap->magic == HEAP_MAGIC; }

// The group and list that cmd names, searched by address only, so a stale
// pointer is never followed.
bool findList(Heap* heap, const HeapCmdList* cmd, HeapCmdGroup** group, HeapCmdList** list) {
    if (cmd == nullptr) return false;
    // A group's lists lie side by side: one comparison of addresses per
    // group finds the list (and never reads through cmd itself).
    const auto at = reinterpret_cast<std::uintptr_t>(cmd);
    for (HeapCmdGroup* g = &heap->cmd; g != nullptr; g = g->next) {
        const auto first = reinterpret_cast<std::uintptr_t>(&g->lists[0]);
        if (at < first) continue;
        const std::uintptr_t off = at - first;
        if (off >= sizeof g->lists || off % sizeof(HeapCmdList) != 0) continue;
        HeapCmdList* l = &g->lists[off / sizeof(HeapCmdList)];
        *group = g;
        *list = l;
        return true;
    }
    return false;
}

void releaseList(HeapCmdList& l) {
    freeChain(l.head);
    l.head = nullptr;
    l.mark = nullptr;
}

void releaseAllCommands(Heap* heap) {
    HeapCmdGroup* g = &heap->cmd;
    while (g != nullptr) {
        HeapCmdGroup* next = g->next;
        g->count = 0;
        for (HeapCmdList& l : g->lists) releaseList(l);
        if (g != &heap->cmd) std::free(g);
        g = next;
    }
    heap->cmd.next = nullptr;
}

// Drops a group other than the first when its last list was released.
void unlinkIfEmpty(Heap* heap, HeapCmdGroup* group) {
    if (group == &heap->cmd || group->count > 0) return;
    for (HeapCmdGroup* g = &heap->cmd; g != nullptr; g = g->next) {
        if (g->next == group) {
            g->next = group->next;
            std::free(group);
            return;
        }
    }
}

// The session or transaction level's head and mark words.
bool levelWords(Heap* heap, int level, UtBlock*** head, UtBlock*** mark) {
    if (level == HEAP_LVL_SESSION) {
        *head = &heap->sesHead;
        *mark = &heap->sesMark;
        return true;
    }
    if (level == HEAP_LVL_TRAN) {
        *head = &heap->tranHead;
        *mark = &heap->tranMark;
        return true;
    }
    return false;
}

// Head and mark words of the level (1-3) named by the call; 0 or an error.
int namedLevel(Heap* heap, int level, HeapCmdList** command, UtBlock*** head, UtBlock*** mark) {
    if (levelWords(heap, level, head, mark)) return 0;
    if (level != HEAP_LVL_CMD) return ERR_HEAP_NO_LVL;
    HeapCmdGroup* g = nullptr;
    HeapCmdList* l = nullptr;
    if (command == nullptr || !findList(heap, *command, &g, &l)) return ERR_HEAP_NO_CMDPTR;
    *head = &l->head;
    *mark = &l->mark;
    return 0;
}

// namedLevel with the first group's lists, where nearly every command list
// lies, found in place by the same address test as findList's: the marks
// and truncates of every execution take no search call.
[[gnu::always_inline]] inline int levelOf(Heap* heap, int level, HeapCmdList** command, UtBlock*** head,
                                          UtBlock*** mark) {
    if (level == HEAP_LVL_CMD && command != nullptr) {
        const std::uintptr_t off =
            reinterpret_cast<std::uintptr_t>(*command) - reinterpret_cast<std::uintptr_t>(&heap->cmd.lists[0]);
        if (off < sizeof heap->cmd.lists && off % sizeof(HeapCmdList) == 0) {
            HeapCmdList* l = &heap->cmd.lists[off / sizeof(HeapCmdList)];
            *head = &l->head;
            *mark = &l->mark;
            return 0;
        }
    }
    return namedLevel(heap, level, command, head, mark);
}

void traceChain(const char* prefix, const HeapCmdList* list, const UtBlock* b) {
    for (; b != nullptr; b = b->next) {
        auto addr = reinterpret_cast<std::uintptr_t>(b);
        if (list == nullptr) {
            utTrace("%s%8" PRIxPTR " %8u %8u\n", prefix, addr, b->size, b->free);
        } else {
            utTrace("%4" PRIxPTR " %8" PRIxPTR " %8u %8u%s", reinterpret_cast<std::uintptr_t>(list),
                    addr, b->size, b->free, b == list->mark ? " Marked\n" : "\n");
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Pools

int utPoolAlloc(Pool* pool, void** out, std::size_t size, int zero) {
    if (pool == nullptr || out == nullptr || size > kMaxChunk) return ERR_OUT_OF_MEM;
    auto rounded = static_cast<std::uint32_t>(roundUp8(size));
    UtBlock* b = pool->head;
    while (b != nullptr && b->free < rounded) b = b->next;
    if (b == nullptr) {
        b = newBlock(rounded <= kPoolFit ? UT_BLOCK_SIZE : rounded + kPoolLargeExtra);
        if (b == nullptr) return ERR_OUT_OF_MEM;
        b->next = pool->head;
        pool->head = b;
    }
    void* p = cutChunk(b, rounded);
    if (zero != 0) std::memset(p, 0, rounded);
    *out = p;
    return 0;
}

int utPoolFree(UtBlock* block) {
    freeChain(block);
    return 0;
}

int utPoolMark(UtBlock* head, UtBlock** out) {
    if (out != nullptr) *out = head;
    return 0;
}

int utPoolFreeToMark(Pool* pool, UtBlock* mark) {
    if (pool != nullptr) freeToBlock(&pool->head, mark);
    return 0;
}

int utAllocLargest(void** out, std::size_t* outSize, std::size_t step, std::size_t requested) {
    if (out == nullptr || outSize == nullptr) return ERR_LAR_MEM_FAT;
    std::size_t size = requested;
    while (size > 0 && size >= step) {
        void* p = std::malloc(size);
        if (p != nullptr) {
            *out = p;
            *outSize = size;
            return 0;
        }
        if (step == 0) break;
        size -= step;
    }
    return ERR_LAR_MEM_FAT;
}

// ---------------------------------------------------------------------------
// Heaps

int utHeapCreate(Heap** out) {
    if (out == nullptr) return ERR_OUT_OF_MEMORY;
    auto* h = static_cast<Heap*>(std::calloc(1, sizeof(Heap)));
    if (h == nullptr) return ERR_OUT_OF_MEMORY;
    h->magic = HEAP_MAGIC;
    *out = h;
    return 0;
}

namespace {

int heapAlloc(Heap* heap, int level, std::size_t size, void** out, HeapCmdList** command, bool clear) {
    if (!heapOk(heap)) return ERR_HEAP_HEAD_PTR;
    UtBlock** head = nullptr;
    UtBlock** mark = nullptr;
    HeapCmdGroup* group = nullptr;
    HeapCmdList* list = nullptr;
    HeapCmdGroup* newGroup = nullptr;  // made for this call, linked only on success
    bool taken = false;                // a free list chosen for this caller
    if (!levelWords(heap, level, &head, &mark)) {
        if (level != HEAP_LVL_CMD) return ERR_HEAP_NO_LVL;
        if (command == nullptr) return ERR_HEAP_NO_CMDPTR;
        if (!findList(heap, *command, &group, &list)) {
            for (group = &heap->cmd; group != nullptr && group->count >= HEAP_CMD_LISTS;)
                group = group->next;
            if (group == nullptr) {
                newGroup = static_cast<HeapCmdGroup*>(std::calloc(1, sizeof(HeapCmdGroup)));
                if (newGroup == nullptr) return ERR_OUT_OF_MEMORY;
                group = newGroup;
            }
            for (HeapCmdList& l : group->lists) {
                if (l.head == nullptr) {
                    list = &l;
                    break;
                }
            }
            taken = true;
        }
        head = &list->head;
        mark = &list->mark;
    }
    if (out == nullptr || size > kMaxChunk) {
        std::free(newGroup);
        return ERR_OUT_OF_MEMORY;
    }
    auto rounded = static_cast<std::uint32_t>(roundUp8(size));

    // Blocks older than the mark take no new chunks, so that truncating to
    // the mark frees everything allocated since.
    UtBlock* b = nullptr;
    if (*head != *mark) {
        for (UtBlock* w = *head; w != nullptr; w = w->next) {
            if (w->free >= rounded) {
                b = w;
                break;
            }
            if (w == *mark) break;
        }
    }
    if (b == nullptr) {
        // The threshold is on the size asked for: 4073-4076 round to 4080,
        // which still fits a standard block.
        b = newBlock(size <= kHeapFit ? UT_BLOCK_SIZE : rounded + kHeapLargeExtra);
        if (b == nullptr) {
            std::free(newGroup);
            return ERR_OUT_OF_MEMORY;
        }
        if (list != nullptr && list->head == nullptr) group->count++;  // the list comes into use
        b->next = *head;
        *head = b;
    }
    if (newGroup != nullptr) {
        HeapCmdGroup* last = &heap->cmd;
        while (last->next != nullptr) last = last->next;
        last->next = newGroup;
    }
    if (taken) *command = list;
    void* p = cutChunk(b, rounded);
    if (clear) std::memset(p, 0, rounded);
    *out = p;
    return 0;
}

}  // namespace

int utHeapAlloc(Heap* heap, int level, std::size_t size, void** out, HeapCmdList** command) {
    return heapAlloc(heap, level, size, out, command, true);
}

int utHeapAllocUncleared(Heap* heap, int level, std::size_t size, void** out, HeapCmdList** command) {
    return heapAlloc(heap, level, size, out, command, false);
}

int utHeapFree(Heap* heap, int level, HeapCmdList** command) {
    if (!heapOk(heap)) return ERR_HEAP_HEAD_PTR;
    switch (level) {
    case HEAP_LVL_SESSION:
        freeChain(heap->sesHead);
        heap->sesHead = nullptr;
        heap->sesMark = nullptr;
        return 0;
    case HEAP_LVL_TRAN:
        freeChain(heap->tranHead);
        heap->tranHead = nullptr;
        heap->tranMark = nullptr;
        return 0;
    case HEAP_LVL_CMD: {
        if (command == nullptr || *command == nullptr) return 0;
        HeapCmdGroup* g = nullptr;
        HeapCmdList* l = nullptr;
        if (!findList(heap, *command, &g, &l)) return ERR_HEAP_NO_CMDPTR;
        // The caller's pointer is cleared so that a later allocation through
        // it takes a list of its own rather than one another caller now holds.
        *command = nullptr;
        if (l->head == nullptr) return 0;  // already free: nothing counted to give back
        releaseList(*l);
        g->count--;
        unlinkIfEmpty(heap, g);
        return 0;
    }
    case HEAP_LVL_ALL_CMD:
        releaseAllCommands(heap);
        return 0;
    case HEAP_LVL_ALL:
        utHeapFree(heap, HEAP_LVL_SESSION, nullptr);
        utHeapFree(heap, HEAP_LVL_TRAN, nullptr);
        releaseAllCommands(heap);
        return 0;
    default:
        return ERR_HEAP_NO_LVL;
    }
}

int utHeapMark(Heap* heap, int level, HeapCmdList** command) {
    if (!heapOk(heap)) return ERR_HEAP_HEAD_PTR;
    UtBlock** head = nullptr;
    UtBlock** mark = nullptr;
    int rc = levelOf(heap, level, command, &head, &mark);
    if (rc != 0) return rc;
    // A command list has no "empty when marked" state: an empty list stores
    // no mark at all.
    if (level == HEAP_LVL_CMD || *head != nullptr)
        *mark = *head;
    else
        *mark = HEAP_MARK_EMPTY;
    return 0;
}

// A truncate that empties a command list (a mark lost from its chain) gives
// the list back, so that its group's count stays true.
static void giveBackList(Heap* heap, HeapCmdList** command) {
    HeapCmdGroup* g = nullptr;
    HeapCmdList* l = nullptr;
    if (findList(heap, *command, &g, &l)) {
        g->count--;
        *command = nullptr;
        unlinkIfEmpty(heap, g);
    }
}

int utHeapTruncate(Heap* heap, int level, HeapCmdList** command) {
    if (!heapOk(heap)) return ERR_HEAP_HEAD_PTR;
    UtBlock** head = nullptr;
    UtBlock** mark = nullptr;
    int rc = levelOf(heap, level, command, &head, &mark);
    if (rc != 0) return rc;
    UtBlock* m = *mark;
    *mark = nullptr;
    if (m == nullptr) return ERR_HEAP_NO_MARK;
    freeToBlock(head, m == HEAP_MARK_EMPTY ? nullptr : m);
    if (level == HEAP_LVL_CMD && *head == nullptr) giveBackList(heap, command);
    return 0;
}

int utHeapTruncateMark(Heap* heap, int level, HeapCmdList** command) {
    if (!heapOk(heap)) return ERR_HEAP_HEAD_PTR;
    UtBlock** head = nullptr;
    UtBlock** mark = nullptr;
    int rc = levelOf(heap, level, command, &head, &mark);
    if (rc != 0) return rc;
    UtBlock* m = *mark;
    if (m != nullptr) {
        freeToBlock(head, m == HEAP_MARK_EMPTY ? nullptr : m);
        if (level == HEAP_LVL_CMD && *head == nullptr) {
            // As in utHeapTruncate: the list is given back unmarked.
            *mark = nullptr;
            giveBackList(heap, command);
            return 0;
        }
    }
    *mark = level == HEAP_LVL_CMD || *head != nullptr ? *head : HEAP_MARK_EMPTY;
    return 0;
}

int utHeapDestroy(Heap* heap) {
    if (!heapOk(heap)) return ERR_HEAP_HEAD_PTR;
    utHeapFree(heap, HEAP_LVL_ALL, nullptr);
    heap->magic = 0;
    std::free(heap);
    return 0;
}

int utHeapDump(const Heap* heap) {
    if (heap == nullptr) return 0;
    if (heap->magic != HEAP_MAGIC) {
        utTrace("Error in mark\n");
        return 1;
    }
    if (heap->sesHead != nullptr) {
        utTrace("Session\n");
        traceChain("     ", nullptr, heap->sesHead);
    }
    if (heap->tranHead != nullptr) {
        utTrace("Transaction\n");
        traceChain("     ", nullptr, heap->tranHead);
    }
    utTrace("Command\n");
    for (const HeapCmdGroup* g = &heap->cmd; g != nullptr; g = g->next) {
        utTrace("---------- Count = %d ----------\n", g->count);
        for (const HeapCmdList& l : g->lists) traceChain("", &l, l.head);
    }
    return 0;
}

int utHeapStatus(const Heap* heap) {
    utTrace("\n********** S T A T U S **********\n");
    int rc = utHeapDump(heap);
    utTrace("*********************************\n\n");
    return rc;
}
