// The statistics requests through the engine's entry on a started database:
// tables and indexes of known rows measured in full (the estimates equal the
// counts) and by sample, empty tables and indexes, NULLs, and requests the
// engine refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "eng/bt/bt.h"
#include "eng/bt/btupd.h"
#include "eng/bt/fkrow.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engle.h"
#include "eng/page/pagefmt.h"
#include "testutil/tudb.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr int kCreateTable = 24;
constexpr int kCreateIndex = 29;
constexpr int kInsert = 43;
constexpr int kDeleteOid = 45;
constexpr int kTableStat = 60;
constexpr int kIndexStat = 61;
constexpr int kColumnStat = 62;
constexpr int kUnique = 9;
constexpr int kPlain = 10;

// A column value of a row: an INT, a text, or NULL.
struct V {
    // Tells which member counts: i for Int, s for Text, neither for Null.
    enum Kind { Int, Text, Null } kind;
    std::int32_t i;
    std::string s;
};
V vi(std::int32_t v) { return V{V::Int, v, {}}; }
V vt(std::string s) { return V{V::Text, 0, std::move(s)}; }
V vn() { return V{V::Null, 0, {}}; }

// What a test remembers of a table it made: its id, the version stamp that table requests must
// present, and the addresses of its present rows in insertion order.
struct Table {
    OID id{};
    std::uint8_t ver[8]{};
    std::vector<OID> rows;
    // The page count to expect from the engine, taken from the row addresses. The slot is left out
    // of the pair, so twenty rows on one page add a single element.
    std::set<std::pair<int, std::uint32_t>> pages() const {
        std::set<std::pair<int, std::uint32_t>> p;
        for (const OID& o : rows) p.insert({o.fno, o.pno});
        return p;
    }
};

// The numbers mean something only when status is 0; after a refusal they are whatever the request
// words held.
struct TableStat {
    int status;
    std::int32_t pages, rows, avgLen;
};
// The members stand in the order in which indexStat reads the result words, because it fills them
// by position.
struct IndexStat {
    int status;
    std::int32_t pages, level, leaves, misses, entries, distinct;
};
// One column's answer of request 62.
struct ColAnswer {
    std::int32_t avgLen;
    std::int32_t distinct;
    // Words 0 and 1 describe the two numbers, words 2 and 3 the low and the high value. The low
    // twelve bits of a word are a length in bytes, the bits above them the kind.
    std::uint16_t words[4];
    std::vector<unsigned char> low, high;
};

// Gives each test its own started database. The helpers fill the database's single request block,
// make the call and read the answers from the same block, so an answer has to be copied out before
// the next request overwrites it.
class Stats : public ::testing::Test {
protected:
    TuDb db{"STDB", "DB_DBFSZ = 200"};

    void SetUp() override { ASSERT_EQ(db.start(true), 0) << db.rb().msgText; }

    RB& rb() { return db.rb(); }
    // The request block outlives a call, while its pointers lead into buffers local to the
    // helpers. Clearing them before and after a request keeps a later one from seeing a buffer
    // that is gone or a size left over.
    void clearArgs() {
        rb().pCol = nullptr;
        rb().szCol = 0;
        rb().pDh = nullptr;
        rb().szDh = 0;
        rb().pRec = nullptr;
        rb().szRec = 0;
        rb().pOid = nullptr;
        rb().szOid = 0;
        rb().oidAux = OID{};
    }
    void on(const Table& t) {
        rb().oidTb = t.id;
        std::memcpy(rb().verTb, t.ver, 8);
    }

    Table create(int nCol) {
        clearArgs();
        rb().iWord2 = 1;
        rb().iWord3 = 0;
        rb().nCol = nCol;
        rb().iRec = 0;
        oidEncode(CA_SYSTEM_TS, rb().oidNew);
        Table t;
        // EXPECT and not ASSERT, since ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_EQ(db.call(kCreateTable, 100), 0) << rb().msgText;
        t.id = rb().oidTb;
        std::memcpy(t.ver, rb().verTb, 8);
        return t;
    }
    // Sends one row as a descriptor of one two-byte word per column (kind and length) and the
    // values packed without gaps. A NULL adds a word but no data: 7, NULL, "ab" gives three words
    // and 4 + 2 = 6 data bytes.
    void insert(Table& t, const std::vector<V>& vals) {
        std::vector<unsigned char> dh(2 * vals.size()), data;
        for (std::size_t i = 0; i < vals.size(); ++i) {
            const V& v = vals[i];
            if (v.kind == V::Null) {
                lePut16(dh.data() + 2 * i, VK_NULL);
            } else if (v.kind == V::Int) {
                lePut16(dh.data() + 2 * i, static_cast<std::uint16_t>(VK_INT | 4));
                data.resize(data.size() + 4);
                // The address is taken after the resize, which may have moved the buffer.
                lePut32(data.data() + data.size() - 4, static_cast<std::uint32_t>(v.i));
            } else {
                lePut16(dh.data() + 2 * i, static_cast<std::uint16_t>(VK_CHAR | v.s.size()));
                data.insert(data.end(), v.s.begin(), v.s.end());
            }
        }
        clearArgs();
        on(t);
        rb().oidRec = OID{};
        rb().iRec = 1;
        rb().nCol = static_cast<std::int32_t>(vals.size());
        rb().pDh = dh.data();
        rb().szDh = static_cast<std::int32_t>(dh.size());
        // A row of nothing but NULLs has no data and goes in with a null pointer and size 0.
        rb().pRec = data.empty() ? nullptr : data.data();
        rb().szRec = static_cast<std::int32_t>(data.size());
        ASSERT_EQ(db.call(kInsert), 0) << rb().msgText;
        // The engine answers with the address it gave the row; pages() and remove() depend on it.
        t.rows.push_back(rb().oidRec);
        clearArgs();
    }
    // Each byte of cols is a column number, with 0x80 added for a descending column.
    OID index(Table& t, std::vector<std::uint8_t> cols, int kind) {
        clearArgs();
        on(t);
        rb().nCol = static_cast<std::int32_t>(cols.size());
        rb().pCol = cols.data();
        rb().szCol = static_cast<std::int32_t>(cols.size());
        rb().iWord2 = 100;
        EXPECT_EQ(db.call(kCreateIndex, kind), 0) << rb().msgText;
        // The stamp is taken over again after the index is made, because a table request with an
        // outdated stamp is refused.
        std::memcpy(t.ver, rb().verTb, 8);
        // Must be copied out before clearArgs, which resets oidAux.
        OID ix = rb().oidAux;
        clearArgs();
        return ix;
    }
    void remove(Table& t, std::size_t i) {
        unsigned char oid[8];
        oidEncode(t.rows[i], oid);
        clearArgs();
        on(t);
        rb().iRec = 1;
        rb().pOid = oid;
        rb().szOid = 8;
        ASSERT_EQ(db.call(kDeleteOid), 0) << rb().msgText;
        clearArgs();
        // Later rows move down one position, so removing position 0 twice deletes the two oldest
        // rows.
        t.rows.erase(t.rows.begin() + static_cast<std::ptrdiff_t>(i));
    }

    TableStat tableStat(const Table& t, int pct) {
        clearArgs();
        on(t);
        // This request takes its percentage in nCol, whereas the index and column requests take
        // theirs as the second argument of db.call.
        rb().nCol = pct;
        int rc = db.call(kTableStat);
        return TableStat{rc, rb().iWord1, rb().iWord2, rb().iWord3};
    }
    IndexStat indexStat(const OID& ix, int pct, int window) {
        clearArgs();
        rb().oidAux = ix;
        // The same word brings the window size in and the root's level out.
        rb().iWord2 = window;
        int rc = db.call(kIndexStat, pct);
        return IndexStat{rc, rb().iWord1, rb().iWord2, rb().iWord3, rb().nCol, rb().iRec, rb().nDone};
    }
    // Request 62 for the columns; the answers unpacked by the descriptors.
    int colStat(const Table& t, std::vector<std::uint8_t> cols, int pct, std::vector<ColAnswer>* out,
                int recSize = 4096, int dhSize = -1) {
        // Emptied first, so a refused request leaves the caller no answers from an earlier one.
        out->clear();
        // The filler byte shows what the engine did not write. The descriptor area gets eight
        // bytes more than the request is told of, and the first of them is checked at the end.
        std::vector<unsigned char> rec(static_cast<std::size_t>(recSize), 0xEE);
        std::vector<unsigned char> dh(8 * cols.size() + 8, 0xEE);
        clearArgs();
        on(t);
        rb().iRec = static_cast<std::int32_t>(cols.size());
        rb().pCol = cols.data();
        rb().szCol = static_cast<std::int32_t>(cols.size());
        rb().pRec = rec.data();
        rb().szRec = recSize;
        rb().pDh = dh.data();
        // Four two-byte words per column make the 8 bytes; a test passes its own size to offer too
        // small an area.
        rb().szDh = dhSize < 0 ? static_cast<std::int32_t>(8 * cols.size()) : dhSize;
        int rc = db.call(kColumnStat, pct);
        const std::int32_t used = rb().szUsed;
        clearArgs();
        if (rc != 0) return rc;
        EXPECT_EQ(rb().nDone, static_cast<std::int32_t>(cols.size()));
        // The answers lie one after another without padding, so a column's start depends on the
        // lengths before it. With two INT bounds a column takes 8 + 4 + 4 = 16 bytes, without
        // bounds only 8.
        int at = 0;
        for (std::size_t c = 0; c < cols.size(); ++c) {
            ColAnswer a{};
            for (int k = 0; k < 4; ++k) a.words[k] = leGet16(dh.data() + 8 * c + 2 * k);
            a.avgLen = static_cast<std::int32_t>(leGet32(rec.data() + at));
            a.distinct = static_cast<std::int32_t>(leGet32(rec.data() + at + 4));
            at += 8;
            const int nl = a.words[2] & 0x0FFF, nh = a.words[3] & 0x0FFF;
            a.low.assign(rec.begin() + at, rec.begin() + at + nl);
            at += nl;
            a.high.assign(rec.begin() + at, rec.begin() + at + nh);
            at += nh;
            out->push_back(a);
        }
        // The reported size must be exactly what the descriptors add up to.
        EXPECT_EQ(used, at);
        EXPECT_EQ(dh[8 * cols.size()], 0xEE) << "descriptors stay within their area";
        return rc;
    }

    // The index's tree as its pages hold it: the root's level, the leaves
    // along the chain and the entries on them.
    struct Tree {
        int level = -1;
        int leaves = 0;
        int entries = 0;
    };
    // Measures the tree independently of the statistics code, by following the leaf chain from the
    // first leaf, so that tests have counts to compare with.
    Tree walk(const OID& ix) {
        Tree tr;
        ca_bt row{};
        EXPECT_EQ(fkGetBt(db.act(), ix, &row), 0);
        BtScanInfo* info = nullptr;
        EXPECT_EQ(btPrepScan(db.act(), ix, &row, &info), 0);
        if (info == nullptr) return tr;
        tr.level = info->level;
        unsigned char* pg = nullptr;
        int slot = 0;
        unsigned char any = 0;
        // The return code is not looked at: a search for the first entry stops just before it and
        // reports ERR_NO_MORE_REC even when all is well. What matters is the first leaf, left
        // pinned in pg.
        btFind(db.act(), info, 0, nullptr, &any, 0, &pg, &slot, nullptr);
        while (pg != nullptr) {
            ++tr.leaves;
            tr.entries += btPgCount(pg);
            // The next address is read while the page is still pinned. Setting pg to null after
            // the unpin is what ends the loop on the last leaf.
            const OID next = btPgNext(pg);
            EXPECT_EQ(pageUnpin(db.act(), pg), 0);
            pg = nullptr;
            if (!oidIsNull(next)) {
                EXPECT_EQ(pageGet(db.act(), next.fno, next.pno, &pg, PG_READ), 0);
            }
        }
        EXPECT_EQ(btReleaseScan(db.act(), info), 0);
        return tr;
    }

    // Pads with zeros so that text order equals number order: text(7, 3) is "007". The width must
    // not be less than the number of digits, since the subtraction is unsigned.
    static std::string text(int i, int width) {
        std::string s = std::to_string(i);
        return std::string(static_cast<std::size_t>(width) - s.size(), '0') + s;
    }
};

TEST_F(Stats, AFullTablePassCountsEveryPageAndRow) {
    Table t = create(2);
    for (int i = 0; i < 600; ++i) insert(t, {vi(i), vt(text(i, 20))});
    TableStat s = tableStat(t, 100);
    ASSERT_EQ(s.status, 0) << rb().msgText;
    EXPECT_EQ(s.pages, static_cast<std::int32_t>(t.pages().size()));
    // Makes sure the rows really spread over several pages; on one page the count would prove
    // little.
    EXPECT_GT(s.pages, 2);
    EXPECT_EQ(s.rows, 600);
    EXPECT_EQ(s.avgLen, 24) << "four bytes of INT and twenty of text";
}

TEST_F(Stats, ASampledTablePassStillCountsEveryPage) {
    Table t = create(2);
    for (int i = 0; i < 1500; ++i) insert(t, {vi(i), vt(text(i, 40))});
    const std::int32_t pages = static_cast<std::int32_t>(t.pages().size());
    ASSERT_GT(pages, 10);
    for (int pct : {1, 30, 50, 99}) {
        TableStat s = tableStat(t, pct);
        ASSERT_EQ(s.status, 0) << pct;
        EXPECT_EQ(s.pages, pages) << pct;
        // Every full page holds the same rows: the estimate is off by at
        // most the rows of one page for each page read.
        EXPECT_GT(s.rows, 0) << pct;
        // The division drops the remainder: with 18 pages the slack is 83 x 18 = 1494, so the
        // bound never exceeds 3000.
        EXPECT_LE(s.rows, 1500 + 1500 / pages * pages) << pct;
        // Each row has 4 + 40 bytes, so the average is exact whichever pages are sampled.
        EXPECT_EQ(s.avgLen, 44) << pct;
    }
}

TEST_F(Stats, EmptyTablesAndDeletedRows) {
    Table empty = create(3);
    TableStat s = tableStat(empty, 100);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.pages, 0);
    EXPECT_EQ(s.rows, 0);
    EXPECT_EQ(s.avgLen, 0);
    EXPECT_EQ(tableStat(empty, 10).rows, 0);

    Table t = create(2);
    for (int i = 0; i < 10; ++i) insert(t, {vi(i), i % 2 ? vn() : vt("abcdef")});
    // Takes out rows 0 and 1, one with text and one with NULL, which leaves four rows of each
    // sort.
    remove(t, 0);
    remove(t, 0);
    s = tableStat(t, 100);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.rows, 8) << "deleted rows are not counted";
    EXPECT_EQ(s.avgLen, 7) << "NULLs take no bytes: (4 x 10 + 4 x 4) / 8";
}

TEST_F(Stats, TableRequestsTheEngineRefuses) {
    Table t = create(1);
    insert(t, {vi(1)});
    Table stale = t;
    // Only the copy's stamp changes, so the id still names a real table and the stamp alone causes
    // the refusal.
    stale.ver[7] ^= 0xFF;
    EXPECT_EQ(tableStat(stale, 100).status, ERR_INV_RID_VER);
    for (int pct : {0, -5, 101}) EXPECT_EQ(tableStat(t, pct).status, ERR_INV_SAMPLE) << pct;
    Table none = t;
    // Points at a catalog slot that holds no such table. Just a refusal is asked for, not a
    // particular code.
    none.id.slo = static_cast<std::uint8_t>(none.id.slo + 40);
    EXPECT_GE(tableStat(none, 100).status, 100);
    Table temp = t;
    temp.id.ver = OID_KIND_ITT;
    EXPECT_EQ(tableStat(temp, 100).status, ERR_INV_TB_ID);
}

TEST_F(Stats, AnIndexWhoseRootIsALeaf) {
    Table t = create(2);
    for (int i = 0; i < 50; ++i) insert(t, {vi(1000 - i), vt("x")});
    OID ix = index(t, {1}, kUnique);
    // The sample is rounded up to whole leaves: for one leaf at 1 percent, (1 + 99) / 100 = 1. The
    // only leaf is therefore read in full at each percentage and the estimates are exact.
    for (int pct : {100, 50, 1}) {
        IndexStat s = indexStat(ix, pct, 16);
        ASSERT_EQ(s.status, 0) << rb().msgText;
        EXPECT_EQ(s.pages, 1);
        EXPECT_EQ(s.leaves, 1);
        EXPECT_EQ(s.level, 0);
        EXPECT_EQ(s.entries, 50);
        EXPECT_EQ(s.distinct, 50);
        EXPECT_EQ(s.misses, 0) << "50 rows on one data page";
    }
}

TEST_F(Stats, AFullIndexPassMeasuresTheTree) {
    Table t = create(2);
    for (int i = 0; i < 3000; ++i) insert(t, {vi(i % 700), vt("y")});
    OID ix = index(t, {1}, kPlain);
    Tree tr = walk(ix);
    ASSERT_EQ(tr.level, 1);
    ASSERT_EQ(tr.entries, 3000);
    IndexStat s = indexStat(ix, 100, 16);
    ASSERT_EQ(s.status, 0) << rb().msgText;
    EXPECT_EQ(s.level, 1);
    EXPECT_EQ(s.leaves, tr.leaves);
    // At level 1 the root is the only page that is not a leaf.
    EXPECT_EQ(s.pages, tr.leaves + 1);
    EXPECT_EQ(s.entries, 3000);
    // Equal keys are neighbours in the chain, and the last entry of a leaf is compared with the
    // first of the next, so a value that spans two leaves counts once.
    EXPECT_EQ(s.distinct, 700);

    // A sample reads fewer leaves and scales what it saw up to all of them.
    IndexStat half = indexStat(ix, 50, 16);
    ASSERT_EQ(half.status, 0);
    EXPECT_EQ(half.pages, s.pages);
    EXPECT_EQ(half.leaves, s.leaves);
    // The bounds are wide because the starting leaf is random and leaves may hold different
    // numbers of entries.
    EXPECT_GT(half.entries, 3000 / 2);
    EXPECT_LT(half.entries, 3000 * 2);
}

TEST_F(Stats, TheWindowCountsDataPagesAScanWouldFetchAgain) {
    Table t = create(2);
    // Key order jumps between rows 40 apart: with about 20 rows a page,
    // every step of a scan through the index lands on another data page.
    const int n = 1200;
    // Rows 0, 40 and 80 get the keys 0, 1 and 2, while row 1 gets 1000. Neighbours in the index
    // are thus forty rows apart in the table.
    for (int i = 0; i < n; ++i) insert(t, {vi((i % 40) * 1000 + i / 40), vt(text(i, 160))});
    const int dataPages = static_cast<int>(t.pages().size());
    // With no more pages than the window has slots, nothing would ever be replaced and the miss
    // count below would stay 0.
    ASSERT_GT(dataPages, 17);
    OID ix = index(t, {1}, kUnique);
    EXPECT_EQ(tableStat(t, 100).pages, dataPages) << "the index's pages are not the table's";
    IndexStat small = indexStat(ix, 100, 16);
    ASSERT_EQ(small.status, 0) << rb().msgText;
    EXPECT_GT(small.misses, 0);
    EXPECT_LE(small.misses, n);
    IndexStat all = indexStat(ix, 100, dataPages);
    ASSERT_EQ(all.status, 0);
    EXPECT_EQ(all.misses, 0) << "a window as large as the table keeps every page";
    IndexStat one = indexStat(ix, 100, 1);
    ASSERT_EQ(one.status, 0);
    // With one slot, each change of page is a miss except the first page, which only fills the
    // empty slot.
    EXPECT_GE(one.misses, small.misses);

    // Rows on ten data pages never miss in a window of sixteen.
    Table few = create(2);
    for (int i = 0; i < 200; ++i) insert(few, {vi((i % 10) * 100 + i / 10), vt(text(i, 160))});
    ASSERT_LE(few.pages().size(), 10u);
    OID fx = index(few, {1}, kUnique);
    IndexStat f = indexStat(fx, 100, 16);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.misses, 0);
}

TEST_F(Stats, EmptyIndexesAndNullKeys) {
    Table t = create(2);
    OID ix = index(t, {1}, kPlain);
    IndexStat s = indexStat(ix, 100, 16);
    ASSERT_EQ(s.status, 0) << rb().msgText;
    // An index without entries still has its root, an empty leaf, whereas a table without rows
    // reports 0 pages.
    EXPECT_EQ(s.pages, 1);
    EXPECT_EQ(s.leaves, 1);
    EXPECT_EQ(s.level, 0);
    EXPECT_EQ(s.entries, 0);
    EXPECT_EQ(s.distinct, 0);
    EXPECT_EQ(s.misses, 0);

    Table n = create(2);
    // Rows 0 to 19 have a NULL key and rows 20 to 29 the keys 0, 1 and 2. NULLs compare equal to
    // each other, so the twenty of them count as one value.
    for (int i = 0; i < 30; ++i) insert(n, {i < 20 ? vn() : vi(i % 3), vi(i)});
    OID nx = index(n, {1}, kPlain);
    s = indexStat(nx, 100, 16);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.entries, 30);
    EXPECT_EQ(s.distinct, 4) << "three values and NULL";
    // Over two columns each different pair counts.
    OID px = index(n, {1, 2}, kUnique);
    // The second column differs in each row, which makes all thirty pairs distinct, those with
    // NULL included.
    EXPECT_EQ(indexStat(px, 100, 16).distinct, 30);
}

TEST_F(Stats, IndexRequestsTheEngineRefuses) {
    Table t = create(1);
    insert(t, {vi(1)});
    OID ix = index(t, {1}, kUnique);
    // Each call with this index spoils one argument only, so the status shows which check refused
    // it.
    EXPECT_EQ(indexStat(ix, 100, 0).status, ERR_INV_NBUF);
    EXPECT_EQ(indexStat(ix, 100, -3).status, ERR_INV_NBUF);
    EXPECT_EQ(indexStat(ix, 100, (1 << 20) + 1).status, ERR_INV_NBUF);
    EXPECT_EQ(indexStat(ix, 0, 16).status, ERR_INV_SAMPLE);
    EXPECT_EQ(indexStat(ix, 101, 16).status, ERR_INV_SAMPLE);
    OID none = ix;
    none.slo = static_cast<std::uint8_t>(none.slo + 30);
    EXPECT_GE(indexStat(none, 100, 16).status, 100);
    EXPECT_GE(indexStat(t.id, 100, 16).status, 100) << "a table id names no index row";
}

TEST_F(Stats, ColumnBoundsAreTheSecondLowestAndSecondHighest) {
    // Column 1: 3, 1, 2. Column 2: one value. Column 3: two different
    // values. Column 4: the same value twice, NULL once.
    Table t = create(4);
    insert(t, {vi(3), vi(9), vi(5), vn()});
    insert(t, {vi(1), vn(), vi(6), vi(8)});
    insert(t, {vi(2), vn(), vn(), vi(8)});
    std::vector<ColAnswer> a;
    ASSERT_EQ(colStat(t, {1, 2, 3, 4}, 100, &a), 0) << rb().msgText;
    ASSERT_EQ(a.size(), 4u);
    for (const ColAnswer& c : a) {
        EXPECT_EQ(c.words[0], 0x2004);
        EXPECT_EQ(c.words[1], 0x2004);
        // A count of distinct values comes only from an index pass; the table pass answers -1.
        EXPECT_EQ(c.distinct, -1) << "no index leads these columns";
    }
    EXPECT_EQ(a[0].words[2], VK_INT | 4);
    // Of 1, 2 and 3, the value 2 is second from either end.
    EXPECT_EQ(leGet32(a[0].low.data()), 2u);
    EXPECT_EQ(leGet32(a[0].high.data()), 2u);
    EXPECT_EQ(a[0].avgLen, 4);
    // These are positions in the answer, so 1 and 2 stand for columns 2 and 3.
    for (int c : {1, 2}) {
        EXPECT_EQ(a[c].words[2], VK_NULL) << c;
        EXPECT_EQ(a[c].words[3], VK_NULL) << c;
        EXPECT_TRUE(a[c].low.empty() && a[c].high.empty());
    }
    // The NULL rows count in the divisor: 4 / 3, cut to 1.
    EXPECT_EQ(a[1].avgLen, 1) << "one value of four bytes over three rows";
    ASSERT_EQ(a[3].words[2], VK_INT | 4);
    // The value 8 occurs in two rows, and that is enough for it to be both bounds, though no other
    // value exists.
    EXPECT_EQ(leGet32(a[3].low.data()), 8u);
    EXPECT_EQ(leGet32(a[3].high.data()), 8u);
}

TEST_F(Stats, LongValuesTakePartWithTheirFirstTwelveBytes) {
    Table t = create(1);
    for (const char* s : {"aaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbz", "cccccccccccccccccccc", "dd"})
        insert(t, {vt(s)});
    std::vector<ColAnswer> a;
    ASSERT_EQ(colStat(t, {1}, 100, &a), 0);
    // "aa..." is lowest and "dd" highest, so the bounds are the b and c texts, cut to twelve
    // bytes. The average below still uses the full lengths: 63 / 4 gives 15.
    ASSERT_EQ(a[0].words[2], VK_CHAR | 12);
    EXPECT_EQ(std::string(a[0].low.begin(), a[0].low.end()), "bbbbbbbbbbbb");
    EXPECT_EQ(std::string(a[0].high.begin(), a[0].high.end()), "cccccccccccc");
    EXPECT_EQ(a[0].avgLen, (20 + 21 + 20 + 2) / 4);
}

TEST_F(Stats, ALeadingIndexColumnIsMeasuredThroughTheIndex) {
    Table t = create(3);
    for (int i = 0; i < 400; ++i) insert(t, {vi(i % 25), vt(text(i, 6)), vi(i)});
    // This row supplies the outermost values: -1 is the lowest of column 3 and "zzzzzz" the
    // highest of column 2. The bounds of those columns are therefore found among the numbered
    // rows.
    insert(t, {vn(), vt("zzzzzz"), vi(-1)});
    index(t, {1, 3}, kUnique);
    index(t, {0x80 | 2}, kPlain);   // descending
    index(t, {1}, kPlain);          // leads with column 1 again
    std::vector<ColAnswer> a;
    // Answers come in the order asked, so a[0] is column 3, a[1] column 1 and a[2] column 2.
    ASSERT_EQ(colStat(t, {3, 1, 2}, 100, &a), 0) << rb().msgText;
    // Column 3 leads no index: the table pass.
    EXPECT_EQ(a[0].distinct, -1);
    EXPECT_EQ(leGet32(a[0].low.data()), 0u);
    EXPECT_EQ(leGet32(a[0].high.data()), 398u);
    // Column 1: 25 values and NULL, in index order the second entry is 0
    // again and the second from the top (NULLs leave the top) is 24.
    EXPECT_EQ(a[1].distinct, 26);
    ASSERT_EQ(a[1].words[2], VK_INT | 4);
    EXPECT_EQ(leGet32(a[1].low.data()), 0u);
    EXPECT_EQ(leGet32(a[1].high.data()), 24u);
    // The NULL entry adds no bytes but is counted: 1600 / 401, cut to 3.
    EXPECT_EQ(a[1].avgLen, 4 * 400 / 401);
    // Column 2 through its descending index.
    EXPECT_EQ(a[2].distinct, 401);
    EXPECT_EQ(std::string(a[2].low.begin(), a[2].low.end()), "000001");
    EXPECT_EQ(std::string(a[2].high.begin(), a[2].high.end()), "000399");
    EXPECT_EQ(a[2].avgLen, 6);
}

TEST_F(Stats, IndexedColumnsReadTheirBoundsFromTheEntries) {
    Table t = create(3);
    // Column 2 gets 0, 1, 2, 3 and 100, so its second values from either end are 1 and 3; columns
    // 1 and 3 repeat one value.
    for (int i = 0; i < 5; ++i) insert(t, {vi(7), vi(i < 4 ? i : 100), vi(9)});
    insert(t, {vn(), vn(), vi(9)});
    index(t, {1}, kPlain);
    index(t, {2}, kPlain);
    index(t, {3}, kPlain);
    std::vector<ColAnswer> a;
    ASSERT_EQ(colStat(t, {1, 2, 3}, 100, &a), 0) << rb().msgText;
    EXPECT_EQ(a[0].distinct, 2) << "7 and NULL";
    // Bounds are read from the second entry, not the second different value, so the repeated 7 is
    // both.
    EXPECT_EQ(leGet32(a[0].low.data()), 7u);
    EXPECT_EQ(leGet32(a[0].high.data()), 7u);
    EXPECT_EQ(a[1].distinct, 6);
    EXPECT_EQ(leGet32(a[1].low.data()), 1u);
    EXPECT_EQ(leGet32(a[1].high.data()), 3u);
    EXPECT_EQ(a[2].distinct, 1);
    // The index pass looks for bounds only after it has seen more than one distinct key.
    EXPECT_EQ(a[2].words[2], VK_NULL) << "one value gives no bounds";
    EXPECT_EQ(a[2].words[3], VK_NULL);

    // One value and NULL: the entry above the lowest is the NULL, and
    // below the NULLs there is only one entry.
    Table u = create(1);
    insert(u, {vi(5)});
    insert(u, {vn()});
    index(u, {1}, kPlain);
    ASSERT_EQ(colStat(u, {1}, 100, &a), 0);
    EXPECT_EQ(a[0].distinct, 2);
    // Two distinct keys do start the search for bounds. The low one lands on the NULL entry
    // itself; for the high one the steps leave the chain, and the word stays as it was.
    EXPECT_EQ(a[0].words[2], VK_NULL);
    EXPECT_EQ(a[0].words[3], VK_NULL);
}

TEST_F(Stats, ColumnsOfAnEmptyTableAndColumnsAskedTwice) {
    Table t = create(3);
    std::vector<ColAnswer> a;
    ASSERT_EQ(colStat(t, {2, 1}, 100, &a), 0);
    for (const ColAnswer& c : a) {
        EXPECT_EQ(c.avgLen, 0);
        EXPECT_EQ(c.words[2], VK_NULL);
        EXPECT_EQ(c.words[3], VK_NULL);
    }
    for (int i = 0; i < 4; ++i) insert(t, {vi(i), vi(10 * i), vn()});
    // Column 2 holds 0, 10, 20 and 30. It is asked for at positions 0 and 2, and both must get the
    // full answer.
    ASSERT_EQ(colStat(t, {2, 1, 2}, 100, &a), 0);
    ASSERT_EQ(a.size(), 3u);
    for (std::size_t p : {0u, 2u}) {
        EXPECT_EQ(leGet32(a[p].low.data()), 10u) << p;
        EXPECT_EQ(leGet32(a[p].high.data()), 20u) << p;
    }
    // Asking for no columns is valid and writes nothing.
    ASSERT_EQ(colStat(t, {}, 100, &a), 0);
    EXPECT_EQ(rb().szUsed, 0);
}

TEST_F(Stats, ColumnRequestsTheEngineRefuses) {
    Table t = create(2);
    insert(t, {vi(1), vi(2)});
    std::vector<ColAnswer> a;
    // Each number in the list is valid by itself; it is the count of three against two columns
    // that is refused.
    EXPECT_EQ(colStat(t, {1, 2, 1}, 100, &a), ERR_INV_NCOL) << "more columns than the table has";
    EXPECT_EQ(colStat(t, {0}, 100, &a), ERR_INV_COL_NUM);
    EXPECT_EQ(colStat(t, {3}, 100, &a), ERR_INV_COL_NUM);
    EXPECT_EQ(colStat(t, {1}, 0, &a), ERR_INV_SAMPLE);
    EXPECT_EQ(colStat(t, {1, 2}, 100, &a, 15), ERR_INV_PREC) << "two answers of 8 + 4 + 4 bytes";
    // Two columns need 2 x 8 = 16 descriptor bytes, so 15 is one short.
    EXPECT_EQ(colStat(t, {1, 2}, 100, &a, 4096, 15), ERR_INV_PDH);
    Table stale = t;
    // One changed bit in the stamp is enough for a refusal.
    stale.ver[0] ^= 1;
    EXPECT_EQ(colStat(stale, {1}, 100, &a), ERR_INV_RID_VER);
}

}  // namespace
