// The on-disk page: the 72-byte page header, the slot directory growing down
// from the page's tail, the free-slot chain, and the page-extent pages that
// record which object owns each page of a 252-page group. Every field is read
// and written through these helpers in little-endian order; a page is only
// ever handled as its 4096-byte image.
#pragma once
#include <cstdint>
#include <cstring>

#include "eng/engut/engle.h"
#include "eng/engut/engoid.h"
#include "eng/engut/engtime.h"

constexpr int PG_PAGE_SIZE = 4096;
constexpr int PE_GROUP = 252;          // pages described by one page-extent page

// Marks, as the four bytes stored at offset 0.
constexpr std::uint32_t PAGE_MARK_DATA = 0x50475047;  // "GPGP"
constexpr std::uint32_t PAGE_MARK_PE = 0x50455045;    // "EPEP"
constexpr std::uint32_t FRAME_MARK = 0x46524652;      // "RFRF", blob frames

// Header offsets.
enum PageOffset : int {
    PGO_MARK = 0,
    PGO_JSTAMP = 4,       // 8-byte journal stamp of the last change
    PGO_FLAGS = 12,
    PGO_TSLOT = 14,       // transaction slot of the last journaled change
    PGO_OWNER = 16,       // owner OID; its kind byte at 23
    PGO_CSTAMP = 24,      // creation stamp
    PGO_PN = 32,
    PGO_FN = 36,
    PGO_NBFREE = 40,
    PGO_FSBEG = 42,
    PGO_FSEND = 44,
    PGO_CSEND = 46,
    PGO_JNBLK = 48,       // journal address of the page's newest record
    PGO_JNOFF = 52,
    PGO_LEVEL = 54,       // index level byte of index pages
    PGO_PREV = 56,
    PGO_NEXT = 64,
    PGO_HDR_SIZE = 72,
    PGO_SLOT0 = 4080,     // slot 0; slot i at 4080 - 2i
    PGO_FREECHAIN = 4082, // head of the free-slot chain; 4082 = empty
    PGO_JSTAMP2 = 4084,   // copy of the journal stamp, written before every write
    PGO_FRAMEREF = 4092,  // in memory: index of the buffer frame
    PGO_CHECK = 4092,     // on disk, in a database with checks: the page's check
    PGO_DBCHECKS = 38,    // page 0 of file 0: the database's second copy of its checks flag
    PE_ENTRIES = 48,     // first page-extent entry on a PE page
};

// Page flags.
constexpr std::uint16_t PGF_PE = 0x8000;
constexpr std::uint16_t PGF_DATA = 0x4000;
constexpr std::uint16_t PGF_INDEX = 0x2000;
constexpr std::uint16_t PGF_LEAF = 0x1000;
constexpr std::uint16_t PGF_ROOT = 0x0800;
constexpr std::uint16_t PGF_LIST = 0x0200;
constexpr std::uint16_t PGF_NJL = 0x0100;
constexpr std::uint16_t PGF_DLY = 0x0040;
constexpr std::uint16_t PGF_FULL = 0x0020;

// Slot word bits.
constexpr std::uint16_t SL_OFF = 0x0FFF;
constexpr std::uint16_t SL_DEL = 0x1000;
constexpr std::uint16_t SL_SH = 0x2000;
constexpr std::uint16_t SL_SON = 0x4000;
constexpr std::uint16_t SL_FTH = 0x8000;
constexpr std::uint16_t SL_SONBLOB = 0xC000;   // son of a small indirect blob

constexpr int PG_EMPTY_FSEND = 4082;
constexpr int PG_EMPTY_NBFREE = 4010;
constexpr int PG_MAX_SLOTS = 255;             // slots 0-254
constexpr int PG_LOWEST_SLOT_OFF = PGO_SLOT0 - 2 * (PG_MAX_SLOTS - 1);  // 3572

// Page-extent entry (16 bytes at 48 + 16i of a PE page).
constexpr int PE_ENTRY_SIZE = 16;
constexpr std::uint32_t PE_ALLOC = 0x80000000;
constexpr std::uint32_t PE_FREED = 0x40000000;
constexpr std::uint32_t PE_RELEASED = 0x20000000;
constexpr std::uint32_t PE_FULLBIT = 0x08000000;
constexpr std::uint32_t PE_TOPBITS = 0xE0000000;

struct PeEntry {
    std::uint32_t state;
    std::uint32_t tranId;
    OID owner;
};

inline std::uint16_t pgGet16(const unsigned char* pg, int off) { return leGet16(pg + off); }
inline void pgPut16(unsigned char* pg, int off, std::uint16_t v) { lePut16(pg + off, v); }
inline std::uint32_t pgGet32(const unsigned char* pg, int off) { return leGet32(pg + off); }
inline void pgPut32(unsigned char* pg, int off, std::uint32_t v) { lePut32(pg + off, v); }

inline std::uint32_t pgMark(const unsigned char* pg) { return pgGet32(pg, PGO_MARK); }
inline std::uint16_t pgFlags(const unsigned char* pg) { return pgGet16(pg, PGO_FLAGS); }
inline std::uint32_t pgPno(const unsigned char* pg) { return pgGet32(pg, PGO_PN); }
inline std::int16_t pgFno(const unsigned char* pg) { return static_cast<std::int16_t>(pgGet16(pg, PGO_FN)); }
inline int pgNbFree(const unsigned char* pg) { return pgGet16(pg, PGO_NBFREE); }
inline int pgFsBeg(const unsigned char* pg) { return pgGet16(pg, PGO_FSBEG); }
inline int pgFsEnd(const unsigned char* pg) { return pgGet16(pg, PGO_FSEND); }
inline int pgCsEnd(const unsigned char* pg) { return pgGet16(pg, PGO_CSEND); }
inline OID pgOwner(const unsigned char* pg) { return oidDecode(pg + PGO_OWNER); }
inline void pgSetOwner(unsigned char* pg, const OID& o) { oidEncode(o, pg + PGO_OWNER); }
inline Serial pgSerial(const unsigned char* pg, int off) { return utSerialDecode(pg + off); }
inline void pgSetSerial(unsigned char* pg, int off, const Serial& s) { utSerialEncode(s, pg + off); }

// Offset of slot i's word; the number of slots; slot number of a slot word offset.
inline int pgSlotOff(int slot) { return PGO_SLOT0 - 2 * slot; }
inline int pgSlotCount(const unsigned char* pg) { return (PG_EMPTY_FSEND - pgFsEnd(pg)) / 2; }
inline int pgSlotNo(int slotOff) { return (PGO_SLOT0 - slotOff) / 2; }

// Length of the page's shared record header (0 while the page has none).
inline int pgShHdrLen(const unsigned char* pg) {
    return pgFsBeg(pg) == PGO_HDR_SIZE ? 0 : (pgGet16(pg, PGO_HDR_SIZE) & SL_OFF);
}

// Whether fsBeg, fsEnd, csEnd and nbFree of a data page lie where a page can
// hold them: 72 <= csEnd <= fsBeg <= fsEnd <= 4082, fsEnd even, nbFree within
// the page. Everything that walks the directory of a page read from a file
// checks this first; inline, because every record placed or read does.
inline bool pgSpaceSane(const unsigned char* pg) {
    int fsBeg = pgFsBeg(pg), fsEnd = pgFsEnd(pg), csEnd = pgCsEnd(pg), nbFree = pgNbFree(pg);
    if (csEnd < PGO_HDR_SIZE || csEnd > fsBeg || fsBeg > fsEnd || fsEnd > PG_EMPTY_FSEND) return false;
    // A directory never holds more than 256 slot words.
    if (fsEnd % 2 != 0 || fsEnd < PGO_SLOT0 - 2 * PG_MAX_SLOTS) return false;
    if (nbFree > PG_EMPTY_NBFREE) return false;
    if (fsBeg > PGO_HDR_SIZE) {
        int hl = pgGet16(pg, PGO_HDR_SIZE) & SL_OFF;
        if (hl < 2 || hl % 2 != 0 || PGO_HDR_SIZE + hl > fsBeg) return false;
    }
    return true;
}

// The page's check: CRC-32C of bytes 0-4091, stored little-endian at 4092
// just before the page is written (where the frame reference lies in
// memory, so the caller puts that back after the write) and compared just
// after it is read, before anything else is taken from it.
std::uint32_t pgCheckOf(const unsigned char* pg);
inline void pgCheckSet(unsigned char* pg) { pgPut32(pg, PGO_CHECK, pgCheckOf(pg)); }
inline bool pgCheckOk(const unsigned char* pg) { return pgGet32(pg, PGO_CHECK) == pgCheckOf(pg); }

// A blob frame's check: CRC-32C of the frame's bytes but 64-67 (a field
// that only ever means something in memory), stored there little-endian.
constexpr int PG_FRAME_CHECK = 64;
std::uint32_t pgFrameCheckOf(const unsigned char* fr, std::int32_t frameSize);
inline void pgFrameCheckSet(unsigned char* fr, std::int32_t frameSize) {
    pgPut32(fr, PG_FRAME_CHECK, pgFrameCheckOf(fr, frameSize));
}
inline bool pgFrameCheckOk(const unsigned char* fr, std::int32_t frameSize) {
    return pgGet32(fr, PG_FRAME_CHECK) == pgFrameCheckOf(fr, frameSize);
}

// The flag a database with checks keeps in two places (the system page and
// page 0 of the data file): any value but zero means checks.
constexpr std::uint16_t PG_CHECKS_CRC32C = 1;

// Clears the page and writes mark, file and page number of a fresh page.
void pageInitBlank(unsigned char* pg, std::uint32_t mark, std::int16_t fno, std::uint32_t pno);
// The free-space fields of a freshly allocated page: fsBeg 72, fsEnd 4082,
// csEnd 72, nbFree 4010, empty free-slot chain.
void pageFormatSpace(unsigned char* pg);
// A page-extent page: mark "EPEP", flags PE, owner = the file's catalog row,
// creation stamp = serial, every entry free.
void pageFormatPe(unsigned char* pg, std::int16_t fno, std::uint32_t pno, const OID& fileRow, const Serial& serial);

// The group page of a page number and the entry of a page on it.
inline std::uint32_t peGroupStart(std::uint32_t pno) { return pno - pno % PE_GROUP; }
inline int peEntryOff(std::uint32_t pno) { return PE_ENTRIES + static_cast<int>(pno % PE_GROUP) * PE_ENTRY_SIZE; }
inline PeEntry peDecode(const unsigned char* e) {
    return PeEntry{leGet32(e), leGet32(e + 4), oidDecode(e + 8)};
}
inline void peEncode(const PeEntry& v, unsigned char* e) {
    lePut32(e, v.state);
    lePut32(e + 4, v.tranId);
    oidEncode(v.owner, e + 8);
}

// Rounds a record's length to the room it takes on a page: even, at least 8.
inline int pgRoom(int len) {
    int r = (len + 1) & ~1;
    return r < 8 ? 8 : r;
}
