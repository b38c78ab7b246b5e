/*
 * Runs request 47 against tables built by the fixture and checks what it stores, for the large
 * table against an order computed by std::sort. The sort helper fills the request block and issues
 * the call; ittRows and pageRows read the result back, from an internal temporary table or from
 * the linked pages of a list table, and turn each record into a Val that can be compared directly.
 * One test covers volume and duplicates, the other descending keys, refusals, empty input,
 * connection tables and a scan that fails midway.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "eng/bt/btidxfx_test.h"
#include "eng/sm/sm.h"
#include "eng/sort/sortmain.h"

namespace {

// A row's sort value: (INT key or NULL as the greatest, text).
using Val = std::pair<std::int64_t, std::string>;

// The low 12 bits of a directory word are an offset from base: word 0 starts the key, word 1
// starts the text, word 2 ends it. A NULL key becomes INT64_MAX, beyond any 32-bit key, so
// std::sort puts it last.
Val valueOf(const unsigned char* dir, const unsigned char* base) {
    std::uint16_t w1 = leGet16(dir + 2), w2 = leGet16(dir + 4);
    std::int64_t k = (w1 & VK_MASK) == VK_NULL ? INT64_MAX : static_cast<std::int32_t>(leGet32(base + (leGet16(dir) & 0xFFF)));
    int st = w1 & 0xFFF, en = w2 & 0xFFF;
    return {k, std::string(reinterpret_cast<const char*>(base + st), static_cast<std::size_t>(en - st))};
}

class SortRequest : public IdxDb {
protected:
    // Request 47 over a new scan of the table, keys given by position.
    int sort(const OID& tb, int iWord2, int iWord1, std::vector<std::uint8_t> keys, std::uint8_t descByte = 0,
             int iRec = 0) {
        rb.scanId = openScan(tb);
        keyBuf = keys;
        rb.pCol = keyBuf.data();
        rb.szCol = static_cast<std::int32_t>(keyBuf.size());
        std::memset(pred, 0, sizeof pred);
        pred[0] = descByte;
        rb.pPred = pred;
        rb.iWord2 = iWord2;
        rb.iRec = iRec;
        oidEncode(CA_SYSTEM_TS, rb.oidNew);
        return call(47, iWord1);
    }
    // Any nonzero code ends the loop, so a read that fails shows up as missing rows in the
    // caller's comparison.
    std::vector<Val> ittRows(const OID& t) {
        std::vector<Val> out;
        IttCb* cb = nullptr;
        EXPECT_EQ(ittFind(act, t, &cb), 0);
        IttScan* sc = nullptr;
        EXPECT_EQ(ittScanOpen(act, cb, &sc), 0);
        const unsigned char* dir = nullptr;
        const unsigned char* base = nullptr;
        OID oid;
        while (ittScanNext(act, sc, &dir, &base, &oid) == 0) out.push_back(valueOf(dir, base));
        ittScanClose(act, sc);
        return out;
    }
    // The records of a list table's pages, from its first page along the links.
    std::vector<Val> pageRows(const OID& first, int* flagged) {
        std::vector<Val> out;
        *flagged = 0;
        OID at = first;
        // The link to the next page has to be read before the unpin, while the page is still held.
        while (!oidIsNull(at)) {
            unsigned char* pg = nullptr;
            EXPECT_EQ(pageGet(act, at.fno, at.pno, &pg, PG_READ), 0);
            if (pg == nullptr) break;
            if (pgFlags(pg) & 0x0100) ++*flagged;
            for (int s = PGO_SLOT0; s >= pgFsEnd(pg); s -= 2) {
                SmRec r{};
                EXPECT_EQ(smLocate(pg, s, &r), 0);
                out.push_back(valueOf(pg + r.hdrOff, pg + r.baseOff));
            }
            at = oidDecode(pg + PGO_NEXT);
            pageUnpin(act, pg);
        }
        return out;
    }
    // Members rather than locals, because rb.pCol and rb.pPred keep pointing at them after sort
    // returns and a later direct call uses them again.
    std::vector<std::uint8_t> keyBuf;
    std::uint8_t pred[32];
};

TEST_F(SortRequest, SortsATablesRowsLikeStdSort) {
    OID tb = addTable(2);
    std::mt19937 rng(17);
    std::vector<Val> want;
    const int N = 100000;
    for (int i = 0; i < N; ++i) {
        // Keys run from -15000 to 14999, and INT32_MIN stands for NULL. Every 97th row is NULL,
        // 1031 in all, with just five possible texts, so duplicates are certain.
        std::int32_t k = i % 97 == 0 ? INT32_MIN : static_cast<std::int32_t>(rng() % 30000) - 15000;
        std::string s(rng() % 3, static_cast<char>('a' + rng() % 2));
        addRow(tb, tuRow({k}, s));
        want.emplace_back(k == INT32_MIN ? INT64_MAX : k, s);
    }
    std::sort(want.begin(), want.end());
    // Keep duplicates, into an internal temporary table.
    ASSERT_EQ(sort(tb, 5, 16, {1, 2}), 0) << rb.errFile << ":" << rb.errLine;
    EXPECT_EQ(rb.nDone, N);
    EXPECT_EQ(rb.oidTb.ver, OID_KIND_ITT);
    EXPECT_TRUE(scans.back().released);
    EXPECT_EQ(ittRows(rb.oidTb), want);
    std::vector<Val> distinct = want;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // Duplicates are counted even when they are kept: nDone is N here, yet iWord3 still reports
    // the surplus rows.
    EXPECT_EQ(rb.iWord3, N - static_cast<std::int32_t>(distinct.size()));

    // Drop duplicates, into a list table of the database: its pages in order.
    ASSERT_EQ(sort(tb, 1, 0, {1, 2}), 0) << rb.errFile << ":" << rb.errLine;
    EXPECT_EQ(rb.nDone, static_cast<std::int32_t>(distinct.size()));
    EXPECT_EQ(rb.iWord3, N - static_cast<std::int32_t>(distinct.size()));
    ca_tb t = tableRow(rb.oidTb);
    EXPECT_EQ(t.tbFlags & CA_TB_LIST, CA_TB_LIST);
    EXPECT_EQ(t.nCol, 2);
    EXPECT_TRUE(oidEqual(t.oidBt, rb.oidRec));
    unsigned char v[8];
    utSerialEncode(t.verTb, v);
    EXPECT_EQ(std::memcmp(v, rb.verTb, 8), 0);
    int flagged = 0;
    EXPECT_EQ(pageRows(rb.oidRec, &flagged), distinct);
    // More than ten flagged pages also means that the walk followed a chain of linked pages.
    EXPECT_GT(flagged, 10);
    EXPECT_EQ(call(RQ_COMMIT), 0);
    EXPECT_EQ(bufMaxPins(act), 0);
}

TEST_F(SortRequest, KeysDescendingAndRefusals) {
    OID tb = addTable(2);
    // With 4 keys and 3 texts a pair repeats only after 12 rows, so these 11 rows are all
    // distinct.
    for (int i = 0; i < 11; ++i) addRow(tb, tuRow({i % 4}, std::string(1, static_cast<char>('a' + i % 3))));
    // Key 0 descending, key 1 ascending.
    ASSERT_EQ(sort(tb, 5, 16, {1, 2}, 0x01), 0);
    std::vector<Val> got = ittRows(rb.oidTb);
    ASSERT_EQ(got.size(), 11u);
    for (std::size_t i = 1; i < got.size(); ++i) {
        EXPECT_GE(got[i - 1].first, got[i].first);
        if (got[i - 1].first == got[i].first) {
            EXPECT_LE(got[i - 1].second, got[i].second);
        }
    }
    struct {
        int iWord2;
        std::vector<std::uint8_t> keys;
        int iRec;
        int want;
    } cases[] = {
        {6, {1}, 0, ERR_INV_IWORD2}, {0, {1}, 0, ERR_INV_IWORD2}, {5, {0}, 0, ERR_INV_COL_NUM},
        {5, {3}, 0, ERR_INV_COL_NUM}, {5, {1}, 10, ERR_TRF_TERM},
    };
    const std::int32_t tables = act->tr->nTempTables;
    for (const auto& c : cases) {
        EXPECT_EQ(sort(tb, c.iWord2, 16, c.keys, 0, c.iRec), c.want) << c.iWord2;
        EXPECT_TRUE(scans.back().released);
    }
    EXPECT_LE(act->tr->nTempTables, tables);   // a failed sort leaves no result behind
    // These values come from the last case, 11 rows against a limit of 10, so that case has to
    // stay last; a limit of exactly 11 passes.
    EXPECT_EQ(rb.errVal1, 11);
    EXPECT_EQ(rb.errVal2, 10);
    EXPECT_EQ(sort(tb, 5, 16, {1}, 0, 11), 0);
    rb.scanId = 999;
    EXPECT_EQ(call(47, 16), ERR_INV_SCAN_ID);
    // An empty input gives an empty result.
    OID empty = addTable(2);
    ASSERT_EQ(sort(empty, 1, 16, {1}), 0);
    EXPECT_EQ(rb.nDone, 0);
    EXPECT_TRUE(oidIsNull(rb.oidRec));
    // A temporary list table of the connection is recorded with it.
    ASSERT_EQ(sort(tb, 4, 0, {1, 2}), 0);
    EXPECT_EQ(rb.oidTb.ver, OID_KIND_NOJNL);
    EXPECT_EQ(rb.nDone, 11 - rb.iWord3);
    ca_tb t = tableRow(rb.oidTb);
    EXPECT_EQ(t.noJnl, 1);
    EXPECT_EQ(t.creator, 1u);
    ASSERT_NE(tranCreatedTables(act->con), nullptr);
    EXPECT_TRUE(oidEqual(tranCreatedTables(act->con)->table, rb.oidTb));
    // A failing input frees the pages the sort had taken.
    OID big = addTable(2);
    for (int i = 0; i < 3000; ++i) addRow(big, tuRow({i}, std::string(200, 'q')));
    // Done by hand because failAt must be set between opening the scan and sending the request;
    // 2900 of 3000 is late enough for the sort to have taken pages.
    rb.scanId = openScan(big);
    scans.back().failAt = 2900;
    keyBuf = {1};
    rb.pCol = keyBuf.data();
    rb.szCol = 1;
    rb.iWord2 = 1;
    rb.iRec = 0;
    EXPECT_EQ(call(47, 16), ERR_PG_INV_DATA);
    EXPECT_TRUE(scans.back().released);
    EXPECT_EQ(call(RQ_COMMIT), 0);
}

}  // namespace
