// The engine's own catalog rows: fixed-size rows on catalog pages of file 0,
// one chain of pages per kind. In memory the rows are decoded records; on a
// page always the byte images of the encoders below.
#pragma once
#include <cstddef>
#include <cstdint>

#include "eng/engut/engoid.h"
#include "eng/engut/engtime.h"
#include "ut/src/uterrno.h"

enum CatalogKind : int {
    CA_KIND_TB = 0,   // tables
    CA_KIND_FL = 1,   // files
    CA_KIND_TS = 2,   // tablespaces
    CA_KIND_BT = 3,   // indexes
    CA_KIND_FK = 4,   // foreign keys
};
constexpr int CA_NKINDS = 5;

constexpr std::size_t CA_TB_SIZE = 96;
constexpr std::size_t CA_FL_SIZE = 120;
constexpr std::size_t CA_TS_SIZE = 16;
constexpr std::size_t CA_FK_SIZE = 72;
// Index rows (64 bytes) are laid out by the index module; caRowSize gives
// every kind's size.
constexpr int CA_FL_PER_PAGE = 32;

// Row size, first page of the chain (file 0), and the error for an id that
// names no row of the kind in use; 0 for a kind outside 0-4.
std::size_t caRowSize(int kind);
std::uint32_t caFirstPage(int kind);
// Inline: every catalog read asks for it first, as its check of the kind.
inline int caBadIdCode(int kind) {
    switch (kind) {
    case CA_KIND_TB: return ERR_INV_TB_ID;
    case CA_KIND_FL: return ERR_INV_FL_ID;
    case CA_KIND_TS: return ERR_INV_TS_ID;
    case CA_KIND_BT: return ERR_INV_IDX_ID;
    case CA_KIND_FK: return ERR_INVALID_FKOID;
    default: return 0;
    }
}
// The owner id in the page header of every catalog page of the kind.
OID caPageOwner(int kind);

// Row states.
constexpr std::uint8_t CA_ROW_FREE = 0;
constexpr std::uint8_t CA_ROW_USED = 1;
constexpr std::uint8_t CA_ROW_UNFINISHED = 2;  // file rows only

// File row.
struct ca_fl {
    std::uint8_t state;
    std::int16_t kind;        // 0 data file, 1 blob file
    std::int16_t fileNo;
    OID oidTs;                // owning tablespace
    OID oidNext;              // next file of the tablespace (a ring)
    OID oidUser;              // an object still using the file, or null
    std::int32_t size;        // pages or frames
    char name[80];            // configured path or the file's configuration key
};
void caFlEncode(const ca_fl& r, unsigned char out[CA_FL_SIZE]);
void caFlDecode(const unsigned char in[CA_FL_SIZE], ca_fl* out);

// Tablespace row.
struct ca_ts {
    std::uint8_t state;
    std::int16_t autoExtend;  // 1 the files grow on demand
    std::int32_t nPage;       // pages of all its files
    OID oidFl;                // first file row, null while none
};
void caTsEncode(const ca_ts& r, unsigned char out[CA_TS_SIZE]);
void caTsDecode(const unsigned char in[CA_TS_SIZE], ca_ts* out);

// Table row.
constexpr std::uint8_t CA_TB_LIST = 0x01;
constexpr std::uint8_t CA_TB_KEEP = 0x02;
constexpr std::uint8_t CA_TB_FILEOBJ = 0x04;
constexpr int CA_TB_MAX_COLS = 252;
struct ca_tb {
    std::uint8_t inUse;
    std::uint8_t system;
    std::uint8_t lkLvl;
    std::uint8_t tbFlags;
    OID oidTs;
    OID oidBt;                // first index; a list table's first page
    std::int32_t nextSerial;
    std::uint8_t serialCol;
    std::uint8_t modified;    // nextSerial or lastInsOid changed in the cached copy
    std::uint8_t nCol;
    std::uint8_t noJnl;
    std::uint32_t creator;
    OID lastInsOid;
    std::int32_t freeReserve;
    Serial verTb;             // zero for no version
    OID oidFk;
    std::uint8_t nullMap[32];
};
void caTbEncode(const ca_tb& r, unsigned char out[CA_TB_SIZE]);
void caTbDecode(const unsigned char in[CA_TB_SIZE], ca_tb* out);

// NOT NULL map: column c is marked by bit 7 - (c - 1) mod 8 of byte
// (c - 1) / 8, so every column 1-252 has a bit of its own. Columns 1-7 of
// each group of eight keep the bit they always had; a multiple of 8 takes
// bit 0 of the byte before, which nothing else uses. Columns outside 1-252
// are never marked. Inline, so the SQL engine builds its maps with the same
// encoding without calling into the storage engine's library.
inline bool caNotNullBit(const std::uint8_t map[32], int col) {
    if (col < 1 || col > CA_TB_MAX_COLS) return false;
    return (map[(col - 1) / 8] >> (7 - (col - 1) % 8)) & 1;
}
inline void caSetNotNullBit(std::uint8_t map[32], int col) {
    if (col < 1 || col > CA_TB_MAX_COLS) return;
    map[(col - 1) / 8] = static_cast<std::uint8_t>(map[(col - 1) / 8] | (1u << (7 - (col - 1) % 8)));
}
bool caTbNotNull(const ca_tb& r, int col);
void caTbSetNotNull(ca_tb* r, int col);

// Foreign-key row.
constexpr int CA_FK_MAX_COLS = 16;
struct ca_fk {
    std::uint8_t inUse;
    std::uint8_t fkOpt;       // the option byte given at creation
    std::int16_t ncFk;        // 1-16 columns
    OID oidFkTbl;             // child table
    OID oidPkTbl;             // parent table
    OID oidFkIdx;             // child index covering the leading columns, or null
    OID oidPkIdx;             // parent index (unique)
    OID oidNxFk;              // next foreign key of the child table
    OID oidNxSmPk;            // next foreign key of the same parent index
    std::int32_t ncFkIdx;     // leading columns oidFkIdx covers
    std::uint8_t fkCols[CA_FK_MAX_COLS];  // child column numbers, in parent key order
};
void caFkEncode(const ca_fk& r, unsigned char out[CA_FK_SIZE]);
void caFkDecode(const unsigned char in[CA_FK_SIZE], ca_fk* out);
// Whether a decoded row can drive the checks without overrunning a key:
// ncFk 1-16, ncFkIdx 0..ncFk, every column 1-252.
bool caFkValid(const ca_fk& r);

// The table row of an internal temporary table, which has none on a page:
// in use, a list table, no tablespace, index, foreign key or version, and
// the table's column count.
void caMakeIttRow(int nCol, unsigned char out[CA_TB_SIZE]);
