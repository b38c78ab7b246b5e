/*
 * Builds, compares and resolves index entries, all of which pair a directory of end offsets with a
 * base those offsets count from. For a new leaf entry btMakeKeyDir lays out the directory and
 * total length, and btFillKey then copies the row's bytes into that layout. btMakeSepEntry and
 * btMakeInfEntry produce the entries of upper levels, whose last column is a child address. On the
 * reading side, btPgCheck must accept a page before its slots are resolved, and the directory and
 * base from btEntryAt can go straight into btCmpKey.
 */
#include "eng/bt/btkey.h"

#include <algorithm>
#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "ut/src/utcmp.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

namespace {

bool isNumber(std::uint16_t k) { return k == VK_INT || k == VK_FLT || k == VK_DEC; }

// A stored number as a value cell, so that mixed kinds compare through the
// shared comparison by value rather than through a narrower type.
void toCell(std::uint16_t kind, int len, const unsigned char* p, ValueCell* c) {
    std::memset(c, 0, sizeof *c);
    if (kind == VK_INT) {
        std::int32_t v = 0;
        // One byte is read unsigned and two bytes signed: 0xFF gives 255, 0xFFFF gives -1. Any
        // other length but 4 leaves 0.
        if (len == 1) v = p[0];
        else if (len == 2) v = static_cast<std::int16_t>(leGet16(p));
        else if (len == 4) v = static_cast<std::int32_t>(leGet32(p));
        vcSetInt(*c, v);
    } else if (kind == VK_FLT) {
        if (len == 4) {
            float f;
            std::memcpy(&f, p, 4);
            vcSetFloat(*c, f);
        } else if (len == 8) {
            double d;
            std::memcpy(&d, p, 8);
            vcSetDouble(*c, d);
        } else {
            vcSetDouble(*c, 0.0);
        }
    } else {
        c->kind = VK_DEC;
        // The cell was zeroed above, so a shorter decimal is followed by zero bytes; longer ones
        // are cut at 12.
        c->length = static_cast<std::int16_t>(std::min(len, 12));
        if (len > 0) std::memcpy(c->payload, p, static_cast<std::size_t>(std::min(len, 12)));
    }
}

}  // namespace

int btCmpCol(std::uint16_t kindA, int lenA, const unsigned char* a, std::uint16_t kindB, int lenB,
             const unsigned char* b) {
    // Callers may pass whole directory words; the mask drops the end offset in the low 12 bits.
    kindA &= VK_MASK;
    kindB &= VK_MASK;
    if (kindA == kindB) {
        if (kindA == VK_NULL || (lenA == 0 && lenB == 0)) return 0;
        return utCmpValue(kindA, static_cast<std::uint16_t>(lenA), a, static_cast<std::uint16_t>(lenB), b);
    }
    if (isNumber(kindA) && isNumber(kindB)) {
        ValueCell ca, cb;
        toCell(kindA, lenA, a, &ca);
        toCell(kindB, lenB, b, &cb);
        int r = 0;
        int rc = utCmpCells(&ca, &cb, &r);
        return rc != 0 ? rc : r;
    }
    // btMakeInfEntry depends on this order: an empty NULL has to come after values of the other
    // kinds, an empty BIN before them.
    return kindA < kindB ? -1 : 1;
}

int btCmpKey(db_act*, const unsigned char* dirA, const unsigned char* baseA, const unsigned char* dirB,
             const unsigned char* baseB, const std::uint8_t* flags, int n, int* col) {
    int na = btDirCols(dirA), nb = btDirCols(dirB);
    // Stopping at the shorter directory lets a key with fewer columns match an entry that goes on
    // with more, such as the row OID.
    int lim = std::min({n, na, nb});
    int startA = btDirEnd(dirA, 0), startB = btDirEnd(dirB, 0);
    for (int i = 1; i <= lim; ++i) {
        std::uint16_t wa = btDirWord(dirA, i), wb = btDirWord(dirB, i);
        int endA = wa & 0x0FFF, endB = wb & 0x0FFF;
        int r;
        if ((wa & VK_MASK) == VK_INT && (wb & VK_MASK) == VK_INT && endA - startA == 4 && endB - startB == 4) {
            // Two 4-byte integers, the commonest key column: the value order
            // of btCmpCol without going through the general comparison.
            const auto x = static_cast<std::int32_t>(leGet32(baseA + startA));
            const auto y = static_cast<std::int32_t>(leGet32(baseB + startB));
            // Subtracting x and y instead could overflow for values far apart.
            r = (x > y) - (x < y);
        } else {
            r = btCmpCol(wa, endA - startA, baseA + startA, wb, endB - startB, baseB + startB);
        }
        if (r != 0) {
            // Only a real order is reversed for a descending column; an error code must reach the
            // caller unchanged.
            if (r == 1 || r == -1) {
                if (flags != nullptr && (flags[i - 1] & 0x80)) r = -r;
            }
            if (col != nullptr) *col = i;
            return r;
        }
        startA = endA;
        startB = endB;
    }
    if (col != nullptr) *col = n + 1;
    return 0;
}

int btMakeKeyDir(db_act* act, const BtScanInfo* info, const unsigned char* rowDir, unsigned char* keyDir,
                 int* keyLen) {
    int ncBt = info->row.ncBt;
    int rowCols = btDirCols(rowDir);
    // Word 0, one word per key column and one for the row OID make ncBt + 2 words. Two 4-byte
    // integer columns give a directory of 8, column ends 12 and 16, and an OID end of 24, which is
    // the entry's length.
    int len = 2 * ncBt + 4;
    lePut16(keyDir, static_cast<std::uint16_t>(len));
    for (int i = 1; i <= ncBt; ++i) {
        // The low 7 bits are the table column's number, counted from 1; 0x80 is the descending
        // flag.
        int c = info->row.btCols[i - 1] & 0x7F;
        std::uint16_t w = c <= rowCols ? btDirWord(rowDir, c) : static_cast<std::uint16_t>(VK_NULL);
        if (c > rowCols || (w & VK_MASK) == VK_NULL) {
            // Ending where the column before ended makes this one empty and keeps the offsets from
            // running backwards, which btEntryAt would refuse.
            lePut16(keyDir + 2 * i, static_cast<std::uint16_t>(VK_NULL | (len & 0x0FFF)));
            continue;
        }
        int bytes = (w & 0x0FFF) - btDirEnd(rowDir, c - 1);
        if (bytes < 0) return ENG_ERR2(act, ERR_PG_INV_DATA, c, bytes);
        len += bytes;
        // The length is checked against the limit before it can wrap the 12-bit offset.
        if (len + 8 > BT_MAX_KEY) break;
        lePut16(keyDir + 2 * i, static_cast<std::uint16_t>((w & VK_MASK) | len));
    }
    // Tested again after the loop because NULL columns skip the test inside it, so a directory
    // long enough by itself is caught only here.
    if (len + 8 > BT_MAX_KEY) {
        // The full length is reported even when the scan above stopped early.
        int total = 2 * ncBt + 4 + 8;
        for (int i = 1; i <= ncBt; ++i) {
            int c = info->row.btCols[i - 1] & 0x7F;
            if (c > rowCols || (btDirWord(rowDir, c) & VK_MASK) == VK_NULL) continue;
            // Columns after the early stop were not checked for backward offsets, so a negative
            // length counts as 0.
            total += std::max(0, btDirEnd(rowDir, c) - btDirEnd(rowDir, c - 1));
        }
        if (act != nullptr && act->rb != nullptr)
            engSetMsg(act->rb, " key length is %d, maximum key length is %d", total, BT_MAX_KEY);
        *keyLen = total;
        return ENG_ERR1(act, ERR_IDX_KEY_LONG, total);
    }
    len += 8;
    lePut16(keyDir + 2 * (ncBt + 1), static_cast<std::uint16_t>(VK_OID | len));
    *keyLen = len;
    return 0;
}

// key must already start with the directory btMakeKeyDir made from this same rowDir, because the
// lengths copied come from key and the source positions from rowDir.
void btFillKey(const BtScanInfo* info, const unsigned char* rowDir, const unsigned char* rowBase,
               const OID& rowOid, unsigned char* key, int keyLen) {
    int ncBt = info->row.ncBt;
    for (int i = 1; i <= ncBt; ++i) {
        int start = btDirEnd(key, i - 1), end = btDirEnd(key, i);
        // Besides saving a copy, this skips columns the row does not have, whose numbers must not
        // be looked up in rowDir.
        if (end <= start) continue;
        int c = info->row.btCols[i - 1] & 0x7F;
        std::memcpy(key + start, rowBase + btDirEnd(rowDir, c - 1), static_cast<std::size_t>(end - start));
    }
    oidEncode(rowOid, key + keyLen - 8);
}

int btCopyRec(db_act*, unsigned char* dstData, unsigned char* dstDir, const unsigned char* srcData,
              const unsigned char* srcDir, const std::uint8_t* mask) {
    if (mask == nullptr) {
        if (srcDir == nullptr) {
            std::memcpy(dstData, srcData, 8);
            return 0;
        }
        int hl = btDirEnd(srcDir, 0);
        int n = btDirCols(srcDir);
        int end = btDirEnd(srcDir, n);
        std::memcpy(dstDir, srcDir, static_cast<std::size_t>(hl));
        // The data keeps its offsets, so dstData is the record's base, not the place of its first
        // data byte.
        if (end > hl) std::memcpy(dstData + hl, srcData + hl, static_cast<std::size_t>(end - hl));
        return 0;
    }
    // Here dstDir is input: it must already describe the destination's columns.
    int n = std::min(btDirCols(dstDir), btDirCols(srcDir));
    for (int i = 1; i <= n; ++i) {
        if (mask[i - 1] != 0) continue;
        int ds = btDirEnd(dstDir, i - 1), de = btDirEnd(dstDir, i);
        int ss = btDirEnd(srcDir, i - 1), se = btDirEnd(srcDir, i);
        // The shorter length wins: 8 source bytes into a 4-byte column copy 4, and 4 bytes into an
        // 8-byte column leave its last 4 as they were.
        int len = std::min(de - ds, se - ss);
        if (len > 0) std::memcpy(dstData + ds, srcData + ss, static_cast<std::size_t>(len));
    }
    return 0;
}

int btMakeInfEntry(const std::uint8_t* btCols, int ncBt, int k, const OID& child, unsigned char* out) {
    int hl = 2 * k + 4;
    lePut16(out, static_cast<std::uint16_t>(hl));
    for (int i = 1; i <= k; ++i) {
        // btCmpKey reverses a descending column, so the kind that sorts lowest becomes the highest
        // there. Positions past ncBt have no flag and count as ascending.
        bool desc = i <= ncBt && (btCols[i - 1] & 0x80);
        lePut16(out + 2 * i, static_cast<std::uint16_t>((desc ? VK_BIN : VK_NULL) | hl));
    }
    // The key columns hold no data, so the address follows the directory at once: k = 2 gives a
    // directory of 8 and a length of 16.
    lePut16(out + 2 * (k + 1), static_cast<std::uint16_t>(VK_BIN | (hl + 8)));
    oidEncode(child, out + hl);
    return hl + 8;
}

int btMakeSepEntry(const unsigned char* dir, const unsigned char* base, int k, const OID& child,
                   unsigned char* out, int outSize) {
    if (btDirCols(dir) < k || k < 1) return -1;
    int oldHl = btDirEnd(dir, 0), hl = 2 * k + 4;
    int dataLen = btDirEnd(dir, k) - oldHl;
    // Tested before the first write, so out is untouched when -1 is returned.
    if (dataLen < 0 || hl + dataLen + 8 > outSize) return -1;
    lePut16(out, static_cast<std::uint16_t>(hl));
    for (int i = 1; i <= k; ++i) {
        std::uint16_t w = btDirWord(dir, i);
        // Offsets move by the change in directory size. Keeping one column of an entry with an
        // 8-byte directory and a first end of 12 gives hl = 6, a new end of 12 - 8 + 6 = 10 and a
        // child address ending at 18.
        lePut16(out + 2 * i, static_cast<std::uint16_t>((w & VK_MASK) | ((w & 0x0FFF) - oldHl + hl)));
    }
    lePut16(out + 2 * (k + 1), static_cast<std::uint16_t>(VK_BIN | (hl + dataLen + 8)));
    if (dataLen > 0) std::memcpy(out + hl, base + oldHl, static_cast<std::size_t>(dataLen));
    oidEncode(child, out + hl + dataLen);
    return hl + dataLen + 8;
}

int btPgCheck(const unsigned char* pg) {
    int fsEnd = btPgFsEnd(pg), fsBeg = leGet16(pg + BTP_FSBEG);
    // The slot area grows down from BT_EMPTY_FSEND by 2 bytes an entry, so its lower limit follows
    // from BT_MAX_ENTRIES.
    if (fsEnd % 2 != 0 || fsEnd > BT_EMPTY_FSEND || fsEnd < BT_EMPTY_FSEND - 2 * BT_MAX_ENTRIES) return ERR_PG_INV_DATA;
    if (fsBeg < BT_HDR_SIZE || fsBeg > fsEnd) return ERR_PG_INV_DATA;
    return 0;
}

// btViewEntry returns the header's constant where btEntryAt returns this code, and callers must
// not see a difference.
static_assert(BT_ENTRY_BAD == ERR_PG_INV_DATA);

void btViewInit(const unsigned char* pg, BtPageView* v) {
    v->pg = pg;
    v->fsEnd = btPgFsEnd(pg);
    v->fsBeg = leGet16(pg + BTP_FSBEG);
    v->shared = false;
    // The checks btEntryAt makes of the shared header for each entry.
    const unsigned char* dir = pg + BT_HDR_SIZE;
    const int hl = leGet16(dir) & 0x0FFF;
    // An early return leaves hl, nCol and len unset and shared false; btViewEntry then passes each
    // slot to btEntryAt, so a page whose slots carry their own directories still works.
    if (BT_HDR_SIZE + hl > v->fsBeg || hl < 4 || hl % 2 != 0) return;
    const int n = hl / 2 - 1;
    int prev = hl;
    for (int i = 1; i <= n; ++i) {
        const int e = leGet16(dir + 2 * i) & 0x0FFF;
        if (e < prev) return;
        prev = e;
    }
    v->shared = true;
    v->hl = hl;
    v->nCol = n;
    v->len = prev;
}

int btEntryAt(const unsigned char* pg, int slot, BtEntry* out) {
    int fsEnd = btPgFsEnd(pg), fsBeg = leGet16(pg + BTP_FSBEG);
    if (slot % 2 != 0 || slot < fsEnd || slot > BT_SLOT0) return ERR_PG_INV_DATA;
    std::uint16_t w = leGet16(pg + slot);
    // Such a slot does not lead to an entry that can be read in place.
    if (w & (BT_SLOT_DELETED | BT_SLOT_FORWARD)) return ERR_PG_INV_DATA;
    int off = w & BT_SLOT_OFF;
    const unsigned char* dir;
    const unsigned char* base;
    int hl;
    if (w & BT_SLOT_SHARED) {
        dir = pg + BT_HDR_SIZE;
        hl = leGet16(dir) & 0x0FFF;
        if (BT_HDR_SIZE + hl > fsBeg || off < BT_HDR_SIZE + hl) return ERR_PG_INV_DATA;
        // Offsets count from the start of a record that includes its directory, but only the data
        // is stored here, so the base is set back by hl: off = 300 and hl = 6 give 294, and a
        // first column at offset 6 is read at 300.
        base = pg + off - hl;
    } else {
        // The two bytes of the directory length must lie below the free area before they are read.
        if (off < BT_HDR_SIZE || off + 2 > fsBeg) return ERR_PG_INV_DATA;
        dir = pg + off;
        hl = leGet16(dir) & 0x0FFF;
        base = dir;
        if (off + hl > fsBeg) return ERR_PG_INV_DATA;
    }
    if (hl < 4 || hl % 2 != 0) return ERR_PG_INV_DATA;
    int n = hl / 2 - 1;
    int prev = hl;
    for (int i = 1; i <= n; ++i) {
        int e = leGet16(dir + 2 * i) & 0x0FFF;
        // Since ends never decrease, the last one is the largest, and the single test after the
        // loop covers every column.
        if (e < prev) return ERR_PG_INV_DATA;
        prev = e;
    }
    // The record's last byte must lie below the free area.
    if ((base - pg) + prev > fsBeg) return ERR_PG_INV_DATA;
    out->dir = dir;
    out->base = base;
    out->nCol = n;
    out->len = prev;
    return 0;
}
