/*
 * Runs index create, drop and rebuild requests against a started database and compares the
 * resulting tree with rows the tests hold themselves. BtIndex fills the shared request block rb
 * and sends it, and leaves() walks the finished leaf chain while checking order and links, so its
 * result can be set against expected(). Rows added through addRow exist only in memory and reach
 * the build through the fixture's scan operations; one test writes real data pages instead. Other
 * tests push single keys in and out through update lists, including across a savepoint rollback.
 * Results such as the index id stay in rb only until a later request replaces them, so tests copy
 * them out at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>

#include "eng/bt/btidxfx_test.h"
#include "eng/bt/btkey.h"
#include "eng/scan/scan.h"
#include "eng/sm/sm.h"
#include "eng/sort/sortscan.h"
#include "ut/src/utmem.h"

namespace {

// A leaf entry as the tests compare it: first key column (INT32_MIN for
// NULL) and the row's OID page number.
using Entry = std::pair<std::int32_t, std::uint32_t>;

// Wraps the requests so that each call carries the table's current version; tests that need a
// stale version fill rb themselves and use call() directly.
class BtIndex : public IdxDb {
protected:
    // Request 29 for the table; the new index id in rb.oidAux.
    int create(const OID& tb, std::vector<std::uint8_t> cols, int kind, int fill = 0) {
        // The kind passed to call() decides uniqueness: 9 builds a unique index, 10 one that
        // accepts duplicates. A fill of 0 is accepted, and values outside 0 to 100 such as 101 or
        // -1 are refused.
        rb.oidTb = tb;
        ca_tb t = tableRow(tb);
        utSerialEncode(t.verTb, rb.verTb);
        rb.nCol = static_cast<std::int32_t>(cols.size());
        // rb.pCol points into this member, so the column list outlives the function and is still
        // there if a test sends rb again.
        colBuf = cols;
        rb.pCol = colBuf.empty() ? nullptr : colBuf.data();
        rb.szCol = rb.nCol;
        rb.iWord2 = fill;
        return call(29, kind);
    }
    // Request 30 needs both the table and the index: an index that belongs to another table is
    // refused with ERR_NOT_IDX_OID.
    int drop(const OID& tb, const OID& ix) {
        rb.oidTb = tb;
        utSerialEncode(tableRow(tb).verTb, rb.verTb);
        rb.oidAux = ix;
        return call(30);
    }
    // Request 32 keeps the index id and switches the index to the given kind, so the same id can
    // be inspected before and after.
    int rebuild(const OID& tb, const OID& ix, int kind) {
        rb.oidTb = tb;
        utSerialEncode(tableRow(tb).verTb, rb.verTb);
        rb.oidAux = ix;
        return call(32, kind);
    }
    ca_bt indexRow(const OID& ix) {
        unsigned char buf[CA_BT_SIZE];
        unsigned char* r = buf;
        EXPECT_EQ(caGetTuple(act, CA_KIND_BT, ix, &r, CA_MODE_READ), 0);
        return caBtDecode(r);
    }
    // The leaf chain's entries in order, checked for order and for the
    // links both ways; pages collects the page numbers of the chain.
    std::vector<Entry> leaves(const OID& ix, std::vector<std::uint32_t>* pages = nullptr, int* level = nullptr) {
        // A search with a null key directory at level 0 gives the starting leaf; from there the
        // walk uses only the next links. Both 0 and ERR_NO_MORE_REC are fine as answers, the
        // latter for instance when the index is empty.
        std::vector<Entry> out;
        BtScanInfo* info = nullptr;
        EXPECT_EQ(btPrepScan(act, ix, nullptr, &info), 0);
        if (info == nullptr) return out;
        if (level != nullptr) *level = info->level;
        unsigned char* pg = nullptr;
        int slot = 0;
        int rc = btFind(act, info, 0, nullptr, reinterpret_cast<const unsigned char*>(""), 0, &pg, &slot, nullptr);
        EXPECT_TRUE(rc == 0 || rc == ERR_NO_MORE_REC) << rc;
        OID prev{};
        std::vector<unsigned char> last;
        while (pg != nullptr) {
            if (pages != nullptr) pages->push_back(btPgAddr(pg).pno);
            // prev is null at the start, so this also proves that the walk began at the leftmost
            // leaf.
            EXPECT_TRUE(oidEqual(btPgPrev(pg), prev));
            EXPECT_TRUE(btPgFlags(pg) & BT_PF_LEAF);
            prev = btPgAddr(pg);
            // Slots run downwards in steps of 2, and btPgFsEnd is the slot of the last entry, so
            // the bound is inclusive. On a page without entries the loop does not run.
            for (int s = BT_SLOT0; s >= btPgFsEnd(pg); s -= 2) {
                BtEntry e;
                EXPECT_EQ(btEntryAt(pg, s, &e), 0);
                // The directory and the data of an entry may be reached through different
                // pointers. Copying both into one buffer gives an image that serves as directory
                // and data alike and stays valid after the page is unpinned.
                std::vector<unsigned char> cur(e.dir, e.dir + btDirEnd(e.dir, 0));
                cur.insert(cur.end(), e.base + btDirEnd(e.dir, 0), e.base + e.len);
                if (!last.empty()) {
                    // The comparison covers the index columns plus one more, the row OID, so it
                    // must be strictly less even where two rows share the same key.
                    EXPECT_LT(btCmpKey(act, last.data(), last.data(), cur.data(), cur.data(), info->colFlags,
                                       info->row.ncBt + 1),
                              0);
                }
                last = cur;
                // Word 1 of the directory describes the first key column. Anything but an INT
                // there, a NULL or a text, is reported as INT32_MIN.
                std::uint16_t w = btDirWord(e.dir, 1);
                std::int32_t v = INT32_MIN;
                if ((w & VK_MASK) == VK_INT) v = static_cast<std::int32_t>(leGet32(e.base + btDirEnd(e.dir, 0)));
                // The last 8 bytes of a leaf entry are the OID of its row.
                out.emplace_back(v, oidDecode(e.base + e.len - 8).pno);
            }
            // The link is read before the unpin, because the page may not be touched afterwards.
            OID next = btPgNext(pg);
            pageUnpin(act, pg);
            pg = nullptr;
            if (!oidIsNull(next)) {
                EXPECT_EQ(pageGet(act, next.fno, next.pno, &pg, 2), 0);
            }
        }
        btReleaseScan(act, info);
        return out;
    }
    // Works for rows of one INT and one text only: their directory takes 2 * 2 + 2 = 6 bytes, so
    // the INT's data starts at offset 6. A NULL has no data there, which is why the kind is tested
    // first.
    std::vector<Entry> expected(const OID& tb, bool desc = false) {
        std::vector<Entry> v;
        const Table& t = tables[key(tb)];
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            const TuRow& r = t.rows[i];
            std::int32_t k = (leGet16(r.data() + 2) & VK_MASK) == VK_NULL ? INT32_MIN
                                                                           : static_cast<std::int32_t>(leGet32(r.data() + 6));
            v.emplace_back(k, t.oids[i].pno);
        }
        // NULL after every value ascending, before every value descending.
        auto rank = [desc](const Entry& e) {
            std::int64_t k = e.first == INT32_MIN ? (desc ? INT64_MIN : INT64_MAX) : e.first;
            return std::make_tuple(desc ? -k : k, e.second);
        };
        std::sort(v.begin(), v.end(), [&](const Entry& a, const Entry& b) { return rank(a) < rank(b); });
        return v;
    }
    std::vector<std::uint8_t> colBuf;
};

// The entries' keys in order and the entries as a set: equal keys stand in
// the order of their row OIDs' bytes.
::testing::AssertionResult sameEntries(std::vector<Entry> got, std::vector<Entry> want) {
    // Both vectors are taken by value, so the sorting below leaves the caller's order alone.
    if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " vs " << want.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i].first != want[i].first) return ::testing::AssertionFailure() << "key " << i;
    // Keys already matched position by position; sorting both sides the same way now compares the
    // OIDs without regard to the order among equal keys.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    if (got != want) return ::testing::AssertionFailure() << "row OIDs differ";
    return ::testing::AssertionSuccess();
}

// Every 50th row has a NULL key, which makes 120 of 6000, and the other keys repeat within 0 to
// 1999. Each text ends in the row's number, so key and text together are unique.
TEST_F(BtIndex, CreateFillsTheTreeAndDropUnlinksIt) {
    OID tb = addTable(2);
    std::mt19937 rng(3);
    for (int i = 0; i < 6000; ++i)
        addRow(tb, tuRow({i % 50 == 0 ? INT32_MIN : static_cast<std::int32_t>(rng() % 2000)},
                         std::string(rng() % 40, 'x') + std::to_string(i)));
    Serial before = tableRow(tb).verTb;
    ASSERT_EQ(create(tb, {1}, 10, 70), 0) << rb.errFile << ":" << rb.errLine;
    const OID ix1 = rb.oidAux;
    ca_tb t = tableRow(tb);
    EXPECT_TRUE(oidEqual(t.oidBt, ix1));
    EXPECT_NE(utCmpSerial(t.verTb, before), 0);
    unsigned char v[8];
    utSerialEncode(t.verTb, v);
    // The request hands the table's new version back in rb, and it must be the one stored in the
    // catalog row.
    EXPECT_EQ(std::memcmp(v, rb.verTb, 8), 0);
    ca_bt row = indexRow(ix1);
    EXPECT_EQ(row.ncBt, 1);
    // An index that allows duplicates counts the row OID as part of its key: one column plus the
    // OID gives 2.
    EXPECT_EQ(row.ncKey, 2);
    EXPECT_EQ(row.ncTb, 2);
    EXPECT_TRUE(oidEqual(row.oidTb, tb));
    EXPECT_TRUE(oidIsNull(row.oidNxBt));
    int level = -1;
    std::vector<std::uint32_t> pages;
    EXPECT_TRUE(sameEntries(leaves(ix1, &pages, &level), expected(tb)));
    // At least one level above the leaves, so the build had to produce separators as well.
    EXPECT_GE(level, 1);
    EXPECT_GT(pages.size(), 10u);

    // Two more: a descending unique one over both columns, and one over the text.
    ASSERT_EQ(create(tb, {0x81, 2}, 9), 0);
    // In the column list 0x81 is column 1 with the descending bit 0x80 set. The build succeeds as
    // unique only because the text makes each pair distinct.
    const OID ix2 = rb.oidAux;
    ASSERT_EQ(create(tb, {2}, 10), 0);
    const OID ix3 = rb.oidAux;
    // New indexes go to the head of the table's chain, which now reads ix3, ix2, ix1.
    EXPECT_TRUE(oidEqual(indexRow(ix3).oidNxBt, ix2));
    EXPECT_TRUE(oidEqual(indexRow(ix2).oidNxBt, ix1));
    // A unique index leaves the OID out of the count, so two columns give 2 here as well.
    EXPECT_EQ(indexRow(ix2).ncKey, 2);
    std::vector<Entry> d = leaves(ix2);
    ASSERT_EQ(d.size(), 6000u);
    EXPECT_EQ(d.front().first, INT32_MIN);   // NULLs first in a descending column
    // The 120 NULLs take positions 0 to 119, so the first pair of real values to compare is 120
    // and 121.
    for (std::size_t i = 121; i < d.size(); ++i) ASSERT_GE(d[i - 1].first, d[i].first);

    // Dropping the middle index keeps the other two linked.
    ASSERT_EQ(drop(tb, ix2), 0);
    EXPECT_TRUE(oidEqual(indexRow(ix3).oidNxBt, ix1));
    EXPECT_TRUE(oidEqual(tableRow(tb).oidBt, ix3));
    unsigned char buf[CA_BT_SIZE];
    unsigned char* r = buf;
    // The catalog row of a dropped index can no longer be read.
    EXPECT_NE(caGetTuple(act, CA_KIND_BT, ix2, &r, CA_MODE_READ), 0);
    // A wrong table, a stale version.
    OID other = addTable(2);
    EXPECT_EQ(drop(other, ix1), ERR_NOT_IDX_OID);
    rb.oidTb = tb;
    // drop() would fill in the current version, so the request is put together by hand.
    std::memset(rb.verTb, 7, 8);
    rb.oidAux = ix1;
    EXPECT_EQ(call(30), ERR_INV_RID_VER);
    ASSERT_EQ(drop(tb, ix3), 0);
    ASSERT_EQ(drop(tb, ix1), 0);
    EXPECT_TRUE(oidIsNull(tableRow(tb).oidBt));
    EXPECT_EQ(call(RQ_COMMIT), 0);
    EXPECT_EQ(bufMaxPins(act), 0);
}

// A refused unique build must change nothing, whether it was a new index or a rebuild of an
// existing one. Key 1234 occurs twice among otherwise distinct keys, so a single collision has to
// be noticed.
TEST_F(BtIndex, UniqueOverDuplicatesIsRefusedAndLeavesNothing) {
    OID tb = addTable(2);
    for (int i = 0; i < 3000; ++i) addRow(tb, tuRow({i}, "r"));
    addRow(tb, tuRow({1234}, "again"));
    // NULL keys never collide.
    OID nulls = addTable(2);
    // 25 rows with NULL and 25 with the values 25 to 49; the unique build further down must keep
    // all 50.
    for (int i = 0; i < 50; ++i) addRow(nulls, tuRow({i < 25 ? INT32_MIN : i}, "n"));
    EXPECT_EQ(create(tb, {1}, 9), ERR_UNIQ_VIOLATE);
    EXPECT_TRUE(oidIsNull(tableRow(tb).oidBt));
    // Non-unique over the same rows, then a rebuild to unique: 401 again.
    ASSERT_EQ(create(tb, {1}, 10), 0);
    const OID ix = rb.oidAux;
    EXPECT_EQ(rebuild(tb, ix, 9), ERR_UNIQ_VIOLATE);
    // Still 2, one column plus the row OID: the failed rebuild left the index as one that allows
    // duplicates, and its entries are compared next.
    EXPECT_EQ(indexRow(ix).ncKey, 2);
    EXPECT_TRUE(sameEntries(leaves(ix), expected(tb)));
    ASSERT_EQ(create(nulls, {1}, 9), 0);
    EXPECT_EQ(leaves(rb.oidAux).size(), 50u);
    EXPECT_EQ(call(RQ_COMMIT), 0);
}

TEST_F(BtIndex, RebuildChangesUniqueness) {
    OID tb = addTable(2);
    // 7919 and 2000 have no common factor, so the products modulo 2000 hit each value from 0 to
    // 1999 exactly once, in scattered order. That lets the rebuild to unique succeed.
    for (int i = 0; i < 2000; ++i) addRow(tb, tuRow({(i * 7919) % 2000}, "k"));
    ASSERT_EQ(create(tb, {1}, 10), 0);
    const OID ix = rb.oidAux;
    ASSERT_EQ(rebuild(tb, ix, 9), 0);
    EXPECT_EQ(indexRow(ix).ncKey, 1);
    EXPECT_TRUE(sameEntries(leaves(ix), expected(tb)));
    // Already unique: nothing happens, the version stays.
    std::uint8_t v[8];
    // Holds the version the first rebuild returned; a second rebuild to the same kind must hand
    // back the same bytes.
    std::memcpy(v, rb.verTb, 8);
    ASSERT_EQ(rebuild(tb, ix, 9), 0);
    EXPECT_EQ(std::memcmp(v, rb.verTb, 8), 0);
    // 11 is neither of the two index kinds.
    EXPECT_EQ(rebuild(tb, ix, 11), ERR_INV_IWORD1);
    ASSERT_EQ(rebuild(tb, ix, 10), 0);
    EXPECT_EQ(indexRow(ix).ncKey, 2);
    EXPECT_TRUE(sameEntries(leaves(ix), expected(tb)));
    EXPECT_EQ(call(RQ_COMMIT), 0);
}

TEST_F(BtIndex, RefusedRequests) {
    OID tb = addTable(3);
    OID bare = addTable(2, false);
    OID sys = addTable(2, true, 1);
    addRow(tb, tuRow({1, 2}, "a"));
    // The table has three columns, so column 4 is too big. The list of 17 ones also repeats a
    // column, yet the answer is about the count, so the count is checked before duplicates.
    struct {
        std::vector<std::uint8_t> cols;
        int fill;
        int want;
    } cases[] = {
        {{1, 3, 1}, 0, ERR_DUP_COL_NUM}, {{0}, 0, ERR_INV_COL_NUM},   {{4}, 0, ERR_COLNUM_TOO_BIG},
        {std::vector<std::uint8_t>(17, 1), 0, ERR_INV_NCOL},          {{1}, 101, ERR_INV_IWORD2},
        {{1}, -1, ERR_INV_IWORD2},
    };
    for (const auto& c : cases) EXPECT_EQ(create(tb, c.cols, 10, c.fill), c.want);
    // No list: the first nCol columns, at most the table's.
    colBuf.clear();
    rb.oidTb = tb;
    utSerialEncode(tableRow(tb).verTb, rb.verTb);
    rb.pCol = nullptr;
    // One column more than the table has; the error carries the table's column count, 3, in
    // errVal2.
    rb.nCol = 4;
    rb.iWord2 = 0;
    EXPECT_EQ(call(29, 10), ERR_INV_NCOL);
    EXPECT_EQ(rb.errVal2, 3);
    rb.nCol = 2;
    EXPECT_EQ(call(29, 10), 0);
    // With nCol 2 and no list the index takes columns 1 and 2 in that order.
    EXPECT_EQ(indexRow(rb.oidAux).btCols[1], 2);
    EXPECT_EQ(create(sys, {1}, 10), ERR_DEF_IDX_TB);
    // A stale version; an internal temporary table.
    rb.oidTb = tb;
    std::memset(rb.verTb, 1, 8);
    rb.nCol = 1;
    EXPECT_EQ(call(29, 10), ERR_INV_RID_VER);
    OID itt{};
    IttCb* cb = nullptr;
    ASSERT_EQ(ittCreate(act, &itt, &cb, 2), 0);
    rb.oidTb = itt;
    EXPECT_EQ(call(29, 10), ERR_CANT_IDX_ITT);
    // A table without version keeps none; an empty table gets a leaf root.
    ASSERT_EQ(create(bare, {1}, 10), 0);
    const std::uint8_t zero[8] = {};
    // A table created without a version stays at zero through create and drop, both in rb and in
    // its catalog row.
    EXPECT_EQ(std::memcmp(rb.verTb, zero, 8), 0);
    EXPECT_EQ(tableRow(bare).verTb.w0, 0u);
    int level = -1;
    EXPECT_TRUE(leaves(rb.oidAux, nullptr, &level).empty());
    // Level 0 means the root is itself the only leaf.
    EXPECT_EQ(level, 0);
    ASSERT_EQ(drop(bare, rb.oidAux), 0);
    EXPECT_EQ(std::memcmp(rb.verTb, zero, 8), 0);
    EXPECT_EQ(call(RQ_COMMIT), 0);
}

// Compares entries, leaf page numbers and level before and after a rollback. The page numbers
// matter: equal entries on other pages would mean that the tree was built anew and not restored.
TEST_F(BtIndex, RollbackToASavepointRestoresTheIndexPages) {
    OID tb = addTable(2);
    for (int i = 0; i < 400; ++i) addRow(tb, tuRow({i * 10}, std::string(120, 'b')));
    ASSERT_EQ(create(tb, {1, 2}, 10), 0);
    const OID ix = rb.oidAux;
    std::vector<std::uint32_t> pagesBefore;
    int levelBefore = -1;
    const std::vector<Entry> before = leaves(ix, &pagesBefore, &levelBefore);
    ASSERT_EQ(before.size(), 400u);
    ASSERT_EQ(call(RQ_SET_SAVEPOINT, 1), 0);

    // Many more keys through the update list: pages split, the tree grows.
    Pool pool{};
    unsigned char tbRow[CA_TB_SIZE];
    // The row image is encoded once and serves all the lists below, since inserting keys leaves
    // the index's root address unchanged even when the tree grows.
    ca_tb t = tableRow(tb);
    caTbEncode(t, tbRow);
    for (int i = 0; i < 2500; ++i) {
        // Keys 1, 4, 7 and so on up to 7498 fall between and beyond the old keys 0 to 3990, so
        // splits happen in the middle of the tree and at its right end.
        TuRow r = tuRow({i * 3 + 1}, std::string(120, 'n'));
        BU* list = nullptr;
        ASSERT_EQ(btBuildUpdList(act, &list, 5, nullptr, nullptr, tbRow, &pool), 0);
        ASSERT_NE(list, nullptr);
        // The argument 1 after the list inserts the key and 0 removes it. The row image is passed
        // twice because it is its own directory and data.
        ASSERT_EQ(btUpdKeys(act, list, 1, r.data(), r.data(), OID{static_cast<std::uint32_t>(90000 + i), 0, 1, 0}, &pool), 0);
        ASSERT_EQ(btFreeUpdList(act, list), 0);
        // The pool goes only after the list built with it was given back, and its head is cleared
        // so that the next round does not reach freed memory.
        utPoolFree(pool.head);
        pool.head = nullptr;
    }
    int levelMid = -1;
    std::vector<std::uint32_t> pagesMid;
    // 400 rows from the create plus 2500 inserted keys.
    EXPECT_EQ(leaves(ix, &pagesMid, &levelMid).size(), 2900u);
    EXPECT_GT(levelMid, levelBefore);
    EXPECT_GT(pagesMid.size(), pagesBefore.size());
    EXPECT_EQ(bufMaxPins(act), 0);

    ASSERT_EQ(call(RQ_ROLLBACK_SAVEPOINT, 1), 0) << rb.errFile << ":" << rb.errLine << " " << rb.errVal1 << " " << rb.errVal2 << " " << rb.errVal3 << rb.msgText;
    std::vector<std::uint32_t> pagesAfter;
    int levelAfter = -1;
    EXPECT_EQ(leaves(ix, &pagesAfter, &levelAfter), before);
    EXPECT_EQ(pagesAfter, pagesBefore);
    EXPECT_EQ(levelAfter, levelBefore);
    // The index works on: a key of the rolled-back set goes in again, and
    // an old one is found and removed.
    BtScanInfo* info = nullptr;
    ASSERT_EQ(btPrepScan(act, ix, nullptr, &info), 0);
    // Key, text and OID are those of the loop's first insert (0 * 3 + 1 = 1, page 90000). Had the
    // rollback left that entry behind, putting it in again would fail.
    TuRow r = tuRow({1}, std::string(120, 'n'));
    BU* list = nullptr;
    ASSERT_EQ(btBuildUpdList(act, &list, 5, nullptr, nullptr, tbRow, &pool), 0);
    EXPECT_EQ(btUpdKeys(act, list, 1, r.data(), r.data(), OID{90000, 0, 1, 0}, &pool), 0);
    const Table& tt = tables[key(tb)];
    EXPECT_EQ(btUpdKeys(act, list, 0, tt.rows[5].data(), tt.rows[5].data(), tt.oids[5], &pool), 0);
    // The second removal of the same entry finds nothing, which proves that the first one took it
    // out.
    EXPECT_EQ(btUpdKeys(act, list, 0, tt.rows[5].data(), tt.rows[5].data(), tt.oids[5], &pool), ERR_NO_MORE_REC);
    EXPECT_EQ(btFreeUpdList(act, list), 0);
    utPoolFree(pool.head);
    btReleaseScan(act, info);
    // One key added and one old key removed leaves 400.
    EXPECT_EQ(leaves(ix).size(), 400u);
    EXPECT_EQ(call(RQ_COMMIT), 0);
}

// The update list takes the thread's kept scan information of an index
// again from request to request, without reading the root: each list must
// carry what a fresh btPrepScan makes, and its level must be the root's
// once a key went in or out through it, as the tree grows under it and
// after a rollback shrinks it again.
TEST_F(BtIndex, UpdateListInformationMatchesAFreshPrep) {
    OID tb = addTable(2);
    for (int i = 0; i < 50; ++i) addRow(tb, tuRow({i * 10}, std::string(120, 'b')));
    ASSERT_EQ(create(tb, {1, 2}, 10), 0);
    const OID ix = rb.oidAux;
    unsigned char tbRow[CA_TB_SIZE];
    caTbEncode(tableRow(tb), tbRow);
    // Compares field by field what decides how keys are mapped, ordered and located.
    auto same = [&](const BtScanInfo& a, const BtScanInfo& b) {
        EXPECT_EQ(a.mark, b.mark);
        EXPECT_EQ(a.level, b.level);
        EXPECT_EQ(a.nUnique, b.nUnique);
        EXPECT_EQ(std::memcmp(a.colMap, b.colMap, sizeof a.colMap), 0);
        EXPECT_EQ(std::memcmp(a.colFlags, b.colFlags, sizeof a.colFlags), 0);
        EXPECT_TRUE(oidEqual(a.ixId, b.ixId));
        EXPECT_TRUE(oidEqual(a.tbId, b.tbId));
        EXPECT_TRUE(oidEqual(a.row.oidRoot, b.row.oidRoot));
        EXPECT_EQ(a.row.ncBt, b.row.ncBt);
    };
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        Pool pool{};
        BU* list = nullptr;
        ASSERT_EQ(btBuildUpdList(act, &list, 5, nullptr, nullptr, tbRow, &pool), 0);
        int n = 0;
        // No row has a negative key, so the probe collides with nothing, and taking it out again
        // leaves the entries as they were.
        TuRow probe = tuRow({-7}, "p");
        const OID probeOid{99999, 0, 1, 0};
        for (int step = 0; step < 2; ++step) {
            // Once in: as made, then after a key went in and out.
            if (step == 1) {
                ASSERT_EQ(btUpdKeys(act, list, 1, probe.data(), probe.data(), probeOid, &pool), 0);
                ASSERT_EQ(btUpdKeys(act, list, 0, probe.data(), probe.data(), probeOid, &pool), 0);
            }
            n = 0;
            for (BU* bu = list; bu != nullptr; bu = bu->next, ++n) {
                BtScanInfo* fresh = nullptr;
                ASSERT_EQ(btPrepScan(act, bu->info->ixId, nullptr, &fresh), 0);
                // Works on a copy, so that adjusting the level for the comparison does not alter
                // the list's own information.
                BtScanInfo mine = *bu->info;
                // Before a key has gone through the list its level may lag behind the root's, so
                // it is left out of the comparison; in the second step it has to match.
                if (step == 0) mine.level = fresh->level;
                same(mine, *fresh);
                btReleaseScan(act, fresh);
            }
        }
        EXPECT_EQ(n, 1);
        EXPECT_EQ(btFreeUpdList(act, list), 0);
        utPoolFree(pool.head);
    };
    check("before");
    ASSERT_EQ(call(RQ_SET_SAVEPOINT, 1), 0);
    // No tree has level -1, so the first sample at i = 0 always runs the check.
    int lastLevel = -1;
    int firstLevel = -1;
    leaves(ix, nullptr, &firstLevel);
    for (int i = 0; i < 2500; ++i) {
        TuRow r = tuRow({i * 3 + 1}, std::string(120, 'n'));
        Pool pool{};
        BU* list = nullptr;
        ASSERT_EQ(btBuildUpdList(act, &list, 5, nullptr, nullptr, tbRow, &pool), 0);
        ASSERT_EQ(btUpdKeys(act, list, 1, r.data(), r.data(), OID{static_cast<std::uint32_t>(90000 + i), 0, 1, 0}, &pool), 0);
        ASSERT_EQ(btFreeUpdList(act, list), 0);
        utPoolFree(pool.head);
        int level = -1;
        // Walking all leaves is slow, so the level is sampled every 250 inserts, ten times in all,
        // and checked only where it changed.
        if (i % 250 == 0) {
            leaves(ix, nullptr, &level);
            if (level != lastLevel) check("grown");
            lastLevel = level;
        }
    }
    EXPECT_GT(lastLevel, firstLevel);
    check("after the inserts");
    ASSERT_EQ(call(RQ_ROLLBACK_SAVEPOINT, 1), 0);
    check("after the rollback");
    EXPECT_EQ(bufMaxPins(act), 0);
    EXPECT_EQ(call(RQ_COMMIT), 0);
}

// The mask has one byte per table column, and an index is taken if any of its columns is marked. A
// null mask takes all indexes, and the list follows the table's chain, newest index first.
TEST_F(BtIndex, UpdateListTakesOnlyTouchedIndexes) {
    OID tb = addTable(3);
    addRow(tb, tuRow({1, 2}, "a"));
    ASSERT_EQ(create(tb, {1}, 10), 0);
    const OID a = rb.oidAux;
    ASSERT_EQ(create(tb, {3, 2}, 10), 0);
    const OID b = rb.oidAux;
    unsigned char tbRow[CA_TB_SIZE];
    caTbEncode(tableRow(tb), tbRow);
    struct {
        std::vector<std::uint8_t> mask;
        std::vector<OID> want;
    } cases[] = {{{}, {b, a}}, {{1, 0, 0}, {a}}, {{0, 1, 0}, {b}}, {{0, 0, 0}, {}}, {{1, 0, 1}, {b, a}}};
    for (const auto& c : cases) {
        Pool pool{};
        BU* list = nullptr;
        TuRow r = tuRow({5, 6}, "zz");
        ASSERT_EQ(btBuildUpdList(act, &list, 5, r.data(), c.mask.empty() ? nullptr : c.mask.data(), tbRow, &pool), 0);
        std::vector<OID> got;
        for (BU* bu = list; bu != nullptr; bu = bu->next) {
            got.push_back(bu->info->ixId);
            // A row was given to the list builder, so each index must already have its key made
            // from it.
            EXPECT_NE(bu->keyDir, nullptr);
        }
        // Stops here on a wrong count, since the loop below indexes both vectors.
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(oidEqual(got[i], c.want[i]));
        EXPECT_EQ(btFreeUpdList(act, list), 0);
        utPoolFree(pool.head);
    }
    EXPECT_EQ(call(RQ_COMMIT), 0);
}

// These rows are not added through addRow, so the fixture's own scan would deliver none; the entry
// count shows that the build read the pages.
TEST_F(BtIndex, CreateReadsTheRowsThroughTheEnginesScans) {
    OID tb = addTable(2);
    // The rows on the table's own pages.
    std::vector<std::int32_t> keys;
    std::mt19937 rng(11);
    unsigned char* pg = nullptr;
    for (int i = 0; i < 3000; ++i) {
        std::int32_t k = static_cast<std::int32_t>(rng() % 500);
        TuRow r = tuRow({k}, std::string(rng() % 20, 'r'));
        // Starting as "no space" sends the first row, when there is no page yet, down the same
        // path as a row that no longer fits.
        int rc = ERR_NO_SPACE;
        if (pg != nullptr) {
            unsigned char* slot = nullptr;
            rc = smInsRec(act, pg, &slot, SM_INS_PLAIN, 0, 0, r.data(), r.data(), nullptr, nullptr);
        }
        if (rc == ERR_NO_SPACE) {
            if (pg != nullptr) {
                ASSERT_EQ(pageUnpin(act, pg), 0);
            }
            OID owner = tb;
            std::int16_t fno = 0;
            std::uint32_t pno = 0;
            ASSERT_EQ(peGetPage(act, CA_SYSTEM_TS, &owner, 1, &fno, &pno, 0), 0);
            ASSERT_EQ(pageGet(act, fno, pno, &pg, PG_NEW), 0);
            // The new page has to be formatted as a data page of this table before a row can go
            // in; the row that did not fit is then tried again.
            ASSERT_EQ(pgHooks()->jnWritePgAlloc(act, pg, tb, OID{}, OID{}, PGK_DATA, 0, 1), 0);
            unsigned char* slot = nullptr;
            rc = smInsRec(act, pg, &slot, SM_INS_PLAIN, 0, 0, r.data(), r.data(), nullptr, nullptr);
        }
        ASSERT_EQ(rc, 0);
        keys.push_back(k);
    }
    ASSERT_EQ(pageUnpin(act, pg), 0);
    // From here the sort reads through the engine's scans and not through the fixture's
    // operations.
    scanInstall();
    sortInstallScans();
    const int rc = create(tb, {1}, 10);
    static const SortScanOps ops = {scanFind, scanCols, scanNext, scanClose, scanRelease, scanOpenTable};
    // The fixture's operations are put back before the result is asserted, because a failing
    // ASSERT leaves the test at once.
    sortSetScanOps(&ops);
    ASSERT_EQ(rc, 0) << rb.errFile << ":" << rb.errLine;
    std::vector<Entry> got = leaves(rb.oidAux);
    ASSERT_EQ(got.size(), keys.size());
    std::sort(keys.begin(), keys.end());
    // Only the keys are compared, as the rows' OIDs were not recorded while inserting.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].first, keys[i]);
    // The build's scan is gone with the request.
    EXPECT_EQ(act->tr->scans, nullptr);
    EXPECT_EQ(call(RQ_COMMIT), 0);
}

}  // namespace
