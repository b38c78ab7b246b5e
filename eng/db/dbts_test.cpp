#include "eng/db/dbts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/page/pghooks.h"
#include "testutil/tudb.h"
#include "ut/src/uterrno.h"

namespace {

// The file requests are not part of this test: the first file of a new
// tablespace is "added" without pages.
int addNoFile(db_act* act) {
    act->rb->iWord1 = 0;
    return 0;
}

class Tablespaces : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.start(true), 0) << db.rb().msgText;
        old = dbSetHandler(21, EngineDispatchEntry{addNoFile, nullptr});
    }
    void TearDown() override { dbSetHandler(21, old); }

    ca_ts tsRow(const OID& id) {
        unsigned char buf[CA_TS_SIZE] = {};
        unsigned char* p = buf;
        EXPECT_EQ(caGetTuple(db.act(), CA_KIND_TS, id, &p, CA_MODE_READ), 0);
        ca_ts ts{};
        caTsDecode(p, &ts);
        return ts;
    }
    int space(const OID& id) {
        db.rb().oidAux = id;
        return db.call(59);
    }
    int noAutoExtend(const OID& id) {
        db.rb().oidAux = id;
        return db.call(19);
    }
    int drop(const OID& id) {
        oidEncode(id, db.rb().oidNew);
        return db.call(18);
    }
    OID create(int autoExtend) {
        db.rb().iRec = autoExtend;
        EXPECT_EQ(db.call(17), 0) << db.rb().msgText;
        return oidDecode(db.rb().oidNew);
    }

    TuDb db;
    EngineDispatchEntry old{};
};

TEST_F(Tablespaces, SpaceOfTheSystemTablespace) {
    ASSERT_EQ(space(CA_SYSTEM_TS), 0) << db.rb().msgText;
    RB& rb = db.rb();
    EXPECT_EQ(rb.nCol, 27);
    // Of the 24 data pages beside the extent page: the system page, the five
    // catalog pages and the path index's root are taken.
    EXPECT_EQ(rb.iRec, 17);
    EXPECT_EQ(rb.iWord1, 1);
    EXPECT_EQ(rb.iWord2, 1);
    EXPECT_GE(rb.nDone, 1);

    // A stale page count is repaired from the files.
    unsigned char* row = nullptr;
    ASSERT_EQ(caGetTuple(db.act(), CA_KIND_TS, CA_SYSTEM_TS, &row, CA_MODE_UPDATE), 0);
    ASSERT_EQ(pgHooks()->smWriteLong(db.act(), row + 4, 99), 0);
    ASSERT_EQ(pageUnpin(db.act(), row), 0);
    ASSERT_EQ(db.call(RQ_COMMIT), 0);
    ASSERT_EQ(space(CA_SYSTEM_TS), 0);
    EXPECT_EQ(rb.nCol, 27);
    EXPECT_EQ(tsRow(CA_SYSTEM_TS).nPage, 27);
}

TEST_F(Tablespaces, FixingTheSystemTablespace) {
    ASSERT_EQ(noAutoExtend(CA_SYSTEM_TS), 0) << db.rb().msgText;
    EXPECT_EQ(db.rb().iWord1, 25);
    EXPECT_EQ(db.rb().iWord2, 2);
    EXPECT_EQ(db.rb().iWord3, 1);
    const ca_ts ts = tsRow(CA_SYSTEM_TS);
    EXPECT_EQ(ts.autoExtend, 0);
    EXPECT_EQ(ts.nPage, 27);
    EXPECT_EQ(noAutoExtend(CA_SYSTEM_TS), ERR_TURN_OFF_INV_TS);
}

TEST_F(Tablespaces, CreateAndDropAnEmptyOne) {
    const OID fixed = create(0);
    EXPECT_EQ(db.rb().iWord3, 0);
    EXPECT_FALSE(oidEqual(fixed, CA_SYSTEM_TS));
    EXPECT_EQ(tsRow(fixed).state, CA_ROW_USED);
    EXPECT_EQ(noAutoExtend(fixed), ERR_TURN_OFF_INV_TS);
    // Without files every count is zero.
    ASSERT_EQ(space(fixed), 0);
    EXPECT_EQ(db.rb().nCol, 0);
    EXPECT_EQ(db.rb().iRec, 0);
    EXPECT_EQ(db.rb().nDone, 0);
    EXPECT_EQ(db.rb().iWord1, 0);
    EXPECT_EQ(db.rb().iWord2, 0);
    const OID grows = create(1);
    EXPECT_EQ(tsRow(grows).autoExtend, 1);
    ASSERT_EQ(drop(fixed), 0) << db.rb().msgText;
    EXPECT_EQ(space(fixed), ERR_INV_TS_ID);
    EXPECT_EQ(drop(fixed), ERR_INV_TS_ID);
}

TEST_F(Tablespaces, ATableKeepsItsTablespace) {
    const OID ts = create(1);
    // An empty table of the tablespace: its catalog row is all it has.
    unsigned char* row = nullptr;
    OID tb{};
    std::int32_t counter = 0;
    ASSERT_EQ(caGetFreeRow(db.act(), CA_KIND_TB, &tb, &counter, &row), 0);
    ca_tb t{};
    t.inUse = CA_ROW_USED;
    t.oidTs = ts;
    t.nCol = 2;
    unsigned char image[CA_TB_SIZE];
    caTbEncode(t, image);
    ASSERT_EQ(pgHooks()->smWriteBytes(db.act(), row, image, static_cast<int>(CA_TB_SIZE)), 0);
    ASSERT_EQ(pageUnpin(db.act(), row), 0);
    EXPECT_EQ(drop(ts), ERR_NON_EMPTY_TS);
    EXPECT_EQ(drop(CA_SYSTEM_TS), ERR_NON_EMPTY_TS);
}

// With the file requests in place: a tablespace with its first data file,
// its space, and its drop with the file.
TEST(TablespaceFiles, CreateWithAFileAndDropIt) {
    TuDb db;
    db.configure("FILE2 = " + db.file("f2.db") + " 30");
    ASSERT_EQ(db.start(true), 0) << db.rb().msgText;
    RB& rb = db.rb();
    static char name[] = "FILE2";
    rb.pRec = name;
    rb.szRec = 5;
    rb.nCol = 1;
    rb.iRec = 1;
    ASSERT_EQ(db.call(17), 0) << rb.msgText << " " << rb.errFile << ":" << rb.errLine;
    const OID ts = oidDecode(rb.oidNew);
    EXPECT_EQ(rb.iWord1, 30);
    EXPECT_EQ(rb.iWord3, 1);
    ASSERT_EQ(db.call(RQ_COMMIT), 0);
    rb.oidAux = ts;
    ASSERT_EQ(db.call(59), 0) << rb.msgText;
    EXPECT_EQ(rb.nCol, 30);
    EXPECT_EQ(rb.iRec, 29);  // every page but the extent page
    EXPECT_EQ(rb.nDone, 0);
    EXPECT_EQ(rb.iWord1, 1);
    EXPECT_EQ(rb.iWord2, 0);
    oidEncode(ts, rb.oidNew);
    ASSERT_EQ(db.call(18), 0) << rb.msgText << " " << rb.errFile << ":" << rb.errLine;
    ASSERT_EQ(db.call(RQ_COMMIT), 0);
    rb.oidAux = ts;
    EXPECT_EQ(db.call(59), ERR_INV_TS_ID);
    EXPECT_EQ(db.shutdown(), 0);
}

}  // namespace

// Page counts at the edge of the 32-bit words: a first file of too many
// pages is refused with the range code, whatever the block's words held,
// and the group counts never overflow.
TEST(TablespaceFiles, AHugePageCountGetsTheRangeCode) {
    EXPECT_EQ(dbTsGroups(0), 0);
    EXPECT_EQ(dbTsGroups(252), 1);
    EXPECT_EQ(dbTsGroups(253), 2);
    EXPECT_EQ(dbTsGroups(INT32_MAX), (std::int64_t{INT32_MAX} + 251) / 252);
    TuDb db;
    db.configure("FILE2 = " + db.file("f2.db") + " 600000");
    ASSERT_EQ(db.start(true), 0) << db.rb().msgText;
    RB& rb = db.rb();
    static char name[] = "FILE2";
    rb.pRec = name;
    rb.szRec = 5;
    rb.nCol = 1;
    rb.iRec = 1;
    rb.stmtFlags = RB_BRACKET_BEGIN;
    EXPECT_EQ(db.call(17, INT32_MAX), ERR_INV_FIL_SPE) << rb.msgText;
    rb.stmtFlags = 0;
    EXPECT_EQ(rb.iWord3, dbTsGroups(INT32_MAX));
    EXPECT_EQ(db.call(RQ_ABORT), 0);
    EXPECT_EQ(db.shutdown(), 0);
}
