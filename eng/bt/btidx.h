// Building an index over the rows a table holds, and the index update list
// of row changes: the key column check, the sort of every row's key into
// leaf pages, the create step that writes the index's catalog row and links
// it into its table, and the list of the table's indexes a change touches.
#pragma once
#include <cstdint>

#include "eng/bt/btfmt.h"
#include "eng/bt/btupd.h"

struct db_act;
struct Pool;

constexpr int BT_KIND_UNIQUE = 9;
constexpr int BT_KIND_PLAIN = 10;

// Checks a key column list against the table's column count and copies it
// into out (16 bytes, zero padded): 809 for a count outside 1-16 (or, with
// no list, above the table's columns: columns 1..n are taken then), 102 for
// column 0, 1902 above the table's columns, 402 for a column named twice;
// bit 0x80 (descending) is kept.
int btChkKeyCols(db_act* act, int tbCols, int nCol, const std::uint8_t* list, std::uint8_t out[BT_MAX_COLS]);

// Sorts the key of every row of the table (read through info's index when
// given, else in storage order; info's reference is consumed) into a chain
// of leaf pages of the index ixId in the tablespace ts, each page keeping
// the fill factor's reserve free. Kind 9 refuses two rows with equal keys
// (401) unless a key column is NULL. *firstLeaf is null for a table
// without rows.
int btSortKeys(db_act* act, BtScanInfo* info, const OID& tbId, const OID& ixId, const OID& ts, int ncBt,
               const std::uint8_t* btCols, int kind, OID* firstLeaf, int fill);

// Creates an index over the table's rows (request 29's work): 1008 when
// the version stamp differs, 403 for a system table outside a database
// start, the key column errors, 804 for a fill factor outside 0-100 (0 is
// 100). The new index heads the table's chain; a non-zero version stamp is
// renewed (and handed back in ver).
int btCreateIndex(db_act* act, const OID& tbId, std::uint8_t ver[8], int nCol, const std::uint8_t* list, int kind,
                  OID* ixId, int fill);

// The index update list of a row change of the table whose 96-byte catalog
// row is tbRow: every index of its chain that the change touches (all
// without a mask; with a mask of one byte per table column, those with a
// changed key column), in chain order. With a row directory each key
// directory is built now. On an error the blocks already listed stay for
// btFreeUpdList.
int btBuildUpdList(db_act* act, BU** head, std::uint8_t lockMode, const unsigned char* rowDir,
                   const std::uint8_t* mask, const unsigned char* tbRow, Pool* pool);

// Closing the connection's index scans over an index that is being dropped
// belongs to the scans; until they install theirs no such scan exists.
using BtCloseIndexScansFn = int (*)(db_act* act, const OID& ixId);
BtCloseIndexScansFn btSetIndexScanCloser(BtCloseIndexScansFn fn);
int btCloseIndexScans(db_act* act, const OID& ixId);
