// Show and set engine options through the engine's entry on a started
// database: each option's value round trip, the range edges, the warnings
// that leave the state alone, and the switches of user mode, journal and
// backup mode with the state they need.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "eng/ca/casyspg.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbopt.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engle.h"
#include "eng/jn/jnbkp.h"
#include "eng/jn/jnctl.h"
#include "testutil/tudb.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kShow = 64;
constexpr int kSet = 65;
// These two requests produce real changes for the journal tests.
constexpr int kCreateTable = 24;
constexpr int kInsert = 43;

// Gives each test its own started database. All requests go through one shared request block, so
// the helpers set up the fields they depend on before each call and leave no buffer pointers from
// an earlier one.
class Options : public ::testing::Test {
protected:
    TuDb db{"OPTDB"};

    // A fatal failure here keeps the test body from running on a database that did not start.
    void SetUp() override { ASSERT_EQ(db.start(true, "ALICE", 30), 0) << db.rb().msgText; }

    RB& rb() { return db.rb(); }
    dbMain* dbm() { return db.act()->dbm; }
    CON* con() { return db.act()->con; }

    // Drops pointers to buffers of earlier calls, which may be gone by now, so a numeric option
    // cannot write through them.
    void clearBuffers() {
        rb().pRec = nullptr;
        rb().szRec = 0;
        rb().pDh = nullptr;
        rb().szDh = 0;
    }
    int set(int opt, std::int32_t value) {
        clearBuffers();
        rb().iWord2 = value;
        // Emptied so that a message read afterwards must come from this call.
        rb().msgText[0] = 0;
        return db.call(kSet, opt);
    }
    // The shown value in *value (iWord2).
    int show(int opt, std::int32_t* value) {
        clearBuffers();
        // An arbitrary value that no test expects back; seeing 0 later proves that the engine
        // cleared the word.
        rb().iWord2 = 12345;
        int rc = db.call(kShow, opt);
        *value = rb().iWord2;
        return rc;
    }
    std::int32_t shown(int opt) {
        // If the request fails, the caller compares against a value that fits no expected result.
        std::int32_t v = -999;
        EXPECT_EQ(show(opt, &v), 0) << "option " << opt;
        return v;
    }
    // A text option into a buffer of n bytes; its directory word in *word.
    int showText(int opt, std::vector<unsigned char>* out, int n, std::uint16_t* word, bool withDh = true) {
        // The fill byte shows afterwards which bytes the engine wrote and which it left alone.
        out->assign(static_cast<std::size_t>(n), 0xEE);
        static unsigned char dh[2];
        // The array is static, so it is zeroed for each call; a word of 0 then means that none was
        // written.
        dh[0] = dh[1] = 0;
        // A size of 0 also passes a null buffer, which covers the other half of the engine's
        // check.
        rb().pRec = n > 0 ? out->data() : nullptr;
        rb().szRec = n;
        rb().pDh = withDh ? dh : nullptr;
        rb().szDh = withDh ? 2 : 0;
        int rc = db.call(kShow, opt);
        *word = static_cast<std::uint16_t>(dh[0] | (dh[1] << 8));
        clearBuffers();
        return rc;
    }
    // Read from the file and not from memory, so it shows what a restart would find.
    std::uint8_t sysPageNoJournal() { return db.rawPage(SYSPAGE_NO)[SP_OFF_NO_JOURNAL]; }
};

TEST_F(Options, ShowsTheStateOfAFreshlyStartedDatabase) {
    struct Case {
        int opt;
        std::int32_t value;
    } cases[] = {
        {1, 1},    // every start ends in single-user mode
        {2, 0},    // journal on
        {3, 0},    // no load option
        {4, 30},   // the lock time-out given at the start
        {9, 0},    // no journal backup wanted
        {10, 0},
        {12, 0},
        {14, 1},   // the connection number
        {15, 0},   // NONBACKUP
        {17, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.opt), c.value) << "option " << c.opt;
    std::int32_t v = 0;
    // The threshold is compared with the control block, since its value comes from there and not
    // from this test.
    EXPECT_EQ(show(6, &v), 0);
    EXPECT_EQ(v, jnCtl(db.act())->fullThreshold);
    // Option 8 returns two words. The 77 must be overwritten, which shows that the second one is
    // set as well.
    rb().iWord3 = 77;
    EXPECT_EQ(show(8, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(rb().iWord3, 0);
}

TEST_F(Options, ShowRefusesOptionsItDoesNotKnow) {
    // 16 and 18 can be set but have nothing to show, so they are refused here like the numbers
    // that do not exist.
    for (int opt : {0, 5, 16, 18, 19, 1000}) {
        std::int32_t v = 0;
        EXPECT_EQ(show(opt, &v), ERR_INV_OPT) << "option " << opt;
        EXPECT_EQ(rb().errVal1, opt);
        EXPECT_EQ(v, 0) << "the value word is cleared first";
    }
}

TEST_F(Options, ShowsTextOptionsWithTheirKindAndLength) {
    std::vector<unsigned char> out;
    std::uint16_t word = 0;
    ASSERT_EQ(showText(11, &out, 8, &word), 0);
    EXPECT_EQ(std::string(out.begin(), out.end()), "ALICE   ");
    // Kind 0x1000 joined with length 8; the blanks that pad the name count towards the length.
    EXPECT_EQ(word, 0x1008);

    ASSERT_EQ(showText(13, &out, 32, &word), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), "OPTDB");
    // Five characters and their NUL fill bytes 0 to 5, so byte 6 is the first that must keep its
    // fill.
    EXPECT_EQ(out[5], 0);
    EXPECT_EQ(out[6], 0xEE) << "only the name and its NUL are written";

    // Written straight into the control block because setting option 7 has no effect.
    std::memcpy(dbm()->optText, "engine text", 11);
    ASSERT_EQ(showText(7, &out, 80, &word), 0);
    EXPECT_EQ(std::memcmp(out.data(), "engine text", 11), 0);
    EXPECT_EQ(out[11], 0);
    // The length is that of the whole field, 80 or 0x50, not the 11 characters of the text.
    EXPECT_EQ(word, 0x1050);
}

// Each size is one byte below what the value needs: 7 for the user's 8, 79 for the text's 80, and
// 5 for a name of 5 with its NUL.
TEST_F(Options, TextOptionsRefuseBuffersTooSmallForTheValue) {
    std::vector<unsigned char> out;
    std::uint16_t word = 0;
    EXPECT_EQ(showText(11, &out, 7, &word), ERR_INV_PREC);
    // The sizes are checked before the copy, so a refused call leaves the buffer untouched.
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(showText(11, &out, 0, &word), ERR_INV_PREC);
    // The buffer is large enough here; it is the absent directory word that causes the refusal.
    EXPECT_EQ(showText(11, &out, 8, &word, false), ERR_INV_PDH);
    EXPECT_EQ(showText(7, &out, 79, &word), ERR_INV_PREC);
    EXPECT_EQ(showText(13, &out, 5, &word), ERR_INV_PREC) << "the NUL needs a byte";
    EXPECT_EQ(showText(13, &out, 6, &word, false), 0) << "the name has no directory word";
}

TEST_F(Options, LockTimeOutKeepsItsRange) {
    struct Case {
        std::int32_t value;
        int status;
    } cases[] = {{-1, 0}, {0, 0}, {1, 0}, {INT_MAX, 0}, {-2, ERR_INV_TIMEOUT}, {INT_MIN, ERR_INV_TIMEOUT}};
    for (const Case& c : cases) {
        // Every case starts again from 17, so a refused value can be told from a stored one by
        // what is shown next.
        ASSERT_EQ(set(4, 17), 0);
        EXPECT_EQ(set(4, c.value), c.status) << c.value;
        EXPECT_EQ(shown(4), c.status == 0 ? c.value : 17) << c.value;
    }
    set(4, -2);
    EXPECT_STREQ(rb().msgText, " : -2, valid range is -1 ~ 2147483647");
}

TEST_F(Options, LoadOptionWarnsOfARepeatAndStoresTheLowByte) {
    struct Step {
        std::int32_t value;
        int status;
        std::int32_t after;
    } steps[] = {
        {0, WARN_LOAD_NOTSET, 0}, {1, 0, 1}, {5, WARN_LOAD_SET, 5}, {0, 0, 0}, {0x1FF, 0, 0xFF}, {0x100, WARN_LOAD_SET, 0},
    };
    // The order matters, because the warnings depend on the step before. 5 warns since 1 was set,
    // 0x1FF does not since 0 was, and 0x100 warns since 0xFF is still stored, though its own low
    // byte then stores 0.
    for (const Step& s : steps) {
        EXPECT_EQ(set(3, s.value), s.status) << s.value;
        EXPECT_EQ(shown(3), s.after) << s.value;
    }
}

TEST_F(Options, StoredWordsComeBackAndInertOptionsChangeNothing) {
    ASSERT_EQ(set(10, -123456), 0);
    EXPECT_EQ(shown(10), -123456);
    // 0x302 loses its upper byte when stored, which leaves 2.
    ASSERT_EQ(set(12, 0x302), 0);
    EXPECT_EQ(shown(12), 2) << "the isolation byte is the value's low byte";
    EXPECT_EQ(con()->isolation, 2);
    // All of these report success, including numbers that do not exist; the next two lines show
    // that nothing moved.
    for (int opt : {6, 7, 8, 17, 5, 99, -4}) EXPECT_EQ(set(opt, 1), 0) << opt;
    EXPECT_EQ(shown(17), 0);
    EXPECT_EQ(shown(1), 1);
    // The 7 is ignored and the flag becomes 1.
    EXPECT_EQ(set(18, 7), 0);
    EXPECT_EQ(con()->flags, 1);
}

TEST_F(Options, SetSixteenClearsTheStatisticsCounters) {
    // Starting at 1 keeps every counter away from zero, so one that was skipped would be noticed.
    for (int i = 0; i < DB_NSTATS; ++i) dbm()->stats[i] = i + 1;
    ASSERT_EQ(set(16, 0), 0);
    for (int i = 0; i < DB_NSTATS; ++i) EXPECT_EQ(dbm()->stats[i], 0) << i;
}

// The start sets single-user mode without marking it as a switch made at run time. For that reason
// the way to multi-user is closed, while asking for single-user mode again is an error of its own.
TEST_F(Options, AStartedSingleUserDatabaseStaysSingleUser) {
    EXPECT_EQ(set(1, 0), ERR_INV_SET_OPT);
    EXPECT_STREQ(rb().msgText, " : single-user-mode database cannot switch to multi user mode");
    EXPECT_EQ(set(1, 1), ERR_SET_SGL_ON_SGL);
    EXPECT_EQ(shown(1), 1);
}

TEST_F(Options, UserModeSwitchesBetweenMultiAndSingle) {
    dbm()->multiUser = 1;   // as a multi-user start would leave it
    EXPECT_EQ(shown(1), 0);
    EXPECT_EQ(set(1, 0), 0) << "already multi-user";
    // Another connection keeps the database multi-user.
    CON other{};
    // This connection lives on the stack and is linked in behind the real one, so it has to be
    // unlinked again before the test ends.
    other.mark = CON_MARK;
    other.next = dbm()->conList->next;
    dbm()->conList->next = &other;
    EXPECT_EQ(set(1, 1), ERR_NOT_SGL1);
    dbm()->conList->next = other.next;
    EXPECT_EQ(shown(1), 0);

    ASSERT_EQ(set(1, 1), 0);
    EXPECT_EQ(shown(1), 1);
    // This mark is what later permits the way back to multi-user mode.
    EXPECT_EQ(dbm()->switchedSingle, 1);
    // Switched at run time, it may go back, but not while the journal is off.
    ASSERT_EQ(set(2, 1), 0);
    EXPECT_EQ(set(1, 0), ERR_NOJNL_NOT_SWH);
    ASSERT_EQ(set(2, 0), 0);
    ASSERT_EQ(set(1, 0), 0);
    EXPECT_EQ(shown(1), 0);
    EXPECT_EQ(dbm()->switchedSingle, 0);
    // Puts back the flag as the start had left it, before the fixture takes the database down.
    dbm()->multiUser = 0;
}

// Follows both the flag in memory and the byte on the system page, which must agree after each
// switch. Repeating a setting gives a warning, and any value other than 0 means off, as the 7
// shows.
TEST_F(Options, JournalSwitchesOffAndOnWithTheSystemPage) {
    EXPECT_EQ(set(2, 0), WARN_NOJNL_NOTSET);
    ASSERT_EQ(set(2, 1), 0) << rb().msgText;
    EXPECT_EQ(shown(2), 1);
    EXPECT_EQ(sysPageNoJournal(), 1);
    EXPECT_EQ(set(2, 7), WARN_NOJNL_SET);
    ASSERT_EQ(set(2, 0), 0);
    EXPECT_EQ(shown(2), 0);
    EXPECT_EQ(sysPageNoJournal(), 0);
}

// Sets up one obstacle at a time and removes it before the next, because setJournal stops at the
// first it meets: several users, then backup mode, then a running backup, then a transaction with
// journal records.
TEST_F(Options, JournalStaysOnWhereTurningItOffWouldLoseSomething) {
    dbm()->multiUser = 1;
    EXPECT_EQ(set(2, 1), ERR_NOT_SINGLE);
    dbm()->multiUser = 0;
    dbm()->backupMode = 1;
    EXPECT_EQ(set(2, 1), ERR_BACKUP_ON);
    dbm()->backupMode = 0;
    dbm()->state |= DB_ST_BACKUP;
    EXPECT_EQ(set(2, 1), ERR_BACKUP_ON);
    dbm()->state &= static_cast<std::uint8_t>(~DB_ST_BACKUP);
    // A transaction that already wrote to the journal.
    rb().iWord2 = 1;
    rb().iWord3 = 0;
    rb().nCol = 2;
    rb().iRec = 0;
    rb().pCol = nullptr;
    oidEncode(OID{4, 0, 0, 0}, rb().oidNew);
    ASSERT_EQ(db.call(kCreateTable, 100), 0) << rb().msgText;
    EXPECT_EQ(set(2, 1), ERR_TXN_ACT);
    EXPECT_EQ(shown(2), 0);
    // The refusal came before any write, so the page on disk still says that the journal is on.
    EXPECT_EQ(sysPageNoJournal(), 0);
}

// Changes made while the journal is off have no records to recover them from, so they must be in
// the files by the time it is switched on again. The test creates a table and a row, commits,
// switches back, restarts and looks for the row.
TEST_F(Options, WorkDoneWithoutJournalSurvivesTheSwitchBack) {
    ASSERT_EQ(set(2, 1), 0);
    rb().iWord2 = 1;
    rb().iWord3 = 0;
    rb().nCol = 1;
    rb().iRec = 0;
    rb().pCol = nullptr;
    oidEncode(OID{4, 0, 0, 0}, rb().oidNew);
    ASSERT_EQ(db.call(kCreateTable, 100), 0) << rb().msgText;
    // The table's identifier and version are saved because the request block is reused by the
    // calls that follow, and the fetch after the restart needs both.
    const OID tb = rb().oidTb;
    std::uint8_t ver[8];
    std::memcpy(ver, rb().verTb, 8);
    unsigned char dh[2], data[4];
    // Describes the single column as an integer of 4 bytes, matching the 42 stored below.
    lePut16(dh, static_cast<std::uint16_t>(VK_INT | 4));
    lePut32(data, 42);
    rb().oidRec = OID{};
    rb().iRec = 1;
    rb().nCol = 1;
    rb().pDh = dh;
    rb().szDh = 2;
    rb().pRec = data;
    rb().szRec = 4;
    ASSERT_EQ(db.call(kInsert), 0) << rb().msgText;
    ASSERT_EQ(db.call(RQ_COMMIT), 0);
    // This switch flushes the changed pages before it turns journaling on again.
    ASSERT_EQ(set(2, 0), 0);
    ASSERT_EQ(db.shutdown(), 0);
    EXPECT_EQ(sysPageNoJournal(), 0);
    ASSERT_EQ(db.start(false), 0) << rb().msgText;
    rb().oidTb = tb;
    std::memcpy(rb().verTb, ver, 8);
    rb().nCol = 100;
    ASSERT_EQ(db.call(60), 0) << rb().msgText;
    // One row was inserted, so one is expected back.
    EXPECT_EQ(rb().iWord2, 1) << "the row is on its page";
}

TEST_F(Options, BackupModeNeedsAFullBackupToGoUp) {
    EXPECT_EQ(set(15, 0), ERR_SET_EQU_BMODE);
    EXPECT_STREQ(rb().msgText, " : system is already in NONBACKUP mode");
    EXPECT_EQ(set(15, 1), ERR_INV_SET_OPT);
    EXPECT_STREQ(rb().msgText, " : cannot turn on backup mode without a full backup");
    // Values outside 0 to 2 are refused first, with a different error from a level that is merely
    // not allowed now.
    for (std::int32_t v : {3, -1, INT_MAX}) EXPECT_EQ(set(15, v), ERR_INV_OPT) << v;
    EXPECT_EQ(dbm()->backupMode, 0);
}

TEST_F(Options, BackupModeGoesUpDuringAFullBackupAndOnlyToZeroDown) {
    JournalControl* jc = jnCtl(db.act());
    ASSERT_NE(jc, nullptr);
    // A full backup that has begun, as the backup requests leave it.
    dbm()->state |= DB_ST_BACKUP;
    jc->backupState = 1;
    // Remembered because the number's start value is not fixed here; only its step by one is
    // checked.
    const std::int32_t id = jc->backupId;
    ASSERT_EQ(set(15, 1), 0) << rb().msgText;
    EXPECT_EQ(shown(15), 1);
    EXPECT_EQ(dbm()->backupMode, 1);
    EXPECT_EQ(jc->oldBackupMode, 0);
    EXPECT_EQ(jc->restoreOldMode, 1);
    ASSERT_EQ(set(15, 2), 0);
    EXPECT_EQ(dbm()->backupMode, 3);
    // The second raise saves the mode it replaces, which by now is 1 and no longer 0.
    EXPECT_EQ(jc->oldBackupMode, 1);
    EXPECT_EQ(set(15, 2), ERR_SET_EQU_BMODE);
    EXPECT_STREQ(rb().msgText, " : system is already in BACKUP-DATA-AND-BLOB mode");
    // Going from 2 to 1 is refused even during the backup, and the level shown below is still 2.
    EXPECT_EQ(set(15, 1), ERR_INV_SET_OPT);
    EXPECT_STREQ(rb().msgText, " : cannot turn off backup mode to BACKUP-DATA");
    EXPECT_EQ(shown(15), 2);
    ASSERT_EQ(set(15, 0), 0);
    EXPECT_EQ(shown(15), 0);
    EXPECT_EQ(jc->backupId, id + 1);
    // Without the backup's state nothing goes up.
    jc->backupState = 2;
    // Here the database still says that a backup runs but the journal's state differs; the next
    // check turns this around, so each condition is seen to count on its own.
    EXPECT_EQ(set(15, 1), ERR_INV_SET_OPT);
    jc->backupState = 1;
    dbm()->state &= static_cast<std::uint8_t>(~DB_ST_BACKUP);
    EXPECT_EQ(set(15, 1), ERR_INV_SET_OPT);
    // Clears the state that was set by hand, so that no pretended backup is left when the database
    // is shut down.
    jc->backupState = 0;
}

// The argument is the mode's bits, not the level, so the name for level 2 is asked for with 3.
TEST(BackupModeNames, FollowTheBitsSet) {
    EXPECT_STREQ(jnBackupModeName(0), "NONBACKUP");
    EXPECT_STREQ(jnBackupModeName(1), "BACKUP-DATA");
    EXPECT_STREQ(jnBackupModeName(3), "BACKUP-DATA-AND-BLOB");
}

}  // namespace
