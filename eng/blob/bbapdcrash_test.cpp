// Appends in place to committed huge blobs across crashes: two committed
// values (one ending in its root, one in a data frame of the root) take an
// append that commits, one that is aborted and one whose transaction never
// ends; the workload is killed at points drawn over its writes and syncs.
// After the restart each value reads back exactly as its last committed
// append left it, every committed byte included. TESSARIN_CRASH_POINTS runs
// more points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eng/blob/bbcrfx_test.h"

namespace {

using namespace bbcrash;

// Frames of 8 KB: a root holds 6424 bytes, a data frame 8116.
const std::string kFrames = "DB_BFRSZ = 8";
constexpr int kValues = 2;
const std::size_t kBase[kValues] = {5000, 6424 + 2 * 8116 + 3000};

std::vector<unsigned char> bytes(std::size_t n, std::uint32_t seed) {
    std::vector<unsigned char> v(n);
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345;
        b = static_cast<unsigned char>(seed >> 16);
    }
    return v;
}
// The committed value and what the append of transaction t adds to value i.
std::vector<unsigned char> base(int i) { return bytes(kBase[i], 17u + static_cast<std::uint32_t>(i)); }
std::vector<unsigned char> added(int t, int i) {
    return bytes(static_cast<std::size_t>(6000 + 4000 * t), 100u * static_cast<std::uint32_t>(t) + static_cast<std::uint32_t>(i));
}

std::string workload(TuCrashCtx& ctx) {
    OID tb{};
    std::uint8_t ver[8] = {};
    if (!tableOf(ctx, &tb, ver)) return "no table noted";
    Session s(ctx.dir, kFrames);
    int rc = s.db().start(false);
    if (rc != 0) return s.where("start", rc);
    OID id[kValues] = {};
    for (int i = 0; i < kValues; ++i) {
        s.onTable(tb, ver);
        if ((rc = s.put(base(i), 0, &id[i])) != 0) return s.where("put", rc);
    }
    if ((rc = s.call(RQ_COMMIT)) != 0) return s.where("commit", rc);
    for (int i = 0; i < kValues; ++i) ctx.note("H " + std::to_string(i) + " " + idText(id[i]));
    // Transaction t appends to both values in pieces and ends with end (none: never).
    auto appending = [&](int t, int end) -> std::string {
        for (int i = 0; i < kValues; ++i) {
            OID on = id[i];
            s.onTable(tb, ver);
            if ((rc = s.append(added(t, i), 5000, &on)) != 0) return s.where("append", rc);
            if (!oidEqual(on, id[i])) return "an append in place answered another id";
        }
        if (end == 0) return "";
        if ((rc = s.call(end)) != 0) return s.where("end", rc);
        if (end == RQ_COMMIT) ctx.note("C " + std::to_string(t));
        return "";
    };
    std::string e = appending(1, RQ_COMMIT);
    if (e.empty()) e = appending(2, RQ_ABORT);
    if (e.empty() && (rc = s.call(kCheckpoint)) != 0) e = s.where("checkpoint", rc);
    if (e.empty()) e = appending(3, 0);
    if (e.empty() && (rc = s.call(kCheckpoint)) != 0) e = s.where("open checkpoint", rc);
    s.db().abandon();
    return e;
}

std::string check(TuCrashCtx& ctx) {
    OID tb{};
    std::uint8_t ver[8] = {};
    if (!tableOf(ctx, &tb, ver)) return "";   // killed before the table was there
    OID id[kValues] = {};
    bool have[kValues] = {}, committed = false;
    for (const std::string& line : ctx.notes) {
        std::istringstream in(line);
        std::string tag;
        int a = -1;
        in >> tag >> a;
        if (tag == "H" && a >= 0 && a < kValues) {
            id[a] = idOf(in);
            have[a] = true;
        }
        if (tag == "C" && a == 1) committed = true;
    }
    Session s(ctx.dir, kFrames);
    int rc = s.db().start(false);
    if (rc != 0) return s.where("restart", rc);
    for (int i = 0; i < kValues; ++i) {
        if (!have[i]) continue;
        auto before = base(i), after = before;
        const auto more = added(1, i);
        after.insert(after.end(), more.begin(), more.end());
        std::vector<unsigned char> back;
        s.onTable(tb, ver);
        if ((rc = s.read(id[i], after.size(), &back)) != 0)
            return s.where(("value " + std::to_string(i) + ": read").c_str(), rc);
        // A commit killed before it answered may have reached the journal.
        if (back == after || (!committed && back == before)) continue;
        return "value " + std::to_string(i) + " reads back " + std::to_string(back.size()) + " bytes" +
               (back.size() == after.size() || back.size() == before.size() ? " that differ" : "");
    }
    if ((rc = s.call(RQ_COMMIT)) != 0) return s.where("commit after the checks", rc);
    rc = s.db().shutdown();
    return rc == 0 ? "" : s.where("shutdown after recovery", rc);
}

TEST(AppendCrash, CommittedBytesSurviveAnAppendInPlaceCutShort) {
    TuCrashJob job{[](TuCrashCtx& c) { return setupTable(c, kFrames); }, workload, check};
    TuCrashOptions opt = tuCrashOptionsFromEnv(12, 5);
    TuCrashReport r = tuCrashRun(job, opt);
    EXPECT_GT(r.events, 0);
    EXPECT_GT(r.crashed, 0);
    EXPECT_TRUE(r.failures.empty()) << tuCrashSummary(r);
}

}  // namespace
