/*
 * Turns a chain of leaves into a tree by repeated passes. Each pass walks one level from left to
 * right and appends, for every page, an entry with that page's separator and address to a growing
 * chain of parents. The parents then become the input of the next pass, until a level has a single
 * page, which is made the root. All page access goes through the installed store table, and pages
 * are held by pins while they are read or filled.
 */
#include "eng/bt/btload.h"

#include <algorithm>

#include "eng/bt/btkey.h"
#include "eng/bt/btstore.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"

namespace {

constexpr OID NIL_OID{0, 0, 0, 0};
constexpr int PK_NONLEAF = 1;
constexpr int PK_LEAF_ROOT = 4;
constexpr int PK_INDEX = 3;
// A chain longer than any file can hold pages is a damaged chain.
constexpr std::uint32_t BT_MAX_CHAIN = 1u << 24;

// Keeps an earlier error when the unpin that follows returns 0.
int worst(int a, int b) { return std::max(a, b); }

// A leaf key with a NULL is told apart from its equals only by its row OID,
// so its separator keeps that column whatever the index's compared count.
int sepCols(const BtEntry& e, int k, int ncBt) {
    if (k > ncBt) return k;
    // With two key columns and k = 2, an entry whose first column is NULL gets 3 separator
    // columns, while one without a NULL keeps 2.
    for (int i = 1; i <= ncBt && i <= e.nCol; ++i)
        if ((btDirWord(e.dir, i) & 0xF000) == 0xF000) return ncBt + 1;
    return k;
}

// The parent level being filled during one pass. The pointers refer to btLoad's arguments; first
// keeps the leftmost page, where the next pass starts.
struct Level {
    const OID* ts;
    const OID* ixId;
    const OID* tbId;
    int height;
    unsigned char* page = nullptr;   // current parent page, pinned
    OID first{};
};

int newParent(db_act* act, Level* lv) {
    const BtStoreOps* ops = btStore();
    std::int16_t fno = 0;
    std::uint32_t pno = 0;
    OID prev = NIL_OID;
    // fno and pno go in with the address of the last parent, or zeros for the first, and come back
    // as the new page.
    if (lv->page != nullptr) {
        prev = btPgAddr(lv->page);
        fno = prev.fno;
        pno = prev.pno;
    }
    int rc = ops->peGetPage(act, *lv->ts, *lv->ixId, *lv->tbId, 0, PK_INDEX, &fno, &pno);
    // On this return and the next lv->page is still the old parent with its pin, so btLoad's
    // closing unpin stays right.
    if (rc != 0) return rc;
    unsigned char* pg = nullptr;
    rc = ops->pageGet(act, fno, pno, &pg, 1);
    if (rc != 0) return rc;
    OID addr{pno, fno, 0, 0};
    rc = ops->jnWritePgAlloc(act, pg, *lv->ixId, prev, NIL_OID, PK_NONLEAF, 0, 1);
    if (rc == 0) rc = ops->smWriteByte(act, pg + BTP_LEVEL, static_cast<std::uint8_t>(lv->height));
    // The old parent is linked forward only after the new page has been formatted, then gives up
    // its pin.
    if (rc == 0 && lv->page != nullptr) rc = ops->smWriteOid(act, lv->page + BTP_NEXT, addr);
    if (lv->page != nullptr) rc = worst(rc, ops->pageUnpin(act, lv->page));
    // The new page is taken over even on an error, since its pin must be released by whoever
    // unpins lv->page.
    lv->page = pg;
    if (oidIsNull(lv->first)) lv->first = addr;
    return rc;
}

int addEntry(db_act* act, Level* lv, const unsigned char* entry, int len, int reserve) {
    const BtStoreOps* ops = btStore();
    // Records take an even size of at least 8 bytes, plus 2 for the slot: a 21-byte entry needs
    // 24.
    int need = std::max(8, (len + 1) & ~1) + 2;
    // Without this exception a large reserve could give every parent a single child, and the
    // levels would stop getting shorter.
    bool fewer = btPgCount(lv->page) < 2;
    int rc = 0;
    if (!fewer && btPgNbFree(lv->page) - need < reserve) rc = newParent(act, lv);
    if (rc != 0) return rc;
    // Slots grow downwards, so the position below the lowest one appends. Entries arrive in key
    // order, which keeps the page sorted.
    rc = ops->smInsRec(act, lv->page, btPgFsEnd(lv->page) - 2, entry, entry);
    // A page with one entry skips the reserve check and may still be full. An empty page is not
    // retried, as a fresh one would refuse the entry too.
    if (rc == ERR_NO_SPACE && btPgCount(lv->page) > 0) {
        rc = newParent(act, lv);
        if (rc == 0) rc = ops->smInsRec(act, lv->page, btPgFsEnd(lv->page) - 2, entry, entry);
    }
    return rc;
}

}  // namespace

int btLoad(db_act* act, const OID& tbId, const OID& ixId, const OID& ts, int k, const std::uint8_t* btCols,
           int ncBt, const OID& firstLeaf, OID* root, int fill) {
    const BtStoreOps* ops = btStore();
    if (ops == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    *root = NIL_OID;
    if (fill < 1 || fill > 100) fill = 100;
    // A fill of 75 keeps a quarter of BT_PAGE_FREE unused, rounded down; 100 keeps nothing.
    int reserve = (100 - fill) * BT_PAGE_FREE / 100;
    if (oidIsNull(firstLeaf)) {
        std::int16_t fno = 0;
        std::uint32_t pno = 0;
        int rc = ops->peGetPage(act, ts, ixId, tbId, 0, PK_INDEX, &fno, &pno);
        if (rc != 0) return rc;
        unsigned char* pg = nullptr;
        rc = ops->pageGet(act, fno, pno, &pg, 1);
        if (rc != 0) return rc;
        rc = ops->jnWritePgAlloc(act, pg, ixId, NIL_OID, NIL_OID, PK_LEAF_ROOT, 0, 1);
        rc = worst(rc, ops->pageUnpin(act, pg));
        if (rc == 0) *root = OID{pno, fno, 0, 0};
        return rc;
    }
    OID levelFirst = firstLeaf;
    int height = 0;
    unsigned char buf[2 * (BT_MAX_COLS + 2) + 4 + BT_MAX_KEY + 8];
    while (true) {
        unsigned char* pg = nullptr;
        int rc = ops->pageGet(act, levelFirst.fno, levelFirst.pno, &pg, 2);
        if (rc != 0) return rc;
        bool more = !oidIsNull(btPgNext(pg));
        if (!more) {
            // The top page becomes the root.
            rc = ops->smWriteShort(act, pg + BTP_FLAGS, static_cast<std::uint16_t>(btPgFlags(pg) | BT_PF_ROOT));
            if (rc == 0 && btPgLevel(pg) != height)
                rc = ops->smWriteByte(act, pg + BTP_LEVEL, static_cast<std::uint8_t>(height));
            rc = worst(rc, ops->pageUnpin(act, pg));
            if (rc == 0) *root = levelFirst;
            return rc;
        }
        // The level is stored in one byte, so height + 1 must fit there.
        if (height >= 254) return worst(ENG_ERRL(act, ERR_PG_INV_DATA), ops->pageUnpin(act, pg));
        Level lv{&ts, &ixId, &tbId, height + 1};
        rc = newParent(act, &lv);
        OID prevAddr = NIL_OID;
        std::uint32_t walked = 0;
        while (rc == 0 && pg != nullptr) {
            OID addr = btPgAddr(pg), next = btPgNext(pg);
            // Leaf back links are put right during the walk; higher levels got theirs in
            // newParent.
            if (height == 0 && !oidEqual(btPgPrev(pg), prevAddr)) rc = ops->smWriteOid(act, pg + BTP_PREV, prevAddr);
            BtEntry e;
            // The lowest slot holds the page's greatest key, which becomes its separator. An empty
            // page has none and counts as damage, and the walk counter ends a chain that loops.
            if (rc == 0 && (btPgCheck(pg) != 0 || btPgFsEnd(pg) > BT_SLOT0 || btEntryAt(pg, btPgFsEnd(pg), &e) != 0 ||
                            ++walked > BT_MAX_CHAIN))
                rc = ENG_ERR2(act, ERR_PG_INV_DATA, addr.fno, static_cast<std::int32_t>(addr.pno));
            int len = 0;
            if (rc == 0) {
                // The last leaf gets an infinite entry, so a search key above all others still
                // finds a child. Higher levels take over the last entry of the page below without
                // its final column, which carries that infinite entry up the right edge.
                if (height == 0 && oidIsNull(next)) len = btMakeInfEntry(btCols, ncBt, k, addr, buf);
                else len = btMakeSepEntry(e.dir, e.base, height == 0 ? sepCols(e, k, ncBt) : e.nCol - 1, addr, buf,
                                          sizeof buf);
                if (len < 0) rc = ENG_ERR2(act, ERR_PG_INV_DATA, addr.fno, static_cast<std::int32_t>(addr.pno));
            }
            if (rc == 0) rc = addEntry(act, &lv, buf, len, reserve);
            // The address of the next page was saved above, so this page can be released before
            // the next is fetched.
            rc = worst(rc, ops->pageUnpin(act, pg));
            pg = nullptr;
            prevAddr = addr;
            if (rc == 0 && !oidIsNull(next)) rc = ops->pageGet(act, next.fno, next.pno, &pg, 2);
        }
        if (lv.page != nullptr) rc = worst(rc, ops->pageUnpin(act, lv.page));
        if (rc != 0) return rc;
        // The parents just written are the children of the next pass.
        levelFirst = lv.first;
        ++height;
    }
}
