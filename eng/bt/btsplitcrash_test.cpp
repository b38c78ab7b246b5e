// Index splits across crashes: rows go into a table with a unique index on
// their key, in a shuffled key order and through a pool of a few frames, so
// that leaves split (and the root above them) in every transaction, pages
// are written back between the split's allocation and its images, and the
// journal is won back by checkpoints in the middle of transactions. A split
// journals its two new pages as images, not entry by entry. Killed at points
// drawn over the writes and syncs, the restart holds exactly the committed
// rows, and the index holds exactly their keys: each committed key is
// refused as a duplicate, each other key goes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "eng/db/dbbkpfx_test.h"
#include "testutil/tucrash.h"

namespace {

constexpr int kTrans = 8;
constexpr int kRowsPerTran = 450;
constexpr int kCreateIndex = 29;
constexpr int kUnique = 9;

void useDir(const TuCrashCtx& ctx) {
    ::setenv("QV_WINDIR", ctx.dir.c_str(), 1);
    FILE* f = std::fopen(ctx.file("qvconfig.ini").c_str(), "w");
    if (f == nullptr) return;
    std::fprintf(f,
                 "[BKP]\nDB_DBDIR = %s\nDB_DBFSZ = 300\nDB_JNLSZ = 120\nDB_NBUFS = 24\nDB_NJNLB = 16\n"
                 "DB_NTRAN = 4\n",
                 ctx.dir.c_str());
    std::fclose(f);
}

// 'C' commit, 'A' abort, 'O' left open (the last one).
char endOf(int t) { return t == kTrans - 1 ? 'O' : t % 3 == 1 ? 'A' : 'C'; }

// The keys of transaction t: a fixed shuffle of all keys, cut in pieces.
const std::vector<std::int32_t>& allKeys() {
    static const std::vector<std::int32_t> keys = [] {
        std::vector<std::int32_t> k(kTrans * kRowsPerTran);
        for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::int32_t>(i * 7 + 3);
        std::mt19937 rng(65);
        std::shuffle(k.begin(), k.end(), rng);
        return k;
    }();
    return keys;
}
std::int32_t keyOf(int t, int r) { return allKeys()[static_cast<std::size_t>(t * kRowsPerTran + r)]; }

std::string setup(TuCrashCtx& ctx) {
    useDir(ctx);
    BkSession s;
    if (s.start(true) != 0) return bkFail(s, "create");
    if (s.createTable(3) != 0) return bkFail(s, "table");
    std::uint8_t col = 2;
    s.clearArgs();
    s.onTable();
    s.rb.nCol = 1;
    s.rb.pCol = &col;
    s.rb.szCol = 1;
    s.rb.iWord2 = 100;
    if (s.call(kCreateIndex, kUnique) != 0) return bkFail(s, "index");
    std::memcpy(s.ver, s.rb.verTb, 8);
    s.clearArgs();
    if (s.call(RQ_COMMIT) != 0) return bkFail(s, "commit index");
    if (!bkSaveTable(ctx.file("table"), s)) return "table file";
    return s.call(RQ_SHUTDOWN) == 0 ? "" : bkFail(s, "shutdown");
}

std::string workload(TuCrashCtx& ctx) {
    useDir(ctx);
    BkSession s;
    if (s.start(false) != 0) return bkFail(s, "start");
    if (!bkLoadTable(ctx.file("table"), s)) return "table file";
    for (int t = 0; t < kTrans; ++t) {
        for (int r = 0; r < kRowsPerTran; ++r)
            if (s.insert(keyOf(t, r), 8) != 0) return bkFail(s, "insert " + std::to_string(keyOf(t, r)));
        const char end = endOf(t);
        if (end == 'O') break;
        if (s.call(end == 'C' ? RQ_COMMIT : RQ_ABORT) != 0) return bkFail(s, "end");
        ctx.note(std::string(1, end) + " " + std::to_string(t));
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
    std::set<std::int32_t> got(keys.begin(), keys.end());
    if (got.size() != keys.size()) return "a row met twice";
    // A commit killed before it answered may or may not have happened, but
    // whole.
    const int maybe = lastEnded + 1;
    for (int t = 0; t < kTrans; ++t) {
        int present = 0;
        for (int r = 0; r < kRowsPerTran; ++r) present += got.count(keyOf(t, r)) != 0;
        const bool committed = acked.count(t) != 0;
        if (committed && present != kRowsPerTran)
            return "committed transaction " + std::to_string(t) + " has " + std::to_string(present) + " rows";
        if (!committed && present != 0 && !(t == maybe && endOf(t) == 'C' && present == kRowsPerTran))
            return "transaction " + std::to_string(t) + " that did not commit left " + std::to_string(present) + " rows";
    }
    // The index against the table: a key it holds is refused, any other
    // goes in (and is then held).
    for (int t = 0; t < kTrans; ++t) {
        for (int r = 0; r < kRowsPerTran; ++r) {
            const std::int32_t k = keyOf(t, r);
            const int rc = s.insert(k, 8);
            const int want = got.count(k) != 0 ? ERR_UNIQ_VIOLATE : 0;
            if (rc != want)
                return "key " + std::to_string(k) + " of transaction " + std::to_string(t) + ": insert gave " +
                       std::to_string(rc) + ", " + std::to_string(want) + " expected";
        }
        if (s.call(RQ_COMMIT) != 0) return bkFail(s, "commit after recovery");
    }
    if (s.readKeys(&keys) != ERR_NO_MORE_REC) return bkFail(s, "scan after recovery");
    if (keys.size() != allKeys().size()) return "rows after recovery: " + std::to_string(keys.size());
    return s.call(RQ_SHUTDOWN) == 0 ? "" : bkFail(s, "shutdown after recovery");
}

TEST(SplitCrash, CommittedRowsAndTheirKeysSurviveSplitsAndCheckpoints) {
    TuCrashJob job{setup, workload, check};
    TuCrashOptions opt = tuCrashOptionsFromEnv(16, 23);
    TuCrashReport r = tuCrashRun(job, opt);
    EXPECT_GT(r.events, 0);
    EXPECT_GT(r.crashed, 0);
    EXPECT_TRUE(r.failures.empty()) << tuCrashSummary(r);
}

}  // namespace
