// The storage engine's own catalog records as the SQL engine reads them:
// the table, file, tablespace, index and foreign-key records behind the
// SQL catalog's rows, fetched one at a time through the read-by-OID request
// (a table id of page 2, file 0 and the catalog kind as its slot names the
// engine's catalog of that kind) and decoded from their file images here,
// so that the consistency check compares them without calling into the
// storage engine's library.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct SDCB;

// Catalog kinds of the engine.
enum : int { EX_EREC_TABLE = 0, EX_EREC_FILE = 1, EX_EREC_TS = 2, EX_EREC_INDEX = 3, EX_EREC_FK = 4 };
constexpr int EX_EREC_MAX = 120;             // the largest record (a file's)
constexpr int EX_EREC_MAX_COLS = 16;         // key columns of an index or a foreign key

// The record sizes by kind; 0 outside 0-4.
int exEngineRecordSize(int kind);

// Reads the record of kind named by id into out (EX_EREC_MAX bytes, the
// part past the record's size zeroed): the engine's answer (0, or the code
// of an id that names no record of the kind in use).
int exReadEngineRecord(SDCB* s, int kind, const OID& id, unsigned char* out);

struct ExEngTable {
    std::uint8_t inUse;
    std::uint8_t flags;        // bit 0: a list table, whose index link is its first page
    std::uint8_t nCol;
    OID firstIndex;
    OID firstFk;
};
struct ExEngFile {
    std::uint8_t state;
    std::int16_t kind;         // 0 data file, 1 blob file
    std::int16_t fileNo;
    OID ts;
    OID next;                  // the tablespace's next file (a ring)
};
struct ExEngTablespace {
    std::uint8_t state;
    std::int16_t autoExtend;   // 1 when its files grow on demand
    OID firstFile;
};
struct ExEngIndex {
    std::uint8_t inUse;
    std::int16_t ncBt;         // key columns
    std::int16_t ncKey;        // columns that order entries: ncBt for a unique index
    OID table;
    OID next;                  // the table's next index
    std::uint8_t cols[EX_EREC_MAX_COLS];   // column numbers, bit 0x80 descending
};
struct ExEngForeignKey {
    std::uint8_t inUse;
    std::int16_t ncFk;
    OID child;
    OID parent;
    OID next;                  // the child table's next foreign key
    std::uint8_t cols[EX_EREC_MAX_COLS];   // child column numbers
};

ExEngTable exDecodeEngineTable(const unsigned char* rec);
ExEngFile exDecodeEngineFile(const unsigned char* rec);
ExEngTablespace exDecodeEngineTablespace(const unsigned char* rec);
ExEngIndex exDecodeEngineIndex(const unsigned char* rec);
ExEngForeignKey exDecodeEngineForeignKey(const unsigned char* rec);
