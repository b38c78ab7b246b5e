// Scan execution: the open, fetch and close handlers of the scan family.
// An open binds the host values and the outer rows' current values into
// the node's engine predicate, starts the engine scan and receives its
// first batch into the node's row buffer; a fetch hands the rows out one by
// one and asks the engine for more when the buffer is used up; a close ends
// the engine scan whenever one is open and gives the buffer back.
#pragma once
#include <cstdint>

#include "sql/cg/cgscan.h"
#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

int exOpenScan(SCMD* stmt, ex_t* node);
int exFetchScan(SCMD* stmt, ex_t* node);
int exCloseScan(SCMD* stmt, ex_t* node);
// exCloseScan and then exOpenScan, the same requests and answers, with the
// row buffer kept by the node between them (the re-open of EX_SCAN and
// EX_EXPSCAN).
int exReopenScan(SCMD* stmt, ex_t* node);
// Gives the scan's row buffer back to the run's spare list. A node holds no
// buffer past the run that took it, so a consumer that ends its input
// without closing it (a sort) calls this.
void exReleaseScanBuffer(SCMD* stmt, ExScan* scan);
int exOpenOidScan(SCMD* stmt, ex_t* node);
// EX_SELOBJ, EX_SELHVOBJ, EX_FETCHFIRST: buffers that are never refilled.
int exFetchBuffered(SCMD* stmt, ex_t* node);

// Evaluates the key expressions into their target-row columns.
int exEvalKeyExprs(SCMD* stmt, int count, KeyExpr** keyExprs);

// The merge join's right input: mode 0 plain, 0x1000 continue after a
// duplicate group, 0x2000 replay a group from the remembered row.
int exFetchScanMode(SCMD* stmt, ex_t* node, int mode, std::int32_t* position, unsigned char** savedRow,
                    std::int32_t* base, int groupFlag);

// The engine projection list of an expression scan: one byte per field
// (its column, 0xFF for an expression), then each expression's bound block
// at a 4-byte boundary, in memory under a mark of its own (*mark), which
// the caller releases.
int exScanFieldList(SCMD* stmt, ProjField* fields, int count, unsigned char** list, std::int32_t* length,
                    HeapCmdList** mark);

// Registers the handlers of the scan family.
void exInstallScans();
