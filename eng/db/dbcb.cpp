/*
 * Carves the control blocks of a database out of one memory area and keeps the process-wide table
 * of started databases. dbAllocDcca obtains the area with dbMain at its head, dbInitPools cuts the
 * first blocks of each pool behind it, and utcbGet and utcbPut move blocks between a pool's free
 * list and its users. An empty pool grows through utcbAlloc, which moves dccaNext upwards; a
 * returned block goes back to its pool, not to the area, which dbReleaseDatabase frees whole.
 */
#include "eng/db/dbcb.h"

#include <cstring>

#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"

StartedDatabaseSlot StartedDatabaseTable[DB_MAX_STARTED];

namespace {

constexpr std::size_t kMaxBlock = 0xFFFFFF;
constexpr std::size_t kNextOffset = 8;  // where a free block keeps its link

std::size_t round8(std::size_t n) { return (n + 7) & ~static_cast<std::size_t>(7); }

// utcbAlloc relies on this order: with dccaNext above dccaLimit, their difference cast to an
// unsigned size would look like a huge amount of room.
bool areaInOrder(const dbMain* d) {
    return d->dccaBase != nullptr && d->dccaBase <= d->dccaNext && d->dccaNext <= d->dccaLimit &&
           d->dccaLimit <= d->dccaEnd;
}

void* freeNext(void* block) {
    void* next;
    std::memcpy(&next, static_cast<unsigned char*>(block) + kNextOffset, sizeof next);
    return next;
}

// Only the mark and the link are written; the other bytes keep their old content until utcbGet
// clears the block. The free mark also makes a second utcbPut of the same block fail.
void setFree(void* block, void* next) {
    std::uint32_t mark = CB_FREE_MARK;
    std::memcpy(block, &mark, sizeof mark);
    std::memcpy(static_cast<unsigned char*>(block) + kNextOffset, &next, sizeof next);
}

// Sizes of the blocks of each pool. The storage core's blocks (file control,
// I/O, temporary tables) keep their room here until their modules own them.
constexpr std::size_t kFcSize = 128;
constexpr std::size_t kIoSize = 48;
constexpr std::size_t kIttSize = 128;
constexpr std::size_t kCachedHead = 8;  // mark and link before a cached row

}  // namespace

int utcbAlloc(db_act* act, std::size_t size, void** out) {
    *out = nullptr;
    if (act == nullptr || act->dbm == nullptr) return ENG_ERRL(act, ERR_ACT_INV_ECP);
    dbMain* d = act->dbm;
    if (d->version != DBMAIN_VERSION || !areaInOrder(d)) return ENG_ERRL(act, ERR_DB_INV_ECP);
    std::size_t n = round8(size);
    if (size == 0 || n > kMaxBlock) return ENG_ERR1(act, ERR_EXC_SHM, static_cast<std::int32_t>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
    std::size_t left = static_cast<std::size_t>(d->dccaLimit - d->dccaNext);
    if (n > left) return ENG_ERR2(act, ERR_EXC_SHM, static_cast<std::int32_t>(n), static_cast<std::int32_t>(n - left));
    *out = d->dccaNext;
    d->dccaNext += n;
    return RTN_OK;
}

// The run is taken in one piece, so a growth that does not fit adds no block and leaves the free
// list as it was.
int utcbGrowPool(db_act* act, ControlBlockPool* pool) {
    void* run = nullptr;
    std::size_t total = static_cast<std::size_t>(pool->blockSize) * pool->perGrowth;
    int rc = utcbAlloc(act, total, &run);
    if (rc != RTN_OK) return rc;
    unsigned char* p = static_cast<unsigned char*>(run);
    // Pushing from the last block to the first leaves the lowest address at the head: four blocks
    // of 128 bytes go in at offsets 384, 256, 128, 0 and come out in rising order.
    for (int i = pool->perGrowth - 1; i >= 0; --i) {
        void* block = p + static_cast<std::size_t>(i) * pool->blockSize;
        setFree(block, pool->freeList);
        pool->freeList = block;
    }
    return RTN_OK;
}

int utcbGet(db_act* act, ControlBlockPool* pool, void** out) {
    *out = nullptr;
    if (pool->freeList == nullptr) {
        int rc = utcbGrowPool(act, pool);
        if (rc != RTN_OK) return rc;
    }
    void* block = pool->freeList;
    pool->freeList = freeNext(block);
    // The whole block is cleared: nothing of its previous use survives.
    std::memset(block, 0, pool->blockSize);
    std::memcpy(block, &pool->mark, sizeof pool->mark);
    *out = block;
    return RTN_OK;
}

int utcbPut(db_act* act, ControlBlockPool* pool, void* block) {
    std::uint32_t mark = 0;
    if (block != nullptr) std::memcpy(&mark, block, sizeof mark);
    if (block == nullptr || mark != pool->mark) return ENG_ERR1(act, ERR_ACC_FB_BLK, static_cast<std::int32_t>(mark));
    setFree(block, pool->freeList);
    pool->freeList = block;
    return RTN_OK;
}

int dbInitPool(db_act* act, ControlBlockPool* pool, std::uint32_t mark, std::size_t size, int perGrowth) {
    // A free block needs 16 bytes: its mark in the first word and an 8-byte link at offset 8. The
    // rounded size must fit the 16-bit blockSize.
    std::size_t n = round8(size < 16 ? 16 : size);
    pool->mark = mark;
    pool->blockSize = static_cast<std::uint16_t>(n);
    pool->perGrowth = static_cast<std::uint16_t>(perGrowth);
    pool->freeList = nullptr;
    return utcbGrowPool(act, pool);
}

// Starts the area afresh: dccaNext returns to just behind dbMain and the free lists are rebuilt,
// so a call while blocks are in use would hand out their memory again. The area must hold one
// growth of every pool; the first that does not fit ends the setup with its code.
int dbInitPools(db_act* act, dbMain* dbm) {
    if (!dbMainValid(dbm) || dbm->dccaBase == nullptr) return ENG_ERRL(act, ERR_DB_INV_ECP);
    dbm->dccaLimit = dbm->dccaEnd;
    unsigned char* fixedEnd = reinterpret_cast<unsigned char*>(dbm) + sizeof(dbMain);
    dbm->dccaNext = dbm->dccaBase + round8(static_cast<std::size_t>(fixedEnd - dbm->dccaBase));
    if (dbm->dccaNext > dbm->dccaLimit) return ENG_ERR1(act, ERR_EXC_SHM, static_cast<std::int32_t>(sizeof(dbMain)));
    struct PoolSetup {
        ControlBlockPool* pool;
        std::uint32_t mark;
        std::size_t size;
        int perGrowth;
    };
    const PoolSetup setups[] = {
        {&dbm->actPool, DB_ACT_MARK, sizeof(db_act), 1},
        {&dbm->conPool, CON_MARK, sizeof(CON), 1},
        {&dbm->fcPool, FC_MARK, kFcSize, 4},
        {&dbm->ioPool, IO_MARK, kIoSize, 4},
        {&dbm->flPool, CAFL_MARK, kCachedHead + 120, 4},
        {&dbm->tsPool, CATS_MARK, kCachedHead + 16, 4},
        {&dbm->tbPool, CATB_MARK, kCachedHead + 96, 8},
        {&dbm->btPool, CABT_MARK, kCachedHead + 64, 8},
        {&dbm->fkPool, CAFK_MARK, kCachedHead + 72, 4},
        {&dbm->ittPool, ITT_MARK, kIttSize, 8},
    };
    for (const PoolSetup& s : setups) {
        int rc = dbInitPool(act, s.pool, s.mark, s.size, s.perGrowth);
        if (rc != RTN_OK) return rc;
    }
    return RTN_OK;
}

int dbAllocDcca(std::size_t size, dbMain** out) {
    *out = nullptr;
    if (size < sizeof(dbMain)) return ERR_EXC_SHM;
    void* mem = nullptr;
    int rc = utMalloc(size, &mem);
    if (rc != RTN_OK) return rc;
    std::memset(mem, 0, size);
    dbMain* d = static_cast<dbMain*>(mem);
    d->version = DBMAIN_VERSION;
    d->dccaBase = static_cast<unsigned char*>(mem);
    d->dccaEnd = d->dccaBase + size;
    d->dccaNext = d->dccaBase + round8(sizeof(dbMain));
    if (d->dccaNext > d->dccaEnd) d->dccaNext = d->dccaEnd;
    d->dccaLimit = d->dccaEnd;
    d->startMutex = -1;
    d->sysFile = PL_NO_FILE;
    *out = d;
    return RTN_OK;
}

int dbFindStarted(const char* name, std::size_t len) {
    std::size_t n = len < DB_NAME_MAX ? len : DB_NAME_MAX;
    for (int i = 0; i < DB_MAX_STARTED; ++i) {
        const StartedDatabaseSlot& s = StartedDatabaseTable[i];
        if (s.dbm == nullptr) continue;
        // A name of 18 characters fills the slot without a terminator, hence the bounded length.
        // Lengths are compared first, so "DB" does not match "DB3".
        std::size_t sl = strnlen(s.name, DB_NAME_MAX);
        if (sl == n && std::memcmp(s.name, name, n) == 0) return i;
    }
    return -1;
}

int dbTakeStartedSlot(dbMain* dbm, int* slot) {
    *slot = -1;
    // Checked before a free slot is sought, so a duplicate name yields 903 even when the table is
    // full.
    if (dbFindStarted(dbm->name, dbm->nameLen) >= 0) return ERR_ENG_START;
    for (int i = 0; i < DB_MAX_STARTED; ++i) {
        StartedDatabaseSlot& s = StartedDatabaseTable[i];
        if (s.dbm != nullptr) continue;
        s.dbm = dbm;
        std::memset(s.name, 0, sizeof s.name);
        std::memcpy(s.name, dbm->name, dbm->nameLen < DB_NAME_MAX ? dbm->nameLen : DB_NAME_MAX);
        *slot = i;
        return RTN_OK;
    }
    return ERR_OUT_OF_MEM;
}

// Every block cut from the area goes with it, so no pointer into the database may be used
// afterwards. Null and a database without a slot are both accepted.
void dbReleaseDatabase(dbMain* dbm) {
    if (dbm == nullptr) return;
    for (StartedDatabaseSlot& s : StartedDatabaseTable) {
        if (s.dbm == dbm) {
            s.dbm = nullptr;
            std::memset(s.name, 0, sizeof s.name);
        }
    }
    // The block may be damaged (a wrong version word is one reason to get
    // here): free the memory it lives in, found from its own base word only
    // when that word points back at it.
    void* mem = dbm->dccaBase == reinterpret_cast<unsigned char*>(dbm) ? dbm->dccaBase : static_cast<void*>(dbm);
    dbm->version = 0;
    utFree(mem);
}

// Fractions are dropped: from second 100 to second 103 adds 3072, and two readings within one
// second add nothing. *last must hold an earlier reading, as a zeroed one would add the full clock
// value.
int utIoTime(std::int32_t pair[2], EngTimeVal* last) {
    EngTimeVal now{};
    engTimeOfDay(&now, nullptr);
    pair[0] += 1;
    // A clock set back adds nothing rather than a negative time.
    std::int64_t secs = static_cast<std::int64_t>(now.tv_sec) - last->tv_sec;
    if (secs > 0) pair[1] = static_cast<std::int32_t>(pair[1] + secs * 1024);
    *last = now;
    return RTN_OK;
}

// The result tells how early the texts part, not how far apart the bytes are. With n = 5, "abd"
// against "abc" parts at index 2 and gives 3; "abc" against "abcd" parts at index 3, where the
// ended text counts as 0, and gives -2.
int engCmpPadded(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        if (a[i] == b[i]) {
            if (a[i] == '\0') return 0;
            continue;
        }
        if (a[i] == '\0' || b[i] == '\0') {
            // One text ended: equal when the other has only blanks up to n.
            const char* rest = a[i] == '\0' ? b : a;
            int j = i;
            while (j < n && rest[j] == ' ') ++j;
            if (j == n || rest[j] == '\0') return 0;
        }
        // Bytes compare as signed, so those from 0x80 up sort below ASCII text.
        signed char ca = static_cast<signed char>(a[i]);
        signed char cb = static_cast<signed char>(b[i]);
        return cb < ca ? n - i : -(n - i);
    }
    return 0;
}
