// Statistics collectors: the sampling passes that measure a table (its pages
// and rows) and an index (its pages, depth, entries, distinct keys and the
// data-page fetches a scan through it would cost), and the same passes in
// column mode, where they measure chosen columns for the column statistics
// request. Work blocks are in-memory records; nothing here is stored.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;

constexpr std::uint32_t ST_TABLE_MARK = 0x83849573;
constexpr std::uint32_t ST_INDEX_MARK = 0x83849573;
constexpr std::uint32_t ST_COLUMN_MARK = 0x83849567;
constexpr int ST_VALUE_MAX = 12;          // bytes of a value kept for the bounds
constexpr int ST_MAX_COLS = 252;
constexpr std::int32_t ST_MAX_WINDOW = 1 << 20;   // page buffers an index pass may simulate
constexpr std::int32_t ST_EST_MAX = 0x7FFFFFFF;

// Request 60's work block.
struct TableStatBlock {
    std::uint32_t mark;
    OID table;
    OID ts;
    std::uint16_t nCol;
    std::int32_t pages;
    std::int32_t rows;
    float avgLen;
};

// Request 61's work block. The window holds the data pages a scan through
// the index would keep in its buffers: n file numbers and n page numbers,
// all zero at the start.
struct IndexStatBlock {
    std::uint32_t mark;
    OID index;
    OID table;
    std::int32_t window;
    std::uint16_t* winFno;
    std::uint32_t* winPno;
    std::int32_t pages;
    std::int32_t level;
    std::int32_t leaves;
    std::int32_t misses;
    std::int32_t entries;
    std::int32_t distinct;
};

// Request 62's work block: the columns of one collector run and, per column,
// its length sum (the average at the end), its distinct count (-1 unknown)
// and four bounds, each a kind-and-length word with at most 12 value bytes.
// A NULL word sorts above every value and a 0 word (empty BIN) below every
// value, so the lowest bounds start NULL and the highest start 0, and the
// first value seen replaces both.
struct ColumnStatBlock {
    std::uint32_t mark;
    std::uint8_t cols[ST_MAX_COLS];
    std::int32_t count;
    OID table;
    OID ts;
    OID index;                  // null for a table run
    float* lenSum;
    std::int32_t* distinct;
    std::uint16_t* lowType;
    unsigned char* lowVal;      // count x 12 bytes, as each value area below
    std::uint16_t* low2Type;
    unsigned char* low2Val;
    std::uint16_t* highType;
    unsigned char* highVal;
    std::uint16_t* high2Type;
    unsigned char* high2Val;
};

// Truncates an estimate toward zero; 2^31 and more (and what is no number)
// become 0x7FFFFFFF, negative values 0.
std::int32_t stTrunc(float v);

// The pseudo-random generator of the sampling passes: values 0 to 32767,
// restarted per request.
void stStart(std::uint32_t start);
int stRand();
// Restarts from the clock's seconds, as every statistics request does.
void stStartFromClock();

// The table pass. With a TableStatBlock: pages, estimated rows and average
// row length of the table. With a ColumnStatBlock (table, ts and the
// columns set): the length averages and bounds of its columns over the
// sampled rows, distinct counts -1. percentage: 100 or more reads every page.
int stTable(db_act* act, int percentage, TableStatBlock* tb, ColumnStatBlock* cb);

// The index pass. With an IndexStatBlock (index, table and window set):
// pages, level, leaves, estimated entries, distinct keys and data-page
// misses. With a ColumnStatBlock (index, one column: the index's first key
// column): that column's average length, estimated distinct count and, when
// more than one value was seen, its second-lowest and second-highest values
// read through the index.
int stIndex(db_act* act, int percentage, IndexStatBlock* ib, ColumnStatBlock* cb);

// Counts the pages and the leaves of the subtree at addr, whose level is
// given: a leaf counts one of each; a level-1 page with e entries counts
// e + 1 pages and e leaves without reading them.
int stCountPages(db_act* act, const OID& addr, int level, std::int32_t* pages, std::int32_t* leaves);

// Adds one row (directory and base) to the figures of the block's columns:
// a column the row does not have, a BLOB or a NULL adds nothing.
void stColRow(db_act* act, ColumnStatBlock* cb, const unsigned char* dir, const unsigned char* base);

// Sets a column's bounds to their start words.
void stResetBounds(ColumnStatBlock* cb, int i);
