// Blob frames: the byte format of root, index and data frames in the blob
// files, and reading, formatting, initialising and writing one frame, with
// the journal records that describe changes of a frame. A frame read from a
// file is untrusted: its mark, own address, stamps and free count are
// checked before any of it is used.
#pragma once
#include <cstdint>

#include "eng/blob/bb.h"

struct db_act;

constexpr std::uint32_t FR_MARK = 0x46524652;     // "RFRF"
constexpr std::uint16_t FR_ROOT = 0x4000;
constexpr std::uint16_t FR_INDEX = 0x2000;
constexpr std::uint16_t FR_DATA = 0x1000;
constexpr std::uint16_t FR_CUT = 0x0001;          // cut to zero at a journal roll-over

// Header offsets.
enum FrameOffset : int {
    FRO_MARK = 0,
    FRO_TYPE = 4,
    FRO_SLOT = 6,
    FRO_OWNER = 8,
    FRO_CREATED = 16,
    FRO_UTIM = 24,
    FRO_PNO = 32,
    FRO_FNO = 36,
    FRO_JNO = 38,
    FRO_JNB = 40,
    FRO_FREE = 44,
    FRO_PREV = 48,
    FRO_NEXT = 56,
    FRO_IOREF = 64,       // in memory only; never read from disk
    FRO_SHARE = 68,
    FRO_LEN = 72,
    FRO_DLIST = 80,       // 200 child addresses of data frames
    FRO_ILIST = 1680,     // root: 10 addresses of index frames
};
constexpr int FR_NDATA = 200;
constexpr int FR_NINDEX = 10;
constexpr int FR_TRAILER = 8;

// Frame levels: 0 root, 1 index, 2 data.
constexpr int FR_LVL_ROOT = 0;
constexpr int FR_LVL_INDEX = 1;
constexpr int FR_LVL_DATA = 2;

constexpr int FR_MIN_SIZE = 8 * 1024;
constexpr int FR_MAX_SIZE = 256 * 1024;

// Where a level's data area starts and how much it holds for frame size F.
int frDataStart(int level);
std::int32_t frCapacity(std::int32_t F, int level);
// The frame size of act's database, 0 when it is not one of 8-256 KB.
std::int32_t frSize(db_act* act);

// The address of a frame as a child list stores it.
inline OID frAddr(std::uint32_t pno, std::int16_t fno, std::uint8_t kind) { return OID{pno, fno, 0, kind}; }
inline OID frOwnerOf(const unsigned char* fr) { return oidDecode(fr + FRO_OWNER); }

// frGet modes.
constexpr int FR_GET_NEW = 1;
constexpr int FR_GET_READ = 2;
constexpr int FR_GET_MEND = 3;   // a read that takes a torn frame (stamp and trailer apart)
constexpr int FR_GET_RAW = 4;    // the bytes as the file holds them, unchecked (a redo's start)

// Reads (mode 2 or 3) or formats in memory (mode 1) frame pno of blob file
// fno into the buffer. 103 for a file that is no blob file, 104 for a frame
// beyond the file, 312 for a group page or a frame whose mark or own
// address is wrong, 310 for a trailer that differs from its stamp, 21003
// for a break.
int frGet(db_act* act, std::int16_t fno, std::uint32_t pno, BbFrameBuf* fb, int mode);
// Writes the frame in the buffer, its stamp copied to the trailer; with
// flush the journal is first made durable up to its last record.
int frPut(db_act* act, BbFrameBuf* fb, int flush);
// What every write of a frame does first: the frame checked, its stamp
// copied to the trailer and, with flush, the journal made durable.
int frPrepare(db_act* act, BbFrameBuf* fb, int flush);
// Writes only the sectors holding the n bytes at off, and the last sector
// when the trailer read differs from the stamp (a recovery's write).
int frPutSectors(db_act* act, BbFrameBuf* fb, int off, int n);
// Writes a frame read from its file (a committed one) in place: its changed
// sectors only, after their committed bytes went to the journal as an image
// of the frame's first bytes and updates, and the journal was forced. A
// frame formatted anew, or one whose table is not journaled, is written
// whole (frPut).
int frPutInPlace(db_act* act, BbFrameBuf* fb);
// The frame's head and tail: the bytes a change of its header fields
// writes (its first and last FR_EDGE bytes, at most half the frame each).
constexpr int FR_EDGE = 512;
int frEdgeSize(std::int32_t frameSize);
// frPut that writes only the frame's head and tail and the sectors holding
// the n bytes at off (none for n 0).
int frPutEdges(db_act* act, BbFrameBuf* fb, int flush, int off, int n);
// Initialises a freshly formatted frame for the blob at a level; 311 for
// another level. Root frames take the given chain links.
int frInit(db_act* act, BbFrameBuf* fb, const BlobId& owner, const OID& prev, const OID& next, int level);
// Writes a frame, journaling its image first when blobs are being backed up.
int bbWriteFrame(db_act* act, BbFrameBuf* fb);

// Journaled changes of a frame in memory: n bytes at off (new bytes given),
// a 4-byte field, the used part of the frame, and a note that a frame was
// written (without the frame).
int bbJnFrUpd(db_act* act, BbFrameBuf* fb, int off, const void* bytes, int n);
int bbJnFrUpd4(db_act* act, BbFrameBuf* fb, int off, std::uint32_t value);
// A committed frame changed in place: its image goes to the journal, then
// the 4-byte field is changed there as bbJnFrUpd4 does, and the frame is
// written once the journal holds both. A loss of power that garbles the
// frame's write leaves the redo the whole frame to start from, not just the
// field.
int bbJnFrSet4(db_act* act, BbFrameBuf* fb, int off, std::uint32_t value);
int bbJnFrImage(db_act* act, BbFrameBuf* fb);
// An image of the frame's first m bytes.
int bbJnFrImagePart(db_act* act, BbFrameBuf* fb, std::int32_t m);
int bbJnFrNote(db_act* act, BbFrameBuf* fb);

// Applies a frame-update record (type 21) read from the journal to its frame
// in the blob file: redo writes the new bytes, undo the old ones. body holds
// the record's bytes after its 56-byte header. 30002 for a record whose
// lengths cannot be what it claims.
int bbApplyFrUpd(db_act* act, const unsigned char* hdr, const unsigned char* body, std::uint32_t bodyLen, int redo);
