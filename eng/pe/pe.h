// Page extents: the page-extent pages that record the owner and state of
// each page of a file, the walk over a tablespace's files and their extents,
// page allocation for an owner, finding room for a record, growing files,
// and releasing an object's pages.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;
struct SmTableDesc;

constexpr std::uint32_t PS_MARK = 0x50535053;  // "SPSP"
constexpr std::int16_t PS_KIND_ANY = 3;
constexpr std::uint32_t FILE_MAX_UNITS = 524287;
constexpr std::uint32_t FILE_GROWTH = 20;

// peFreePage operations.
constexpr int PE_OP_FREE = 0;
constexpr int PE_OP_RELEASE = 1;
constexpr int PE_OP_UNFULL = 2;
constexpr int PE_OP_FULL = 3;

// The page-space walk over a tablespace's files.
struct PS {
    std::uint32_t mark;
    std::int16_t kind;          // wanted file kind: 0 data, 1 blob, 3 any
    std::int16_t extensible;
    OID owner;
    OID ts;
    OID fileRow;                // current file row
    std::int16_t startFno;
    std::int32_t startPage;
    std::uint8_t mode;          // 0 from the first file, 1 one file, 2 from a file and page
    std::uint8_t mismatch;
    std::uint8_t state;         // 0 new, 1 walking, 2 last range
    std::int16_t curKind;
    std::int16_t curFno;
    std::int32_t curPages;
    OID nextRow;
    OID startRow;
    unsigned char* pePage;      // pinned PE page of the range
    std::int32_t group;
    std::int32_t first;
    std::int32_t last;
    std::uint8_t wrapped;       // back in the start file
    std::int32_t cursor;        // next page of the range to look at
    std::uint8_t taken;         // the page found was allocated by the look
    OID lastMatch;              // last file of the wanted kind, the one to grow
};

// Pins the page's PE page (mode as pageGet) and points at its entry.
int peGetEntry(db_act* act, std::int16_t fno, std::uint32_t pno, unsigned char** entry, int mode);
// Rewrites a whole entry under journal.
int peSetEntry(db_act* act, unsigned char* entry, std::uint32_t state, const OID& owner, std::int32_t tranId);
// Frees (0), releases for reuse (1), clears (2) or sets (3) the full bit of a page's entry.
int peFreePage(db_act* act, std::int16_t fno, std::uint32_t pno, int op);
// Allocates a free page for *owner in the tablespace, searching from
// (*fno, *pno). A new object (null owner, or kind byte 0x80) gets its OID here.
int peGetPage(db_act* act, const OID& ts, OID* owner, int count, std::int16_t* fno, std::uint32_t* pno,
              std::int16_t kind);
// Finds a page of the owner with room for the record and inserts it there,
// starting at the place *place names; *place gets the record's OID.
int peSpace(db_act* act, const OID& ts, const OID& owner, int count, OID* place, unsigned char** page,
            unsigned char** slot, int insKind, const unsigned char* hdr, const unsigned char* image,
            const unsigned char** outHdr, unsigned char** outBase);
// Grows the walk's current file and sets the walk to the new pages.
int peExtend(db_act* act, PS* ps);
// Writes the units first..first+count-1 of a new part of a data or blob file.
int peExtendData(db_act* act, std::int16_t fno, struct fc* f, std::uint32_t first, std::uint32_t count);
int peExtendBlob(db_act* act, std::int16_t fno, struct fc* f, std::uint32_t first, std::uint32_t count);
// Stores a file's page count in its catalog row and its fc.
int peSetFilePages(db_act* act, const OID& fileRow, struct fc* f, std::int32_t pages);
// Sets up a walk and steps it to its next range of entries (41 at the end).
int peGetObjRow(db_act* act, PS* ps);
int peNext(db_act* act, PS* ps);
// Looks at the entries of the current range: mode 0 free pages or the
// owner's pages that are not full, 1 free pages only, 2 every page must be
// free. *found gets the page number taken or found, -1 when none.
int peScanEntries(db_act* act, PS* ps, int count, std::int32_t* found, int mode);
// 0 when no page of the file is in use, else 1702.
int peChkFileEmpty(db_act* act, const OID& fileRow, const OID& ts);
// Frees every page of the owner.
int peFreeObject(db_act* act, const OID& owner, const OID& ts, std::int16_t kind);
// Sets the full bit of a page-extent entry (journaled).
int peSetEntryFull(db_act* act, unsigned char* entry);
// Releases a walk's pinned PE page.
void peEndWalk(db_act* act, PS* ps);
