// Scan-family executor nodes and their generator: one source of a query
// block read by the storage engine as a table scan or an index scan
// (EX_SCAN), or the row of a given OID (EX_SELOBJ with a constant,
// EX_SELHVOBJ with a host variable). The same layout carries the expression
// scan, the first-row scan of an ordered index (EX_FETCHFIRST), the result
// set and the temporary table. The executor's side is sql/ex/exscan.
#pragma once
#include <cstdint>

#include "eng/db/dbrb.h"
#include "sql/cg/cgmap.h"
#include "sql/cg/cgproj.h"
#include "sql/cg/exnode.h"
#include "sql/ex/expbind.h"
#include "sql/sv/svci.h"
#include "ut/src/utpdblk.h"

struct on_t;
struct pl_t;
struct qn_t;
struct RowBuffer;

// Engine scan types and orders.
constexpr std::uint16_t EX_SCAN_TABLE = 21;
constexpr std::uint16_t EX_SCAN_INDEX = 22;
constexpr std::uint16_t EX_SCAN_CLOSE_BITS = 0xF000;   // the merge join's right input
constexpr std::int16_t EX_ORDER_ASC = 6;
constexpr std::int16_t EX_ORDER_DSC = 7;

// How a scan's rows reach its parent.
enum ExFetchType : std::int16_t {
    EX_PREFETCH = 1,     // read ahead into the node's row buffer
    EX_FETCHONE = 2,     // one row (the first of an ordered index)
    EX_NOFETCH = 3,      // no buffer: a parent reads the engine scan itself
    EX_FIRSTONLY = 4,    // the first row only, none when there is none (DISTINCT of constants)
};

// A key operand that is an expression: evaluated at every open into column
// `column` of the target row (source 0), which the key refers to.
struct KeyExpr {
    std::uint8_t source;       // always 0
    std::uint8_t column;
    PredBlock* program;
};

struct ExScan : ex_t {
    std::int16_t nProj;
    std::uint8_t* proj;        // nProj (query source, column) pairs in delivery order; null when none
    RowBuffer* rowBuf;         // run time
    std::int16_t src;          // run-time source number
    std::uint16_t scanTyp;     // 21 or 22, OR-ed with the query flags and the close bits
    std::uint32_t scanId;      // run time: 0 when no engine scan is open
    CiTableId tid;
    void* pred;                // PredBlock ("DPDP"), or the OidHostRef ("DODO") of the OID scans
    ex_t* complexpred;         // EX_SUBQ with the conditions that hold subqueries, or null
    std::int16_t fetchTyp;     // ExFetchType
    std::int16_t endSt;        // run time: 0, 41 at the engine's end, or its error
    ProjField* prjFld;         // EX_EXPSCAN, EX_RSET, EX_TEMP
    std::int16_t nPrjFld;
    std::int16_t oidFetch;     // 1: the engine delivers each row's OID beside it (row ids)
    std::int16_t order;        // 6, 7, 0 unspecified
    std::int16_t fillSt;       // EX_RSET, EX_TEMP: the fill's carry flag
    OID btid;                  // the index of an index scan; zero for a table scan
    ex_t* exKid;               // input of EX_RSET and EX_TEMP
    std::int16_t nKeyExpr;
    KeyExpr** keyExpr;
    void* cnstr;               // EX_RSET, EX_TEMP: the constraint set
};

// The scan node of a SCAN plan; scanned holds the query sources already
// generated in this block and receives the plan's source. Errors raise.
void cgScan(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* scanned, ex_t** out);

// The table, the index, the engine scan type and the order of the plan's
// scanned source into n (no query flags).
void cgScanTarget(SCMD* stmt, on_t* on, pl_t* plan, ExScan* n);

// Appends to pairs (room for 252) every column of query source qsource that
// expr references and seen does not hold yet, marks it in seen and maps it
// to (rtSource, its 1-based place). The 253rd raises 6533.
void cgCollectColumns(SCMD* stmt, ProjectionMap* map, qn_t* expr, int qsource, BitSet* seen, std::uint8_t* pairs,
                      int* count, int rtSource);

constexpr int CG_MAX_PROJ = 252;
