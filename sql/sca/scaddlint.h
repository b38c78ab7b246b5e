// What the DDL files of the catalog share: column-row completion, the
// constraint record's size, new descriptors and the name tests.
#pragma once
#include <cstdint>

#include "sql/sca/scadesc.h"

struct SDCB;

// A name field (18 characters) that says OID in any letter case.
bool scaIsOidName(const unsigned char* field);
// Two name fields equal, trailing blanks not significant.
bool scaSameColumnName(const unsigned char* a, const unsigned char* b);
// The SYSDOMAIN row (160 bytes) of a domain by its OID; 809 when the
// session's SYSDOMAIN row has another layout or the row is missing.
int scaReadDomainRow(SDCB* s, const OID& domain, unsigned char* row);
// The length a long-value descriptor gives (0 for none).
int scaCompiledLength(const unsigned char* lv);
// Completes a new column row of owner.table numbered order: links,
// statistics, type information, a SERIAL column's integer type, and a
// domain's type name; adds its compiled constraints' bytes to *consBytes.
int scaCompleteColumn(SDCB* s, unsigned char* row, const char* owner, const char* table, int order,
                      std::int64_t* consBytes);
// The constraint record of a descriptor of descCols columns whose compiled
// constraints have compiled bytes: 0 when there are none; 6527 beyond what
// its SMALLINT size can say.
int scaConstraintRecordSize(int descCols, std::int64_t compiled, int* size);
// A zeroed descriptor with nCol column entries in a block of its own.
int scaNewDesc(SDCB* s, int nCol, TableDesc** out);
// The descriptor's constraint record from its table row's size and its
// columns (nothing when the size is 0).
int scaBuildConstraints(SDCB* s, TableDesc* d);
// A table's pseudo column "OID", linked to its first column row.
void scaFillOidColumn(ColumnDesc* c, const char* table, const char* owner, const OID& firstColumn);
