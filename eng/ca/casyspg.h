// The system page: page 1 of the data file, recording what the file was
// made for (name, byte order, format version, journal count and size, blob
// frame size) and whether the database was shut down cleanly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "eng/engut/engtime.h"

struct db_act;

constexpr std::size_t SYSPAGE_SIZE = 4096;
constexpr std::uint32_t SYSPAGE_NO = 1;
constexpr std::uint32_t PAGE_MARK = 0x50475047;     // "GPGP"
constexpr std::uint32_t SYSPAGE_MARK = 0x53505350;  // "PSPS"
constexpr std::uint16_t SYSPAGE_VERSION = 0x0201;
constexpr std::uint8_t BYTE_ORDER_LOW_HIGH = 1;     // the only order written here
constexpr std::uint8_t BYTE_ORDER_HIGH_LOW = 2;

// Offsets of the fields in the page image.
enum SysPageOffset : std::size_t {
    SP_OFF_PAGE_MARK = 0,
    SP_OFF_STAMP = 4,
    SP_OFF_PAGE_NO = 32,
    SP_OFF_CHECKS = 40,      // u16: the database carries checks (not zero)
    SP_OFF_SYS_MARK = 48,
    SP_OFF_VERSION = 52,
    SP_OFF_BYTE_ORDER = 54,
    SP_OFF_OPEN = 55,
    SP_OFF_CREATED = 56,
    SP_OFF_NAME = 64,
    SP_OFF_NO_JOURNAL = 82,
    SP_OFF_FRAME_SIZE = 84,
    SP_OFF_JN_COUNT = 88,
    SP_OFF_JN_SIZE = 92,
    SP_OFF_STAMP_COPY = 4084,
};

// The page's fields, decoded.
struct SystemPage {
    std::uint32_t pageMark;
    Serial stamp;
    std::uint32_t pageNo;
    std::uint16_t checks;     // 0: a database made without checks
    std::uint32_t sysMark;
    std::uint16_t version;
    std::uint8_t byteOrder;
    std::uint8_t openFlag;
    Serial created;
    char dbName[18];          // zero padded, not terminated at 18 characters
    std::uint8_t noJournal;
    std::int32_t frameSize;   // bytes
    std::int32_t jnCount;
    std::int32_t jnSize;      // 512-byte blocks per journal file
    Serial stampCopy;
};

// The 4096-byte image: little-endian, every byte not named zero.
void caEncodeSysPage(const SystemPage& sp, unsigned char out[SYSPAGE_SIZE]);
// Decodes an image in the byte order its order byte names (1 low-high,
// 2 high-low; any other value is read as low-high).
void caDecodeSysPage(const unsigned char in[SYSPAGE_SIZE], SystemPage* out);

// The page of a new database from act's dbMain: its serial counter as page
// and creation stamp, its name and frame size, open flag 1.
void caBuildSysPage(db_act* act, std::int32_t jnCount, std::int32_t jnSize, unsigned char out[SYSPAGE_SIZE]);

// Builds and writes the system page of a new database, and marks page 1 in
// use in its page-extent entry, with journaling off.
int caInitSysPage(db_act* act, std::int32_t jnCount, std::int32_t jnSize);

// Reads a page of the data file straight from the file into buf. 30006
// (value 237002) for a page that is short or lacks the page mark; 11208 for
// a read error.
int caReadSysPage(db_act* act, std::uint32_t pageNo, unsigned char buf[SYSPAGE_SIZE]);
// Writes buf at the page number it records, which must be the system
// page's (30006 otherwise); 11209 for a write error. Only the first sector
// is written, where every field but the stamp copy lies: the sectors after
// it keep what the creation wrote (caInitSysPage writes the whole page).
int caWriteSysPage(db_act* act, const unsigned char buf[SYSPAGE_SIZE]);

// Whether the first sector of a system page was garbled by a loss of power
// while it was written: the page as the creation wrote it otherwise (a
// stamp copy, zeros elsewhere after the head), but bytes in the head's zero
// tail. The start then writes the head anew (open flag set).
bool caSysPageHeadLost(const unsigned char buf[SYSPAGE_SIZE]);

// The start's check of the system page against the database and its
// configuration; *crash becomes 1 when the database was not shut down
// cleanly. 608, 605, 606, 607, 1316, 1317, 609, 610. The page's blob frame
// size becomes the database's. In start mode 2 (new journal) a differing
// journal count or size is written into the page instead of refused.
int caChkSysPage(db_act* act, std::int32_t jnCount, std::int32_t jnSize, int startMode, int force, int* crash);

// Whether the database carries checks, from its two records of it: the
// system page's field and the word at 38 of page 0 of the data file (read
// straight from the file). Either one suffices, so that damage that zeroes
// one of them cannot turn the checks off.
bool caChecksFlagged(db_act* act, const unsigned char sysPage[SYSPAGE_SIZE]);

// Records in the system page that the database carries checks (the
// conversion of a database made without them).
int caSetSysPageChecks(db_act* act);

// Changes the page's flags: mode 0 start (open 1, no-journal 0), 1 shutdown
// (open 0, no-journal 0), 2 journal off (no-journal 1), 3 journal on
// (no-journal 0).
int caSetSysPageFlags(db_act* act, int mode);
