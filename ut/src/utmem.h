// Memory: the allocator with one retry, arena pools of chained blocks, and the
// level heaps (session, transaction, command) of the SQL engine.
#pragma once
#include <cstddef>
#include <cstdint>

// The standard allocator; when it fails, one more request of the same size.
// 10105 (ERR_OUT_OF_MEM) when both fail.
int utMalloc(std::size_t size, void** out);

// Returns memory from utMalloc to the standard allocator; returns 0.
int utFree(void* p);

// ---------------------------------------------------------------------------
// Blocks, shared by pools and heaps. Chunks are cut from the front of the free
// area (block address + size - free); every chunk starts on an 8-byte
// boundary. New blocks go to the head of a chain, so a chain runs from the
// newest block to the oldest.
struct UtBlock {
    UtBlock* next;        // next older block; nullptr ends the chain
    std::uint32_t size;   // whole block in bytes, this header included
    std::uint32_t free;   // bytes not yet cut
};
static_assert(sizeof(UtBlock) == 16, "the block header keeps chunks 8-byte aligned");

constexpr std::uint32_t UT_BLOCK_SIZE = 4096;

// ---------------------------------------------------------------------------
// Pool: an arena released as a whole or back to a mark. A zeroed Pool
// (Pool p{}) is empty. A pool mark is the head block at the time of marking.
struct Pool {
    UtBlock* head;        // newest block; nullptr when empty
};

// A chunk of size rounded up to a multiple of 8 (0 gives a chunk of 0 bytes),
// zero-filled when zero is not 0. 10105 (ERR_OUT_OF_MEM) when no block can be
// had; the pool is then unchanged.
int utPoolAlloc(Pool* pool, void** out, std::size_t size, int zero);

// Frees block and every older block behind it; the caller clears its own head
// pointer (utPoolFree(pool.head); pool.head = nullptr). Returns 0.
int utPoolFree(UtBlock* block);

// Stores head (the pool's head pointer) as a mark for utPoolFreeToMark.
int utPoolMark(UtBlock* head, UtBlock** out);

// Frees what was allocated after mark was taken: blocks are freed from the
// head until the head is the marked block (or the pool is empty). Chunks that
// were cut after the mark from the marked block or an older one (which still
// had room) stay valid until the pool is freed.
int utPoolFreeToMark(Pool* pool, UtBlock* mark);

// The largest of requested, requested - step, requested - 2*step, ... (while
// at least step; with step 0 only requested) that the standard allocator
// grants; *out and *outSize receive it (free with utFree). 1105
// (ERR_LAR_MEM_FAT) when none succeeds.
int utAllocLargest(void** out, std::size_t* outSize, std::size_t step, std::size_t requested);

// ---------------------------------------------------------------------------
// Heap: a session's memory in three levels. Every chunk is zero-filled
// unless it is asked for uncleared.
constexpr std::uint32_t HEAP_MAGIC = 0x48454150;  // "HEAP" as a little-endian word

enum HeapLevel : int {
    HEAP_LVL_SESSION = 1,
    HEAP_LVL_TRAN = 2,
    HEAP_LVL_CMD = 3,       // one command list, named by a command pointer
    HEAP_LVL_ALL_CMD = 4,   // every command list (free only)
    HEAP_LVL_ALL = 5,       // levels 1, 2 and 4 together (free only)
};

constexpr int HEAP_CMD_LISTS = 8;

// A command list; its address is the command pointer by which callers name
// it. Free while head is nullptr.
struct HeapCmdList {
    UtBlock* head;
    UtBlock* mark;
};

struct HeapCmdGroup {
    std::int32_t count;                    // lists in use, 0-8
    HeapCmdList lists[HEAP_CMD_LISTS];
    HeapCmdGroup* next;                    // further groups; nullptr ends
};

// A level's mark: nullptr none, HEAP_MARK_EMPTY the level was empty when
// marked, else the block that was newest.
inline UtBlock utHeapEmptyMarkBlock{};
inline UtBlock* const HEAP_MARK_EMPTY = &utHeapEmptyMarkBlock;

struct Heap {
    std::uint32_t magic;
    UtBlock* sesHead;
    UtBlock* sesMark;
    UtBlock* tranHead;
    UtBlock* tranMark;
    HeapCmdGroup cmd;                      // the first group, always present
};

// A new empty heap. 5001 (ERR_OUT_OF_MEMORY) when it cannot be allocated.
int utHeapCreate(Heap** out);

// A zero-filled chunk of size (rounded up to 8) at level 1, 2 or 3. For level
// 3, command is the address of the caller's command pointer: when that names
// no list of this heap (nullptr at first), a free list is taken and its
// address stored there. 18036 wrong magic, 18037 no such level, 18038 level 3
// without command, 5001 out of memory (the heap is then unchanged, and no
// list is taken for the caller). Sizes up to 4076 share 4096-byte blocks.
// utHeapFree of a command list clears the caller's command pointer.
int utHeapAlloc(Heap* heap, int level, std::size_t size, void** out, HeapCmdList** command);

// utHeapAlloc without the zero fill, for a buffer that its caller fills
// before anything reads it (row buffers, message bodies copied in whole).
// Same levels, answers and lists.
int utHeapAllocUncleared(Heap* heap, int level, std::size_t size, void** out, HeapCmdList** command);

// Releases level 1, 2, 3 (the list *command names; a null *command does
// nothing), 4 (every command list) or 5 (levels 1, 2 and 4). 18036, 18037,
// 18038 (command names no list of this heap).
int utHeapFree(Heap* heap, int level, HeapCmdList** command);

// Marks level 1, 2 or 3 at its newest block, so utHeapTruncate can release
// what comes after. 18036, 18037, 18038.
int utHeapMark(Heap* heap, int level, HeapCmdList** command);

// Releases what the level gained since its mark and clears the mark. 18039
// (ERR_HEAP_NO_MARK) without a mark; 18036, 18037, 18038.
int utHeapTruncate(Heap* heap, int level, HeapCmdList** command);

// utHeapTruncate then utHeapMark in one search of the level: releases what
// the level gained since its mark (nothing without a mark, which is no
// failure here) and marks it again at its newest block. When the release
// empties a command list, the list is given back as utHeapTruncate does,
// *command is cleared and nothing is marked. 18036, 18037, 18038.
int utHeapTruncateMark(Heap* heap, int level, HeapCmdList** command);

// Releases every block, every extra command group and the heap itself. 18036.
int utHeapDestroy(Heap* heap);

// Writes the heap's levels, blocks and marks through utTrace. 1 for a wrong
// magic ("Error in mark"), 0 otherwise (also for a null heap).
int utHeapDump(const Heap* heap);

// utHeapDump between a status banner and a closing line.
int utHeapStatus(const Heap* heap);
