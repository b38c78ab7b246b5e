// Records on pages: the column directory (RecordHeader) of a stored record,
// inserting a record into a pinned page, finding a record by its OID
// (following a moved record), reading a record's data, deleting a record, and
// the page routines that stand under them. A page read from a file is
// untrusted: every slot word, offset and length is checked against the page
// before it is followed.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;

// Insert kinds.
constexpr int SM_INS_PLAIN = 0;
constexpr int SM_INS_SON = 1;
constexpr int SM_INS_SONBLOB = 2;

constexpr int REC_MAX_LEN = 3996;            // a record (header and data) is shorter than 3997 bytes
constexpr int SM_FULL_THRESHOLD = 2005;     // below this many free bytes a page that refused a record is full
constexpr int SM_FREE_PAGE_ONLY = 2048;     // records needing this much go to free pages only

// A record found on a page.
struct SmRec {
    int slotOff;      // page offset of the slot word
    std::uint16_t word;
    int off;          // where the record's bytes lie on the page
    int hdrOff;       // the header: the record itself, 72 for a shared header, -1 for a father
    int hl;           // header length (0 for a father)
    int len;          // bytes the record occupies (before rounding): header and data, data only, or 8
    int dataLen;      // data bytes (8 for a father)
    int baseOff;      // offset to which column end offsets are added
};

// What a table's row tells the header builder.
struct SmTableDesc {
    int nCol;
    const std::uint8_t* notNullMap;   // 32 bytes read by caNotNullBit (carow.h); null = no NOT NULL column
    int serialCol;                    // 0 when the table has none
};

// Locates the record of the slot word at slotOff: 0, or 30006 when the slot
// or its record does not lie inside the page's bookkeeping (a deleted or
// chained slot included).
int smLocate(const unsigned char* page, int slotOff, SmRec* out);
// Whether a located record holds a small blob's value rather than a row:
// its slot carries the small-blob son mark (0xC000), which every path that
// writes a value record sets and keeps. A plain slot always holds a row,
// whatever its columns look like. Rows, scans and changes by scan pass
// value records over.
bool smIsSmallValue(const unsigned char* page, const SmRec& rec);
// smIsSmallValue for the record smGetRec found at slot of its pinned page
// (false for a slot that cannot be located).
bool smSlotIsSmallValue(const unsigned char* page, const unsigned char* slot);

// Checks a RecordHeader of at most avail bytes: its length word, and end
// offsets that never fall and stay within avail (when checkEnd). Gives hl
// and the last end offset.
bool smHdrValid(const unsigned char* hdr, int avail, bool checkEnd, int* hl, int* lastEnd);

// Builds the header of a record from the supplied columns' directory entries
// (kind | length, one u16 per supplied value, little-endian), the old record's
// header (or none) and the column map (one byte per table column: 0 keep the
// old column, else the 1-based supplied value). 6107 for a NULL in a NOT NULL
// column (unless skipNotNull), 1905 for a record of 3997 bytes or more.
// outHdr holds 2 + 2 x nCol bytes.
int smNewRecHdr(db_act* act, const unsigned char* srcDir, const unsigned char* oldHdr, const std::uint8_t* colMap,
                const SmTableDesc* td, unsigned char* outHdr, int* recLen, int* dataLen, int skipNotNull);
// The sum of the 12-bit lengths of n directory entries.
int smSumColLens(db_act* act, const unsigned char* dir, int n, int* sum);

// Inserts a record into a pinned page. *slot: the slot word to use (ordered
// pages: the insertion position), or null; on return the slot used. bodyOff
// (0 = none) restores a record at its old place. hdr null makes a father whose
// image is the 8-byte OID. image holds the header and data (or null: the
// caller writes the data and ends the journal record). 101 when the page has
// no room.
int smInsRec(db_act* act, unsigned char* page, unsigned char** slot, int kind, int bodyOff, int lockMode,
             const unsigned char* hdr, const unsigned char* image, const unsigned char** outHdr,
             unsigned char** outBase);
// Makes hdr the page's shared header.
int smAddShHdr(db_act* act, unsigned char* page, const unsigned char* hdr);
// Finds a record by OID and pins its page (and the father's page of a moved
// record). 1901 for a bad id (3 in a shared read), 11604 for damaged
// forwarding.
int smGetRec(db_act* act, const OID& rec, const OID& owner, std::uint8_t flag, unsigned char** fatherPage,
             unsigned char** fatherSlot, unsigned char** page, unsigned char** slot, const unsigned char** outHdr,
             unsigned char** outBase);
// The header and base of a slot of a pinned page; a father gives no header
// and its OID as base. 30006 for a bad slot.
int smOptr(db_act* act, unsigned char* page, unsigned char* slot, const unsigned char** outHdr,
           unsigned char** outBase);
// Copies length data bytes from offset (negative: from the end; length 0: to
// the end) into *buf, or points *buf into the page when it is null. *length
// gets the bytes given. 30015 for a range outside the record.
int smRdRec(db_act* act, unsigned char* page, unsigned char* slot, int offset, int* length, unsigned char** buf);
// Deletes the record of a slot; with a release mode other than 0 a page left
// empty is freed and a full page that has room again is cleared of FULL.
int smDelRec(db_act* act, unsigned char* page, unsigned char* slot, int releaseMode);
// Whether no slot of the page holds a live record.
bool smPageIsEmpty(const unsigned char* page);

// Flags of smProject: with a fixed directory, every column goes to a slot of
// its fixed width. EXPRDIR: outDir receives the computed columns' entries
// only (the result's kind and whole length, 0xF000 for NULL) and the other
// entries stay as the caller wrote them, for a caller that describes the
// row in its own words.
constexpr int SM_PROJ_FIXED2 = 2;
constexpr int SM_PROJ_FIXED4 = 4;
constexpr int SM_PROJ_EXPRDIR = 8;

// What computed columns may use beyond the image they are given: the row
// context through which the evaluator fetches the whole record when the
// image (an index key) lacks a column, and a work pool the caller keeps
// from row to row (reset, not freed). Either may be null.
struct Pool;
struct UtpdRowCtx;
struct SmProjEnv {
    UtpdRowCtx* row;
    Pool* work;
};

// Copies chosen columns of a record (hdr, base as smOptr gives them, or an
// index key's image) to *out, moving *out on and *left down (21 when the
// bytes run out; nothing moves then). proj (projLen bytes) lists per output
// column 0 for the record's OID, k for column k, 0xFF for the next computed
// column, whose compiled blocks follow the list 4-aligned (11823 for a
// missing one); none: columns 1 to nOut, each as long as it is (a NULL
// column none). fixedDir gives each output column a fixed width; outDir,
// when given, gets kind | length of each listed column. env: see SmProjEnv
// (none: computed columns see the image only, with work memory of their
// own).
int smProject(db_act* act, const std::uint16_t* fixedDir, unsigned char* outDir, unsigned char** out, int* left,
              const std::uint8_t* proj, int projLen, int nOut, const unsigned char* hdr, const unsigned char* base,
              int flags, const OID& rec, const SmProjEnv* env = nullptr);

// Creates page pno of file fno as a catalog page of the kind (0-4) owned by
// owner and fills it with empty rows; the page is returned pinned.
int smInsSysRec(db_act* act, std::int16_t fno, std::uint32_t pno, unsigned char** outPage, int kind,
                const OID& owner);
// The same for a page the caller created (pageGet PG_NEW), linked behind prev
// in its catalog's chain.
int smFormatSysPage(db_act* act, unsigned char* page, int kind, const OID& owner, const OID& prev);
