// What the table request files share: the table row fetched for a change
// with the checks every request makes, the walk over a table's index chain,
// and the closing of the transaction's scans of a table.
#pragma once
#include <cstdint>

#include "eng/bt/btfmt.h"
#include "eng/ca/carow.h"
#include "eng/engut/engoid.h"

struct db_act;

// Offsets in the 96-byte table row.
constexpr int TB_OFF_LKLVL = 2;
constexpr int TB_OFF_FLAGS = 3;
constexpr int TB_OFF_BT = 12;
constexpr int TB_OFF_SERIAL = 24;
constexpr int TB_OFF_SERIALCOL = 28;
constexpr int TB_OFF_NCOL = 30;
constexpr int TB_OFF_RESERVE = 44;
constexpr int TB_OFF_VER = 48;
constexpr int TB_OFF_NULLMAP = 64;
// Offsets in the 64-byte index row.
constexpr int BT_OFF_NCTB = 2;
constexpr int BT_OFF_ROOT = 24;
// Bound on every walk of an index chain read from the catalog.
constexpr int DB_TAB_CHAIN_LIMIT = 65536;

// The table row pinned for a change (*row into its page, *tb decoded), after
// the checks: 1008 for another version than ver (values: the row's version
// words), 951 for an engine system table, 30015 for a row whose counts are
// out of bounds. On failure nothing stays pinned.
int dbTabFetch(db_act* act, const OID& id, const std::uint8_t ver[8], unsigned char** row, ca_tb* tb);

// The index row of the chain, decoded and checked (30015 for a row the
// index code cannot use, or one that names another table), not pinned.
int dbTabIndex(db_act* act, const OID& tbId, const OID& ixId, ca_bt* out);

// Closes and frees every open scan of the transaction over the table.
int dbTabCloseScans(db_act* act, const OID& table);

// The not-journaled mode around the release of a table's own pages (for a
// table of kind byte 0x80; catalog rows are always journaled): enter gives
// the mode to restore with leave.
std::uint8_t dbTabEnterOwnPages(db_act* act, const OID& table);
void dbTabLeaveOwnPages(db_act* act, std::uint8_t saved);

int dbTabWorst(int a, int b);
