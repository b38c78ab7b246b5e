/*
 * Inserts one entry into a B-tree index and splits pages on the way up when they are full.
 * btInsKey finds the leaf and hands it to btInsPg, which places the entry or calls splitPage. That
 * spreads the entries over two new pages and passes a separator to btInsPg one level up, so splits
 * can climb until btNewRoot rebuilds the root at its old address. Pins follow one rule: btInsPg
 * gives back the page it was handed, whatever the outcome. Page access, allocation and journaling
 * go through the operations of btStore().
 */
#include <algorithm>
#include <cstring>

#include "eng/bt/bt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btstore.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr OID NIL_OID{0, 0, 0, 0};
// Codes for smJnPageImage: PGJN marks images of pages just filled, PGSP the image of the old root
// taken before it is rebuilt.
constexpr int PGJN = 14;
constexpr int PGSP = 15;
// Kinds for jnWritePgAlloc. PK_INDEX has the same value as PK_LEAF but goes to a different call,
// peGetPage.
constexpr int PK_NONLEAF = 1;
constexpr int PK_NONLEAF_ROOT = 2;
constexpr int PK_LEAF = 3;
constexpr int PK_INDEX = 3;   // page kind of the allocator for index pages

// Success is 0, so taking the larger code keeps an earlier error when the unpin after it succeeds.
int worst(int a, int b) { return std::max(a, b); }

// Overwrites the last 8 bytes of an entry, where its child page's address stands.
int setChild(db_act* act, unsigned char* pg, int slot, const OID& child) {
    unsigned char b[8];
    oidEncode(child, b);
    return btStore()->smUpdateRec(act, pg, slot, -8, 8, b);
}

// Spreads the old page's entries and the new one over a and b in key order;
// a takes entries until it is just over half full. Reports where the entry
// that follows the new one ended up.
int btSplitPg(db_act* act, unsigned char* old, int slot, const unsigned char* newDir, const unsigned char* newBase,
              unsigned char* a, unsigned char* b, unsigned char** nextPg, int* nextSlot) {
    const BtStoreOps* ops = btStore();
    // The new pages are journaled whole once filled: their entries need no
    // record of their own where the store can place them without one.
    auto fill = [ops](db_act* ac, unsigned char* pg, int at, const unsigned char* dir, const unsigned char* base) {
        return ops->fillRec != nullptr ? ops->fillRec(ac, pg, dir, base) : ops->smInsRec(ac, pg, at, dir, base);
    };
    BtPageView view;
    btViewInit(old, &view);
    int total = btPgCount(old) + 1;
    unsigned char* target = a;
    int tslot = BT_SLOT0, opos = BT_SLOT0;
    bool placed = false, wantNext = false;
    *nextPg = nullptr;
    *nextSlot = 0;
    for (int i = 0; i < total; ++i) {
        // The i > 0 test and the switch at the last entry make sure that neither page stays empty:
        // with two entries in total, the first goes to a and the second to b.
        if (target == a && (btPgNbFree(a) < BT_SPLIT_FILL || i == total - 1) && i > 0) {
            target = b;
            tslot = BT_SLOT0;
        }
        int rc;
        // The new entry belongs in front of the old one at slot. opos stays put, so that old entry
        // comes next and its new place is reported; if the new entry is the last one, nextPg stays
        // null.
        if (!placed && opos == slot) {
            rc = fill(act, target, tslot, newDir, newBase);
            placed = true;
            wantNext = true;
        } else {
            BtEntry e;
            rc = btViewEntry(view, opos, &e);
            if (rc != 0) return ENG_ERR2(act, rc, leGet16(old + BTP_FNO), static_cast<std::int32_t>(leGet32(old + BTP_PNO)));
            rc = fill(act, target, tslot, e.dir, e.base);
            opos -= 2;
            if (wantNext && rc == 0) {
                *nextPg = target;
                *nextSlot = tslot;
                wantNext = false;
            }
        }
        // Running out of space on a fresh page is an internal error here, not a reason for another
        // split.
        if (rc != 0) return rc == ERR_NO_SPACE ? ENG_ERR1(act, ERR_ENG_INTNL, rc) : rc;
        tslot -= 2;
    }
    // The flags are changed before the images are journaled, so the images hold the final state.
    int rc = ops->smWriteShort(act, a + BTP_FLAGS, static_cast<std::uint16_t>(btPgFlags(a) & ~BT_PF_NJL));
    if (rc == 0) rc = ops->smWriteShort(act, b + BTP_FLAGS, static_cast<std::uint16_t>(btPgFlags(b) & ~BT_PF_NJL));
    if (rc == 0) rc = ops->smJnPageImage(act, a, PGJN);
    if (rc == 0) rc = ops->smJnPageImage(act, b, PGJN);
    return rc;
}

// Rebuilds the root in place as a non-leaf root over the two halves of a
// split, so the index's root address never changes.
int btNewRoot(db_act* act, BtScanInfo* info, unsigned char* root, const unsigned char* sep, int level,
              const OID& second) {
    const BtStoreOps* ops = btStore();
    // This wipes the old entries, so both halves must be filled and sep must lie outside the page.
    int rc = ops->jnWritePgAlloc(act, root, info->ixId, NIL_OID, NIL_OID, PK_NONLEAF_ROOT, 2, 1);
    if (rc != 0) return rc;
    rc = ops->smInsRec(act, root, BT_SLOT0, sep, sep);
    if (rc != 0) return rc;
    unsigned char inf[2 * (BT_MAX_COLS + 1) + 4 + 8];
    // The entry after the separator leads to the second half, for all keys above the separator.
    btMakeInfEntry(info->row.btCols, info->row.ncBt, info->row.ncBt + 1, second, inf);
    rc = ops->smInsRec(act, root, BT_SLOT0 - 2, inf, inf);
    if (rc == 0) rc = ops->smWriteByte(act, root + BTP_LEVEL, static_cast<std::uint8_t>(level));
    if (rc == 0) rc = ops->smWriteShort(act, root + BTP_FLAGS, static_cast<std::uint16_t>(btPgFlags(root) & ~BT_PF_NJL));
    if (rc == 0) rc = ops->smJnPageImage(act, root, PGJN);
    // Set only on success, so the caller's information follows the tree as it grows.
    if (rc == 0) info->level = static_cast<std::int16_t>(level);
    return rc;
}

int linkNeighbour(db_act* act, const OID& at, int field, const OID& to) {
    // A null address is the end of the chain, where there is no neighbour to correct.
    if (oidIsNull(at)) return 0;
    const BtStoreOps* ops = btStore();
    unsigned char* pg = nullptr;
    int rc = ops->pageGet(act, at.fno, at.pno, &pg, 2);
    if (rc != 0) return rc;
    rc = ops->smWriteOid(act, pg + field, to);
    return worst(rc, ops->pageUnpin(act, pg));
}

// The split of a full page at level: two new pages take its entries and the
// new one, a separator goes one level up, the old page is given up (or, for
// the root, rebuilt in place).
int splitPage(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* entryDir,
              const unsigned char* entryData, int level, unsigned char* old, int slot, const OID& child) {
    const BtStoreOps* ops = btStore();
    bool isRoot = (btPgFlags(old) & BT_PF_ROOT) != 0;
    // The level is stored in one byte, and a split at 255 could need a root at 256.
    if (level >= 255) return ENG_ERR1(act, ERR_ENG_INTNL, level);
    // Read now, because rebuilding the root overwrites the header these come from.
    OID oldAddr = btPgAddr(old), oldPrev = btPgPrev(old), oldNext = btPgNext(old);
    std::int16_t fa = oldAddr.fno, fb;
    std::uint32_t pa = oldAddr.pno, pb;
    int rc = ops->peGetPage(act, info->row.oidTs, info->ixId, info->tbId, lockMode, PK_INDEX, &fa, &pa);
    if (rc != 0) return rc;
    fb = fa;
    pb = pa;
    rc = ops->peGetPage(act, info->row.oidTs, info->ixId, info->tbId, lockMode, PK_INDEX, &fb, &pb);
    if (rc != 0) return rc;
    OID addrA{pa, fa, 0, 0}, addrB{pb, fb, 0, 0};
    unsigned char* a = nullptr;
    unsigned char* b = nullptr;
    rc = ops->pageGet(act, fa, pa, &a, 1);
    if (rc != 0) return rc;
    rc = ops->pageGet(act, fb, pb, &b, 1);
    if (rc != 0) return worst(rc, ops->pageUnpin(act, a));
    int kind = level == 0 ? PK_LEAF : PK_NONLEAF;
    // The two pages take the old page's place in the chain: oldPrev, a, b, oldNext. The neighbours
    // still point to the old page until the end of the split.
    rc = ops->jnWritePgAlloc(act, a, info->ixId, oldPrev, addrB, kind, 0, 1);
    if (rc == 0) rc = ops->jnWritePgAlloc(act, b, info->ixId, addrA, oldNext, kind, 0, 1);
    if (rc == 0 && level > 0) {
        rc = ops->smWriteByte(act, a + BTP_LEVEL, static_cast<std::uint8_t>(level));
        if (rc == 0) rc = ops->smWriteByte(act, b + BTP_LEVEL, static_cast<std::uint8_t>(level));
    }
    if (rc == 0 && isRoot) rc = ops->smJnPageImage(act, old, PGSP);
    unsigned char* nextPg = nullptr;
    int nextSlot = 0;
    if (rc == 0) rc = btSplitPg(act, old, slot, entryDir, entryData, a, b, &nextPg, &nextSlot);
    if (rc == 0 && level > 0) {
        // The entry after the new separator used to lead to the child that was split; it must now
        // lead to that child's second half.
        if (nextPg == nullptr) rc = ENG_ERRL(act, ERR_ENG_INTNL);
        else rc = setChild(act, nextPg, nextSlot, child);
    }
    // The separator: the first page's largest key, pointing to the first page.
    unsigned char sep[BT_MAX_KEY + 2 * 2 + 8];
    if (rc == 0) {
        BtEntry e;
        int fsEndA = btPgFsEnd(a);
        rc = btEntryAt(a, fsEndA, &e);
        if (rc != 0) rc = ENG_ERRL(act, rc);
        int k;
        if (rc == 0) {
            if (level == 0) {
                const ca_bt& row = info->row;
                // A unique index normally needs only its key columns to separate pages. Rows with
                // a NULL in the key may share it, so there the row OID is added: with one column,
                // k goes from 1 to 2.
                k = row.ncKey;
                if (caBtUnique(row)) {
                    for (int i = 1; i <= row.ncBt && i <= e.nCol; ++i)
                        if ((btDirWord(e.dir, i) & VK_MASK) == VK_NULL) k = row.ncBt + 1;
                }
            } else {
                // Leaves out the entry's last column, the child address, which btMakeSepEntry
                // replaces with addrA.
                k = e.nCol - 1;
            }
            if (btMakeSepEntry(e.dir, e.base, k, addrA, sep, sizeof sep) < 0) rc = ENG_ERRL(act, ERR_PG_INV_DATA);
        }
    }
    // Both new pages are given back before the climb, also after an error.
    rc = worst(rc, ops->pageUnpin(act, a));
    rc = worst(rc, ops->pageUnpin(act, b));
    if (rc != 0) return rc;
    if (!isRoot) {
        unsigned char* parent = nullptr;
        int pslot = 0;
        // The parent is searched for from the separator and not remembered from the way down.
        // ERR_NO_MORE_REC is the normal answer, as the separator is not there yet.
        rc = btFind(act, info, lockMode, sep, sep, level + 1, &parent, &pslot, nullptr);
        if (rc > ERR_NO_MORE_REC || parent == nullptr) {
            if (parent != nullptr) rc = worst(rc, ops->pageUnpin(act, parent));
            return rc != 0 ? rc : ENG_ERRL(act, ERR_PG_INV_DATA);
        }
        // The separator already leads to the first page; addrB goes into the entry behind it. This
        // call also gives back parent and may split it in turn.
        rc = btInsPg(act, info, lockMode, sep, sep, level + 1, parent, pslot, addrB);
    } else {
        rc = btNewRoot(act, info, old, sep, level + 1, addrB);
    }
    if (rc != 0) return rc;
    // Leaves are linked to their outer neighbours only after the level above knows both new pages.
    if (level == 0) {
        rc = linkNeighbour(act, oldPrev, BTP_NEXT, addrA);
        if (rc == 0) rc = linkNeighbour(act, oldNext, BTP_PREV, addrB);
        if (rc != 0) return rc;
    }
    if (!isRoot) {
        // The old page is marked and freed while still pinned; btInsPg, which called the split,
        // gives back the pin.
        rc = ops->smWriteOid(act, old + BTP_CREATED, OID{0xFFFFFFFFu, -1, 0xFF, 0xFF});
        if (rc == 0) rc = ops->peFreePage(act, oldAddr.fno, oldAddr.pno, 0);
    }
    return rc;
}

}  // namespace

int btInsPg(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* entryDir,
            const unsigned char* entryData, int level, unsigned char* page, int slot, const OID& child) {
    const BtStoreOps* ops = btStore();
    int rc = ops->smInsRec(act, page, slot, entryDir, entryData);
    // The insert pushed the entry formerly at slot to slot - 2. If it led to P and P was split
    // into A and B, the new entry leads to A and this one must now lead to B.
    if (rc == 0 && level > 0) rc = setChild(act, page, slot - 2, child);
    else if (rc == ERR_NO_SPACE) rc = splitPage(act, info, lockMode, entryDir, entryData, level, page, slot, child);
    return worst(rc, ops->pageUnpin(act, page));
}

int btInsKey(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* keyDir,
             const unsigned char* keyData) {
    unsigned char* pg = nullptr;
    int slot = 0;
    int rc = btFind(act, info, lockMode, keyDir, keyData, 0, &pg, &slot, nullptr);
    // Not finding the key is the good case: pg and slot say where it belongs. btInsPg takes over
    // the pin, so this path returns without an unpin of its own.
    if (rc == ERR_NO_MORE_REC && pg != nullptr) return btInsPg(act, info, lockMode, keyDir, keyData, 0, pg, slot, NIL_OID);
    // An exact match means the key is already there, which is reported with the index's id.
    if (rc == 0) rc = ENG_ERR(act, ERR_UNIQ_VIOLATE, info->ixId.fno, static_cast<std::int32_t>(info->ixId.pno), info->ixId.slo);
    else if (rc == ERR_NO_MORE_REC) rc = ENG_ERRL(act, ERR_PG_INV_DATA);
    if (pg != nullptr) rc = worst(rc, btStore()->pageUnpin(act, pg));
    return rc;
}
