// What the foreign-key modules share: decoded copies of the catalog rows they
// follow (each checked before its counts and columns drive anything), the
// byte offsets of the fields they rewrite in place, and the bound on every
// chain walk, so that a damaged chain ends instead of looping.
#pragma once
#include <cstdint>

#include "eng/bt/btfmt.h"
#include "eng/ca/carow.h"

struct db_act;

constexpr int FK_CHAIN_LIMIT = 65536;

// Offsets in the 72-byte foreign-key row.
constexpr int FK_OFF_FKIDX = 20;
constexpr int FK_OFF_NXFK = 36;
constexpr int FK_OFF_NXSMPK = 44;
constexpr int FK_OFF_NCFKIDX = 52;
// The first foreign key in a table row and in an index row.
constexpr int TB_OFF_FK = 56;
constexpr int BT_OFF_SMPK = 56;

// The transaction's copy of a row, decoded: 404, 602, 601 for an id that
// names no row in use; 30015 for a row whose counts or columns are out of
// their bounds.
int fkGetFk(db_act* act, const OID& id, ca_fk* out);
int fkGetBt(db_act* act, const OID& id, ca_bt* out);
int fkGetTb(db_act* act, const OID& id, ca_tb* out);

// fkBestIndex over the table's indexes leaving one out (an index being
// dropped that is still in the chain).
int fkBestIndexExcept(db_act* act, const ca_tb& tb, const OID& skip, int n, const std::uint8_t* cols, OID* out,
                      int* count);
