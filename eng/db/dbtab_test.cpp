/*
 * Sends the table requests to an engine set up by the fixture and reads the catalog rows back from
 * their pages to see what was written. A Made holds the id, version and status that create
 * returned, and later requests present that id and version. Where the expected code would end the
 * connection, the handler is called directly instead of through the dispatcher. Several tests
 * finish by checking that no buffer pin is left, since a handler that misses an unpin on some path
 * would otherwise go unnoticed.
 */
#include "eng/db/dbtab.h"

#include <gtest/gtest.h>

#include "eng/db/dbtabfx_test.h"
#include "eng/scan/scan.h"

namespace {

using TableReq = TabDb;

// dbtab.cpp keeps its request numbers in an unnamed namespace, so they are repeated here and must
// agree with it.
constexpr int RQ_TRUNC = 23;
constexpr int RQ_DROP = 25;
constexpr int RQ_ADDCOL = 26;
constexpr int RQ_ALTER = 27;

// Both ends of the fill and column ranges are tried with the values just outside them. The
// reserves follow (100 - fill) * 4010 / 100: 50 gives 2005 and 80 gives 802.
TEST_F(TableReq, CreateChecksItsArguments) {
    struct Case {
        int nCol, kind, fill, want;
        std::int32_t reserve;
    } cases[] = {
        {3, 1, 50, 0, 2005}, {3, 1, 100, 0, 0}, {3, 1, 49, ERR_INV_TB_FILL, 0}, {3, 1, 101, ERR_INV_TB_FILL, 0},
        {252, 1, 80, 0, 802}, {253, 1, 80, ERR_INV_NCOL, 0}, {-1, 1, 80, ERR_INV_NCOL, 0},
        {3, 0, 80, ERR_INV_IWORD2, 0}, {3, 6, 80, ERR_INV_IWORD2, 0},
    };
    for (const Case& c : cases) {
        Made t = create(c.nCol, c.kind, c.fill);
        ASSERT_EQ(t.status, c.want) << c.nCol << " " << c.kind << " " << c.fill;
        // A refused request made no table, so there is no row to read.
        if (c.want != 0) continue;
        ca_tb r = tableRow(t.id);
        EXPECT_EQ(r.freeReserve, c.reserve);
        EXPECT_EQ(r.nCol, c.nCol);
    }
    // A serial column beyond the table's columns, a map shorter than the
    // columns, and a tablespace that does not exist are refused.
    EXPECT_EQ(create(3, 1, 100, nullptr, 4).status, ERR_INV_IWORD3);
    // The request is filled in by hand to state a map size: 20 columns need 3 bytes and szCol
    // admits to 1.
    std::uint8_t map[32] = {};
    rb.pCol = map;
    rb.szCol = 1;
    rb.iWord2 = 1;
    rb.iWord3 = 0;
    rb.nCol = 20;
    oidEncode(CA_SYSTEM_TS, rb.oidNew);
    EXPECT_EQ(call(24, 100), ERR_INV_NCOL);
    // The request block is used again below, so the local map and its false size are taken out
    // first.
    rb.pCol = nullptr;
    rb.szCol = 0;
    EXPECT_EQ(create(3, 1, 100, nullptr, 0, OID{4, 0, 9, 0}).status, ERR_INV_TS_ID);
}

TEST_F(TableReq, CreateWritesTheRow) {
    std::uint8_t map[32];
    std::memset(map, 0xFF, sizeof map);   // bits beyond the table's columns do not count
    // Kind 3 must give lock level 2, and a fill factor of 60 a reserve of 40 * 4010 / 100 = 1604.
    Made t = create(10, 3 | 0x40 | 0x20, 60, map, 2);
    ASSERT_EQ(t.status, 0);
    ca_tb r = tableRow(t.id);
    EXPECT_EQ(r.inUse, 1);
    EXPECT_EQ(r.system, 0);
    EXPECT_EQ(r.lkLvl, 2);
    EXPECT_EQ(r.tbFlags, CA_TB_KEEP | CA_TB_FILEOBJ);
    EXPECT_EQ(r.serialCol, 2);
    EXPECT_EQ(r.nextSerial, 1);
    EXPECT_EQ(r.freeReserve, 1604);
    EXPECT_TRUE(oidEqual(r.oidTs, CA_SYSTEM_TS));
    EXPECT_TRUE(oidIsNull(r.oidBt));
    EXPECT_TRUE(oidIsNull(r.oidFk));
    EXPECT_TRUE(utSerialValid(r.verTb));
    unsigned char v[8];
    utSerialEncode(r.verTb, v);
    EXPECT_EQ(std::memcmp(v, t.ver, 8), 0);
    for (int c = 1; c <= 10; ++c) EXPECT_TRUE(caTbNotNull(r, c)) << c;
    // Column 11 shares byte 1 with columns 9 and 10, so this bit was in the request and had to be
    // filtered out; byte 2 lies past the 2 bytes that 10 columns need.
    EXPECT_FALSE(caTbNotNull(r, 11));
    EXPECT_EQ(r.nullMap[2], 0);
    // The no-version option gives 8 zero bytes.
    Made u = create(2, 1 | 0x80);
    ASSERT_EQ(u.status, 0);
    EXPECT_FALSE(utSerialValid(tableRow(u.id).verTb));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(u.ver[i], 0);
}

TEST_F(TableReq, NotJournaledAndTemporaryTables) {
    Made n = create(3, 4);
    ASSERT_EQ(n.status, 0);
    EXPECT_EQ(n.id.ver, OID_KIND_NOJNL);
    ca_tb r = tableRow(n.id);
    EXPECT_EQ(r.noJnl, 1);
    // The creator is the connection id sent with the request, and is kept only for not-journaled
    // tables.
    EXPECT_EQ(r.creator, 7u);
    ConTableEntry* e = tranCreatedTables(act->con);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(oidEqual(e->table, n.id));
    // A second table makes the list two long, so the drops below cover both removing one entry and
    // emptying the list.
    Made n2 = create(3, 4);
    ASSERT_EQ(n2.status, 0);
    EXPECT_EQ(tableCall(RQ_ALTER, n, 0, 0), ERR_TB_MUST_PERM);
    // Dropping takes each out of the connection's list, the head one too.
    ASSERT_EQ(tableCall(RQ_DROP, n2), 0);
    ASSERT_NE(tranCreatedTables(act->con), nullptr);
    EXPECT_TRUE(oidEqual(tranCreatedTables(act->con)->table, n.id));
    ASSERT_EQ(tableCall(RQ_DROP, n), 0);
    EXPECT_EQ(tranCreatedTables(act->con), nullptr);

    Made it = create(4, 5);
    ASSERT_EQ(it.status, 0);
    EXPECT_EQ(it.id.ver, OID_KIND_ITT);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(it.ver[i], 0);
    // A temporary table has no catalog row to read, so it is looked up through its control block.
    IttCb* cb = nullptr;
    ASSERT_EQ(ittFind(act, it.id, &cb), 0);
    EXPECT_EQ(cb->nCol, 4);
    ASSERT_EQ(tableCall(RQ_DROP, it), 0);
    EXPECT_EQ(ittFind(act, it.id, &cb), ERR_NO_SUCH_ITT);
    // The first temporary table is gone, so a fresh one is needed to show that truncate and alter
    // refuse the kind and not a missing table.
    Made it2 = create(4, 5);
    ASSERT_EQ(it2.status, 0);
    EXPECT_EQ(tableCall(RQ_TRUNC, it2), ERR_TRUNC_ITT);
    EXPECT_EQ(tableCall(RQ_ALTER, it2, 0, 0), ERR_TB_MUST_PERM);
}

TEST_F(TableReq, AnotherVersionOrASystemTableIsRefused) {
    Made t = create(3);
    ASSERT_EQ(t.status, 0);
    const ca_tb r = tableRow(t.id);
    Made stale = t;
    // One changed bit is enough, as the stamps are compared byte for byte.
    stale.ver[7] ^= 1;
    for (int code : {RQ_TRUNC, RQ_DROP, RQ_ADDCOL, RQ_ALTER}) {
        EXPECT_EQ(tableCall(code, stale, 0, 1), ERR_INV_RID_VER) << code;
        EXPECT_EQ(rb.errVal1, static_cast<std::int32_t>(r.verTb.w0)) << code;
        EXPECT_EQ(rb.errVal2, static_cast<std::int32_t>(r.verTb.w1)) << code;
    }
    // The true version is sent this time, so the request passes the version check and is stopped
    // by the system flag.
    poke(t.id, CA_TB_SIZE, 1, {1});
    for (int code : {RQ_TRUNC, RQ_DROP, RQ_ADDCOL, RQ_ALTER}) EXPECT_EQ(tableCall(code, t, 0, 1), ERR_UPD_SYS_TB) << code;
}

// A code of 30000 and above ends the connection in the dispatcher, so the
// handlers are called here directly.
TEST_F(TableReq, DamagedRowsGiveACode) {
    Made t = create(3);
    ASSERT_EQ(t.status, 0);
    Made u = create(3);
    ASSERT_EQ(u.status, 0);
    OID ix = index(u, {1}, true);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    // One more than the 252 columns allowed; dbTabFetch must catch it for all four handlers.
    poke(t.id, CA_TB_SIZE, 30, {253});   // a column count no request writes
    poke(ix, CA_BT_SIZE, 4, {0, 0});     // an index without key columns
    using Handler = int (*)(db_act*);
    // Stands in for the dispatcher: it names the table, sets the two option words and clears the
    // status left by the previous call.
    auto direct = [&](Handler h, const Made& m, std::int32_t w1) {
        on(m);
        rb.iWord1 = w1;
        rb.iWord2 = 1;
        rb.status = 0;
        return h(act);
    };
    for (Handler h : {dbTruncateTable, dbDropTable, dbAddColumn, dbAlterTable}) {
        EXPECT_EQ(direct(h, t, 0), ERR_ENG_INTNL);
        EXPECT_EQ(bufMaxPins(act), 0);
    }
    // dbAlterTable is not in this list because it changes the table row without looking at the
    // indexes.
    for (Handler h : {dbTruncateTable, dbDropTable, dbAddColumn}) {
        EXPECT_EQ(direct(h, u, 1), ERR_ENG_INTNL);
        EXPECT_EQ(bufMaxPins(act), 0);
    }
    // A table id whose row is free names no table.
    Made gone = t;
    // The slot was never filled, so the request fails on the free row before its version could
    // matter.
    gone.id.slo = 30;
    EXPECT_EQ(tableCall(RQ_DROP, gone), ERR_INV_TB_ID);
}

TEST_F(TableReq, AddColumn) {
    // Starting from 7 columns, the next two fall on either side of a byte boundary in the NOT NULL
    // map: column 8 is the last bit of byte 0 and column 9 the first of byte 1.
    Made t = create(7);
    ASSERT_EQ(t.status, 0);
    OID ix = index(t, {1}, false);
    // Column 8 is NOT NULL, 9 is not; its bit of its own in the map.
    ASSERT_EQ(tableCall(RQ_ADDCOL, t, 0), 0);
    EXPECT_EQ(rb.iWord1, 8);
    Made again = t;
    std::memcpy(again.ver, rb.verTb, 8);
    EXPECT_NE(std::memcmp(again.ver, t.ver, 8), 0);
    EXPECT_EQ(tableCall(RQ_ADDCOL, t, 1), ERR_INV_RID_VER);   // the old version is gone
    // The 5 is merely non-zero: the serial column becomes the new column 9, with 100 as its first
    // value.
    ASSERT_EQ(tableCall(RQ_ADDCOL, again, 1, 5, 100), 0);
    std::memcpy(again.ver, rb.verTb, 8);
    ca_tb r = tableRow(t.id);
    EXPECT_EQ(r.nCol, 9);
    EXPECT_TRUE(caTbNotNull(r, 8));
    EXPECT_FALSE(caTbNotNull(r, 9));
    EXPECT_EQ(r.serialCol, 9);
    EXPECT_EQ(r.nextSerial, 100);
    // The index row carries its own copy of the table's column count, which must have followed
    // both additions.
    EXPECT_EQ(leGet16(pageRow(ix, CA_BT_SIZE).data() + 2), 9);
    // A refused request does not renew the version, so the same stamp serves again in the next
    // call.
    EXPECT_EQ(tableCall(RQ_ADDCOL, again, 1, 1), ERR_SN_EXIST);
    ASSERT_EQ(tableCall(RQ_ADDCOL, again, 1, 0, 0, 1), 0);
    EXPECT_EQ(tableRow(t.id).tbFlags & CA_TB_FILEOBJ, CA_TB_FILEOBJ);

    // An unversioned table keeps its zero version; 252 columns is the end.
    Made w = create(251, 1 | 0x80);
    ASSERT_EQ(w.status, 0);
    ASSERT_EQ(tableCall(RQ_ADDCOL, w, 0), 0);
    EXPECT_EQ(rb.iWord1, 252);
    EXPECT_TRUE(caTbNotNull(tableRow(w.id), 252));
    EXPECT_EQ(tableCall(RQ_ADDCOL, w, 0), ERR_NUM_COL_EXC);
    // A list table cannot change; emptied, it no longer names its first page.
    Made l = create(2);
    ASSERT_EQ(l.status, 0);
    poke(l.id, CA_TB_SIZE, 3, {CA_TB_LIST});
    poke(l.id, CA_TB_SIZE, 12, {100, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(tableCall(RQ_ADDCOL, l, 0), ERR_CANT_MOD_LIST);
    ASSERT_EQ(tableCall(RQ_TRUNC, l), 0);
    EXPECT_TRUE(oidIsNull(tableRow(l.id).oidBt));
}

TEST_F(TableReq, AlterTable) {
    Made t = create(2, 1, 100);
    ASSERT_EQ(t.status, 0);
    struct Case {
        int option, value, want;
    } cases[] = {{0, 0, 0}, {1, 3, 0}, {2, 50, 0}, {1, 4, ERR_INV_IWORD2}, {1, 0, ERR_INV_IWORD2},
                 {2, 49, ERR_INV_TB_FILL}, {2, 101, ERR_INV_TB_FILL}, {3, 0, ERR_INV_ATAB_OPT}};
    // The cases share one table and one stamp, which works because alter leaves the version alone.
    // The refused values come after the accepted ones, so the checks below also show that they
    // changed nothing.
    for (const Case& c : cases) EXPECT_EQ(tableCall(RQ_ALTER, t, c.option, c.value), c.want) << c.option << " " << c.value;
    ca_tb r = tableRow(t.id);
    EXPECT_EQ(r.tbFlags & CA_TB_KEEP, CA_TB_KEEP);
    EXPECT_EQ(r.lkLvl, 2);
    EXPECT_EQ(r.freeReserve, 2005);
    // The opposite direction: a value of 1 clears the keep flag and lock level 1 is stored as 0.
    ASSERT_EQ(tableCall(RQ_ALTER, t, 0, 1), 0);
    ASSERT_EQ(tableCall(RQ_ALTER, t, 1, 1), 0);
    r = tableRow(t.id);
    EXPECT_EQ(r.tbFlags & CA_TB_KEEP, 0);
    EXPECT_EQ(r.lkLvl, 0);
}

// Three tables form a chain: x refers to p's index and y to x's index, so x is child and parent at
// once.
TEST_F(TableReq, DropWithIndexesAndForeignKeys) {
    Made p = create(2);
    ASSERT_EQ(p.status, 0);
    OID pIx = index(p, {1}, true);
    Made x = create(2);
    ASSERT_EQ(x.status, 0);
    OID xIx = index(x, {1}, true);
    ASSERT_EQ(foreignKey(x, pIx, {2}), 0);
    Made y = create(1);
    ASSERT_EQ(y.status, 0);
    ASSERT_EQ(foreignKey(y, xIx, {1}), 0);
    ASSERT_EQ(insert(p, {tbInt(1), tbInt(0)}), 0);
    ASSERT_EQ(insert(x, {tbInt(5), tbInt(1)}), 0);

    // x's index is the parent of y's foreign key: x stays, its own foreign
    // key coming back with the statement's roll-back.
    EXPECT_EQ(tableCall(RQ_DROP, x), ERR_FK_ON_INDEX);
    // The link must be back at both ends: in x's own row and in the row of p's index.
    EXPECT_FALSE(oidIsNull(tableRow(x.id).oidFk));
    EXPECT_FALSE(oidIsNull(caBtDecode(pageRow(pIx, CA_BT_SIZE).data()).oidSmPk));
    EXPECT_EQ(tableCall(RQ_DROP, p), ERR_FK_ON_INDEX);

    // Children go first, since a table whose index is still referred to cannot be dropped.
    ASSERT_EQ(tableCall(RQ_DROP, y), 0);
    ASSERT_EQ(tableCall(RQ_DROP, x), 0);
    EXPECT_EQ(pageRow(x.id, CA_TB_SIZE), std::vector<unsigned char>(CA_TB_SIZE, 0));
    EXPECT_EQ(pageRow(xIx, CA_BT_SIZE), std::vector<unsigned char>(CA_BT_SIZE, 0));
    EXPECT_TRUE(oidIsNull(caBtDecode(pageRow(pIx, CA_BT_SIZE).data()).oidSmPk));
    // The row is all zeros by now, so the id no longer names a table, whatever version is sent.
    EXPECT_EQ(tableCall(RQ_DROP, x), ERR_INV_TB_ID);
    ASSERT_EQ(tableCall(RQ_DROP, p), 0);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    // The rows are free again: the next table takes the first of them.
    Made again = create(1);
    ASSERT_EQ(again.status, 0);
    // p was created first and so held the lowest of the freed rows.
    EXPECT_TRUE(oidEqual(again.id, p.id));
    EXPECT_EQ(bufMaxPins(act), 0);
}

TEST_F(TableReq, TruncateKeepsTheTableAndEmptiesItsIndexes) {
    Made p = create(2);
    ASSERT_EQ(p.status, 0);
    OID pIx = index(p, {1}, true);
    Made c = create(2);
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(foreignKey(c, pIx, {2}), 0);
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(insert(p, {tbInt(k), tbInt(10 * k)}), 0);
    ASSERT_EQ(insert(c, {tbInt(1), tbNull()}), 0);
    const OID rootBefore = caBtDecode(pageRow(pIx, CA_BT_SIZE).data()).oidRoot;

    // Every child row has a NULL foreign key: the parent may be emptied.
    ASSERT_EQ(tableCall(RQ_TRUNC, p), 0);
    EXPECT_EQ(rb.nDone, 3);
    EXPECT_EQ(rb.status, 0);
    const OID rootAfter = caBtDecode(pageRow(pIx, CA_BT_SIZE).data()).oidRoot;
    EXPECT_FALSE(oidIsNull(rootAfter));
    // Truncating gives the index a new, empty root instead of deleting its keys from the old one.
    EXPECT_FALSE(oidEqual(rootAfter, rootBefore));
    // The emptied unique index takes the old keys again.
    ASSERT_EQ(insert(p, {tbInt(1), tbInt(0)}), 0);
    EXPECT_EQ(insert(p, {tbInt(1), tbInt(0)}), ERR_UNIQ_VIOLATE);
    // From here a child row refers to key 1 of p, which turns the next truncate into a violation.
    ASSERT_EQ(insert(c, {tbInt(2), tbInt(1)}), 0);
    const OID rootKept = caBtDecode(pageRow(pIx, CA_BT_SIZE).data()).oidRoot;
    EXPECT_EQ(tableCall(RQ_TRUNC, p), ERR_FK_VIOLATE);
    // The refused statement is undone: the index and its key are back.
    EXPECT_TRUE(oidEqual(caBtDecode(pageRow(pIx, CA_BT_SIZE).data()).oidRoot, rootKept));
    EXPECT_EQ(insert(p, {tbInt(1), tbInt(0)}), ERR_UNIQ_VIOLATE);
    // The child itself can always be emptied.
    ASSERT_EQ(tableCall(RQ_TRUNC, c), 0);
    // The two rows are the one with the NULL foreign key and the one that referred to p.
    EXPECT_EQ(rb.nDone, 2);
    ASSERT_EQ(tableCall(RQ_TRUNC, p), 0);
    // One row only: the duplicate inserts were refused and added nothing.
    EXPECT_EQ(rb.nDone, 1);
    EXPECT_EQ(tableRow(p.id).nCol, 2);
    EXPECT_EQ(bufMaxPins(act), 0);
}

TEST_F(TableReq, OpenScansOfTheTableAreClosed) {
    Made a = create(1);
    Made b = create(1);
    Made it = create(1, 5);
    ASSERT_EQ(a.status | b.status | it.status, 0);
    auto open = [&](const Made& t, std::int16_t kind) {
        db_scan* sc = nullptr;
        EXPECT_EQ(scanAlloc(act, &sc), 0);
        sc->kind = kind;
        sc->table = t.id;
        sc->lockMode = 2;
        EXPECT_EQ(scanOpen(act, sc), 0);
        return sc;
    };
    auto count = [&](const Made& t) {
        int n = 0;
        for (db_scan* sc = static_cast<db_scan*>(act->tr->scans); sc != nullptr; sc = sc->next) n += oidEqual(sc->table, t.id);
        return n;
    };
    // The scans on a are opened around the one on b, so closing them means passing over a scan of
    // another table that has to stay open.
    open(a, SCAN_TABLE);
    open(b, SCAN_TABLE);
    open(a, SCAN_TABLE);
    open(it, SCAN_LIST);
    ASSERT_EQ(count(a), 2);
    ASSERT_EQ(tableCall(RQ_TRUNC, a), 0);
    EXPECT_EQ(count(a), 0);
    EXPECT_EQ(count(b), 1);
    ASSERT_EQ(tableCall(RQ_DROP, it), 0);
    EXPECT_EQ(count(it), 0);
    ASSERT_EQ(tableCall(RQ_DROP, b), 0);
    EXPECT_EQ(act->tr->scans, nullptr);
    EXPECT_EQ(bufMaxPins(act), 0);
}

// The dropper is a plain function pointer and cannot capture, so its count and the last id seen
// live in globals.
int g_foDrops = 0;
OID g_lastFo{};
int countFo(db_act*, const OID& id) {
    ++g_foDrops;
    g_lastFo = id;
    return 0;
}

TEST_F(TableReq, FileObjectsLoseTheirReference) {
    Made t = create(2, 1 | 0x20);
    ASSERT_EQ(t.status, 0);
    // A file-object id, the all-ones id and a huge blob's id in BLOB columns.
    auto putBlob = [&](const OID& id) {
        // The row has two columns: an 8-byte file-object column and a 4-byte integer, 12 data
        // bytes in all, with a 2-byte header for each column.
        unsigned char dh[4], data[12];
        lePut16(dh, static_cast<std::uint16_t>(VK_BLOB | 8));
        lePut16(dh + 2, static_cast<std::uint16_t>(VK_INT | 4));
        oidEncode(id, data);
        lePut32(data + 8, 1);
        on(t);
        rb.oidRec = OID{};
        rb.iRec = 1;
        rb.nCol = 2;
        rb.pDh = dh;
        rb.szDh = 4;
        rb.pRec = data;
        rb.szRec = 12;
        int rc = call(RQ_INSERT);
        // Both buffers end with this call, so the shared request block must not keep pointing at
        // them.
        rb.pDh = nullptr;
        rb.pRec = nullptr;
        return rc;
    };
    const OID fo{77, 1, 3, 0x43};
    ASSERT_EQ(putBlob(fo), 0);
    ASSERT_EQ(putBlob(OID{0xFFFFFFFF, -1, 0xFF, 0xFF}), 0);
    ASSERT_EQ(putBlob(OID{78, 1, 3, 0x41}), 0);
    // The refusal below ends the transaction.
    ASSERT_EQ(call(RQ_COMMIT), 0);
    // Without the file-object module nothing is dropped and nothing claims
    // to be (called directly: the dispatcher ends the connection on 30015).
    on(t);
    EXPECT_EQ(dbDropTable(act), ERR_ENG_INTNL);
    EXPECT_EQ(bufMaxPins(act), 0);
    ASSERT_EQ(call(RQ_ABORT), 0);
    EXPECT_FALSE(oidIsNull(tableRow(t.id).oidTs));
    g_foDrops = 0;
    // With a routine installed, the same table can now be emptied.
    dbSetFoDropper(countFo);
    ASSERT_EQ(tableCall(RQ_TRUNC, t), 0);
    // Three rows went but one reference was dropped: the all-ones id and the huge blob's id are
    // not file objects.
    EXPECT_EQ(g_foDrops, 1);
    EXPECT_TRUE(oidEqual(g_lastFo, fo));
    EXPECT_EQ(rb.nDone, 3);
}

}  // namespace
