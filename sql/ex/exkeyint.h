// What the executors of the index, key, storage, function, synonym and
// domain statements share: recording a result on the statement (the text a
// called routine left in the session's error record comes along), the
// privilege checks with security on, and the walk of a catalog chain.
#pragma once
#include <cstdint>
#include <vector>

#include "eng/engut/engoid.h"
#include "sql/lx/lxsess.h"

namespace exkey {

// Clears the session's error text, so that only a text written for this
// statement is copied onto it.
void begin(SCMD* st);
// Records rc (0 passes) on the statement with the session's text and
// answers it.
int record(SCMD* st, int rc, int line, const char* source);
// A privilege of the table-less kinds (DBA, RESOURCE); 0 with security
// off.
int checkUser(SCMD* st, int kind);
// The 8-character field names SYSTEM exactly.
bool isSystem(const char* owner8);
// NUL-terminated copy of an n-byte field without its trailing blanks.
void fieldText(const char* field, int n, char* out);

// Walks the chain of system table r that starts at head through its link
// column, reading row after row by OID, until match accepts one: 0 with
// its OID, row and the OID of the row before it (null for the head); 41
// when the chain ends first; 809 for a chain longer than a catalog can be.
using ChainMatch = bool (*)(const unsigned char* row, const void* arg);
int findInChain(SDCB* s, int r, int linkCol, const OID& head, ChainMatch match, const void* arg, OID* at,
                unsigned char* row, OID* before);

// One row of a selection: its OID and image.
struct SelectedRow {
    OID oid;
    std::vector<unsigned char> row;
};
// Every row of system table r that the condition text selects, by a table
// scan fetched in batches until the scan ends; at most limit rows (6104
// beyond). The scan is closed before the rows are handed back, so that the
// caller may change them.
int selectRows(SDCB* s, int r, const char* text, int limit, std::vector<SelectedRow>* out);
// The same with a condition already compiled (pred null and predLength 0:
// every row).
int selectCompiled(SDCB* s, int r, const void* pred, int predLength, int limit, std::vector<SelectedRow>* out);

}  // namespace exkey
