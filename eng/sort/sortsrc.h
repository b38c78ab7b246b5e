// Where the sort's input rows come from: the engine's open scans, reached
// through one replaceable table, so that the sort request and the index
// build read rows the same way whatever module keeps the scans (and tests
// can deliver rows of their own). A scan is an opaque handle here.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;

struct SortScanOps {
    // The connection's open scan numbered scanId; 807 when there is none.
    int (*find)(db_act* act, std::int32_t scanId, void** scan);
    // Columns of the rows the scan delivers (its projection).
    int (*colCount)(void* scan);
    // The next row as a sort record (directory and values, contiguous) in
    // buf of size bytes, its length in *len; 41 at the end of the input,
    // 952 for a row that does not fit.
    int (*next)(db_act* act, void* scan, unsigned char* buf, int size, int* len);
    // Closes the scan (its pages released, no further rows); closing twice is harmless.
    int (*close)(db_act* act, void* scan);
    // Gives the scan's block back (after close).
    int (*release)(db_act* act, void* scan);
    // Opens a scan over every row of the table (through the index whose
    // B-tree information is given, else in storage order) projected to the
    // listed table columns, column 0 standing for the row's OID (kind OID,
    // 8 bytes); a column the row does not have is NULL.
    int (*openTable)(db_act* act, const OID& tbId, void* btInfo, int nProj, const std::uint8_t* proj,
                     void** scan);
};

// The table in force; null until the scans install theirs.
const SortScanOps* sortScanOps();
// Installs a table (null removes it); returns the previous one.
const SortScanOps* sortSetScanOps(const SortScanOps* ops);
