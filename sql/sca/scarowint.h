// What the row-access files share: the session's request block, one-row
// fetches, and the larger of two results.
#pragma once
#include <algorithm>

#include "sql/sca/scareq.h"
#include "sql/sca/scarow.h"
#include "sql/sca/scasess.h"

// The session's request block and the catalog row r; nullptr when either
// is missing.
RB* scaRowSetup(SDCB* s, int r, const SysCatRow** row);

// Opens a scan of row t's table under p (through its lookup index when
// byIndex), fetches one row into row and its OID into *oid, and closes the
// scan in the same request; *found says whether a row came. The request's
// result.
int scaFetchOne(RB* rb, const SysCatRow& t, const ScaPred& p, bool byIndex, OID* oid, unsigned char* row, int* found);

// Results 0 and 41 are success.
inline bool scaOk(int rc) { return rc == 0 || rc == 41; }
inline int scaWorst(int a, int b) { return std::max(a, b); }
