// Persistent formats of the B-tree indexes: the index catalog row ca_bt,
// the fields of an index page's header, and the in-memory B-tree scan
// information through which every search, insert and delete reaches an
// index. Pages and rows are byte images; every field goes through these
// little-endian helpers, never through a cast of a struct onto the bytes.
#pragma once
#include <cstdint>

#include "eng/engut/engle.h"
#include "eng/engut/engoid.h"

constexpr int BT_PAGE_SIZE = 4096;
constexpr int BT_MAX_KEY = 1024;        // a whole entry: directory, key bytes, row OID
constexpr int BT_MAX_COLS = 16;
constexpr int BT_SLOT0 = 4080;          // offset of entry 0 (the smallest key)
constexpr int BT_EMPTY_FSEND = 4082;    // fsEnd of a page without entries
constexpr int BT_HDR_SIZE = 72;
constexpr int BT_PAGE_FREE = 4010;      // nbFree of a fresh page
constexpr int BT_MAX_ENTRIES = 256;
constexpr int BT_SPLIT_FILL = 2005;     // the first split page takes entries until nbFree drops below this

// Page flags of index pages.
constexpr std::uint16_t BT_PF_INDEX = 0x2000;
constexpr std::uint16_t BT_PF_LEAF = 0x1000;
constexpr std::uint16_t BT_PF_ROOT = 0x0800;
constexpr std::uint16_t BT_PF_NJL = 0x0100;
constexpr std::uint16_t BT_KIND_NONLEAF = 0x2000;
constexpr std::uint16_t BT_KIND_NONLEAF_ROOT = 0x2800;
constexpr std::uint16_t BT_KIND_LEAF = 0x3000;
constexpr std::uint16_t BT_KIND_LEAF_ROOT = 0x3800;

// Slot word bits.
constexpr std::uint16_t BT_SLOT_OFF = 0x0FFF;
constexpr std::uint16_t BT_SLOT_DELETED = 0x1000;
constexpr std::uint16_t BT_SLOT_SHARED = 0x2000;
constexpr std::uint16_t BT_SLOT_FORWARD = 0x8000;

// Offsets in the page header.
enum BtPageField : int {
    BTP_MARK = 0,
    BTP_STAMP = 4,
    BTP_FLAGS = 12,
    BTP_TRAN = 14,
    BTP_OWNER = 16,
    BTP_CREATED = 24,
    BTP_PNO = 32,
    BTP_FNO = 36,
    BTP_NBFREE = 40,
    BTP_FSBEG = 42,
    BTP_FSEND = 44,
    BTP_CSEND = 46,
    BTP_JNLINK = 48,
    BTP_LEVEL = 54,
    BTP_PREV = 56,
    BTP_NEXT = 64,
};

// Change and creation stamps compare as an unsigned pair, first word first.
struct BtStamp {
    std::uint32_t hi;
    std::uint32_t lo;
};
inline BtStamp btStampGet(const unsigned char* p) { return {leGet32(p), leGet32(p + 4)}; }
inline bool btStampLess(BtStamp a, BtStamp b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
inline bool btStampEqual(BtStamp a, BtStamp b) { return a.hi == b.hi && a.lo == b.lo; }
constexpr BtStamp BT_STAMP_ALL_ONES = {0xFFFFFFFFu, 0xFFFFFFFFu};

inline std::uint16_t btPgFlags(const unsigned char* pg) { return leGet16(pg + BTP_FLAGS); }
inline int btPgFsEnd(const unsigned char* pg) { return leGet16(pg + BTP_FSEND); }
inline int btPgNbFree(const unsigned char* pg) { return leGet16(pg + BTP_NBFREE); }
inline int btPgLevel(const unsigned char* pg) { return pg[BTP_LEVEL]; }
inline OID btPgOwner(const unsigned char* pg) { return oidDecode(pg + BTP_OWNER); }
inline OID btPgPrev(const unsigned char* pg) { return oidDecode(pg + BTP_PREV); }
inline OID btPgNext(const unsigned char* pg) { return oidDecode(pg + BTP_NEXT); }
// The page's own address as the tree stores it: page number, file number, two zero bytes.
inline OID btPgAddr(const unsigned char* pg) {
    return OID{leGet32(pg + BTP_PNO), static_cast<std::int16_t>(leGet16(pg + BTP_FNO)), 0, 0};
}
// Number of entries by the slot directory; negative or above 256 means a damaged page.
inline int btPgCount(const unsigned char* pg) { return (BT_SLOT0 + 2 - btPgFsEnd(pg)) / 2; }

// The index catalog row (64 bytes, catalog kind 3). ncBt at offset 4 is the
// number of key columns; ncKey at offset 6 the number of columns that order
// entries (ncBt for a unique index, ncBt + 1 with the row OID otherwise).
constexpr int CA_BT_SIZE = 64;
struct ca_bt {
    std::uint8_t inUse;
    std::uint16_t ncTb;
    std::int16_t ncBt;
    std::int16_t ncKey;
    OID oidTb;
    OID oidNxBt;
    OID oidRoot;
    OID oidTs;
    std::uint8_t btCols[BT_MAX_COLS];
    OID oidSmPk;
};

void caBtEncode(const ca_bt& row, unsigned char* out);
ca_bt caBtDecode(const unsigned char* in);
// Whether a decoded row can drive the B-tree code without overrunning a key:
// ncBt 1-16, ncKey ncBt or ncBt + 1, every key column 1-252.
bool caBtValid(const ca_bt& row);
inline bool caBtUnique(const ca_bt& row) { return row.ncKey == row.ncBt; }

// B-tree scan information: the in-memory descriptor of one index, shared and
// counted by its holders.
constexpr std::uint32_t BT_INFO_MARK = 0x42414241;   // "ABAB"
constexpr int BT_MAX_TBCOLS = 252;
struct BtScanInfo {
    std::uint32_t mark;
    std::int16_t level;        // the root's level byte; 0 without a root
    std::uint16_t refCount;
    std::int16_t nUnique;      // columns that must be unique: ncKey
    std::uint8_t colMap[BT_MAX_TBCOLS];   // table column c -> key position (1-based), 0 for none
    std::uint8_t colFlags[BT_MAX_COLS + 2];   // btCols, then zeros for the row OID and beyond
    OID ixId;
    OID tbId;
    ca_bt row;
};

// Fills info from an index id and its decoded catalog row (level 0, one
// reference). 11604 for a row the B-tree code cannot use.
int btInitScanInfo(BtScanInfo* info, const OID& ixId, const ca_bt& row);
