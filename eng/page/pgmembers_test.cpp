// What a started database and its connection keep in their own blocks: each
// database its page store, journal, transaction slots and temporary-table
// state; each connection its table of file handles, made at connect and
// dropped at its end, so that a connection block used again starts afresh.
#include <gtest/gtest.h>

#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/fil/fil.h"
#include "eng/itt/itt.h"
#include "eng/jn/jnctl.h"
#include "eng/page/pgstore.h"
#include "eng/tran/tranx.h"
#include "testutil/tudb.h"
#include "ut/src/uterrno.h"

namespace {

dbMain* started(const char* name) {
    const int slot = dbFindStarted(name, std::strlen(name));
    return slot >= 0 ? StartedDatabaseTable[slot].dbm : nullptr;
}

// The file numbers of the open entries of a connection's table.
std::vector<int> openEntries(const CON* con) {
    std::vector<int> out;
    for (int i = 0; i < FIL_CONN_ENTRIES; ++i)
        if (con->files[i].fd != PL_NO_FILE) out.push_back(con->files[i].fno);
    return out;
}

TEST(BlockMembers, TwoDatabasesKeepTheirOwnState) {
    TuDb db("DEMO");
    db.addSection("OTHER");
    ASSERT_EQ(db.start(true), 0) << db.rb().msgText;
    RB other{};
    ASSERT_EQ(TuDb::startAs(other, "OTHER", true), 0) << other.msgText;
    dbMain* a = started("DEMO");
    dbMain* b = started("OTHER");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const void* pa[] = {a->pgStore, a->journal, a->tranTab, a->ittState};
    const void* pb[] = {b->pgStore, b->journal, b->tranTab, b->ittState};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(pa[i], nullptr) << i;
        EXPECT_NE(pb[i], nullptr) << i;
        EXPECT_NE(pa[i], pb[i]) << i;
        // Each lives in its own database's memory.
        EXPECT_TRUE(static_cast<const unsigned char*>(pa[i]) > a->dccaBase &&
                    static_cast<const unsigned char*>(pa[i]) < a->dccaEnd) << i;
    }
    EXPECT_EQ(jnCtl(db.act()), a->journal);
    EXPECT_EQ(tranTable(db.act()), a->tranTab);
    EXPECT_EQ(pgStoreOf(other.act), b->pgStore);
    EXPECT_EQ(db.act()->con->tr, db.act()->tr);

    // The end of one leaves the other working.
    EXPECT_EQ(TuDb::callOn(other, RQ_SHUTDOWN), 0);
    EXPECT_EQ(started("OTHER"), nullptr);
    EXPECT_EQ(db.call(RQ_COMMIT), 0) << db.rb().msgText;
    EXPECT_EQ(db.shutdown(), 0);
}

TEST(BlockMembers, AConnectionsFileTableLivesFromConnectToItsEnd) {
    TuDb db;
    ASSERT_EQ(db.start(true), 0) << db.rb().msgText;
    dbMain* dbm = started("DEMO");
    ASSERT_NE(dbm, nullptr);
    dbm->multiUser = 1;
    CON* first = db.act()->con;
    ASSERT_NE(first->files, nullptr);
    EXPECT_EQ(db.call(RQ_DISCONNECT), 0);
    EXPECT_EQ(first->files, nullptr);   // the block is back in its pool

    for (int round = 0; round < 2; ++round) {
        RB c{};
        ASSERT_EQ(db.connect(c, "ABC"), 0) << c.msgText;
        CON* con = c.act->con;
        // The pool hands out the same block again; it holds only the handle
        // the connect opened, of the data file.
        EXPECT_EQ(con, first) << round;
        ASSERT_NE(con->files, nullptr);
        EXPECT_EQ(openEntries(con), std::vector<int>{FNO_SYSDATA}) << round;
        EXPECT_EQ(con->newObjectPages, 0);
        EXPECT_EQ(con->countedPages, 0);
        EXPECT_EQ(con->jnBytes, 0);
        EXPECT_EQ(con->createdTables, nullptr);
        if (round == 0) {
            EXPECT_EQ(TuDb::callOn(c, RQ_DISCONNECT), 0);
            EXPECT_EQ(con->files, nullptr);
        } else {
            dbm->multiUser = 0;
            EXPECT_EQ(TuDb::callOn(c, RQ_SHUTDOWN), 0);
        }
    }
    EXPECT_EQ(started("DEMO"), nullptr);
}

}  // namespace
