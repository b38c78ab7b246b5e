/*
 * Tries the crash harness on a small log store whose right and wrong behaviour are known
 * beforehand. logWorkload writes, syncs and notes each record in the order asked for; logCheck
 * counts the intact records from the start of the file and holds the notes against that count. The
 * tests expect silence for the sound order, a caught loss for the other, and proper reports when
 * setup or the check itself fails.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plat/plfile.h"
#include "testutil/tucrash.h"
#include "testutil/tutempdir.h"

namespace {

// A toy store: an append-only log of 600-byte records (so they straddle
// sectors), acknowledged by a note. The sound one syncs before it
// acknowledges; the broken one acknowledges first.
constexpr int kRec = 600;
constexpr int kRecords = 12;

// The head replaces as many bytes as it has, so the length stays 600: image(1) is "R1;" followed
// by 597 times 'b'.
std::string image(int i) {
    std::string r(kRec, static_cast<char>('a' + i % 26));
    std::string head = "R" + std::to_string(i) + ";";
    r.replace(0, head.size(), head);
    return r;
}

std::string logWorkload(TuCrashCtx& ctx, bool syncFirst) {
    PlFile f = PL_NO_FILE;
    if (plFileOpen(ctx.file("log").c_str(), PL_OPEN_RW | PL_OPEN_CREATE, &f) != 0) return "open";
    for (int i = 0; i < kRecords; ++i) {
        std::string r = image(i);
        if (plFileWrite(f, r.data(), r.size(), static_cast<std::int64_t>(i) * kRec) != 0) return "write";
        // A power loss at the sync that follows can take the record away while its note has
        // already reached the parent.
        if (!syncFirst) ctx.note(std::to_string(i));
        if (plFileSync(f) != 0) return "sync";
        if (syncFirst) ctx.note(std::to_string(i));
    }
    plFileClose(f);
    return "";
}

std::string logCheck(TuCrashCtx& ctx) {
    PlFile f = PL_NO_FILE;
    std::string got;
    // A log that cannot be opened leaves got empty, so intact is 0 and any note at all is a loss.
    if (plFileOpen(ctx.file("log").c_str(), PL_OPEN_READ, &f) == 0) {
        got.resize(kRec * kRecords);
        std::size_t n = 0;
        plFileRead(f, got.data(), got.size(), 0, &n);
        got.resize(n);
        plFileClose(f);
    }
    int intact = 0;
    while (intact < kRecords && got.size() >= static_cast<std::size_t>(kRec) * (intact + 1) &&
           got.compare(static_cast<std::size_t>(kRec) * intact, kRec, image(intact)) == 0)
        ++intact;
    // Records count from 0, so with intact at 3 the notes 0 to 2 hold and note 3 is lost.
    for (const std::string& n : ctx.notes)
        if (std::atoi(n.c_str()) >= intact) return "acknowledged record " + n + " lost";
    return "";
}

}  // namespace

TEST(TuCrash, SoundStoreSurvivesEveryKindOfCrash) {
    TuCrashJob job{nullptr, [](TuCrashCtx& c) { return logWorkload(c, true); }, logCheck};
    TuCrashOptions opt = tuCrashOptionsFromEnv(24, 7);
    TuCrashReport r = tuCrashRun(job, opt);
    // One write and one sync per record, 24 events for 12 records.
    EXPECT_EQ(r.events, 2 * kRecords);
    EXPECT_EQ(r.points, opt.onlyEvent > 0 ? 1 : opt.points + opt.garblePoints);
    EXPECT_EQ(r.crashed + r.finished, r.points);
    EXPECT_GT(r.crashed, 0);
    EXPECT_TRUE(r.failures.empty()) << tuCrashSummary(r);
}

TEST(TuCrash, CatchesAnAcknowledgementBeforeTheSync) {
    TuCrashJob job{nullptr, [](TuCrashCtx& c) { return logWorkload(c, false); }, logCheck};
    // The options are fixed here, so the TESSARIN_CRASH variables cannot move the points this test
    // depends on.
    TuCrashOptions opt;
    opt.points = 16;
    opt.stream = 3;
    opt.kind = TU_CRASH_DROP;
    TuCrashReport r = tuCrashRun(job, opt);
    ASSERT_FALSE(r.failures.empty());
    EXPECT_NE(r.failures[0].find("acknowledged record"), std::string::npos) << r.failures[0];
    EXPECT_NE(r.failures[0].find("TESSARIN_CRASH_EVENT="), std::string::npos);
}

TEST(TuCrash, ReportsFailuresOfSetupAndACrashingCheck) {
    TuCrashOptions opt;
    opt.points = 2;
    TuCrashJob badSetup{[](TuCrashCtx&) { return std::string("no room"); }, nullptr, nullptr};
    TuCrashReport r = tuCrashRun(badSetup, opt);
    // A failed dry run ends the whole run, hence one failure and not one per point.
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_NE(r.failures[0].find("setup: no room"), std::string::npos) << r.failures[0];

    TuCrashJob crashingCheck{nullptr, [](TuCrashCtx& c) { return logWorkload(c, true); },
                              [](TuCrashCtx&) -> std::string { std::_Exit(9); }};
    r = tuCrashRun(crashingCheck, opt);
    // One failure for each of the 2 points; the dry run has no check.
    ASSERT_EQ(r.failures.size(), 2u);
    EXPECT_NE(r.failures[0].find("check exited with 9"), std::string::npos) << r.failures[0];
}
