/*
 * Runs dbReadConfig on configuration files written to a scratch directory and looks at the code
 * returned, the StartConfig, the DCCA size and the message left in the RB. Most cases go through
 * the fixture's read, which wraps the given lines in a section; those on missing and created
 * sections write the file themselves. The LIKE matcher is registered once per process, so the case
 * about it must hold whatever ran before.
 */
#include "eng/db/dbcfg.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"
#include "ut/src/utfunc.h"
#include "ut/src/utlike.h"

namespace {

// Googletest builds a new fixture for each test, but inside one test the RB carries over from one
// read to the next. The act needs its link to the RB, since messages and error values are checked
// there.
struct Cfg : ::testing::Test {
    void SetUp() override {
        rb.mark = RB_MARK;
        act.mark = DB_ACT_MARK;
        act.rb = &rb;
    }
    // Reads a section [TESTDB] holding the given lines.
    int read(const std::string& lines) {
        // The other section holds a DB_NBUFS below the allowed 15, so taking keys from the wrong
        // section would show as a range error. The name is written in lower case and asked for in
        // upper case, so the search must ignore case.
        win.dir().write("qvconfig.ini", "[other]\nDB_NBUFS = 1\n[testdb]\n" + lines + "\n");
        return dbReadConfig(&act, "TESTDB", &cfg, &dcca, 0);
    }
    TuWinDirScope win;
    RB rb{};
    db_act act{};
    StartConfig cfg{};
    std::int32_t dcca = 0;
};

TEST_F(Cfg, DefaultsGiveTheirSizes) {
    ASSERT_EQ(read("DB_DBDIR = /data"), 0);
    // The control area is the lower limit of 40 * 4096 = 163840; 50 buffers add 204800 and 256
    // journal blocks of 512 add 131072. The sum is exactly 122 blocks of 4096, so rounding changes
    // nothing.
    EXPECT_EQ(dcca, 499712);
    EXPECT_EQ(cfg.startMode, 1);
    EXPECT_EQ(cfg.recoveryMode, 1);
    EXPECT_EQ(cfg.nBufs, 50);
    EXPECT_EQ(cfg.jnBufs, 32 * 8);
    EXPECT_EQ(cfg.nTran, 20);
    EXPECT_EQ(cfg.scaBytes, 40 * 4096);
    EXPECT_EQ(cfg.dbFilePages, 100);
    EXPECT_EQ(cfg.jnSize, 250 * 8);
    EXPECT_EQ(cfg.frameSize, 16 * 1024);
    EXPECT_EQ(cfg.bbFileFrames, 2);
    EXPECT_EQ(cfg.letPt, 50);
    EXPECT_EQ(cfg.letRp, 15);
    EXPECT_EQ(dbLCode(), 1);
    EXPECT_STREQ(cfg.foDir, "");
    EXPECT_EQ(cfg.jnCount, 1);  // the reader's default journal file
    EXPECT_GT(cfg.dbFileLen, 0);
}

TEST_F(Cfg, EachRangeAtItsBounds) {
    struct Case {
        const char* key;
        long lo;
        long hi;
        int code;
    };
    // The 131071 of DB_BBFSZ belongs to the default frame size of 16384 bytes; another default
    // would move it.
    const Case cases[] = {
        {"DB_DBFSZ", 25, 524287, ERR_INV_DB_SZ}, {"DB_JNLSZ", 100, 2097151, ERR_INV_INI_PAR},
        {"DB_SMODE", 1, 3, ERR_INV_INI_PAR},     {"DB_FORCS", 0, 1, ERR_INV_INI_PAR},
        {"DB_RMODE", 0, 1, ERR_INV_INI_PAR},     {"DB_BMODE", 0, 2, ERR_INV_INI_PAR},
        {"DB_NBUFS", 15, 524287, ERR_INV_INI_PAR}, {"DB_NJNLB", 16, 524287, ERR_INV_INI_PAR},
        {"DB_NTRAN", 2, 240, ERR_INV_INI_PAR},   {"DB_SCASZ", 1, 524287, ERR_INV_INI_PAR},
        {"DB_TURBO", 0, 1, ERR_INV_INI_PAR},     {"DB_BFRSZ", 8, 256, ERR_INV_INI_PAR},
        {"DB_BBFSZ", 2, 131071, ERR_INV_BB_SZ},  {"DB_LCODE", 0, 1, ERR_INV_INI_PAR},
        {"DB_LETPT", 3, 32767, ERR_INV_INI_PAR}, {"DB_LETRP", 3, 32767, ERR_INV_INI_PAR},
        {"DB_USRFO", 0, 1, ERR_INV_INI_PAR},
    };
    for (const Case& c : cases) {
        std::string k(c.key);
        for (long v : {c.lo, c.hi}) {
            // In range; the largest sizes may still overflow the DCCA sum.
            int rc = read(k + " = " + std::to_string(v));
            // DB_SCASZ at its top alone makes 2147479552 bytes, which the default buffers push
            // over the limit. That still proves the value passed its range check.
            EXPECT_TRUE(rc == 0 || rc == ERR_SHM_TOO_BIG) << k << " " << v << " " << rc;
        }
        for (long v : {c.lo - 1, c.hi + 1}) {
            EXPECT_EQ(read(k + " = " + std::to_string(v)), c.code) << k << " " << v;
            if (v != -1) {
                EXPECT_EQ(rb.errVal1, v) << k;  // -1 is the recorder's "no value"
            }
            std::string msg = " : " + std::to_string(v) + ", valid range of " + k + " is " + std::to_string(c.lo) +
                              " ~ " + std::to_string(c.hi);
            EXPECT_EQ(std::string(rb.msgText), msg);
        }
    }
}

TEST_F(Cfg, FirstCharacterSetCodeChoosesLike) {
    ASSERT_EQ(read("DB_LCODE = 0"), 0);
    EXPECT_EQ(dbLCode(), 0);
    ASSERT_EQ(read("DB_LCODE = 1"), 0);
    EXPECT_EQ(dbLCode(), 1);
    // Whichever start came first in this process keeps its matcher.
    EXPECT_TRUE(utGetLikeFn() == utLikeMatch || utGetLikeFn() == utLikeMatchDbcs);
    // A matcher is registered by now, here or by an earlier test, so even a direct attempt is
    // refused.
    EXPECT_EQ(utSetPageGetFn0(utLikeMatch), ERR_PD_DUP_SETUP);
}

TEST_F(Cfg, BlobFileLimitFollowsFrameSize) {
    // With frames of 262144 bytes the limit is 8191; 8192 frames would be exactly 2147483648
    // bytes, one more than fits.
    EXPECT_EQ(read("DB_BFRSZ = 256\nDB_BBFSZ = 8191"), 0);
    EXPECT_EQ(read("DB_BFRSZ = 256\nDB_BBFSZ = 8192"), ERR_INV_BB_SZ);
}

TEST_F(Cfg, JournalCount) {
    ASSERT_EQ(read("DB_JNFIL = a.jnl b.jnl"), 0);
    EXPECT_EQ(cfg.jnCount, 2);
    // Only the last five characters are compared, as the stored name may have a directory in
    // front.
    EXPECT_EQ(std::string(cfg.jnFiles[1]).substr(std::strlen(cfg.jnFiles[1]) - 5), "b.jnl");
}

TEST_F(Cfg, DccaOverflow) {
    EXPECT_EQ(read("DB_NBUFS = 524287\nDB_SCASZ = 524287"), ERR_SHM_TOO_BIG);
    EXPECT_EQ(dcca, 0);
}

// A large pool's control blocks, hash slots and I/O blocks fit beside the frames: with
// too small a share per buffer a start with a few thousand buffers ran out
// of room (1103).
TEST_F(Cfg, LargePoolsLeaveRoomForTheirControlBlocks) {
    for (int n : {1000, 5000, 20000}) {
        ASSERT_EQ(read("DB_NBUFS = " + std::to_string(n)), 0);
        const std::int64_t rest = static_cast<std::int64_t>(dcca) - static_cast<std::int64_t>(n) * 4096 -
                                  static_cast<std::int64_t>(cfg.jnBufs) * 512;
        // Asks for 48 bytes beyond control block and hash slot where dbReadConfig grants 64, so it
        // is a lower bound and not the exact formula.
        EXPECT_GE(rest, static_cast<std::int64_t>(n) * static_cast<std::int64_t>(sizeof(cdbBuf) + sizeof(cdbBuf*) + 48) + 61440)
            << n;
    }
}

TEST_F(Cfg, MissingSection) {
    win.dir().write("qvconfig.ini", "[other]\n");
    EXPECT_EQ(dbReadConfig(&act, "TESTDB", &cfg, &dcca, 0), ERR_CFG_NO_SEC);
    EXPECT_EQ(rb.status, ERR_CFG_NO_SEC);
}

TEST_F(Cfg, CreateAddsTheSection) {
    win.dir().write("qvconfig.ini", "[other]\n");
    EXPECT_EQ(dbReadConfig(&act, "NEWDB", &cfg, &dcca, 1), 0);
    EXPECT_NE(win.dir().read("qvconfig.ini").find("[NEWDB]"), std::string::npos);
}

TEST_F(Cfg, FileObjectDirectory) {
    std::string d = win.dir().path() + "/fobj";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    // Two trailing separators must shrink to one.
    ASSERT_EQ(read("DB_FODIR = " + d + "//"), 0);
    EXPECT_EQ(std::string(cfg.foDir), d + "/");
    ASSERT_EQ(read("DB_FODIR = /"), 0);
    EXPECT_STREQ(cfg.foDir, "/");
    EXPECT_EQ(read("DB_FODIR = relative/dir"), ERR_CFG_INV_FODIR);
    EXPECT_STREQ(rb.msgText, "relative/dir");
    // One separator and 66 letters make 67 characters, the first length that is refused.
    std::string longDir = "/" + std::string(66, 'a');
    EXPECT_EQ(read("DB_FODIR = " + longDir), ERR_FODIR_LEN_EXC);
    // The full text has 83 characters, of which the RB's message keeps 79.
    EXPECT_EQ(std::string(rb.msgText), ("length of " + longDir + " is 67").substr(0, 79));
    EXPECT_EQ(read("DB_FODIR = " + d + "/missing"), ERR_DIR_NOT_EXIST);
    std::string file = win.dir().write("plain", "x");
    EXPECT_EQ(read("DB_FODIR = " + file), ERR_DIR_IS_NOT_DIR);
}

}  // namespace
