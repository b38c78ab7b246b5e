#include "eng/jn/jnrecov.h"

#include <gtest/gtest.h>

#include <random>

#include "eng/engut/engtime.h"
#include "eng/jn/jnrcfx.h"
#include "plat/plfile.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

namespace {

const OID kOwner{77, JnTestDb::kFno, 0, 0};

std::vector<std::string> recs(JnTestDb& db, std::uint32_t pno) {
    std::vector<std::string> r;
    db.readPage(pno, &r);
    return r;
}

// Overwrites bytes of a file in place.
void poke(const std::string& path, std::int64_t off, const std::string& bytes) {
    PlFile f = PL_NO_FILE;
    ASSERT_EQ(plFileOpen(path.c_str(), PL_OPEN_RW, &f), 0);
    ASSERT_EQ(plFileWrite(f, bytes.data(), bytes.size(), off), 0);
    plFileClose(f);
}

class JnRecover : public ::testing::Test {
protected:
    TuTempDir dir;
    TuWinDirScope win;   // restores QV_WINDIR afterwards
};

}  // namespace

TEST_F(JnRecover, CleanStartAfterAShutdown) {
    {
        JnTestDb db(dir.path(), true);
        ASSERT_EQ(db.openRc, 0);
        db.begin(1);
        ASSERT_EQ(db.allocPage(1, kOwner), 0);
        ASSERT_EQ(db.insert(1, "kept"), 0);
        ASSERT_EQ(jnCommit(db.act()), 0);
        ASSERT_EQ(db.shutdown(), 0);
    }
    JnTestDb db(dir.path(), false);
    ASSERT_EQ(db.openRc, 0);
    EXPECT_EQ(db.undone, 0);
    EXPECT_EQ(recs(db, 1), std::vector<std::string>{"kept"});
}

TEST_F(JnRecover, RedoesCommittedWorkAndUndoesTheUnfinished) {
    {
        JnTestDb db(dir.path(), true);
        ASSERT_EQ(db.openRc, 0);
        db.begin(1);
        ASSERT_EQ(db.allocPage(1, kOwner), 0);
        ASSERT_EQ(db.insert(1, "one"), 0);
        ASSERT_EQ(db.insert(1, std::string(300, 'L')), 0);
        ASSERT_EQ(jnCommit(db.act()), 0);
        // Two transactions left open; their pages reach the file (the pool
        // may write any page once its records are in the journal).
        db.begin(2);
        ASSERT_EQ(db.allocPage(2, kOwner), 0);
        ASSERT_EQ(db.insert(2, "open-a"), 0);
        db.begin(3);
        ASSERT_EQ(db.insert(1, "open-b"), 0);
        ASSERT_EQ(bufFlushDirty(db.act(), 0), 0);
        db.close();   // a crash: nothing more is written
    }
    JnTestDb db(dir.path(), false);
    ASSERT_EQ(db.openRc, 0) << db.act()->rb->errFile << ":" << db.act()->rb->errLine << " " << db.act()->rb->errVal1 << " " << db.act()->rb->errVal2;
    EXPECT_EQ(db.undone, 1);
    EXPECT_EQ(recs(db, 1), (std::vector<std::string>{"one", std::string(300, 'L')}));
    std::vector<std::string> r;
    EXPECT_EQ(db.readPage(2, &r), 0);   // allocated by an unfinished transaction: free again
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(db.jc()->nRecords, 2);    // one abort record per unfinished transaction
    for (int s = 0; s < JN_MAX_SLOTS; ++s) EXPECT_EQ(db.jc()->tx[s].lastB, 0u) << s;
}

TEST_F(JnRecover, RollbackToASavepointSurvivesARestart) {
    {
        JnTestDb db(dir.path(), true);
        ASSERT_EQ(db.openRc, 0);
        tran* t = db.begin(4);
        ASSERT_EQ(db.allocPage(3, kOwner), 0);
        ASSERT_EQ(db.insert(3, "before"), 0);
        SP sp{};
        sp.mark = SP_MARK;
        sp.jnBlock = db.jc()->tx[t->slot].lastB;
        sp.jnOff = db.jc()->tx[t->slot].lastO;
        ASSERT_EQ(db.insert(3, "rolled-back"), 0);
        ASSERT_EQ(jnRollbackTo(db.act(), &sp), 0);
        EXPECT_EQ(recs(db, 3), std::vector<std::string>{"before"});
        ASSERT_EQ(db.insert(3, "after"), 0);
        ASSERT_EQ(jnCommit(db.act()), 0);
        // And one rolled back to its start, then left open.
        tran* u = db.begin(5);
        (void)u;
        SP start{};
        start.mark = SP_MARK;
        ASSERT_EQ(db.insert(3, "gone"), 0);
        ASSERT_EQ(jnRollbackTo(db.act(), &start), 0);
        db.close();
    }
    JnTestDb db(dir.path(), false);
    ASSERT_EQ(db.openRc, 0) << dir.read("ERRPAGE.LOG");
    EXPECT_EQ(db.undone, 0);   // the roll-back to its start left nothing to undo
    EXPECT_EQ(recs(db, 3), (std::vector<std::string>{"before", "after"}));
}

TEST_F(JnRecover, RefusesAJournalWithoutStatusOrAheadOfTheClock) {
    {
        JnTestDb db(dir.path(), true);
        ASSERT_EQ(db.openRc, 0);
        ASSERT_EQ(db.shutdown(), 0);
    }
    // A clock behind the journal's status: 11313, and nothing is changed.
    std::string before = dir.read("j0.JNL");
    static std::int64_t early = 0;
    early = static_cast<std::int64_t>(utClockSerial().w0) - 3600;
    EngClockFn old = engSetClock([](std::int64_t* sec, std::int32_t* usec) {
        *sec = early;
        *usec = 0;
    });
    {
        JnTestDb db(dir.path(), false);
        EXPECT_EQ(db.openRc, ERR_CLK_LOW_LOG);
    }
    engSetClock(old);
    EXPECT_EQ(dir.read("j0.JNL"), before);

    // Both status copies gone: 11312.
    poke(dir.file("j0.JNL"), 0, std::string(12 * 512, '\0'));
    JnTestDb db(dir.path(), false);
    EXPECT_EQ(db.openRc, ERR_NO_BLK_REC);
}

TEST_F(JnRecover, ATornStatusFallsBackToTheOtherCopy) {
    {
        JnTestDb db(dir.path(), true);
        ASSERT_EQ(db.openRc, 0);
        db.begin(1);
        ASSERT_EQ(db.allocPage(1, kOwner), 0);
        ASSERT_EQ(db.insert(1, "x"), 0);
        ASSERT_EQ(jnCommit(db.act()), 0);
        ASSERT_EQ(jnCheckpoint(db.act(), nullptr), 0);
        db.begin(2);
        ASSERT_EQ(db.insert(1, "y"), 0);
        ASSERT_EQ(jnCommit(db.act()), 0);
        ASSERT_EQ(jnCheckpoint(db.act(), nullptr), 0);
        // The newest copy is the one the next status write would not use.
        int newest = db.jc()->stsIo.first == 0 ? 6 : 0;
        db.close();
        // Its third block from an older write: stamps at 0 and 504 still
        // agree with each other, not with the rest of the copy.
        poke(dir.file("j0.JNL"), (newest + 2) * 512, std::string(8, '\x01'));
        poke(dir.file("j0.JNL"), (newest + 2) * 512 + 504, std::string(8, '\x01'));
    }
    JnTestDb db(dir.path(), false);
    ASSERT_EQ(db.openRc, 0);
    EXPECT_EQ(recs(db, 1), (std::vector<std::string>{"x", "y"}));
}

TEST_F(JnRecover, DamagedJournalRecordsGiveCodes) {
    {
        JnTestDb db(dir.path(), true);
        ASSERT_EQ(db.openRc, 0);
        db.begin(1);
        ASSERT_EQ(db.allocPage(1, kOwner), 0);
        ASSERT_EQ(db.insert(1, "z"), 0);
        ASSERT_EQ(jnCommit(db.act()), 0);
        db.close();
    }
    std::string intact = dir.read("j0.JNL");
    struct Case {
        const char* what;
        int at;   // offset in the first journal block (block 12)
        std::string bytes;
        int want;
    };
    const Case cases[] = {
        {"impossible type", 16 + 8, std::string("\x63\x00", 2), ERR_JNL_INV_DATA},
        {"impossible slot", 16 + 6, std::string("\xF0\x00", 2), ERR_JNL_INV_DATA},
        {"length shorter than a header", 16, std::string("\x08\x00\x00\x00", 4), ERR_JNL_INV_DATA},
        {"length beyond the journal", 16, std::string("\xFF\xFF\xFF\x7F", 4), ERR_JNL_INV_DATA},
        {"chain from nowhere", 16 + 12, std::string("\x0D\x00\x00\x00", 4), ERR_JNL_INV_DATA},
    };
    for (const Case& c : cases) {
        poke(dir.file("j0.JNL"), 0, intact);
        poke(dir.file("j0.JNL"), 12 * 512 + c.at, c.bytes);
        JnTestDb db(dir.path(), false);
        EXPECT_EQ(db.openRc, c.want) << c.what;
    }
}

// Reads a whole page of the data file.
std::string pageBytes(const std::string& path, std::uint32_t pno) {
    std::string b(4096, '\0');
    PlFile f = PL_NO_FILE;
    if (plFileOpen(path.c_str(), PL_OPEN_RW, &f) != 0) return "";
    std::size_t got = 0;
    plFileRead(f, b.data(), b.size(), static_cast<std::int64_t>(pno) * 4096, &got);
    plFileClose(f);
    return b;
}

TEST_F(JnRecover, DamagedAndTornPagesAreRebuiltFromTheirImages) {
    {
        JnTestDb db(dir.path(), true);
        ASSERT_EQ(db.openRc, 0);
        db.begin(1);
        for (std::uint32_t pno : {5u, 6u}) {
            ASSERT_EQ(db.allocPage(pno, kOwner), 0);
            ASSERT_EQ(db.insert(pno, std::string(900, 'a')), 0);
            ASSERT_EQ(db.insert(pno, std::string(900, 'b')), 0);
        }
        ASSERT_EQ(jnCommit(db.act()), 0);
        ASSERT_EQ(bufFlushDirty(db.act(), 0), 0);
        db.close();
    }
    // Page 5 is garbage; page 6 kept its first and last sectors of the last
    // write around middle sectors of an empty page: its stamps agree.
    poke(dir.file("d.db"), 5 * 4096, std::string(4096, '\x5A'));
    std::string torn = pageBytes(dir.file("d.db"), 6);
    ASSERT_EQ(torn.size(), 4096u);
    std::fill(torn.begin() + 512, torn.begin() + 3584, '\0');
    poke(dir.file("d.db"), 6 * 4096, torn);
    const std::vector<std::string> want{std::string(900, 'a'), std::string(900, 'b')};
    {
        JnTestDb db(dir.path(), false);
        ASSERT_EQ(db.openRc, 0);
        EXPECT_EQ(recs(db, 5), want);
        EXPECT_EQ(recs(db, 6), want);
        db.close();
    }
    JnTestDb db(dir.path(), false);
    ASSERT_EQ(db.openRc, 0);
    EXPECT_EQ(recs(db, 6), want);
}

TEST_F(JnRecover, UnreadablePagesGoToTheErrorLogWhenTolerated) {
    JnTestDbCfg cfg;
    cfg.forcs = 1;
    {
        JnTestDb db(dir.path(), true, cfg);
        ASSERT_EQ(db.openRc, 0);
        // Pages whose stamps lie ahead of the journal's last status get no
        // images (as in a journal written before images were made): nothing
        // can rebuild them when they are damaged.
        for (std::uint32_t pno : {5u, 6u}) {
            unsigned char* pg = nullptr;
            ASSERT_EQ(pageGet(db.act(), JnTestDb::kFno, pno, &pg, PG_READ), 0);
            pgSetSerial(pg, PGO_JSTAMP, Serial{0xFFFFFF00u, 0});
            ASSERT_EQ(pageUnpin(db.act(), pg), 0);
        }
        db.begin(1);
        ASSERT_EQ(db.allocPage(5, kOwner), 0);
        ASSERT_EQ(db.allocPage(6, kOwner), 0);
        ASSERT_EQ(jnCommit(db.act()), 0);
        db.close();
    }
    // Pages 5 and 6 on disk hold something that is no page.
    poke(dir.file("d.db"), 5 * 4096, std::string(4096, '\x5A'));
    poke(dir.file("d.db"), 6 * 4096, std::string(4096, '\x5A'));
    {
        JnTestDb strict(dir.path(), false);
        EXPECT_EQ(strict.openRc, ERR_REC_BAD_PG);
    }
    JnTestDb db(dir.path(), false, cfg);
    EXPECT_EQ(db.openRc, 0);
    EXPECT_EQ(dir.read("ERRPAGE.LOG"), "Bad page id (File,Page) ==>  2,  6\nBad page id (File,Page) ==>  2,  5\n");
}

// In a database whose pages carry checks, a page whose check fails is
// damaged like one that is no page at all: with a single bit changed in the
// middle of its records (its stamps and header as they were), it goes to the
// bad-page list too.
TEST_F(JnRecover, APageWhoseCheckFailsIsABadPage) {
    JnTestDbCfg cfg;
    cfg.checks = 1;
    {
        JnTestDb db(dir.path(), true, cfg);
        ASSERT_EQ(db.openRc, 0);
        for (std::uint32_t pno : {5u, 6u}) {
            unsigned char* pg = nullptr;
            ASSERT_EQ(pageGet(db.act(), JnTestDb::kFno, pno, &pg, PG_READ), 0);
            pgSetSerial(pg, PGO_JSTAMP, Serial{0xFFFFFF00u, 0});
            ASSERT_EQ(pageUnpin(db.act(), pg), 0);
        }
        db.begin(1);
        ASSERT_EQ(db.allocPage(5, kOwner), 0);
        ASSERT_EQ(db.allocPage(6, kOwner), 0);
        ASSERT_EQ(jnCommit(db.act()), 0);
        db.close();
    }
    for (std::uint32_t pno : {5u, 6u}) {
        std::string pg = pageBytes(dir.file("d.db"), pno);
        ASSERT_EQ(pg.size(), 4096u);
        ASSERT_TRUE(pgCheckOk(reinterpret_cast<const unsigned char*>(pg.data())));
        pg[2000] = static_cast<char>(pg[2000] ^ 0x10);
        poke(dir.file("d.db"), pno * 4096 + 2000, pg.substr(2000, 1));
    }
    {
        JnTestDb strict(dir.path(), false, JnTestDbCfg{.checks = 1});
        EXPECT_EQ(strict.openRc, ERR_REC_BAD_PG);
    }
    cfg.forcs = 1;
    JnTestDb db(dir.path(), false, cfg);
    EXPECT_EQ(db.openRc, 0);
    EXPECT_EQ(dir.read("ERRPAGE.LOG"), "Bad page id (File,Page) ==>  2,  6\nBad page id (File,Page) ==>  2,  5\n");
}

// A new page of a transaction that never ended, written early and damaged by
// the crash: the redo of its allocation makes it anew and the undo frees it,
// so the start goes on. Had the transaction committed, the page would be
// listed as damaged (the case above).
TEST_F(JnRecover, ADamagedPageOfAnUnfinishedAllocationDoesNotStopTheStart) {
    {
        JnTestDb db(dir.path(), true);
        ASSERT_EQ(db.openRc, 0);
        // No image of the page ahead of its allocation (its stamp lies ahead
        // of the journal's last status), as for a page new to the database.
        unsigned char* pg = nullptr;
        ASSERT_EQ(pageGet(db.act(), JnTestDb::kFno, 5, &pg, PG_READ), 0);
        pgSetSerial(pg, PGO_JSTAMP, Serial{0xFFFFFF00u, 0});
        ASSERT_EQ(pageUnpin(db.act(), pg), 0);
        db.begin(1);
        ASSERT_EQ(db.allocPage(5, kOwner), 0);
        ASSERT_EQ(db.insert(5, "never committed"), 0);
        ASSERT_EQ(bufFlushDirty(db.act(), 0), 0);
        db.close();
    }
    poke(dir.file("d.db"), 5 * 4096, std::string(512, '\x5A'));
    JnTestDb db(dir.path(), false);
    EXPECT_EQ(db.openRc, 0);
    EXPECT_EQ(dir.read("ERRPAGE.LOG"), "");
    std::vector<std::string> got;
    db.readPage(5, &got);
    EXPECT_TRUE(got.empty());
}

TEST_F(JnRecover, ARecordCutByTheCrashIsNeitherRedoneNorKept) {
    JournalAddress cutAt = 0;
    {
        JnTestDb db(dir.path(), true);
        ASSERT_EQ(db.openRc, 0);
        db.begin(1);
        ASSERT_EQ(db.allocPage(1, kOwner), 0);
        ASSERT_EQ(db.insert(1, "first"), 0);
        ASSERT_EQ(jnCommit(db.act()), 0);
        tran* t = db.begin(2);
        ASSERT_EQ(db.allocPage(2, kOwner), 0);
        ASSERT_EQ(db.insert(2, std::string(1500, 'R')), 0);   // spans four blocks
        cutAt = db.jc()->tx[t->slot].lastB;
        ASSERT_NE(cutAt, db.jc()->cur);
        // Only the record's first block reaches the file.
        ASSERT_EQ(jnFlushBlocks(db.act(), cutAt, 0), 0);
        db.close();
    }
    {
        JnTestDb db(dir.path(), false);
        ASSERT_EQ(db.openRc, 0);
        EXPECT_EQ(db.undone, 1);
        EXPECT_EQ(recs(db, 1), std::vector<std::string>{"first"});
        std::vector<std::string> r;
        EXPECT_EQ(db.readPage(2, &r), 0);
        EXPECT_TRUE(r.empty());
        db.close();   // and a crash right after the start
    }
    JnTestDb db(dir.path(), false);
    ASSERT_EQ(db.openRc, 0);
    EXPECT_EQ(db.undone, 0);
    EXPECT_EQ(recs(db, 1), std::vector<std::string>{"first"});
}
