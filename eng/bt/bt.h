// B-tree search, key insertion with page split, and key deletion. Keys are
// complete leaf entries (directory and base, as built by btMakeKeyDir and
// btFillKey). Every walk is bounded by the tree's level byte and by a
// restart limit, so a damaged page ends the request with 11604 rather than
// a loop.
#pragma once
#include <cstdint>

#include "eng/bt/btfmt.h"

struct db_act;
struct BtEntry;

// Walks from the root down to level, returning the pinned page (null when
// none is pinned; the caller unpins it) and the slot of the entry equal to
// the key in all compared columns (0), or of the entry before which it
// belongs (41). No directory and no data: the position after the last entry;
// no directory with data: the first entry. 11604 for a stale path met twice
// or a damaged page, 10433 for a failed comparison, or a page error.
int btFind(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* keyDir,
           const unsigned char* keyData, int level, unsigned char** page, int* slot, int* diffCol);
// btFind that also resolves the entry it found (0) from the page's view,
// as btEntryAt would: *found then has nCol > 0; nCol 0 when nothing was
// found or the entry could not be resolved.
int btFindEntry(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* keyDir,
                const unsigned char* keyData, int level, unsigned char** page, int* slot, int* diffCol,
                BtEntry* found);

// The search within one page over n columns with the column flags; 0 or 41
// as btFind, 10433 for a comparison result other than -1, 0, 1, 11604 for a
// damaged entry.
int btFindPg(db_act* act, const unsigned char* page, const unsigned char* keyDir, const unsigned char* keyData,
             int n, const std::uint8_t* flags, int* diffCol, int* slot);

// Adds one leaf entry; 401 when an equal entry is there.
int btInsKey(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* keyDir,
             const unsigned char* keyData);

// Inserts an entry into the pinned page found at level (unpinned here),
// splitting it when full; child is the page that takes over the entry at
// slot on a non-leaf level.
int btInsPg(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* entryDir,
            const unsigned char* entryData, int level, unsigned char* page, int slot, const OID& child);

// Removes one leaf entry; 41 when it is not there.
int btDelKey(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* keyDir,
             const unsigned char* keyData);

// Formats the pinned root as an empty leaf root in place and sets the cached level to 0.
int btResetRoot(db_act* act, BtScanInfo* info, unsigned char* root);

// Number of columns a search over this key compares: ncKey, or ncKey + 1
// in a unique index when one of the key's columns is NULL.
int btCmpCols(const BtScanInfo* info, const unsigned char* keyDir);
