// Stored executor trees: writing and loading the pointer-free image.
#include "sql/ex/rtextree.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "sql/ex/exudf.h"
#include "sql/ex/rtexwalk.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdblk.h"

namespace {

// Turns an executor tree into one block of bytes without addresses, and back into a live tree.
// Both directions run the same walk, rtWalkTree, with a different visitor: Collect notes the
// memory and pointer slots of a live tree, and writeImage copies them with pointers replaced by
// image offsets; Relocate turns the offsets in a copy of the image back into addresses and binds
// function calls. The image also lists its pointer slots, and loading fails unless the walk meets
// just those. Faults found by the visitors or the writer are thrown as RtFault and become
// statement errors at the entry points.
constexpr const char* kSource = "sql/ex/rtextree";
constexpr char kMark[4] = {'X', 'T', 'R', 'I'};
// Every block is followed by zero bytes in its range, so that the end of an
// empty array (a pointer one past the last byte copied) still lies inside.
constexpr std::uint32_t kTail = 8;
// The loader reads the block count as a signed 16-bit number, so a larger count would come back
// negative.
constexpr int kMaxBlocks = 0x7FFF;

// Slots are reached through memcpy because they need not be aligned to 8 bytes.
std::uint64_t getU64(const void* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
void putU64(void* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// Binds the function calls of every program of a table's constraint
// record: a directory of 16-bit offsets (the first program starts where the
// directory ends), a negative offset naming two programs one behind the
// other. Nothing outside the record is touched.
void bindConstraints(SDCB* s, unsigned char* rec, std::int32_t len) {
    // The directory does not state its length, so the end starts at the record's length and
    // shrinks to the smallest offset met. With offsets 8, -40, 0 and 120, the first entry sets the
    // end to 8 and the loop stops after four entries.
    int dirEnd = len;
    for (int j = 0; 2 * j + 2 <= dirEnd; ++j) {
        const int off = static_cast<std::int16_t>(leGet16(rec + 2 * j));
        const int at = off < 0 ? -off : off;
        if (off != 0 && at < dirEnd) dirEnd = at;
    }
    // Returns the program's length, or 0 when no whole program lies at this offset. The header
    // must fit before its mark and length are read, and the length must fit before the calls are
    // bound.
    auto bind = [&](int at) -> int {
        if (at < 0 || at % 2 != 0 || at + PD_HDR_LEN > len) return 0;
        auto* b = reinterpret_cast<PredBlock*>(rec + at);
        if (!pdHasMark(b) || b->tlen < PD_HDR_LEN || b->tlen % 2 != 0 || at + b->tlen > len) return 0;
        udfBindCalls(s, b);
        return b->tlen;
    };
    for (int j = 0; 2 * j + 2 <= dirEnd; ++j) {
        const int off = static_cast<std::int16_t>(leGet16(rec + 2 * j));
        if (off == 0) continue;
        const int at = off < 0 ? -off : off;
        const int first = bind(at);
        // The second program begins where the first ends: offset -40 with a first length of 60
        // puts it at 100. When the first one is refused its length is unknown, so the second is
        // not looked for. The sign of entry 0 does not lead to a second program.
        if (off < 0 && j > 0 && first > 0) bind(at + first);
    }
}

// ---------------------------------------------------------------------------
// Writing.

class Collect final : public RtVisitor {
public:
    struct Range {
        std::uintptr_t start;
        std::size_t size;
    };
    std::vector<Range> ranges;
    // Slots that hold a pointer; null ones are left out because their zero bytes are already right
    // in the image.
    std::vector<std::uintptr_t> slots;
    // Slots whose content must not be stored. They are zeroed in the image, since the live tree
    // still needs them.
    std::vector<std::uintptr_t> clears;

    void object(const void* p, std::size_t n, std::size_t) override {
        ranges.push_back({reinterpret_cast<std::uintptr_t>(p), n});
    }
    void* pointer(void* slot) override {
        void* v = nullptr;
        std::memcpy(&v, slot, sizeof v);
        if (v != nullptr) slots.push_back(reinterpret_cast<std::uintptr_t>(slot));
        return v;
    }
    void clear(void* slot) override { clears.push_back(reinterpret_cast<std::uintptr_t>(slot)); }
    // True on the first visit only, which lets the walk stop at shared objects and cycles.
    bool enter(const void* p) override { return seen_.insert(p).second; }
    std::size_t textLength(const char* p) override { return std::strlen(p); }
    // Function calls are bound when an image is loaded, so the writer has nothing to do for
    // programs and constraint records.
    void program(PredBlock*) override {}
    void constraints(unsigned char*, std::int32_t) override {}

private:
    std::unordered_set<const void*> seen_;
};

struct Block {
    std::uintptr_t start;
    std::uintptr_t end;     // of the bytes copied
    std::uint32_t image;    // where they lie in the image
};

// The block whose range (its bytes and its tail) holds p, or null.
const Block* blockOf(const std::vector<Block>& blocks, std::uintptr_t p) {
    // Finds the first block that starts after p; the one before it is the only candidate. If a
    // block starts inside the tail of its predecessor, an address at that start belongs to the
    // later block.
    auto it = std::upper_bound(blocks.begin(), blocks.end(), p,
                               [](std::uintptr_t v, const Block& b) { return v < b.start; });
    if (it == blocks.begin()) return nullptr;
    --it;
    return p < it->end + kTail ? &*it : nullptr;
}

int writeImage(ex_t* root, std::vector<unsigned char>* out) {
    Collect c;
    rtWalkTree(c, root);
    // Ascending starts let one pass merge the ranges, and at equal starts the larger range comes
    // first.
    std::sort(c.ranges.begin(), c.ranges.end(), [](const Collect::Range& a, const Collect::Range& b) {
        return a.start != b.start ? a.start < b.start : a.size > b.size;
    });
    std::vector<Block> blocks;
    for (const Collect::Range& r : c.ranges) {
        const std::uintptr_t end = r.start + r.size;
        // Ranges that overlap or touch become one block, so their distances survive the copy:
        // [100,140), [120,130) and [140,160) give [100,160). The maximum keeps a contained range
        // from shortening the block.
        if (!blocks.empty() && r.start <= blocks.back().end) {
            blocks.back().end = std::max(blocks.back().end, end);
        } else {
            blocks.push_back({r.start, end, 0});
        }
    }
    if (blocks.empty() || blocks.size() > static_cast<std::size_t>(kMaxBlocks)) throw RtFault{ERR_SQL_INTERNAL, __LINE__};
    const std::size_t n = blocks.size();
    std::size_t at = RT_IMAGE_HEAD + 8 * n;
    for (Block& b : blocks) {
        // Gives the image offset the same remainder modulo 8 as the original address, so that
        // alignment survives when the copy itself starts on an 8-byte boundary. With at = 101 and
        // a start of remainder 4, 7 is added and the block goes to 108.
        at += (b.start - at) & 7;
        b.image = static_cast<std::uint32_t>(at);
        at += (b.end - b.start) + kTail;
        // The loader takes the image length as a signed 32-bit number, so offsets have to stay
        // below that limit.
        if (at > 0x7FFFFFF0u) throw RtFault{ERR_SQL_INTERNAL, __LINE__};
    }
    // The loader finds the table by the same rounding from the last block's end, for example 201
    // to 204, so both places must change together.
    const std::size_t table = (at + 3) & ~std::size_t{3};
    std::sort(c.slots.begin(), c.slots.end());
    // A slot reached twice must be listed once, because the loader demands strictly ascending
    // offsets. Blocks are placed in address order, so sorting by address also sorts by image
    // offset.
    c.slots.erase(std::unique(c.slots.begin(), c.slots.end()), c.slots.end());
    // Zero filling also supplies the tails, the gaps between blocks and the unused header bytes.
    out->assign(table + 4 + 4 * c.slots.size(), 0);
    unsigned char* img = out->data();
    std::memcpy(img, kMark, 4);
    lePut32(img + 4, RT_IMAGE_VERSION);
    lePut16(img + 8, static_cast<std::uint16_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const Block& b = blocks[i];
        const std::size_t size = b.end - b.start;
        lePut32(img + RT_IMAGE_HEAD + 8 * i, b.image);
        // The stored end includes the tail, so a pointer to the end of an array is still found in
        // its block when loading.
        lePut32(img + RT_IMAGE_HEAD + 8 * i + 4, static_cast<std::uint32_t>(b.image + size + kTail));
        if (size > 0) std::memcpy(img + b.image, reinterpret_cast<const void*>(b.start), size);
    }
    // The place in the image of a slot, which lies in the bytes copied.
    auto place = [&](std::uintptr_t slot) -> std::uint32_t {
        const Block* b = blockOf(blocks, slot);
        // blockOf also accepts addresses in the tail, but a slot needs all 8 bytes inside the
        // copied part.
        if (b == nullptr || slot + 8 > b->end) throw RtFault{ERR_SQL_INTERNAL, __LINE__};
        return static_cast<std::uint32_t>(b->image + (slot - b->start));
    };
    for (std::uintptr_t slot : c.clears) putU64(img + place(slot), 0);
    lePut32(img + table, static_cast<std::uint32_t>(c.slots.size()));
    for (std::size_t k = 0; k < c.slots.size(); ++k) {
        const std::uintptr_t slot = c.slots[k];
        const std::uint32_t where = place(slot);
        std::uintptr_t target = 0;
        // The target comes from the live tree, while the offset goes into the image. A block
        // copied from address 0x5000 to image offset 200 turns pointer 0x5010 into 216. Offsets
        // are nonzero because the header comes first, so 0 can still mean null.
        std::memcpy(&target, reinterpret_cast<const void*>(slot), sizeof target);
        const Block* b = blockOf(blocks, target);
        if (b == nullptr) throw RtFault{ERR_SQL_INTERNAL, __LINE__};
        putU64(img + where, b->image + (target - b->start));
        lePut32(img + table + 4 + 4 * k, where);
    }
    const Block* r = blockOf(blocks, reinterpret_cast<std::uintptr_t>(root));
    if (r == nullptr) throw RtFault{ERR_SQL_INTERNAL, __LINE__};
    lePut32(img + 12, static_cast<std::uint32_t>(r->image + (reinterpret_cast<std::uintptr_t>(root) - r->start)));
    return 0;
}

// ---------------------------------------------------------------------------
// Loading.

class Relocate final : public RtVisitor {
public:
    Relocate(SCMD* st, const RtRange* ranges, unsigned char* const* bases, int n, std::vector<std::uint32_t>* out)
        : st_(st), ranges_(ranges), bases_(bases), n_(n), out_(out) {}

    void object(const void* p, std::size_t size, std::size_t align) override {
        const auto* q = static_cast<const unsigned char*>(p);
        const int i = blockOf(q);
        // The whole object must lie in one block, tail included, and be aligned for its type
        // before the walk reads it.
        if (i < 0 || size > static_cast<std::size_t>(bases_[i] + length(i) - q) ||
            reinterpret_cast<std::uintptr_t>(q) % align != 0)
            throw RtFault{ERR_SQL_INTERNAL, __LINE__};
    }
    void* pointer(void* slot) override {
        object(slot, 8, 1);
        // A slot reached twice is translated once; a second pass would take the new address for an
        // old one.
        if (done_.count(slot) == 0) {
            done_.insert(slot);
            if (getU64(slot) != 0) {
                if (out_ != nullptr) {
                    const auto* q = static_cast<const unsigned char*>(slot);
                    const int i = blockOf(q);
                    // Records the slot by its old position, which for an image is its offset and
                    // so can be compared with the stored slot table.
                    out_->push_back(ranges_[i].start + static_cast<std::uint32_t>(q - bases_[i]));
                }
                exRelocatePointer(st_, slot, ranges_, bases_, n_, __LINE__);
            }
        }
        void* v = nullptr;
        std::memcpy(&v, slot, sizeof v);
        return v;
    }
    void clear(void* slot) override {
        object(slot, 8, 1);
        putU64(slot, 0);
    }
    bool enter(const void* p) override { return seen_.insert(p).second; }
    std::size_t textLength(const char* p) override {
        const auto* q = reinterpret_cast<const unsigned char*>(p);
        const int i = blockOf(q);
        if (i < 0) throw RtFault{ERR_SQL_INTERNAL, __LINE__};
        // The search for the terminator is limited to the block, so a text without one gives a
        // fault instead of a read past the end.
        const void* nul = std::memchr(q, 0, static_cast<std::size_t>(bases_[i] + length(i) - q));
        if (nul == nullptr) throw RtFault{ERR_SQL_INTERNAL, __LINE__};
        return static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - q);
    }
    void program(PredBlock* b) override { udfBindCalls(st_->session, b); }
    void constraints(unsigned char* rec, std::int32_t len) override { bindConstraints(st_->session, rec, len); }

private:
    SCMD* st_;
    const RtRange* ranges_;
    unsigned char* const* bases_;
    int n_;
    // Null when the caller does not want the list of translated slots.
    std::vector<std::uint32_t>* out_;
    std::unordered_set<const void*> seen_;
    std::unordered_set<const void*> done_;

    std::ptrdiff_t length(int i) const { return static_cast<std::ptrdiff_t>(ranges_[i].end - ranges_[i].start); }
    // The bases may lie in memory in any order, so the blocks are searched one by one. Ends are
    // exclusive.
    int blockOf(const unsigned char* q) const {
        for (int i = 0; i < n_; ++i)
            if (q >= bases_[i] && q < bases_[i] + length(i)) return i;
        return -1;
    }
};

[[noreturn]] void raise(SCMD* st, int code, int line, int v1 = 0) {
    svSetError(st, nullptr, code, line, kSource, v1, 0, 0);
    svRaiseError(st, code);
}

}  // namespace

// Moves the pointer in a slot from its old range to the new base, keeping its distance from the
// start: with range 200 to 308 and base 0x7000, 216 becomes 0x7010. Null stays null, and a value
// outside the ranges raises an error that carries where, the caller's number for the place.
void exRelocatePointer(SCMD* st, void* slot, const RtRange* ranges, unsigned char* const* newBases, int n, int where) {
    const std::uint64_t p = getU64(slot);
    if (p == 0) return;
    for (int i = 0; i < n; ++i) {
        if (ranges[i].start <= p && p < ranges[i].end) {
            auto* v = newBases[i] + (p - ranges[i].start);
            std::memcpy(slot, &v, sizeof v);
            return;
        }
    }
    raise(st, ERR_SQL_INTERNAL, __LINE__, where);
}

// The node must already be an address in the new memory; only the pointers reached from it are
// translated.
void rtRelocTree(SCMD* st, ex_t* node, const RtRange* ranges, unsigned char* const* newBases, int n,
                 std::vector<std::uint32_t>* relocated) {
    try {
        Relocate v(st, ranges, newBases, n, relocated);
        rtWalkTree(v, node);
    } catch (const RtFault& f) {
        raise(st, f.code, f.line);
    }
}

void rtRelocHook(SCMD* st, ex_t* node, const RtRange* ranges, unsigned char* const* newBases, int n) {
    rtRelocTree(st, node, ranges, newBases, n, nullptr);
}

int rtWriteImage(SCMD* st, ex_t* root, std::vector<unsigned char>* out) {
    out->clear();
    try {
        return writeImage(root, out);
    } catch (const RtFault& f) {
        // A failure may come after part of the image is built, so the caller gets an empty vector
        // and an error code; loading raises its errors instead.
        out->clear();
        return svSetError(st, nullptr, f.code, f.line, kSource, 0, 0, 0);
    }
}

ex_t* rtLoadImage(SCMD* st, const unsigned char* image, std::int32_t length) {
    const auto len = static_cast<std::int64_t>(length);
    // The length is tested first, because the mark and version can be read only when the header is
    // complete.
    if (image == nullptr || len < RT_IMAGE_HEAD || std::memcmp(image, kMark, 4) != 0 ||
        leGet32(image + 4) != RT_IMAGE_VERSION)
        raise(st, ERR_SQL_INTERNAL, __LINE__, length);
    const int n = static_cast<std::int16_t>(leGet16(image + 8));
    if (n < 1 || RT_IMAGE_HEAD + 8 * static_cast<std::int64_t>(n) > len) raise(st, ERR_SQL_INTERNAL, __LINE__, n);
    std::vector<RtRange> ranges(static_cast<std::size_t>(n));
    // Starting at the end of the directory keeps blocks out of the header, and carrying each end
    // forward makes them ascending and free of overlap.
    std::int64_t last = RT_IMAGE_HEAD + 8 * static_cast<std::int64_t>(n);
    for (int i = 0; i < n; ++i) {
        RtRange& r = ranges[static_cast<std::size_t>(i)];
        r.start = leGet32(image + RT_IMAGE_HEAD + 8 * i);
        r.end = leGet32(image + RT_IMAGE_HEAD + 8 * i + 4);
        if (r.start < last || r.end <= r.start || r.end > len) raise(st, ERR_SQL_INTERNAL, __LINE__, i);
        last = r.end;
    }
    // The slot table: ascending offsets, each with a whole pointer inside a block.
    const std::int64_t table = (last + 3) & ~std::int64_t{3};
    if (table + 4 > len) raise(st, ERR_SQL_INTERNAL, __LINE__, static_cast<int>(table));
    const std::uint32_t nSlots = leGet32(image + table);
    // Dividing the remaining bytes avoids an overflow that multiplying the count could cause: 20
    // bytes after the count allow 5 slots. The check also limits the vector allocated next.
    if (nSlots > static_cast<std::uint64_t>(len - table - 4) / 4) raise(st, ERR_SQL_INTERNAL, __LINE__, static_cast<int>(nSlots));
    std::vector<std::uint32_t> slots(nSlots);
    for (std::uint32_t k = 0; k < nSlots; ++k) {
        slots[k] = leGet32(image + table + 4 + 4 * k);
        if (k > 0 && slots[k] <= slots[k - 1]) raise(st, ERR_SQL_INTERNAL, __LINE__, static_cast<int>(k));
    }

    Heap* heap = st->session->heap;
    void* mem = nullptr;
    // The returned tree points into this copy, so it lives as long as the memory of exhp; the
    // caller's image is not changed. The base array below is needed only while loading and comes
    // from tmhp.
    if (utHeapAlloc(heap, HEAP_LVL_CMD, static_cast<std::size_t>(len), &mem, &st->exhp) != 0)
        raise(st, ERR_OUT_OF_MEMORY, __LINE__, length);
    auto* copy = static_cast<unsigned char*>(mem);
    std::memcpy(copy, image, static_cast<std::size_t>(len));
    unsigned char* local[RT_LOCAL_BASES];
    unsigned char** bases = local;
    if (n > RT_LOCAL_BASES) {
        void* p = nullptr;
        if (utHeapAlloc(heap, HEAP_LVL_CMD, sizeof(unsigned char*) * static_cast<std::size_t>(n), &p, &st->tmhp) != 0)
            raise(st, ERR_OUT_OF_MEMORY, __LINE__, n);
        bases = static_cast<unsigned char**>(p);
    }
    for (int i = 0; i < n; ++i) bases[i] = copy + ranges[static_cast<std::size_t>(i)].start;

    // Held in 64 bits because exRelocatePointer replaces the offset in place with a full address.
    std::uint64_t rootSlot = leGet32(image + 12);
    // Zero would pass through the translation as a null pointer, so it is refused first.
    if (rootSlot == 0) raise(st, ERR_SQL_INTERNAL, __LINE__);
    exRelocatePointer(st, &rootSlot, ranges.data(), bases, n, 203);
    ex_t* root = nullptr;
    std::memcpy(&root, &rootSlot, sizeof root);
    std::vector<std::uint32_t> relocated;
    rtRelocTree(st, root, ranges.data(), bases, n, &relocated);
    // The walk must have met exactly the slots the writer listed: an image
    // of another layout is refused rather than half translated.
    std::sort(relocated.begin(), relocated.end());
    if (relocated != slots) raise(st, ERR_SQL_INTERNAL, __LINE__, static_cast<int>(relocated.size()));
    return root;
}
