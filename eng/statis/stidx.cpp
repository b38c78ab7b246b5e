// The index pass: the tree's pages and leaves counted from the root, then a
// run along the leaf chain over about the given percentage of the leaves,
// from a random leaf on.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "eng/bt/bt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btstore.h"
#include "eng/bt/btupd.h"
#include "eng/bt/fkrow.h"
#include "eng/engut/engerr.h"
#include "eng/engut/utpdeng.h"
#include "eng/statis/st.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr std::int64_t kMaxVisits = 1 << 24;   // pages a count may read before the tree is taken as damaged

int worst(int a, int b) { return std::max(a, b); }

int badPage(db_act* act, const OID& addr) { return ENG_ERR2(act, ERR_PG_INV_DATA, addr.fno, static_cast<std::int32_t>(addr.pno)); }

// A pinned index page of the index at addr that passes the header checks.
int getIndexPage(db_act* act, const OID& ix, const OID& addr, unsigned char** pg) {
    const BtStoreOps* ops = btStore();
    *pg = nullptr;
    if (ops == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    int rc = ops->pageGet(act, addr.fno, addr.pno, pg, 2);
    if (rc != 0) {
        *pg = nullptr;
        return rc;
    }
    if (btPgCheck(*pg) != 0 || !(btPgFlags(*pg) & BT_PF_INDEX) || !oidEqual(btPgOwner(*pg), ix)) {
        ops->pageUnpin(act, *pg);
        *pg = nullptr;
        return badPage(act, addr);
    }
    return RTN_OK;
}

int unpin(db_act* act, unsigned char* pg) { return pg != nullptr ? btStore()->pageUnpin(act, pg) : RTN_OK; }

int countPages(db_act* act, const OID& ix, const OID& addr, int level, std::int64_t* visits, std::int64_t* pages,
               std::int64_t* leaves) {
    if (++*visits > kMaxVisits) return badPage(act, addr);
    unsigned char* pg = nullptr;
    int rc = getIndexPage(act, ix, addr, &pg);
    if (rc != RTN_OK) return rc;
    const bool leaf = (btPgFlags(pg) & BT_PF_LEAF) != 0;
    if (level == 0) {
        if (!leaf) return worst(ENG_ERR2(act, ERR_ENG_INTNL, addr.fno, static_cast<std::int32_t>(addr.pno)), unpin(act, pg));
        *pages += 1;
        *leaves += 1;
        return unpin(act, pg);
    }
    if (leaf || btPgLevel(pg) != level) return worst(badPage(act, addr), unpin(act, pg));
    const int n = btPgCount(pg);
    if (level == 1) {
        *pages += n + 1;
        *leaves += n;
        return unpin(act, pg);
    }
    // The children's addresses are taken before the page is let go.
    OID kids[BT_MAX_ENTRIES];
    int nk = 0;
    for (int s = BT_SLOT0; s >= btPgFsEnd(pg) && nk < BT_MAX_ENTRIES; s -= 2) {
        BtEntry e{};
        if (btEntryAt(pg, s, &e) != 0 || e.len - btDirEnd(e.dir, 0) < 8) return worst(badPage(act, addr), unpin(act, pg));
        kids[nk++] = btEntryChild(e);
    }
    rc = unpin(act, pg);
    *pages += 1;
    for (int i = 0; i < nk && rc == RTN_OK; ++i) rc = countPages(act, ix, kids[i], level - 1, visits, pages, leaves);
    return rc;
}

// A contiguous copy of an entry: its directory, then its bytes, with offsets
// from the copy's start.
struct EntryCopy {
    unsigned char buf[BT_PAGE_SIZE];
    int len = 0;
    void take(const BtEntry& e) {
        const int hl = btDirEnd(e.dir, 0);
        std::memcpy(buf, e.dir, static_cast<std::size_t>(hl));
        if (e.len > hl) std::memcpy(buf + hl, e.base + hl, static_cast<std::size_t>(e.len - hl));
        len = e.len;
    }
};

std::uint16_t colWord(const unsigned char* dir, int i) {
    const int len = btDirEnd(dir, i) - btDirEnd(dir, i - 1);
    return static_cast<std::uint16_t>((btDirWord(dir, i) & VK_MASK) | (len > 0 ? len : 0));
}

// Whether column i of two entries differs by the column comparison.
bool colDiffers(const unsigned char* dirA, const unsigned char* baseA, const unsigned char* dirB,
                const unsigned char* baseB, int i) {
    std::int32_t r = 0;
    utCmpColValue(colWord(dirA, i), baseA + btDirEnd(dirA, i - 1), colWord(dirB, i), baseB + btDirEnd(dirB, i - 1), &r);
    return r != 0;
}

// The data pages a scan through the index keeps in its buffers: a page in
// the window costs nothing, a page not in a full window is a miss and
// replaces the slot after the one last replaced (the first replacement
// going to slot 1). The map only finds a page's slot quickly.
struct Window {
    IndexStatBlock* ib;
    std::unordered_map<std::uint64_t, std::int32_t> where;
    std::int32_t used = 0;
    std::int32_t lastReplaced = 0;
    static std::uint64_t key(std::uint16_t fno, std::uint32_t pno) { return (static_cast<std::uint64_t>(fno) << 32) | pno; }
    // 10105 when the map cannot grow; the window is then as before.
    int visit(const OID& row) {
        const std::uint16_t fno = static_cast<std::uint16_t>(row.fno);
        const std::uint64_t k = key(fno, row.pno);
        if (where.find(k) != where.end()) return RTN_OK;
        try {
            if (used < ib->window) {
                where.emplace(k, used);
                ib->winFno[used] = fno;
                ib->winPno[used] = row.pno;
                ++used;
                return RTN_OK;
            }
            const std::int32_t slot = (lastReplaced + 1) % ib->window;
            const std::uint64_t old = key(ib->winFno[slot], ib->winPno[slot]);
            where.emplace(k, slot);
            where.erase(old);
            ++ib->misses;
            lastReplaced = slot;
            ib->winFno[slot] = fno;
            ib->winPno[slot] = row.pno;
        } catch (const std::bad_alloc&) {
            return ERR_OUT_OF_MEM;
        }
        return RTN_OK;
    }
};

struct Pass {
    std::int32_t entries = 0;
    std::int32_t distinct = 0;
    float lenSum = 0.0f;
};

// Walks S leaves after skipping K, from the first leaf of the index.
int leafPass(db_act* act, BtScanInfo* info, std::int32_t skip, std::int32_t sample, bool columnMode, Window* win,
             Pass* out) {
    unsigned char* pg = nullptr;
    int slot = 0;
    unsigned char any = 0;
    int rc = btFind(act, info, 0, nullptr, &any, 0, &pg, &slot, nullptr);
    // The search for the first entry ends before it, on the first leaf.
    if (rc != ERR_NO_MORE_REC || pg == nullptr) {
        if (rc == RTN_OK || rc == ERR_NO_MORE_REC) rc = ENG_ERRL(act, ERR_ENG_INTNL);
        return worst(rc, unpin(act, pg));
    }
    rc = RTN_OK;
    const OID& ix = info->ixId;
    auto nextLeaf = [&](bool* end) -> int {
        *end = false;
        const OID next = btPgNext(pg);
        if (oidIsNull(next)) {
            *end = true;
            return RTN_OK;
        }
        unsigned char* nb = nullptr;
        int r = getIndexPage(act, ix, next, &nb);
        if (r == RTN_OK && !(btPgFlags(nb) & BT_PF_LEAF)) r = worst(badPage(act, next), unpin(act, nb));
        if (r != RTN_OK) return r;
        r = unpin(act, pg);
        pg = nb;
        return r;
    };
    bool end = false;
    for (std::int32_t i = 0; i < skip; ++i) {
        int r = nextLeaf(&end);
        if (r != RTN_OK) return worst(r, unpin(act, pg));
        if (end) break;
    }
    const int ncBt = info->row.ncBt;
    EntryCopy prevCopy;
    EntryCopy* prev = &prevCopy;
    bool first = true;
    for (std::int32_t leaf = 0; leaf < sample && rc == RTN_OK; ++leaf) {
        if (leaf > 0) {
            rc = nextLeaf(&end);
            if (rc != RTN_OK || end) break;
        }
        const OID here = btPgAddr(pg);
        for (int s = BT_SLOT0; s >= btPgFsEnd(pg); s -= 2) {
            BtEntry e{};
            if (btEntryAt(pg, s, &e) != 0 || e.nCol < ncBt + 1 || e.len - btDirEnd(e.dir, 0) < 8) {
                rc = badPage(act, here);
                break;
            }
            ++out->entries;
            if (columnMode) {
                const int len = btDirEnd(e.dir, 1) - btDirEnd(e.dir, 0);
                if (len > 0) out->lenSum += static_cast<float>(len);
                if (first || colDiffers(e.dir, e.base, prev->buf, prev->buf, 1)) ++out->distinct;
            } else {
                bool differs = first;
                for (int c = 1; c <= ncBt && !differs; ++c) differs = colDiffers(e.dir, e.base, prev->buf, prev->buf, c);
                if (differs) ++out->distinct;
                if (win->visit(oidDecode(e.base + e.len - 8)) != RTN_OK) {
                    rc = ENG_ERRL(act, ERR_OUT_OF_MEM);
                    break;
                }
            }
            prev->take(e);
            first = false;
        }
    }
    return worst(rc, unpin(act, pg));
}

// Counts, sample size and skip of a pass over the tree.
struct Shape {
    std::int32_t pages = 0;
    std::int32_t leaves = 0;
    std::int32_t sample = 0;
    std::int32_t skip = 0;
};

int treeShape(db_act* act, BtScanInfo* info, int percentage, Shape* sh) {
    std::int64_t visits = 0, pages = 0, leaves = 0;
    int rc = countPages(act, info->ixId, info->row.oidRoot, info->level, &visits, &pages, &leaves);
    if (rc != RTN_OK) return rc;
    sh->pages = static_cast<std::int32_t>(std::min<std::int64_t>(pages, ST_EST_MAX));
    sh->leaves = static_cast<std::int32_t>(std::min<std::int64_t>(leaves, ST_EST_MAX));
    const std::int64_t s = (static_cast<std::int64_t>(percentage) * sh->leaves + 99) / 100;
    sh->sample = static_cast<std::int32_t>(std::min<std::int64_t>(s, sh->leaves));
    sh->skip = (percentage < 100 && sh->sample != sh->leaves) ? stRand() % (sh->leaves - sh->sample) : 0;
    return RTN_OK;
}

float scaled(std::int32_t v, std::int32_t leaves, std::int32_t sample) {
    return static_cast<float>(v) * static_cast<float>(leaves) / static_cast<float>(sample);
}

// The first column of the entry reached from a search key by steps (forward
// when positive); the start word stays when the steps leave the chain.
int readBound(db_act* act, BtScanInfo* info, bool high, int steps, std::uint16_t* type, unsigned char* val) {
    const int ncBt = info->row.ncBt;
    const bool desc = (info->row.btCols[0] & 0x80) != 0;
    unsigned char key[2 * (BT_MAX_COLS + 2) + BT_MAX_COLS + 1];
    const int n = ncBt + 1;   // the key columns and the row OID
    const int hl = 2 * (n + 1);
    lePut16(key, static_cast<std::uint16_t>(hl));
    for (int i = 1; i <= n; ++i) {
        std::uint16_t kind;
        if (i == 1) {
            kind = high ? VK_NULL : VK_BIN;
        } else {
            const bool colDesc = i <= ncBt && (info->row.btCols[i - 1] & 0x80) != 0;
            // Columns after the first sort the key before every entry with
            // the same first column (ascending first column) or after them
            // (descending).
            kind = (colDesc != desc) ? VK_NULL : VK_BIN;
        }
        key[hl + i - 1] = 0x00;
        lePut16(key + 2 * i, static_cast<std::uint16_t>(kind | (hl + i)));
    }
    unsigned char* pg = nullptr;
    int slot = 0;
    int rc = btFind(act, info, 0, key, key, 0, &pg, &slot, nullptr);
    if (rc != RTN_OK && rc != ERR_NO_MORE_REC) return worst(rc, unpin(act, pg));
    if (pg == nullptr) return RTN_OK;
    bool onEntry = true;
    for (int k = 0; k < (steps < 0 ? -steps : steps); ++k) {
        rc = btStep(act, info, 0, &pg, &slot, steps > 0 ? 1 : 0);
        if (rc == ERR_NO_MORE_REC) {
            onEntry = false;
            rc = RTN_OK;
            break;
        }
        if (rc != RTN_OK) return worst(rc, unpin(act, pg));
    }
    BtEntry e{};
    if (onEntry && slot >= btPgFsEnd(pg) && slot <= BT_SLOT0) {
        if (btEntryAt(pg, slot, &e) != 0 || e.nCol < 1) return worst(badPage(act, btPgAddr(pg)), unpin(act, pg));
        const std::uint16_t w = colWord(e.dir, 1);
        const int len = std::min<int>(w & TC_NUM_MASK, ST_VALUE_MAX);
        *type = static_cast<std::uint16_t>((w & VK_MASK) | len);
        std::memset(val, 0, ST_VALUE_MAX);
        if (len > 0) std::memcpy(val, e.base + btDirEnd(e.dir, 0), static_cast<std::size_t>(len));
    }
    return unpin(act, pg);
}

int indexPass(db_act* act, int percentage, BtScanInfo* info, IndexStatBlock* ib, ColumnStatBlock* cb) {
    if (ib != nullptr) {
        ib->pages = ib->level = ib->leaves = ib->misses = ib->entries = ib->distinct = 0;
        if (ib->window < 1 || ib->winFno == nullptr || ib->winPno == nullptr) return ENG_ERR1(act, ERR_INV_NBUF, ib->window);
    } else {
        cb->lenSum[0] = 0.0f;
        cb->distinct[0] = 0;
    }
    if (oidIsNull(info->row.oidRoot)) return RTN_OK;
    Shape sh;
    int rc = treeShape(act, info, percentage, &sh);
    if (rc != RTN_OK) return rc;
    Pass pass;
    if (ib != nullptr) {
        Window win{ib, {}, 0, 0};
        rc = leafPass(act, info, sh.skip, sh.sample, false, &win, &pass);
        if (rc != RTN_OK) return rc;
        ib->pages = sh.pages;
        ib->leaves = sh.leaves;
        ib->level = info->level;
        if (sh.sample > 0) {
            ib->entries = stTrunc(scaled(pass.entries, sh.leaves, sh.sample));
            ib->distinct = stTrunc(scaled(pass.distinct, sh.leaves, sh.sample));
            ib->misses = stTrunc(scaled(ib->misses, sh.leaves, sh.sample));
        }
        return RTN_OK;
    }
    rc = leafPass(act, info, sh.skip, sh.sample, true, nullptr, &pass);
    if (rc != RTN_OK) return rc;
    if (pass.distinct > 1) {
        const bool desc = (info->row.btCols[0] & 0x80) != 0;
        rc = readBound(act, info, false, desc ? -2 : 1, &cb->low2Type[0], cb->low2Val);
        if (rc == RTN_OK) rc = readBound(act, info, true, desc ? 1 : -2, &cb->high2Type[0], cb->high2Val);
        if (rc != RTN_OK) return rc;
    }
    if (pass.entries > 0) cb->lenSum[0] = pass.lenSum / static_cast<float>(pass.entries);
    cb->distinct[0] = sh.sample > 0 ? stTrunc(scaled(pass.distinct, sh.leaves, sh.sample)) : pass.distinct;
    return RTN_OK;
}

}  // namespace

int stCountPages(db_act* act, const OID& addr, int level, std::int32_t* pages, std::int32_t* leaves) {
    *pages = 0;
    *leaves = 0;
    unsigned char* pg = nullptr;
    const BtStoreOps* ops = btStore();
    if (ops == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    // The owner of the subtree is the owner of its top page.
    int rc = ops->pageGet(act, addr.fno, addr.pno, &pg, 2);
    if (rc != 0) return rc;
    const OID ix = btPgOwner(pg);
    rc = ops->pageUnpin(act, pg);
    if (rc != RTN_OK) return rc;
    std::int64_t visits = 0, p = 0, l = 0;
    rc = countPages(act, ix, addr, level, &visits, &p, &l);
    *pages = static_cast<std::int32_t>(std::min<std::int64_t>(p, ST_EST_MAX));
    *leaves = static_cast<std::int32_t>(std::min<std::int64_t>(l, ST_EST_MAX));
    return rc;
}

int stIndex(db_act* act, int percentage, IndexStatBlock* ib, ColumnStatBlock* cb) {
    if ((ib == nullptr) == (cb == nullptr) || (cb != nullptr && cb->count != 1)) return ENG_ERRL(act, ERR_ENG_INTNL);
    const OID ixId = ib != nullptr ? ib->index : cb->index;
    ca_bt row{};
    int rc = fkGetBt(act, ixId, &row);
    if (rc != RTN_OK) return rc;
    BtScanInfo* info = nullptr;
    rc = btPrepScan(act, ixId, &row, &info);
    if (rc != RTN_OK) return rc;
    rc = indexPass(act, percentage, info, ib, cb);
    return worst(rc, btReleaseScan(act, info));
}
