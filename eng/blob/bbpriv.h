// What the blob module's files share among themselves.
#pragma once
#include <cstdint>

#include "eng/blob/bb.h"

struct db_act;

// Keeps the transaction's pending-frame word in step with its group
// entries and writing blocks, so the journal and the savepoints see
// whether blob frame work is pending.
void bbNotePending(db_act* act);

// The owning table check of the request's tbId/tbVer: reads its row (a
// cached copy) and compares its version stamp (1008 with the row's two
// words). With forCreate the kind byte is looked at: 0x20 gives 307, 0x80
// sets the request's not-journaled mode and *kindBits gets 0x80, anything
// else clears that mode. ts (may be null) gets the table's tablespace.
int bbCheckTable(db_act* act, bool forCreate, std::uint8_t* kindBits, OID* ts);

// Whether the request reads tolerantly.
bool bbTolerant(db_act* act);

// The larger of two result codes.
inline int bbWorst(int a, int b) { return a > b ? a : b; }
