#include "eng/scan/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "eng/itt/itt.h"
#include "eng/scan/dbcolwd.h"
#include "eng/scan/scantu.h"
#include "ut/src/utpdtext.h"

namespace {

using namespace scantu;

constexpr int TABLE_SCAN = 21;
constexpr int INDEX_SCAN = 22;
constexpr int THREAD_SCAN = 23;
constexpr int N_ROWS = 3000;

// Rows (k, k % 7, "n<k>") of one table.
class Scans : public ::testing::Test {
protected:
    void SetUp() override {
        tb = db.table(11, 3);
        for (int k = 0; k < N_ROWS; ++k) {
            // Inserted in a scrambled order, so that no index order is the page order.
            int v = (k * 7919) % N_ROWS;
            oidOf[v] = db.insert(tb, record({i32(v), i32(v % 7), text("n" + std::to_string(v))}));
            keyOf[oidKey(oidOf[v])] = v;
        }
    }
    // The keys k of rows given by OID.
    std::vector<int> keys(const std::vector<OID>& v) {
        std::vector<int> out;
        for (const OID& o : v) {
            auto it = keyOf.find(oidKey(o));
            out.push_back(it == keyOf.end() ? -1 : it->second);
        }
        return out;
    }
    std::vector<OID> tableScan(const char* text) {
        Pred p;
        EXPECT_EQ(compile(&p, text), 0) << text;
        EXPECT_EQ(db.open(tb, TABLE_SCAN, p.block()), 0);
        int end = 0;
        auto v = db.drain(97, &end);
        EXPECT_EQ(end, ERR_NO_MORE_REC);
        EXPECT_EQ(db.rb()->scanId, 0);
        return v;
    }
    ScanDb db;
    OID tb{};
    std::map<int, OID> oidOf;
    std::map<std::uint64_t, int> keyOf;
};

TEST_F(Scans, TableScanFiltersAndProjectsEveryRow) {
    Pred p;
    ASSERT_EQ(compile(&p, "#2 == 3 && #1 < 2000"), 0);
    std::vector<std::uint8_t> proj = {3, 0, 1};
    ASSERT_EQ(db.open(tb, TABLE_SCAN, p.block(), &proj), 0);
    EXPECT_EQ(db.rb()->scanId, 1);
    std::set<int> seen;
    for (int rc = 0; rc == 0;) {
        rc = db.fetch(40);
        ASSERT_TRUE(rc == 0 || rc == ERR_NO_MORE_REC) << rc;
        EXPECT_EQ(bufMaxPins(db.act()), 0);   // nothing stays pinned between requests
        const unsigned char* v = db.recs.data();
        for (int i = 0; i < db.rb()->nDone; ++i) {
            const unsigned char* w = db.dh.data() + 6 * i;
            const int nameLen = leGet16(w) & 0x0FFF;
            ASSERT_EQ(leGet16(w) & VK_MASK, VK_CHAR);
            EXPECT_EQ(leGet16(w + 2), COLW_OIDWORD);
            EXPECT_EQ(leGet16(w + 4), VK_INT | 4);
            std::string name(reinterpret_cast<const char*>(v), static_cast<std::size_t>(nameLen));
            const OID o = oidDecode(v + nameLen);
            const int k = static_cast<int>(leGet32(v + nameLen + 8));
            v += nameLen + 12;
            EXPECT_EQ(name, "n" + std::to_string(k));
            EXPECT_TRUE(oidEqual(o, oidOf[k]));
            EXPECT_TRUE(oidEqual(o, oidDecode(db.oids.data() + 8 * i)));
            EXPECT_TRUE(seen.insert(k).second);
        }
        EXPECT_EQ(db.rb()->szUsed, static_cast<int>(v - db.recs.data()));
    }
    std::set<int> want;
    for (int k = 0; k < 2000; ++k)
        if (k % 7 == 3) want.insert(k);
    EXPECT_EQ(seen, want);
    // A scan without marks is gone at its end.
    EXPECT_EQ(db.rb()->scanId, 0);
    db.rb()->scanId = 1;
    EXPECT_EQ(db.fetch(1), ERR_INV_SCAN_ID);
}

TEST_F(Scans, WidthsCutValuesAndTheStopMaskEndsTheFetch) {
    Pred p;
    ASSERT_EQ(compile(&p, "#1 == 1234"), 0);
    std::vector<std::uint8_t> proj = {3, 1};
    std::uint16_t widths[2] = {3, 4};
    ASSERT_EQ(db.open(tb, TABLE_SCAN, p.block(), &proj), 0);
    db_scan* sc = scanFind(db.act(), db.rb()->scanId);
    ASSERT_NE(sc, nullptr);
    ASSERT_EQ(scanClose(db.act(), sc), 0);
    scanFree(sc);
    // Again with widths: "n1234" is cut to 3 bytes.
    RB* r = db.rb();
    r->code = 35;
    r->iWord2 = TABLE_SCAN;
    r->pPr = widths;
    r->szPr = 4;
    ASSERT_EQ(dbScanOpen(db.act()), 0);
    r->fetchFlags = 4;
    EXPECT_EQ(db.fetch(5), ERR_TRF_TERM);
    EXPECT_EQ(r->nDone, 1);
    EXPECT_EQ(r->fetchState, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.recs.data()), 3), "n12");
    EXPECT_EQ(leGet32(db.recs.data() + 3), 1234u);
    EXPECT_EQ(leGet16(db.dh.data()), VK_CHAR | 5);   // the word keeps the value's own length
    r->fetchFlags = 0;
    // A buffer too small for the rows' widths is refused before any row.
    r->code = 41;
    r->iRec = 10;
    r->szRec = 69;
    EXPECT_EQ(dbScanFetch(db.act()), ERR_INV_PREC);
    EXPECT_EQ(bufMaxPins(db.act()), 0);
}

TEST_F(Scans, IndexScansReturnWhatTableScansReturn) {
    db.index(1, tb, {1}, true);
    db.index(2, tb, {2, 0x81}, false);   // column 2 ascending, column 1 descending
    const std::uint8_t keyA[] = {1};
    const std::uint8_t keyB[] = {2, 0x81};
    struct Case {
        const char* text;
        int ix;
    } cases[] = {
        {"#1 >= 100 && #1 < 200", 1},
        {"#1 > 2990", 1},
        {"#1 <= 3", 1},
        {"#1 == 77", 1},
        {"#1 == 5000", 1},
        {"#1 IN (5 17 300 17 2 2999 [100 110])", 1},
        {"#1 IN (40 41 42) && #3 == 'n41'", 1},
        {"#2 IN (1 4) && #1 < 60", 2},
        {"#2 >= 5", 2},
        {"#2 == 6 && #3 LIKE 'n1%'", 2},
    };
    for (const Case& c : cases) {
        std::vector<int> want = keys(tableScan(c.text));
        std::sort(want.begin(), want.end());
        for (int dir : {6, 7}) {
            Pred p;
            ASSERT_EQ(compile(&p, c.text, c.ix == 1 ? 1 : 2, c.ix == 1 ? 1 : 0, c.ix == 1 ? keyA : keyB, dir), 0)
                << c.text;
            ASSERT_EQ(db.open(tb, INDEX_SCAN, p.block(), nullptr, dir, OID{caFirstPage(CA_KIND_BT), 0,
                                                                         static_cast<std::uint8_t>(c.ix), 0}),
                      0)
                << c.text;
            int end = 0;
            std::vector<int> got = keys(db.drain(13, &end));
            EXPECT_EQ(end, ERR_NO_MORE_REC) << c.text;
            if (c.ix == 1) {
                // A range is delivered in key order.
                std::vector<int> ordered = got;
                if (dir == 6) std::sort(ordered.begin(), ordered.end());
                else std::sort(ordered.rbegin(), ordered.rend());
                if (std::string(c.text).find("IN") == std::string::npos) { EXPECT_EQ(got, ordered) << c.text << dir; }
            }
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << c.text << " direction " << dir;
        }
    }
}

TEST_F(Scans, BoundsOnADescendingColumn) {
    db.index(2, tb, {2, 0x81}, false);
    const std::uint8_t keyB[] = {2, 0x81};
    for (const char* text : {"#2 == 3 && #1 > 2500", "#2 == 3 && #1 <= 30", "#2 == 5 && #1 >= 7 && #1 < 70"}) {
        std::vector<int> want = keys(tableScan(text));
        for (int dir : {6, 7}) {
            Pred p;
            ASSERT_EQ(compile(&p, text, 2, 0, keyB, dir), 0) << text;
            ASSERT_EQ(db.open(tb, INDEX_SCAN, p.block(), nullptr, dir, OID{caFirstPage(CA_KIND_BT), 0, 2, 0}), 0);
            int end = 0;
            std::vector<int> got = keys(db.drain(11, &end));
            EXPECT_EQ(end, ERR_NO_MORE_REC);
            // Descending on column 1 within the group: forward gives k falling.
            std::vector<int> ordered = want;
            if (dir == 6) std::sort(ordered.rbegin(), ordered.rend());
            else std::sort(ordered.begin(), ordered.end());
            EXPECT_EQ(got, ordered) << text << " direction " << dir;
        }
    }
}

// Rows (a, b, "n<k>") with NULLs in both key columns: a = k % 6, NULL when
// k % 11 == 0; b = 37k % 101, NULL when k % 13 == 0. No two rows share (a, b).
class KeyRanges : public ::testing::Test {
protected:
    static constexpr int N = 400;
    struct Row {
        bool aNull, bNull;
        int a, b;
    };
    void SetUp() override {
        tb = db.table(15, 3);
        for (int k = 0; k < N; ++k) {
            Row r{k % 11 == 0, k % 13 == 0, k % 6, (37 * k) % 101};
            OID o = db.insert(tb, record({r.aNull ? nul() : i32(r.a), r.bNull ? nul() : i32(r.b), text("n" + std::to_string(k))}));
            rowOf[oidKey(o)] = r;
            kOf[oidKey(o)] = k;
        }
    }
    std::vector<int> ks(const std::vector<OID>& v) {
        std::vector<int> out;
        for (const OID& o : v) out.push_back(kOf.count(oidKey(o)) ? kOf[oidKey(o)] : -1);
        return out;
    }
    // Key order of two rows on one column: NULL after every value of an
    // ascending column and before every value of a descending one.
    static int cmpCol(bool an, int a, bool bn, int b, bool desc) {
        int r = an && bn ? 0 : an ? 1 : bn ? -1 : (a > b) - (a < b);
        return desc ? -r : r;
    }
    int cmpRows(const OID& x, const OID& y, const std::vector<std::uint8_t>& cols) {
        const Row& p = rowOf[oidKey(x)];
        const Row& q = rowOf[oidKey(y)];
        for (std::uint8_t c : cols) {
            const bool first = (c & 0x7F) == 1;
            int r = first ? cmpCol(p.aNull, p.a, q.aNull, q.a, c & 0x80) : cmpCol(p.bNull, p.b, q.bNull, q.b, c & 0x80);
            if (r != 0) return r;
        }
        return 0;
    }
    ScanDb db;
    OID tb{};
    std::map<std::uint64_t, Row> rowOf;
    std::map<std::uint64_t, int> kOf;
};

// Every kind of bound, on the first key column and behind an equality prefix
// that holds NULLs in the bounded column, on an ascending and a descending
// column, scanned both ways: the index scan delivers exactly the rows of the
// table scan, in key order.
TEST_F(KeyRanges, IndexScansMatchTableScansOnEveryBound) {
    struct Index {
        int slot;
        std::vector<std::uint8_t> cols;
        bool unique;
        int first, second;   // column numbers in key order
        int prefix;          // a value of the first column whose group has a NULL in the second
        std::vector<int> firstVals, secondVals;
    };
    const Index indexes[] = {
        {1, {1, 0x82}, false, 1, 2, 1, {0, 2, 5, 9}, {0, 40, 100, 200}},   // a ascending, b descending
        {2, {0x82, 1}, true, 2, 1, 3, {0, 40, 100, 200}, {0, 2, 5, 9}},    // b descending, a ascending
    };
    int nonEmpty = 0, cases = 0;
    for (const Index& ix : indexes) {
        db.index(ix.slot, tb, ix.cols, ix.unique);
        bool nullInGroup = false;
        for (auto& [key, r] : rowOf)
            if ((ix.first == 1 ? !r.aNull && r.a == ix.prefix : !r.bNull && r.b == ix.prefix) &&
                (ix.first == 1 ? r.bNull : r.aNull))
                nullInGroup = true;
        ASSERT_TRUE(nullInGroup) << ix.slot;
        std::vector<std::string> texts;
        for (int on : {0, 1}) {
            const std::string pre = on ? "#" + std::to_string(ix.first) + " == " + std::to_string(ix.prefix) + " && " : "";
            const std::string col = "#" + std::to_string(on ? ix.second : ix.first);
            const std::vector<int>& vals = on ? ix.secondVals : ix.firstVals;
            for (int v : vals)
                for (const char* op : {" > ", " >= ", " < ", " <= "}) texts.push_back(pre + col + op + std::to_string(v));
            const std::string lo = std::to_string(vals[0] + 1), hi = std::to_string(vals[2] - 1);
            texts.push_back(pre + col + " > " + lo + " && " + col + " <= " + hi);
            texts.push_back(pre + col + " >= " + lo + " && " + col + " < " + hi);
            texts.push_back(pre + col + " >= " + hi + " && " + col + " <= " + lo);   // empty
        }
        texts.push_back("#" + std::to_string(ix.first) + " == " + std::to_string(ix.prefix));
        for (const std::string& text : texts) {
            Pred t;
            ASSERT_EQ(compile(&t, text.c_str()), 0) << text;
            ASSERT_EQ(db.open(tb, TABLE_SCAN, t.block()), 0);
            int end = 0;
            std::vector<int> want = ks(db.drain(64, &end));
            ASSERT_EQ(end, ERR_NO_MORE_REC) << text;
            std::sort(want.begin(), want.end());
            ++cases;
            nonEmpty += want.empty() ? 0 : 1;
            for (int dir : {6, 7}) {
                const std::string what = text + " on index " + std::to_string(ix.slot) + " direction " + std::to_string(dir);
                Pred p;
                ASSERT_EQ(compile(&p, text.c_str(), 2, ix.unique ? 1 : 0, ix.cols.data(), dir), 0) << what;
                ASSERT_EQ(p.block()->ooff, p.block()->hoff) << what;   // the keys alone select
                ASSERT_EQ(db.open(tb, INDEX_SCAN, p.block(), nullptr, dir,
                                  OID{caFirstPage(CA_KIND_BT), 0, static_cast<std::uint8_t>(ix.slot), 0}),
                          0)
                    << what;
                std::vector<OID> rows = db.drain(7, &end);
                EXPECT_EQ(end, ERR_NO_MORE_REC) << what;
                for (std::size_t i = 1; i < rows.size(); ++i)
                    EXPECT_LE(cmpRows(rows[i - 1], rows[i], ix.cols) * (dir == 6 ? 1 : -1), 0) << what << " at " << i;
                std::vector<int> got = ks(rows);
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, want) << what;
            }
        }
    }
    // The cases are not empty by accident.
    EXPECT_GT(nonEmpty, cases * 2 / 3);
}

// An open end with the low marker on a BIN column: empty and all-zero
// values compare level with the marker and still lie inside the range.
TEST(KeyRangesBin, EmptyAndZeroValuesAtTheOpenEnd) {
    ScanDb db;
    OID tb = db.table(15, 2);
    const std::vector<std::vector<unsigned char>> vals = {{}, {0}, {0, 0}, {1}, {7}, {5}, {5, 0}, {9, 1}};
    std::map<std::uint64_t, int> kOf;
    for (int copy = 0; copy < 3; ++copy) {
        for (std::size_t i = 0; i <= vals.size(); ++i) {
            OID o = db.insert(tb, record({i == vals.size() ? nul() : Col{VK_BIN, vals[i]}, i32(static_cast<int>(i))}));
            kOf[oidKey(o)] = static_cast<int>(i);
        }
    }
    auto ks = [&](const std::vector<OID>& v) {
        std::vector<int> out;
        for (const OID& o : v) out.push_back(kOf[oidKey(o)]);
        std::sort(out.begin(), out.end());
        return out;
    };
    db.index(1, tb, {1}, false);
    db.index(2, tb, {0x81}, false);
    for (const char* text : {"#1 < 0x05", "#1 <= 0x05", "#1 < 0x01", "#1 > 0x00", "#1 >= 0x00", "#1 > 0x01"}) {
        Pred t;
        ASSERT_EQ(compile(&t, text), 0) << text;
        ASSERT_EQ(db.open(tb, TABLE_SCAN, t.block()), 0);
        int end = 0;
        std::vector<int> want = ks(db.drain(64, &end));
        ASSERT_FALSE(want.empty()) << text;
        for (int ix : {1, 2}) {
            for (int dir : {6, 7}) {
                const std::uint8_t kb[] = {static_cast<std::uint8_t>(ix == 1 ? 1 : 0x81)};
                Pred p;
                ASSERT_EQ(compile(&p, text, 1, 0, kb, dir), 0) << text;
                ASSERT_EQ(db.open(tb, INDEX_SCAN, p.block(), nullptr, dir,
                                  OID{caFirstPage(CA_KIND_BT), 0, static_cast<std::uint8_t>(ix), 0}),
                          0);
                EXPECT_EQ(ks(db.drain(7, &end)), want) << text << " on index " << ix << " direction " << dir;
            }
        }
    }
}

TEST_F(Scans, AnIndexScanKeepsItsPlaceWhileTheTreeSplits) {
    db.index(1, tb, {1}, true);
    ASSERT_EQ(db.open(tb, INDEX_SCAN, nullptr, nullptr, 6, OID{caFirstPage(CA_KIND_BT), 0, 1, 0}), 0);
    std::vector<int> got;
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(db.fetch(1), 0);
        auto k = keys(db.fetched());
        got.insert(got.end(), k.begin(), k.end());
        // New keys between requests split the leaves the scan stood on.
        for (int j = 0; j < 40; ++j) {
            int v = N_ROWS + i * 40 + j;
            OID o = db.insert(tb, record({i32(v), i32(0), text("x")}));
            oidOf[v] = o;
            keyOf[oidKey(o)] = v;
            db.addKey(1, o, record({i32(v), i32(0), text("x")}));
        }
    }
    int end = 0;
    auto rest = keys(db.drain(50, &end));
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(end, ERR_NO_MORE_REC);
    std::vector<int> want(N_ROWS + 30 * 40);
    for (std::size_t k = 0; k < want.size(); ++k) want[k] = static_cast<int>(k);
    EXPECT_EQ(got, want);
}

// One-row look-ups through a unique index as the SQL level makes them (an
// open that fetches one row and closes): each finds its row while the tree
// grows between them, after the index is built again at another root, and
// for keys that are not there; nothing stays pinned.
TEST_F(Scans, LookUpsFindTheirRowWhileTheTreeGrowsAndAfterTheIndexIsRebuilt) {
    const OID ix{caFirstPage(CA_KIND_BT), 0, 1, 0};
    db.index(1, tb, {1}, true);
    const std::uint8_t keyA[] = {1};
    std::vector<std::uint8_t> proj = {1, 3};
    auto lookUp = [&](int k, int* rc) {
        Pred p;
        EXPECT_EQ(compile(&p, ("#1 == " + std::to_string(k)).c_str(), 1, 1, keyA, 6), 0);
        db.rb()->iRec = 0;
        RB* r = db.rb();
        r->code = 35;
        r->oidTb = tb;
        std::memset(r->verTb, 0, 8);
        r->iWord2 = INDEX_SCAN;
        r->iWord1 = 6;
        r->oidAux = ix;
        r->pPred = p.block();
        r->szPred = p.block()->tlen;
        r->nCol = 2;
        r->pCol = proj.data();
        r->szCol = 2;
        r->pPr = nullptr;
        db.oids.assign(8, 0);
        db.dh.assign(64, 0);
        db.recs.assign(256, 0);
        r->pOid = db.oids.data();
        r->szOid = 8;
        r->pDh = db.dh.data();
        r->szDh = 64;
        r->pRec = db.recs.data();
        r->szRec = 256;
        r->iRec = -1;
        *rc = dbScanOpen(db.act());
        EXPECT_EQ(r->scanId, 0);
        EXPECT_EQ(bufMaxPins(db.act()), 0);
        return r->nDone == 1 ? oidDecode(db.oids.data()) : OID{};
    };
    int next = N_ROWS;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 400; ++i) {
            const int k = (i * 7919 + round) % next;
            int rc = -1;
            const OID got = lookUp(k, &rc);
            ASSERT_EQ(rc, 0) << k << " in round " << round;
            EXPECT_TRUE(oidEqual(got, oidOf[k])) << k;
            EXPECT_EQ(leGet32(db.recs.data()), static_cast<std::uint32_t>(k));
            // Keys that are not there.
            for (int missing : {-1, next + 3}) {
                lookUp(missing, &rc);
                EXPECT_EQ(rc, ERR_NO_MORE_REC) << missing;
                EXPECT_EQ(db.rb()->nDone, 0);
            }
            // Enough new keys between the look-ups to split the root.
            for (int j = 0; j < 12; ++j, ++next) {
                const auto rec = record({i32(next), i32(0), text(std::string(60, 'w'))});
                const OID o = db.insert(tb, rec);
                oidOf[next] = o;
                keyOf[oidKey(o)] = next;
                db.addKey(1, o, rec);
            }
        }
        // The index made again: a new tree, a new catalog row at its slot.
        // (The fixture writes the row past the catalog's cache.)
        db.index(1, tb, {1}, true);
        caForgetCache(db.act()->dbm);
    }
}

TEST_F(Scans, PositionMarksReturnToTheKeptPlace) {
    db.index(1, tb, {1}, true);
    Pred p;
    const std::uint8_t keyA[] = {1};
    ASSERT_EQ(compile(&p, "#1 < 20", 1, 1, keyA, 6), 0);
    ASSERT_EQ(db.open(tb, INDEX_SCAN, p.block(), nullptr, 6, OID{caFirstPage(CA_KIND_BT), 0, 1, 0}, 0x1000), 0);
    auto next = [&](int n, int flags = 0, int skip = 0) {
        int rc = db.fetch(n, flags, skip);
        EXPECT_TRUE(rc == 0 || rc == ERR_NO_MORE_REC) << rc;
        return keys(db.fetched());
    };
    EXPECT_EQ(next(3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(next(3), (std::vector<int>{3, 4, 5}));
    RB* r = db.rb();
    r->code = 58;
    r->iWord2 = 0x1000;   // keep: the place before row 3
    ASSERT_EQ(dbScanMark(db.act()), 0);
    EXPECT_EQ(next(2), (std::vector<int>{6, 7}));
    r->code = 58;
    r->iWord2 = 0;        // back to the kept place
    ASSERT_EQ(dbScanMark(db.act()), 0);
    EXPECT_EQ(next(2), (std::vector<int>{3, 4}));
    // Return to the kept place and skip two rows there.
    EXPECT_EQ(next(2, 0x2000, 2), (std::vector<int>{5, 6}));
    // At the end the scan stays open for a return to its mark.
    EXPECT_EQ(next(50), (std::vector<int>{7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_NE(r->scanId, 0);
    EXPECT_EQ(db.fetch(1), ERR_NO_MORE_REC);
    EXPECT_EQ(next(3, 0x2000), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(bufMaxPins(db.act()), 0);

    // The same on a table scan.
    ASSERT_EQ(db.open(tb, TABLE_SCAN, nullptr, nullptr, 0, OID{}, 0x2000), 0);
    auto a = next(4);
    auto b = next(4);
    r->code = 58;
    r->iWord2 = 0x1000;
    ASSERT_EQ(dbScanMark(db.act()), 0);
    auto c = next(3);
    r->code = 58;
    r->iWord2 = 0;
    ASSERT_EQ(dbScanMark(db.act()), 0);
    EXPECT_EQ(next(3), std::vector<int>(b.begin(), b.begin() + 3));
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
}

TEST_F(Scans, ComputedColumnsKeyOnlyRowsAndOneShotFetches) {
    // Projection: column 1, then a computed column (#1 * 2 + 1) whose
    // program follows the projection bytes, 4-aligned.
    std::vector<std::uint64_t> expr(64);
    std::int16_t len = 0;
    ASSERT_EQ(utGetExpr("#1 * 2 + 1", expr.data(), 512, &len, VK_INT, 4), 0);
    std::vector<std::uint8_t> proj = {1, 255, 0, 0};
    const auto* e = reinterpret_cast<const std::uint8_t*>(expr.data());
    proj.insert(proj.end(), e, e + len);
    Pred p;
    ASSERT_EQ(compile(&p, "#1 == 21"), 0);
    RB* r = db.rb();
    ASSERT_EQ(db.open(tb, TABLE_SCAN, p.block(), &proj), 0);
    r->nCol = 2;
    db_scan* sc = scanFind(db.act(), r->scanId);
    ASSERT_NE(sc, nullptr);
    ASSERT_EQ(scanClose(db.act(), sc), 0);
    scanFree(sc);
    r->code = 35;
    r->iWord2 = TABLE_SCAN;
    ASSERT_EQ(dbScanOpen(db.act()), 0);
    ASSERT_EQ(db.fetch(10), ERR_NO_MORE_REC);
    ASSERT_EQ(r->nDone, 1);
    EXPECT_EQ(leGet16(db.dh.data() + 2), VK_INT | 4);
    EXPECT_EQ(leGet32(db.recs.data()), 21u);
    EXPECT_EQ(leGet32(db.recs.data() + 4), 43u);

    // An index scan whose columns are all key columns delivers from the key.
    db.index(1, tb, {1}, true);
    const std::uint8_t keyA[] = {1};
    Pred q;
    ASSERT_EQ(compile(&q, "#1 >= 2990", 1, 1, keyA, 6), 0);
    std::vector<std::uint8_t> keyProj = {0, 1};
    ASSERT_EQ(db.open(tb, INDEX_SCAN, q.block(), &keyProj, 6, OID{caFirstPage(CA_KIND_BT), 0, 1, 0}), 0);
    sc = scanFind(db.act(), r->scanId);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->indexOnly, 1);
    ASSERT_EQ(db.fetch(20), ERR_NO_MORE_REC);
    ASSERT_EQ(r->nDone, 10);
    for (int i = 0; i < 10; ++i) {
        const unsigned char* v = db.recs.data() + 12 * i;
        EXPECT_TRUE(oidEqual(oidDecode(v), oidOf[2990 + i]));
        EXPECT_EQ(leGet32(v + 8), static_cast<std::uint32_t>(2990 + i));
    }

    // A negative count fetches that many rows at open and closes the scan.
    r->code = 35;
    r->oidTb = tb;
    r->iWord2 = TABLE_SCAN;
    r->pPred = nullptr;
    r->nCol = 0;
    r->pCol = nullptr;
    r->iRec = -1;
    EXPECT_EQ(dbScanOpen(db.act()), 0);
    EXPECT_EQ(r->nDone, 1);
    EXPECT_EQ(r->scanId, 0);
    EXPECT_EQ(db.act()->tr->scans, nullptr);

    // The next row as a record of chosen columns.
    db_scan* fc = nullptr;
    ASSERT_EQ(scanAlloc(db.act(), &fc), 0);
    fc->kind = SCAN_TABLE;
    fc->table = tb;
    fc->lockMode = 2;
    ASSERT_EQ(scanOpen(db.act(), fc), 0);
    const std::uint8_t cols[] = {3, 1, 9};
    unsigned char rec[SCAN_KEY_BUF];
    ASSERT_EQ(scanFetchCols(db.act(), fc, 3, cols, rec, sizeof rec), 0);
    EXPECT_EQ(leGet16(rec), 8);
    EXPECT_EQ(leGet16(rec + 2) & VK_MASK, VK_CHAR);
    EXPECT_EQ(leGet16(rec + 4) & VK_MASK, VK_INT);
    EXPECT_EQ(leGet16(rec + 6), VK_NULL | (leGet16(rec + 4) & 0x0FFF));
    EXPECT_EQ(scanFetchCols(db.act(), fc, 3, cols, rec, 10), ERR_IDX_KEY_LONG);
    ASSERT_EQ(scanClose(db.act(), fc), 0);
    scanFree(fc);
    EXPECT_EQ(bufMaxPins(db.act()), 0);
}

// Equality on every column of a unique key: one row a range at most, and
// the scan ends after it (41, the scan closed) in the fetch that delivers
// it or, when that fetch was full, in the next; an IN list goes on to its
// next range, a partial key finds every row of it.
TEST_F(Scans, EqualityOnTheWholeUniqueKeyEndsAfterItsRow) {
    db.index(1, tb, {1}, true);
    db.index(2, tb, {2, 1}, true);
    const std::uint8_t keyA[] = {1};
    const std::uint8_t keyB[] = {2, 1};
    struct Case {
        const char* text;
        int ix;
        std::vector<int> want;   // keys in delivery order
    } cases[] = {
        {"#1 == 77", 1, {77}},
        {"#1 == 5000", 1, {}},
        {"#1 == 0", 1, {0}},
        {"#1 IN (5 17 2999 4000 17)", 1, {5, 17, 2999}},
        {"#1 IN (4000 12)", 1, {12}},
        {"#2 == 3 && #1 == 10", 2, {10}},
        {"#2 == 4 && #1 == 10", 2, {}},
        {"#2 == 6 && #1 IN (6 13 14 20)", 2, {6, 13, 20}},
        {"#2 == 6 && #1 < 30", 2, {6, 13, 20, 27}},
    };
    for (const Case& c : cases) {
        for (int n : {1, 2, 5}) {
            Pred p;
            ASSERT_EQ(compile(&p, c.text, c.ix == 1 ? 1 : 2, 1, c.ix == 1 ? keyA : keyB, 6), 0) << c.text;
            ASSERT_EQ(db.open(tb, INDEX_SCAN, p.block(), nullptr, 6,
                              OID{caFirstPage(CA_KIND_BT), 0, static_cast<std::uint8_t>(c.ix), 0}),
                      0)
                << c.text;
            std::vector<int> got;
            int rc = 0;
            int fetches = 0;
            while (rc == 0 && fetches < 20) {
                rc = db.fetch(n);
                ++fetches;
                for (int k : keys(db.fetched())) got.push_back(k);
                EXPECT_EQ(bufMaxPins(db.act()), 0) << c.text;
            }
            std::vector<int> want = c.want;
            if (std::string(c.text).find("IN") != std::string::npos) std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            if (std::string(c.text).find("IN") == std::string::npos) want = c.want;
            EXPECT_EQ(got, want) << c.text << " by " << n;
            EXPECT_EQ(rc, ERR_NO_MORE_REC) << c.text << " by " << n;
            EXPECT_EQ(db.rb()->scanId, 0) << c.text << " by " << n;
            // The fetch that ends the scan is the first that has room for one more row.
            EXPECT_EQ(fetches, static_cast<int>(want.size()) / n + 1) << c.text << " by " << n;
        }
    }
    EXPECT_EQ(db.act()->tr->scans, nullptr);
}

// A predicate too long for the scan block's own room is copied to an
// allocation of its own; the scan's bounds are read from that copy, in a
// plain range and in an IN list, until the scan is closed.
TEST_F(Scans, BoundsAreReadFromALongPredicateCopy) {
    db.index(1, tb, {1}, true);
    const std::uint8_t keyA[] = {1};
    std::string tail;
    for (char c : std::string("abcdefghijklmnopqrst")) tail += " && #3 != '" + std::string(100, c) + "'";
    struct Case {
        std::string text;
        std::vector<int> want;
    } cases[] = {
        {"#1 >= 100 && #1 < 104" + tail, {100, 101, 102, 103}},
        {"#1 == 2000" + tail, {2000}},
        {"#1 IN (7 2999 5000 12)" + tail, {7, 12, 2999}},
    };
    for (const Case& c : cases) {
        Pred p;
        ASSERT_EQ(compile(&p, c.text.c_str(), 1, 1, keyA, 6), 0);
        ASSERT_GT(p.block()->tlen, 2048);
        // With a projection of its own, which the copy must leave as it is.
        const std::vector<std::uint8_t> proj = {1};
        ASSERT_EQ(db.open(tb, INDEX_SCAN, p.block(), &proj, 6, OID{caFirstPage(CA_KIND_BT), 0, 1, 0}), 0);
        std::vector<int> got;
        int end = 0;
        for (int guard = 0; guard < 20 && end == 0; ++guard) {
            end = db.fetch(1);
            if (db.rb()->nDone == 1) {
                got.push_back(keys(db.fetched())[0]);
                EXPECT_EQ(leGet32(db.recs.data()), static_cast<std::uint32_t>(got.back()));
            }
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want) << c.text.substr(0, 30);
        EXPECT_EQ(end, ERR_NO_MORE_REC);
        EXPECT_EQ(db.rb()->scanId, 0);
    }
    EXPECT_EQ(db.act()->tr->scans, nullptr);
}

TEST_F(Scans, ARowThatDoesNotFitComesFirstInTheNextFetch) {
    db.index(1, tb, {1}, true);
    std::vector<std::uint8_t> proj = {3};
    for (int kind : {TABLE_SCAN, INDEX_SCAN}) {
        ASSERT_EQ(db.open(tb, kind, nullptr, &proj, 6, OID{caFirstPage(CA_KIND_BT), 0, 1, 0}), 0);
        RB* r = db.rb();
        std::vector<int> all;
        for (int guard = 0; guard < 10000; ++guard) {
            std::vector<unsigned char> dh(200), rec(11);   // room for two or three names
            r->code = 41;
            r->iRec = 100;
            r->iWord2 = r->iWord3 = 0;
            r->pOid = nullptr;
            r->pDh = dh.data();
            r->szDh = 200;
            r->pRec = rec.data();
            r->szRec = 11;
            int rc = dbScanFetch(db.act());
            ASSERT_TRUE(rc == ERR_REC_BUF_OVFL || rc == ERR_NO_MORE_REC) << rc;
            EXPECT_GT(r->nDone + (rc == ERR_NO_MORE_REC ? 1 : 0), 0);
            const unsigned char* v = rec.data();
            for (int i = 0; i < r->nDone; ++i) {
                const int n = leGet16(dh.data() + 2 * i) & 0x0FFF;
                all.push_back(std::stoi(std::string(reinterpret_cast<const char*>(v) + 1, static_cast<std::size_t>(n - 1))));
                v += n;
            }
            EXPECT_EQ(bufMaxPins(db.act()), 0);
            if (rc == ERR_NO_MORE_REC) break;
        }
        std::sort(all.begin(), all.end());
        ASSERT_EQ(all.size(), static_cast<std::size_t>(N_ROWS)) << kind;
        for (int k = 0; k < N_ROWS; ++k) EXPECT_EQ(all[static_cast<std::size_t>(k)], k);
    }
}

TEST_F(Scans, ReadByOidDeliversTheNamedRows) {
    RB* r = db.rb();
    std::vector<unsigned char> list(24);
    oidEncode(oidOf[5], list.data());
    oidEncode(oidOf[2999], list.data() + 8);
    oidEncode(OID{oidOf[5].pno, 0, 250, 0}, list.data() + 16);   // no such slot
    std::vector<std::uint8_t> proj = {1, 4};                      // column 4 is beyond the rows
    std::vector<unsigned char> dh(64), rec(256);
    r->code = 39;
    r->oidTb = tb;
    std::memset(r->verTb, 0, 8);
    r->iRec = 3;
    r->pOid = list.data();
    r->szOid = 24;
    r->nCol = 2;
    r->pCol = proj.data();
    r->szCol = 2;
    r->pPr = nullptr;
    r->pDh = dh.data();
    r->szDh = 64;
    r->pRec = rec.data();
    r->szRec = 256;
    r->iWord2 = 0;
    r->fetchFlags = 0;
    EXPECT_EQ(dbScanFetch(db.act()), ERR_INV_REC_ID);
    EXPECT_EQ(r->nDone, 2);
    EXPECT_EQ(leGet32(rec.data()), 5u);
    EXPECT_EQ(leGet32(rec.data() + 4), 2999u);
    EXPECT_EQ(leGet16(dh.data() + 2), COLW_NULLWORD);
    EXPECT_EQ(r->fetchState & COLW_NULL, COLW_NULL);
    EXPECT_EQ(bufMaxPins(db.act()), 0);
    // A table version other than the stored one is refused.
    r->verTb[0] ^= 1;
    EXPECT_EQ(dbScanFetch(db.act()), ERR_INV_RID_VER);
}

class Threads : public ::testing::Test {
protected:
    // A thread of n records through column 2, the last one linking to link
    // (an index into the thread, or -1 for none).
    std::vector<OID> thread(const OID& tb, int n, int link) {
        std::vector<OID> at;
        for (int i = 0; i < n; ++i) at.push_back(db.insert(tb, record({i32(i), oid(OID{}), text("pad")})));
        // The links go in once every OID is known: each record is rewritten
        // in place (same length).
        for (int i = 0; i < n; ++i) {
            OID next = i + 1 < n ? at[i + 1] : (link >= 0 ? at[link] : OID{});
            unsigned char* pg = nullptr;
            unsigned char* sl = nullptr;
            const unsigned char* hdr = nullptr;
            unsigned char* base = nullptr;
            EXPECT_EQ(smGetRec(db.act(), at[i], tb, 0, nullptr, nullptr, &pg, &sl, &hdr, &base), 0);
            oidEncode(next, base + (leGet16(hdr + 2) & 0x0FFF));
            bufSetDirty(db.act(), bufFrameOf(db.act(), pg));
            pageUnpin(db.act(), pg);
        }
        return at;
    }
    std::vector<int> run(const OID& tb, const OID& first, int* end) {
        EXPECT_EQ(db.open(tb, THREAD_SCAN, nullptr, nullptr, 2, first), 0);
        std::vector<int> seen;
        for (int guard = 0; guard < 100; ++guard) {
            int rc = db.fetch(1);
            for (const OID& o : db.fetched()) {
                unsigned char* pg = nullptr;
                unsigned char* sl = nullptr;
                const unsigned char* hdr = nullptr;
                unsigned char* base = nullptr;
                EXPECT_EQ(smGetRec(db.act(), o, tb, 0, nullptr, nullptr, &pg, &sl, &hdr, &base), 0);
                seen.push_back(static_cast<int>(leGet32(base + (leGet16(hdr) & 0x0FFF))));
                pageUnpin(db.act(), pg);
            }
            EXPECT_EQ(bufMaxPins(db.act()), 0);
            if (rc != 0) {
                *end = rc;
                return seen;
            }
        }
        *end = -1;
        return seen;
    }
    ScanDb db;
};

TEST_F(Threads, ThreadsEndAtANullLinkOrAreRefusedInACircle) {
    OID tb = db.table(12, 3);
    int end = 0;
    auto open = thread(tb, 4, -1);
    EXPECT_EQ(run(tb, open[0], &end), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(end, ERR_NO_MORE_REC);
    // Back to the first record: each record once, then the circle is reported.
    auto ring = thread(tb, 5, 0);
    EXPECT_EQ(run(tb, ring[0], &end), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(end, ERR_THREAD_CIRC);
    // A circle that does not pass the first record is found as well.
    auto lasso = thread(tb, 9, 3);
    auto seen = run(tb, lasso[0], &end);
    EXPECT_EQ(end, ERR_THREAD_CIRC);
    EXPECT_LE(seen.size(), 30u);
    EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 9), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // A link column outside the table is refused at open.
    EXPECT_EQ(db.open(tb, THREAD_SCAN, nullptr, nullptr, 7, open[0]), ERR_INV_IWORD1);
}

TEST(ScanEdges, EmptyTablesTemporaryTablesAndDamagedPages) {
    ScanDb db;
    OID empty = db.table(13, 2);
    ASSERT_EQ(db.open(empty, TABLE_SCAN), 0);
    EXPECT_EQ(db.fetch(5), ERR_NO_MORE_REC);
    EXPECT_EQ(db.rb()->nDone, 0);

    // A temporary table, read as a list in insertion order, with a predicate.
    OID itt{};
    IttCb* cb = nullptr;
    ASSERT_EQ(ittCreate(db.act(), &itt, &cb, 2), 0);
    for (int k = 0; k < 500; ++k) {
        auto r = record({i32(k), text(std::string(static_cast<std::size_t>(k % 50), 'a'))});
        OID o{};
        ASSERT_EQ(ittInsRec(db.act(), cb, r.data(), &o, nullptr, nullptr), 0);
    }
    Pred p;
    ASSERT_EQ(compile(&p, "#1 >= 490"), 0);
    EXPECT_EQ(db.open(itt, INDEX_SCAN), ERR_CANT_SCAN);
    ASSERT_EQ(db.open(itt, TABLE_SCAN, p.block()), 0);
    int end = 0;
    auto got = db.drain(3, &end);
    EXPECT_EQ(end, ERR_NO_MORE_REC);
    EXPECT_EQ(got.size(), 10u);
    EXPECT_EQ(ittDrop(db.act(), itt), 0);

    // A data page whose slot points outside its records gives a code.
    OID tb = db.table(14, 1);
    OID first{};
    for (int k = 0; k < 50; ++k) {
        OID o = db.insert(tb, record({i32(k)}));
        if (k == 0) first = o;
    }
    unsigned char* pg = nullptr;
    ASSERT_EQ(pageGet(db.act(), first.fno, first.pno, &pg, PG_READ), 0);
    pgPut16(pg, pgSlotOff(3), 70);   // inside the header
    bufSetDirty(db.act(), bufFrameOf(db.act(), pg));
    pageUnpin(db.act(), pg);
    ASSERT_EQ(db.open(tb, TABLE_SCAN), 0);
    auto part = db.drain(10, &end);
    EXPECT_EQ(end, ERR_PG_INV_ECP);
    EXPECT_EQ(part.size(), 3u);
    EXPECT_EQ(db.rb()->scanId, 0);
    EXPECT_EQ(bufMaxPins(db.act()), 0);
}

TEST(ColWords, WordsAndFlagsOfAProjection) {
    auto r = record({i32(1), text("0123456789"), nul()});
    unsigned char out[16];
    unsigned char* at = out;
    std::uint32_t flags = 0;
    const std::uint8_t proj[] = {0, 5, 2, 3, 255};
    const std::uint16_t want[] = {8, 0, 12, 0, 0};
    ASSERT_EQ(dbColWords(nullptr, &at, want, r.data(), 5, proj, &flags), 0);
    EXPECT_EQ(at, out + 10);
    EXPECT_EQ(leGet16(out), COLW_OIDWORD);
    EXPECT_EQ(leGet16(out + 2), COLW_NULLWORD);
    EXPECT_EQ(leGet16(out + 4), VK_CHAR | 10);
    EXPECT_EQ(leGet16(out + 6), COLW_NULLWORD);
    EXPECT_EQ(leGet16(out + 8), COLW_COMPUTED);
    EXPECT_EQ(flags, COLW_NULL | COLW_SHORT);
    const std::uint16_t shorter[] = {8};
    const std::uint8_t two[] = {2};
    ASSERT_EQ(dbColWords(nullptr, nullptr, shorter, r.data(), 1, two, &flags), 0);
    EXPECT_EQ(flags, COLW_LONG);
    ASSERT_EQ(dbColWords(nullptr, nullptr, nullptr, r.data(), 2, nullptr, &flags), 0);
    EXPECT_EQ(flags, 0u);
}

}  // namespace
