/*
 * Checks what the engine writes for a new data file and how it keeps track of started databases,
 * virtual tables and I/O time. The page tests register a file, let the engine format it and then
 * read the bytes back from disk, past the page buffer, so changed pages have to be flushed first.
 * The registration tests share the process-wide StartedDatabaseTable, which their fixture releases
 * after each test. The clock test replaces the engine's clock and has to put the old one back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "eng/ca/casyspg.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbcfg.h"
#include "eng/db/dbinitpg.h"
#include "eng/db/dbreg.h"
#include "eng/db/dbvt.h"
#include "eng/itt/itt.h"
#include "eng/page/pagefmt.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"

namespace {

// Reads page pno of a file straight from the disk.
std::vector<unsigned char> rawPage(const std::string& path, std::uint32_t pno) {
    // EXPECT is used here because gtest's ASSERT macros need a function that returns void. After a
    // failed open or read the caller still gets a full-sized buffer, which starts as zeros.
    std::vector<unsigned char> b(PG_PAGE_SIZE);
    PlFile f = PL_NO_FILE;
    EXPECT_EQ(plFileOpen(path.c_str(), PL_OPEN_READ, &f), 0);
    std::size_t done = 0;
    // The page number is widened to 64 bits before the multiplication, so the offset of a high
    // page cannot wrap in 32 bits.
    EXPECT_EQ(plFileRead(f, b.data(), b.size(), static_cast<std::int64_t>(pno) * PG_PAGE_SIZE, &done), 0);
    EXPECT_EQ(done, b.size());
    plFileClose(f);
    return b;
}

std::int64_t fileSize(const std::string& path) {
    PlFile f = PL_NO_FILE;
    EXPECT_EQ(plFileOpen(path.c_str(), PL_OPEN_READ, &f), 0);
    std::int64_t n = 0;
    plFileSize(f, &n);
    plFileClose(f);
    return n;
}

// The sizes sit on the edges of a page group: 1 page is the PE page alone, 252 pages end just
// before a second one, 253 pages end exactly on it, and 600 pages have it in the middle of the
// file.
TEST(NewDataFile, PagesOfEveryGroup) {
    struct Case {
        std::uint32_t n;
        std::uint32_t secondPe;  // 0: none
    } cases[] = {{1, 0}, {252, 0}, {253, 252}, {600, 252}};
    for (const Case& c : cases) {
        TuPageStore ps(10);
        std::string path = ps.dir().file("new.db");
        // filAdd takes the size by address and the case is const, so it gets a copy.
        std::uint32_t units = c.n;
        ASSERT_EQ(filAdd(ps.act(), 0, FK_DATA, FIL_CREATE, path.c_str(), static_cast<int>(path.size()), &units), 0);
        const OID row{3, 0, 0, 0};
        const Serial stamp{0x61000000, 0x1000};
        ASSERT_EQ(dbInitFilePages(ps.act(), 0, row, c.n, stamp), 0) << c.n;
        EXPECT_EQ(fileSize(path), static_cast<std::int64_t>(c.n) * PG_PAGE_SIZE);
        auto pe = rawPage(path, 0);
        EXPECT_EQ(pgMark(pe.data()), PAGE_MARK_PE);
        EXPECT_EQ(pgFlags(pe.data()), PGF_PE);
        EXPECT_TRUE(oidEqual(pgOwner(pe.data()), row));
        // One half of the serial is checked at each of two offsets: w0 at the creation stamp, w1
        // at the second journal stamp. The two halves of stamp differ, so a mix-up would show.
        EXPECT_EQ(pgSerial(pe.data(), PGO_CSTAMP).w0, stamp.w0);
        EXPECT_EQ(pgSerial(pe.data(), PGO_JSTAMP2).w1, stamp.w1);
        if (c.n > 1) {
            auto last = rawPage(path, c.n - 1);
            // Page numbers start at 0, so a file of 253 pages ends with page 252, the first of the
            // second group and thus a PE page. With 252 pages the last is 251, a plain data page.
            bool lastIsPe = (c.n - 1) % PE_GROUP == 0;
            EXPECT_EQ(pgMark(last.data()), lastIsPe ? PAGE_MARK_PE : PAGE_MARK_DATA);
            EXPECT_EQ(pgPno(last.data()), c.n - 1);
            // A plain page has no owner and a zero creation stamp yet, but it does carry the
            // journal stamp given to the format call.
            if (!lastIsPe) {
                EXPECT_EQ(pgFlags(last.data()), 0);
                EXPECT_TRUE(oidIsNull(pgOwner(last.data())));
                EXPECT_EQ(pgSerial(last.data(), PGO_CSTAMP).w0, 0u);
                EXPECT_EQ(pgSerial(last.data(), PGO_JSTAMP).w0, stamp.w0);
            }
        }
        if (c.secondPe != 0) { EXPECT_EQ(pgMark(rawPage(path, c.secondPe).data()), PAGE_MARK_PE); }
        // The file is closed afterwards.
        fc* f = filFind(ps.act(), 0);
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(f->flags & FC_OPEN);
    }
}

// No file was added to this store, so number 4 has no entry to format.
TEST(NewDataFile, UnknownFileIsRefused) {
    TuPageStore ps(10);
    EXPECT_EQ(dbInitFilePages(ps.act(), 4, OID{}, 10, Serial{}), ERR_INV_FL_NUM);
}

// Follows the system page of a new database from its making to the check at a later start. The
// steps depend on each other: the file is created and formatted, added again for opening, given
// its system page, and flushed before its bytes are read.
TEST(NewDataFile, SystemPageOfANewDatabase) {
    TuPageStore ps(10);
    std::string path = ps.dir().file("new.db");
    std::uint32_t units = 20;
    ASSERT_EQ(filAdd(ps.act(), 0, FK_DATA, FIL_CREATE, path.c_str(), static_cast<int>(path.size()), &units), 0);
    ASSERT_EQ(dbInitFilePages(ps.act(), 0, OID{3, 0, 0, 0}, 20, Serial{0x61000000, 0}), 0);
    units = 20;
    // Formatting leaves the file closed, so it is added a second time, now with FIL_OPEN, before
    // pages go through the buffer.
    ASSERT_EQ(filAdd(ps.act(), 0, FK_DATA, FIL_OPEN, path.c_str(), static_cast<int>(path.size()), &units), 0);
    ASSERT_EQ(caInitSysPage(ps.act(), 3, 800), 0);
    // Writing the system page must not leave journaling switched off for the work that follows.
    EXPECT_EQ(ps.act()->mode & ACT_NO_JOURNAL, 0);
    // The new system page may still be only in the buffer; without this flush the raw read could
    // see the page as it was formatted.
    ASSERT_EQ(bufFlushDirty(ps.act(), 0), 0);
    auto sp = rawPage(path, 1);
    SystemPage d{};
    caDecodeSysPage(sp.data(), &d);
    EXPECT_EQ(d.sysMark, SYSPAGE_MARK);
    EXPECT_EQ(d.jnCount, 3);
    EXPECT_EQ(d.jnSize, 800);
    EXPECT_EQ(d.openFlag, 1);
    EXPECT_EQ(std::memcmp(d.dbName, "TESTDB", 6), 0);
    // The PE page at 0 holds the entry for page 1, which must now say allocated, though without an
    // owner.
    PeEntry e = peDecode(rawPage(path, 0).data() + peEntryOff(1));
    EXPECT_EQ(e.state, PE_ALLOC);
    EXPECT_TRUE(oidIsNull(e.owner));
    // The start value of -1 shows that the call itself wrote the answer. It reports 1 here, with
    // the open flag on the page still set.
    int crash = -1;
    EXPECT_EQ(caChkSysPage(ps.act(), 3, 800, 1, 0, &crash), 0);
    EXPECT_EQ(crash, 1);
}

// Opens each virtual table by its slot number and reads the resulting internal table through a
// scan. The open call replaces oidTb with the identifier of the table it built, so the slot has to
// be set anew for each case and the built table dropped at the end.
TEST(VirtualTables, OpenBuildsTheTable) {
    TuPageStore ps(10);
    CON* con = ps.act()->con;
    std::memcpy(con->user, "SYSTEM  ", 8);
    // This count and the user name above are looked for again in the row of slot 2.
    con->counters[CON_CNT_INSERTS] = 4;
    ps.act()->dbm->conList = con;
    struct Case {
        int slot;
        int cols;
        int rows;
    } cases[] = {{1, 22, 1}, {2, 10, 1}, {3, 7, 0}, {4, 2, 0}};
    for (const Case& c : cases) {
        ps.rb()->oidTb = OID{0, 0, static_cast<std::uint8_t>(c.slot), 0};
        // Filled with ones so that the zeros expected after the open prove that the version was
        // cleared.
        std::memset(ps.rb()->verTb, 0xFF, 8);
        ASSERT_EQ(dbVtOpen(ps.act()), 0) << c.slot;
        OID id = ps.rb()->oidTb;
        EXPECT_EQ(id.ver, OID_KIND_ITT);
        EXPECT_EQ(ps.rb()->verTb[0] | ps.rb()->verTb[7], 0);
        IttCb* cb = nullptr;
        ASSERT_EQ(ittFind(ps.act(), id, &cb), 0);
        EXPECT_EQ(cb->nCol, c.cols);
        IttScan* sc = nullptr;
        ASSERT_EQ(ittScanOpen(ps.act(), cb, &sc), 0);
        int rows = 0;
        const unsigned char* dir = nullptr;
        const unsigned char* base = nullptr;
        OID rid{};
        while (ittScanNext(ps.act(), sc, &dir, &base, &rid) == 0) {
            ++rows;
            // The first directory word is the offset of the first value, which follows a directory
            // of one word per column and one more. With 10 columns that is 2 * 11 = 22.
            EXPECT_EQ(leGet16(dir), 2 * (c.cols + 1));
            if (c.slot == 2) {
                // Connection number, user, then "local" for address and host.
                EXPECT_EQ(leGet32(base + leGet16(dir)), 1u);
                // The low twelve bits of a directory word are the offset, so the upper four are
                // masked off. The user name is found by stepping back its eight bytes from where
                // the next value begins.
                int userEnd = leGet16(dir + 4) & 0xFFF;
                EXPECT_EQ(std::memcmp(base + userEnd - 8, "SYSTEM  ", 8), 0);
                int addrStart = leGet16(dir + 6) & 0xFFF;
                EXPECT_STREQ(reinterpret_cast<const char*>(base + addrStart), "local");
                EXPECT_EQ(leGet32(base + (leGet16(dir + 12) & 0xFFF)), 4u);  // NUM_INSERT
            }
        }
        EXPECT_EQ(rows, c.rows) << c.slot;
        ittScanClose(ps.act(), sc);
        ASSERT_EQ(ittDrop(ps.act(), id), 0);
    }
    // Slot 5 is the first one past the four tables tried above and has to be refused.
    ps.rb()->oidTb = OID{0, 0, 5, 0};
    EXPECT_EQ(dbVtOpen(ps.act()), ERR_INV_TB_ID);
    ps.act()->dbm->conList = nullptr;
}

// Starts databases through dbRegisterStart alone, without opening files, so the tests see just the
// table of started databases and the start lock.
class Register : public ::testing::Test {
protected:
    void TearDown() override {
        // The table outlives a test, so whatever is still in it is given back here; otherwise the
        // next test would meet used names and slots. The lock goes first because dropping it needs
        // the dbMain.
        for (StartedDatabaseSlot& s : StartedDatabaseTable)
            if (s.dbm != nullptr) {
                dbDropStartLock(s.dbm);
                dbReleaseDatabase(s.dbm);
            }
    }
    int start(const char* name, db_act* act, int* slot) {
        StartConfig cfg{};
        cfg.backupMode = 2;
        cfg.frameSize = 16384;
        int taken = 0;
        return dbRegisterStart(act, name, static_cast<int>(std::strlen(name)), &cfg, &taken, 64 * 1024, slot);
    }
    // As a member it is destroyed only after TearDown has run, so it still exists while the locks
    // are dropped.
    TuWinDirScope win;
};

TEST_F(Register, OncePerProcessAndSixteenAtMost) {
    db_act act{};
    int slot = -1;
    ASSERT_EQ(start("DEMO", &act, &slot), 0);
    ASSERT_NE(act.dbm, nullptr);
    EXPECT_EQ(act.dbm->state, DB_ST_STARTING);
    // The configured level 2 is kept as mode bits, data and blob together, which makes 3.
    EXPECT_EQ(act.dbm->backupMode, 3);
    EXPECT_EQ(act.dbm->multiUser, 1);
    EXPECT_EQ(StartedDatabaseTable[slot].dbm, act.dbm);
    db_act again{};
    EXPECT_EQ(start("DEMO", &again, &slot), ERR_ENG_START);
    // DEMO already holds one slot, so counting from 1 fills the table exactly and the next new
    // name finds no room.
    for (int i = 1; i < DB_MAX_STARTED; ++i) {
        db_act a{};
        std::string name = "DB" + std::to_string(i);
        ASSERT_EQ(start(name.c_str(), &a, &slot), 0) << i;
    }
    db_act last{};
    EXPECT_EQ(start("ONEMORE", &last, &slot), ERR_OUT_OF_MEM);
    EXPECT_EQ(last.dbm, nullptr);
}

// The guard belongs to the data file: a second start of the same file is
// refused whatever the section that names it, also once the first start's
// slot is gone, until the guard is released.
TEST_F(Register, TheGuardBelongsToTheDataFile) {
    RB rb{};
    rb.mark = RB_MARK;
    db_act act{};
    act.rb = &rb;
    int slot = -1;
    const std::string file = win.dir().path() + "/LOCKED.DB";
    EXPECT_EQ(dbStartLockPath(file.c_str()), file + ".lck");
    EXPECT_EQ(dbStartLockPath("/dev/sdz"), "/dev/sdz");
    ASSERT_EQ(start("LOCKED", &act, &slot), 0);
    ASSERT_EQ(dbTakeStartLock(&act, act.dbm, file.c_str()), 0);
    EXPECT_TRUE(dbStartLockHeld(file.c_str()));
    // Kept because the slot is emptied by hand below, after which TearDown can no longer find this
    // database.
    dbMain* held = act.dbm;
    db_act other{};
    other.rb = &rb;
    ASSERT_EQ(start("ANOTHER", &other, &slot), 0);
    EXPECT_EQ(dbTakeStartLock(&other, other.dbm, file.c_str()), ERR_ENG_START);
    for (StartedDatabaseSlot& s : StartedDatabaseTable)
        if (s.dbm == held) s.dbm = nullptr;
    db_act again{};
    again.rb = &rb;
    // The name is free again, so registering succeeds; it is the lock on the data file that
    // refuses the start in the next step.
    ASSERT_EQ(start("LOCKED", &again, &slot), 0);
    EXPECT_EQ(dbTakeStartLock(&again, again.dbm, file.c_str()), ERR_ENG_START);
    dbDropStartLock(held);
    dbReleaseDatabase(held);
    EXPECT_FALSE(dbStartLockHeld(file.c_str()));
    EXPECT_EQ(dbTakeStartLock(&other, other.dbm, file.c_str()), 0);
    // A lock file that cannot be made refuses the start and says which.
    EXPECT_EQ(dbTakeStartLock(&again, again.dbm, (win.dir().path() + "/no/such/dir/X.DB").c_str()), ERR_ENG_START);
    EXPECT_NE(std::string(rb.msgText).find("cannot open"), std::string::npos) << rb.msgText;
}

TEST(IoTime, CountsAndAddsWholeSeconds) {
    // Static, so that the lambda can read it without a capture and the test can move the time
    // between calls.
    static std::int64_t now = 0;
    EngClockFn old = engSetClock([](std::int64_t* sec, std::int32_t* usec) {
        *sec = now;
        *usec = 0;
    });
    now = 1000;
    std::int32_t pair[2] = {0, 0};
    EngTimeVal last{997, 0};
    EXPECT_EQ(utIoTime(pair, &last), 0);
    EXPECT_EQ(pair[0], 1);
    // From 997 to 1000 are 3 seconds, added as 3 * 1024 = 3072 units; the first word counts the
    // calls.
    EXPECT_EQ(pair[1], 3 * 1024);
    EXPECT_EQ(last.tv_sec, 1000);
    now = 990;  // a clock set back adds nothing
    EXPECT_EQ(utIoTime(pair, &last), 0);
    EXPECT_EQ(pair[0], 2);
    EXPECT_EQ(pair[1], 3 * 1024);
    // The clock is shared by the whole process, so later tests would otherwise see the time stand
    // still.
    engSetClock(old);
}

}  // namespace
