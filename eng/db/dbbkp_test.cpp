// Online backup and roll-over through the engine's one entry: a database
// under work is backed up (its data files copied after the begin, its
// journal after the data part ends, incremental journal copies later), the
// copies are restored into a fresh directory, and the restored database is
// rolled forward from the saved journal files. What the copies hold is read
// back through scans, so a block applied twice, skipped, or redone beyond
// the last copy shows as a wrong set of rows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "eng/ca/cacat.h"
#include "eng/db/dbapi.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbcreate.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbstart.h"
#include "eng/engut/engle.h"
#include "eng/engut/engoid.h"
#include "eng/engut/engtime.h"
#include "eng/jn/jnaddr.h"
#include "eng/jn/jnblkck.h"
#include "eng/jn/jnctl.h"
#include "eng/db/dbbkpfx_test.h"
#include "testutil/tutempdir.h"
#include "ut/src/utpdtext.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace fs = std::filesystem;

namespace {

void writeAll(const std::string& path, const std::vector<unsigned char>& v);

constexpr int kCheckpoint = 6;
constexpr int kEndJnl = 7;
constexpr int kBegin = 8;
constexpr int kEndData = 9;
constexpr int kBeginInc = 10;
constexpr int kAbandon = 11;


// The engine's clock, set by the tests that need stamps at known times.
std::int64_t g_clock = 0;
void testClock(std::int64_t* sec, std::int32_t* usec) {
    *sec = g_clock;
    *usec = 0;
}

class BackupRoll : public ::testing::Test, public BkSession {
protected:
    TuWinDirScope win;
    std::string live, bk, rest;
    EngClockFn oldClock = nullptr;
    bool clockSet = false;

    void SetUp() override {
        live = win.dir().path() + "/live";
        bk = win.dir().path() + "/bk";
        rest = win.dir().path() + "/rest";
        for (const std::string& d : {live, bk, rest}) fs::create_directory(d);
        configure(live, 1);
    }
    void TearDown() override {
        if (rb.act != nullptr) {
            if (call(RQ_SHUTDOWN) == ERR_ENG_NOT_STR) rollover(3, {});
        }
        if (clockSet) engSetClock(oldClock);
    }
    void useClock(std::int64_t sec) {
        if (!clockSet) oldClock = engSetClock(testClock);
        clockSet = true;
        g_clock = sec;
    }

    // The one section of database BKP, in dir, with start mode smode.
    void configure(const std::string& dir, int smode, const std::string& extra = "", int bmode = 1) {
        win.dir().write("qvconfig.ini", "[BKP]\nDB_DBDIR = " + dir +
                                            "\nDB_DBFSZ = 60\nDB_JNLSZ = 100\nDB_NBUFS = 20\nDB_NJNLB = 16"
                                            "\nDB_NTRAN = 4\nDB_BMODE = " + std::to_string(bmode) +
                                            "\nDB_SMODE = " + std::to_string(smode) + "\n" + extra);
    }
    void makeTable(int cols = 2) { ASSERT_EQ(createTable(cols), 0) << where(); }
    void insertRange(std::int32_t from, std::int32_t to, bool commit = true, int text = 0) {
        for (std::int32_t k = from; k < to; ++k) {
            ASSERT_EQ(insert(k, text), 0) << k << " " << where();
        }
        if (commit) {
            ASSERT_EQ(call(RQ_COMMIT), 0) << where();
        }
    }
    std::vector<std::int32_t> keys(std::vector<std::pair<std::int32_t, OID>>* rows = nullptr) {
        std::vector<std::int32_t> out;
        EXPECT_EQ(readKeys(&out, rows), ERR_NO_MORE_REC) << where();
        return out;
    }

    // Deletes the rows of the keys below n (request 45), without commit.
    void deleteBelow(std::int32_t n) {
        std::vector<std::pair<std::int32_t, OID>> rows;
        keys(&rows);
        std::vector<unsigned char> oids;
        for (const auto& r : rows) {
            if (r.first >= n) continue;
            oids.resize(oids.size() + 8);
            oidEncode(r.second, oids.data() + oids.size() - 8);
        }
        clearArgs();
        onTable();
        rb.iRec = static_cast<std::int32_t>(oids.size() / 8);
        rb.pOid = oids.data();
        rb.szOid = static_cast<std::int32_t>(oids.size());
        ASSERT_EQ(call(RQ_DELETE_OID), 0) << where();
        clearArgs();
    }
    static std::vector<std::int32_t> upTo(std::int32_t n) {
        std::vector<std::int32_t> v(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
        return v;
    }
    static void copy(const std::string& from, const std::string& to) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    }
    // The data and blob files, as the outside program copies them.
    void copyData(const std::string& toDir) {
        copy(live + "/BKP.DB", toDir + "/BKP.DB");
        copy(live + "/BKP.BB", toDir + "/BKP.BB");
    }
    // A copy of the backup in rest/, the full backup's journal as its own.
    void restore(const std::string& fullJournal, int smode = 3, const std::string& extra = "") {
        copy(bk + "/BKP.DB", rest + "/BKP.DB");
        copy(bk + "/BKP.BB", rest + "/BKP.BB");
        copy(fullJournal, rest + "/BKP.JNL");
        configure(rest, smode, extra);
    }
    // Full backup of the live database: begin, data copied, end of the data
    // part, journal copied to full, end.
    void fullBackup(const std::string& full, const std::string& journal = "BKP.JNL") {
        ASSERT_EQ(call(kBegin), 0) << where();
        copyData(bk);
        ASSERT_EQ(call(kEndData), 0) << where();
        copy(live + "/" + journal, full);
        ASSERT_EQ(call(kEndJnl), 0) << where();
    }
    void incBackup(const std::string& to, std::int32_t wantId) {
        ASSERT_EQ(call(kBeginInc, 1), 0) << where();
        EXPECT_EQ(rb.nCol, 1);
        EXPECT_EQ(rb.iWord2, 0);
        EXPECT_EQ(rb.iWord3, 0);
        EXPECT_EQ(rb.scanId, wantId);
        copy(live + "/BKP.JNL", to);
        ASSERT_EQ(call(kEndJnl), 0) << where();
    }
};

TEST_F(BackupRoll, RestoredCopyRollsForwardToTheLastCopiedJournalAndUndoesWhatWasOpen) {
    ASSERT_EQ(start(true), 0) << where();
    makeTable();
    insertRange(0, 10);

    ASSERT_EQ(call(kBegin), 0) << where();
    copyData(bk);
    // Work while the data files are being copied: the journal of the full
    // backup brings the copies up to the end of the data part.
    insertRange(10, 20);
    rb.iWord3 = 77;
    rb.scanId = 77;
    ASSERT_EQ(call(kEndData), 0) << where();
    EXPECT_EQ(rb.iWord3, 0);
    EXPECT_EQ(rb.scanId, 1);
    // Only once: the second end of the data part leaves the fields alone.
    rb.iWord3 = 77;
    rb.scanId = 77;
    EXPECT_EQ(call(kEndData), ERR_FULL_BKUP_NOT_STR);
    EXPECT_EQ(rb.iWord3, 77);
    EXPECT_EQ(rb.scanId, 77);
    copy(live + "/BKP.JNL", bk + "/full.jnl");
    ASSERT_EQ(call(kEndJnl), 0) << where();

    insertRange(20, 30);
    incBackup(bk + "/inc1.jnl", 2);
    insertRange(30, 40);
    incBackup(bk + "/inc2.jnl", 3);
    insertRange(40, 50);
    // Still open when the last copy is taken.
    insertRange(50, 55, false);
    deleteBelow(5);
    incBackup(bk + "/inc3.jnl", 4);
    ASSERT_EQ(call(RQ_COMMIT), 0) << where();
    insertRange(55, 60);          // never copied
    std::vector<std::int32_t> now = keys();
    ASSERT_EQ(now.size(), 55u);
    ASSERT_EQ(now.front(), 5);
    ASSERT_EQ(call(RQ_SHUTDOWN), 0) << where();

    restore(bk + "/full.jnl");
    ASSERT_EQ(start(false), ERR_ROV_NEED_MORE) << where();
    ASSERT_NE(rb.act, nullptr);
    EXPECT_EQ(rb.scanId, 1);
    // Until the roll-over ends only request 3 is served.
    EXPECT_EQ(call(kCheckpoint), ERR_ENG_NOT_STR);
    EXPECT_EQ(call(RQ_SHUTDOWN), ERR_ENG_NOT_STR);
    {
        RB other{};
        other.mark = RB_MARK;
        other.code = RQ_CONNECT;
        name(other);
        other.iWord2 = -1;
        db_call1(&other);
        EXPECT_EQ(other.status, ERR_ENG_NOT_STR);
        EXPECT_EQ(other.act, nullptr);
    }

    EXPECT_EQ(rollover(1, {bk + "/inc1.jnl", bk + "/inc2.jnl"}), ERR_ROV_NEED_MORE) << where();
    EXPECT_EQ(rb.scanId, 3);
    // A copy already applied is not taken again.
    EXPECT_EQ(rollover(1, {bk + "/inc2.jnl"}), ERR_ROV_FIL) << where();
    EXPECT_EQ(rb.errVal3, 1);
    EXPECT_EQ(rollover(1, {bk + "/inc3.jnl"}), ERR_ROV_NEED_MORE) << where();
    EXPECT_EQ(rb.scanId, 4);
    ASSERT_EQ(rollover(2, {}), 0) << where();

    // The committed work up to the last copy; the transaction still open in
    // it is undone.
    { auto k = keys(); fprintf(stderr, "DEBUG n=%zu last=%d\n", k.size(), k.empty() ? -1 : k.back()); }
    EXPECT_EQ(keys(), upTo(50));
    insertRange(100, 101);
    ASSERT_EQ(call(RQ_SHUTDOWN), 0) << where();
    // The next start is a normal one, and finds everything again.
    ASSERT_EQ(start(false), 0) << where();
    std::vector<std::int32_t> want = upTo(50);
    want.push_back(100);
    EXPECT_EQ(keys(), want);
}

TEST_F(BackupRoll, FullBackupAloneRestoresTheWorkUpToTheEndOfItsDataPart) {
    ASSERT_EQ(start(true), 0) << where();
    makeTable();
    insertRange(0, 5);
    ASSERT_EQ(call(kBegin), 0) << where();
    copyData(bk);
    insertRange(5, 12);
    ASSERT_EQ(call(kEndData), 0) << where();
    copy(live + "/BKP.JNL", bk + "/full.jnl");
    ASSERT_EQ(call(kEndJnl), 0) << where();
    insertRange(12, 20);
    ASSERT_EQ(call(RQ_SHUTDOWN), 0) << where();

    // A start in mode 2 recovers and finishes at once.
    restore(bk + "/full.jnl");
    ASSERT_EQ(start(false, 2), 0) << where();
    EXPECT_EQ(keys(), upTo(12));
}

TEST_F(BackupRoll, TimeLimitStopsTheRedoAtItsStamp) {
    // 1996-01-05 10:00:00 UTC and on: the limit is given to the second.
    const std::int64_t t0 = 820836000;
    useClock(t0);
    ASSERT_EQ(start(true), 0) << where();
    makeTable();
    insertRange(0, 5);
    fullBackup(bk + "/full.jnl");
    // A begun and abandoned backup moves the stamps up to the clock.
    useClock(t0 + 600);
    ASSERT_EQ(call(kBegin), 0) << where();
    ASSERT_EQ(call(kAbandon), 0) << where();
    insertRange(5, 10);
    useClock(t0 + 1800);
    ASSERT_EQ(call(kBegin), 0) << where();
    ASSERT_EQ(call(kAbandon), 0) << where();
    insertRange(10, 15);
    incBackup(bk + "/inc1.jnl", 2);
    ASSERT_EQ(call(RQ_SHUTDOWN), 0) << where();

    useClock(t0 + 3600);
    restore(bk + "/full.jnl", 3, "DB_RTIME = 96/01/05 10:20:30\n");
    ASSERT_EQ(start(false), ERR_ROV_NEED_MORE) << where();
    // The limit is reached inside the copy: the roll-over is finished.
    ASSERT_EQ(rollover(1, {bk + "/inc1.jnl"}), 0) << where();
    EXPECT_EQ(keys(), upTo(10));
}

TEST_F(BackupRoll, CopyStampedAheadOfTheClockWaitsForIt) {
    const std::int64_t t0 = 820836000;
    useClock(t0);
    ASSERT_EQ(start(true), 0) << where();
    makeTable();
    insertRange(0, 4);
    fullBackup(bk + "/full.jnl");
    useClock(t0 + 1000);
    ASSERT_EQ(call(kBegin), 0) << where();
    ASSERT_EQ(call(kAbandon), 0) << where();
    insertRange(4, 8);
    incBackup(bk + "/inc1.jnl", 2);
    ASSERT_EQ(call(RQ_SHUTDOWN), 0) << where();

    // The restoring machine's clock lies between the two copies.
    useClock(t0 + 500);
    restore(bk + "/full.jnl");
    ASSERT_EQ(start(false), ERR_ROV_NEED_MORE) << where();
    EXPECT_EQ(rollover(1, {bk + "/inc1.jnl"}), ERR_CLK_LOW_LOG) << where();
    ASSERT_NE(rb.act, nullptr);
    useClock(t0 + 2000);
    ASSERT_EQ(rollover(1, {bk + "/inc1.jnl"}), ERR_ROV_NEED_MORE) << where();
    ASSERT_EQ(rollover(2, {}), 0) << where();
    EXPECT_EQ(keys(), upTo(8));
}

TEST_F(BackupRoll, AbandonedRollOverLeavesTheDatabaseNotStarted) {
    ASSERT_EQ(start(true), 0) << where();
    makeTable();
    insertRange(0, 3);
    fullBackup(bk + "/full.jnl");
    insertRange(3, 6);
    incBackup(bk + "/inc1.jnl", 2);
    insertRange(6, 9);
    incBackup(bk + "/inc2.jnl", 3);
    // Request 3 outside a roll-over.
    EXPECT_EQ(rollover(1, {bk + "/inc1.jnl"}), ERR_INV_ROV);
    ASSERT_EQ(call(RQ_SHUTDOWN), 0) << where();

    restore(bk + "/full.jnl");
    ASSERT_EQ(start(false), ERR_ROV_NEED_MORE) << where();
    // Out of order: the id of the first copy is wanted.
    EXPECT_EQ(rollover(1, {bk + "/inc2.jnl"}), ERR_ROV_BKID);
    EXPECT_NE(std::string(rb.msgText).find("expect backup id = 2"), std::string::npos) << rb.msgText;
    // One journal file: the finish takes none or one.
    EXPECT_EQ(rollover(2, {bk + "/inc1.jnl", bk + "/inc2.jnl"}), ERR_ROV_NUM_FILS);
    EXPECT_STREQ(rb.msgText, "valid value = 0 or 1");
    EXPECT_EQ(rollover(1, {}), ERR_ROV_NUM_FILS);
    ASSERT_EQ(rollover(3, {}), 0) << where();
    EXPECT_EQ(rb.act, nullptr);
    // Nothing of it is left started: a new roll-over begins from the copies.
    ASSERT_EQ(start(false), ERR_ROV_NEED_MORE) << where();
    ASSERT_EQ(rollover(1, {bk + "/inc1.jnl", bk + "/inc2.jnl"}), ERR_ROV_NEED_MORE) << where();
    ASSERT_EQ(rollover(2, {}), 0) << where();
    EXPECT_EQ(keys(), upTo(9));
}

TEST_F(BackupRoll, SavedFileNamesAreCheckedBeforeAnythingIsRead) {
    ASSERT_EQ(start(true), 0) << where();
    makeTable();
    fullBackup(bk + "/full.jnl");
    ASSERT_EQ(call(RQ_SHUTDOWN), 0) << where();
    restore(bk + "/full.jnl");
    ASSERT_EQ(start(false), ERR_ROV_NEED_MORE) << where();

    const std::string fifo = bk + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string name;
        int code;
    } cases[] = {
        {std::string(JN_NAME_MAX, 'a'), ERR_ROV_FIL_OPEN},   // fills the area: no end
        {bk, ERR_ROV_FIL_OPEN},                              // a directory
        {fifo, ERR_ROV_FIL_OPEN},                            // a pipe: never opened
        {"/dev/null", ERR_ROV_FIL_OPEN},
        {bk + "/missing.jnl", ERR_ROV_FIL_OPEN},
        {bk + "/BKP.DB", ERR_ROV_FIL},                       // no journal status in it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rollover(1, {c.name}), c.code) << c.name << " " << where();
        EXPECT_EQ(rb.act != nullptr, true);
    }
    ASSERT_EQ(rollover(2, {}), 0) << where();
    EXPECT_EQ(keys(), std::vector<std::int32_t>{});
}

// Backup steps out of their order, each answered with its code and leaving
// the backup as it was.
TEST_F(BackupRoll, BackupStepsOutOfOrderAreRefused) {
    ASSERT_EQ(start(true), 0) << where();
    makeTable();
    struct Step {
        int code;
        std::int32_t arg;
        int want;
    };
    const Step steps[] = {
        {kEndJnl, 0, ERR_BKUP_NOT_STR},   {kAbandon, 0, ERR_BKUP_NOT_STR}, {kEndData, 0, ERR_FULL_BKUP_NOT_STR},
        {kBegin, 0, 0},                   {kEndJnl, 0, ERR_BKUP_SEQUENCE}, {kBegin, 0, ERR_BKUP_STR},
        {kBeginInc, 1, ERR_BKUP_STR},     {kAbandon, 0, 0},                {kEndData, 0, ERR_FULL_BKUP_NOT_STR},
        {kBegin, 0, 0},                   {kEndData, 0, 0},                {kEndData, 0, ERR_FULL_BKUP_NOT_STR},
        {kBegin, 0, ERR_BKUP_STR},        {kEndJnl, 0, 0},                 {kEndJnl, 0, ERR_BKUP_NOT_STR},
        // Nothing written since: an incremental backup of no file, which
        // stays begun until it is ended.
        {kBeginInc, 0, 0},                {kBeginInc, 1, ERR_INC_BKUP_STR}, {kBegin, 0, ERR_INC_BKUP_STR},
        {kEndData, 0, ERR_FULL_BKUP_NOT_STR}, {kAbandon, 0, 0},            {kEndJnl, 0, ERR_BKUP_NOT_STR},
    };
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(call(s.code, s.arg), s.want) << "step " << i << " " << where();
        if (s.code == kBeginInc && s.want == 0) {
            EXPECT_EQ(rb.nCol, 0);
        }
        ++i;
    }
    // The database works on after all of it.
    insertRange(0, 3);
    EXPECT_EQ(keys(), upTo(3));
}

TEST_F(BackupRoll, IncrementalBackupNeedsBackupMode) {
    configure(live, 1, "", 0);
    ASSERT_EQ(start(true), 0) << where();
    EXPECT_EQ(call(kBeginInc, 1), ERR_BKUP_MODE);
    // A full backup needs none.
    ASSERT_EQ(call(kBegin), 0) << where();
    ASSERT_EQ(call(kEndData), 0) << where();
    ASSERT_EQ(call(kEndJnl), 0) << where();
}

// Three journal files: incremental copies name the files written since the
// last backup, only full ones in mode 0, and the roll-over takes them file
// by file, the same file twice when a later copy holds more of it.
TEST_F(BackupRoll, JournalOfThreeFilesIsRolledOverFileByFile) {
    const std::string jn = "DB_JNFIL = a.jnl b.jnl c.jnl\nDB_DBFSZ = 900\n";
    configure(live, 1, jn);
    const char* names[] = {"a.jnl", "b.jnl", "c.jnl"};
    constexpr int kText = 3000;
    auto fileOfCur = [&]() { return jnAddrFile(jnCtl(rb.act)->cur); };
    ASSERT_EQ(start(true), 0) << where();
    makeTable(3);
    insertRange(0, 5, true, kText);
    fullBackup(bk + "/full-a.jnl", "a.jnl");
    auto fullName = [&](int i) { return bk + "/full-" + std::string(1, static_cast<char>('a' + i)) + ".jnl"; };
    for (int i = 1; i < 3; ++i) copy(live + "/" + names[i], fullName(i));

    // Into the second file.
    std::int32_t k = 5;
    while (fileOfCur() == 0) insertRange(k, k + 10, true, kText), k += 10;
    const std::int32_t inc1Keys = k;
    ASSERT_EQ(call(kBeginInc, 1), 0) << where();
    EXPECT_EQ(rb.iWord2, 0);
    EXPECT_EQ(rb.iWord3, 1);
    EXPECT_EQ(rb.nCol, 2);
    EXPECT_EQ(rb.scanId, 2);
    EXPECT_EQ(static_cast<JournalAddress>(rb.nDone), jnCtl(rb.act)->cur);
    copy(live + "/a.jnl", bk + "/inc1-a.jnl");
    copy(live + "/b.jnl", bk + "/inc1-b.jnl");
    ASSERT_EQ(call(kEndJnl), 0) << where();

    // Into the third file; mode 0 copies the second one only, to its end.
    while (fileOfCur() == 1) insertRange(k, k + 10, true, kText), k += 10;
    ASSERT_EQ(call(kBeginInc, 0), 0) << where();
    EXPECT_EQ(rb.iWord2, 1);
    EXPECT_EQ(rb.iWord3, 1);
    EXPECT_EQ(rb.nCol, 1);
    EXPECT_EQ(rb.scanId, 4);
    copy(live + "/b.jnl", bk + "/inc2-b.jnl");
    ASSERT_EQ(call(kEndJnl), 0) << where();
    insertRange(k, k + 3, true, kText);
    k += 3;
    const std::int32_t inc3Keys = k;
    ASSERT_EQ(call(kBeginInc, 1), 0) << where();
    EXPECT_EQ(rb.iWord2, 2);
    EXPECT_EQ(rb.iWord3, 2);
    EXPECT_EQ(rb.scanId, 5);
    copy(live + "/c.jnl", bk + "/inc3-c.jnl");
    ASSERT_EQ(call(kEndJnl), 0) << where();
    insertRange(k, k + 2, true, kText);
    ASSERT_EQ(call(RQ_SHUTDOWN), 0) << where();

    copy(bk + "/BKP.DB", rest + "/BKP.DB");
    copy(bk + "/BKP.BB", rest + "/BKP.BB");
    for (int i = 0; i < 3; ++i) copy(fullName(i), rest + "/" + names[i]);
    configure(rest, 3, jn);
    ASSERT_EQ(start(false), ERR_ROV_NEED_MORE) << where();
    ASSERT_EQ(rollover(1, {bk + "/inc1-a.jnl", bk + "/inc1-b.jnl"}), ERR_ROV_NEED_MORE) << where();
    EXPECT_EQ(rb.scanId, 3);
    ASSERT_EQ(rollover(1, {bk + "/inc2-b.jnl", bk + "/inc3-c.jnl"}), ERR_ROV_NEED_MORE) << where();
    EXPECT_EQ(rb.scanId, 5);
    // The finish with the journal files the database was left with, one per
    // journal file, brings in the work after the last copy; in another
    // order they are refused.
    EXPECT_EQ(rollover(2, {live + "/c.jnl", live + "/b.jnl", live + "/a.jnl"}), ERR_ROV_FIL_NO) << where();
    ASSERT_EQ(rollover(2, {live + "/a.jnl", live + "/b.jnl", live + "/c.jnl"}), 0) << where();
    EXPECT_EQ(keys(), upTo(inc3Keys + 2));
    EXPECT_GT(inc3Keys, inc1Keys);
}

TEST_F(BackupRoll, RestoredJournalFileWithoutAStatusIsRefused) {
    const std::string jn = "DB_JNFIL = a.jnl b.jnl\n";
    configure(live, 1, jn);
    ASSERT_EQ(start(true), 0) << where();
    makeTable();
    insertRange(0, 3);
    fullBackup(bk + "/full-a.jnl", "a.jnl");
    copy(live + "/b.jnl", bk + "/full-b.jnl");
    ASSERT_EQ(call(RQ_SHUTDOWN), 0) << where();
    copy(bk + "/BKP.DB", rest + "/BKP.DB");
    copy(bk + "/BKP.BB", rest + "/BKP.BB");
    copy(bk + "/full-a.jnl", rest + "/a.jnl");
    // The second file as a blank file of its size.
    writeAll(rest + "/b.jnl", std::vector<unsigned char>(fs::file_size(bk + "/full-b.jnl"), 0));
    configure(rest, 3, jn);
    EXPECT_EQ(start(false), ERR_BKUP_NO_CKP) << where();
    EXPECT_EQ(rb.act, nullptr);
    EXPECT_NE(std::string(rb.msgText).find("b.jnl"), std::string::npos) << rb.msgText;
    copy(bk + "/full-b.jnl", rest + "/b.jnl");
    ASSERT_EQ(start(false, 2), 0) << where();
    EXPECT_EQ(keys(), upTo(3));
}

// The newest status copy of a saved journal file whose backup state is
// state: its current address and where its data part ended.
struct SavedSts {
    JournalAddress cur = 0;
    JournalAddress dataEnd = 0;
};
bool savedStatus(const std::string& path, int state, SavedSts* out) {
    std::vector<unsigned char> f(2 * JN_STS_BLOCKS * JN_BLOCK);
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return false;
    const std::size_t got = std::fread(f.data(), 1, f.size(), fp);
    std::fclose(fp);
    if (got != f.size()) return false;
    Serial best{0, 0};
    bool found = false;
    for (int c = 0; c < 2; ++c) {
        const unsigned char* b = f.data() + c * JN_STS_BLOCKS * JN_BLOCK;
        const Serial st = utSerialDecode(b);
        if (!utSerialValid(st) || b[18] != state || (found && utCmpSerial(st, best) <= 0)) continue;
        best = st;
        out->cur = leGet32(b + 8);
        out->dataEnd = leGet32(b + JN_BLOCK + 12);
        found = true;
    }
    return found;
}

std::vector<unsigned char> readAll(const std::string& path) {
    std::vector<unsigned char> v(fs::file_size(path));
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp != nullptr) {
        if (std::fread(v.data(), 1, v.size(), fp) != v.size()) v.clear();
        std::fclose(fp);
    }
    return v;
}
void writeAll(const std::string& path, const std::vector<unsigned char>& v) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(std::fwrite(v.data(), 1, v.size(), fp), v.size());
    std::fclose(fp);
}

class SavedForms : public BackupRoll {
protected:
    SavedSts full, inc;
    // Full backup, more work, one incremental copy; the database shut down
    // and its backup restored, started in roll-over mode.
    void SetUp() override {
        BackupRoll::SetUp();
        ASSERT_EQ(start(true), 0) << where();
        makeTable();
        insertRange(0, 5);
        fullBackup(bk + "/full.jnl");
        insertRange(5, 10);
        incBackup(bk + "/inc1.jnl", 2);
        ASSERT_EQ(call(RQ_SHUTDOWN), 0) << where();
        ASSERT_TRUE(savedStatus(bk + "/full.jnl", 1, &full));
        ASSERT_TRUE(savedStatus(bk + "/inc1.jnl", 2, &inc));
        ASSERT_EQ(jnAddrFile(inc.dataEnd), 0);
        ASSERT_GT(jnAddrBlock(inc.dataEnd), jnAddrBlock(full.dataEnd));
        restore(bk + "/full.jnl");
        ASSERT_EQ(start(false), ERR_ROV_NEED_MORE) << where();
    }
};

// The backup program may keep only the blocks it backed up behind the two
// status copies, marking the copy and its range in the status blocks.
TEST_F(SavedForms, CompactedCopyIsAppliedLikeTheWholeFile) {
    std::vector<unsigned char> whole = readAll(bk + "/inc1.jnl");
    const std::uint32_t first = static_cast<std::uint32_t>(jnAddrBlock(full.dataEnd) + 1);
    const std::uint32_t last = static_cast<std::uint32_t>(jnAddrBlock(inc.dataEnd));
    std::vector<unsigned char> c(whole.begin(), whole.begin() + JN_RESERVED_BLOCKS * JN_BLOCK);
    for (int copyNo = 0; copyNo < 2; ++copyNo) {
        unsigned char* sts = c.data() + copyNo * JN_STS_BLOCKS * JN_BLOCK;
        sts[JN_BLOCK + 16] = 1;
        lePut32(sts + 2 * JN_BLOCK + 8, first);
        lePut32(sts + 2 * JN_BLOCK + 12, last);
    }
    c.insert(c.end(), whole.begin() + first * JN_BLOCK, whole.begin() + (last + 1) * JN_BLOCK);
    writeAll(bk + "/inc1c.jnl", c);
    // A compacted copy shorter than its range is refused.
    std::vector<unsigned char> cut(c.begin(), c.end() - JN_BLOCK);
    writeAll(bk + "/short.jnl", cut);
    EXPECT_EQ(rollover(1, {bk + "/short.jnl"}), ERR_ROV_FIL_SZ) << where();

    ASSERT_EQ(rollover(1, {bk + "/inc1c.jnl"}), ERR_ROV_NEED_MORE) << where();
    ASSERT_EQ(rollover(2, {}), 0) << where();
    EXPECT_EQ(keys(), upTo(10));
}

TEST_F(SavedForms, ByteCopyOfAnotherSizeIsRefused) {
    std::vector<unsigned char> f = readAll(bk + "/inc1.jnl");
    f.resize(f.size() - JN_BLOCK);
    writeAll(bk + "/cut.jnl", f);
    EXPECT_EQ(rollover(1, {bk + "/cut.jnl"}), ERR_ROV_FIL_SZ) << where();
    EXPECT_NE(std::string(rb.msgText).find("expect file size"), std::string::npos) << rb.msgText;
    // Refused, not applied: the whole copy still follows.
    ASSERT_EQ(rollover(1, {bk + "/inc1.jnl"}), ERR_ROV_NEED_MORE) << where();
    ASSERT_EQ(rollover(2, {}), 0) << where();
    EXPECT_EQ(keys(), upTo(10));
}

TEST_F(SavedForms, RecordOfImpossibleLengthEndsTheRollOver) {
    std::vector<unsigned char> f = readAll(bk + "/inc1.jnl");
    const std::size_t at = static_cast<std::size_t>(jnAddrBlock(full.dataEnd) + 1) * JN_BLOCK + JN_PAYLOAD_OFF;
    // A record the journal itself wrote wrong: its block keeps a sound check.
    unsigned char* blk = f.data() + (at - JN_PAYLOAD_OFF);
    const bool sealed = jnBlockCheckOk(blk);
    lePut32(f.data() + at, 23);
    if (sealed) jnBlockSeal(blk, jnBlockDurableBack(blk));
    writeAll(bk + "/bad.jnl", f);
    EXPECT_EQ(rollover(1, {bk + "/bad.jnl"}), ERR_JNL_INV_DATA) << where();
    // An inconsistency ends the database; the copies are still there to
    // begin again from.
    EXPECT_EQ(rb.act, nullptr);
    restore(bk + "/full.jnl");
    ASSERT_EQ(start(false), ERR_ROV_NEED_MORE) << where();
    ASSERT_EQ(rollover(1, {bk + "/inc1.jnl"}), ERR_ROV_NEED_MORE) << where();
    ASSERT_EQ(rollover(2, {}), 0) << where();
    EXPECT_EQ(keys(), upTo(10));
}

}  // namespace
