// Internal temporary tables: rows that live inside one transaction (sort
// runs, virtual system tables, results the SQL engine materialises), without
// catalog row and without journal. Pages of 16 KB stay in memory while the
// table is small and the transaction holds few such tables; past that the
// table moves to the database's temporary file.
//
// A page's links are page indexes, never pointers, since pages are written to
// the temporary file. A row's OID names the page by its index in the table,
// so an OID handed out before the table moved to the file still finds its row.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "plat/plfile.h"
#include "ut/src/utmem.h"

struct db_act;
struct dbMain;

constexpr std::uint32_t ITT_CB_MARK = 0x49544954;    // "TITI"
constexpr std::uint32_t ITT_PAGE_MARK = 0x49504950;  // "PIPI"
constexpr std::uint32_t ITT_SCAN_MARK = 0x53495349;  // "SISI"
constexpr int ITT_PAGE_SIZE = 16384;
constexpr int ITT_PAGE_HDR = 32;
constexpr int ITT_FILE_PAGES = 32768;                // pages the bitmap can name
constexpr int ITT_MEM_PAGES = 64;                    // in-memory pages per table, at most
constexpr std::uint16_t ITT_SLOT_SHARED = 0x8000;    // the row shares the page's first directory
constexpr std::uint8_t ITT_STORE_MEMORY = 0;
constexpr std::uint8_t ITT_STORE_FILE = 2;

// Page header offsets.
constexpr int ITTP_MARK = 0;
constexpr int ITTP_NUMBER = 4;      // the page's index in its table
constexpr int ITTP_TABLE = 8;
constexpr int ITTP_NEXT = 16;       // index of the next in-memory page, 0 = none
constexpr int ITTP_FREE = 20;
constexpr int ITTP_DATAEND = 24;
constexpr int ITTP_DIRSTART = 28;

// A block of the page-number list: the file pages of 64 consecutive pages.
struct IttPageList {
    std::uint16_t pages[64];
    IttPageList* next;
};

struct IttCb {
    std::uint32_t mark;
    void* poolLink;                 // used by the block pool
    IttCb* next;                    // the transaction's next table
    OID table;
    std::uint32_t word;
    unsigned char* firstPage;
    unsigned char* curPage;         // always in memory; takes the next row
    std::int32_t pageCount;
    unsigned char** memPages;       // in-memory pages by index (ITT_MEM_PAGES)
    unsigned char* readPage;        // page located by the last read by OID
    unsigned char* readBuf;         // own buffer for reads in file mode
    Pool listPool;                  // the page-number list's memory
    IttPageList* pageList;
    std::int32_t listLen;           // entries in the page-number list
    std::uint8_t nCol;
    std::uint8_t ownBuf;            // readBuf is owned
    std::uint8_t storage;           // ITT_STORE_MEMORY or ITT_STORE_FILE
};

// A scan of a temporary table in insertion order.
struct IttScan {
    std::uint32_t mark;
    IttCb* cb;
    std::int32_t pageIdx;           // -1 before the first page
    std::int32_t slot;              // -1 before the first row of the page
    std::uint8_t ownBuf;
    std::uint8_t needsRead;
    std::uint8_t hold;              // deliver the current row again
    unsigned char* page;            // a page of the table, or buf
    unsigned char* buf;             // own buffer for pages read from the file
};

// The database's temporary-table state: the id counter, the temporary file
// with its page bitmap, and the limit of in-memory pages per table.
struct IttDbState {
    std::uint32_t counter;
    std::int32_t memPageLimit;
    std::uint8_t attached;
    std::uint16_t hint;
    PlFile file;
    char path[81];
    unsigned char bitmap[ITT_FILE_PAGES / 8];
};

// The state of act's database, made on first use.
int ittDbState(db_act* act, IttDbState** out);
// Sets the temporary file's path and the per-table limit of in-memory pages
// (1 to 64; 0 keeps the present one).
int ittConfigure(db_act* act, const char* path, int memPageLimit);
// Closes the temporary file and forgets the database's state.
void ittShutdown(db_act* act);

// A new empty table of the transaction: one in-memory page.
int ittCreate(db_act* act, OID* tableId, IttCb** out, int nCol);
// Drops a table of the transaction: 2201 for an id that is not a temporary
// table's, 2202 for one the transaction does not hold.
int ittDrop(db_act* act, const OID& tableId);
// The transaction's table with that id (2202 when absent).
int ittFind(db_act* act, const OID& tableId, IttCb** out);

// Appends a row whose directory and values lie apart (the values at
// values + directory length); gives its OID and where its directory and
// values lie in the page.
int ittAppendRow(db_act* act, IttCb* cb, const unsigned char* dir, const unsigned char* values, OID* oid,
                 const unsigned char** outDir, const unsigned char** outBase);
// The same for a contiguous record.
int ittInsRec(db_act* act, IttCb* cb, const unsigned char* rec, OID* oid, const unsigned char** outDir,
              const unsigned char** outBase);
// A new current page, in memory or in the temporary file.
int ittAddPage(db_act* act, IttCb* cb);
// Releases every page of a table.
int ittFreePages(db_act* act, IttCb* cb);
// A free page of the temporary file (2204 when all are taken), recorded as
// the table's next file page.
int ittAllocFilePage(db_act* act, IttCb* cb, std::uint16_t* page);

int ittScanOpen(db_act* act, IttCb* cb, IttScan** out);
// The next row: its directory, its record base (offsets of the directory
// apply to it) and OID; 41 at the end.
int ittScanNext(db_act* act, IttScan* sc, const unsigned char** dir, const unsigned char** base, OID* oid);
// Makes the next ittScanNext deliver the current row again.
int ittScanHold(db_act* act, IttScan* sc);
int ittScanClose(db_act* act, IttScan* sc);

// A row by its OID: the page, the slot entry, directory and record base.
int ittGetRow(db_act* act, const OID& row, const OID& tableId, const unsigned char** page, std::uint16_t* slot,
              const unsigned char** dir, const unsigned char** base);
