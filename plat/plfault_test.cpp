/*
 * Checks what a simulated power loss leaves in files written through the plFile calls. A test
 * writes, syncs some of the writes and loses the power, either by calling plFaultPowerLoss or
 * through a plan that strikes at a sync. It then closes its handles and calls plFaultReset, which
 * ends the off state, before it reads the files back and compares them. The operations table is
 * shared by the whole process, so the fixture installs the double before each test and takes it
 * out afterwards.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "plat/plfault.h"
#include "plat/plfile.h"
#include "testutil/tutempdir.h"

namespace {

class PlFault : public ::testing::Test {
protected:
    void SetUp() override { plFaultInstall(); }
    void TearDown() override { plFaultRemove(); }

    // Opens without PL_OPEN_TRUNC, so a file that a test opens again in a later round still has
    // its earlier contents. A failure is recorded but does not stop the test.
    PlFile open(const std::string& name) {
        PlFile f = PL_NO_FILE;
        EXPECT_EQ(plFileOpen(dir.file(name).c_str(), PL_OPEN_RW | PL_OPEN_CREATE, &f), 0);
        return f;
    }
    // ASSERT_EQ needs a function returning void. When it fails it leaves put only, and the calling
    // test goes on.
    static void put(PlFile f, const std::string& text, std::int64_t off) {
        ASSERT_EQ(plFileWrite(f, text.data(), text.size(), off), 0);
    }
    TuTempDir dir;
};

struct Seen {
    std::vector<PlFaultEvent> events;
    std::vector<long> numbers;
};
// ctx is the Seen given to plFaultSetHook. Event and number are pushed together, so equal indexes
// belong to the same call.
void record(void* ctx, PlFaultEvent ev, const char*, long no) {
    auto* s = static_cast<Seen*>(ctx);
    s->events.push_back(ev);
    s->numbers.push_back(no);
}

}  // namespace

TEST_F(PlFault, DropLosesExactlyTheUnsyncedWritesOfEveryFile) {
    PlFile a = open("a.dat");
    PlFile b = open("b.dat");
    put(a, "durable-", 0);
    ASSERT_EQ(plFileSync(a), 0);
    put(a, "LOST", 0);          // overwrite of durable bytes
    put(a, "tail", 8);          // growth past the durable end
    put(b, "never synced", 0);
    ASSERT_EQ(plFileClose(b), 0);   // closing does not make it durable
    // Counts "LOST", "tail" and "never synced". The first write to a.dat is out because the sync
    // came after it, while b.dat still counts although it is closed.
    EXPECT_EQ(plFaultGetCounts(nullptr).unsyncedWrites, 3);

    EXPECT_EQ(plFaultPowerLoss(PL_FAULT_DROP, 1), 0);
    EXPECT_TRUE(plFaultIsDown());
    char c;
    EXPECT_EQ(plFileWrite(a, "x", 1, 0), EIO);
    EXPECT_EQ(plFileSync(a), EIO);
    EXPECT_EQ(plFileRead(a, &c, 1, 0), EIO);
    plFileClose(a);

    plFaultReset();
    // Dropping "LOST" brings back the overwritten "dura", and dropping "tail" takes the length
    // from 12 back to 8.
    EXPECT_EQ(dir.read("a.dat"), "durable-");
    EXPECT_EQ(dir.read("b.dat"), "");
}

TEST_F(PlFault, PlannedLossStrikesAtTheNthSyncOfAMatchingFile) {
    Seen seen;
    plFaultSetHook(record, &seen);
    PlFaultPlan plan{"JNL", 2, PL_FAULT_DROP, 0};
    plFaultSetPlan(&plan);
    PlFile j = open("db.JNL");
    PlFile d = open("db.DAT");
    put(d, "page", 0);
    ASSERT_EQ(plFileSync(d), 0);   // other files' syncs do not count
    ASSERT_EQ(plFileSync(d), 0);
    put(j, "rec1", 0);
    ASSERT_EQ(plFileSync(j), 0);
    put(j, "rec2", 4);
    put(d, "PAGE", 0);
    // This is the second sync of db.JNL, so the plan strikes here. The loss covers every tracked
    // file: "rec2" goes, and so does the unsynced "PAGE" in db.DAT.
    EXPECT_EQ(plFileSync(j), EIO);
    EXPECT_TRUE(plFaultIsDown());
    plFileClose(j);
    plFileClose(d);

    ASSERT_FALSE(seen.events.empty());
    // The loss is reported last. The loop below stops one entry short, so the number that came
    // with it is not checked.
    EXPECT_EQ(seen.events.back(), PL_FAULT_EV_LOST);
    // writes and syncs numbered 1, 2, ... in order
    for (std::size_t i = 0; i + 1 < seen.numbers.size(); ++i) EXPECT_EQ(seen.numbers[i], static_cast<long>(i + 1));
    // Read before plFaultReset, which clears the counts. The sync that failed is counted too, and
    // the bytes are 4 for "rec1" plus 4 for "rec2".
    PlFaultCounts jc = plFaultGetCounts("JNL");
    EXPECT_EQ(jc.syncs, 2);
    EXPECT_EQ(jc.writes, 2);
    EXPECT_EQ(jc.bytesWritten, 8);

    plFaultReset();
    EXPECT_EQ(dir.read("db.JNL"), "rec1");
    EXPECT_EQ(dir.read("db.DAT"), "page");
}

// Per loss: each touched sector old, new or torn, as seen over a few streams.
class PlFaultSectors : public PlFault, public ::testing::WithParamInterface<PlFaultLoss> {};

TEST_P(PlFaultSectors, EachSectorEndsOldNewOrTorn) {
    const PlFaultLoss loss = GetParam();
    const int kSectors = 8;
    std::string oldImg(512 * kSectors, 'o'), newImg(512 * kSectors, 'n');
    int oldSeen = 0, newSeen = 0, tornSeen = 0;
    for (std::uint32_t stream = 1; stream <= 4; ++stream) {
        plFaultReset();
        PlFile f = open("g.dat");
        put(f, oldImg, 0);
        ASSERT_EQ(plFileSync(f), 0);
        // The only unsynced write of the round. It covers all 8 sectors (4096 bytes), so each one
        // is open to the loss.
        put(f, newImg, 0);
        ASSERT_EQ(plFaultPowerLoss(loss, stream), 0);
        plFileClose(f);
        plFaultReset();
        std::string got = dir.read("g.dat");
        ASSERT_EQ(got.size(), oldImg.size());
        for (int s = 0; s < kSectors; ++s) {
            std::string sec = got.substr(512 * s, 512);
            // Both images repeat one letter, so any sector can be compared with the first 512
            // bytes. A mixture of the two letters counts as torn.
            if (sec == oldImg.substr(0, 512))
                ++oldSeen;
            else if (sec == newImg.substr(0, 512))
                ++newSeen;
            else
                ++tornSeen;
        }
    }
    // Totals over 4 streams of 8 sectors, 32 in all, since a single stream need not show each
    // outcome. Old sectors must appear under every loss, new ones under TEAR and GARBLE, torn ones
    // under GARBLE only.
    EXPECT_GT(oldSeen, 0);
    EXPECT_EQ(newSeen > 0, loss != PL_FAULT_DROP);
    EXPECT_EQ(tornSeen > 0, loss == PL_FAULT_GARBLE);
}
INSTANTIATE_TEST_SUITE_P(Losses, PlFaultSectors, ::testing::Values(PL_FAULT_DROP, PL_FAULT_TEAR, PL_FAULT_GARBLE));

TEST_F(PlFault, DurableAtOnceOperationsAndUntrackedFiles) {
    // A file opened before the double is installed is passed through.
    plFaultRemove();
    PlFile early = PL_NO_FILE;
    ASSERT_EQ(plFileOpen(dir.file("early.dat").c_str(), PL_OPEN_RW | PL_OPEN_CREATE, &early), 0);
    plFaultInstall();
    // Never synced, yet it survives the drop below because the double does not track this handle.
    put(early, "kept", 0);

    PlFile t = open("t.dat");
    put(t, "0123456789", 0);
    // The ten bytes were not synced before this call. Truncating makes them durable along with the
    // new length, so "0123" outlives the drop.
    ASSERT_EQ(plFileTruncate(t, 4), 0);   // durable with what came before
    PlFile r = open("r.tmp");
    put(r, "renamed", 0);
    ASSERT_EQ(plFileSync(r), 0);
    ASSERT_EQ(plFileClose(r), 0);
    ASSERT_EQ(plFileRename(dir.file("r.tmp").c_str(), dir.file("r.dat").c_str()), 0);
    // The sync was made under the name r.tmp, so the counts must have followed the file to its new
    // name.
    EXPECT_EQ(plFaultGetCounts("r.dat").syncs, 1);

    plFaultPowerLoss(PL_FAULT_DROP, 0);
    plFileClose(t);
    plFileClose(early);
    plFaultReset();
    EXPECT_EQ(dir.read("early.dat"), "kept");
    EXPECT_EQ(dir.read("t.dat"), "0123");
    EXPECT_EQ(dir.read("r.dat"), "renamed");
}

TEST_F(PlFault, AtomicUnitsTearWholeOrNotAtAll) {
    plFaultSetAtomicUnit(".db", 4096);
    std::string oldImg(4096 * 4, 'o'), newImg(4096 * 4, 'n');
    for (std::uint32_t stream = 1; stream <= 6; ++stream) {
        plFaultReset();   // keeps the unit
        PlFile f = open("p.db");
        put(f, oldImg, 0);
        ASSERT_EQ(plFileSync(f), 0);
        put(f, newImg, 0);
        ASSERT_EQ(plFaultPowerLoss(PL_FAULT_TEAR, stream), 0);
        plFileClose(f);
        plFaultReset();
        std::string got = dir.read("p.db");
        ASSERT_EQ(got.size(), oldImg.size());
        for (int u = 0; u < 4; ++u) {
            std::string page = got.substr(4096 * static_cast<std::size_t>(u), 4096);
            // Four units of 4096 bytes are checked, each of which spans 8 sectors. A page mixing
            // both letters would mean that sectors were decided one by one.
            EXPECT_TRUE(page == oldImg.substr(0, 4096) || page == newImg.substr(0, 4096)) << stream << " " << u;
        }
    }
}
