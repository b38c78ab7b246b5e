/*
 * Sorts the rows of an open scan and stores them in order, in a temporary table or in a chain of
 * new pages. sortMain checks the keys, then hands sortDrive two callbacks: nextRow pulls rows from
 * the scan and outputRec receives the sorted ones, while sortIttOps supplies the run storage.
 * Cleanup follows on success and failure alike, its return codes merged by worst. The page chain
 * may then be walked, to mark the pages or to free them.
 */
#include "eng/sort/sortmain.h"

#include <algorithm>
#include <vector>

#include "eng/bt/btfmt.h"
#include "eng/bt/btstore.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/itt/itt.h"
#include "eng/sort/sort.h"
#include "eng/sort/sortitt.h"
#include "eng/sort/sortout.h"
#include "eng/sort/sortsrc.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int SORT_ROW_MAX = 3996;
constexpr int SORT_KEY_MAX = 1024;
constexpr int PK_LEAF = 3;
constexpr int PK_LIST = 5;
constexpr std::uint16_t PGF_SORTED_NJL = 0x0100;
constexpr int SORT_KEEP_PAGES_FROM = 21003;   // such failures leave the output pages to the roll-back
// A chain longer than any file can hold pages is a damaged chain.
constexpr std::uint32_t SORT_MAX_CHAIN = 1u << 24;

// Process-wide; sortMain reads it when it starts the sort.
std::uint32_t g_bufSize = SORT_BUF_MAX;

// Zero is success, so the maximum keeps a failure from being hidden by a later cleanup that
// succeeds.
int worst(int a, int b) { return std::max(a, b); }

struct Input {
    void* scan;
    const SortScanOps* ops;
    std::vector<unsigned char> rec;
    bool closed;
};

// The size of rec is the longest row the scan may deliver, so it must be set before the sort
// starts. Each row overwrites the one before.
int nextRow(db_act* act, void* ctx, const unsigned char** rec, int* len) {
    Input* in = static_cast<Input*>(ctx);
    int rc = in->ops->next(act, in->scan, in->rec.data(), static_cast<int>(in->rec.size()), len);
    if (rc == ERR_NO_MORE_REC) {
        // The input is over: its pages go now, not after the merge.
        in->closed = true;
        // closed is already set, so finishInput will not close the scan again even if this close
        // fails.
        int r = in->ops->close(act, in->scan);
        return r != 0 ? r : rc;
    }
    *rec = in->rec.data();
    return rc;
}

struct Output {
    bool itt;
    IttCb* table;
    SortOut pages;
};

int outputRec(db_act* act, void* ctx, const unsigned char* rec, int) {
    Output* o = static_cast<Output*>(ctx);
    if (o->itt) {
        OID oid;
        return ittInsRec(act, o->table, rec, &oid, nullptr, nullptr);
    }
    return sortAppendOutput(act, &o->pages, rec);
}

// Visits every page of the output chain from the first along its next links.
template <class F>
int walkChain(db_act* act, const OID& first, F f) {
    const BtStoreOps* ops = btStore();
    OID at = first;
    for (std::uint32_t n = 0; !oidIsNull(at); ++n) {
        // A page linked to itself is caught below at once; a longer loop ends here after 16777216
        // pages.
        if (n >= SORT_MAX_CHAIN) return ENG_ERR2(act, ERR_PG_INV_DATA, at.fno, static_cast<std::int32_t>(at.pno));
        unsigned char* pg = nullptr;
        int rc = ops->pageGet(act, at.fno, at.pno, &pg, 2);
        if (rc != 0) return rc;
        // Read while the page is pinned, since pg must not be used after pageUnpin.
        OID next = btPgNext(pg);
        rc = f(pg);
        rc = worst(rc, ops->pageUnpin(act, pg));
        if (rc != 0) return rc;
        if (oidEqual(next, at)) return ENG_ERR2(act, ERR_PG_INV_DATA, at.fno, static_cast<std::int32_t>(at.pno));
        at = next;
    }
    return 0;
}

}  // namespace

void sortSetBufferSize(std::uint32_t bytes) { g_bufSize = bytes == 0 ? SORT_BUF_MAX : bytes; }

int sortGetRecord(db_act* act, void* scan, unsigned char* buf, int size, int* len) {
    const SortScanOps* ops = sortScanOps();
    if (ops == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    return ops->next(act, scan, buf, size, len);
}

int sortMain(db_act* act, void* scan, int nKeys, const std::uint8_t* keys, const std::uint8_t* descBitmap,
             const OID& ts, std::int32_t limit, std::int32_t* rows, std::int32_t* dups, int mode, int recordClass,
             const OID& outputId, OID* firstPage, std::int32_t* pagesWritten, int fill) {
    *rows = 0;
    *dups = 0;
    *firstPage = OID{};
    if (pagesWritten != nullptr) *pagesWritten = 0;
    const SortScanOps* sops = sortScanOps();
    if (sops == nullptr || act == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    Input in{scan, sops, {}, false};
    // From here on each exit passes through this, so the scan is closed once whether or not
    // nextRow reached its end.
    auto finishInput = [&](int rc) {
        if (!in.closed) rc = worst(rc, sops->close(act, scan));
        in.closed = true;
        return rc;
    };
    if (nKeys < 1 || nKeys > SORT_MAX_KEYS) return finishInput(ENG_ERR1(act, ERR_INV_NCOL, nKeys));
    const int nCol = sops->colCount(scan);
    for (int i = 0; i < nKeys; ++i)
        if (keys[i] < 1 || keys[i] > nCol) return finishInput(ENG_ERR(act, ERR_INV_COL_NUM, i, keys[i], nCol));
    const bool keyClass = recordClass == SORT_CLASS_KEYS;
    in.rec.resize(keyClass ? SORT_KEY_MAX : SORT_ROW_MAX);

    SortCb cb;
    sortCbInit(&cb, nKeys, keys, descBitmap, mode, keyClass ? SORT_CLASS_KEYS : SORT_CLASS_ROWS);
    Output out{};
    out.itt = outputId.ver == OID_KIND_ITT;
    int rc = 0;
    if (out.itt) {
        rc = ittFind(act, outputId, &out.table);
        if (rc != 0) return finishInput(rc);
    } else if (btStore() == nullptr) {
        return finishInput(ENG_ERRL(act, ERR_ENG_INTNL));
    }
    sortOutInit(&out.pages, ts, outputId, outputId, keyClass ? PK_LEAF : PK_LIST, fill);
    // The output pages are written without a journal record per record:
    // new pages of this transaction, whose allocations and links are
    // journaled and whose content reaches the file at commit.
    const bool jnOff = !out.itt && (act->mode & ACT_NO_JOURNAL) == 0;
    if (jnOff) act->mode |= ACT_NO_JOURNAL;

    SortIttRuns runs;
    runs.nCol = nCol;
    runs.output = outputRec;
    runs.outCtx = &out;
    SortRunOps ops{};
    sortIttOps(&runs, &ops);
    // A limit of zero or less means no limit.
    rc = sortDrive(act, &cb, &ops, nextRow, &in, g_bufSize, limit > 0 ? limit : 0x7FFFFFFF, rows, dups, nullptr);
    rc = worst(rc, sortIttDropAll(act, &runs));
    rc = finishInput(rc);
    if (!out.itt) rc = worst(rc, sortOutClose(act, &out.pages));
    // Restored before the chain is walked, so that the flag writes and page frees below run with
    // journaling on.
    if (jnOff) act->mode = static_cast<std::uint8_t>(act->mode & ~ACT_NO_JOURNAL);
    if (!out.itt) {
        const BtStoreOps* bops = btStore();
        // rc is the worst of all steps so far: a sort failing with 42 whose table drop fails with
        // 21010 ends as 21010, and its pages stay.
        if (rc == 0 && jnOff) {
            rc = walkChain(act, out.pages.first, [&](unsigned char* pg) {
                return bops->smWriteShort(act, pg + BTP_FLAGS, static_cast<std::uint16_t>(btPgFlags(pg) | PGF_SORTED_NJL));
            });
        } else if (rc != 0 && rc < SORT_KEEP_PAGES_FROM && !oidIsNull(out.pages.first)) {
            // Gather the chain first: a page's link is gone once it is freed.
            std::vector<OID> chain;
            int r = walkChain(act, out.pages.first, [&](unsigned char* pg) {
                chain.push_back(btPgAddr(pg));
                return 0;
            });
            // Pages gathered before a failing walk are still freed.
            for (const OID& p : chain) r = worst(r, bops->peFreePage(act, p.fno, p.pno, 0));
            rc = worst(rc, r);
        }
        // Stays null on failure or when no row was stored. The page count is reported even if the
        // pages were just freed.
        if (rc == 0) *firstPage = out.pages.first;
        if (pagesWritten != nullptr) *pagesWritten = out.pages.pages;
    }
    return rc;
}
