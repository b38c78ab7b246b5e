// The files of a started database: the file control block of each file
// number, the database's file hash, each connection's table of open handles,
// the mapping of units (pages, blob frames, journal blocks) to 64-bit file
// offsets, transfers, flushing, the files a transaction wrote, and the
// formatting of a new blob file.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "eng/engut/engtime.h"
#include "plat/plfile.h"

struct db_act;

// fc flags.
constexpr std::uint8_t FC_OPEN = 0x80;
constexpr std::uint8_t FC_NEW = 0x40;
constexpr std::uint8_t FC_WRITTEN = 0x20;
constexpr std::uint8_t FC_ALWAYS = 0x10;

// filAdd modes.
constexpr int FIL_OPEN = 0x20;
constexpr int FIL_CREATE = 0x80;
constexpr int FIL_OPEN_ALWAYS = 0x10;

// File kinds and numbers.
constexpr std::int16_t FK_DATA = 0;
constexpr std::int16_t FK_BLOB = 1;
constexpr std::int16_t FK_TEMP = 2;
constexpr std::int16_t FK_JOURNAL = 3;
constexpr std::int16_t FNO_SYSDATA = 0;
constexpr std::int16_t FNO_SYSBLOB = 1;
constexpr std::int16_t FNO_TEMP = -1;

constexpr int FIL_PATH_MAX = 80;
constexpr int FIL_CONN_ENTRIES = 30;
constexpr int FIL_FLUSH_EVERY = 50;
constexpr int BLOB_GROUP_UNITS = 252;     // a group page and 251 frames
constexpr std::uint32_t FIL_HASH_MARK = 0x46484648;  // "HFHF"
constexpr std::uint32_t FLIST_MARK = 0x464C5354;

// The file control block (fits the 128-byte blocks of the database's fc pool).
struct fc {
    std::uint32_t mark;           // FC_MARK
    std::uint32_t poolLink;       // zero while in use
    fc* hash;                     // next in the bucket
    fc* list;                     // next in the database's list of all fc
    std::uint8_t flags;
    std::int16_t fno;
    std::uint32_t unit;           // bytes per unit
    std::uint32_t nUnits;
    std::uint32_t nWrites;
    std::uint32_t nReads;
    std::int16_t kind;
    char path[FIL_PATH_MAX];
};
static_assert(sizeof(fc) <= 128, "fc blocks come from 128-byte pool blocks");

// One transfer of count units starting at unit between buf and the file.
struct IoBlock {
    std::uint32_t mark;           // IO_MARK
    std::uint32_t link;
    std::uint8_t flags;           // IO_FORCE
    std::uint32_t unit;
    std::uint32_t count;
    unsigned char* buf;
    fc* file;
};
constexpr std::uint8_t IO_FORCE = 0x40;

// A connection's table entry.
struct FilFd {
    std::int16_t fno;
    PlFile fd;                    // PL_NO_FILE when free
};

// The database's file hash: 16 buckets by file number AND 15.
struct FilHash {
    std::uint32_t mark;
    std::uint32_t bucketMask;
    fc* buckets[16];
    fc* all;                      // every fc, newest first
};

int filInitHash(db_act* act);
// Finds or makes the fc of a file number and attaches the file (mode
// FIL_OPEN, FIL_CREATE or FIL_OPEN_ALWAYS). name is a path for kind 2 and
// files 0 and 1, else a logical name looked up in the database's section of
// the configuration file. *units is stored as the size; for a file that is
// not new the measured size comes back.
int filAdd(db_act* act, std::int16_t fno, std::int16_t kind, int mode, const char* name, int nameLen,
           std::uint32_t* units, fc** out = nullptr);
// The fc of a catalogued file, attaching it on first use; clears *retry when
// it had to attach (the pool's frames may have moved meanwhile).
int filOpen(db_act* act, std::int16_t fno, int* retry, fc** out);
int filOpenPath(db_act* act, fc* f, const char* name, int nameLen, int nameIsPath);
// This connection's entry of the file, with a handle.
int filGetFd(db_act* act, fc* f, FilFd** out);
// This connection's entry for the file, choosing one by the entry rule.
int filFindFd(db_act* act, fc* f, FilFd** out);
int filCloseHandle(db_act* act, fc* f);
int filClose(db_act* act, std::int16_t fno);
// Closes this connection's handles of every file; also frees its table.
int filCloseAll(db_act* act);
int filRead(db_act* act, IoBlock* io);
int filWrite(db_act* act, IoBlock* io);
// Writes only bytes from .. from + len of the units io names (a change that
// touches a few sectors leaves the others as the file holds them).
int filWritePart(db_act* act, IoBlock* io, std::int64_t from, std::int64_t len);
int filSync(db_act* act, fc* f);
int filSyncAll(db_act* act);
int flistAdd(db_act* act, fc* f);
int flistFlush(db_act* act);
int filPhysPages(db_act* act, fc* f, PlFile fd, std::uint32_t* units);
// Writes the group pages and empty frames of a new blob file, then closes it.
int filFormat(db_act* act, std::int16_t fno, const OID& owner, std::uint32_t units, const Serial& serial);
int filMakePath(db_act* act, const char* name, int nameLen, int resolve);
int filChkNotExist(db_act* act, const char* path);
int filRemove(db_act* act, const char* path);
int filLockSysFile(db_act* act);
// The engine code for a failed open, close or create.
int filMapError(int sysErr);

// The fc of a file number in the hash; null when the file was never added.
fc* filFind(db_act* act, std::int16_t fno);
// Byte offset and length of count units starting at unit; 313 for a group
// page of a blob file with a count other than 1.
int filUnitSpan(const fc* f, std::uint32_t unit, std::uint32_t count, std::int64_t* off, std::int64_t* len);
// Units of a file of size bytes, by kind.
std::uint32_t filUnitsOfSize(std::int16_t kind, std::uint32_t unit, std::int64_t size);
// Bytes of a blob group: the group page and 251 frames.
inline std::int64_t filBlobGroupBytes(std::uint32_t frame) { return 4096 + 251 * static_cast<std::int64_t>(frame); }
// An IoBlock from the database's pool, with count 1 and the buffer.
int filNewIo(db_act* act, unsigned char* buf, IoBlock** out);
