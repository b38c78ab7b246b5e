// Index maintenance of row changes: the B-tree scan information of an index
// as its holders share it, the index update list (one BU per index that a
// change touches) and the insertion or deletion of one row's keys in every
// index of a list; and the step from one leaf entry to the next.
#pragma once
#include <cstdint>

#include "eng/bt/btfmt.h"

struct db_act;
struct Pool;

// Makes the B-tree scan information of an index from its catalog row (one
// reference): the level is read from the root page. 10105 without memory,
// 11604 for a row the tree cannot use, or the page error.
int btPrepScan(db_act* act, const OID& ixId, const ca_bt* row, BtScanInfo** out);
// Drops one reference; the information is freed with its last one.
int btReleaseScan(db_act* act, BtScanInfo* info);

// As btPrepScan for an index scan opened from the catalog row just read
// (image: its CA_BT_SIZE stored bytes, row: their decoding): the thread
// keeps the information of the last few indexes it scanned, each made from
// a row equal byte for byte to the one given, and hands out one more
// reference to it instead of making it again. The kept level is the one the
// last search corrected it to (a search corrects a stale one); with
// readRoot it is read from the root again, as btPrepScan reads it, for an
// open that must report a root it cannot read.
int btPrepIndexScan(db_act* act, const OID& ixId, const unsigned char* image, const ca_bt* row, bool readRoot,
                    BtScanInfo** out);

constexpr std::uint32_t BU_MARK = 0x42554255;   // "UBUB"
struct BU {
    std::uint32_t mark;
    BU* next;
    BtScanInfo* info;        // one counted reference
    unsigned char* keyDir;   // prebuilt leaf-key directory, or null
    std::int32_t keyLen;     // entry length that keyDir describes
    std::uint8_t lockMode;
};

// Appends a BU for an index (taking over one reference of info) to the list
// whose last element is *tail (null for an empty list, *head set then); with
// a row directory the key directory is built now, for every row passed with
// the list. An index whose id has 0x80 in its kind byte gets lock mode 0.
int btAddUpdList(db_act* act, BU** head, BU** tail, BtScanInfo* info, std::uint8_t lockMode,
                 const unsigned char* rowDir, Pool* pool);
// Whether a change of the columns marked in mask (one byte per table column,
// non-zero changed) touches the index: null touches every index.
bool btTouches(const BtScanInfo* info, const std::uint8_t* mask, int maskLen);
// Inserts (insert 1) or deletes (0) the row's key in every index of the
// list, in list order; the first failure (401, 41, 952, ...) ends the walk.
int btUpdKeys(db_act* act, BU* list, int insert, const unsigned char* rowDir, const unsigned char* rowData,
              const OID& rowOid, Pool* pool);
// Drops every BU's reference; the blocks go with their Pool.
int btFreeUpdList(db_act* act, BU* list);

// Moves a leaf position (pinned page, slot) one entry forward or backward;
// at the page's edge the neighbour leaf is taken (and the old one unpinned).
// 41 when the chain ends there (the position is unchanged), 11604 for a
// damaged neighbour.
int btStep(db_act* act, BtScanInfo* info, int flags, unsigned char** page, int* slot, int forward);
