/*
 * Exercises the list of damaged pages at its limit, the text and order of the error log, and an
 * undo with nothing to do. The tests share a fixture that supplies the journal control and a
 * configuration directory, and empties the lists after each test.
 */
#include "eng/jn/jnbadpg.h"

#include <gtest/gtest.h>

#include "eng/jn/jnpass.h"
#include "eng/jn/jnrdfx.h"
#include "ut/src/uterrno.h"

namespace {

class JnBadPages : public JnReadFixture {
protected:
    // The nodes are freed first, while the base fixture's journal control still exists.
    void TearDown() override {
        jnBadPageClear(jc);
        JnReadFixture::TearDown();
    }
    TuWinDirScope win;
};

}  // namespace

TEST_F(JnBadPages, HoldsAHundredNewestFirstAndRefusesMore) {
    for (std::uint32_t p = 1; p <= JN_MAX_BAD_PAGES; ++p) ASSERT_EQ(jnBadPageAdd(jc, 2, p), 0) << p;
    // The list is full here, so this also shows that the duplicate check comes before the limit.
    EXPECT_EQ(jnBadPageAdd(jc, 2, 1), 0);   // listed already: not twice
    EXPECT_EQ(jc->nBadPages, JN_MAX_BAD_PAGES);
    EXPECT_EQ(jnBadPageAdd(jc, 3, 1), ERR_BAD_PG_EXC);
    EXPECT_FALSE(jnBadPageFind(jc, 3, 1));
    jnBadPageRemove(jc, 2, 50);
    EXPECT_FALSE(jnBadPageFind(jc, 2, 50));
    EXPECT_TRUE(jnBadPageFind(jc, 2, 51));
    EXPECT_EQ(jc->nBadPages, JN_MAX_BAD_PAGES - 1);
    jnBadPageClear(jc);
    EXPECT_EQ(jc->nBadPages, 0);
}

TEST_F(JnBadPages, ErrorLogListsTheNewestFirst) {
    win.dir().write("qvconfig.ini", "[JNT]\nDB_DBDIR = " + dir.path() + "\n");
    std::memcpy(dbm->name, "JNT", 3);
    dbm->nameLen = 3;
    ASSERT_EQ(jnBadPageAdd(jc, 2, 7), 0);
    ASSERT_EQ(jnBadPageAdd(jc, 0, 123), 0);
    ASSERT_EQ(jnWriteErrPageLog(&act), 0);
    EXPECT_EQ(dir.read("ERRPAGE.LOG"), "Bad page id (File,Page) ==>  0,123\nBad page id (File,Page) ==>  2,  7\n");

    // The directory does not exist, so creating the log fails.
    win.dir().write("qvconfig.ini", "[JNT]\nDB_DBDIR = " + dir.path() + "/missing\n");
    EXPECT_EQ(jnWriteErrPageLog(&act), ERR_FL_CREATE);
}

TEST_F(JnBadPages, AnUndoWhoseStopIsItsStartDoesNothing) {
    JournalAddress a = pushBlock(blockImage(std::vector<unsigned char>(8, 0xEE)));   // no record at all
    EXPECT_EQ(jnUndoChain(&act, a, 16, a, 16, Serial{0xFFFFFFFFu, 0xFFFFFFFFu}), 0);
}
