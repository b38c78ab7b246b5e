#include <algorithm>
#include <bit>
#include <cstring>

#include "eng/bt/bt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btstore.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// A stale path is retried from the root; a tree that keeps changing under a
// single request cannot be, so the retries are bounded.
constexpr int BT_MAX_RESTARTS = 64;

// Of a page whose free-space fields btPgCheck has passed.
bool pageValid(const unsigned char* pg, const BtScanInfo* info, BtStamp parent, int level, bool isRoot) {
    if (!oidEqual(btPgOwner(pg), info->ixId)) return false;
    std::uint16_t fl = btPgFlags(pg);
    if (!(fl & BT_PF_INDEX)) return false;
    if (btPgFsEnd(pg) > BT_SLOT0 && !(fl & BT_PF_ROOT)) return false;
    if (!btStampLess(btStampGet(pg + BTP_CREATED), parent)) return false;
    // The level byte and the leaf flag must agree with the depth of the walk,
    // or a damaged link could lead the descent astray.
    if (btPgLevel(pg) != level || ((fl & BT_PF_LEAF) != 0) != (level == 0)) return false;
    if (isRoot != ((fl & BT_PF_ROOT) != 0)) return false;
    return true;
}

// A slot word as leGet16 reads it, in one load where the machine is
// little-endian (the compiler does not merge the two byte loads there).
inline unsigned slotWord(const unsigned char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    } else {
        return leGet16(p);
    }
}

}  // namespace

int btCmpCols(const BtScanInfo* info, const unsigned char* keyDir) {
    int n = info->row.ncKey;
    if (keyDir != nullptr && caBtUnique(info->row)) {
        int kc = std::min(n, btDirCols(keyDir));
        for (int i = 1; i <= kc; ++i)
            if ((btDirWord(keyDir, i) & VK_MASK) == VK_NULL) return n + 1;
    }
    return n;
}

namespace {

// btFindPg over the page's view, taken by the caller (who may resolve the
// child entry of a non-leaf page through it afterwards).
int findInPage(db_act* act, const unsigned char* page, const BtPageView& view, const unsigned char* keyDir,
               const unsigned char* keyData, int n, const std::uint8_t* flags, int* diffCol, int* slot) {
    int fsEnd = btPgFsEnd(page);
    if (keyDir == nullptr) {
        *slot = keyData == nullptr ? fsEnd : BT_SLOT0;
        return ERR_NO_MORE_REC;
    }
    bool leaf = (btPgFlags(page) & BT_PF_LEAF) != 0;
    // A first key column that is a 4-byte integer, the commonest key: each
    // probe compares it in place, and only a tie on it (or an entry whose
    // first column is not such an integer) goes through btCmpKey. The order
    // is btCmpKey's, the deciding column 1 when the first column decides.
    bool intFirst = false;
    std::int32_t firstKey = 0;
    bool firstDesc = flags != nullptr && (flags[0] & 0x80) != 0;
    if (n >= 1 && btDirCols(keyDir) >= 1) {
        const std::uint16_t w = btDirWord(keyDir, 1);
        const int start = btDirEnd(keyDir, 0);
        if ((w & VK_MASK) == VK_INT && (w & 0x0FFF) - start == 4) {
            intFirst = true;
            firstKey = static_cast<std::int32_t>(leGet32(keyData + start));
        }
    }
    // Entries that share the page's header directory all have the same
    // columns, so whether their first column is such an integer (and how
    // many columns are compared) is settled once for the page: a probe of
    // such an entry then reads its slot and its four bytes and nothing
    // else. The bounds it checks are btViewEntry's; an entry that fails
    // them, or has a directory of its own, takes the general path below.
    bool sharedInt = false;
    int sharedCols = 0;
    int lowOff = 0, highOff = -1;   // the least and greatest slot offset of a sound shared entry
    if (intFirst && view.shared) {
        lowOff = BT_HDR_SIZE + view.hl;
        highOff = view.fsBeg + view.hl - view.len;
        const unsigned char* hdr = page + BT_HDR_SIZE;
        const std::uint16_t w = btDirWord(hdr, 1);
        sharedCols = std::min(n, leaf ? view.nCol : view.nCol - 1);
        sharedInt = sharedCols >= 1 && (w & VK_MASK) == VK_INT && (w & 0x0FFF) - view.hl == 4;
    }
    int low = fsEnd, high = BT_SLOT0, diff = 1;
    // On a page whose free-space end is even every middle lies between low
    // and high, inside the slot area, so a probe needs no bounds of its own.
    // The slot word's flag bits and offset are tested in one comparison: a
    // sound shared slot, its flags masked and SHARED cleared, is its offset,
    // within [lowOff, highOff]; any flag left over puts it past 4095, hence
    // past highOff (which lies below the free-space start, and a damaged
    // page whose start says otherwise takes the loop below). The integers are
    // compared as unsigned after an xor that keeps the order (the sign bit
    // turned) or, for a descending column, reverses it as well.
    if (sharedInt && fsEnd % 2 == 0 && fsEnd == view.fsEnd && highOff >= lowOff &&
        highOff < BT_SLOT0) {
        constexpr unsigned kSlotBits = BT_SLOT_OFF | BT_SLOT_SHARED | BT_SLOT_DELETED | BT_SLOT_FORWARD;
        const unsigned span = static_cast<unsigned>(highOff - lowOff);
        const std::uint32_t flip = firstDesc ? 0x7FFFFFFFu : 0x80000000u;
        const std::uint32_t key = static_cast<std::uint32_t>(firstKey) ^ flip;
        // The probes that the first column decides, each a slot word and
        // four bytes (the deciding column is 1, which diff already holds).
        // A probe it cannot decide so (a tie that further columns decide,
        // an entry of another form or out of bounds) is left, with low and
        // high as they stand, to the loop below, which makes it again.
        while (low <= high) {
            const int middle = ((low + high) >> 1) & ~1;
            const unsigned off = (slotWord(page + middle) & kSlotBits) ^ BT_SLOT_SHARED;
            if (off - static_cast<unsigned>(lowOff) > span) break;
            const std::uint32_t x = leGet32(page + off) ^ flip;
            if (x == key) {
                if (sharedCols != 1) break;
                *slot = middle;
                return 0;
            }
            if (x > key) low = middle + 2;
            else high = middle - 2;
        }
    }
    while (low <= high) {
        int middle = (low + (high - low) / 2) & ~1;
        BtEntry e{};
        int c = 0;
        int r = 2;
        bool resolved = false;
        if (sharedInt && middle >= view.fsEnd) {
            const std::uint16_t sw = static_cast<std::uint16_t>(page[middle] | (page[middle + 1] << 8));
            const int off = sw & BT_SLOT_OFF;
            if ((sw & (BT_SLOT_SHARED | BT_SLOT_DELETED | BT_SLOT_FORWARD)) == BT_SLOT_SHARED && off >= lowOff &&
                off <= highOff) {
                const auto x = static_cast<std::int32_t>(leGet32(page + off));
                if (x != firstKey) {
                    r = x > firstKey ? 1 : -1;
                    if (firstDesc) r = -r;
                    c = 1;
                } else if (sharedCols == 1) {
                    r = 0;
                    c = 2;
                } else {
                    e.dir = page + BT_HDR_SIZE;
                    e.base = page + off - view.hl;
                    e.nCol = view.nCol;
                    e.len = view.len;
                    r = btCmpKey(act, e.dir, e.base, keyDir, keyData, flags, sharedCols, &c);
                }
                resolved = true;
            }
        }
        if (!resolved) {
            if (btViewEntry(view, middle, &e) != 0)
                return ENG_ERR2(act, ERR_PG_INV_DATA, static_cast<std::int32_t>(leGet16(page + BTP_FNO)),
                                static_cast<std::int32_t>(leGet32(page + BTP_PNO)));
            // A non-leaf entry's last column is its child address, never a key column.
            int cols = std::min(n, leaf ? e.nCol : e.nCol - 1);
            if (intFirst && cols >= 1 && btDirCols(e.dir) >= 1) {
                const std::uint16_t w = btDirWord(e.dir, 1);
                const int start = btDirEnd(e.dir, 0);
                if ((w & VK_MASK) == VK_INT && (w & 0x0FFF) - start == 4) {
                    const auto x = static_cast<std::int32_t>(leGet32(e.base + start));
                    if (x != firstKey) {
                        r = x > firstKey ? 1 : -1;
                        if (firstDesc) r = -r;
                        c = 1;
                    } else if (cols == 1) {
                        r = 0;
                        c = 2;
                    }
                }
            }
            if (r == 2) r = btCmpKey(act, e.dir, e.base, keyDir, keyData, flags, cols, &c);
        }
        if (r == 0) {
            *slot = middle;
            return 0;
        }
        if (r == -1) high = middle - 2;
        else if (r == 1) low = middle + 2;
        else return ENG_ERR(act, ERR_INV_KEY_CMP, r, btDirWord(e.dir, c), btDirWord(keyDir, c));
        diff = std::max(diff, c);
    }
    if (diffCol != nullptr) *diffCol = diff;
    *slot = high;
    return ERR_NO_MORE_REC;
}

}  // namespace

int btFindPg(db_act* act, const unsigned char* page, const unsigned char* keyDir, const unsigned char* keyData,
             int n, const std::uint8_t* flags, int* diffCol, int* slot) {
    BtPageView view;
    btViewInit(page, &view);
    return findInPage(act, page, view, keyDir, keyData, n, flags, diffCol, slot);
}

int btFind(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* keyDir,
           const unsigned char* keyData, int level, unsigned char** page, int* slot, int* diffCol) {
    return btFindEntry(act, info, lockMode, keyDir, keyData, level, page, slot, diffCol, nullptr);
}

int btFindEntry(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* keyDir,
                const unsigned char* keyData, int level, unsigned char** page, int* slot, int* diffCol,
                BtEntry* found) {
    if (found != nullptr) found->nCol = 0;
    const BtStoreOps* ops = btStore();
    *page = nullptr;
    if (ops == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    if (oidIsNull(info->row.oidRoot)) return ERR_NO_MORE_REC;
    int n = btCmpCols(info, keyDir);
    bool haveBad = false;
    BtStamp lastBad{0, 0};
    int rc = 0;
    for (int restart = 0; restart <= BT_MAX_RESTARTS; ++restart) {
        BtStamp parent = BT_STAMP_ALL_ONES;
        int cur = info->level;
        if (level > cur) return ENG_ERR2(act, ERR_ENG_INTNL, level, cur);
        OID addr = info->row.oidRoot;
        bool first = true, again = false;
        while (true) {
            int mode = (lockMode != 0 && cur > level) ? 3 : 2;
            unsigned char* pg = nullptr;
            rc = ops->pageGet(act, addr.fno, addr.pno, &pg, mode);
            if (rc != 0) return rc;
            // The free-space fields once: the page stays pinned and unchanged
            // between the two checks that read them.
            const bool sane = btPgCheck(pg) == 0;
            if (first && sane && btPgLevel(pg) != info->level) {
                info->level = static_cast<std::int16_t>(btPgLevel(pg));
                ops->pageUnpin(act, pg);
                again = true;
                break;
            }
            if (!sane || !pageValid(pg, info, parent, cur, first)) {
                BtStamp st = btStampGet(pg + BTP_STAMP);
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
            BtPageView view;
            btViewInit(pg, &view);
            rc = findInPage(act, pg, view, keyDir, keyData, n, info->colFlags, diffCol, &s);
            if (rc > ERR_NO_MORE_REC) {
                *page = pg;
                return rc;
            }
            if (cur == level) {
                if (keyDir == nullptr && keyData == nullptr) s -= 2;
                *page = pg;
                *slot = s;
                // The page is pinned and unchanged since the view was taken.
                if (found != nullptr && rc == 0 && btViewEntry(view, s, found) != 0) found->nCol = 0;
                return rc;
            }
            // The page is pinned and unchanged since the view was taken,
            // which resolves the entry as btEntryAt does.
            BtEntry e;
            if (btViewEntry(view, s, &e) != 0 || e.len - btDirEnd(e.dir, 0) < 8) {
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
