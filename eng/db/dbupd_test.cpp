// Requests 44, 45, 46 and 57 on a real page store and catalog: random
// changes keep every index equal to the table, records move away and come
// home, large values are shared and freed, bad requests are refused.
#include "eng/db/dbupd.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "eng/blob/bbsml.h"
#include "eng/db/dbdel.h"
#include "eng/db/dbupdfx_test.h"

namespace {

using namespace updtu;

// Uses RowDb unchanged. Tests that store large values through the blob calls use Blobs below,
// which has more to release at the end.
class Upd : public RowDb {};

std::string text(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

TEST_F(Upd, RandomChangesKeepEveryIndexEqualToTheTable) {
    const OID tb = table(3);
    index(tb, {1}, false);
    index(tb, {0x82}, false);
    // A fixed seed, and the raw generator with % instead of library distributions, make each run
    // take the same steps, so a failing step number can be reproduced.
    std::mt19937 rnd(7);
    Rows rows;
    // Column 3 splits the 120 rows into ten groups of 12. No later step writes it, so predicates
    // on #3 keep selecting from these original groups.
    for (int i = 0; i < 120; ++i) rows.add({I(i), S(text(1 + i % 40, 'a')), I(i % 10)});
    std::vector<OID> live;
    ASSERT_EQ(insert(tb, rows, &live), 0);
    // The lower limit on live keeps the modulo below from dividing by zero and leaves rows to
    // compare at the end.
    for (int step = 0; step < 160 && live.size() > 5; ++step) {
        const int op = static_cast<int>(rnd() % 5);
        const std::size_t at = rnd() % live.size();
        if (op <= 1) {
            // Key columns change and the record grows or shrinks.
            const int len = 1 + static_cast<int>(rnd() % (op == 0 ? 900 : 20));
            // Two values without a column list go to columns 1 and 2. Text runs up to 900 bytes
            // for op 0 and up to 20 for op 1, so records both outgrow their place and shrink
            // again.
            Rows v({{I(static_cast<std::int32_t>(rnd() % 50)), S(text(len, static_cast<char>('a' + rnd() % 26)))}});
            ASSERT_EQ(update(tb, {live[at]}, v, nullptr), 0) << step;
            EXPECT_EQ(rb->nDone, 1);
        } else if (op == 2) {
            ASSERT_EQ(deleteOids(tb, {live[at]}), 0) << step;
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (op == 3) {
            Pred p;
            const std::string t = "#3 == " + std::to_string(rnd() % 10);
            ASSERT_EQ(compile(&p, t.c_str()), 0);
            Rows v({{S(text(1 + static_cast<int>(rnd() % 300), 'q'))}});
            const std::vector<std::uint8_t> cols{2};
            // The number of rows is not asserted, because earlier deletes may have emptied the
            // group.
            ASSERT_EQ(updateScan(tb, v, &cols, p.block(), p.len), 0) << step;
        } else if (step % 7 == 0) {
            Pred p;
            const int g = static_cast<int>(rnd() % 10);
            const std::string t = "#3 == " + std::to_string(g);
            ASSERT_EQ(compile(&p, t.c_str()), 0);
            ASSERT_EQ(deleteScan(tb, p.block(), p.len), 0) << step;
            // A delete by predicate does not tell which OIDs went, so live is rebuilt from the
            // rows a table scan still finds.
            std::vector<OID> keep;
            auto all = scanRows(tb);
            for (const OID& o : live)
                if (all.count(key(o))) keep.push_back(o);
            live = keep;
        }
    }
    auto all = scanRows(tb);
    // Equal sizes plus every live OID being present mean that the two sets are the same: no row is
    // lost, and none is left over.
    EXPECT_EQ(all.size(), live.size());
    for (const OID& o : live) EXPECT_EQ(all.count(key(o)), 1u);
    expectIndexesMatch(tb);
}

TEST_F(Upd, GrowingRecordMovesAndComesHomeWhenItShrinks) {
    const OID tb = table(2);
    index(tb, {1}, true);
    Rows rows;
    for (int i = 0; i < 30; ++i) rows.add({I(i), S(text(300, 'r'))});
    std::vector<OID> oids;
    ASSERT_EQ(insert(tb, rows, &oids), 0);
    // The first row has 29 others inserted after it, each with 300 bytes of text, so growing it to
    // 2500 is expected to push it off its home page.
    const OID r = oids[0];
    Rows grow({{S(text(2500, 'g'))}});
    const std::vector<std::uint8_t> c2{2};
    ASSERT_EQ(update(tb, {r}, grow, &c2), 0);
    EXPECT_TRUE(forwarded(tb, r));
    // Read by the original OID although the record now lies elsewhere; column 1 was not in the
    // request and must have come along unchanged.
    auto rec = record(tb, r);
    EXPECT_EQ(intCol(rec, 1), 0);
    EXPECT_EQ(colLen(rec, 2), 2500);
    // Growing again moves it on; the row stays found by its OID.
    Rows more({{S(text(3000, 'h'))}});
    ASSERT_EQ(update(tb, {r}, more, &c2), 0);
    EXPECT_EQ(colLen(record(tb, r), 2), 3000);
    Rows shrink({{S("small")}});
    ASSERT_EQ(update(tb, {r}, shrink, &c2), 0);
    // Five bytes fit at home again, so the record returns and the forward slot turns back into an
    // ordinary one.
    EXPECT_FALSE(forwarded(tb, r));
    rec = record(tb, r);
    EXPECT_EQ(colLen(rec, 2), 5);
    // Column 2 is the last column, so its value is the tail of the record.
    EXPECT_EQ(std::string(rec.end() - 5, rec.end()), "small");
    // A table scan meets every row once.
    EXPECT_EQ(scanRows(tb).size(), 30u);
    expectIndexesMatch(tb);
    // A moved row is deleted with its forward slot.
    ASSERT_EQ(update(tb, {r}, grow, &c2), 0);
    ASSERT_EQ(deleteOids(tb, {r}), 0);
    EXPECT_TRUE(record(tb, r).empty());
    // 29 shows that the moved record went together with its forward slot; had either been left
    // behind, the scan could still meet it.
    EXPECT_EQ(scanRows(tb).size(), 29u);
    expectIndexesMatch(tb);
}

TEST_F(Upd, SameLengthValueIsWrittenInPlace) {
    const OID tb = table(3);
    std::vector<OID> oids;
    ASSERT_EQ(insert(tb, Rows({{I(1), S(text(100, 'x')), I(2)}}), &oids), 0);
    const std::vector<std::uint8_t> c3{3};
    // One integer replaces another of the same size, so the record keeps its length and has no
    // reason to move.
    ASSERT_EQ(update(tb, oids, Rows({{I(99)}}), &c3), 0);
    auto rec = record(tb, oids[0]);
    EXPECT_EQ(intCol(rec, 3), 99);
    EXPECT_EQ(intCol(rec, 1), 1);
    EXPECT_FALSE(forwarded(tb, oids[0]));
}

TEST_F(Upd, BadRequestsAreRefused) {
    // Column 1 refuses nulls, which the N() case below relies on.
    const OID tb = table(2, {1});
    std::vector<OID> oids;
    ASSERT_EQ(insert(tb, Rows({{I(1), S("a")}}), &oids), 0);
    const std::vector<std::uint8_t> dup{1, 1}, zero{0}, beyond{3};
    // Both numbers are valid columns, so only the duplicate check in prepare can refuse this list.
    EXPECT_EQ(update(tb, oids, Rows({{I(1), I(2)}}), &dup), ERR_DUP_COL_NUM);
    EXPECT_EQ(update(tb, oids, Rows({{I(1)}}), &zero), ERR_INV_NCOL);
    EXPECT_EQ(update(tb, oids, Rows({{I(1)}}), &beyond), ERR_INV_NCOL);
    // Three values for a table of two columns fail the first comparison in prepare, before any
    // directory is read.
    EXPECT_EQ(update(tb, oids, Rows({{I(1), S("a"), I(3)}}), nullptr), ERR_INV_NCOL);
    EXPECT_EQ(update(tb, oids, Rows({{N()}}), nullptr), ERR_INS_NULL_ON_NONULL_COL);
    Rows badKind({{I(1)}});
    // Overwrites the first directory word: the length stays 4 while the kind bits become ones that
    // takeRow does not accept.
    lePut16(badKind.dh.data(), 0x9004);
    EXPECT_EQ(update(tb, oids, badKind, nullptr), ERR_INV_PDH);
    Rows shortRec({{S("abcdef")}});
    // The directory still promises 6 bytes while only 2 are left, so takeRow's balance would fall
    // to 2 - 6 = -4.
    shortRec.data.resize(2);
    const std::vector<std::uint8_t> c2{2};
    EXPECT_EQ(update(tb, oids, shortRec, &c2), ERR_INV_PREC);
    // Another version of the table.
    {
        Rows v({{I(5)}});
        std::vector<unsigned char> o(8);
        oidEncode(oids[0], o.data());
        reset(tb);
        // Has to follow reset, which prepares the request for the table; flipping one bit then
        // makes the version differ from the stored one.
        rb->verTb[0] ^= 1;
        rb->iRec = 1;
        rb->pOid = o.data();
        rb->nCol = 1;
        rb->pDh = v.dh.data();
        rb->pRec = v.data.data();
        rb->szRec = 4;
        EXPECT_EQ(dbUpdate(act), ERR_INV_RID_VER);
    }
    Pred p;
    ASSERT_EQ(compile(&p, "#1 == 1"), 0);
    const OID other = table(1);
    const OID ix = index(other, {1}, false);
    // The index belongs to the other table, so it cannot serve a scan of this one.
    EXPECT_EQ(deleteScan(tb, p.block(), p.len, ix, 6), ERR_INV_IDX_ID);
    EXPECT_EQ(deleteScan(other, p.block(), p.len, ix, 5), ERR_INV_IWORD1);
    // A missing row ends request 45 at that row.
    ASSERT_EQ(deleteOids(tb, oids), 0);
    EXPECT_EQ(deleteOids(tb, oids), ERR_INV_REC_ID);
    EXPECT_EQ(rb->nDone, 0);
    // No rows: the table is checked, nothing else happens.
    EXPECT_EQ(deleteOids(tb, {}), 0);
    // An over-long record without inline long values to move out.
    std::vector<OID> more;
    ASSERT_EQ(insert(tb, Rows({{I(1), S("a")}}), &more), 0);
    // With no large value in the row that could be moved out to shorten the record, 4000 bytes of
    // text have to be refused.
    EXPECT_EQ(update(tb, more, Rows({{S(text(4000, 'z'))}}), &c2), ERR_REC_TOO_LONG);
}

TEST_F(Upd, DeleteThroughADescendingIndexScanKeepsTheIndexes) {
    const OID tb = table(2);
    const OID ix = index(tb, {1}, false);
    // A second index, not used by the scan, has to lose its entries for the deleted rows as well.
    index(tb, {2}, false);
    Rows rows;
    for (int i = 0; i < 200; ++i) rows.add({I(i), I(i % 7)});
    std::vector<OID> oids;
    ASSERT_EQ(insert(tb, rows, &oids), 0);
    Pred p;
    const std::uint8_t keyBytes[1] = {1};
    ASSERT_EQ(compile(&p, "#1 >= 50", 1, keyBytes, 7), 0);
    ASSERT_EQ(deleteScan(tb, p.block(), p.len, ix, 7), 0);
    // Keys run from 0 to 199, so 50 and above are 150 rows, which leaves the 50 counted below.
    EXPECT_EQ(rb->nDone, 150);
    EXPECT_EQ(scanRows(tb).size(), 50u);
    expectIndexesMatch(tb);
}

TEST_F(Upd, IndexScanUpdateOfItsOwnKeyMeetsEveryRowOnce) {
    const OID tb = table(2);
    const OID ix = index(tb, {1}, false);
    Rows rows;
    for (int i = 0; i < 60; ++i) rows.add({I(i), I(0)});
    std::vector<OID> oids;
    ASSERT_EQ(insert(tb, rows, &oids), 0);
    Pred p;
    const std::uint8_t keyBytes[1] = {1};
    ASSERT_EQ(compile(&p, "#1 >= 0", 1, keyBytes, 6), 0);
    const std::vector<std::uint8_t> c1{1};
    // 1000 lies beyond every key from 0 to 59 and still satisfies the predicate, so each updated
    // row reappears ahead of the ascending scan. The set of finished rows in updateByScan skips it
    // there, and nDone stays at 60 instead of counting rows twice.
    ASSERT_EQ(updateScan(tb, Rows({{I(1000)}}), &c1, p.block(), p.len, ix, 6), 0);
    EXPECT_EQ(rb->nDone, 60);
    expectIndexesMatch(tb);
}

TEST_F(Upd, SingleRowBlockUpdatesThatRowOnly) {
    const OID tb = table(2);
    std::vector<OID> oids;
    ASSERT_EQ(insert(tb, Rows({{I(1), I(1)}, {I(2), I(2)}, {I(3), I(3)}}), &oids), 0);
    // Mark at byte 0 and OID at bytes 4 to 11; the last four bytes stay zero and are not read by
    // the single-row path.
    unsigned char dodo[16] = {'D', 'O', 'D', 'O'};
    oidEncode(oids[1], dodo + 4);
    const std::vector<std::uint8_t> c2{2};
    // The index OID and the order 99 are made-up values. They do no harm because a block naming
    // one row opens no scan.
    ASSERT_EQ(updateScan(tb, Rows({{I(77)}}), &c2, dodo, 16, OID{9, 9, 9, 0}, 99), 0);
    EXPECT_EQ(rb->nDone, 1);
    EXPECT_EQ(intCol(record(tb, oids[0]), 2), 1);
    EXPECT_EQ(intCol(record(tb, oids[1]), 2), 77);
    EXPECT_EQ(intCol(record(tb, oids[2]), 2), 3);
}

class Blobs : public RowDb {
protected:
    // The transaction's blob state goes as a transaction end lets it go.
    void TearDown() override {
        // Comes before the base class's TearDown, since act and its transaction are still needed
        // for the call.
        EXPECT_EQ(bbReleaseTxn(act, act->tr), 0);
        RowDb::TearDown();
    }
    // Stores v as a small blob and keeps it with bbGroupKeep. The id returned carries one
    // reference, the one the update under test takes over or gives back.
    BlobId putSmall(const OID& tb, const std::string& v) {
        reset(tb);
        BlobId id{};
        std::int32_t total = 0, putId = 0;
        EXPECT_EQ(bbPutSml(act, &id, static_cast<std::int32_t>(v.size()), reinterpret_cast<const unsigned char*>(v.data()),
                           &total, &putId),
                  0);
        EXPECT_EQ(bbGroupKeep(act, putId), 0);
        return id;
    }
    // The share count of a small blob, -1 when its record is gone.
    std::int32_t share(const OID& tb, const BlobId& id) {
        // A small blob is itself a record of the table, so its id works as an OID, and the count
        // is read from column 1 of that record.
        auto r = record(tb, OID{id.pno, id.fno, id.slo, 0});
        return r.empty() ? -1 : intCol(r, 1);
    }
};

TEST_F(Blobs, UpdateByScanSharesOneValueAndDroppingTheRowsFreesIt) {
    const OID tb = table(3);
    std::vector<OID> oids;
    ASSERT_EQ(insert(tb, Rows({{I(1), N(), I(7)}, {I(2), N(), I(8)}, {I(3), N(), I(7)}, {I(4), N(), I(7)}}), &oids), 0);
    const BlobId id = putSmall(tb, "a shared long value");
    ASSERT_EQ(share(tb, id), 1);
    Pred p;
    ASSERT_EQ(compile(&p, "#3 == 7"), 0);
    const std::vector<std::uint8_t> c2{2};
    ASSERT_EQ(updateScan(tb, Rows({{B(id)}}), &c2, p.block(), p.len), 0);
    EXPECT_EQ(rb->nDone, 3);
    // Rows 0, 2 and 3 match. The first takes the reference from putSmall and the other two add one
    // each: 1 + 2 = 3.
    EXPECT_EQ(share(tb, id), 3);
    ASSERT_EQ(deleteOids(tb, {oids[0], oids[2]}), 0);
    // Two of the three holders are gone, so the record must survive with count 1 until the last
    // one is deleted.
    EXPECT_EQ(share(tb, id), 1);
    ASSERT_EQ(deleteOids(tb, {oids[3]}), 0);
    EXPECT_EQ(share(tb, id), -1);
    // A value handed to an update that meets no row goes back.
    const BlobId unused = putSmall(tb, "nobody takes this");
    ASSERT_EQ(compile(&p, "#3 == 99"), 0);
    ASSERT_EQ(updateScan(tb, Rows({{B(unused)}}), &c2, p.block(), p.len), 0);
    EXPECT_EQ(rb->nDone, 0);
    // No row took the value, so dbUpdateByScan drops the single reference and the record
    // disappears.
    EXPECT_EQ(share(tb, unused), -1);
}

TEST_F(Blobs, TooLongRecordMovesInlineValuesOut) {
    const OID tb = table(3);
    // A 20-byte head followed by 2000 bytes held in the row. Filling the first 8 bytes, the id,
    // with 0xFF leaves the head naming no stored value.
    Val inlineBlob{VK_BLOB, std::vector<unsigned char>(20 + 2000, 'i')};
    std::memset(inlineBlob.bytes.data(), 0xFF, 8);
    std::vector<OID> oids;
    ASSERT_EQ(insert(tb, Rows({{I(1), inlineBlob, S("c")}}), &oids), 0);
    const std::vector<std::uint8_t> c3{3};
    // 2020 bytes in column 2 and 2500 in column 3 are too much for one record. Moving the 2000
    // bytes out leaves a 20-byte head, and the row fits.
    ASSERT_EQ(update(tb, oids, Rows({{S(text(2500, 'w'))}}), &c3), 0);
    auto rec = record(tb, oids[0]);
    ASSERT_EQ(colLen(rec, 2), 20);
    // Word 2 of the record's directory, at byte 2, gives in its low 12 bits the offset of column
    // 2, where the head with the new id starts.
    const int at = leGet16(rec.data() + 2) & 0x0FFF;
    const BlobId moved = oidDecode(rec.data() + at);
    EXPECT_EQ(bbKind(moved), BB_SMALL);
    EXPECT_EQ(share(tb, moved), 1);
    EXPECT_EQ(colLen(rec, 3), 2500);
    // Deleting the row gives the moved value back.
    ASSERT_EQ(deleteOids(tb, oids), 0);
    EXPECT_EQ(share(tb, moved), -1);
}

}  // namespace
