/*
 * Walks an index from its root to the leaf where a key is or belongs, keeping one page pinned at a
 * time. btInsFind fetches a page, has pageValid test it against what the parent led it to expect,
 * and lets btInsFindPg choose a slot by binary search; the child address in that slot's entry
 * names the next page. A parent is unpinned before its child is fetched, so the child may change
 * in between, and a failed test therefore starts the walk again at the root. The root's level is
 * remembered in BtScanInfo and corrected there when the page shows another.
 */
#include "eng/bt/btinsfind.h"

#include <algorithm>

#include "eng/bt/bt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btstore.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// As many restarts as btFind allows.
constexpr int BT_MAX_RESTARTS = 64;

// btFind's test of a page reached through its parent.
bool pageValid(const unsigned char* pg, const BtScanInfo* info, BtStamp parent, int level, bool isRoot) {
    if (btPgCheck(pg) != 0) return false;
    if (!oidEqual(btPgOwner(pg), info->ixId)) return false;
    std::uint16_t fl = btPgFlags(pg);
    if (!(fl & BT_PF_INDEX)) return false;
    // Only a root may be without entries; fsEnd then lies above BT_SLOT0, the highest slot.
    if (btPgFsEnd(pg) > BT_SLOT0 && !(fl & BT_PF_ROOT)) return false;
    // The page must have been created before the stamp its parent carried when the address was
    // read; a later creation means the address may since have been put to another use.
    if (!btStampLess(btStampGet(pg + BTP_CREATED), parent)) return false;
    if (btPgLevel(pg) != level || ((fl & BT_PF_LEAF) != 0) != (level == 0)) return false;
    if (isRoot != ((fl & BT_PF_ROOT) != 0)) return false;
    return true;
}

// start is the end offset of the column before: with a 6-byte directory, a first word ending at 10
// gives 10 - 6 = 4.
bool int4(std::uint16_t w, int start) { return (w & VK_MASK) == VK_INT && (w & 0x0FFF) - start == 4; }

int badPage(db_act* act, const unsigned char* page) {
    return ENG_ERR2(act, ERR_PG_INV_DATA, static_cast<std::int32_t>(leGet16(page + BTP_FNO)),
                    static_cast<std::int32_t>(leGet32(page + BTP_PNO)));
}

}  // namespace

int btInsFindPg(db_act* act, const unsigned char* page, const unsigned char* keyDir, const unsigned char* keyData,
                int n, const std::uint8_t* flags, int* slot) {
    if (keyDir == nullptr || n < 1 || btDirCols(keyDir) < 1 || !int4(btDirWord(keyDir, 1), btDirEnd(keyDir, 0)))
        return btFindPg(act, page, keyDir, keyData, n, flags, nullptr, slot);
    const std::int32_t key = static_cast<std::int32_t>(leGet32(keyData + btDirEnd(keyDir, 0)));
    const bool desc = flags != nullptr && (flags[0] & 0x80) != 0;
    const bool leaf = (btPgFlags(page) & BT_PF_LEAF) != 0;
    BtPageView view;
    btViewInit(page, &view);
    // Entries of the shared header: how many columns they compare, and
    // whether their first is a 4-byte integer, the same for all of them.
    const unsigned char* sh = page + BT_HDR_SIZE;
    int shCols = 0;
    bool shInt = false;
    if (view.shared) {
        // The last column of a non-leaf entry is the child address and must not take part in the
        // comparison.
        shCols = std::min(n, leaf ? view.nCol : view.nCol - 1);
        shInt = shCols >= 1 && int4(btDirWord(sh, 1), view.hl);
    }
    // Slots run downwards from BT_SLOT0 in key order, so a greater entry has a lower slot offset.
    // An entry below the key therefore moves high, and one above it moves low.
    int low = view.fsEnd, high = BT_SLOT0;
    while (low <= high) {
        // Slots are 2 bytes wide and the halved distance can be odd: 100 and 102 give 101, which
        // the mask turns into 100.
        const int middle = (low + (high - low) / 2) & ~1;
        const std::uint16_t w = static_cast<std::uint16_t>(page[middle] | (page[middle + 1] << 8));
        // 2 marks a comparison not yet decided, since results are -1, 0 or 1.
        int r = 2, c = 0;
        if (shInt && (w & (BT_SLOT_SHARED | BT_SLOT_DELETED | BT_SLOT_FORWARD)) == BT_SLOT_SHARED) {
            const int off = w & BT_SLOT_OFF;
            // For a shared-header slot, off is where the column data begins, so the first integer
            // is read at off itself; this bound must hold before that read.
            if (off < BT_HDR_SIZE + view.hl || off - view.hl + view.len > view.fsBeg) return badPage(act, page);
            const auto x = static_cast<std::int32_t>(leGet32(page + off));
            if (x != key) {
                r = x > key ? 1 : -1;
                if (desc) r = -r;
            } else if (shCols == 1) {
                r = 0;
            } else {
                // The first columns are equal, so the later ones decide.
                r = btCmpKey(act, sh, page + off - view.hl, keyDir, keyData, flags, shCols, &c);
            }
        } else {
            BtEntry e;
            if (btViewEntry(view, middle, &e) != 0) return badPage(act, page);
            const int cols = std::min(n, leaf ? e.nCol : e.nCol - 1);
            if (cols >= 1 && btDirCols(e.dir) >= 1 && int4(btDirWord(e.dir, 1), btDirEnd(e.dir, 0))) {
                const auto x = static_cast<std::int32_t>(leGet32(e.base + btDirEnd(e.dir, 0)));
                if (x != key) {
                    r = x > key ? 1 : -1;
                    if (desc) r = -r;
                } else if (cols == 1) {
                    r = 0;
                }
            }
            if (r == 2) r = btCmpKey(act, e.dir, e.base, keyDir, keyData, flags, cols, &c);
            if (r != 0 && r != 1 && r != -1)
                return ENG_ERR(act, ERR_INV_KEY_CMP, r, btDirWord(e.dir, c), btDirWord(keyDir, c));
        }
        if (r == 0) {
            *slot = middle;
            return 0;
        }
        if (r == -1) high = middle - 2;
        else if (r == 1) low = middle + 2;
        else return ENG_ERR(act, ERR_INV_KEY_CMP, r, btDirWord(sh, c), btDirWord(keyDir, c));
    }
    *slot = high;
    // Entries above high in offset are all smaller than the key, so high is the slot of the first
    // greater entry, or fsEnd - 2 when there is none.
    return ERR_NO_MORE_REC;
}

int btInsFind(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* keyDir,
              const unsigned char* keyData, unsigned char** page, int* slot) {
    const BtStoreOps* ops = btStore();
    *page = nullptr;
    if (ops == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    if (oidIsNull(info->row.oidRoot)) return ERR_NO_MORE_REC;
    const int n = btCmpCols(info, keyDir);
    bool haveBad = false;
    BtStamp lastBad{0, 0};
    for (int restart = 0; restart <= BT_MAX_RESTARTS; ++restart) {
        BtStamp parent = BT_STAMP_ALL_ONES;
        int cur = info->level;
        OID addr = info->row.oidRoot;
        bool first = true, again = false;
        while (true) {
            // The mode depends on cur, so a wrong remembered root level would also fetch the root
            // in the wrong mode; hence the restart below once the level is corrected.
            const int mode = (lockMode != 0 && cur > 0) ? 3 : 2;
            unsigned char* pg = nullptr;
            int rc = ops->pageGet(act, addr.fno, addr.pno, &pg, mode);
            if (rc != 0) return rc;
            if (first && btPgCheck(pg) == 0 && btPgLevel(pg) != info->level) {
                info->level = static_cast<std::int16_t>(btPgLevel(pg));
                ops->pageUnpin(act, pg);
                again = true;
                break;
            }
            if (!pageValid(pg, info, parent, cur, first)) {
                BtStamp st = btStampGet(pg + BTP_STAMP);
                // The same stamp on two successive failures means the page did not change between
                // the walks, so another restart would not help.
                if (haveBad && btStampEqual(st, lastBad)) {
                    ops->pageUnpin(act, pg);
                    return ENG_ERR2(act, ERR_PG_INV_DATA, addr.fno, static_cast<std::int32_t>(addr.pno));
                }
                haveBad = true;
                lastBad = st;
                ops->pageUnpin(act, pg);
                again = true;
                break;
            }
            first = false;
            parent = btStampGet(pg + BTP_STAMP);
            int s = 0;
            rc = btInsFindPg(act, pg, keyDir, keyData, n, info->colFlags, &s);
            // 0 and ERR_NO_MORE_REC both leave a usable slot; a higher code ends the walk with the
            // page still pinned for the caller.
            if (rc > ERR_NO_MORE_REC) {
                *page = pg;
                return rc;
            }
            if (cur == 0) {
                if (keyDir == nullptr && keyData == nullptr) s -= 2;
                *page = pg;
                *slot = s;
                return rc;
            }
            BtEntry e;
            // A key above every separator gives a slot below fsEnd, which btEntryAt refuses. The
            // data must also hold the 8 bytes btEntryChild reads.
            if (btEntryAt(pg, s, &e) != 0 || e.len - btDirEnd(e.dir, 0) < 8) {
                ops->pageUnpin(act, pg);
                return ENG_ERR2(act, ERR_PG_INV_DATA, addr.fno, static_cast<std::int32_t>(addr.pno));
            }
            addr = btEntryChild(e);
            ops->pageUnpin(act, pg);
            --cur;
        }
        if (!again) break;
    }
    return ENG_ERR2(act, ERR_PG_INV_DATA, info->row.oidRoot.fno, static_cast<std::int32_t>(info->row.oidRoot.pno));
}
