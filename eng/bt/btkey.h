// Index keys: the column comparison that orders every key, sort record and
// range bound of the engine, key comparison over a key's directory, the key
// directory of a table row, record copies, the infinite high key, and the
// checked view of an entry on an index page.
//
// A key or record is a column directory (u16 words, little-endian: word 0 the
// directory length in its low 12 bits, word i the kind of column i in the top
// 4 bits and its end offset from the record base in the low 12 bits) and a
// base to which those offsets are added.
#pragma once
#include <cstdint>

#include "eng/bt/btfmt.h"

struct db_act;

// -1, 0 or 1 for two column values (kind word of each, bytes and length):
// same kind: both NULL or both empty equal, else by the kind's value order;
// INT, FLT and DEC among each other by exact numeric value; any other pair by
// kind number (BIN < CHAR < INT < FLT < OID < BLOB < DEC < NULL). A value
// that has no order (BLOB against BLOB) gives its error code, above 1.
int btCmpCol(std::uint16_t kindA, int lenA, const unsigned char* a, std::uint16_t kindB, int lenB,
             const unsigned char* b);

// Compares the first n columns of two keys, each column negated when its
// flag byte has 0x80; the first unequal column decides. A column that one of
// the directories does not have ends the comparison as equal. -1, 0, 1, or
// the column comparison's error code; with col, the number of the deciding
// column (n + 1 when all are equal).
int btCmpKey(db_act* act, const unsigned char* dirA, const unsigned char* baseA, const unsigned char* dirB,
             const unsigned char* baseB, const std::uint8_t* flags, int n, int* col = nullptr);

// Number of columns of a directory (its word 0 / 2 - 1), 0 when malformed.
inline int btDirCols(const unsigned char* dir) {
    int hl = leGet16(dir) & 0x0FFF;
    return (hl >= 2 && hl % 2 == 0) ? hl / 2 - 1 : 0;
}
inline std::uint16_t btDirWord(const unsigned char* dir, int i) { return leGet16(dir + 2 * i); }
inline int btDirEnd(const unsigned char* dir, int i) { return btDirWord(dir, i) & 0x0FFF; }

// The leaf-key directory (2 * ncBt + 4 bytes into keyDir) of a table row
// described by rowDir, and the whole entry's length. A key column that the
// row does not have, or a NULL one, becomes an empty NULL. 952 with the
// length as value when the entry passes 1024 bytes; 11604 for a row
// directory whose offsets run backwards.
int btMakeKeyDir(db_act* act, const BtScanInfo* info, const unsigned char* rowDir, unsigned char* keyDir,
                 int* keyLen);

// Fills key (a contiguous buffer of keyLen bytes that starts with keyDir)
// with the key columns of the row and the row's OID.
void btFillKey(const BtScanInfo* info, const unsigned char* rowDir, const unsigned char* rowBase,
               const OID& rowOid, unsigned char* key, int keyLen);

// Copies a record. Without a mask: the whole record (directory, then the
// data bytes from the directory's end to the last column's end), or 8 bytes
// of a forward pointer when srcDir is null. With a mask (one byte per
// column): the bytes of each column whose mask byte is 0 and whose
// destination length is positive, from its source position to its
// destination position; directories are not copied.
int btCopyRec(db_act* act, unsigned char* dstData, unsigned char* dstDir, const unsigned char* srcData,
              const unsigned char* srcDir, const std::uint8_t* mask);

// Builds a non-leaf entry with the infinite key of k columns (empty NULL for
// an ascending column, empty BIN for a descending one, empty NULL for the
// row OID position beyond the key columns) and the child address. Returns
// the entry's length (2k + 4 + 8); out needs that many bytes.
int btMakeInfEntry(const std::uint8_t* btCols, int ncBt, int k, const OID& child, unsigned char* out);

// Builds a non-leaf separator in out from the first k columns of an entry
// (directory and base) and the child address; returns its length, or -1 when
// the entry has fewer than k columns or out (outSize bytes) is too small.
int btMakeSepEntry(const unsigned char* dir, const unsigned char* base, int k, const OID& child,
                   unsigned char* out, int outSize);

// An entry of an index page as read from the page: its directory, its base,
// its column count and its length (end of the last column).
struct BtEntry {
    const unsigned char* dir;
    const unsigned char* base;
    int nCol;
    int len;
};

// Checks the header fields of an index page that every walk relies on
// (fsEnd within the slot area and even, fsBeg between the header and fsEnd).
// 0 or 11604.
int btPgCheck(const unsigned char* pg);

// Resolves the entry at slot offset slot of a checked page, with the
// page's shared header for a shared-header slot; every offset is checked
// against the page. 0, or 11604 for a slot or record that leaves the page.
int btEntryAt(const unsigned char* pg, int slot, BtEntry* out);
constexpr int BT_ENTRY_BAD = 11604;   // btEntryAt's code for a bad slot or record

// The entries of one checked page resolved one after another, as btEntryAt
// resolves them, with the page's shared header checked once instead of at
// every entry (a binary search resolves a dozen entries of the same page).
// The page must not change while the view is used.
struct BtPageView {
    const unsigned char* pg;
    int fsEnd;
    int fsBeg;
    bool shared;   // the shared header is sound: hl, nCol and len below hold
    int hl;
    int nCol;
    int len;
};
void btViewInit(const unsigned char* pg, BtPageView* v);
// As btEntryAt(v.pg, slot, out).
inline int btViewEntry(const BtPageView& v, int slot, BtEntry* out) {
    if (slot % 2 != 0 || slot < v.fsEnd || slot > BT_SLOT0) return BT_ENTRY_BAD;
    const std::uint16_t w = static_cast<std::uint16_t>(v.pg[slot] | (v.pg[slot + 1] << 8));
    if (!v.shared || (w & (BT_SLOT_SHARED | BT_SLOT_DELETED | BT_SLOT_FORWARD)) != BT_SLOT_SHARED)
        return btEntryAt(v.pg, slot, out);
    const int off = w & BT_SLOT_OFF;
    if (off < BT_HDR_SIZE + v.hl || off - v.hl + v.len > v.fsBeg) return BT_ENTRY_BAD;
    out->dir = v.pg + BT_HDR_SIZE;
    out->base = v.pg + off - v.hl;
    out->nCol = v.nCol;
    out->len = v.len;
    return 0;
}

// The child address in the last 8 bytes of a non-leaf entry.
inline OID btEntryChild(const BtEntry& e) { return oidDecode(e.base + e.len - 8); }
