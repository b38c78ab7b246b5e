// A check constraint that fails after the record and its keys have changed:
// the statement's savepoint, taken by the dispatcher, undoes the change in
// a started database whose journal is joined to its pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/db/dbdel.h"
#include "eng/db/dbins.h"
#include "eng/db/dbtab.h"
#include "eng/db/dbupd.h"
#include "eng/engut/engle.h"
#include "eng/sm/sm.h"
#include "testutil/tudb.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdtext.h"
#include "ut/src/utval.h"

namespace {

// Reads column 2 from the stored record itself, so the test does not rely on what a request
// reports. The column must be an INT; -1 comes back when there is no page.
std::int32_t column2(db_act* act, const OID& tb, const OID& r) {
    unsigned char* pg = nullptr;
    unsigned char* sl = nullptr;
    const unsigned char* hdr = nullptr;
    unsigned char* base = nullptr;
    EXPECT_EQ(smGetRec(act, r, tb, 0, nullptr, nullptr, &pg, &sl, &hdr, &base), 0);
    if (pg == nullptr) return -1;
    // The directory entry of column 1 holds that column's end, which is where column 2 starts:
    // with two INTs the header takes 6 bytes, column 1 ends at 10 and column 2 is read from 10.
    // The mask drops the kind bits. The value is taken while the page is still pinned.
    const auto v = static_cast<std::int32_t>(leGet32(base + (leGet16(hdr + 2) & 0x0FFF)));
    EXPECT_EQ(pageUnpin(act, pg), 0);
    return v;
}

// Requests go through db.call because the savepoint under test comes from the dispatcher, not from
// the update step.
TEST(UpdSavepoint, FailedCheckIsUndoneByTheStatementSavepoint) {
    TuDb db;
    dbTabInstall();
    dbInsInstall();
    dbDelInstall();
    dbUpdInstall();
    ASSERT_EQ(db.start(true), 0);
    RB& rb = db.rb();
    // The start leaves the connection inside a transaction.

    rb.iWord1 = 100;
    rb.iWord2 = 1;
    rb.iWord3 = 0;
    rb.nCol = 2;
    rb.iRec = 1;
    rb.pCol = nullptr;
    rb.szCol = 0;
    oidEncode(CA_SYSTEM_TS, rb.oidNew);
    ASSERT_EQ(db.call(24, 100), 0) << rb.errFile << ":" << rb.errLine;
    const OID tb = rb.oidTb;

    // One row (1, 5).
    unsigned char dh[4], data[8];
    lePut16(dh, VK_INT | 4);
    lePut16(dh + 2, VK_INT | 4);
    lePut32(data, 1);
    lePut32(data + 4, 5);
    unsigned char oidOut[8] = {};
    rb.iRec = 1;
    rb.nCol = 2;
    rb.pCol = nullptr;
    rb.pDh = dh;
    rb.szDh = 4;
    rb.pPr = nullptr;
    rb.pRec = data;
    rb.szRec = 8;
    rb.pOid = oidOut;
    rb.szOid = 8;
    rb.pPred = nullptr;
    rb.szPred = 0;
    rb.oidRec = OID{};
    ASSERT_EQ(db.call(RQ_INSERT), 0) << rb.errFile << ":" << rb.errLine;
    const OID row = oidDecode(oidOut);

    // Column 2 must stay below 10.
    std::vector<std::uint64_t> set(256);
    // The compiled predicate follows an 8-byte head. Its columns count from 0, so #1 is column 2.
    auto* bytes = reinterpret_cast<unsigned char*>(set.data());
    std::int16_t len = 0;
    ASSERT_EQ(utGetPred("#1 < 10", bytes + 8, 2000, &len, 0, 0, nullptr, 6), 0);
    lePut16(bytes, 0);
    lePut16(bytes + 2, 0);
    lePut16(bytes + 4, 8);

    unsigned char dodo[16] = {'D', 'O', 'D', 'O'};
    oidEncode(row, dodo + 4);
    const std::uint8_t cols[1] = {2};
    unsigned char vdh[2], vdata[4];
    lePut16(vdh, VK_INT | 4);
    // Refills the request for each call, since the insert left its own values in the same RB. Here
    // pOid carries the constraint set, not row ids.
    auto update = [&](std::int32_t v) {
        lePut32(vdata, static_cast<std::uint32_t>(v));
        rb.oidTb = tb;
        rb.iRec = 1;
        rb.nCol = 1;
        rb.pCol = const_cast<std::uint8_t*>(cols);
        rb.szCol = 1;
        rb.pDh = vdh;
        rb.szDh = 2;
        rb.pPr = nullptr;
        rb.pRec = vdata;
        rb.szRec = 4;
        rb.pPred = dodo;
        rb.szPred = 16;
        rb.oidAux = OID{};
        rb.pOid = set.data();
        rb.szOid = 8 + len;
        rb.stmtFlags = RB_BRACKET_BEGIN;
        return db.call(RQ_UPDATE_SCAN);
    };
    // dbUpdRow checks constraints after writing the record, so the row already holds 50 when the
    // check fails, and reading 5 proves the undo. The update to 7 shows the row can still be
    // changed.
    EXPECT_EQ(update(50), ERR_PD_COL_CONSTR_VIOLATE);
    EXPECT_EQ(column2(db.act(), tb, row), 5);
    EXPECT_EQ(update(7), 0);
    EXPECT_EQ(rb.nDone, 1);
    EXPECT_EQ(column2(db.act(), tb, row), 7);
    EXPECT_EQ(db.call(RQ_COMMIT), 0);
}

}  // namespace
