// Checks of the B-tree indexes: the tree's nodes from the root, the leaf
// chain with its keys against the table's records, the comparison of key
// and record counts, the record-side look-up of each key, and the checks of
// a whole tablespace that run them.
#include <cstring>
#include <vector>

#include "eng/bt/bt.h"
#include "eng/bt/btfmt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btupd.h"
#include "eng/bt/fkchk.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/check/ckchk.h"
#include "eng/check/ckpriv.h"
#include "eng/db/dbcatwalk.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/pe/pe.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"

namespace {

// Limits the level a root may claim, and with it the depth of the recursion in node.
constexpr int kMaxLevels = 32;

// State shared by the two passes over one index. node counts the nodes and leaves and notes the
// first leaf; leafChain then starts from that leaf and measures the chain against the count, so
// node must have finished first.
struct BtCk {
    db_act* act;
    CheckErrorRecord tmpl;
    OID ix;
    BtScanInfo* info;
    int worst = RTN_OK;
    std::int64_t leaves = 0;
    std::int64_t nodes = 0;
    // The most nodes the descent may visit; more than that means some page is reached twice.
    std::int64_t bound = 0;
    OID firstLeaf{};
    bool find(int code, const OID& place, std::uint8_t kind, int line) {
        int rc = ckFind(act, tmpl, code, place, kind, line);
        worst = ckWorst(worst, rc);
        return ckGoOn(rc);
    }
    // Unlike find, this gives the final result to return: the stop combined with the findings so
    // far.
    int stop(int code, const OID& place, int line) {
        return ckWorst(worst, ckStop(act, tmpl, code, place, CK_PLACE_PAGE, line));
    }
    // For a failed read of a page that the walk cannot do without. A page error becomes a finding
    // and a stop, while other codes keep their value.
    int mapStop(int rc, const OID& place) {
        CheckErrorRecord r = tmpl;
        r.place = place;
        r.placeKind = CK_PLACE_PAGE;
        return ckWorst(worst, ckMapStop(act, rc, r));
    }
};

// One node and, below it, its subtree: level is the level the node must
// have, parent the creation stamp of its parent.
int node(BtCk& c, const OID& addr, int level, bool root, BtStamp parent) {
    const OID place{addr.pno, addr.fno, 0, 0};
    // Counted before anything is read, so child pointers that form a loop or share subtrees end
    // the descent after bound visits at the latest.
    if (++c.nodes > c.bound) return c.stop(ERR_DBCC_BT_LEAF_LEVEL, place, __LINE__);
    unsigned char* e = nullptr;
    int rc = peGetEntry(c.act, addr.fno, addr.pno, &e, PG_READ);
    if (rc != RTN_OK) {
        // A lock timeout or an aborted connection says nothing about the index, so it goes back
        // without a finding.
        if (rc == ERR_LK_TIMEOUT || rc == ERR_CON_ABT_OP) return rc;
        return c.stop(rc == ERR_PG_INV_DATA ? ERR_DBCC_PG_MARK_PE : ERR_DBCC_PG_GET_PE, place, __LINE__);
    }
    const PeEntry pe = peDecode(e);
    rc = pageUnpin(c.act, e);
    if (rc != RTN_OK) return rc;
    // A node whose extent entry does not give it to the index is a page
    // the allocator may hand to another object.
    if (((pe.state & PE_ALLOC) == 0 || (pe.state & PE_FREED) != 0 || !ckSameRow(pe.owner, c.ix)) &&
        !c.find(ERR_DBCC_PE_IDOID, place, CK_PLACE_PAGE, __LINE__))
        return c.worst;
    // The general page checks run before the page is read here as a node. Findings below 100 do
    // not prevent the descent; a stop does.
    rc = ccChkPage(c.act, addr.fno, addr.pno, c.ix, c.tmpl, root ? CK_PG_ROOT : 0, nullptr, nullptr);
    c.worst = ckWorst(c.worst, rc);
    if (!ckGoOn(rc)) return c.worst;

    unsigned char* pg = nullptr;
    rc = pageGet(c.act, addr.fno, addr.pno, &pg, PG_READ);
    if (rc != RTN_OK) return c.mapStop(rc, place);
    // Flags and stamps are copied out while the page is pinned, since they are used after it has
    // been released.
    const std::uint16_t fl = btPgFlags(pg);
    const BtStamp made = btStampGet(pg + BTP_CREATED);
    // A node is older than the last change of its parent, which made the
    // parent point to it.
    const BtStamp changed = btStampGet(pg + BTP_STAMP);
    const bool leaf = (fl & BT_PF_LEAF) != 0;
    // The root has no parent to prescribe its level, so its own is taken, and every level below is
    // counted down from it.
    if (root) level = btPgLevel(pg);
    if (level > kMaxLevels || btPgCheck(pg) != RTN_OK || (fl & BT_PF_INDEX) == 0) {
        pageUnpin(c.act, pg);
        return c.stop(ERR_DBCC_PG_CSFS, place, __LINE__);
    }
    // The child's creation stamp must be strictly less than the parent's change stamp; an equal
    // one is a finding too. The root is exempt, so the stamp passed for it is not compared.
    if (!root && !btStampLess(made, parent) && !c.find(ERR_DBCC_BT_TIME, place, CK_PLACE_PAGE, __LINE__)) {
        pageUnpin(c.act, pg);
        return c.worst;
    }
    if (btPgLevel(pg) != level && !c.find(ERR_DBCC_PG_RTLEV, place, CK_PLACE_PAGE, __LINE__)) {
        pageUnpin(c.act, pg);
        return c.worst;
    }
    // Level 0 and the leaf flag must go together. An inner page at level 0 would send the descent
    // to level -1, so a mismatch stops the check instead of only being noted.
    if (leaf != (level == 0)) {
        pageUnpin(c.act, pg);
        return c.stop(ERR_DBCC_BT_LEAF_LEVEL, place, __LINE__);
    }
    if (leaf) {
        // Children are visited in slot order, so the first leaf reached is the leftmost and must
        // be the head of the leaf chain.
        if (c.leaves == 0) c.firstLeaf = place;
        c.leaves += 1;
        return ckWorst(c.worst, pageUnpin(c.act, pg));
    }
    // The child addresses are collected first so that the page can be unpinned before the
    // recursion. Otherwise one page per level would stay pinned during the descent.
    std::vector<OID> kids;
    const int n = btPgCount(pg);
    for (int i = 0; i < n; ++i) {
        BtEntry be{};
        // Slots run downwards two bytes at a time: entry 0 is at BT_SLOT0, entry 3 at BT_SLOT0 -
        // 6.
        if (btEntryAt(pg, BT_SLOT0 - 2 * i, &be) != RTN_OK || be.len < 8) {
            pageUnpin(c.act, pg);
            return c.stop(ERR_DBCC_SL_OUT_RANGE, place, __LINE__);
        }
        kids.push_back(btEntryChild(be));
    }
    rc = pageUnpin(c.act, pg);
    if (rc != RTN_OK) return rc;
    for (const OID& k : kids) {
        // From a root at level 2 the children must be at level 1 and theirs at level 0, where only
        // leaves are accepted. The change stamp of this node is the limit for its children's
        // creation.
        rc = node(c, k, level - 1, false, changed);
        if (!ckGoOn(rc)) return ckWorst(c.worst, rc);
        c.worst = ckWorst(c.worst, rc);
    }
    return c.worst;
}

// The key a record gives in the index (directory and bytes in one buffer);
// false when the record's key cannot be an entry.
bool keyOf(db_act* act, const BtScanInfo* info, const unsigned char* hdr, const unsigned char* base, const OID& rid,
           std::vector<unsigned char>* key) {
    unsigned char dir[2 * BT_MAX_COLS + 8];
    int len = 0;
    // An empty key or one above BT_MAX_KEY is refused before the buffer is sized, so btFillKey is
    // called only with a length in the range 1 to BT_MAX_KEY.
    if (btMakeKeyDir(act, info, hdr, dir, &len) != RTN_OK || len <= 0 || len > BT_MAX_KEY) return false;
    // The key's bytes follow its directory in one buffer.
    key->assign(static_cast<std::size_t>(len), 0);
    std::memcpy(key->data(), dir, static_cast<std::size_t>(btDirEnd(dir, 0)));
    btFillKey(info, hdr, base, rid, key->data(), len);
    return true;
}

// The leaf chain from the first leaf, with the keys.
int leafChain(BtCk& c, const OID& tb, std::int64_t* keys) {
    // Kept as a copy across page changes, so the first key of a leaf is compared with the last key
    // of the leaf before it, whose page is already unpinned.
    std::vector<unsigned char> prevKey;
    OID cur = c.firstLeaf;
    // Null at the start, which demands that the first leaf has no previous page.
    OID before{};
    std::int64_t seen = 0;
    // Two column counts are in use: ncKey for the order between neighbouring entries, ncBt for
    // comparing an entry with its record's values.
    const int ordering = c.info->row.ncKey;
    const int keyCols = c.info->row.ncBt;
    while (!oidIsNull(cur)) {
        const OID place{cur.pno, cur.fno, 0, 0};
        // The chain must hold exactly the leaves the descent found. With 3 leaves a fourth step
        // stops here, which also ends a loop; fewer than 3 is caught after the walk.
        if (++seen > c.leaves) return c.stop(ERR_DBCC_PG_LEAF_CHAIN, place, __LINE__);
        unsigned char* pg = nullptr;
        int rc = pageGet(c.act, cur.fno, cur.pno, &pg, PG_READ);
        if (rc != RTN_OK) {
            if (rc == ERR_LK_TIMEOUT || rc == ERR_CON_ABT_OP) return rc;
            return c.stop(ERR_DBCC_BT_FIND, place, __LINE__);
        }
        if (btPgCheck(pg) != RTN_OK || !ckSameRow(btPgOwner(pg), c.ix)) {
            pageUnpin(c.act, pg);
            return c.stop(ERR_DBCC_BT_FIND, place, __LINE__);
        }
        if ((btPgFlags(pg) & BT_PF_LEAF) == 0) {
            pageUnpin(c.act, pg);
            return c.stop(ERR_DBCC_PG_FLAG_LF, place, __LINE__);
        }
        if (!ckSameRow(btPgPrev(pg), before) && !c.find(ERR_DBCC_PG_PREV_OID, place, CK_PLACE_PAGE, __LINE__)) {
            pageUnpin(c.act, pg);
            return c.worst;
        }
        const int n = btPgCount(pg);
        for (int i = 0; i < n; ++i) {
            BtEntry be{};
            // Each entry must have the index's columns and at least one more, and at least 8
            // bytes, because its last 8 bytes are decoded as the record's address below.
            if (btEntryAt(pg, BT_SLOT0 - 2 * i, &be) != RTN_OK || be.len < 8 || be.nCol < keyCols + 1) {
                pageUnpin(c.act, pg);
                return c.stop(ERR_DBCC_BT_FIND, place, __LINE__);
            }
            *keys += 1;
            const OID slotPlace{cur.pno, cur.fno, static_cast<std::uint8_t>(i), 0};
            if (!prevKey.empty()) {
                const int cmp = btCmpKey(c.act, prevKey.data(), prevKey.data(), be.dir, be.base, c.info->colFlags,
                                         ordering);
                // Only a previous key that compares greater is out of order; equal keys pass.
                if (cmp > 0 && !c.find(ERR_DBCC_BT_ORDER, slotPlace, CK_PLACE_REC, __LINE__)) {
                    pageUnpin(c.act, pg);
                    return c.worst;
                }
            }
            // The entry as one buffer: its directory, then its bytes.
            const int dirLen = leGet16(be.dir) & 0x0FFF;
            prevKey.assign(static_cast<std::size_t>(be.len), 0);
            std::memcpy(prevKey.data(), be.dir, static_cast<std::size_t>(dirLen));
            if (be.len > dirLen)
                std::memcpy(prevKey.data() + dirLen, be.base + dirLen, static_cast<std::size_t>(be.len - dirLen));

            // The record address is the tail of the entry: in one of 20 bytes it starts at byte
            // 12.
            const OID rid = oidDecode(be.base + be.len - 8);
            unsigned char* fp = nullptr;
            unsigned char* fs = nullptr;
            unsigned char* rp = nullptr;
            unsigned char* rs = nullptr;
            const unsigned char* hdr = nullptr;
            unsigned char* base = nullptr;
            rc = smGetRec(c.act, rid, tb, 0, &fp, &fs, &rp, &rs, &hdr, &base);
            bool go = true;
            if (rc == ERR_LK_TIMEOUT || rc == ERR_CON_ABT_OP) {
                go = false;
                c.worst = ckWorst(c.worst, rc);
            } else if (rc != RTN_OK || hdr == nullptr) {
                // The entry points to a record that cannot be fetched. The finding is placed at
                // the record address, whereas a key whose values differ is placed at the index
                // slot.
                go = c.find(ERR_DBCC_BT_DATA_OID, rid, CK_PLACE_REC, __LINE__);
            } else {
                std::vector<unsigned char> k;
                // The key is built anew from the record and compared with the entry, so a record
                // changed without its index shows up here. A record that yields no key counts as a
                // mismatch.
                if (!keyOf(c.act, c.info, hdr, base, rid, &k) ||
                    btCmpKey(c.act, k.data(), k.data(), be.dir, be.base, c.info->colFlags, keyCols) != 0)
                    go = c.find(ERR_DBCC_BT_DATA, slotPlace, CK_PLACE_REC, __LINE__);
            }
            // fp and rp may be the same page, which must be unpinned only once. This comes before
            // the test of go so that every outcome releases the record's pages.
            if (rp != nullptr) pageUnpin(c.act, rp);
            if (fp != nullptr && fp != rp) pageUnpin(c.act, fp);
            if (!go) {
                pageUnpin(c.act, pg);
                return c.worst;
            }
        }
        // The link must be read before the unpin, as pg may not be used after it.
        const OID next = btPgNext(pg);
        rc = pageUnpin(c.act, pg);
        if (rc != RTN_OK) return rc;
        before = place;
        cur = OID{next.pno, next.fno, 0, 0};
    }
    // The chain ended early, so some leaf reachable from the root is missing from it. The place is
    // the last leaf visited.
    if (seen < c.leaves) return c.stop(ERR_DBCC_PG_LEAF_CHAIN, before, __LINE__);
    return c.worst;
}

}  // namespace

// Runs the descent, then the chain walk. An index without a root answers RTN_OK with *keys at 0,
// and the caller's comparison with the record count then tells whether that is right.
int ccChkBtPages(db_act* act, const OID& ix, const unsigned char* ixRow, const CheckErrorRecord& tmpl,
                 std::int64_t* keys) {
    *keys = 0;
    const ca_bt b = caBtDecode(ixRow);
    if (!caBtValid(b)) return ckStop(act, tmpl, ERR_DBCC_BT_BTCOLS, ix, CK_PLACE_BT, __LINE__);
    if (oidIsNull(b.oidRoot)) return RTN_OK;
    BtScanInfo info{};
    if (btInitScanInfo(&info, ix, b) != RTN_OK) return ckStop(act, tmpl, ERR_DBCC_BT_BTCOLS, ix, CK_PLACE_BT, __LINE__);
    BtCk c{act, tmpl, ix, &info};
    fc* f = filFind(act, b.oidRoot.fno);
    // The file's unit count limits the nodes. When the file is not found or reports no units, the
    // largest possible file size serves instead.
    c.bound = f != nullptr && f->nUnits > 0 ? f->nUnits : FILE_MAX_UNITS;
    int rc = node(c, OID{b.oidRoot.pno, b.oidRoot.fno, 0, 0}, 0, true, BT_STAMP_ALL_ONES);
    if (!ckGoOn(rc)) return rc;
    c.worst = ckWorst(c.worst, rc);
    // A descent that ended without reaching a leaf leaves firstLeaf null, so there is no chain to
    // walk.
    if (c.leaves == 0) return c.stop(ERR_DBCC_BT_LEAF_LEVEL, b.oidRoot, __LINE__);
    rc = leafChain(c, b.oidTb, keys);
    return ckWorst(c.worst, rc);
}

namespace {

// Carries the template and source line through the void pointer of the sink, so that addFkFinding
// can add findings in the form used by this check.
struct FkSinkCtx {
    const CheckErrorRecord* tmpl;
    int line;
};
int addFkFinding(db_act* act, void* ctx, int code, const OID& fkId, int placeKind) {
    const auto* c = static_cast<const FkSinkCtx*>(ctx);
    return ckFind(act, *c->tmpl, code, fkId, static_cast<std::uint8_t>(placeKind), c->line);
}

}  // namespace

// Checks one record from the table's side: its foreign keys first, then, when keys is set, its
// presence in each index. This complements leafChain, which goes from entry to record and so
// cannot notice a record that has no entry.
int ckRowChecks(db_act* act, const OID& table, const unsigned char* hdr, const unsigned char* base, const OID& rid,
                const CheckErrorRecord& tmpl, bool keys) {
    unsigned char tb[CA_TB_SIZE];
    int rc = ckFetchRow(act, CA_KIND_TB, table, tb);
    if (rc != RTN_OK) return RTN_OK;  // not a table's page: the page walk reports the owner
    ca_tb t{};
    caTbDecode(tb, &t);
    if (t.tbFlags & CA_TB_LIST) return RTN_OK;
    int worst = RTN_OK;
    if (!oidIsNull(t.oidFk)) {
        FkSinkCtx ctx{&tmpl, __LINE__};
        // btMakeKey reports through this sink. Both the sink and its context live on the stack and
        // are valid only for the call.
        const FkFindingSink sink{addFkFinding, &ctx};
        rc = btMakeKey(act, t, hdr, base, &sink);
        // Of the codes below 100 only ERR_FOUND means something to the callers here; any other is
        // treated as nothing found.
        if (rc != RTN_OK && rc != ERR_FOUND && rc < 100) rc = RTN_OK;
        // A full buffer, a lock timeout and an aborted connection end the check as they are. The
        // remaining errors may be damage met on the way, so ccMapErr gets the chance to turn them
        // into findings at this record.
        if (rc >= 100 && rc != ERR_OUT_MSG_BUF && rc != ERR_LK_TIMEOUT && rc != ERR_CON_ABT_OP) {
            CheckErrorRecord r = tmpl;
            r.place = rid;
            r.placeKind = CK_PLACE_REC;
            rc = ccMapErr(act, rc, r);
        }
        worst = ckWorst(worst, rc);
        if (!ckGoOn(rc)) return worst;
    }
    if (!keys) return worst;
    OID ix = t.oidBt;
    // The index list is a ring: it ends when the next link names the table's first index again. A
    // null link ends it too, and CK_MAX_CHAIN bounds a ring that never returns to its start.
    for (int n = 0; !oidIsNull(ix) && n < CK_MAX_CHAIN; ++n) {
        unsigned char ib[CA_BT_SIZE];
        if (ckFetchRow(act, CA_KIND_BT, ix, ib) != RTN_OK) break;  // the row checks report the chain
        const ca_bt b = caBtDecode(ib);
        BtScanInfo info{};
        // An index whose row cannot be decoded into scan information is passed over, and the walk
        // moves on to its successor.
        if (caBtValid(b) && btInitScanInfo(&info, ix, b) == RTN_OK) {
            std::vector<unsigned char> key;
            if (!keyOf(act, &info, hdr, base, rid, &key)) {
                rc = ckFind(act, tmpl, ERR_DBCC_BT_KEY_LONG, rid, CK_PLACE_REC, __LINE__);
            } else {
                unsigned char* pg = nullptr;
                int slot = 0, diff = 0;
                const int fr = btFind(act, &info, 0, key.data(), key.data(), 0, &pg, &slot, &diff);

                // btFind can hand back a pinned page whatever its result, and only the result is
                // wanted here.
                if (pg != nullptr) pageUnpin(act, pg);
                if (fr == RTN_OK) {
                    rc = RTN_OK;
                } else if (fr == ERR_NO_MORE_REC) {
                    rc = ckFind(act, tmpl, ERR_DBCC_BT_NO_KEY, rid, CK_PLACE_REC, __LINE__);
                } else {
                    CheckErrorRecord r = tmpl;
                    r.place = rid;
                    r.placeKind = CK_PLACE_REC;
                    rc = ccMapErr(act, fr, r);
                    // An unchanged code means ccMapErr has written nothing, so the failed look-up
                    // gets its own finding at the record.
                    if (rc == fr) rc = ckFind(act, tmpl, ERR_DBCC_BT_FIND, rid, CK_PLACE_REC, __LINE__);
                }
            }
            worst = ckWorst(worst, rc);
            if (!ckGoOn(rc)) return worst;
        }
        if (ckSameRow(b.oidNxBt, t.oidBt)) break;
        ix = b.oidNxBt;
    }
    return worst;
}

// Counts the table's live records, then has each index in the ring count its leaf keys, and
// compares the two. With checkRow the table row is checked first, as the walks rely on the links
// in it.
int ccChkIndexKeys(db_act* act, const OID& tb, const std::uint8_t ver[8], int checkRow, int option) {
    const CheckErrorRecord tmpl = ckTemplate(tb, CK_OBJ_TB);
    if (tb.ver == OID_KIND_ITT) return RTN_OK;
    unsigned char row[CA_TB_SIZE];
    int rc = ckFetchRow(act, CA_KIND_TB, tb, row);
    if (rc != RTN_OK) {
        // The code for a bad table id means the table itself is absent, which has its own finding;
        // other failures go through the general mapping.
        if (rc == caBadIdCode(CA_KIND_TB)) return ckStop(act, tmpl, ERR_DBCC_TB_ID, tb, CK_PLACE_TB, __LINE__);
        CheckErrorRecord r = tmpl;
        r.place = tb;
        return ckMapStop(act, rc, r);
    }
    int worst = RTN_OK;
    ca_tb t{};
    caTbDecode(row, &t);
    if (checkRow) {
        worst = ccChkTableRow(act, tb, OID{}, OID{}, row, tmpl);
        if (!ckGoOn(worst)) return worst;
        // The version is the 8 bytes at offset 48 of the row, and a null ver skips the comparison.
        // The error carries the second four-byte half of each, from offset 52 in the row.
        if (ver != nullptr && std::memcmp(ver, row + 48, 8) != 0) {
            const std::uint32_t want = leGet32(ver + 4), have = leGet32(row + 52);
            return ENG_ERR2(act, ERR_INV_RID_VER, static_cast<std::int32_t>(want), static_cast<std::int32_t>(have));
        }
    }
    // One walk serves both the count and, with option 1, the look-up of
    // every record's keys, so that a damaged page is reported once.
    CkPageStats st;
    rc = ccChkObjPages(act, tb, t.oidTs, tmpl, &st, option);
    worst = ckWorst(worst, rc);
    if (!ckGoOn(rc)) return worst;
    if ((t.tbFlags & CA_TB_LIST) == 0) {
        OID ix = t.oidBt;
        for (int n = 0; !oidIsNull(ix) && n < CK_MAX_CHAIN; ++n) {
            unsigned char ib[CA_BT_SIZE];
            rc = ckFetchRow(act, CA_KIND_BT, ix, ib);
            if (rc != RTN_OK) {
                if (rc == caBadIdCode(CA_KIND_BT)) return ckWorst(worst, ckStop(act, tmpl, ERR_DBCC_BT_ID, ix, CK_PLACE_BT, __LINE__));
                CheckErrorRecord r = tmpl;
                r.place = ix;
                r.placeKind = CK_PLACE_BT;
                return ckWorst(worst, ckMapStop(act, rc, r));
            }
            const ca_bt b = caBtDecode(ib);
            // Findings from here on name the index as their object, not the table.
            const CheckErrorRecord itmpl = ckTemplate(ix, CK_OBJ_BT);
            std::int64_t keys = 0;
            rc = ccChkBtPages(act, ix, ib, itmpl, &keys);
            worst = ckWorst(worst, rc);
            if (!ckGoOn(rc)) return worst;
            // Every live record must have one entry in every index: 100 records and 99 keys give a
            // finding. It does not end the ring walk, so the other indexes are still counted.
            if (keys != st.live) {
                rc = ckFind(act, itmpl, ERR_DBCC_BT_NKEY, ix, CK_PLACE_BT, __LINE__);
                worst = ckWorst(worst, rc);
                if (!ckGoOn(rc)) return worst;
            }
            if (ckSameRow(b.oidNxBt, t.oidBt)) break;
            ix = b.oidNxBt;
        }
    }
    return worst;
}

// Goes from the row to the files and then to the tables. The files are walked page by page first;
// the tables' own walks and their indexes follow only if nothing found there asks for a stop.
int ccChkTablespace(db_act* act, const OID& ts, int checkRow, int option) {
    const CheckErrorRecord tmpl = ckTemplate(ts, CK_OBJ_TS);
    unsigned char row[CA_TS_SIZE];
    int rc = ckFetchRow(act, CA_KIND_TS, ts, row);
    if (rc != RTN_OK) {
        if (rc == caBadIdCode(CA_KIND_TS)) return ckStop(act, tmpl, ERR_DBCC_TS_ID, ts, CK_PLACE_TS, __LINE__);
        CheckErrorRecord r = tmpl;
        r.place = ts;
        r.placeKind = CK_PLACE_TS;
        return ckMapStop(act, rc, r);
    }
    int worst = RTN_OK;
    if (checkRow) {
        worst = ccChkTsRow(act, ts, OID{}, row, tmpl);
        if (!ckGoOn(worst)) return worst;
    }
    ca_ts s{};
    caTsDecode(row, &s);
    OID fl = s.oidFl;
    for (int n = 0; !oidIsNull(fl); ++n) {
        // Files form a ring like indexes, but here a ring that does not close within CK_MAX_CHAIN
        // steps is itself a finding and a stop.
        if (n >= CK_MAX_CHAIN) return ckStop(act, tmpl, ERR_DBCC_FL_TS, fl, CK_PLACE_FL, __LINE__);
        unsigned char fb[CA_FL_SIZE];
        rc = ckFetchRow(act, CA_KIND_FL, fl, fb);
        if (rc != RTN_OK) {
            if (rc == caBadIdCode(CA_KIND_FL)) return ckStop(act, tmpl, ERR_DBCC_FL_ID, fl, CK_PLACE_FL, __LINE__);
            CheckErrorRecord r = tmpl;
            r.place = fl;
            r.placeKind = CK_PLACE_FL;
            return ckWorst(worst, ckMapStop(act, rc, r));
        }
        ca_fl f{};
        caFlDecode(fb, &f);
        // Kind 1 is a blob file, checked frame by frame; any other is checked as a data file, page
        // by page.
        rc = f.kind == 1 ? ccChkObjectPe(act, fl, fb, tmpl) : ccChkFilePe(act, fl, fb, tmpl, option);
        worst = ckWorst(worst, rc);
        if (!ckGoOn(rc)) return worst;
        if (ckSameRow(f.oidNext, s.oidFl)) break;
        fl = f.oidNext;
    }
    // The keys of every table of the tablespace.
    std::vector<OID> tables;
    // The walk over the catalog only gathers ids. The tables are checked after it has ended, so no
    // lengthy check runs inside the callback.
    rc = dbCatWalk(act, CA_KIND_TB, [&](std::uint32_t pno, unsigned char* page) -> int {
        const int n = pgSlotCount(page);
        for (int sl = 0; sl < n && sl < PG_MAX_SLOTS; ++sl) {
            const unsigned char* p = caRowOfSlot(page, sl, CA_TB_SIZE);
            // Slots without a row and rows not in use are passed over before any field of the row
            // is read.
            if (p == nullptr || p[0] != CA_ROW_USED) continue;
            if (!ckSameRow(oidDecode(p + 4), ts)) continue;
            OID id{pno, 0, static_cast<std::uint8_t>(sl), 0};
            // The kind of table is part of its id, in the version byte, so it has to be set before
            // the id is used for look-ups.
            if (p[CA_TB_OFF_NOJNL] != 0) id.ver = OID_KIND_NOJNL;
            tables.push_back(id);
        }
        return RTN_OK;
    });
    if (rc != RTN_OK) {
        if (rc == ERR_LK_TIMEOUT || rc == ERR_CON_ABT_OP) return rc;
        return ckWorst(worst, ckStop(act, tmpl, ERR_DBCC_CA_SCAN, OID{caFirstPage(CA_KIND_TB), 0, 0, 0}, CK_PLACE_TB,
                                     __LINE__));
    }
    for (const OID& tb : tables) {
        // No version is given and the row check is off, so this call does only the page walk and
        // the index comparison. A table with findings below 100 does not keep the following ones
        // from being checked.
        rc = ccChkIndexKeys(act, tb, nullptr, 0, option);
        worst = ckWorst(worst, rc);
        if (!ckGoOn(rc)) return worst;
    }
    return worst;
}
