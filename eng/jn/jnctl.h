// The journal of a started database: a fixed set of journal files used as one
// circle of 512-byte blocks, the ring buffer in which journal blocks are
// assembled before they reach the files, and the control block through which
// every journal routine works. In-memory records; the images that reach the
// journal files (blocks, status blocks) are encoded byte by byte.
#pragma once
#include <cstdint>

#include "eng/engut/engtime.h"
#include "plat/plfile.h"

struct db_act;
struct dbMain;
struct cdbBuf;

using JournalAddress = std::uint32_t;   // file index << 24 | block number; 0 = none

constexpr std::uint32_t JN_CTL_MARK = 0x52435243;   // "CRCR"
constexpr int JN_BLOCK = 512;
constexpr int JN_RESERVED_BLOCKS = 12;              // two status copies of six blocks
constexpr int JN_STS_BLOCKS = 6;
constexpr int JN_PAYLOAD_OFF = 16;
constexpr int JN_PAYLOAD_END = 504;
constexpr int JN_PAYLOAD = JN_PAYLOAD_END - JN_PAYLOAD_OFF;   // 488
constexpr int JN_MAX_FILES = 8;
constexpr int JN_MAX_SLOTS = 240;
constexpr int JN_TXENTRY_SIZE = 12;
constexpr int JN_TXTABLE_SIZE = JN_MAX_SLOTS * JN_TXENTRY_SIZE;   // 2880 = 6 x 480
constexpr int JN_TXCHUNK = 480;                     // bytes of the table in each status block
constexpr int JN_NAME_MAX = 80;
constexpr int JN_TX_RESERVE = 3;                    // blocks each transaction keeps for its end records
constexpr std::uint32_t JN_BLOCK_MASK = 0x00FFFFFF;

inline int jnAddrFile(JournalAddress a) { return static_cast<int>(a >> 24); }
inline int jnAddrBlock(JournalAddress a) { return static_cast<int>(a & JN_BLOCK_MASK); }
inline JournalAddress jnMakeAddr(int file, int block) {
    return (static_cast<std::uint32_t>(file) << 24) | (static_cast<std::uint32_t>(block) & JN_BLOCK_MASK);
}

// The journal's view of one transaction slot: where its newest and oldest
// records lie. Part of the status blocks, so also a file format (12 bytes).
struct JournalTxEntry {
    JournalAddress lastB;
    JournalAddress firstB;
    std::uint16_t lastO;
    std::uint16_t unused;
};

// One journal file: its handle (shared by every connection of the process,
// which the engine serves one request at a time), file number -2 - index,
// path, and whether it holds writes not yet forced to disk.
struct JnFile {
    PlFile fd;
    std::int16_t fno;
    std::uint8_t written;
    char name[JN_NAME_MAX + 1];
};

// A block transfer of the journal: unit = one 512-byte block.
constexpr std::uint8_t JN_IO_FORCE = 0x40;
struct JnIo {
    std::uint8_t flags;
    std::int32_t file;          // journal file index, or -1 for the spare file
    std::uint32_t first;        // first block
    std::uint32_t count;        // blocks
    unsigned char* buf;
};

// The record being written by the current request (one at a time): where its
// body continues and what it holds.
struct JnOpenRecord {
    std::int32_t ring;          // ring block index where the body continues
    std::int32_t pos;           // offset in that block
    std::int32_t remaining;     // body bytes still expected
    cdbBuf* heldFrame;          // frame that this record put on hold, if any
    unsigned char* heldPage;
};

// Operations of the page store that the journal calls. Installed by the
// buffer pool; until then there are no pages and nothing to write back.
struct JnStoreOps {
    // Write back the cached table serials without releasing them.
    int (*flushSerials)(db_act* act);
    // Write every modified page of the buffer pool (write-ahead observed).
    int (*flushAllPages)(db_act* act);
    // Force every data and blob file that holds unforced writes.
    int (*syncDataFiles)(db_act* act);
    // Write back the transaction's pages changed without journal, and force
    // the files it wrote, before its end record.
    int (*flushTranPages)(db_act* act);
    // The frame of a pinned page (null when the page has none).
    cdbBuf* (*frameOf)(db_act* act, unsigned char* page);
    // Hold a frame while the journal describes its change, and end the hold,
    // marking the page changed or not.
    void (*markHeld)(db_act* act, cdbBuf* frame);
    void (*markDirty)(db_act* act, cdbBuf* frame, int changed);
    // The frame may be written only after the journal is forced up to addr.
    void (*setFrameJnAddr)(db_act* act, cdbBuf* frame, JournalAddress addr);
    // Add a page's file to the transaction's list of written files.
    int (*addWrittenFile)(db_act* act, unsigned char* page);
};

struct JournalControl {
    std::uint32_t mark;
    std::int32_t nFiles;
    std::int32_t nBlocks;       // blocks per file, N
    std::int32_t freeBlocks;
    JournalAddress cur;
    std::int32_t backupNeeded;
    JournalTxEntry* tx;         // JN_MAX_SLOTS entries
    unsigned char* stsBuf;      // six blocks
    JournalAddress incAddr;
    std::int32_t incMissing;
    std::uint16_t incOff;
    std::uint8_t backupState;
    std::int32_t heldBlocks;
    std::int32_t savedBackupId;
    std::int32_t backupId;
    JournalAddress lastBackupEnd;
    JournalAddress dataBackupEnd;
    JournalAddress incStart;
    JournalAddress incStartSaved;
    unsigned char* ringStart;
    unsigned char* ringEnd;
    std::int32_t nRing;
    std::uint8_t oldBackupMode;
    std::uint8_t restoreOldMode;
    std::uint8_t curClosed;
    std::int32_t curRing;       // ring block index of the current block
    std::int32_t pending;
    // The newest block a force made durable (0 none): a page whose records
    // end at or before it is written without forcing the journal again.
    JournalAddress durableTo;
    std::int32_t emptySlots;
    std::int32_t reserved;
    JnIo dataIo;
    JnIo readIo;
    JnIo stsIo;
    JnFile files[JN_MAX_FILES];
    JnFile spare;
    Serial stamp;
    // The stamp pages were measured against until the last status written
    // (zero before the first): a page stamped since has its image after the
    // redo start that status gives.
    Serial stsStamp;
    Serial readStamp;
    std::int32_t readFile;      // what the read buffer holds (-2 none)
    std::uint32_t readBlock;
    // Group commit.
    std::uint32_t gcSec;
    std::uint32_t gcUsec;
    std::uint16_t gcCount;
    std::uint16_t gcWaits;
    std::uint16_t gcAllowed;
    std::uint16_t gcChk;
    std::uint16_t gcMxt;
    std::uint16_t gcRat;
    std::uint16_t gcWtm;
    std::uint16_t gcMxw;
    void* badPages;
    std::int32_t nBadPages;
    void* remadePages;          // damaged pages a redone allocation made anew
    std::int32_t nRemadePages;
    std::uint8_t forcs;
    std::uint8_t fullThreshold; // journal-full backup threshold, 0 or 1-100
    JnOpenRecord rec;
    // A failed write or force of a journal file: the journal can no longer
    // promise durability, so every later write answers this code until the
    // database is started again (and recovers).
    std::int32_t failed;
    // Counters.
    std::int64_t nRecords;
    std::int64_t nBlockWrites;
    std::int64_t nSyncs;
    std::int64_t nGcWaits;
    std::int64_t nCheckpoints;
    std::int64_t nBytes;
    // Roll-over of a restored database: whether its time limit is in force,
    // the free count kept at its begin, and a saved file that a later step
    // must read again.
    std::uint8_t limitInForce;
    std::int32_t savedFree;
    char keptName[JN_NAME_MAX + 1];
};

// The journal of act's database (null before the journal start).
JournalControl* jnCtl(db_act* act);
JournalControl* jnCtlOf(const dbMain* dbm);
// Hangs a journal control on a database (null detaches it).
void jnSetCtl(dbMain* dbm, JournalControl* jc);

// Installs the page store's operations (null restores the defaults, which
// have no pages to handle); returns the previous table.
const JnStoreOps* jnSetStoreOps(const JnStoreOps* ops);
const JnStoreOps* jnStoreOps();
