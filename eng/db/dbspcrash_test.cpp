// New pages across statement savepoints and crashes: every insert is a
// statement of its own (the SQL engine brackets each with the internal
// savepoint), rows are large enough that a new page comes every second
// row, and transactions set user savepoints and roll back to them, commit,
// abort or stay open. Killed at points drawn over its writes and syncs, the
// restart holds exactly the rows of the acknowledged commits, less the
// rows their roll-backs took back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "eng/db/dbbkpfx_test.h"
#include "testutil/tucrash.h"
#include "testutil/tutempdir.h"

namespace {

constexpr int kTrans = 12;
constexpr int kRowsPerTran = 5;
constexpr int kText = 1500;   // two rows fill a page
constexpr int kSetSavepoint = 15;
constexpr int kRollbackSavepoint = 16;

void useDir(const TuCrashCtx& ctx) {
    ::setenv("QV_WINDIR", ctx.dir.c_str(), 1);
    FILE* f = std::fopen(ctx.file("qvconfig.ini").c_str(), "w");
    if (f == nullptr) return;
    std::fprintf(f,
                 "[BKP]\nDB_DBDIR = %s\nDB_DBFSZ = 200\nDB_JNLSZ = 200\nDB_NBUFS = 16\nDB_NJNLB = 16\n"
                 "DB_NTRAN = 4\n",
                 ctx.dir.c_str());
    std::fclose(f);
}

// What transaction t does: ends 'C' (commit), 'A' (abort) or 'O' (left
// open, the last one); its row r is taken back by a savepoint roll-back
// when taken(t, r).
char endOf(int t) { return t == kTrans - 1 ? 'O' : t % 5 == 3 ? 'A' : 'C'; }
bool taken(int t, int r) { return t % 3 == 1 && r >= 2 && r < 4; }
int keyOf(int t, int r) { return t * 100 + r; }

std::string setup(TuCrashCtx& ctx) {
    useDir(ctx);
    BkSession s;
    if (s.start(true) != 0) return bkFail(s, "create");
    if (s.createTable(3) != 0) return bkFail(s, "table");
    if (!bkSaveTable(ctx.file("table"), s)) return "table file";
    return s.call(RQ_SHUTDOWN) == 0 ? "" : bkFail(s, "shutdown");
}

int g_killAfter = -1;   // the workload dies right after this transaction ends

std::string workload(TuCrashCtx& ctx) {
    useDir(ctx);
    BkSession s;
    if (s.start(false) != 0) return bkFail(s, "start");
    if (!bkLoadTable(ctx.file("table"), s)) return "table file";
    for (int t = 0; t < kTrans; ++t) {
        std::int32_t sp = 0;
        for (int r = 0; r < kRowsPerTran; ++r) {
            if (taken(t, r) && r == 2) {
                if (s.call(kSetSavepoint, 0) != 0) return bkFail(s, "savepoint");
                sp = s.rb.iWord2;
            }
            if (s.insert(keyOf(t, r), kText) != 0) return bkFail(s, "insert");
            if (taken(t, r) && r == 3 && s.call(kRollbackSavepoint, sp) != 0) return bkFail(s, "roll back");
        }
        const char end = endOf(t);
        if (end == 'O') break;
        if (s.call(end == 'C' ? RQ_COMMIT : RQ_ABORT) != 0) return bkFail(s, "end");
        ctx.note(std::string(1, end) + " " + std::to_string(t));
        if (t == g_killAfter) ::raise(SIGKILL);
    }
    s.rb.act = nullptr;   // gone without a shutdown
    return "";
}

std::string check(TuCrashCtx& ctx) {
    useDir(ctx);
    BkSession s;
    if (s.start(false) != 0) return bkFail(s, "restart");
    if (!bkLoadTable(ctx.file("table"), s)) return "table file";
    std::set<int> acked;
    int lastEnded = -1;
    for (const std::string& n : ctx.notes) {
        if (n.size() < 3) continue;
        lastEnded = std::max(lastEnded, std::atoi(n.c_str() + 2));
        if (n[0] == 'C') acked.insert(std::atoi(n.c_str() + 2));
    }
    std::vector<std::int32_t> keys;
    if (s.readKeys(&keys) != ERR_NO_MORE_REC) return bkFail(s, "scan");
    std::set<int> got(keys.begin(), keys.end());
    if (got.size() != keys.size()) return "a row met twice";
    // A commit killed before it answered may or may not have happened, but
    // whole: its rows are all there or none is.
    const int maybe = lastEnded + 1;
    for (int t = 0; t < kTrans; ++t) {
        int present = 0, expected = 0;
        for (int r = 0; r < kRowsPerTran; ++r) {
            const bool kept = !taken(t, r);
            const bool there = got.count(keyOf(t, r)) != 0;
            if (!kept && there) return "row " + std::to_string(keyOf(t, r)) + " rolled back to a savepoint is there";
            expected += kept;
            present += there;
        }
        const bool committed = acked.count(t) != 0;
        std::string which;
        for (int r = 0; r < kRowsPerTran; ++r)
            if (got.count(keyOf(t, r)) != 0) which += " " + std::to_string(r);
        if (committed && present != expected) return "committed transaction " + std::to_string(t) + " has " +
                                                      std::to_string(present) + " of its rows:" + which;
        if (!committed && present != 0 && !(t == maybe && endOf(t) == 'C' && present == expected))
            return "transaction " + std::to_string(t) + " that did not commit left " + std::to_string(present) +
                   " rows:" + which;
    }
    // The recovered database takes new work.
    if (s.insert(99999, kText) != 0 || s.call(RQ_COMMIT) != 0) return bkFail(s, "insert after recovery");
    return s.call(RQ_SHUTDOWN) == 0 ? "" : bkFail(s, "shutdown after recovery");
}

TEST(SavepointCrash, NewPagesAcrossStatementsKeepExactlyTheCommittedRows) {
    TuCrashJob job{setup, workload, check};
    TuCrashOptions opt = tuCrashOptionsFromEnv(24, 11);
    TuCrashReport r = tuCrashRun(job, opt);
    EXPECT_GT(r.events, 0);
    EXPECT_GT(r.crashed, 0);
    EXPECT_TRUE(r.failures.empty()) << tuCrashSummary(r);
}

// The process dies right after a commit answered, before any page of the
// transaction but its new ones reached the file. The transaction rolled back
// to a savepoint, which freed the page its rows after the savepoint had
// taken, and its last row then went to that page again: the row is on disk
// only, written and forced by the commit, and the redo must not put the
// page's older image back over it.
TEST(SavepointCrash, ARowOnAPageTakenAgainAfterARollbackSurvives) {
    for (int t : {1, 4, 7}) {
        TuTempDir dir;
        TuCrashCtx ctx;
        ctx.dir = dir.path();
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!setup(ctx).empty()) ::_exit(3);
            g_killAfter = t;
            workload(ctx);
            ::_exit(4);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(st)) << "workload ended with " << WEXITSTATUS(st);
        for (int i = 0; i <= t; ++i) ctx.notes.push_back(std::string(1, endOf(i)) + " " + std::to_string(i));
        EXPECT_EQ(check(ctx), "") << "killed after transaction " << t;
    }
}

}  // namespace
