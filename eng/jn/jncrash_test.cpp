// Crash recovery under the crash harness: a workload of committed, aborted,
// partly rolled-back and unfinished transactions over a small database is
// killed at points drawn from a fixed random stream (process kills and power losses, inside journal
// flushes included); each time a fresh process recovers the files and checks
// that exactly the acknowledged work is there, and that a second restart
// finds the same. TESSARIN_CRASH_POINTS runs more points.
//
// Files tear at 512-byte sectors, data pages included: a page torn in its
// middle sectors keeps equal stamps at both ends and passes its check, so
// the journal carries an image of every page before its first change after
// each status write, and the redo rebuilds the page from it. The tests run
// the sound kinds of crash mixed, torn writes alone, and garbled sectors.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "eng/jn/jnrcfx.h"
#include "plat/plfault.h"
#include "ut/src/uterrno.h"
#include "testutil/tucrash.h"

namespace {

constexpr int kTrans = 24;
constexpr int kOpenAtEnd = 3;   // the last ones never end

JnTestDbCfg config() {
    JnTestDbCfg c;
    c.pages = 40;
    c.nBufs = 6;
    c.jnFiles = 2;
    c.jnBlocks = 72;   // 60 usable blocks each: the journal wraps
    c.ring = 12;
    return c;
}

// The records transaction i leaves on its page, the same for every run.
std::vector<std::string> expected(std::uint32_t stream, int i) {
    std::mt19937 rng(stream * 7919u + static_cast<std::uint32_t>(i));
    static const int sizes[] = {3, 16, 120, 480, 900, 1500};
    std::vector<std::string> out;
    int total = 0;
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < n; ++k) {
        int len = sizes[rng() % 6];
        if (total + len > 3000) break;
        total += len;
        std::string r(static_cast<std::size_t>(len), static_cast<char>('a' + (i + k) % 26));
        r[0] = static_cast<char>('0' + k);
        out.push_back(r);
    }
    return out;
}

enum End { COMMIT, ABORT, OPEN };
End endOf(int i) { return i >= kTrans - kOpenAtEnd ? OPEN : i % 4 == 3 ? ABORT : COMMIT; }

std::string where(JnTestDb& db, const char* what, int rc) {
    RB* rb = db.act()->rb;
    return std::string(what) + " " + std::to_string(rc) + " at " + rb->errFile + ":" + std::to_string(rb->errLine) +
           " (" + std::to_string(rb->errVal1) + ", " + std::to_string(rb->errVal2) + ", " + std::to_string(rb->errVal3) +
           ")";
}

std::string workload(TuCrashCtx& ctx) {
    JnTestDb db(ctx.dir, true, config());
    if (db.openRc != 0) return where(db, "create", db.openRc);
    ctx.note("ready");
    const OID owner{90, JnTestDb::kFno, 0, 0};
    for (int i = 0; i < kTrans; ++i) {
        const std::uint32_t pno = static_cast<std::uint32_t>(1 + i);
        tran* t = db.begin(1 + i);
        int rc = db.allocPage(pno, owner);
        const std::vector<std::string> recs = expected(ctx.stream, i);
        for (std::size_t k = 0; rc == 0 && k < recs.size(); ++k) {
            rc = db.insert(pno, recs[k]);
            if (rc == 0 && k == 0 && i % 3 == 1) {
                // Work that a roll-back to a savepoint takes back.
                SP sp{};
                sp.mark = SP_MARK;
                sp.jnBlock = db.jc()->tx[t->slot].lastB;
                sp.jnOff = db.jc()->tx[t->slot].lastO;
                rc = db.insert(pno, std::string(200, '#'));
                if (rc == 0) rc = jnRollbackTo(db.act(), &sp);
            }
        }
        if (rc != 0) return where(db, "work", rc);
        switch (endOf(i)) {
        case COMMIT:
            if ((rc = jnCommit(db.act())) != 0) return where(db, "commit", rc);
            ctx.note("C " + std::to_string(i));
            break;
        case ABORT:
            if ((rc = jnAbort(db.act())) != 0) return where(db, "abort", rc);
            ctx.note("A " + std::to_string(i));
            break;
        case OPEN:
            ctx.note("O " + std::to_string(i));
            break;
        }
        db.act()->tr = nullptr;
        if (i % 5 == 2 && (rc = jnCheckpoint(db.act(), nullptr)) != 0) return where(db, "checkpoint", rc);
        if (i % 3 == 2 && (rc = bufFlushDirty(db.act(), 0)) != 0) return where(db, "flush", rc);
    }
    return "";
}

std::string checkState(TuCrashCtx& ctx, JnTestDb& db, const char* pass) {
    std::vector<char> noted(kTrans, 0);
    for (const std::string& n : ctx.notes)
        if (n.size() > 2 && n[1] == ' ') noted[static_cast<std::size_t>(std::atoi(n.c_str() + 2))] = n[0];
    for (int i = 0; i < kTrans; ++i) {
        std::vector<std::string> got;
        const int flags = db.readPage(static_cast<std::uint32_t>(1 + i), &got);
        const std::vector<std::string> full = expected(ctx.stream, i);
        const bool isFull = got == full;
        const bool isEmpty = got.empty() && flags == 0;
        const char n = noted[static_cast<std::size_t>(i)];
        const bool ok = n == 'C' ? isFull : (n == 'A' || n == 'O') ? isEmpty : (isFull || isEmpty);
        if (!ok)
            return std::string(pass) + ": transaction " + std::to_string(i) + " noted '" + (n ? n : '-') + "' has " +
                   std::to_string(got.size()) + " records, flags " + std::to_string(flags);
    }
    return "";
}

long g_killAt = 0;
void killRecovery(void*, PlFaultEvent ev, const char*, long) {
    if (ev != PL_FAULT_EV_LOST && --g_killAt == 0) ::raise(SIGKILL);
}

// A first restart killed at a write or sync of its own (one in three
// points): the next restart must cope with what the interrupted one left.
std::string interruptedRestart(TuCrashCtx& ctx) {
    if (ctx.point % 3 != 0) return "";
    pid_t pid = ::fork();
    if (pid < 0) return "fork";
    if (pid == 0) {
        plFaultInstall();
        g_killAt = 1 + (ctx.point * 7919L) % 30;
        plFaultSetHook(killRecovery, nullptr);
        JnTestDb db(ctx.dir, false, config());
        ::_exit(db.openRc == 0 ? 0 : 3);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return "interrupted restart failed before its kill";
    return "";
}

std::string check(TuCrashCtx& ctx) {
    bool ready = false;
    for (const std::string& n : ctx.notes) ready = ready || n == "ready";
    if (!ready) return "";   // killed while the database was being made
    std::string e = interruptedRestart(ctx);
    if (!e.empty()) return e;
    {
        JnTestDb db(ctx.dir, false, config());
        if (db.openRc != 0) return where(db, "recovery", db.openRc);
        e = checkState(ctx, db, "after recovery");
        if (!e.empty()) return e;
        db.close();   // and crash again right after the start
    }
    JnTestDb again(ctx.dir, false, config());
    if (again.openRc != 0) return where(again, "second recovery", again.openRc);
    e = checkState(ctx, again, "after a second restart");
    if (!e.empty()) return e;
    int rc = again.shutdown();
    return rc == 0 ? "" : "shutdown " + std::to_string(rc);
}

}  // namespace

TEST(JnCrash, AcknowledgedWorkSurvivesEveryCrashPoint) {
    TuCrashJob job{nullptr, workload, check};
    TuCrashOptions opt = tuCrashOptionsFromEnv(16, 11);
    TuCrashReport r = tuCrashRun(job, opt);
    EXPECT_GT(r.events, 0);
    EXPECT_GT(r.crashed, 0);
    EXPECT_TRUE(r.failures.empty()) << tuCrashSummary(r);
}

// Power lost in the middle of page writes: the torn pages are rebuilt.
TEST(JnCrash, TornDataPagesAreRebuilt) {
    TuCrashJob job{nullptr, workload, check};
    TuCrashOptions opt = tuCrashOptionsFromEnv(8, 5);
    if (std::getenv("TESSARIN_CRASH_KIND") == nullptr) opt.kind = TU_CRASH_TEAR;
    TuCrashReport r = tuCrashRun(job, opt);
    EXPECT_GT(r.crashed, 0);
    EXPECT_TRUE(r.failures.empty()) << tuCrashSummary(r);
}

// Sectors left half-written: a garbled page fails its check and is rebuilt
// like a torn one.
TEST(JnCrash, GarbledDataPagesAreRebuilt) {
    TuCrashJob job{nullptr, workload, check};
    TuCrashOptions opt = tuCrashOptionsFromEnv(8, 7);
    if (std::getenv("TESSARIN_CRASH_KIND") == nullptr) opt.kind = TU_CRASH_GARBLE;
    TuCrashReport r = tuCrashRun(job, opt);
    EXPECT_GT(r.crashed, 0);
    EXPECT_TRUE(r.failures.empty()) << tuCrashSummary(r);
}
