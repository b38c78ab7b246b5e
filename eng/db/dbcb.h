// The engine's control blocks: the database block dbMain at the head of a
// started database's DCCA memory, the per-request block db_act, the
// connection block CON, the process-wide table of started databases, and the
// fixed-size block pools carved from the DCCA memory. In-memory records; each
// begins with its mark so that a stale or foreign pointer is caught.
#pragma once
#include <cstddef>
#include <cstdint>

#include "eng/engut/engtime.h"
#include "plat/plfile.h"
#include "ut/src/utmem.h"

struct RB;
struct tran;     // transaction block of the storage core
struct cdbBuf;   // buffer frame of the storage core

constexpr std::uint32_t DB_ACT_MARK = 0x41434143;   // "CACA"
constexpr std::uint32_t CON_MARK = 0x434F434F;      // "OCOC"
constexpr std::uint32_t FC_MARK = 0x46434643;       // "CFCF"
constexpr std::uint32_t IO_MARK = 0x494F494F;       // "OIOI"
constexpr std::uint32_t CAFL_MARK = 0x464C464C;     // "LFLF" cached file rows
constexpr std::uint32_t CATS_MARK = 0x54535453;     // "STST" cached tablespace rows
constexpr std::uint32_t CATB_MARK = 0x54425442;     // "BTBT" cached table rows
constexpr std::uint32_t CABT_MARK = 0x42544254;     // "TBTB" cached index rows
constexpr std::uint32_t CAFK_MARK = 0x464B464B;     // "KFKF" cached foreign-key rows
constexpr std::uint32_t ITT_MARK = 0x49544954;      // "TITI" temporary-table blocks
constexpr std::uint32_t CB_FREE_MARK = 0x46524545;  // "EERF" on a free block
constexpr std::uint32_t DBMAIN_VERSION = 0x4B500200;

// dbMain state bits.
constexpr std::uint8_t DB_ST_BACKUP = 0x10;
constexpr std::uint8_t DB_ST_TERMINATED = 0x20;
constexpr std::uint8_t DB_ST_STARTING = 0x40;
constexpr std::uint8_t DB_ST_STARTED = 0x80;

// db_act mode bits.
constexpr std::uint8_t ACT_TOLERANT = 0x02;
constexpr std::uint8_t ACT_NOJNL_TABLE = 0x10;
constexpr std::uint8_t ACT_NO_JOURNAL = 0x20;
constexpr std::uint8_t ACT_ROLLOVER = 0x40;

constexpr int DB_NAME_MAX = 18;
constexpr int DB_MAX_STARTED = 16;
constexpr int ACT_MAX_HELD = 15;
constexpr int ACT_MAX_FRAMES = 8;     // frames a request pins shared
constexpr int DB_NSTATS = 17;

// A pool of equal blocks. A free block carries CB_FREE_MARK in its first
// word and the next free block in its pointer word (offset 8).
struct ControlBlockPool {
    std::uint32_t mark;
    std::uint16_t blockSize;     // a multiple of 8, at least 16
    std::uint16_t perGrowth;
    void* freeList;
};

struct CON;
struct db_act;

// Request counters of a connection, by position in CON::counters.
enum ConCounter : int { CON_CNT_SCANS, CON_CNT_INSERTS, CON_CNT_UPDATES, CON_CNT_DELETES, CON_CNT_TRAN_ENDS };

struct CON {
    std::uint32_t mark;
    std::uint8_t flags;
    std::uint8_t loadOpt;
    std::uint8_t isolation;       // 2 reads dirty
    CON* next;
    unsigned char* workBuf;       // 240 bytes from the general allocator
    tran* tr;
    db_act* curAct;
    std::int32_t connNo;
    char user[8];                 // blank padded
    std::int32_t lockTimeout;     // seconds, -1 without end
    std::uint16_t counters[5];
    char loginTime[26];
    char loginAddr[16];
    char loginHost[40];
    void* tempTables;
    Pool pool;
    struct FilFd* files;          // the 30 open-file entries, connect to disconnect
    struct ConTableEntry* createdTables;  // tables it made without journal, newest first
    std::int32_t newObjectPages;  // pages allocated for new objects
    std::int32_t countedPages;    // pages allocated with counting
    std::int64_t jnBytes;         // journal bytes it wrote
};

struct db_act {
    std::uint32_t mark;
    std::uint8_t mode;
    std::uint8_t scratch;         // cleared at every request
    std::int32_t work1;           // cleared at every request
    cdbBuf* linkedFrame;
    db_act* linkedPrev;           // the linked frame's former link
    std::int32_t work2;           // cleared at every request; frame reads' result
    struct dbMain* dbm;
    CON* con;
    tran* tr;
    RB* rb;
    std::int32_t nHeld;
    cdbBuf* held[ACT_MAX_HELD];
    cdbBuf* curFrame;
    std::int32_t nFrames;         // frames pinned shared (a frame once per shared pin)
    cdbBuf* frames[ACT_MAX_FRAMES];
    cdbBuf* heldFrame;            // held for change or in transfer
    cdbBuf* holdFrame;            // kept by bufHoldFrame
    std::uint8_t* brk;            // the RB's break flags
    db_act* next;
    std::int32_t deferred;        // a warning to report after the request
};

// The database block. The storage core adds its own members (buffer pool,
// journal control, file hash, transaction table) as they come.
struct dbMain {
    std::uint32_t version;
    std::uint8_t state;
    std::uint8_t multiUser;
    std::uint8_t switchedSingle;
    std::uint8_t backupMode;      // bit 0 data, bit 1 blob
    std::uint8_t recoveryMode;
    std::uint8_t noJournal;
    std::uint8_t rollOver;        // only request 3 is accepted while set
    std::uint8_t dataBackup;      // 1 while the data files of a full backup are copied
    std::uint8_t checks;          // 1: every page, frame and journal block carries its check
    // The DCCA area: [dccaBase, dccaEnd) holds everything; blocks are cut
    // from dccaNext upwards while they stay below dccaLimit.
    unsigned char* dccaBase;
    unsigned char* dccaEnd;
    unsigned char* dccaNext;
    unsigned char* dccaLimit;
    Serial serial;
    ControlBlockPool conPool;
    CON* conList;
    ControlBlockPool actPool;
    std::int32_t frameSize;       // blob frame size in bytes
    ControlBlockPool fcPool;
    ControlBlockPool ioPool;
    ControlBlockPool flPool;
    ControlBlockPool tsPool;
    ControlBlockPool tbPool;
    ControlBlockPool btPool;
    ControlBlockPool fkPool;
    ControlBlockPool ittPool;
    void* caCache;                // cached catalog rows of the transaction
    unsigned char sysFoTbRow[96];
    unsigned char sysFoBtRow[64];
    char foDir[80];
    std::uint8_t foDirLen;
    std::uint8_t usrFo;
    std::int32_t stats[DB_NSTATS];
    char name[DB_NAME_MAX + 1];
    std::uint8_t nameLen;
    std::int32_t turbo;
    db_act* actList;
    int startMutex;               // the lock file that marks the database started
    PlFile sysFile;               // the data file, for its system page
    // Stored words of the show and set options: 7 a text, 8 two words, 10 a
    // word, 17 the word the incremental backup reads.
    char optText[80];
    std::int32_t optWords8[2];
    std::int32_t optWord10;
    std::int32_t option17;
    struct PgStore* pgStore;      // file hash, buffer pool, I/O counters
    struct JournalControl* journal;
    struct TranTable* tranTab;    // the transaction slots
    struct IttDbState* ittState;  // temporary-table counter and file
};

struct StartedDatabaseSlot {
    dbMain* dbm;                  // null when free
    char name[DB_NAME_MAX];       // not terminated at 18 characters
};
extern StartedDatabaseSlot StartedDatabaseTable[DB_MAX_STARTED];

// Takes size bytes (rounded up to 8) from the DCCA memory of act's database.
// 30012 without act or dbMain, 30008 for a damaged dbMain, 1103 for a size
// outside 1-0xFFFFFF or beyond the area.
int utcbAlloc(db_act* act, std::size_t size, void** out);
// Adds the pool's growth count of free blocks in front of its free list.
int utcbGrowPool(db_act* act, ControlBlockPool* pool);
// A zeroed block stamped with the pool's mark; grows the pool when empty.
int utcbGet(db_act* act, ControlBlockPool* pool, void** out);
// Returns a block that carries the pool's mark; any other is refused with
// 30014 and left as it is.
int utcbPut(db_act* act, ControlBlockPool* pool, void* block);
// Sets up one pool and grows it once.
int dbInitPool(db_act* act, ControlBlockPool* pool, std::uint32_t mark, std::size_t size, int perGrowth);
// Opens the area behind dbMain's fixed part and sets up every pool.
int dbInitPools(db_act* act, dbMain* dbm);

// The DCCA memory of a starting database: size bytes, zeroed, from the
// general allocator, with dbMain at its head (version word, area words).
// 10105 when it cannot be had; 1103 when size cannot hold dbMain.
int dbAllocDcca(std::size_t size, dbMain** out);
// Records a started database under its name (dbm->name, dbm->nameLen) in the
// first free slot: 903 when a used slot has the same name (18 characters),
// 10105 when all 16 slots are taken.
int dbTakeStartedSlot(dbMain* dbm, int* slot);
// The slot of the first used entry whose name matches on 18 characters.
int dbFindStarted(const char* name, std::size_t len);
// Clears the database's slot and releases its DCCA memory.
void dbReleaseDatabase(dbMain* dbm);

// Whether dbm is a readable database block of this engine.
inline bool dbMainValid(const dbMain* dbm) { return dbm != nullptr && dbm->version == DBMAIN_VERSION; }

// I/O statistics: a count and a time word. Counts one I/O in pair[0] and
// adds the whole seconds since *last, times 1024, to pair[1]; *last becomes
// now. Always 0.
int utIoTime(std::int32_t pair[2], EngTimeVal* last);

// Compares two texts of at most n bytes under blank padding: 0 when equal,
// else n - i (b smaller at byte i) or -(n - i).
int engCmpPadded(const char* a, const char* b, int n);
