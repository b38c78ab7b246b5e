// Abort of a transaction whose work includes the creation of tables: what
// the catalog keeps of them, and what of it the abort takes back.
#include <gtest/gtest.h>

#include "eng/db/dbtabfx_test.h"

namespace {

using TranAbort = TabDb;

TEST_F(TranAbort, ATableMadeAndFilledInTheTransactionGoesWithIt) {
    // Kind 1 and 4 (journaled and not journaled) with a serial column: the
    // inserts leave the table's advanced serial in the transaction's cache.
    for (int kind : {1, 4}) {
        if (act->tr == nullptr) { ASSERT_EQ(call(RQ_BEGIN_TRAN), 0); }
        Made t = create(2, kind, 100, nullptr, 2);
        ASSERT_EQ(t.status, 0) << kind;
        ASSERT_EQ(insert(t, {tbInt(5), tbNull()}), 0) << kind;
        ASSERT_EQ(insert(t, {tbInt(6), tbNull()}), 0) << kind;
        ASSERT_EQ(call(RQ_ABORT), 0) << kind << " " << rb.errFile << ":" << rb.errLine;
        EXPECT_EQ(pageRow(t.id, CA_TB_SIZE)[0], CA_ROW_FREE) << kind;
        EXPECT_EQ(tranCreatedTables(act->con), nullptr) << kind;
    }
}

TEST_F(TranAbort, ATableKeptByCommitKeepsItsSerials) {
    if (act->tr == nullptr) { ASSERT_EQ(call(RQ_BEGIN_TRAN), 0); }
    Made t = create(2, 1, 100, nullptr, 2);
    ASSERT_EQ(t.status, 0);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    ASSERT_EQ(insert(t, {tbInt(5), tbNull()}), 0);
    ASSERT_EQ(insert(t, {tbInt(6), tbNull()}), 0);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    EXPECT_EQ(tableRow(t.id).nextSerial, 3);
    // An abort of later inserts leaves the row in place.
    ASSERT_EQ(insert(t, {tbInt(7), tbNull()}), 0);
    ASSERT_EQ(call(RQ_ABORT), 0);
    EXPECT_EQ(pageRow(t.id, CA_TB_SIZE)[0], CA_ROW_USED);
}

}  // namespace
