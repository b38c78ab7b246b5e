// The CHECK statements: the storage engine verifies its structures for a
// table, an index, a file, a tablespace, the whole database or its catalog,
// and the SQL catalog's rows are compared with what they must agree on.
// Every problem found becomes a message (code and text) in the statement's
// queue, which the client reads with the error request; the statement ends
// with the most serious code (3002 after the first catalog difference).
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

struct TableDesc;

constexpr int EX_CHECK_FINDINGS = 64;        // findings one engine answer holds at most
constexpr int EX_CHECK_FINDING_SIZE = 28;
constexpr int EX_CHECK_TEXT = 160;           // a message text being built

// One finding of the engine's answer.
struct CheckFinding {
    std::int32_t code;
    OID a;
    OID b;
    std::uint8_t kindA;
    std::uint8_t kindB;
};
CheckFinding exDecodeFinding(const unsigned char* p);

int exCheckConsistency(SCMD* stmt, ex_t* node);
// Pushes one message per finding (object B, then ", " and object A), names
// taken from the context given or looked up in the catalog, ids in hex
// otherwise: 0, or the first non-zero answer of a push or a lookup.
int exReportCheckFindings(SCMD* stmt, const TableDesc* table, const unsigned char* fileRow,
                          const unsigned char* tsRow, const CheckFinding* findings, int count);
// The first row of a catalog table (0 SYSTABLE, 2 SYSINDEX, 3 SYSTABLESPACE,
// 4 SYSFILE, 5 SYSFOREIGNKEY) whose id column holds oid: 0 with *found.
int exFindCatalogRowByOid(SCMD* stmt, const OID& oid, unsigned char* row, int catalog, int* found);
// 16 lower-case hex digits, two per byte in storage order, and a NUL.
void exOidToHex(const OID& oid, char* text);
// Appends name up to its first blank (or its full width) to text, which
// holds EX_CHECK_TEXT bytes.
void exAppendName(char* text, const char* name, int width);
// 0 when the catalog rows agree; otherwise the first difference is pushed
// as a message and the answer is 3002.
int exCheckTableCatalog(SCMD* stmt, const TableDesc* table, const OID* indexId);
int exCheckFileCatalog(SCMD* stmt, const unsigned char* fileRow);
int exCheckTablespaceCatalog(SCMD* stmt, const unsigned char* tsRow);

void exInstallCheckStatements();
