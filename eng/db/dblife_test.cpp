#include <gtest/gtest.h>

#include <cstdio>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/ca/casyspg.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbconn.h"
#include "eng/db/dbfrcap.h"
#include "eng/engut/engle.h"
#include "eng/fil/fil.h"
#include "plat/plfile.h"
#include "testutil/tudb.h"
#include "ut/src/uterrno.h"

namespace {

std::string text(const TuDb::Row& r, int col) {
    const int begin = (r.dir[col - 1] & 0xFFF);
    const int end = r.dir[col] & 0xFFF;
    return std::string(reinterpret_cast<const char*>(r.rec.data() + begin), static_cast<std::size_t>(end - begin));
}
std::int32_t integer(const TuDb::Row& r, int col) {
    return static_cast<std::int32_t>(leGet32(r.rec.data() + (r.dir[col - 1] & 0xFFF)));
}

ca_fl fileRow(db_act* act, std::uint8_t slot) {
    unsigned char buf[CA_FL_SIZE] = {};
    unsigned char* p = buf;
    EXPECT_EQ(caGetTuple(act, CA_KIND_FL, OID{3, 0, slot, 0}, &p, CA_MODE_READ), 0);
    ca_fl fl{};
    caFlDecode(p, &fl);
    return fl;
}

TEST(DatabaseLife, CreateShutDownAndStartAgain) {
    TuDb db;
    ASSERT_EQ(db.start(true), 0) << db.rb().msgText << " " << db.rb().errFile << ":" << db.rb().errLine;
    RB& rb = db.rb();
    ASSERT_NE(rb.act, nullptr);
    EXPECT_EQ(rb.connId, 1);
    EXPECT_NE(rb.tranId, 0);
    EXPECT_EQ(rb.iWord1, 25);
    EXPECT_EQ(rb.iWord2, 100);
    EXPECT_EQ(rb.iWord3, 2);
    EXPECT_EQ(rb.nCol, 1);
    EXPECT_EQ(db.rawPage(1)[SP_OFF_OPEN], 1);

    // The system tablespace's ring holds exactly the data and the blob file.
    const ca_fl data = fileRow(rb.act, 0);
    const ca_fl blob = fileRow(rb.act, 1);
    EXPECT_EQ(data.kind, FK_DATA);
    EXPECT_EQ(blob.kind, FK_BLOB);
    EXPECT_TRUE(oidEqual(data.oidNext, (OID{3, 0, 1, 0})));
    EXPECT_TRUE(oidEqual(blob.oidNext, (OID{3, 0, 0, 0})));
    EXPECT_EQ(data.size, 25);
    EXPECT_EQ(blob.size, 2);
    unsigned char tsBuf[CA_TS_SIZE] = {};
    unsigned char* p = tsBuf;
    ASSERT_EQ(caGetTuple(rb.act, CA_KIND_TS, CA_SYSTEM_TS, &p, CA_MODE_READ), 0);
    ca_ts ts{};
    caTsDecode(p, &ts);
    EXPECT_EQ(ts.nPage, 27);
    EXPECT_EQ(ts.autoExtend, 1);
    EXPECT_EQ(dbActFrameSizes(rb.act).dataData, 16 * 1024 - 76);

    // Right after a start one connection, the starting user's, from "local".
    std::vector<TuDb::Row> rows;
    ASSERT_EQ(db.virtualRows(2, &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(integer(rows[0], 1), 1);
    EXPECT_EQ(text(rows[0], 2), "SYSTEM  ");
    EXPECT_EQ(text(rows[0], 4).substr(0, 6), std::string("local\0", 6));
    EXPECT_EQ(text(rows[0], 5).substr(0, 6), std::string("local\0", 6));
    ASSERT_EQ(db.virtualRows(1, &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(integer(rows[0], 3), 4);   // NUM_MAX_TRANX
    EXPECT_EQ(integer(rows[0], 5), 20);  // NUM_PAGE_BUF

    EXPECT_EQ(db.shutdown(), 0) << rb.msgText;
    EXPECT_EQ(rb.act, nullptr);
    EXPECT_EQ(db.rawPage(1)[SP_OFF_OPEN], 0);
    EXPECT_EQ(dbFindStarted("DEMO", 4), -1);

    ASSERT_EQ(db.start(false), 0) << rb.msgText << " " << rb.errFile << ":" << rb.errLine;
    EXPECT_EQ(rb.scanId, 0);  // nothing to undo after a clean shutdown
    EXPECT_EQ(db.rawPage(1)[SP_OFF_OPEN], 1);
    // A creation over existing files is refused and leaves the start alone.
    RB again{};
    EXPECT_EQ(TuDb::startAs(again, "DEMO", true), ERR_ENG_START);
    EXPECT_EQ(again.act, nullptr);
    EXPECT_EQ(db.shutdown(), 0);
    EXPECT_EQ(db.shutdown(), ERR_NOT_CONN);
}

// A large buffer pool starts with the memory the engine sizes for itself:
// every buffer's control block, hash slot and I/O block are counted in.
TEST(DatabaseLife, LargeBufferPoolsStart) {
    for (int n : {1000, 3000}) {
        TuDb db("BIG");
        FILE* f = std::fopen(db.file("qvconfig.ini").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "[BIG]\nDB_DBDIR = %s\nDB_DBFSZ = 25\nDB_JNLSZ = 200\nDB_NBUFS = %d\nDB_NJNLB = 64\n",
                     db.file("").c_str(), n);
        std::fclose(f);
        ASSERT_EQ(db.start(true), 0) << n;
        EXPECT_EQ(db.call(RQ_SHUTDOWN), 0);
    }
}

TEST(DatabaseLife, SecondConnectAndDisconnect) {
    TuDb db;
    ASSERT_EQ(db.start(true), 0) << db.rb().msgText;
    RB other{};
    EXPECT_EQ(db.connect(other, "OTHER"), ERR_CON_EXIST);
    EXPECT_EQ(other.act, nullptr);
    EXPECT_EQ(other.connId, 0);
    // The first connection is untouched.
    std::vector<TuDb::Row> rows;
    ASSERT_EQ(db.virtualRows(2, &rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(text(rows[0], 2), "SYSTEM  ");

    // Kill requests never end the caller's own database.
    db.rb().connId = 1;
    EXPECT_EQ(db.call(RQ_KILL), ERR_KILL_SELF);
    db.rb().connId = 7;
    EXPECT_EQ(db.call(RQ_KILL), ERR_INV_CON_ID);
    db.rb().connId = 1;
    ASSERT_NE(db.act(), nullptr);

    // In single-user mode the disconnect is the database's end.
    EXPECT_EQ(db.call(RQ_DISCONNECT), 0);
    EXPECT_EQ(db.rb().act, nullptr);
    EXPECT_EQ(dbFindStarted("DEMO", 4), -1);
    EXPECT_EQ(db.rawPage(1)[SP_OFF_OPEN], 0);
    ASSERT_EQ(db.start(false), 0);
}

TEST(DatabaseLife, MultiUserConnectionsComeAndGo) {
    TuDb db;
    ASSERT_EQ(db.start(true), 0) << db.rb().msgText;
    db.act()->dbm->multiUser = 1;
    EXPECT_EQ(db.call(RQ_DISCONNECT), 0);
    EXPECT_EQ(db.rb().act, nullptr);
    const int slot = dbFindStarted("DEMO", 4);
    ASSERT_GE(slot, 0);
    dbMain* dbm = StartedDatabaseTable[slot].dbm;
    EXPECT_EQ(dbm->conList, nullptr);

    RB c{};
    EXPECT_EQ(db.connect(c, "ABC", -2), ERR_INV_TIMEOUT);
    EXPECT_EQ(dbm->conList, nullptr);
    ASSERT_EQ(db.connect(c, "ABC", -1), 0) << c.msgText;
    ASSERT_NE(c.act, nullptr);
    EXPECT_EQ(c.connId, 1);
    ASSERT_NE(dbm->conList, nullptr);
    EXPECT_EQ(std::memcmp(dbm->conList->user, "ABC     ", 8), 0);
    EXPECT_EQ(dbm->conList->lockTimeout, -1);
    dbm->multiUser = 0;
    EXPECT_EQ(TuDb::callOn(c, RQ_SHUTDOWN), 0);
    EXPECT_EQ(dbFindStarted("DEMO", 4), -1);
}

TEST(DatabaseLife, NameAndModeChecks) {
    TuDb db("DEMO", "DB_SMODE = 7");
    RB rb{};
    EXPECT_EQ(TuDb::startAs(rb, "ABCDEFGHIJKLMNOPQRS", false), ERR_INV_PREC);
    EXPECT_EQ(rb.errVal1, 19);
    EXPECT_EQ(db.start(true), ERR_INV_INI_PAR);
    EXPECT_EQ(db.rb().act, nullptr);
    EXPECT_EQ(dbFindStarted("DEMO", 4), -1);
    // A start of a database that was never created finds no data file.
    db.configure("");
    EXPECT_GE(db.start(false), 100);
    EXPECT_EQ(db.rb().act, nullptr);
    EXPECT_EQ(dbFindStarted("DEMO", 4), -1);
}

TEST(DatabaseLife, SixteenStartedDatabasesAtMost) {
    TuDb db("DB0");
    for (int i = 1; i <= 16; ++i) db.addSection("DB" + std::to_string(i));
    std::vector<RB> rbs(17);
    ASSERT_EQ(db.start(true), 0) << db.rb().msgText;
    for (int i = 1; i < 16; ++i)
        ASSERT_EQ(TuDb::startAs(rbs[i], "DB" + std::to_string(i), true), 0) << i << " " << rbs[i].msgText;
    EXPECT_EQ(TuDb::startAs(rbs[16], "DB16", true), ERR_OUT_OF_MEM);
    EXPECT_EQ(rbs[16].act, nullptr);
    EXPECT_EQ(dbFindStarted("DB16", 4), -1);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(TuDb::callOn(rbs[i], RQ_SHUTDOWN), 0) << i;
    // A slot given back serves the next start.
    EXPECT_EQ(TuDb::startAs(rbs[16], "DB16", true), 0) << rbs[16].msgText;
    EXPECT_EQ(TuDb::callOn(rbs[16], RQ_SHUTDOWN), 0);
}

// A child process holds the database; the parent's start is refused while
// it lives, and recovers the files once it is killed.
TEST(DatabaseLife, AnotherProcessHoldsTheDatabase) {
    TuDb db;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        char ok = db.start(true) == 0 ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(2);
        pause();
        _exit(0);
    }
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, 'y');
    EXPECT_EQ(db.start(false), ERR_ENG_START);
    EXPECT_EQ(db.rb().act, nullptr);
    EXPECT_EQ(dbFindStarted("DEMO", 4), -1);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
    // Left open by the dead holder: a start after a crash.
    EXPECT_EQ(db.rawPage(1)[SP_OFF_OPEN], 1);
    ASSERT_EQ(db.start(false), 0) << db.rb().msgText << " " << db.rb().errFile << ":" << db.rb().errLine;
    EXPECT_EQ(db.shutdown(), 0);
}

}  // namespace

// A data or blob file cut shorter than its catalog row is refused at start
// with 11205 naming the file, and leaves the database stopped; the forced
// start (DB_FORCS 1) tolerates it and takes the file's size.
TEST(DatabaseLife, AFileCutShortIsRefusedUnlessForced) {
    struct Case {
        bool blob;
        const char* what;
    };
    for (const Case& c : {Case{false, "data file"}, Case{true, "blob file"}}) {
        TuDb db;
        ASSERT_EQ(db.start(true), 0) << db.rb().msgText;
        ASSERT_EQ(db.shutdown(), 0);
        const std::string path = c.blob ? db.blobFile() : db.dataFile();
        const auto size = std::filesystem::file_size(path);
        std::filesystem::resize_file(path, c.blob ? size / 2 : size - 3 * 4096);
        EXPECT_EQ(db.start(false), ERR_FL_SZ_MATCH) << c.what;
        EXPECT_EQ(db.rb().act, nullptr) << c.what;
        EXPECT_NE(std::string(db.rb().msgText).find(path.substr(path.rfind('/') + 1)), std::string::npos)
            << c.what << ": " << db.rb().msgText;
        // Refused again, as long as nothing forces it.
        EXPECT_EQ(db.start(false), ERR_FL_SZ_MATCH) << c.what;
        db.configure("DB_FORCS = 1");
        ASSERT_EQ(db.start(false), 0) << c.what << ": " << db.rb().msgText;
        const ca_fl row = fileRow(db.act(), c.blob ? 1 : 0);
        EXPECT_EQ(row.size, c.blob ? 1 : 22) << c.what;
        EXPECT_EQ(db.shutdown(), 0);
    }
}

// A loss of power while the system page's flags are written may garble its
// first sector (the flags live there beside the fields the creation wrote):
// the start writes it anew and recovers as after any crash. Only that sector
// is ever rewritten, so the stamp copy in the last one survives.
TEST(DatabaseLife, ASystemPageHeadTornByAPowerLossIsWrittenAnew) {
    TuDb db;
    ASSERT_EQ(db.start(true), 0) << db.rb().msgText;
    ASSERT_EQ(db.shutdown(), 0);
    const std::vector<unsigned char> good = db.rawPage(1);
    for (std::size_t cut : {std::size_t{0}, std::size_t{40}, std::size_t{93}, std::size_t{300}}) {
        std::vector<unsigned char> pg = good;
        std::uint32_t x = 77 + static_cast<std::uint32_t>(cut);
        for (std::size_t i = cut; i < 512; ++i) {
            x = x * 1103515245u + 12345;
            pg[i] = static_cast<unsigned char>(x >> 16);
        }
        {
            PlFile f = PL_NO_FILE;
            ASSERT_EQ(plFileOpen(db.dataFile().c_str(), PL_OPEN_RW, &f), 0);
            ASSERT_EQ(plFileWrite(f, pg.data(), pg.size(), 4096), 0);
            plFileClose(f);
        }
        ASSERT_EQ(db.start(false), 0) << cut << ": " << db.rb().msgText;
        const std::vector<unsigned char> now = db.rawPage(1);
        EXPECT_EQ(now[SP_OFF_OPEN], 1) << cut;
        ASSERT_EQ(db.shutdown(), 0) << cut;
        EXPECT_EQ(db.rawPage(1), good) << cut;
    }
    // A page damaged elsewhere is no torn head: refused as before.
    std::vector<unsigned char> pg = good;
    pg[SP_OFF_SYS_MARK] ^= 0xFF;
    PlFile f = PL_NO_FILE;
    ASSERT_EQ(plFileOpen(db.dataFile().c_str(), PL_OPEN_RW, &f), 0);
    ASSERT_EQ(plFileWrite(f, pg.data(), pg.size(), 4096), 0);
    plFileClose(f);
    EXPECT_EQ(db.start(false), ERR_INV_SYSPG);
}
