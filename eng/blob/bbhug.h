// Huge blobs: a value kept as a tree of frames in the owning table's blob
// files. A chain unit is a root frame with its data area, 200 direct data
// frames and 10 index frames of 200 data frames each; further units follow
// through the roots' next links. Here: storing piece by piece, reading at a
// cursor, seeking, appending, copying, adding and dropping references and
// freeing frames. Every walk over frames read from a file is bounded and
// checks each frame's owner and type.
#pragma once
#include <cstdint>

#include "eng/blob/bb.h"

struct db_act;

// Piece flags of a put or an append.
constexpr std::int32_t BB_PIECE_FIRST = 0x01;
constexpr std::int32_t BB_PIECE_NEXT = 0x02;
constexpr std::int32_t BB_PIECE_LAST = 0x04;
constexpr std::int32_t BB_PIECE_LINK = 0x08;
constexpr std::int32_t BB_PIECE_FILE = 0x10;

// Seek modes.
constexpr int BB_SEEK_SET = 1;
constexpr int BB_SEEK_CUR = 2;
constexpr int BB_SEEK_END = 4;

// Loads the frame at addr into the block's slot unless the slot holds it
// already, and checks that it belongs to the block's blob with a type of
// the mask: 309 for a null address, 305 for another blob's frame, 311 for
// a wrong type (warnings 84 in a tolerant read, 85 for a frame cut at a
// roll-over).
int bbGetFrame(db_act* act, BlobCb* cb, const OID& addr, std::uint16_t type, int slot);

// Stores one piece (flags BB_PIECE_*); the first piece makes the blob, the
// last one finishes it and records it under *ctlId (0: a new id).
int bbPutHuge(db_act* act, BlobId* id, std::int32_t flags, std::int32_t n, const unsigned char* data,
              std::int32_t* total, std::int32_t* ctlId);
// Makes the first root of a new blob in the block, for the request's table.
int bbNewHuge(db_act* act, BlobCb* cb);
// Appends n bytes at the cursor, taking frames as needed.
int bbWriteHuge(db_act* act, BlobCb* cb, std::int32_t n, const unsigned char* data);
// Takes the frame that follows the current one (allocating, formatting and
// linking it) and makes it current.
int bbNextFrame(db_act* act, BlobCb* cb);
// Writes the block's index and data frames that belong to its blob.
int bbFlushFrames(db_act* act, BlobCb* cb);
// Writes the total length into the first root and writes it.
int bbEndHuge(db_act* act, BlobCb* cb);

// Binds a block to a blob for reading at position 0 (nothing when it stands
// on it already). mode above 2 also reads the table's row.
int bbOpenHuge(db_act* act, const BlobId& id, BlobCb* cb, int mode);
// Reads up to maxN bytes after seeking; *n the bytes read, *remaining the
// bytes from the position before the read to the end.
int bbGetHuge(db_act* act, const BlobId& id, int seekMode, std::int32_t offset, std::int32_t maxN,
              unsigned char* buf, std::int32_t* n, std::int32_t* ctlId, std::int32_t* remaining);
// Moves the cursor: mode 1 from the start, 2 from the position, 4 back from
// the end; 303 for a target outside 0..length, 306 for another mode.
int bbSeek(db_act* act, BlobCb* cb, std::int32_t offset, int mode);
// Opens into a read block and seeks (request 52).
int bbSeekOpen(db_act* act, const BlobId& id, std::int32_t offset, int mode, std::int32_t* ctlId);
// Steps the cursor to the next frame in byte order.
int bbStepFrame(db_act* act, BlobCb* cb);

// Appends a piece to an existing blob (request 51); a shared blob is copied
// first and the copy takes the bytes.
int bbApdHug(db_act* act, BlobId* id, std::int32_t flags, std::int32_t n, const unsigned char* data,
             std::int32_t* total, std::int32_t* putId);
// Takes back what a failed append in place added to the blob the block
// stands on: the frames it took are freed, the frame at the old end keeps
// its bytes up to there only, and the first root holds the old length again.
int bbApdHugUndo(db_act* act, BlobCb* cb);
// Copies a blob under a new id (share count 1).
int bbCopyHuge(db_act* act, const BlobId& src, BlobId* out);
// Copies the blob the block stands on into a new blob; the block then
// stands at the end of the copy, in write mode.
int bbCopyChain(db_act* act, BlobCb* cb);
// One more reference.
int bbAddRefHuge(db_act* act, const BlobId& id);
// One reference less; the frames are freed with the last one.
int bbDelHug(db_act* act, const BlobId& id);
// Frees every frame of the blob whose first root is in the block's root
// slot, for the table tb.
int bbDrop(db_act* act, BlobCb* cb, const OID& tb);
// Whether the frame at addr is still allocated to table tb (any table when
// tb is null): an id whose frames were freed, by a drop or by the abort of
// the put that made them, must never read them. 305 (84 in a tolerant read)
// when it is not.
int bbFrameLive(db_act* act, const OID& addr, const OID& tb);
// Frees the frames a child list names from entry from on, up to the first
// null entry (which ends the value; *ended says whether one was met), and
// clears their entries.
int bbFreeList(db_act* act, BlobCb* cb, unsigned char* list, int from, int n, const OID& tb, bool* ended);
// Frees one frame through its page-extent entry: 308 for an entry that is
// not allocated to the table.
int bbFreeFrame(db_act* act, const OID& addr, const OID& tb);
