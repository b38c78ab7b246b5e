// The sort's page writer: sorted records appended to a forward chain of
// output pages (list pages of a result table, or the leaf pages of an index
// being built), each page keeping a reserve free for later inserts.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;

struct SortOut {
    OID ts;                  // tablespace that receives the pages
    OID owner;               // the output object (result table or index)
    OID table;               // the table the pages are allocated for
    int kind;                // page allocation kind: 3 index leaves, 5 list pages
    int reserve;             // bytes kept free on every page
    OID first;               // first output page, null before the first record
    unsigned char* cur;      // pinned current output page, or null
    std::int32_t pages;      // pages written
};

// Reserve of a fill percentage: (100 - fill) * 4010 / 100 bytes.
inline int sortPageReserve(int fill) { return (100 - fill) * 4010 / 100; }

void sortOutInit(SortOut* out, const OID& ts, const OID& owner, const OID& table, int kind, int fill);
// Appends one record (directory at rec, its own base) to the current page
// while that page keeps the reserve (a page without records always takes
// one), else to a new page linked from the previous one.
int sortAppendOutput(db_act* act, SortOut* out, const unsigned char* rec);
// Unpins the current page.
int sortOutClose(db_act* act, SortOut* out);
