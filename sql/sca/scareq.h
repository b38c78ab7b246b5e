// The engine requests of the catalog's row access: compiled conditions, the
// request block filled for one system table, and the gate through which a
// request reaches the storage engine.
#pragma once
#include <cstddef>
#include <cstdint>

#include "eng/db/dbrb.h"
#include "sql/sca/scacat.h"

// Scan kinds and directions of request 35, and the delete mode of 46.
constexpr int SCA_SCAN_TABLE = 21;
constexpr int SCA_SCAN_INDEX = 22;
constexpr int SCA_SCAN_THREAD = 23;
constexpr int SCA_ASCENDING = 6;
constexpr int SCA_PRED_SCAN = 6;
constexpr int SCA_PRED_DELETE = 7;
constexpr int SCA_RQ_FETCH = 41;
constexpr int SCA_RQ_CLOSE = 42;

// Room for the conditions of one lookup and their compiled block.
constexpr int SCA_PRED_TEXT = 256;
constexpr int SCA_PRED_ROOM = 2048;

struct ScaPred {
    alignas(8) unsigned char block[SCA_PRED_ROOM];
    std::int16_t len;
};

// Appends the condition "#col == 'value'" (op "!=" when not equal) to text,
// joined to what is there with " && ". The value is cut at its NUL or at
// width characters (8 for owners, 18 for names) and always written as one
// fixed-width quoted literal, so a name cannot change the condition around
// it. 0, or 8322 when the text has no room.
int scaAddCond(char (&text)[SCA_PRED_TEXT], int col, const char* value, int width, bool equal = true);

// Compiles text for row r: through its lookup index (start and stop keys)
// when keyed, else without key columns for a scan or delete (mode).
int scaCompile(ScaPred* p, const char* text, const SysCatRow& r, bool keyed, int mode);

// The column words of row r as the engine reads them (kind and length),
// one per column.
void scaRowWords(const SysCatRow& r, std::uint16_t (&words)[SCA_MAX_COLS]);

// Clears the arguments a previous request left in the block and names the
// table of row r.
void scaReqTable(RB* rb, const SysCatRow& r);

// Names the request and passes the block through the engine gate (ciCall);
// the request's result.
int scaReqCall(RB* rb, int code);

// Closes the scan still open in the block (nothing when there is none);
// the close's result.
int scaReqCloseScan(RB* rb);
