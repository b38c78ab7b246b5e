// The start guard on a database's files, between processes on the real
// engine: two Windows directories whose sections name one DB_DBDIR. While
// one process runs the database, a start from the other answers 903 and
// takes nothing from it; the first one's commits are all there afterwards.
// When the first process is killed the guard goes with it, and the next
// start recovers the database.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli/include/qvapi.h"
#include "cli/net/netmul.h"
#include "plat/plmsgbox.h"
#include "testutil/tusql.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kDb = "GUARD";

int quietBox(const char*, const char*, unsigned) { return PL_IDOK; }

const std::string kSizes = "DB_DBFSZ = 25\nDB_JNLSZ = 100\nDB_NBUFS = 20\nDB_NJNLB = 16\nDB_NTRAN = 4\n";

class StartGuard : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = plSetMessageBoxHook(quietBox);
        netmulSetEngineLibrary(QVSQLR32_PATH);
        const std::string section = std::string("[") + kDb + "]\nDB_DBDIR = " + data_.path() + "\n" + kSizes;
        winA_.write("qvconfig.ini", section);
        // The other directory has the same section, and a second section
        // of another name over the very same files.
        winB_.write("qvconfig.ini", section + "[OTHER]\nDB_DBDIR = " + data_.path() + "\nDB_DBFIL = " + kDb +
                                        ".DB\nDB_BBFIL = " + kDb + ".BB\n" + kSizes);
        useWinDir(winA_);
        ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
        ASSERT_TRUE(tusql::createWithTable(env, kDb));
    }
    void TearDown() override {
        SQLFreeEnv(env);
        netmulSetEngineLibrary(nullptr);
        plSetMessageBoxHook(old_);
        ::unsetenv("QV_WINDIR");
    }
    static void useWinDir(const TuTempDir& d) { ::setenv("QV_WINDIR", d.path().c_str(), 1); }

    // A process of its own that starts the database from the first
    // directory, commits rows (say "committed n" through the pipe after each
    // batch), and ends when the parent says so with a logout that shuts the
    // database down; it never returns.
    [[noreturn]] void runFirst(int toParent, int fromParent) {
        useWinDir(winA_);
        HENV e = SQL_NULL_HENV;
        HDBC c = SQL_NULL_HDBC;
        if (SQLAllocEnv(&e) != SQL_SUCCESS || SQLAllocConnect(e, &c) != SQL_SUCCESS || tusql::connect(c, kDb) != SQL_SUCCESS)
            _exit(1);
        char word = 0;
        for (int batch = 0;; ++batch) {
            if (!tusql::insertRows(c, batch * 100, 100, "kept")) _exit(2);
            const char done = 'c';
            if (write(toParent, &done, 1) != 1) _exit(3);
            if (read(fromParent, &word, 1) != 1 || word == 'q') break;
        }
        _exit(SQLDisconnect(c) == SQL_SUCCESS ? 0 : 4);
    }

    // A start from the second directory through section; the native code
    // of its failure, 0 when it connected (and disconnected again).
    int startFromSecond(const char* section, long* rows = nullptr) {
        useWinDir(winB_);
        HDBC b = SQL_NULL_HDBC;
        EXPECT_EQ(SQLAllocConnect(env, &b), SQL_SUCCESS);
        int code = 0;
        if (tusql::connect(b, section) != SQL_SUCCESS) {
            code = tusql::native(b);
        } else {
            if (rows != nullptr) *rows = tusql::count(b, "SELECT COUNT(*) FROM T WHERE TAG = 'kept'");
            EXPECT_TRUE(tusql::exec(b, "CHECK DATABASE"));
            EXPECT_EQ(SQLDisconnect(b), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLFreeConnect(b), SQL_SUCCESS);
        useWinDir(winA_);
        return code;
    }

    TuTempDir data_, winA_, winB_;
    HENV env = SQL_NULL_HENV;
    PlMessageBoxHook old_ = nullptr;
};

TEST_F(StartGuard, ASecondProcessIsRefusedAndTheFirstKeepsItsCommits) {
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "first process killed" : "first process logs out");
        int up[2], down[2];
        ASSERT_EQ(pipe(up), 0);
        ASSERT_EQ(pipe(down), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(up[0]);
            close(down[1]);
            runFirst(up[1], down[0]);
        }
        close(up[1]);
        close(down[0]);
        char word = 0;
        ASSERT_EQ(read(up[0], &word, 1), 1);
        // Both sections over the running files are refused, between the
        // first process's commits.
        EXPECT_EQ(startFromSecond(kDb), ERR_ENG_START);
        const char more = 'm';
        ASSERT_EQ(write(down[1], &more, 1), 1);
        ASSERT_EQ(read(up[0], &word, 1), 1);
        EXPECT_EQ(startFromSecond("OTHER"), ERR_ENG_START);
        ASSERT_EQ(write(down[1], &more, 1), 1);
        ASSERT_EQ(read(up[0], &word, 1), 1);
        int status = 0;
        if (kill) {
            ::kill(child, SIGKILL);
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status));
        } else {
            const char quit = 'q';
            ASSERT_EQ(write(down[1], &quit, 1), 1);
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        close(up[0]);
        close(down[1]);
        // Three batches of 100 rows were committed; the next start (a
        // recovery after the kill) finds every one of them.
        long rows = -1;
        EXPECT_EQ(startFromSecond(kDb, &rows), 0);
        EXPECT_EQ(rows, 300);
        // The next round starts with an empty table.
        useWinDir(winA_);
        HDBC c = SQL_NULL_HDBC;
        ASSERT_EQ(SQLAllocConnect(env, &c), SQL_SUCCESS);
        ASSERT_EQ(tusql::connect(c, kDb), SQL_SUCCESS);
        EXPECT_TRUE(tusql::exec(c, "DELETE FROM T"));
        EXPECT_EQ(SQLDisconnect(c), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeConnect(c), SQL_SUCCESS);
    }
}

}  // namespace
