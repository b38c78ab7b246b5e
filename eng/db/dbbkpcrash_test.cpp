// Kill points drawn over a run of commits with online backup steps between
// them (a full backup, an incremental one, one abandoned): whichever step a
// crash interrupts, the next normal start ignores the backup marks left in
// the journal status, keeps every acknowledged commit, and the recovered
// database can be backed up again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "eng/db/dbbkpfx_test.h"
#include "testutil/tucrash.h"

namespace {

constexpr int kRows = 14;

// The section of BKP in the crash point's directory: the database in dir
// (the point's own by default), with start mode smode.
void useDir(const TuCrashCtx& ctx, const std::string& dir = "", int smode = 1) {
    ::setenv("QV_WINDIR", ctx.dir.c_str(), 1);
    FILE* f = std::fopen(ctx.file("qvconfig.ini").c_str(), "w");
    if (f == nullptr) return;
    std::fprintf(f,
                 "[BKP]\nDB_DBDIR = %s\nDB_DBFSZ = 60\nDB_JNLSZ = 100\nDB_NBUFS = 20\nDB_NJNLB = 16\nDB_NTRAN = 4\n"
                 "DB_BMODE = 1\nDB_SMODE = %d\n",
                 dir.empty() ? ctx.dir.c_str() : dir.c_str(), smode);
    std::fclose(f);
}

bool copyFile(const std::string& from, const std::string& to) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) return false;
    FILE* out = std::fopen(to.c_str(), "wb");
    bool ok = out != nullptr;
    char buf[65536];
    std::size_t n = 0;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
    std::fclose(in);
    if (out != nullptr) std::fclose(out);
    return ok;
}

std::string setup(TuCrashCtx& ctx) {
    useDir(ctx);
    BkSession s;
    if (s.start(true) != 0) return bkFail(s, "create");
    if (s.createTable() != 0) return bkFail(s, "table");
    if (!bkSaveTable(ctx.file("table"), s)) return "table file";
    return s.call(RQ_SHUTDOWN) == 0 ? "" : bkFail(s, "shutdown");
}

// The backup step taken after the commit of row i (0 for none).
int stepAfter(int i) {
    switch (i) {
    case 1: return 8;
    case 3: return 9;
    case 4: return 7;
    case 6: return 10;
    case 8: return 7;
    case 10: return 8;
    case 11: return 11;
    default: return 0;
    }
}

std::string workload(TuCrashCtx& ctx) {
    useDir(ctx);
    BkSession s;
    if (s.start(false) != 0) return bkFail(s, "start");
    if (!bkLoadTable(ctx.file("table"), s)) return "table file";
    for (int i = 0; i < kRows; ++i) {
        if (s.insert(i) != 0) return bkFail(s, "insert");
        if (s.call(RQ_COMMIT) != 0) return bkFail(s, "commit");
        ctx.note(std::to_string(i));
        const int step = stepAfter(i);
        if (step != 0 && s.call(step, step == 10 ? 1 : 0) != 0) return bkFail(s, "backup step " + std::to_string(step));
    }
    if (s.insert(999) != 0) return bkFail(s, "open insert");
    s.rb.act = nullptr;   // gone without a shutdown
    return "";
}

std::string check(TuCrashCtx& ctx) {
    useDir(ctx);
    BkSession s;
    if (s.start(false) != 0) return bkFail(s, "restart");
    if (!bkLoadTable(ctx.file("table"), s)) return "table file";
    int acked = -1;
    for (const std::string& n : ctx.notes) acked = std::stoi(n);
    std::vector<std::int32_t> keys;
    if (s.readKeys(&keys) != ERR_NO_MORE_REC) return bkFail(s, "scan");
    for (int i = 0; i <= acked; ++i)
        if (std::find(keys.begin(), keys.end(), i) == keys.end()) return "committed row " + std::to_string(i) + " lost";
    for (std::int32_t k : keys)
        if (k > acked + 1) return "row " + std::to_string(k) + " that never committed";
    // No backup survives the crash; a new one runs its course.
    if (s.call(8) != 0) return bkFail(s, "backup after recovery");
    if (s.call(9) != 0 || s.call(7) != 0) return bkFail(s, "backup steps after recovery");
    return s.call(RQ_SHUTDOWN) == 0 ? "" : bkFail(s, "shutdown after recovery");
}

TEST(BackupCrash, EveryKillPointDuringBackupStepsRecovers) {
    TuCrashJob job{setup, workload, check};
    TuCrashOptions opt = tuCrashOptionsFromEnv(12, 7);
    TuCrashReport r = tuCrashRun(job, opt);
    EXPECT_GT(r.events, 0);
    EXPECT_GT(r.crashed, 0);
    EXPECT_TRUE(r.failures.empty()) << tuCrashSummary(r);
}

// Kill points drawn over a roll-over itself: a restored copy is rolled
// forward from two incremental copies, and whatever point it dies at, the
// same saved files bring it to the same rows (a step already done answers
// that the copy is not wanted any more).
constexpr int kRolled = 15;

std::string rollSetup(TuCrashCtx& ctx) {
    const std::string live = ctx.file("live"), bk = ctx.file("bk"), rest = ctx.file("rest");
    for (const std::string& d : {live, bk, rest})
        if (std::system(("mkdir -p '" + d + "'").c_str()) != 0) return "mkdir";
    useDir(ctx, live);
    BkSession s;
    if (s.start(true) != 0 || s.createTable() != 0) return bkFail(s, "create");
    if (!bkSaveTable(ctx.file("table"), s)) return "table file";
    auto rows = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            if (s.insert(i) != 0 || s.call(RQ_COMMIT) != 0) return false;
        return true;
    };
    if (!rows(0, 5) || s.call(8) != 0) return bkFail(s, "full backup");
    if (!copyFile(live + "/BKP.DB", bk + "/BKP.DB") || !copyFile(live + "/BKP.BB", bk + "/BKP.BB")) return "copy data";
    if (s.call(9) != 0 || !copyFile(live + "/BKP.JNL", bk + "/full.jnl") || s.call(7) != 0)
        return bkFail(s, "full journal");
    if (!rows(5, 10) || s.call(10, 1) != 0 || !copyFile(live + "/BKP.JNL", bk + "/inc1.jnl") || s.call(7) != 0)
        return bkFail(s, "inc1");
    if (!rows(10, kRolled) || s.call(10, 1) != 0 || !copyFile(live + "/BKP.JNL", bk + "/inc2.jnl") || s.call(7) != 0)
        return bkFail(s, "inc2");
    if (s.call(RQ_SHUTDOWN) != 0) return bkFail(s, "shutdown");
    for (const char* f : {"BKP.DB", "BKP.BB"})
        if (!copyFile(bk + "/" + f, rest + "/" + f)) return "restore";
    return copyFile(bk + "/full.jnl", rest + "/BKP.JNL") ? "" : "restore journal";
}

// Rolls the restored copy forward as far as it still needs.
std::string rollForward(TuCrashCtx& ctx, BkSession& s) {
    useDir(ctx, ctx.file("rest"), 3);
    int rc = s.start(false);
    if (rc == 0) return "";   // the roll-over had ended (the start mode was not put back yet)
    if (rc != ERR_ROV_NEED_MORE) return bkFail(s, "roll-over start");
    const std::string bk = ctx.file("bk");
    for (const char* f : {"/inc1.jnl", "/inc2.jnl"}) {
        rc = s.rollover(1, {bk + f});
        if (rc != ERR_ROV_NEED_MORE && rc != ERR_ROV_FIL) return bkFail(s, std::string("apply ") + f);
    }
    return s.rollover(2, {}) == 0 ? "" : bkFail(s, "finish");
}

std::string rollWorkload(TuCrashCtx& ctx) {
    BkSession s;
    std::string err = rollForward(ctx, s);
    if (!err.empty()) return err;
    s.rb.act = nullptr;
    return "";
}

std::string rollCheck(TuCrashCtx& ctx) {
    BkSession s;
    std::string err = rollForward(ctx, s);
    if (!err.empty()) return err;
    if (!bkLoadTable(ctx.file("table"), s)) return "table file";
    std::vector<std::int32_t> keys;
    if (s.readKeys(&keys) != ERR_NO_MORE_REC) return bkFail(s, "scan");
    if (keys.size() != static_cast<std::size_t>(kRolled))
        return "rows after the roll-over: " + std::to_string(keys.size());
    for (int i = 0; i < kRolled; ++i)
        if (keys[static_cast<std::size_t>(i)] != i) return "row " + std::to_string(i) + " missing";
    return s.call(RQ_SHUTDOWN) == 0 ? "" : bkFail(s, "shutdown after the roll-over");
}

TEST(BackupCrash, RollOverCutShortIsDoneAgainFromTheSameCopies) {
    TuCrashJob job{rollSetup, rollWorkload, rollCheck};
    TuCrashOptions opt = tuCrashOptionsFromEnv(12, 9);
    TuCrashReport r = tuCrashRun(job, opt);
    EXPECT_GT(r.events, 0);
    EXPECT_GT(r.crashed, 0);
    EXPECT_TRUE(r.failures.empty()) << tuCrashSummary(r);
    // A power loss that garbles the catalog page as the first apply writes
    // it: the apply done again meets the table's serial record before the
    // page's image.
    TuCrashOptions garbled;
    garbled.onlyEvent = 162;
    garbled.kind = TU_CRASH_GARBLE;
    garbled.stream = 9;
    r = tuCrashRun(job, garbled);
    EXPECT_EQ(r.crashed, 1);
    EXPECT_TRUE(r.failures.empty()) << tuCrashSummary(r);
}

}  // namespace
