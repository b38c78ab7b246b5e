// The sort driver of the sort request and of the index build: the rows an
// open scan delivers are sorted by their key columns and stored in order,
// in an internal temporary table or in a chain of output pages (list pages
// of a result table, or the leaf pages of a new index).
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;

// Sorts the scan's rows (which it closes) on nKeys key positions (1-based
// in the scan's rows, each between 1 and the scan's column count, else 102
// before any row is read), key i descending when bit i of the 32-byte
// bitmap is set. Mode 10 keeps duplicates, 17 drops them, 9 refuses equal
// keys (401) unless one holds a NULL; record class 5 rows (3996 bytes at
// most) into list pages, 6 index keys (1024) into leaf pages. An output id
// of kind 0x20 names an internal temporary table of the transaction; any
// other output receives pages of the tablespace ts, each keeping the fill
// percentage's reserve free, and *firstPage gives the first. More than
// limit rows: 42. *rows are the rows stored, *dups the duplicates met.
// The record inserts on the output pages are not journaled: the pages are
// marked for it (flag 0x100) once the sort has succeeded; a sort that fails
// frees the output pages it took (unless its code is 21003 or more).
int sortMain(db_act* act, void* scan, int nKeys, const std::uint8_t* keys, const std::uint8_t* descBitmap,
             const OID& ts, std::int32_t limit, std::int32_t* rows, std::int32_t* dups, int mode, int recordClass,
             const OID& outputId, OID* firstPage, std::int32_t* pagesWritten, int fill);

// The next row of a scan as a sort record of at most size bytes: 41 at the
// end, 952 (" maximum key length is 1024") for one that does not fit.
int sortGetRecord(db_act* act, void* scan, unsigned char* buf, int size, int* len);

// Sort buffers start at this size; tests may lower it to force runs (0 restores it).
void sortSetBufferSize(std::uint32_t bytes);
