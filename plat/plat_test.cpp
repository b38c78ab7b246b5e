/*
 * Exercises the platform layer on real files and environment variables: the Windows directory
 * look-up, the message box, file access by offset, and the replaceable table of file operations.
 * Variables, the message hook and the file table belong to the whole process, so the tests that
 * change them unset or put them back before they end. The two hooks get no context argument, so
 * they report through globals that the test reads afterwards.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/plenv.h"
#include "plat/plfile.h"
#include "plat/plmsgbox.h"
#include "plat/plwindir.h"
#include "testutil/tutempdir.h"

TEST(PlWinDir, FollowsQvWinDirAndCreatesIt) {
    TuTempDir base;
    std::string want = base.path() + "/sub/win";
    ::setenv("QV_WINDIR", (want + "/").c_str(), 1);
    EXPECT_EQ(plWinDir(), want);
    EXPECT_TRUE(plIsDirectory(want.c_str()));
    EXPECT_EQ(plSystemDir(), want + "/system32");
    EXPECT_TRUE(plIsDirectory((want + "/system32").c_str()));

    char buf[8];
    std::size_t n = plWinDirInto(buf, sizeof buf);
    // Eight bytes hold seven characters and the terminator, so the longer path is cut and the
    // count is what was copied.
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(std::string(buf), (want + "/").substr(0, 7));
    ::unsetenv("QV_WINDIR");
}

TEST(PlWinDir, FallsBackToXdgConfigHome) {
    TuTempDir base;
    ::unsetenv("QV_WINDIR");
    ::setenv("XDG_CONFIG_HOME", base.path().c_str(), 1);
    EXPECT_EQ(plWinDir(), base.path() + "/tessarin");
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(PlEnv, TellsUnsetFromEmpty) {
    ::unsetenv("TESSARIN_PLENV_TEST");
    EXPECT_FALSE(plHasEnv("TESSARIN_PLENV_TEST"));
    ::setenv("TESSARIN_PLENV_TEST", "", 1);
    EXPECT_TRUE(plHasEnv("TESSARIN_PLENV_TEST"));
    EXPECT_EQ(plGetEnv("TESSARIN_PLENV_TEST"), "");
    ::unsetenv("TESSARIN_PLENV_TEST");
}

namespace {
std::string g_seen;
int answerYes(const char* text, const char* caption, unsigned) {
    g_seen = std::string(caption) + "|" + text;
    return PL_IDYES;
}
}  // namespace

TEST(PlMsgBox, DefaultCancelsAndHookAnswers) {
    // With no hook set the answer is cancel, even for a yes/no box.
    EXPECT_EQ(plMessageBox("text", "caption", PL_MB_YESNO), PL_IDCANCEL);
    PlMessageBoxHook old = plSetMessageBoxHook(answerYes);
    EXPECT_EQ(plMessageBox("Can't Load", "API Error", PL_MB_OK), PL_IDYES);
    EXPECT_EQ(g_seen, "API Error|Can't Load");
    plSetMessageBoxHook(old);
    EXPECT_EQ(plMessageBox("x", "y", PL_MB_OK), PL_IDCANCEL);
}

TEST(PlFile, WritesAndReadsPastFourGigabytes) {
    TuTempDir dir;
    std::string path = dir.file("big.db");
    PlFile f;
    ASSERT_EQ(plFileOpen(path.c_str(), PL_OPEN_RW | PL_OPEN_CREATE, &f), 0);
    // This is 5368709243; an offset cut to 32 bits would land at 1073741947, and the size check
    // below would catch it.
    const std::int64_t far = (std::int64_t{5} << 30) + 123;  // sparse: no real space used
    ASSERT_EQ(plFileWrite(f, "abcd", 4, far), 0);
    std::int64_t size = 0;
    ASSERT_EQ(plFileSize(f, &size), 0);
    EXPECT_EQ(size, far + 4);
    char got[4] = {};
    ASSERT_EQ(plFileRead(f, got, 4, far), 0);
    EXPECT_EQ(std::memcmp(got, "abcd", 4), 0);

    // A read over the end: done tells how much there was; without it, EIO.
    char tail[8];
    // The 99 shows that the call really sets the count: from far + 2 only "cd" is left, so 2.
    std::size_t done = 99;
    EXPECT_EQ(plFileRead(f, tail, 8, far + 2, &done), 0);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(plFileRead(f, tail, 8, far + 2), EIO);

    EXPECT_EQ(plFileSync(f), 0);
    EXPECT_EQ(plFileTruncate(f, 10), 0);
    ASSERT_EQ(plFileSize(f, &size), 0);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(plFileClose(f), 0);

    EXPECT_EQ(plFileRename(path.c_str(), dir.file("moved.db").c_str()), 0);
    EXPECT_FALSE(plFileExists(path.c_str()));
    EXPECT_EQ(plFileRemove(dir.file("moved.db").c_str()), 0);
    EXPECT_EQ(plFileRemove(dir.file("moved.db").c_str()), ENOENT);
}

TEST(PlFile, OpenModesReportErrno) {
    TuTempDir dir;
    std::string path = dir.file("x");
    PlFile f;
    EXPECT_EQ(plFileOpen(path.c_str(), PL_OPEN_READ, &f), ENOENT);
    // A failed open must still set the handle, so callers can test it.
    EXPECT_EQ(f, PL_NO_FILE);
    ASSERT_EQ(plFileOpen(path.c_str(), PL_OPEN_RW | PL_OPEN_CREATE | PL_OPEN_EXCL, &f), 0);
    plFileClose(f);
    EXPECT_EQ(plFileOpen(path.c_str(), PL_OPEN_RW | PL_OPEN_CREATE | PL_OPEN_EXCL, &f), EEXIST);
}

namespace {
int g_syncs = 0;
int countingSync(PlFile f) {
    ++g_syncs;
    // Goes to the system table directly, because plFileSync would come back here through the
    // replaced table.
    return plSystemFileOps()->sync(f);
}
}  // namespace

TEST(PlFile, OpsTableCanBeReplaced) {
    PlFileOps ops = *plSystemFileOps();
    ops.sync = countingSync;
    const PlFileOps* old = plSetFileOps(&ops);
    TuTempDir dir;
    PlFile f;
    ASSERT_EQ(plFileOpen(dir.file("s").c_str(), PL_OPEN_RW | PL_OPEN_CREATE, &f), 0);
    plFileSync(f);
    plFileSync(f);
    plFileClose(f);
    // The table is a local of this test, so the old one must be back before it goes out of scope.
    plSetFileOps(old);
    EXPECT_EQ(g_syncs, 2);
    EXPECT_EQ(plFileOps(), plSystemFileOps());
}
