/*
 * Exercises file objects through the engine's requests, with real files in a temporary directory.
 * The fixture configures that directory for engine-made files and switches user file objects on,
 * and its helpers fill the request block and read the answer back from it. The tests follow a
 * value from its name through writing, reading, sharing, linking and renaming to its removal.
 * Deletions are only queued by a drop, so tests call tranRunDeferred to play the end of a
 * transaction: a last argument of 1 carries them out, 0 forgets them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "eng/blob/bbfx_test.h"
#include "eng/sm/sm.h"
#include "eng/tran/tranx.h"

namespace {

class FileObj : public BlobDb {
protected:
    void SetUp() override {
        BlobDb::SetUp();
        dir = ps.dir().file("fo");
        ::mkdir(dir.c_str(), 0700);
        // File names are appended directly to the configured directory, so it has to end in a
        // separator.
        setDir(dir + "/");
        act()->dbm->usrFo = 1;
    }
    void TearDown() override {
        // Forgets the deletions a test left queued before the base fixture is taken down.
        tranRunDeferred(act(), act()->tr, nullptr, 0);
        BlobDb::TearDown();
    }
    // Replaces the configured directory; an empty string leaves none. The array is zeroed first so
    // that nothing of a longer earlier path remains behind a shorter one, and d must fit in it
    // with its NUL.
    void setDir(const std::string& d) {
        std::memset(act()->dbm->foDir, 0, sizeof act()->dbm->foDir);
        std::memcpy(act()->dbm->foDir, d.data(), d.size());
        act()->dbm->foDirLen = static_cast<std::uint8_t>(d.size());
    }
    static bool exists(const std::string& p) {
        struct stat st{};
        return ::stat(p.c_str(), &st) == 0;
    }
    std::string writeFile(const std::string& name, const std::string& text) {
        std::string p = ps.dir().file(name);
        std::ofstream(p) << text;
        return p;
    }
    // Request 49 with the file-object flag, in pieces.
    BlobId putFo(const std::vector<unsigned char>& v, std::size_t piece, int* rcOut = nullptr) {
        BlobId id{};
        std::int32_t putId = 0;
        std::size_t at = 0;
        int rc = 0;
        do {
            std::size_t k = std::min(piece, v.size() - at);
            // The answer comes back in the same block, so the id and the put's number are carried
            // over and set again for each piece.
            rb()->oidRec = id;
            rb()->iWord1 = BB_PIECE_FILE | (at == 0 ? BB_PIECE_FIRST : BB_PIECE_NEXT) | (at + k == v.size() ? BB_PIECE_LAST : 0);
            rb()->iWord2 = putId;
            rb()->pRec = const_cast<unsigned char*>(v.data() + at);
            rb()->szRec = static_cast<std::int32_t>(k);
            rc = req(RQ_BLOB_PUT);
            id = rb()->oidRec;
            putId = rb()->iWord2;
            at += k;
        } while (rc < 100 && at < v.size());
        if (rcOut != nullptr) *rcOut = rc;
        if (rc < 100) {
            // The finished put is closed so that its value is kept; after a failure there is no
            // close.
            rb()->iWord1 = putId;
            rb()->iWord2 = BB_CLOSE_KEEP;
            EXPECT_EQ(req(RQ_BLOB_CLOSE), 0);
        }
        return id;
    }
    // Links the file at path; the size passed leaves out the NUL, unlike in rename.
    int link(const std::string& path, BlobId* id) {
        rb()->oidRec = OID{};
        rb()->iWord1 = BB_PIECE_LINK;
        rb()->iWord2 = 0;
        rb()->pRec = const_cast<char*>(path.data());
        rb()->szRec = static_cast<std::int32_t>(path.size());
        int rc = req(RQ_BLOB_PUT);
        *id = rb()->oidRec;
        return rc;
    }
    std::string name(const BlobId& id, int* rc) {
        char buf[80] = {};
        rb()->oidRec = id;
        rb()->iWord1 = BB_GET_NAME;
        rb()->iWord3 = 0;
        rb()->pRec = buf;
        rb()->szRec = sizeof buf;
        *rc = req(RQ_BLOB_GET);
        // The engine reports the length without the NUL in szUsed.
        return std::string(buf, static_cast<std::size_t>(rb()->szUsed));
    }
    // The old path travels in the column field and the new one in the record field, both with
    // their NUL counted.
    int rename(const std::string& from, const std::string& to) {
        rb()->pCol = const_cast<char*>(from.c_str());
        rb()->szCol = static_cast<std::int32_t>(from.size() + 1);
        rb()->pRec = const_cast<char*>(to.c_str());
        rb()->szRec = static_cast<std::int32_t>(to.size() + 1);
        return req(RQ_BLOB_RENAME_FO);
    }
    // Kept without the trailing separator that setDir is given.
    std::string dir;
};

TEST(FileObjName, CounterValuesInBase36) {
    struct Case {
        std::uint32_t v;
        // The digits run from 0 to 9 and then A to Z: 35 is the last single digit, 36 carries to
        // 10, and 1295, which is 36 * 36 - 1, fills two digits. The largest signed 32-bit value
        // still fits in six.
        const char* name;
    } cases[] = {{0, "/d/ZZ000000.FOB"}, {35, "/d/ZZ00000Z.FOB"}, {36, "/d/ZZ000010.FOB"},
                 {1295, "/d/ZZ0000ZZ.FOB"}, {2147483647u, "/d/ZZZIK0ZJ.FOB"}};
    for (const Case& c : cases) {
        char out[80];
        bbFoName(c.v, "/d/", out);
        EXPECT_STREQ(out, c.name);
    }
}

TEST_F(FileObj, AFileObjectIsWrittenReadAndDeletedOnlyAtCommit) {
    const auto v = pattern(10000, 3);
    BlobId id = putFo(v, 4096);
    ASSERT_EQ(id.ver, BB_FLAG | BB_FILE);
    const std::string path = dir + "/ZZ000000.FOB";
    ASSERT_TRUE(exists(path));
    int rc = 0;
    EXPECT_EQ(name(id, &rc), path);
    EXPECT_EQ(rc, 0);
    // Consecutive relative reads; the piece that reaches the end wraps to 0.
    std::int32_t ctl = 0, avail = 0;
    std::vector<unsigned char> a, b, c;
    // Option 2 counts the offset from the block's position, so the same call with offset 0
    // continues where the last one stopped.
    ASSERT_EQ(get(id, 2, 0, 6000, &ctl, &a, &avail), 0);
    EXPECT_EQ(avail, 10000);
    ASSERT_EQ(get(id, 2, 0, 6000, &ctl, &b, &avail), 0);
    EXPECT_EQ(avail, 4000);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_TRUE(a == v);
    ASSERT_EQ(get(id, 2, 0, 10, &ctl, &c), 0);
    EXPECT_EQ(c[0], v[0]);
    // Option 1 counts from the start: reading exactly at the end gives no bytes, and one byte
    // further is an error.
    EXPECT_EQ(get(id, 1, 10000, 10, &ctl, &c, &avail), 0);
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(get(id, 1, 10001, 10, &ctl, &c), ERR_BLOB_INV_POS);
    rb()->iWord1 = ctl;
    rb()->iWord2 = BB_CLOSE_READ;
    ASSERT_EQ(req(RQ_BLOB_CLOSE), 0);
    // The next name skips a file that is there already.
    std::ofstream(dir + "/ZZ000002.FOB") << "x";
    BlobId second = putFo(pattern(10), 10);
    // Counter value 2 is taken by the file written above, so this object gets 3.
    BlobId third = putFo(pattern(10), 10);
    EXPECT_EQ(name(second, &rc), dir + "/ZZ000001.FOB");
    EXPECT_EQ(name(third, &rc), dir + "/ZZ000003.FOB");
    // Shared: the first drop keeps the file, the last queues it for the commit.
    ASSERT_EQ(simple(RQ_BLOB_ADDREF, id), 0);
    ASSERT_EQ(simple(RQ_BLOB_DELETE, id), 0);
    EXPECT_EQ(name(id, &rc), path);
    ASSERT_EQ(simple(RQ_BLOB_DELETE, id), 0);
    EXPECT_TRUE(exists(path));
    name(id, &rc);
    EXPECT_EQ(rc, ERR_INV_REC_ID);
    // A roll-back forgets the deletion; a commit performs it.
    ASSERT_EQ(simple(RQ_BLOB_DELETE, second), 0);
    // The mark is set after the deletion of second is queued, so rolling back to it forgets only
    // that of third. The commit then removes the first two files and leaves ZZ000003.FOB in place.
    tran* t = act()->tr;
    DeferredDeletion* mark = t->deferred;
    ASSERT_EQ(simple(RQ_BLOB_DELETE, third), 0);
    ASSERT_EQ(tranRunDeferred(act(), t, mark, 0), 0);
    EXPECT_TRUE(exists(dir + "/ZZ000003.FOB"));
    ASSERT_EQ(tranRunDeferred(act(), t, nullptr, 1), 0);
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(dir + "/ZZ000001.FOB"));
    EXPECT_TRUE(exists(dir + "/ZZ000003.FOB"));
}

TEST_F(FileObj, AFileWhoseRowWasRolledBackGoesAtTheEnd) {
    BlobId kept = putFo(pattern(100), 100);
    BlobId undone = putFo(pattern(100), 100);
    // What an undo of the insert leaves: no row.
    unsigned char* page = nullptr;
    unsigned char* slot = nullptr;
    const unsigned char* hdr = nullptr;
    unsigned char* base = nullptr;
    // The row is found with the value's page, file and slot but version 0, and is then deleted
    // directly, without going through a drop.
    ASSERT_EQ(smGetRec(act(), OID{undone.pno, undone.fno, undone.slo, 0}, BB_FO_TABLE, 2, nullptr, nullptr, &page,
                       &slot, &hdr, &base),
              0);
    ASSERT_EQ(smDelRec(act(), page, slot, 0), 0);
    ASSERT_EQ(pageUnpin(act(), page), 0);
    const RB before = *rb();
    // Releasing the transaction's blob state compares its created files with their rows: the first
    // still has one, the second does not. The request's status must come out unchanged although a
    // look-up failed on the way.
    ASSERT_EQ(bbReleaseTxn(act(), act()->tr), 0);
    EXPECT_EQ(rb()->status, before.status);
    EXPECT_TRUE(exists(dir + "/ZZ000000.FOB"));
    EXPECT_FALSE(exists(dir + "/ZZ000001.FOB"));
    (void)kept;
}

TEST_F(FileObj, WithoutADirectoryNothingIsMade) {
    setDir("");
    int rc = 0;
    putFo(pattern(10), 10, &rc);
    EXPECT_EQ(rc, ERR_NO_CFG_FODIR);
    EXPECT_STREQ(rb()->msgText, "should set DB_FODIR value in qvconfig.ini");
    EXPECT_FALSE(exists(dir + "/ZZ000000.FOB"));
}

TEST_F(FileObj, LinkingUserFiles) {
    const std::string p = writeFile("user.txt", "hello user");
    BlobId a{}, b{};
    ASSERT_EQ(link(p, &a), 0);
    ASSERT_EQ(link(p, &b), 0);
    // A second link to the same path finds the existing row and adds a reference instead of making
    // another object.
    EXPECT_TRUE(oidEqual(a, b));
    int rc = 0;
    EXPECT_EQ(name(a, &rc), p);
    std::int32_t ctl = 0;
    std::vector<unsigned char> out;
    // Offset 6 of the ten bytes leaves four, so a cap of 100 returns just "user".
    ASSERT_EQ(get(a, 1, 6, 100, &ctl, &out), 0);
    EXPECT_EQ(std::string(out.begin(), out.end()), "user");
    // Two references: two drops; the user's file stays.
    ASSERT_EQ(simple(RQ_BLOB_DELETE, a), 0);
    ASSERT_EQ(simple(RQ_BLOB_DELETE, a), 0);
    ASSERT_EQ(tranRunDeferred(act(), act()->tr, nullptr, 1), 0);
    EXPECT_TRUE(exists(p));
    struct Case {
        std::string path;
        int rc;
    } cases[] = {
        {"user.txt", ERR_FO_INV_PATH},
        {dir + "/", ERR_FILENAME_END_WITH_SLASH},
        {dir, ERR_FO_IS_DIR},
        {"/" + std::string(79, 'a'), ERR_FO_NAME_TOO_LONG},
        {ps.dir().file("missing.txt"), ERR_USERFL_NOT_EXIST},
    };
    for (const Case& c : cases) {
        BlobId id{};
        // Each path fails a different check. The slash is tested before the file is looked at, so
        // the directory with a trailing slash and the one without give different codes, and a
        // slash plus 79 letters is one character too long.
        EXPECT_EQ(link(c.path, &id), c.rc) << c.path;
        EXPECT_TRUE(oidIsNull(id));
    }
    // While loading, a missing file is linked with a warning.
    act()->con->loadOpt = 1;
    BlobId id{};
    EXPECT_EQ(link(ps.dir().file("later.txt"), &id), 0);
    EXPECT_EQ(act()->deferred, ERR_FO_NOT_EXIST_WHEN_LOAD);
    EXPECT_TRUE(bbIdValid(id));
    act()->deferred = 0;
    act()->dbm->usrFo = 0;
    // With user file objects off, even a path that links fine otherwise is refused.
    EXPECT_EQ(link(p, &id), ERR_USR_FO_OFF);
}

TEST_F(FileObj, RenamingUserFileObjects) {
    const std::string p = writeFile("a.txt", "a"), q = writeFile("b.txt", "b"), r = writeFile("c.txt", "c");
    BlobId a{}, c{};
    int rc = 0;
    ASSERT_EQ(link(p, &a), 0);
    ASSERT_EQ(link(r, &c), 0);
    EXPECT_EQ(rename(ps.dir().file("none.txt"), q), ERR_FO_NOT_FOUND);
    EXPECT_STREQ(rb()->msgText, ps.dir().file("none.txt").c_str());
    EXPECT_EQ(rename(p, ps.dir().file("none.txt")), ERR_USERFL_NOT_EXIST);
    EXPECT_EQ(rename(p, dir), ERR_FO_IS_DIR);
    // The file at r is already named by the object c, and two rows may not share a path.
    EXPECT_EQ(rename(p, r), ERR_FO_TARGET_EXIST);
    EXPECT_EQ(name(a, &rc), p);
    EXPECT_EQ(rename(p, "/" + std::string(80, 'x')), ERR_FO_NAME_TOO_LONG);
    ASSERT_EQ(rename(p, q), 0);
    EXPECT_EQ(name(a, &rc), q);
    BlobId again{};
    ASSERT_EQ(link(q, &again), 0);
    // Linking the new path finds the renamed row, so the index follows the rename.
    EXPECT_TRUE(oidEqual(again, a));
    // An engine-made file object is never pointed at another file.
    BlobId made = putFo(pattern(5), 5);
    EXPECT_EQ(rename(dir + "/ZZ000000.FOB", r), ERR_FO_INV_PATH);
    EXPECT_EQ(name(made, &rc), dir + "/ZZ000000.FOB");
    act()->dbm->usrFo = 0;
    EXPECT_EQ(rename(q, p), ERR_USR_FO_OFF);
}

// The file-object directory moves: an engine-made object follows its file
// to the same name directly inside the directory now configured, whether or
// not user file objects are on; any other target stays refused, since the
// last drop deletes the file the row names.
TEST_F(FileObj, EngineMadeObjectsFollowTheirDirectory) {
    BlobId made = putFo(pattern(5), 5);
    int rc = 0;
    const std::string old = dir + "/ZZ000000.FOB";
    ASSERT_EQ(name(made, &rc), old);
    const std::string moved = ps.dir().file("Moved");
    ASSERT_EQ(::mkdir(moved.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((moved + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(std::rename(old.c_str(), (moved + "/ZZ000000.FOB").c_str()), 0);
    const std::string other = writeFile("Moved/ZZ000001.FOB", "x"), deeper = writeFile("Moved/sub/ZZ000000.FOB", "x"),
                      user = writeFile("user.txt", "u"), lower = writeFile("Moved/zz000000.fob", "x");
    setDir(moved + "/");
    act()->dbm->usrFo = 0;
    // Each target breaks one condition: another engine-made name, the right name one directory too
    // deep, a name that is not engine-made, and the right name in lower case. The object keeps its
    // old path after every refusal.
    for (const std::string& refused : {other, deeper, user, lower}) {
        EXPECT_EQ(rename(old, refused), ERR_FO_INV_PATH) << refused;
        EXPECT_EQ(name(made, &rc), old);
    }
    ASSERT_EQ(rename(old, moved + "/ZZ000000.FOB"), 0);
    EXPECT_EQ(name(made, &rc), moved + "/ZZ000000.FOB");
    // Its last drop deletes the file where it is now, at the commit.
    ASSERT_EQ(simple(RQ_BLOB_DELETE, made), 0);
    ASSERT_EQ(tranRunDeferred(act(), act()->tr, nullptr, 1), 0);
    EXPECT_FALSE(exists(moved + "/ZZ000000.FOB"));
    EXPECT_TRUE(exists(other));
}

}  // namespace
