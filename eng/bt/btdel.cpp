#include <algorithm>

#include "eng/bt/bt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btstore.h"
#include "eng/bt/fkchk.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"

namespace {

constexpr OID NIL_OID{0, 0, 0, 0};
constexpr int PGJN = 14;
constexpr int PGSP = 15;
constexpr int PK_LEAF_ROOT = 4;

int worst(int a, int b) { return std::max(a, b); }

int relink(db_act* act, const OID& at, int field, const OID& to) {
    if (oidIsNull(at)) return 0;
    const BtStoreOps* ops = btStore();
    unsigned char* pg = nullptr;
    int rc = ops->pageGet(act, at.fno, at.pno, &pg, 2);
    if (rc != 0) return rc;
    rc = ops->smWriteOid(act, pg + field, to);
    return worst(rc, ops->pageUnpin(act, pg));
}

// Gives the right edge below a redirected entry infinite keys, so that every
// key the parent routes there finds an entry on each level down.
int btFixRightEdge(db_act* act, BtScanInfo* info, OID c, int m) {
    const BtStoreOps* ops = btStore();
    for (; m > 0; --m) {
        unsigned char* pg = nullptr;
        int rc = ops->pageGet(act, c.fno, c.pno, &pg, 3);
        if (rc != 0) return rc;
        int fsEnd = btPgFsEnd(pg);
        BtEntry e;
        if (btPgCheck(pg) != 0 || btPgLevel(pg) != m || btEntryAt(pg, fsEnd, &e) != 0 ||
            e.len - btDirEnd(e.dir, 0) < 8) {
            ops->pageUnpin(act, pg);
            return ENG_ERR2(act, ERR_PG_INV_DATA, c.fno, static_cast<std::int32_t>(c.pno));
        }
        OID child = btEntryChild(e);
        // ncBt + 1 empty columns, as the root split writes: with fewer, a
        // unique key holding a NULL would compare its row OID with the child
        // address and pass the edge.
        unsigned char inf[2 * (BT_MAX_COLS + 1) + 4 + 8];
        btMakeInfEntry(info->row.btCols, info->row.ncBt, info->row.ncBt + 1, child, inf);
        rc = ops->smDelRec(act, pg, fsEnd, 0);
        if (rc == 0) rc = ops->smInsRec(act, pg, fsEnd, inf, inf);
        rc = worst(rc, ops->pageUnpin(act, pg));
        if (rc != 0) return rc;
        c = child;
    }
    return 0;
}

// Removes the entry at level that leads to the key's page one level down.
int btDelParent(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* keyDir,
                const unsigned char* keyData, int level) {
    const BtStoreOps* ops = btStore();
    if (level > info->level) return ENG_ERR2(act, ERR_PG_INV_DATA, level, info->level);
    unsigned char* q = nullptr;
    int slot = 0;
    int rc = btFind(act, info, lockMode != 0 ? 5 : 0, keyDir, keyData, level, &q, &slot, nullptr);
    if (rc > ERR_NO_MORE_REC || q == nullptr) {
        if (q != nullptr) rc = worst(rc, ops->pageUnpin(act, q));
        return rc != 0 ? rc : ENG_ERRL(act, ERR_PG_INV_DATA);
    }
    rc = 0;
    int fsEnd = btPgFsEnd(q);
    if (slot < fsEnd) {
        rc = ENG_ERR2(act, ERR_PG_INV_DATA, leGet16(q + BTP_FNO), static_cast<std::int32_t>(leGet32(q + BTP_PNO)));
        return worst(rc, ops->pageUnpin(act, q));
    }
    if (fsEnd == BT_SLOT0) {
        if (level == info->level) {
            rc = btResetRoot(act, info, q);
            return worst(rc, ops->pageUnpin(act, q));
        }
        rc = btDelParent(act, info, lockMode, keyDir, keyData, level + 1);
    } else if (slot == fsEnd) {
        // The last entry keeps the page's high key: it takes over the child
        // of the entry before it, which is deleted instead.
        BtEntry prev;
        rc = btEntryAt(q, slot + 2, &prev);
        if (rc == 0 && prev.len - btDirEnd(prev.dir, 0) >= 8) {
            OID child = btEntryChild(prev);
            unsigned char b[8];
            oidEncode(child, b);
            rc = ops->smUpdateRec(act, q, slot, -8, 8, b);
            slot += 2;
            if (rc == 0) rc = btFixRightEdge(act, info, child, level - 1);
        } else {
            rc = ENG_ERRL(act, ERR_PG_INV_DATA);
        }
    }
    if (rc == 0) rc = ops->smDelRec(act, q, slot, 2);
    return worst(rc, ops->pageUnpin(act, q));
}

int btDelLeaf(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* keyDir,
              const unsigned char* keyData, unsigned char* p, int s) {
    const BtStoreOps* ops = btStore();
    int rc = 0;
    if (btPgFsEnd(p) == BT_SLOT0) {
        if (info->level == 0) {
            rc = btResetRoot(act, info, p);
            return worst(rc, ops->pageUnpin(act, p));
        }
        rc = btDelParent(act, info, lockMode, keyDir, keyData, 1);
        OID prev = btPgPrev(p), next = btPgNext(p);
        if (rc == 0) rc = relink(act, prev, BTP_NEXT, next);
        if (rc == 0) rc = relink(act, next, BTP_PREV, prev);
    }
    if (rc == 0) rc = ops->smDelRec(act, p, s, 2);
    return worst(rc, ops->pageUnpin(act, p));
}

}  // namespace

int btResetRoot(db_act* act, BtScanInfo* info, unsigned char* root) {
    const BtStoreOps* ops = btStore();
    int rc = ops->smJnPageImage(act, root, PGSP);
    if (rc == 0) rc = ops->jnWritePgAlloc(act, root, info->ixId, NIL_OID, NIL_OID, PK_LEAF_ROOT, 2, 1);
    if (rc == 0 && root[BTP_LEVEL] != 0) rc = ops->smWriteByte(act, root + BTP_LEVEL, 0);
    if (rc == 0) rc = ops->smWriteShort(act, root + BTP_FLAGS, static_cast<std::uint16_t>(btPgFlags(root) & ~BT_PF_NJL));
    if (rc == 0) rc = ops->smJnPageImage(act, root, PGJN);
    if (rc == 0) info->level = 0;
    return rc;
}

int btDelKey(db_act* act, BtScanInfo* info, std::uint8_t lockMode, const unsigned char* keyDir,
             const unsigned char* keyData) {
    // A key leaving a parent index must not be referred to by a child row;
    // the check runs before anything here changes.
    if (!oidIsNull(info->row.oidSmPk)) {
        int frc = fkChkDelete(act, info->row, keyDir, keyData);
        if (frc != 0) return frc;
    }
    unsigned char* p = nullptr;
    int s = 0;
    int rc = btFind(act, info, lockMode, keyDir, keyData, 0, &p, &s, nullptr);
    if (rc != 0) {
        if (p != nullptr) rc = worst(rc, btStore()->pageUnpin(act, p));
        return rc;
    }
    return btDelLeaf(act, info, lockMode, keyDir, keyData, p, s);
}
