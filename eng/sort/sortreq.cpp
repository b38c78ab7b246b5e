/*
 * Carries request 47 from a scan number to a finished result: it finds the scan, checks the
 * request, reserves a catalog row or an internal temporary table, has sortMain fill the result and
 * answers through the request block. Cleanup runs through two nested lambdas, dropScan for the
 * scan, and restore for the journaling bit followed by dropScan, so once the scan is found each
 * return passes through one of them. The counts and the first page are stored last, after cleanup
 * has succeeded too.
 */
#include "eng/sort/sortreq.h"

#include <algorithm>
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engtime.h"
#include "eng/itt/itt.h"
#include "eng/page/pghooks.h"
#include "eng/sort/sort.h"
#include "eng/sort/sortmain.h"
#include "eng/sort/sortsrc.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int RQ_SORT = 47;
constexpr std::int32_t KEEP_DUPLICATES = 16;
constexpr int SORT_PRED_BYTES = 32;

// Success is 0, so a failure during cleanup replaces it, and of two failures the larger code is
// kept: worst(0, 41) gives 41.
int worst(int a, int b) { return std::max(a, b); }

}  // namespace

int dbSort(db_act* act) {
    RB* rb = act->rb;
    const SortScanOps* sops = sortScanOps();
    if (sops == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    const std::int32_t kind = rb->iWord2;
    void* scan = nullptr;
    // The scan never outlives the request, not even a refused one.
    auto dropScan = [&](int rc) {
        if (scan != nullptr) {
            rc = worst(rc, sops->close(act, scan));
            rc = worst(rc, sops->release(act, scan));
        }
        return rc;
    };
    int rc = sops->find(act, rb->scanId, &scan);
    if (rc != 0) {
        scan = nullptr;
        return rc;
    }
    if (kind < 1 || kind > 5) return dropScan(ENG_ERR1(act, ERR_INV_IWORD2, kind));
    // Saved so that restore can put back just the ACT_NOJNL_TABLE bit; whatever happens to the
    // other mode bits during the sort stays.
    const std::uint8_t savedMode = act->mode;
    // Temporary results are not journaled.
    if (kind >= 4) act->mode |= ACT_NOJNL_TABLE;
    else act->mode = static_cast<std::uint8_t>(act->mode & ~ACT_NOJNL_TABLE);
    auto restore = [&](int r) {
        act->mode = static_cast<std::uint8_t>((act->mode & ~ACT_NOJNL_TABLE) | (savedMode & ACT_NOJNL_TABLE));
        return dropScan(r);
    };

    const OID ts = oidDecode(rb->oidNew);
    unsigned char tsBuf[CA_TS_SIZE];
    unsigned char* tsRow = tsBuf;
    // The row's contents are not used; the read has to succeed before anything is created for the
    // result.
    rc = caGetTuple(act, CA_KIND_TS, ts, &tsRow, CA_MODE_READ);
    if (rc != 0) return restore(rc);

    const int nKeys = rb->szCol;
    // The count is checked before the copy because keys holds SORT_MAX_KEYS bytes.
    if (rb->pCol == nullptr || nKeys < 1 || nKeys > SORT_MAX_KEYS) return restore(ENG_ERR1(act, ERR_INV_NCOL, nKeys));
    std::uint8_t keys[SORT_MAX_KEYS];
    std::memcpy(keys, rb->pCol, static_cast<std::size_t>(nKeys));
    std::uint8_t desc[SORT_PRED_BYTES] = {};
    // Without a bitmap all bits stay 0 and every key sorts ascending.
    if (rb->pPred != nullptr) std::memcpy(desc, rb->pPred, SORT_PRED_BYTES);
    const int nCol = sops->colCount(scan);

    OID result{};
    IttCb* itt = nullptr;
    unsigned char* row = nullptr;   // the new table's catalog row, pinned
    if (kind == 5) {
        rc = ittCreate(act, &result, &itt, nCol);
    } else {
        std::int32_t counter = 0;
        rc = caGetFreeRow(act, CA_KIND_TB, &result, &counter, &row);
        // The id of a table that is not journaled says so in its kind byte.
        if (kind == 4) result.ver = OID_KIND_NOJNL;
    }
    if (rc != 0) return restore(rc);

    std::int32_t rows = 0, dups = 0, pages = 0;
    OID first{};
    const int mode = rb->iWord1 == KEEP_DUPLICATES ? SORT_MODE_KEEP : SORT_MODE_DISTINCT;
    // An iRec of 0 or less becomes the largest 32-bit value, which is how no limit is passed on.
    rc = sortMain(act, scan, nKeys, keys, desc, ts, rb->iRec > 0 ? rb->iRec : 0x7FFFFFFF, &rows, &dups, mode,
                  SORT_CLASS_ROWS, result, &first, &pages, 100);
    if (rc == 0 && kind == 5) {
        rb->oidTb = result;
        std::memset(rb->verTb, 0, sizeof rb->verTb);
    } else if (rc == 0) {
        // The result's catalog row is journaled even for a temporary table.
        act->mode = static_cast<std::uint8_t>(act->mode & ~ACT_NOJNL_TABLE);
        Serial ver{};
        utNextSerial(act, &ver, &act->dbm->serial);
        unsigned char img[CA_TB_SIZE] = {};
        img[0] = CA_ROW_USED;
        // Kinds 1, 2 and 3 store 0, 1 and 2; the connection's temporary table, kind 4, stores 0.
        img[2] = static_cast<std::uint8_t>(kind <= 3 ? kind - 1 : 0);
        img[3] = CA_TB_LIST;
        oidEncode(ts, img + 4);
        oidEncode(first, img + 12);
        img[CA_TB_OFF_NCOL] = static_cast<std::uint8_t>(nCol);
        if (kind == 4) {
            img[CA_TB_OFF_NOJNL] = 1;
            lePut32(img + 32, static_cast<std::uint32_t>(act->con != nullptr ? act->con->connNo : 0));
        }
        utSerialEncode(ver, img + 48);
        // The image goes into the row while it is still pinned; the unpin below follows success
        // and failure alike.
        rc = pgHooks()->smWriteBytes(act, row, img, static_cast<int>(CA_TB_SIZE));
        if (rc == 0 && kind == 4) rc = tranAddCreatedTable(act, result, img + 48);
        if (rc == 0) {
            rb->oidTb = result;
            std::memcpy(rb->verTb, img + 48, sizeof rb->verTb);
        }
    }
    if (row != nullptr) rc = worst(rc, pageUnpin(act, row));
    // A result that is not handed out does not stay with the transaction.
    if (rc != 0 && itt != nullptr) rc = worst(rc, ittDrop(act, result));
    // The sort closed the scan; it is given back here.
    rc = restore(rc);
    if (rc == 0) {
        rb->nDone = rows;
        rb->iWord3 = dups;
        rb->oidRec = first;
    }
    return rc;
}

void sortInstall() { dbSetHandler(RQ_SORT, EngineDispatchEntry{dbSort, nullptr}); }
