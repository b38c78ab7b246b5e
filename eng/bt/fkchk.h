// Referential integrity kept by the engine: a child row's foreign-key value
// must be a key of the parent's unique index; a parent key may not leave its
// index while a child row refers to it; and each foreign key stays pointed at
// the child index that serves its look-ups best. Catalog rows come from the
// pages: every count and column number is checked before it drives a key.
#pragma once
#include <cstdint>

#include "eng/bt/btfmt.h"
#include "eng/ca/carow.h"

struct db_act;

// A foreign-key value (directory and data) is at most this long.
constexpr int FK_MAX_KEY = 1024;

// Where the finding form of btMakeKey reports: the consistency check passes
// one; add records a finding (code, the foreign key's id, place kind 14) and
// returns the finding writer's result.
struct FkFindingSink {
    int (*add)(db_act* act, void* ctx, int code, const OID& fkId, int placeKind);
    void* ctx;
};
constexpr int FK_PLACE_KIND = 14;

// The foreign-key value of a row (rowDir: the row's directory, whose end
// offsets apply to rowBase) over ncFk columns cols, into out (FK_MAX_KEY
// bytes). 0 built (*len its length); 1 when a column is NULL or beyond the
// row, so the row takes part in no check; 952 (not recorded) when longer
// than FK_MAX_KEY, *len then the length reached; 11604 for a damaged row.
int fkMakeKey(const std::uint8_t* cols, int ncFk, const unsigned char* rowDir, const unsigned char* rowBase,
              unsigned char* out, int* len);

// For every foreign key of the child table: the row's key must be in the
// parent index (410 with the foreign key's id). A key over 1024 bytes: 952.
// With a sink the first problem is a finding (3601, 3602, 3603) instead.
int btMakeKey(db_act* act, const ca_tb& child, const unsigned char* rowDir, const unsigned char* rowBase,
              const FkFindingSink* finding);

// Whether the index holds the key of ncFk columns: 0 present (an equal entry,
// or the nearest entry differing only after the ncFk columns), 41 absent.
int fkKeyExists(db_act* act, BtScanInfo* info, int mode, const unsigned char* keyDir, const unsigned char* keyData,
                int ncFk);

// The check before a key leaves a parent index (the row has oidSmPk set):
// 409 with the foreign key's id while a child row holds the key; a key with
// a NULL key column passes.
int fkChkDelete(db_act* act, const ca_bt& parent, const unsigned char* keyDir, const unsigned char* keyData);

// Every row of the child table whose ncFk columns cols are all non-NULL must
// have its key in the parent index: 410 otherwise.
int fkChkRows(db_act* act, const OID& childTb, const OID& parentIx, int ncFk, const std::uint8_t* cols);

// Along the chain of foreign keys of one parent index from firstFk: 409
// while any child row has a non-NULL foreign-key column.
int fkChkNoRefs(db_act* act, const OID& firstFk);

// The table's index whose leading key columns match cols (n of them) for the
// longest run; the first index reaching a count wins. Null and 0 for none.
int fkBestIndex(db_act* act, const ca_tb& tb, int n, const std::uint8_t* cols, OID* out, int* count);
// After an index of the table was created: foreign keys it serves better
// than their present child index are pointed at it (journaled).
int fkAttachIndex(db_act* act, const ca_tb& tb, const OID& ixId, const ca_bt& ix);
// After an index of the table was dropped: the foreign keys that used it
// choose again among the remaining indexes (journaled).
int fkDetachIndex(db_act* act, const ca_tb& tb, const OID& ixId);

// The walk over the live rows of a table that the checks without a
// covering index use. visit answers 0 to go on; anything else ends the walk
// and is returned. The walk answers 41 when it reaches the end.
using FkRowVisit = int (*)(db_act* act, void* ctx, const unsigned char* rowDir, const unsigned char* rowBase);
using FkWalkRowsFn = int (*)(db_act* act, const OID& table, const ca_tb& tb, FkRowVisit visit, void* ctx);
// The walk in force (the engine's own page walk until the scans install
// theirs); returns the previous one. Null restores the engine's own.
FkWalkRowsFn fkSetRowWalker(FkWalkRowsFn fn);
// The engine's own walk: every page of the table by its page-extent entries.
int fkWalkTablePages(db_act* act, const OID& table, const ca_tb& tb, FkRowVisit visit, void* ctx);
