// Searches and deletions of security-table rows by names in any of their
// columns, whatever the table's lookup index covers: the security
// statements find a group by its name alone, the memberships of a member,
// and every grant to one grantee. Names are always quoted literals of the
// condition, never part of its text.
#pragma once
#include "eng/engut/engoid.h"

struct SDCB;

// One condition: column col (1-based) equals the name (width characters,
// trailing blanks as stored).
struct ScaNameCond {
    int col;
    const char* value;
    int width;
};

// The first row of table r meeting every condition, by a table scan; 0 with
// *found 0 when there is none.
int scaFindAuthRow(SDCB* s, int r, const ScaNameCond* conds, int n, OID* oid, unsigned char* row, int* found);
// Deletes every row of table r meeting every condition.
int scaDeleteAuthRows(SDCB* s, int r, const ScaNameCond* conds, int n);
