/*
 * Runs the file requests against a test database and checks each effect in several places: the
 * answer in the request block, the catalog rows, the journal records, the configuration text and
 * the size of the file on disk. A test usually makes a tablespace, adds a configuration line, and
 * then sends the request, since the request takes path and pages from that line. The request block
 * is shared by all calls of a test, so a row id needed later is copied out before the next request
 * overwrites it.
 */
#include "eng/db/dbfilreq.h"
#include "eng/jn/jnapply.h"
#include "eng/jn/jnrec.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "eng/db/dbtabfx_test.h"
#include "eng/db/dbts.h"
#include "eng/jn/jnread.h"
#include "eng/jn/jnrec.h"
#include "plat/plfile.h"

namespace {

// Wraps the request block for adding and growing files, and reads rows and journal records back
// without going through the requests under test.
class FileReq : public TabDb {
protected:
    int addFile(const std::string& name, int kind, const OID& ts) {
        rb.pRec = const_cast<char*>(name.c_str());
        rb.szRec = static_cast<std::int32_t>(name.size());
        rb.nCol = kind;
        oidEncode(ts, rb.oidNew);
        int rc = call(21);
        // The pointer refers to the caller's string, which may be a temporary, so it is cleared
        // before returning.
        rb.pRec = nullptr;
        rb.szRec = 0;
        return rc;
    }
    int alterFile(const OID& row, std::int32_t add) {
        rb.oidAux = row;
        return call(22, add);
    }
    ca_fl fileRow(const OID& id) {
        ca_fl f{};
        auto v = pageRow(id, CA_FL_SIZE);
        caFlDecode(v.data(), &f);
        return f;
    }
    ca_ts tsRow(const OID& id) {
        ca_ts t{};
        auto v = pageRow(id, CA_TS_SIZE);
        caTsDecode(v.data(), &t);
        return t;
    }
    // The types of the transaction's records, newest first.
    std::vector<int> recordTypes() {
        DbJnMark m{};
        dbCoreOps()->tranJournalMark(act, &m);
        std::vector<int> out;
        std::uint32_t b = m.word;
        int o = m.field;
        // Each record names its predecessor by block and offset, and block 0 ends the chain. The
        // limit of 200 keeps a circular chain from hanging the test.
        for (int n = 0; b != 0 && n < 200; ++n) {
            unsigned char h[JN_BASE_HDR];
            if (jnRead(act, b, o, JN_BASE_HDR, h) != 0) break;
            JnRecHead r = jnDecodeHead(h);
            out.push_back(r.type);
            b = r.pvB;
            o = r.pvO;
        }
        return out;
    }
    static bool has(const std::vector<int>& v, int type) { return std::find(v.begin(), v.end(), type) != v.end(); }
    static std::int64_t sizeOf(const std::string& path) {
        PlFile f = PL_NO_FILE;
        // A file that cannot be opened gives -1, which cannot be confused with an empty file.
        if (plFileOpen(path.c_str(), PL_OPEN_READ, &f) != 0) return -1;
        std::int64_t n = 0;
        plFileSize(f, &n);
        plFileClose(f);
        return n;
    }
};

TEST_F(FileReq, AddDataFilesToAFixedTablespace) {
    const OID ts = addTs(false);
    const std::string p2 = addLine("FILE2", 10);
    const std::string p3 = addLine("FILE3", 300);
    ASSERT_EQ(addFile("FILE2", 1, ts), 0);
    const OID r2 = rb.oidAux;
    // Row 2 of catalog page 3, the slot matching file number 2, as numbers 0 and 1 are the system
    // files.
    EXPECT_TRUE(oidEqual(r2, (OID{3, 0, 2, 0})));
    EXPECT_EQ(rb.iWord1, 10);
    EXPECT_EQ(rb.iWord2, 2);
    EXPECT_EQ(rb.iWord3, 10);
    EXPECT_EQ(rb.nDone, 0);
    EXPECT_EQ(rb.iRec, 1);
    EXPECT_EQ(sizeOf(p2), 10 * 4096);
    ca_fl f = fileRow(r2);
    EXPECT_EQ(f.state, CA_ROW_USED);
    EXPECT_EQ(f.kind, 0);
    EXPECT_EQ(f.fileNo, 2);
    EXPECT_EQ(f.size, 10);
    EXPECT_STREQ(f.name, "FILE2");
    EXPECT_TRUE(oidEqual(f.oidTs, ts));
    EXPECT_TRUE(oidEqual(f.oidNext, r2));
    // A name given with trailing blanks is the same key.
    rb.pRec = const_cast<char*>("FILE3   ");
    // The length counts the three blanks; the scan stops at the first of them and looks up a
    // five-character key.
    rb.szRec = 8;
    rb.nCol = 1;
    oidEncode(ts, rb.oidNew);
    ASSERT_EQ(call(21), 0);
    const OID r3 = rb.oidAux;
    EXPECT_EQ(rb.iWord2, 3);
    // 10 pages of FILE2 and 300 of FILE3, while iRec gives the two groups of FILE3 alone.
    EXPECT_EQ(rb.iWord3, 310);
    EXPECT_EQ(rb.iRec, 2);
    // The ring: the entry file is the newest, and each names the other.
    ca_ts t = tsRow(ts);
    EXPECT_EQ(t.nPage, 310);
    EXPECT_TRUE(oidEqual(t.oidFl, r3));
    EXPECT_TRUE(oidEqual(fileRow(r3).oidNext, r2));
    EXPECT_TRUE(oidEqual(fileRow(r2).oidNext, r3));
    // Its pages serve tables of the tablespace.
    Made tb = create(1, 1, 100, nullptr, 0, ts);
    ASSERT_EQ(tb.status, 0);
    ASSERT_EQ(insert(tb, {tbInt(4)}), 0);
    // Either file may take the row, so the test does not fix which one.
    EXPECT_TRUE(rb.oidRec.fno == 2 || rb.oidRec.fno == 3);
    EXPECT_EQ(bufMaxPins(act), 0);
    ASSERT_EQ(call(RQ_COMMIT), 0);
}

TEST_F(FileReq, AddRefusesBadSettings) {
    const OID ts = addTs(false);
    // One page above the data file limit of 524287; TINY lies one below the minimum of 2.
    addLine("BIG", 524288);
    addLine("TINY", 1);
    // 131072 frames of 16384 bytes are exactly 2 GB, one frame too many.
    addLine("BLOBBIG", 131072);
    const std::string there = addLine("THERE", 10);
    // Puts a file at the configured path beforehand, so the add must refuse it instead of
    // overwriting it.
    ASSERT_EQ(dir.write("THERE.dat", "x"), there);
    EXPECT_EQ(addFile("BIG", 1, ts), ERR_INV_FIL_SPE);
    EXPECT_STREQ(rb.msgText, "number of pages of BIG file is 524288, valid range is 2 ~524287");
    EXPECT_EQ(addFile("TINY", 1, ts), ERR_INV_FIL_SPE);
    // 16 KB frames: a blob file stays below 2 GB with 131071 frames.
    EXPECT_EQ(addFile("BLOBBIG", 2, ts), ERR_INV_FIL_SPE);
    EXPECT_STREQ(rb.msgText, "number of pages of BLOBBIG file is 131072, valid range is 2 ~ 131071");
    EXPECT_EQ(addFile("THERE", 1, ts), ERR_SAME_FL_NAME);
    EXPECT_EQ(addFile("NOLINE", 1, ts), ERR_NO_DEF_CFG);
    EXPECT_EQ(addFile(std::string(80, 'A'), 1, ts), ERR_INV_KEYWRD);
    EXPECT_EQ(addFile("", 1, ts), ERR_INV_KEYWRD);
    addLine("OK", 5);
    EXPECT_EQ(addFile("OK", 3, ts), ERR_INV_NCOL);
    EXPECT_EQ(addFile("OK", 1, OID{4, 0, 40, 0}), ERR_INV_TS_ID);
    // None of the refusals took a file number.
    ASSERT_EQ(addFile("OK", 1, ts), 0);
    // Number 2 is still the first free one, which shows that no refusal used up a row.
    EXPECT_EQ(rb.iWord2, 2);
}

TEST_F(FileReq, AnExtensibleTablespaceHoldsOneDataAndOneBlobFile) {
    const OID ts = addTs(true);
    addLine("EXD", 20);
    addLine("EXB", 8);
    addLine("EXD2", 20);
    addLine("EXB2", 8);
    ASSERT_EQ(addFile("EXD", 1, ts), 0);
    EXPECT_EQ(rb.iWord3, 20);
    EXPECT_EQ(rb.nDone, 0);
    EXPECT_EQ(rb.iRec, 1);
    // The ring already has its data file, so only a blob file could still join.
    EXPECT_EQ(addFile("EXD2", 1, ts), ERR_FL_ADD_EXT_TS);
    ASSERT_EQ(addFile("EXB", 2, ts), 0);
    EXPECT_EQ(rb.iWord3, 20);
    EXPECT_EQ(rb.nDone, 8);
    EXPECT_EQ(rb.iRec, 1);
    EXPECT_EQ(tsRow(ts).nPage, 28);
    EXPECT_EQ(addFile("EXB2", 2, ts), ERR_FL_ADD_EXT_TS);
    // A refused add leaves oidAux alone, so it still names the row of EXB, whose stored kind 1 is
    // FK_BLOB.
    EXPECT_EQ(fileRow(rb.oidAux).kind, 1);
}

TEST_F(FileReq, GrowingAFileRecordsItsSize) {
    const OID ts = addTs(false);
    const std::string p2 = addLine("FILE2", 10);
    ASSERT_EQ(addFile("FILE2", 1, ts), 0);
    const OID r2 = rb.oidAux;
    EXPECT_TRUE(has(recordTypes(), JN_CFILE));
    // Checked before growing too, so that the later hit can only come from the growth.
    EXPECT_FALSE(has(recordTypes(), JN_EXTPG));
    ASSERT_EQ(alterFile(r2, 5), 0);
    EXPECT_TRUE(has(recordTypes(), JN_EXTPG));
    EXPECT_EQ(rb.iWord2, 15);
    EXPECT_EQ(rb.iWord3, 15);
    EXPECT_EQ(rb.nDone, 0);
    // Going from 10 to 15 pages starts no new group; for a fixed tablespace the answer is the
    // increase, not the total.
    EXPECT_EQ(rb.iRec, 0);
    EXPECT_EQ(fileRow(r2).size, 15);
    EXPECT_EQ(tsRow(ts).nPage, 15);
    EXPECT_EQ(sizeOf(p2), 15 * 4096);
    EXPECT_NE(config().find("FILE2 = " + p2 + " 15"), std::string::npos) << config();
    // One page beyond the limit, or no page at all, is refused.
    EXPECT_EQ(alterFile(r2, 524287 - 15 + 1), ERR_INV_FIL_SPE);
    // The error value is the number of pages asked for, 524273, not the size of 524288 it would
    // lead to.
    EXPECT_EQ(rb.errVal1, 524287 - 15 + 1);
    EXPECT_EQ(alterFile(r2, 0), ERR_INV_FIL_SPE);
    // The system data file's size is DB_DBFSZ; a new page-extent group counts.
    ASSERT_EQ(alterFile(OID{3, 0, 0, 0}, 160), 0);
    // The system file grows from 600 pages by 160.
    EXPECT_EQ(rb.iWord2, 760);
    EXPECT_EQ(rb.iWord3, 760);
    EXPECT_EQ(rb.iRec, 1);
    EXPECT_NE(config().find("DB_DBFSZ = 760"), std::string::npos) << config();
    EXPECT_EQ(sizeOf(dataPath()), 760 * 4096);
    EXPECT_EQ(alterFile(OID{3, 0, 9, 0}, 1), ERR_INV_FL_ID);
}

TEST_F(FileReq, GrowingAFileOfAnExtensibleTablespace) {
    const OID ts = addTs(true);
    const std::string pd = addLine("EXD", 20);
    addLine("EXB", 8);
    ASSERT_EQ(addFile("EXD", 1, ts), 0);
    // Saved now, because adding EXB replaces oidAux with its own row.
    const OID rd = rb.oidAux;
    ASSERT_EQ(addFile("EXB", 2, ts), 0);
    ASSERT_EQ(alterFile(rd, 240), 0);
    EXPECT_EQ(rb.iWord2, 260);
    EXPECT_EQ(rb.iWord3, 260);
    EXPECT_EQ(rb.nDone, 8);
    // Here iRec covers all 260 data pages, unlike the increase answered for a fixed tablespace.
    EXPECT_EQ(rb.iRec, 2);
    // 260 data pages and 8 blob frames together.
    EXPECT_EQ(tsRow(ts).nPage, 268);
    EXPECT_NE(config().find("EXD = " + pd + " 260"), std::string::npos) << config();
}

TEST_F(FileReq, DroppedFilesKeepTheirNumbers) {
    const OID ts = addTs(false);
    addLine("FILE2", 10);
    addLine("FILE3", 10);
    ASSERT_EQ(addFile("FILE2", 1, ts), 0);
    const OID r2 = rb.oidAux;
    rb.oidAux = r2;
    ASSERT_EQ(dbDropFile(act), 0);
    ASSERT_FALSE(recordTypes().empty());
    // The list starts with the newest record, so the drop's own record must come first.
    EXPECT_EQ(recordTypes().front(), JN_DFILE);
    ca_fl f = fileRow(r2);
    EXPECT_EQ(f.state, CA_ROW_UNFINISHED);
    EXPECT_EQ(f.fileNo, 2);
    EXPECT_EQ(f.name[0], '\0');
    // The control block stays known under its number; only its open flag is gone.
    ASSERT_NE(filFind(act, 2), nullptr);
    EXPECT_FALSE(filFind(act, 2)->flags & FC_OPEN);
    // (The tablespace drop takes a dropped file out of its ring; here the
    // next file goes to another tablespace.)
    ASSERT_EQ(addFile("FILE3", 1, addTs(false)), 0);
    EXPECT_EQ(rb.iWord2, 3);
    // The system files stay.
    rb.oidAux = OID{3, 0, 0, 0};
    EXPECT_EQ(dbDropFile(act), ERR_INV_FL_NUM);
}

TEST_F(FileReq, TheRedoOfACreationMakesTheFileAgain) {
    const OID ts = addTs(false);
    const std::string p2 = addLine("FILE2", 12);
    ASSERT_EQ(addFile("FILE2", 1, ts), 0);
    const OID r2 = rb.oidAux;
    ASSERT_EQ(call(RQ_COMMIT), 0);
    // The file is closed and deleted while its catalog row stays committed, which is the state a
    // redo of the creation has to repair.
    ASSERT_EQ(filClose(act, 2), 0);
    ASSERT_EQ(plFileRemove(p2.c_str()), 0);
    // A fixed stamp chosen by the test, so finding it on the page proves that the redo used its
    // argument and drew no new serial.
    const Serial stamp{0x62000000, 0x3000};
    ASSERT_EQ(dbRedoAddFile(act, 2, stamp), 0);
    EXPECT_EQ(sizeOf(p2), 12 * 4096);
    PlFile f = PL_NO_FILE;
    ASSERT_EQ(plFileOpen(p2.c_str(), PL_OPEN_READ, &f), 0);
    unsigned char pe[PG_PAGE_SIZE];
    std::size_t got = 0;
    ASSERT_EQ(plFileRead(f, pe, sizeof pe, 0, &got), 0);
    plFileClose(f);
    // The first page is a page-extent page owned by the file's catalog row, as dbInitFilePages
    // formats it.
    EXPECT_EQ(pgMark(pe), PAGE_MARK_PE);
    EXPECT_TRUE(oidEqual(pgOwner(pe), r2));
    EXPECT_EQ(pgSerial(pe, PGO_CSTAMP).w0, stamp.w0);
    EXPECT_EQ(dbRedoAddFile(act, 9, stamp), ERR_INV_FL_ID);

    // Recovery reaches the same work through the journal's file handler once
    // the file requests are installed (before, such a redo answered 30015):
    // a file number without a catalog row gives the request's own answer.
    dbFilReqInstall();
    // Built by hand in the layout of dbFilWriteRecord: file number at 24, serial at 28.
    unsigned char rec[36] = {};
    lePut16(rec + JNH_TYPE, JN_CFILE);
    lePut16(rec + 24, 9);
    utSerialEncode(stamp, rec + 28);
    // The mode is put back afterwards, so the flag set for the journal call does not outlast it.
    const std::uint8_t mode = act->mode;
    act->mode |= ACT_ROLLOVER;
    EXPECT_EQ(jnApplyFile(act, 0, 0, rec), ERR_INV_FL_ID);
    act->mode = mode;
}

TEST_F(FileReq, TablespaceRequestsAddAndRemoveFilesThroughTheseRequests) {
    dbTsInstall();
    const std::string p2 = addLine("FILE2", 30);
    rb.pRec = const_cast<char*>("FILE2");
    rb.szRec = 5;
    rb.nCol = 1;
    rb.iRec = 0;
    // Request 17 makes the tablespace together with its first file, which it adds through the
    // installed handler.
    ASSERT_EQ(call(17), 0);
    const OID ts = oidDecode(rb.oidNew);
    const OID r2 = rb.oidAux;
    EXPECT_EQ(rb.iWord3, 1);
    EXPECT_EQ(tsRow(ts).nPage, 30);
    EXPECT_TRUE(oidEqual(tsRow(ts).oidFl, r2));
    ASSERT_EQ(call(18), 0);
    EXPECT_EQ(fileRow(r2).state, CA_ROW_UNFINISHED);
    // The tablespace row is cleared completely, whereas the file row above survives to keep its
    // number reserved.
    EXPECT_EQ(pageRow(ts, CA_TS_SIZE), std::vector<unsigned char>(CA_TS_SIZE, 0));
    EXPECT_TRUE(has(recordTypes(), JN_DFILE));
    EXPECT_EQ(bufMaxPins(act), 0);
}

TEST_F(FileReq, AFullFileCatalogPageGetsASuccessor) {
    const OID ts = addTs(false);
    // Rows 2-31 in use: the first page is full.
    for (int s = 2; s < CA_FL_PER_PAGE; ++s) {
        // State and number are enough to occupy a row; these entries have no file behind them.
        ca_fl f{};
        f.state = CA_ROW_USED;
        f.fileNo = static_cast<std::int16_t>(s);
        unsigned char img[CA_FL_SIZE];
        caFlEncode(f, img);
        putNewRow(CA_KIND_FL, img, CA_FL_SIZE);
    }
    ASSERT_EQ(call(RQ_COMMIT), 0);
    addLine("FILE32", 10);
    ASSERT_EQ(addFile("FILE32", 1, ts), 0);
    EXPECT_EQ(rb.iWord2, 32);
    // Number 32 no longer fits page 3, so its row is slot 0 of another page.
    EXPECT_NE(rb.oidAux.pno, 3u);
    EXPECT_EQ(rb.oidAux.slo, 0);
    OID byNumber{};
    // Looking the number up must reach the second page too, since dbRedoAddFile finds its row this
    // way.
    ASSERT_EQ(caGetFid(act, 32, &byNumber), 0);
    EXPECT_TRUE(oidEqual(byNumber, rb.oidAux));
}

}  // namespace
