// Scans: the open cursor (db_scan) over the rows of one table, an index
// range, a thread of linked rows or a list table; its opening and closing,
// the step to the next qualifying row, the release of its pages between
// requests, and its position marks. The scan requests (open, fetch, read by
// OID, close, marks) that deliver rows into the request block are in
// scanreq.h.
#pragma once
#include <cstdint>

#include "eng/bt/btfmt.h"
#include "eng/engut/engoid.h"
#include "eng/engut/utpdeng.h"
#include "eng/pe/pe.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdblk.h"

struct db_act;
struct tran;
struct cdbBuf;
struct IttScan;
struct ScanMark;
struct ca_tb;

constexpr std::uint32_t SCAN_MARK = 0x53435343;       // "CSCS"
constexpr std::uint32_t SCAN_MARKBLK = 0x4B4D4B4D;    // "MKMK" the mark block

// Kinds.
constexpr std::int16_t SCAN_TABLE = 7;
constexpr std::int16_t SCAN_INDEX = 8;
constexpr std::int16_t SCAN_THREAD = 9;
constexpr std::int16_t SCAN_LIST = 10;

// Flags.
constexpr std::uint8_t SCF_KEEP = 0x02;      // the table's pages stay in the buffer pool
constexpr std::uint8_t SCF_DROP = 0x04;      // drop the (temporary) table at close
constexpr std::uint8_t SCF_DIRTY = 0x08;     // rows that vanished are skipped
constexpr std::uint8_t SCF_RELEASED = 0x10;  // nothing pinned
constexpr std::uint8_t SCF_START = 0x20;     // not positioned yet
constexpr std::uint8_t SCF_FORWARD = 0x40;   // index scans ascending; list scans always
constexpr std::uint8_t SCF_END = 0x80;       // every further step answers 41

constexpr int SCAN_KEY_BUF = 1024;

// Where a scan stands, without any pinned page: what survives a release
// and what a position mark takes.
struct ScanPos {
    std::uint8_t flags;
    OID cur;                 // current row
    // table scan: the page-extent walk, the page being looked at and its slot
    PS ps;
    std::uint32_t pno;
    std::int32_t slot;
    std::uint8_t stepBack;   // deliver the current slot again
    // index scan: the leaf entry handed out last and its page's change stamp
    BtStamp leafStamp;
    std::uint32_t leafPno;
    std::int16_t leafFno;
    std::int32_t leafSlot;   // slot offset on the leaf
    std::uint8_t haveLeaf;
    std::uint8_t hold;       // do not step (index and list scans)
    std::int16_t range;      // IN-list range in use
    // thread scan
    OID next;
    OID first;
    OID anchor;              // cycle detection: a record visited earlier
    std::uint32_t power;
    std::uint32_t lam;
    // list scan
    std::uint32_t lPno;
    std::int16_t lFno;
    std::int32_t lSlot;      // slot offset
    std::uint32_t lAnchorPno;
    std::int16_t lAnchorFno;
    std::uint32_t lPower;
    std::uint32_t lLam;
    std::int64_t ittRows;    // rows a temporary-table scan has handed out
};

struct db_scan {
    std::uint32_t mark;
    std::uint8_t flags;
    std::uint8_t recKind;        // handed to record fetches
    std::int16_t kind;
    db_scan* next;               // the transaction's next scan
    ScanMark* marks;             // position marks, or null
    std::int32_t scanId;
    OID table;
    std::uint8_t lockMode;       // 2, or 0 for a dirty read
    std::uint8_t oneRow;         // index scans: at most one row per range
    std::uint8_t indexOnly;      // index scans: rows are delivered from the key
    std::uint16_t tbCols;
    // Delivery: projection (one byte per column: 0 the OID, 255 computed, n
    // column n; computed columns' programs follow, 4-aligned) and widths.
    std::int16_t nCol;
    std::int16_t projLen;
    std::uint8_t* proj;          // owned
    std::uint16_t* widths;       // owned, nCol words, or null
    std::int32_t rowWidth;
    std::uint8_t maxCol;         // highest plain column of the projection
    std::uint8_t plainProj;      // a projection list without computed columns
    // The caller's predicate and the scan's copy (null: unfiltered).
    const PredBlock* pred;
    std::int32_t predSize;
    PredBlock* predCopy;
    // Pinned while positioned.
    unsigned char* page;         // data page (table, thread, list scans)
    unsigned char* extraPage;    // the new place of a moved record
    unsigned char* leaf;         // index leaf
    const unsigned char* recDir; // current record
    const unsigned char* recBase;
    const unsigned char* keyDir; // current key (index scans)
    const unsigned char* keyBase;
    cdbBuf* keptFrames[2];       // frames tagged with the scan mark
    // Evaluation.
    UtpdRowCtx rowCtx;
    Pool work;
    ScanPos pos;
    // Index scans.
    BtScanInfo* info;            // one counted reference, owned
    unsigned char* origStart;    // the predicate's start and stop keys (range 0), in predCopy
    unsigned char* origStop;
    unsigned char* startKey;     // the key to find from (also the saved restart key)
    unsigned char* stopKey;      // the bound of the range in use
    unsigned char* xStart;       // extra keys of an IN list
    unsigned char* xStop;
    std::int32_t xStartLen;
    std::int32_t xStopLen;
    std::int16_t nRanges;
    std::int16_t inCol;          // key column of the IN list
    // Thread scans.
    std::int32_t linkCol;
    OID startOid;
    // List scans.
    OID listFirst;
    IttScan* itt;
    // The table's catalog row as the opener already read it in this request,
    // or null: scanOpen reads it itself. Cleared by scanOpen.
    const ca_tb* knownTb;
};

// A scan block from the general allocator, zeroed, with its mark; 10105.
int scanAlloc(db_act* act, db_scan** out);
// Frees a closed scan block.
void scanFree(db_scan* sc);

// Readies a scan whose mark, flags (0 or SCF_DIRTY, plus SCF_KEEP, SCF_DROP,
// SCF_FORWARD as needed), lock mode, kind, table, predicate (pred, predSize),
// nCol, projection (proj, projLen) and widths are filled, with info (index
// scans: one reference, taken over), linkCol and startOid (thread scans).
// proj and widths may point at the caller's lists: they are replaced by the
// scan's own copies. Reads the table's catalog row, links the scan at the
// head of the transaction's chain (scanId = the head's + 1, or 1) and sets
// up the kind's position before its first row. On failure nothing stays
// linked and the info reference is dropped.
int scanOpen(db_act* act, db_scan* sc);
// Unlinks the scan and releases its pages, copies, key buffers and
// temporary tables; the block itself stays (scanFree).
int scanClose(db_act* act, db_scan* sc);
// The transaction's scan with that id, or null.
db_scan* scanFind(db_act* act, std::int32_t scanId);
// Closes and frees every scan of the transaction (transaction ends).
int scanCloseAll(db_act* act, tran* t);

// Moves to the next row that passes the predicate: 0 with the current OID
// (table, index, thread scans), the current record (recDir/recBase; for an
// index scan the key in keyDir/keyBase) set; 41 at the end; 1802 for a
// thread that runs in a circle; 11821 for an unknown kind; other errors of
// the page, record and predicate layers. Any status but 0 leaves the scan
// at its end.
int scanNext(db_act* act, db_scan* sc);
// Lets go of the scan's pages: mode 0 keeps the position (the next step
// moves on), 1 makes the next step deliver the current row again, 2 also
// puts the scan at its end. Nothing when nothing is pinned.
int scanUnpin(db_act* act, db_scan* sc, int mode);
inline int scanRelease(db_act* act, db_scan* sc, int mode) { return scanUnpin(act, sc, mode); }
// Copies an index scan's current key into the start-key buffer, so that the
// next step re-finds from it when the leaf has changed; 10105.
int scanSaveKey(db_act* act, db_scan* sc);
// Steps a slot offset through a chain of linked pages: forward (direction
// non-zero) toward fsEnd, then to the next page's slot 0; backward toward
// slot 0, then to the previous page's last slot. The new page is pinned
// before the old one is let go; 41 at a null link.
int scanStepSlot(db_act* act, unsigned char** page, std::int32_t* slotOff, int direction);

// Position marks: A the position at the start of the latest fetch, B the
// kept one. Init makes both the present position (10105); the others answer
// 1804 without a mark block. Restore releases the scan's pages first.
int scanMarkInit(db_act* act, db_scan* sc);
int scanMarkTake(db_act* act, db_scan* sc);
int scanMarkKeep(db_act* act, db_scan* sc);
int scanMarkRestore(db_act* act, db_scan* sc);
int scanMarkFree(db_act* act, db_scan* sc);

// The next row of the scan as a record of the listed columns (nCol of them,
// 1-based table columns, or key positions for an index scan that delivers
// from the key alone; a column the row lacks is NULL): directory and
// values in out (size bytes). When it does not fit: 952 with " maximum key
// length is %d" for a buffer of a key's size, 1905 for a larger one (a
// sorted row); 41 at the end.
int scanFetchCols(db_act* act, db_scan* sc, int nCol, const std::uint8_t* cols, unsigned char* out, int size);

// Installs the scan requests 35, 39, 41, 42, 58 into the dispatch table and
// the closing of scans at transaction ends; registers the mode-0 evaluator
// callbacks.
void scanInstall();
