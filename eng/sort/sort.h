// The engine's sort: the sort control block, the sort record comparison,
// the in-memory sort buffer (records and a directory of their offsets), its
// quicksort, and the merge of sorted runs. A sort record is laid out like a
// stored record: a u16 directory length, one u16 per column (kind in the top
// 4 bits, end offset from the record start in the low 12 bits), the values.
#pragma once
#include <cstdint>

struct db_act;

constexpr std::uint32_t SORT_CB_MARK = 0x534F534F;   // "OSOS"
constexpr int SORT_MAX_KEYS = 256;

// Sort modes and record classes.
constexpr int SORT_MODE_UNIQUE = 9;     // index build: equal keys refused unless one holds a NULL
constexpr int SORT_MODE_KEEP = 10;
constexpr int SORT_MODE_DISTINCT = 17;
constexpr int SORT_CLASS_ROWS = 5;      // records up to 3996 bytes
constexpr int SORT_CLASS_KEYS = 6;      // index keys up to 1024 bytes

struct SortCb {
    std::uint32_t mark;
    std::int32_t keyCount;
    std::uint8_t keyCols[SORT_MAX_KEYS];   // 1-based position of each key in the record
    std::uint8_t desc[SORT_MAX_KEYS];      // 1: the key sorts descending
    std::int32_t mode;
    std::int32_t recordClass;
};

// Sets up a control block for nKeys keys (1-based record positions) with a
// 32-byte descending bitmap (bit i of byte i / 8 for key i), or none.
void sortCbInit(SortCb* cb, int nKeys, const std::uint8_t* keys, const std::uint8_t* descBitmap, int mode,
                int recordClass);

// Orders two sort records key by key: -1, 0, 1; a key beyond a record's
// columns is NULL. Mode 9: equal keys give 401 unless one of them holds a
// NULL, when the column after the keys decides. A failing column
// comparison gives its code.
int sortCompare(db_act* act, const SortCb* cb, const unsigned char* a, const unsigned char* b);

// Length of a sort record (end of its last column); 0 when its directory is malformed.
int sortRecLen(const unsigned char* rec, int avail);

// The sort buffer: records copied upward from the start, a u32 offset per
// record stored downward from the end (so the block holds no pointer).
struct SortBuffer {
    unsigned char* mem;
    std::uint32_t size;
    std::uint32_t next;    // first free byte for records
    std::uint32_t count;   // records in the directory
};
constexpr std::uint32_t SORT_BUF_HDR = 24;
constexpr std::uint32_t SORT_BUF_MIN = 12336;
constexpr std::uint32_t SORT_BUF_MAX = 1034096;

void sortBufInit(SortBuffer* buf, unsigned char* mem, std::uint32_t size);
// Adds a record; 1 (nothing added) when the buffer has no room for it.
int sortBufAdd(SortBuffer* buf, const unsigned char* rec, int len);
// The offset directory: element 0 is the last record added, the lowest word.
inline std::uint32_t* sortBufDir(SortBuffer* buf) {
    return reinterpret_cast<std::uint32_t*>(buf->mem + buf->size) - buf->count;
}
inline const unsigned char* sortBufRec(const SortBuffer* buf, std::uint32_t off) { return buf->mem + off; }

// Sorts the directory from the greatest record (element 0) to the smallest
// (the last element), so reading from the last element to the first gives
// the sort order. Equal records are counted in *dups; mode 17 keeps one of
// each group (count shrinks). A comparison error ends the sort with its code.
int sortQuicksort(db_act* act, const SortCb* cb, SortBuffer* buf, std::int32_t* dups);

// Sorted runs and the merge's output, as the caller stores them.
struct SortRunOps {
    void* ctx;
    // The run's next record (valid until the next fetch of that run); 41 at its end.
    int (*fetch)(db_act* act, void* ctx, std::int32_t run, const unsigned char** rec, int* len);
    int (*create)(db_act* act, void* ctx, std::int32_t* run);
    int (*append)(db_act* act, void* ctx, std::int32_t run, const unsigned char* rec, int len);
    int (*drop)(db_act* act, void* ctx, std::int32_t run);
    // A record of the final result.
    int (*output)(db_act* act, void* ctx, const unsigned char* rec, int len);
};

// Merges the runs (in queue order) 15 at a time into new runs queued behind
// the others, the last pass into the output. A record equal to one already
// taken from another run counts as a duplicate (mode 17 drops it), so that
// over the whole sort the count is rows minus distinct rows. Each consumed
// run is dropped.
int sortMerge(db_act* act, const SortCb* cb, const SortRunOps* ops, const std::int32_t* runs, int nRuns,
              std::int32_t* dups);

// Sorts the records that next() delivers (41 at the end) through a buffer of
// bufSize bytes: each full buffer becomes a run, the runs are merged into the
// output; without runs the buffer goes to the output directly.
int sortRecords(db_act* act, const SortCb* cb, const SortRunOps* ops,
                int (*next)(db_act* act, void* ctx, const unsigned char** rec, int* len), void* inCtx,
                std::uint32_t bufSize, std::int32_t* rows, std::int32_t* dups);

// What a sort did, for callers that watch its work.
struct SortStats {
    std::int32_t loads;        // buffer loads written out or sorted
    std::int32_t quicksorts;   // loads that needed sorting
    std::int32_t runs;         // runs written
    std::int32_t stretches;    // ordered stretches written out early
};

// The sort driver behind sortRecords: at most limit input rows (42 past it);
// while records arrive in order they are only compared with the last one
// added, an ordered stretch of more than 8192 bytes goes out as a run of its
// own as soon as the order breaks, and the check is taken up again with the
// 21st record after it broke. stats may be null.
int sortDrive(db_act* act, const SortCb* cb, const SortRunOps* ops,
              int (*next)(db_act* act, void* ctx, const unsigned char** rec, int* len), void* inCtx,
              std::uint32_t bufSize, std::int32_t limit, std::int32_t* rows, std::int32_t* dups, SortStats* stats);
