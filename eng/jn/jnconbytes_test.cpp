// The connection's count of journal bytes: every record the connection
// writes adds its length; records skipped or written by another connection
// add nothing.
#include <gtest/gtest.h>

#include "eng/jn/jnrec.h"
#include "eng/jn/jnwfx.h"
#include "eng/jn/jnwrite.h"

namespace {

using JnConBytes = JnWriteFixture;

// A record of len bytes of the file-extension kind, its body a pattern.
int record(db_act* act, std::uint32_t len) {
    unsigned char h[32] = {};
    jnInitHead(h, len, JN_EXTPG);
    int rc = jnWrite(act, nullptr, h, 32);
    if (rc != 0) return rc;
    std::vector<unsigned char> body(len - 32, 0x5A);
    return jnWriteData(act, body.data(), static_cast<int>(body.size()), 1);
}

TEST_F(JnConBytes, RecordsOfTheConnectionAddTheirLength) {
    db_act* other = connect();
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    ASSERT_EQ(call(RQ_BEGIN_TRAN, 0, other), 0);
    EXPECT_EQ(act->con->jnBytes, 0);

    // The record's own length, not the room it takes in the block.
    ASSERT_EQ(record(act, 1002), 0);
    EXPECT_EQ(act->con->jnBytes, 1002);
    ASSERT_EQ(record(act, 40), 0);
    EXPECT_EQ(act->con->jnBytes, 1042);
    EXPECT_EQ(other->con->jnBytes, 0);

    // With journaling off the record is skipped and not counted.
    act->mode |= ACT_NO_JOURNAL;
    ASSERT_EQ(record(act, 64), 0);
    act->mode &= static_cast<std::uint8_t>(~ACT_NO_JOURNAL);
    EXPECT_EQ(act->con->jnBytes, 1042);

    ASSERT_EQ(record(other, 48), 0);
    EXPECT_EQ(other->con->jnBytes, 48);
    // The commit record counts as well.
    ASSERT_EQ(call(RQ_COMMIT), 0);
    EXPECT_GT(act->con->jnBytes, 1042);
    EXPECT_EQ(call(RQ_ABORT, 0, other), 0);
}

}  // namespace
