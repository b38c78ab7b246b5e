// Long values shared by the three stores: the BlobId a row holds, the
// per-transaction BLOB control block (BlobCb) through which a value is read
// or written piece by piece, its frame buffers, and the blob group that
// remembers what a put id created so that it can be kept or discarded
// together. Everything here lives in memory and belongs to one transaction.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "eng/fil/fil.h"
#include "plat/plfile.h"

struct db_act;
struct tran;

// A BlobId has the layout of an OID: page or frame number, file number,
// slot, kind byte.
using BlobId = OID;

constexpr std::uint8_t BB_KIND_MASK = 0x0F;
constexpr std::uint8_t BB_HUGE = 1;
constexpr std::uint8_t BB_SMALL = 2;
constexpr std::uint8_t BB_FILE = 3;
constexpr std::uint8_t BB_FLAG = 0x40;     // carried by every valid BlobId
constexpr std::uint8_t BB_NOJNL = 0x80;    // the owning table is not journaled

inline int bbKind(const BlobId& b) { return b.ver & BB_KIND_MASK; }
inline bool bbIdIsInvalid(const BlobId& b) {
    return b.pno == 0xFFFFFFFFu && b.fno == -1 && b.slo == 0xFF && b.ver == 0xFF;
}
// Neither null nor all ones, and carrying the blob flag.
inline bool bbIdValid(const BlobId& b) { return !oidIsNull(b) && !bbIdIsInvalid(b) && (b.ver & BB_FLAG) != 0; }

constexpr std::uint32_t BLOBCB_MARK = 0x424C4F42;    // "BOLB"
constexpr std::uint32_t BBGROUP_MARK = 0x47504750;   // "PGPG"
constexpr std::uint32_t BBFRAME_MARK = 0x46424642;   // "BFBF" a frame buffer
constexpr std::uint32_t BBTXN_MARK = 0x4E584242;     // "BBXN" a transaction's blob state

// BlobCb states.
constexpr std::uint8_t BCB_FREE = 0x01;
constexpr std::uint8_t BCB_USED = 0x02;
constexpr std::uint8_t BCB_INPLACE = 0x20;
constexpr std::uint8_t BCB_READ = 0x40;
constexpr std::uint8_t BCB_WRITE = 0x80;

// Frame buffer slots of a BlobCb.
constexpr int BB_SLOT_ROOT = 0;
constexpr int BB_SLOT_INDEX = 1;
constexpr int BB_SLOT_DATA = 2;

constexpr int BB_PATH_SIZE = 80;

// One frame of memory with the I/O block that moves it. The frame's bytes
// 8-15 name the blob whose frame it holds (null: none). The I/O block is
// kept beside the bytes, never inside them.
struct BbFrameBuf {
    std::uint32_t mark;
    IoBlock io;
    unsigned char* data;
    std::int32_t size;
    std::uint8_t inFile;          // read from its file, not formatted anew
};

struct BlobCb {
    std::uint32_t mark;
    BlobCb* next;
    std::int32_t ctlId;           // 0 while free
    BlobId id;                    // the blob the block stands on; null when none
    std::int32_t length;
    std::int32_t pos;
    BbFrameBuf* fr[3];            // root, index, data
    // huge blob cursor
    OID ts;                       // the owning table's tablespace (frame allocation)
    OID tb;                       // the owning table
    std::int32_t off;             // offset inside the current frame's data area
    std::int16_t unit;            // chain unit, 0 for the first root
    std::int16_t ix;              // index slot, -1 none
    std::int16_t dx;              // data slot, -1 none
    std::int32_t apdFrom;         // an append in place: the length before it
    std::uint8_t apdWrote;        // ... and whether it has written any byte
    // file object
    char path[BB_PATH_SIZE];      // NUL-terminated
    PlFile fd;
    std::int32_t openSize;
    std::uint8_t state;
};

struct BlobGroupEntry {
    std::uint32_t mark;
    BlobId id;
    std::int32_t putId;           // 0: free
    BlobGroupEntry* next;
    // The owning table as the creating request named it, so that a later
    // discard (which names no table) drops the blob in its own table.
    OID tb;
    std::uint8_t tbVer[8];
};

// What a transaction holds of blobs (hung from its blob word): its control
// blocks, its group entries and the counter of control and put ids.
struct BbTxn {
    std::uint32_t mark;
    BlobCb* cbs;
    BlobGroupEntry* group;
    std::int32_t counter;
    struct BbCreated* created;    // engine-made files of file objects
    std::int32_t matchCtl;        // the read block of predicate matches
};

struct BbCreated {
    BbCreated* next;
    BlobId id;
    char path[BB_PATH_SIZE];
};

// The request's transaction's blob state, made on first use. 913 without a
// transaction, 10105 out of memory.
int bbTxnOf(db_act* act, BbTxn** out);
// The next control or put id of the transaction.
int bbNextId(db_act* act, std::int32_t* out);

// Finds the block of *ctlId, or takes one (a free one first) with access
// BCB_READ or BCB_WRITE; an id of 0 gets the next id, handed back. 301 for a
// write access with an id that names neither a block nor a group entry.
int bbGetCb(db_act* act, BlobCb** out, std::int32_t* ctlId, std::uint8_t access);
// A new block at the head of the transaction's list, with its root buffer.
int bbNewCb(db_act* act, BlobCb** out);
// Clears a block but keeps its link and its buffers (whose owner fields are
// cleared); the block becomes free. Any open file must be closed before.
int bbResetCb(BlobCb* cb);
// The block of a control id, or null.
BlobCb* bbFindCb(db_act* act, std::int32_t ctlId);

// A zeroed frame buffer of the database's frame size; 10105 out of memory.
int bbAllocFrameBuf(db_act* act, BbFrameBuf** out);
int bbFreeFrameBuf(db_act* act, BbFrameBuf* fb);
// Makes sure a block has a buffer in the slot.
int bbEnsureBuf(db_act* act, BlobCb* cb, int slot);

// Blob groups of a put id.
int bbGroupAdd(db_act* act, std::int32_t putId, const BlobId& id);
int bbGroupKeep(db_act* act, std::int32_t putId);
int bbGroupDiscard(db_act* act, std::int32_t putId);
int bbGroupHas(db_act* act, std::int32_t putId);
// Makes the entries that name old name now instead; whether there was one.
bool bbGroupRename(db_act* act, const BlobId& old, const BlobId& now);

// 1 when the transaction has blob frame work pending (a live group entry or
// a block writing a new blob), else 0.
int bbTxnHasFrames(db_act* act);

// Releases a read block by control id (closing its file); 0 for id 0, 302
// for an unknown id, 11207 for a failed close. Exported (eng/db/dbapi.h).
extern "C" __attribute__((visibility("default"))) int bbClearId(db_act* act, std::int32_t ctlId);
// Closes a block's open file: 11207 with the path on failure.
int bbCloseFile(db_act* act, BlobCb* cb);

// Frees everything a transaction holds of blobs (installed as the
// transaction ends' blob release).
int bbReleaseTxn(db_act* act, tran* t);

// Installs the blob release into transaction ends, the blob requests 48-56
// into the dispatcher, and the file-object drop that the table requests
// use on a dropped or truncated table's rows.
void bbInstall();
