// The journal's backup steps on a journal of three small files: which files
// an incremental backup names, the backup ids each file's status receives,
// what the end of a backup moves, and what abandoning one gives back; and
// where a compacted saved copy keeps each journal block.
#include <gtest/gtest.h>

#include <cstring>

#include "eng/jn/jnbkp.h"
#include "eng/jn/jnrol.h"
#include "eng/jn/jnwfx.h"
#include "ut/src/uterrno.h"

namespace {

class JnBackup : public JnWriteFixture {
protected:
    JnBackup() { files = 3; }

    struct Sts {
        Serial stamp;
        int index;
        int state;
        int online;
        std::int32_t id;
        JournalAddress dataEnd;
    };
    // The newest status copy of journal file i whose backup state is state.
    bool statusOf(int file, int state, Sts* out) {
        unsigned char buf[2 * JN_STS_BLOCKS * JN_BLOCK];
        std::size_t got = 0;
        if (plFileRead(jc->files[file].fd, buf, sizeof buf, 0, &got) != 0 || got != sizeof buf) return false;
        bool found = false;
        for (int c = 0; c < 2; ++c) {
            const unsigned char* b = buf + c * JN_STS_BLOCKS * JN_BLOCK;
            const Serial s = utSerialDecode(b);
            if (!utSerialValid(s) || b[18] != state) continue;
            if (std::memcmp(b, b + 5 * JN_BLOCK + JN_PAYLOAD_END, 8) != 0) continue;
            if (found && utCmpSerial(s, out->stamp) <= 0) continue;
            *out = Sts{s, b[17], b[18], b[19], static_cast<std::int32_t>(leGet32(b + 20)), leGet32(b + JN_BLOCK + 12)};
            found = true;
        }
        return found;
    }
};

TEST_F(JnBackup, IncrementalOverTheWrapNamesTheFilesRoundTheCircle) {
    dbm->backupMode = 1;
    jc->lastBackupEnd = jnMakeAddr(2, 30);
    jc->cur = jnMakeAddr(0, 20);
    jc->backupId = 5;
    std::int32_t first = -1, last = -1, id = -1, count = -1;
    ASSERT_EQ(jnBeginIncBackup(act, 1, &first, &last, &id, &count), 0);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(id, 6);
    EXPECT_TRUE(dbm->state & DB_ST_BACKUP);
    // File 2 is copied first with the first id, file 0 with the next; the
    // file not copied keeps the last.
    const struct {
        int file;
        std::int32_t id;
    } want[] = {{2, 6}, {0, 7}, {1, 7}};
    for (const auto& w : want) {
        Sts s{};
        ASSERT_TRUE(statusOf(w.file, 2, &s)) << w.file;
        EXPECT_EQ(s.id, w.id) << w.file;
        EXPECT_EQ(s.index, w.file);
        EXPECT_NE(s.online, 0);
        EXPECT_EQ(s.dataEnd, jnMakeAddr(0, 20));
    }
    ASSERT_EQ(jnEndJournalBackup(act), 0);
    EXPECT_EQ(jc->lastBackupEnd, jnMakeAddr(0, 20));
    EXPECT_EQ(jc->backupState, 0);
    EXPECT_FALSE(dbm->state & DB_ST_BACKUP);
    EXPECT_EQ(jc->backupId, 7);
}

TEST_F(JnBackup, ModeZeroLeavesOutTheFileBeingWritten) {
    dbm->backupMode = 1;
    jc->lastBackupEnd = jnMakeAddr(0, 30);
    jc->cur = jnMakeAddr(1, 20);
    std::int32_t first = -1, last = -1, id = -1, count = -1;
    ASSERT_EQ(jnBeginIncBackup(act, 0, &first, &last, &id, &count), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(jc->incStart, jnMakeAddr(0, blocks - 1));
    // Abandoned: the ids and addresses are those of before.
    ASSERT_EQ(jnEndBackup(act), 0);
    EXPECT_EQ(jc->backupId, 0);
    EXPECT_EQ(jc->dataBackupEnd, jnMakeAddr(0, 30));
    EXPECT_EQ(jc->incStart, 0u);
    EXPECT_EQ(jnEndBackup(act), ERR_BKUP_NOT_STR);
}

TEST_F(JnBackup, WrappedJournalGetsOnlyItsFullFilesWithAWarningWhenAsked) {
    dbm->backupMode = 1;
    jc->lastBackupEnd = jnMakeAddr(0, 30);
    jc->cur = jnMakeAddr(0, 20);
    for (std::int32_t opt : {0, 1}) {
        dbm->option17 = opt;
        act->deferred = 0;
        std::int32_t first = -1, last = -1, id = -1, count = -1;
        ASSERT_EQ(jnBeginIncBackup(act, 1, &first, &last, &id, &count), 0);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, 2);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(jc->incStart, jnMakeAddr(2, blocks - 1));
        EXPECT_EQ(act->deferred, opt == 1 ? ERR_BACKUP_TO_FULL : 0) << opt;
        ASSERT_EQ(jnEndBackup(act), 0);
    }
}

TEST_F(JnBackup, FullBackupMarksEveryFileWithTheEndOfItsDataPart) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    ASSERT_EQ(serial(1), 0);
    ASSERT_EQ(jnBeginBackup(act), 0);
    ASSERT_EQ(serial(2), 0);
    std::int32_t file = -1, id = -1;
    ASSERT_EQ(jnEndDataBackup(act, &file, &id), 0);
    EXPECT_EQ(file, jnAddrFile(jc->cur));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(jc->dataBackupEnd, jc->cur);
    for (int i = 0; i < files; ++i) {
        Sts s{};
        ASSERT_TRUE(statusOf(i, 1, &s)) << i;
        EXPECT_EQ(s.id, 1);
        EXPECT_EQ(s.index, i);
        EXPECT_EQ(s.dataEnd, jc->dataBackupEnd);
        EXPECT_NE(s.online, 0);
    }
    // Written to disk: nothing of the journal waits in the ring.
    EXPECT_EQ(jc->pending, 0);
    ASSERT_EQ(jnEndJournalBackup(act), 0);
    EXPECT_EQ(jc->lastBackupEnd, jc->dataBackupEnd);
}

TEST_F(JnBackup, JournalMovingIntoTheNextFileAsksForABackupUntilOneEnds) {
    dbm->backupMode = 1;
    jc->fullThreshold = 0;
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    std::uint32_t v = 1;
    while (jnAddrFile(jc->cur) == 0 && v < 100000) {
        ASSERT_EQ(serial(v++), 0);
        if (v % 50 == 0) {
            ASSERT_EQ(call(RQ_COMMIT), 0);
        }
    }
    ASSERT_EQ(jnAddrFile(jc->cur), 1);
    EXPECT_EQ(jc->backupNeeded, 1);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    ASSERT_EQ(jnBeginBackup(act), 0);
    std::int32_t file = -1, id = -1;
    ASSERT_EQ(jnEndDataBackup(act, &file, &id), 0);
    EXPECT_EQ(jc->backupNeeded, 1);
    ASSERT_EQ(jnEndJournalBackup(act), 0);
    EXPECT_EQ(jc->backupNeeded, 0);
}

TEST_F(JnBackup, AbandoningAFullBackupBringsBackTheOldBackupMode) {
    ASSERT_EQ(jnBeginBackup(act), 0);
    // The set-option request switched the mode on during the backup.
    jc->oldBackupMode = 0;
    jc->restoreOldMode = 1;
    dbm->backupMode = 1;
    act->deferred = 0;
    ASSERT_EQ(jnEndBackup(act), 0);
    EXPECT_EQ(dbm->backupMode, 0);
    EXPECT_EQ(act->deferred, ERR_RESTORE_BMODE);
    EXPECT_STREQ(rb.msgText, " : old backup mode NONBACKUP");
    EXPECT_FALSE(dbm->state & DB_ST_BACKUP);
    EXPECT_EQ(dbm->dataBackup, 0);
}

TEST(JnRolSavedOffset, CompactedCopiesHoldTheirRangeBehindTheStatus) {
    constexpr std::int64_t head = JN_RESERVED_BLOCKS * JN_BLOCK;
    const struct {
        std::uint32_t first, last, block;
        std::int64_t off;
    } cases[] = {
        {20, 30, 3, 3 * JN_BLOCK},          // the status blocks stay where they are
        {20, 30, 20, head},
        {20, 30, 30, head + 10 * JN_BLOCK},
        {20, 30, 31, -1},
        {20, 30, 19, -1},
        // Wrapping: first to the end of the file, then from block 12.
        {90, 15, 90, head},
        {90, 15, 99, head + 9 * JN_BLOCK},
        {90, 15, 12, head + 10 * JN_BLOCK},
        {90, 15, 15, head + 13 * JN_BLOCK},
        {90, 15, 16, -1},
        {90, 15, 89, -1},
        {90, 15, 100, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jnRolSavedOffset(100, c.first, c.last, c.block), c.off) << c.first << "-" << c.last << " " << c.block;
}

}  // namespace
