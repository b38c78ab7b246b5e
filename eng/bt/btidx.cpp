/*
 * Builds an index over the rows a table already holds, and collects the indexes that a row change
 * touches. The create step checks the table's version and key columns, reserves a catalog row,
 * sorts the keys into leaf pages, loads the tree above them, and only then writes the catalog row
 * and links it at the head of the table's chain. The update list walks that same chain from the
 * table row. Cleanup runs after failures too, and its code is merged with the earlier one.
 */
#include "eng/bt/btidx.h"

#include <algorithm>
#include <cstring>

#include "eng/bt/btload.h"
#include "eng/bt/fkchk.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engtime.h"
#include "eng/page/pghooks.h"
#include "eng/sort/sort.h"
#include "eng/sort/sortmain.h"
#include "eng/sort/sortsrc.h"
#include "ut/src/uterrno.h"

namespace {

// An index chain longer than this has been damaged into a loop.
constexpr int BT_MAX_CHAIN = 65536;

BtCloseIndexScansFn g_closer = nullptr;

// Merges a step's code with its cleanup's: the larger wins, so a cleanup that returns 0 leaves an
// earlier positive error standing.
int worst(int a, int b) { return std::max(a, b); }

bool zeroVersion(const std::uint8_t v[8]) {
    for (int i = 0; i < 8; ++i)
        if (v[i] != 0) return false;
    return true;
}

}  // namespace

// Hands back the function installed before, so that a caller can put it back later.
BtCloseIndexScansFn btSetIndexScanCloser(BtCloseIndexScansFn fn) {
    BtCloseIndexScansFn old = g_closer;
    g_closer = fn;
    return old;
}

// With no closer installed this reports success without doing anything.
int btCloseIndexScans(db_act* act, const OID& ixId) { return g_closer != nullptr ? g_closer(act, ixId) : 0; }

int btChkKeyCols(db_act* act, int tbCols, int nCol, const std::uint8_t* list, std::uint8_t out[BT_MAX_COLS]) {
    // Cleared ahead of the checks, so the entries after nCol are zero. After an error out may hold
    // the columns accepted so far.
    std::memset(out, 0, BT_MAX_COLS);
    if (nCol < 1 || nCol > BT_MAX_COLS) return ENG_ERR1(act, ERR_INV_NCOL, nCol);
    if (list == nullptr) {
        if (nCol > tbCols) return ENG_ERR2(act, ERR_INV_NCOL, nCol, tbCols);
        for (int i = 0; i < nCol; ++i) out[i] = static_cast<std::uint8_t>(i + 1);
        return 0;
    }
    for (int i = 0; i < nCol; ++i) {
        // Columns are compared without the descending bit, so {3, 0x83} is refused as naming
        // column 3 twice.
        int c = list[i] & 0x7F;
        if (c == 0) return ENG_ERR1(act, ERR_INV_COL_NUM, c);
        if (c > tbCols) return ENG_ERR2(act, ERR_COLNUM_TOO_BIG, c, tbCols);
        for (int j = 0; j < i; ++j)
            if ((out[j] & 0x7F) == c) return ENG_ERR1(act, ERR_DUP_COL_NUM, c);
        out[i] = list[i];
    }
    return 0;
}

int btSortKeys(db_act* act, BtScanInfo* info, const OID& tbId, const OID& ixId, const OID& ts, int ncBt,
               const std::uint8_t* btCols, int kind, OID* firstLeaf, int fill) {
    *firstLeaf = OID{};
    const SortScanOps* sops = sortScanOps();
    int rc = 0;
    if (sops == nullptr) rc = ENG_ERRL(act, ERR_ENG_INTNL);
    else if (ncBt < 1 || ncBt > BT_MAX_COLS) rc = ENG_ERR1(act, ERR_INV_NCOL, ncBt);
    // The reference to info is given up on the early errors as well, so the caller must not
    // release it again. btCreateIndex passes a null info through here.
    if (rc != 0) return worst(rc, btReleaseScan(act, info));
    // The rows are read as their keys: the key columns, then the row's OID.
    std::uint8_t proj[BT_MAX_COLS + 1];
    // These are positions within the projected row, not table columns. For btCols {3, 0x85}, proj
    // is {3, 5, 0}, keys is {1, 2, 3} and desc[0] is 2, marking the second key as descending.
    std::uint8_t keys[BT_MAX_COLS + 1];
    std::uint8_t desc[32] = {};
    for (int i = 0; i < ncBt; ++i) {
        proj[i] = btCols[i] & 0x7F;
        if (btCols[i] & 0x80) desc[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
    // Projection entry 0 asks for the row's OID, which follows the key columns. Its desc bit stays
    // clear, so it sorts ascending.
    proj[ncBt] = 0;
    for (int i = 0; i <= ncBt; ++i) keys[i] = static_cast<std::uint8_t>(i + 1);
    void* scan = nullptr;
    rc = sops->openTable(act, tbId, info, ncBt + 1, proj, &scan);
    if (rc == 0) {
        // A unique index orders on its key columns alone, and refuses equal
        // keys; any other one on the row's OID as well.
        const bool unique = kind == BT_KIND_UNIQUE;
        std::int32_t rows = 0, dups = 0;
        rc = sortMain(act, scan, unique ? ncBt : ncBt + 1, keys, desc, ts, 0x7FFFFFFF, &rows, &dups,
                      unique ? SORT_MODE_UNIQUE : SORT_MODE_KEEP, SORT_CLASS_KEYS, ixId, firstLeaf, nullptr, fill);
        // An opened scan is released whether or not the sort succeeded, and before the info it was
        // opened with.
        rc = worst(rc, sops->release(act, scan));
    }
    return worst(rc, btReleaseScan(act, info));
}

int btCreateIndex(db_act* act, const OID& tbId, std::uint8_t ver[8], int nCol, const std::uint8_t* list, int kind,
                  OID* ixId, int fill) {
    *ixId = OID{};
    unsigned char tbBuf[CA_TB_SIZE];
    unsigned char* r = tbBuf;
    int rc = caGetTuple(act, CA_KIND_TB, tbId, &r, CA_MODE_READ);
    if (rc != 0) return rc;
    ca_tb tb{};
    caTbDecode(r, &tb);
    unsigned char cur[8];
    utSerialEncode(tb.verTb, cur);
    // The caller's version must still match the table's before anything is changed; a mismatch
    // reports the current version words.
    if (std::memcmp(cur, ver, 8) != 0)
        return ENG_ERR2(act, ERR_INV_RID_VER, static_cast<std::int32_t>(tb.verTb.w0), static_cast<std::int32_t>(tb.verTb.w1));
    // A system table takes a new index only while the running request is RQ_START; having no
    // request block counts as a refusal.
    if (tb.system != 0 && (act->rb == nullptr || act->rb->code != RQ_START))
        return ENG_ERR2(act, ERR_DEF_IDX_TB, static_cast<std::int32_t>(tbId.pno), tbId.ver);
    std::uint8_t cols[BT_MAX_COLS];
    rc = btChkKeyCols(act, tb.nCol, nCol, list, cols);
    if (rc != 0) return rc;
    if (fill < 0 || fill > 100) return ENG_ERR1(act, ERR_INV_IWORD2, fill);
    if (fill == 0) fill = 100;
    // Any kind other than BT_KIND_UNIQUE is treated as plain.
    kind = kind == BT_KIND_UNIQUE ? BT_KIND_UNIQUE : BT_KIND_PLAIN;

    // The pages of a table that is not journaled are not journaled either.
    const std::uint8_t saved = act->mode;
    if (tbId.ver & OID_KIND_NOJNL) act->mode |= ACT_NOJNL_TABLE;
    else act->mode = static_cast<std::uint8_t>(act->mode & ~ACT_NOJNL_TABLE);
    // Puts back only the ACT_NOJNL_TABLE bit, so other mode bits changed in the meantime survive.
    // Every return from here on has to go through it.
    auto restore = [&](int code) {
        act->mode = static_cast<std::uint8_t>((act->mode & ~ACT_NOJNL_TABLE) | (saved & ACT_NOJNL_TABLE));
        return code;
    };

    OID id{};
    std::int32_t counter = 0;
    unsigned char* ixRow = nullptr;
    // The row is reserved before the build because the sort and the load need the index id. ixRow
    // stays pinned until the unpin below, also when the build fails.
    rc = caGetFreeRow(act, CA_KIND_BT, &id, &counter, &ixRow);
    if (rc != 0) return restore(rc);
    // Set before the sort, so the pages, the chain link and the id handed to the caller all carry
    // the same kind.
    if (tbId.ver & OID_KIND_NOJNL) id.ver = OID_KIND_NOJNL;
    OID first{}, root{};
    rc = btSortKeys(act, nullptr, tbId, id, tb.oidTs, nCol, cols, kind, &first, fill);
    if (rc == 0) rc = btLoad(act, tbId, id, tb.oidTs, nCol + 1, cols, nCol, first, &root, fill);
    // The bit covers the index pages only; the catalog writes that follow run without it.
    act->mode = static_cast<std::uint8_t>(act->mode & ~ACT_NOJNL_TABLE);
    ca_bt row{};
    if (rc == 0) {
        row.inUse = 1;
        row.ncTb = tb.nCol;
        row.ncBt = static_cast<std::int16_t>(nCol);
        // Two key columns give 2 for a unique index and 3 for a plain one, whose last key is the
        // row's OID.
        row.ncKey = static_cast<std::int16_t>(kind == BT_KIND_UNIQUE ? nCol : nCol + 1);
        row.oidTb = tbId;
        // The former head becomes this row's successor. It must be stored before the table row
        // points here, or the older indexes would drop out of the chain.
        row.oidNxBt = tb.oidBt;
        row.oidRoot = root;
        row.oidTs = tb.oidTs;
        std::memcpy(row.btCols, cols, BT_MAX_COLS);
        unsigned char img[CA_BT_SIZE];
        caBtEncode(row, img);
        rc = pgHooks()->smWriteBytes(act, ixRow, img, CA_BT_SIZE);
    }
    rc = worst(rc, pageUnpin(act, ixRow));
    if (rc != 0) return restore(rc);

    // The new index heads the table's chain, and the table changes its version.
    unsigned char* t = nullptr;
    rc = caGetTuple(act, CA_KIND_TB, tbId, &t, CA_MODE_UPDATE);
    if (rc != 0) return restore(rc);
    unsigned char b[8];
    oidEncode(id, b);
    // Offset 12 of the table row holds the chain's head, the field btBuildUpdList starts from.
    rc = pgHooks()->smWriteBytes(act, t + 12, b, 8);
    // An all-zero version from the caller leaves the table's version as it is. Otherwise ver is
    // updated only once the new stamp has been written.
    if (rc == 0 && !zeroVersion(ver)) {
        Serial s{};
        utNextSerial(act, &s, &act->dbm->serial);
        utSerialEncode(s, b);
        rc = pgHooks()->smWriteBytes(act, t + 48, b, 8);
        if (rc == 0) std::memcpy(ver, b, 8);
    }
    rc = worst(rc, pageUnpin(act, t));
    if (rc == 0) {
        // The local copy still names the old head, so it is brought up to date before
        // fkAttachIndex receives it.
        tb.oidBt = id;
        rc = fkAttachIndex(act, tb, id, row);
    }
    if (rc == 0) *ixId = id;
    return restore(rc);
}

int btBuildUpdList(db_act* act, BU** head, std::uint8_t lockMode, const unsigned char* rowDir,
                   const std::uint8_t* mask, const unsigned char* tbRow, Pool* pool) {
    // New blocks go behind those already in the list, so its last block is looked up first; an
    // empty list leaves tail null.
    BU* tail = *head;
    while (tail != nullptr && tail->next != nullptr) tail = tail->next;
    const int tbCols = tbRow[CA_TB_OFF_NCOL];
    OID at = oidDecode(tbRow + 12);
    for (int n = 0; !oidIsNull(at); ++n) {
        // A chain that loops through several rows never reaches a null OID; this count ends the
        // walk with an error.
        if (n >= BT_MAX_CHAIN) return ENG_ERR2(act, ERR_PG_INV_DATA, at.slo, static_cast<std::int32_t>(at.pno));
        unsigned char buf[CA_BT_SIZE];
        unsigned char* r = buf;
        int rc = caGetTuple(act, CA_KIND_BT, at, &r, CA_MODE_READ);
        if (rc != 0) return rc;
        ca_bt row = caBtDecode(r);
        if (!caBtValid(row)) return ENG_ERR2(act, ERR_PG_INV_DATA, at.slo, static_cast<std::int32_t>(at.pno));
        bool touched = mask == nullptr;
        for (int i = 0; i < row.ncBt && !touched; ++i) {
            int c = row.btCols[i] & 0x7F;
            // The mask has one byte per table column, so a column above tbCols must not index it.
            // With key columns {2, 0x85}, a change to column 5 alone is found at i = 1 through
            // mask[4].
            touched = c <= tbCols && mask[c - 1] != 0;
        }
        if (touched) {
            // The thread's kept information of an index whose catalog row
            // is unchanged is taken again instead of made anew for every
            // row changed, and its root is not read again: a key's insert
            // or delete through the list starts with the descent, which
            // checks the level against the root and corrects it before
            // anything uses it (a root that cannot be read fails there).
            BtScanInfo* info = nullptr;
            rc = btPrepIndexScan(act, at, r, &row, false, &info);
            if (rc != 0) return rc;
            rc = btAddUpdList(act, head, &tail, info, lockMode, rowDir, pool);
            // If the last block already holds info, the list owns that reference and btFreeUpdList
            // gives it up; releasing it here too would drop it twice.
            if (rc != 0) {
                // A reference the list did not take over is released here.
                if (tail == nullptr || tail->info != info) btReleaseScan(act, info);
                return rc;
            }
        }
        // A row that names itself as successor is caught at once, without going round until the
        // count runs out.
        if (oidEqual(row.oidNxBt, at)) return ENG_ERR2(act, ERR_PG_INV_DATA, at.slo, static_cast<std::int32_t>(at.pno));
        at = row.oidNxBt;
    }
    return 0;
}
