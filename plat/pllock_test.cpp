/*
 * Tries the lock within one process, across fork and after its holder is killed; the children
 * report by exit code or pipe.
 */
#include "plat/pllock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testutil/tutempdir.h"

namespace {

TEST(LockFile, OneHolderAtATime) {
    TuTempDir dir;
    std::string path = dir.file("db.lck");
    EXPECT_FALSE(plLockHeld(path.c_str()));
    int fd = -1;
    ASSERT_EQ(plLockTake(path.c_str(), &fd), 0);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(plLockHeld(path.c_str()));
    // A second handle, even of the same process, is refused.
    int again = -1;
    EXPECT_EQ(plLockTake(path.c_str(), &again), PL_LOCK_BUSY);
    EXPECT_EQ(again, -1);
    plLockRelease(fd);
    EXPECT_FALSE(plLockHeld(path.c_str()));
    ASSERT_EQ(plLockTake(path.c_str(), &again), 0);
    plLockRelease(again);
}

TEST(LockFile, OtherProcessSeesItAndADeadHolderFreesIt) {
    TuTempDir dir;
    std::string path = dir.file("db.lck");
    int fd = -1;
    ASSERT_EQ(plLockTake(path.c_str(), &fd), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child inherits fd, but plLockTake opens the file anew, and flock treats that as a
        // separate holder.
        int f = -1;
        _exit(plLockTake(path.c_str(), &f) == PL_LOCK_BUSY ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    plLockRelease(fd);

    // A holder killed without releasing leaves the lock free.
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int f = -1;
        char ok = plLockTake(path.c_str(), &f) == 0 ? 'y' : 'n';
        if (write(pipeFd[1], &ok, 1) != 1) _exit(2);
        pause();
        _exit(0);
    }
    char got = 0;
    // Blocks until the child has tried the lock, so the check below cannot run too early.
    ASSERT_EQ(read(pipeFd[0], &got, 1), 1);
    EXPECT_EQ(got, 'y');
    EXPECT_TRUE(plLockHeld(path.c_str()));
    kill(child, SIGKILL);
    // Waiting ensures that the child is gone and its descriptors are closed before the lock is
    // probed.
    waitpid(child, &status, 0);
    EXPECT_FALSE(plLockHeld(path.c_str()));
    close(pipeFd[0]);
    close(pipeFd[1]);
}

TEST(LockFile, BadPathIsAnError) {
    // Starts at 5 so that the -1 below must have been stored by the failed call.
    int fd = 5;
    // Above 0 means an errno value, as opposed to PL_LOCK_BUSY, which is -1.
    EXPECT_GT(plLockTake("", &fd), 0);
    EXPECT_EQ(fd, -1);
    EXPECT_GT(plLockTake("/nonexistent-dir-xyz/a.lck", &fd), 0);
    plLockRelease(-1);
}

}  // namespace
