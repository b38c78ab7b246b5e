// File objects and huge blobs across crashes: a workload makes file objects
// and huge blobs and commits them, then drops some of them in transactions
// that commit, that roll back and one that never ends; it is killed at
// points drawn over its writes and syncs (process kills and power losses).
// After the restart every committed value reads back, a file whose drop
// committed is gone, and a file whose drop did not commit is still there
// with its row. TESSARIN_CRASH_POINTS runs more points.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "eng/blob/bbcrfx_test.h"
#include "plat/plfault.h"
#include "plat/plfile.h"
#include "testutil/tutempdir.h"
#include "ut/src/utval.h"

namespace {

using namespace bbcrash;

constexpr int kFiles = 7;   // file objects made and committed
constexpr int kHuge = 3;    // huge blobs made and committed
constexpr int kOpenTx = 9;  // the transaction that never ends

// The bytes of file object i and of huge blob i, the same in every run.
std::vector<unsigned char> fileBytes(int i) {
    std::vector<unsigned char> v(static_cast<std::size_t>(i * 4999 + (i % 2) * 17));
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<unsigned char>('a' + (k * 7 + i) % 26);
    return v;
}
std::vector<unsigned char> hugeBytes(int i) {
    std::vector<unsigned char> v(static_cast<std::size_t>(60000 + i * 70001));
    std::uint32_t x = 977u * static_cast<std::uint32_t>(i + 1);
    for (auto& b : v) {
        x = x * 1103515245u + 12345;
        b = static_cast<unsigned char>(x >> 16);
    }
    return v;
}

std::string workload(TuCrashCtx& ctx) {
    OID tb{};
    std::uint8_t ver[8] = {};
    if (!tableOf(ctx, &tb, ver)) return "no table noted";
    Session s(ctx.dir);
    int rc = s.db().start(false);
    if (rc != 0) return s.where("start", rc);
    std::vector<OID> files(kFiles), huge(kHuge);
    std::vector<std::string> paths(kFiles);
    // Two batches of new values, each committed, a checkpoint between.
    auto make = [&](int fromFile, int toFile, int fromHuge, int toHuge) -> std::string {
        for (int i = fromFile; i < toFile; ++i) {
            s.onTable(tb, ver);
            if ((rc = s.put(fileBytes(i), BB_PIECE_FILE, &files[i])) != 0) return s.where("put file", rc);
            if ((rc = s.path(files[i], &paths[i])) != 0) return s.where("path", rc);
        }
        for (int i = fromHuge; i < toHuge; ++i) {
            s.onTable(tb, ver);
            if ((rc = s.put(hugeBytes(i), 0, &huge[i])) != 0) return s.where("put huge", rc);
        }
        if ((rc = s.call(RQ_COMMIT)) != 0) return s.where("commit", rc);
        for (int i = fromFile; i < toFile; ++i) ctx.note("F " + std::to_string(i) + " " + idText(files[i]) + " " + paths[i]);
        for (int i = fromHuge; i < toHuge; ++i) ctx.note("H " + std::to_string(i) + " " + idText(huge[i]));
        return "";
    };
    std::string e = make(0, 4, 0, 2);
    if (!e.empty()) return e;
    if ((rc = s.call(kCheckpoint)) != 0) return s.where("checkpoint", rc);
    if (!(e = make(4, kFiles, 2, kHuge)).empty()) return e;

    // Drops that commit, one that rolls back, and one that commits after a
    // checkpoint has put its pages on disk. Transaction t notes "D t i" for
    // a file object it dropped, "E t i" for a huge blob, and "C t" or "A t"
    // once its end has answered.
    auto dropping = [&](int t, std::vector<int> fs, std::vector<int> hs, int end, bool checkpointFirst) -> std::string {
        for (int i : fs) {
            s.onTable(tb, ver);
            if ((rc = s.drop(files[i])) != 0) return s.where("drop file", rc);
            ctx.note("D " + std::to_string(t) + " " + std::to_string(i));
        }
        for (int i : hs) {
            s.onTable(tb, ver);
            if ((rc = s.drop(huge[i])) != 0) return s.where("drop huge", rc);
            ctx.note("E " + std::to_string(t) + " " + std::to_string(i));
        }
        if (checkpointFirst && (rc = s.call(kCheckpoint)) != 0) return s.where("checkpoint", rc);
        if (end == 0) return "";
        if ((rc = s.call(end)) != 0) return s.where("end", rc);
        ctx.note(std::string(end == RQ_COMMIT ? "C " : "A ") + std::to_string(t));
        return "";
    };
    if (!(e = dropping(1, {0}, {}, RQ_COMMIT, false)).empty()) return e;
    if (!(e = dropping(2, {1, 2}, {0}, RQ_ABORT, false)).empty()) return e;
    if (!(e = dropping(3, {2, 5}, {0}, RQ_COMMIT, true)).empty()) return e;
    // A transaction that never ends: drops, a new file object, and a
    // checkpoint that writes its changes to disk.
    if (!(e = dropping(kOpenTx, {3, 4}, {1}, 0, false)).empty()) return e;
    OID extra{};
    s.onTable(tb, ver);
    if ((rc = s.put(fileBytes(3), BB_PIECE_FILE, &extra)) != 0) return s.where("open put", rc);
    if ((rc = s.call(kCheckpoint)) != 0) return s.where("open checkpoint", rc);
    s.db().abandon();
    return "";
}

struct Noted {
    std::map<int, std::pair<OID, std::string>> files;
    std::map<int, OID> huge;
    std::map<int, char> ends;                  // transaction: 'C' or 'A'
    std::multimap<int, int> fileDrops, hugeDrops;   // value: transaction
    // What became of the drops of value i: 'C' one committed, '?' one may
    // have (killed before its end answered), '-' none did.
    char fate(const std::multimap<int, int>& drops, int i) const {
        char f = '-';
        auto [from, to] = drops.equal_range(i);
        for (auto it = from; it != to; ++it) {
            auto e = ends.find(it->second);
            if (e != ends.end() && e->second == 'C') return 'C';
            if (e == ends.end() && it->second != kOpenTx) f = '?';
        }
        return f;
    }
};

Noted readNotes(const TuCrashCtx& ctx) {
    Noted n;
    for (const std::string& line : ctx.notes) {
        std::istringstream in(line);
        std::string tag;
        int a = -1;
        in >> tag >> a;
        if (tag == "F") {
            OID id = idOf(in);
            std::string p;
            in >> p;
            n.files[a] = {id, p};
        } else if (tag == "H") {
            n.huge[a] = idOf(in);
        } else if (tag == "D" || tag == "E") {
            int i = -1;
            in >> i;
            (tag == "D" ? n.fileDrops : n.hugeDrops).emplace(i, a);
        } else if (tag == "C" || tag == "A") {
            n.ends[a] = tag[0];
        }
    }
    return n;
}

std::string check(TuCrashCtx& ctx) {
    OID tb{};
    std::uint8_t ver[8] = {};
    if (!tableOf(ctx, &tb, ver)) return "";   // killed before the table was there
    const Noted n = readNotes(ctx);
    Session s(ctx.dir);
    int rc = s.db().start(false);
    if (rc != 0) return s.where("restart", rc);
    for (const auto& [i, f] : n.files) {
        const OID& id = f.first;
        const std::string& p = f.second;
        const std::string what = "file object " + std::to_string(i) + " (" + p + ")";
        const char fate = n.fate(n.fileDrops, i);
        std::string now;
        s.onTable(tb, ver);
        const int prc = s.path(id, &now);
        const bool rowThere = prc == 0 && now == p;
        const bool fileThere = plFileExists(p.c_str());
        // A drop killed before its end answered committed if its row is gone.
        if (fate == 'C' || (fate == '?' && !rowThere)) {
            if (rowThere) return what + ": its drop committed but its row is there";
            if (fileThere) return what + ": its drop committed but its file is there";
            continue;
        }
        if (!rowThere) return what + ": row lost (" + std::to_string(prc) + " '" + now + "')";
        if (!fileThere) return what + ": file lost";
        std::vector<unsigned char> back;
        if ((rc = s.read(id, fileBytes(i).size(), &back)) != 0) return s.where((what + ": read").c_str(), rc);
        if (back != fileBytes(i)) return what + ": reads back " + std::to_string(back.size()) + " bytes that differ";
    }
    for (const auto& [i, id] : n.huge) {
        if (n.fate(n.hugeDrops, i) != '-') continue;
        std::vector<unsigned char> back;
        s.onTable(tb, ver);
        if ((rc = s.read(id, hugeBytes(i).size(), &back)) != 0)
            return s.where(("huge blob " + std::to_string(i) + ": read").c_str(), rc);
        if (back != hugeBytes(i)) return "huge blob " + std::to_string(i) + " reads back " + std::to_string(back.size()) + " bytes that differ";
    }
    rc = s.call(RQ_COMMIT);
    if (rc != 0) return s.where("commit after the checks", rc);
    rc = s.db().shutdown();
    return rc == 0 ? "" : s.where("shutdown after recovery", rc);
}

TEST(FileObjectCrash, DroppedFilesGoOnlyWithACommittedDrop) {
    TuCrashJob job{[](TuCrashCtx& c) { return setupTable(c, ""); }, workload, check};
    TuCrashOptions opt = tuCrashOptionsFromEnv(40, 3);
    TuCrashReport r = tuCrashRun(job, opt);
    EXPECT_GT(r.events, 0);
    EXPECT_GT(r.crashed, 0);
    EXPECT_TRUE(r.failures.empty()) << tuCrashSummary(r);
}

// The process dies at the sync that would make a drop's commit durable,
// after the commit record was written: the restart finds the drop committed,
// so the file must go with the row, also when a checkpoint had put the
// row's page on disk before the commit.
bool g_armed = false;
void killAtSync(void*, PlFaultEvent ev, const char*, long) {
    if (g_armed && ev == PL_FAULT_EV_SYNC) ::raise(SIGKILL);
}

TEST(FileObjectCrash, ADropWhoseCommitWasCutShortTakesItsFile) {
    for (bool checkpointFirst : {false, true}) {
        TuTempDir dir;
        ::mkdir((dir.path() + "/fo").c_str(), 0700);
        const std::string saved = dir.path() + "/fo.txt";
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The files are opened under the fault layer so that it sees their syncs.
            plFaultInstall();
            plFaultSetHook(killAtSync, nullptr);
            Session s(dir.path());
            OID tb{}, id{};
            std::uint8_t ver[8] = {};
            std::string p;
            if (s.db().start(true) != 0 || s.makeTable(&tb, ver) != 0) ::_exit(2);
            s.onTable(tb, ver);
            if (s.put(fileBytes(3), BB_PIECE_FILE, &id) != 0 || s.call(RQ_COMMIT) != 0 || s.path(id, &p) != 0) ::_exit(3);
            FILE* f = std::fopen(saved.c_str(), "w");
            if (f == nullptr) ::_exit(4);
            std::fprintf(f, "%s %s\n", idText(id).c_str(), p.c_str());
            std::fclose(f);
            if (s.drop(id) != 0) ::_exit(5);
            if (checkpointFirst && s.call(kCheckpoint) != 0) ::_exit(6);
            g_armed = true;
            s.call(RQ_COMMIT);
            ::_exit(7);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
        FILE* f = std::fopen(saved.c_str(), "r");
        ASSERT_NE(f, nullptr);
        char line[200] = {};
        ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
        std::fclose(f);
        std::istringstream in(line);
        const OID id = idOf(in);
        std::string p;
        in >> p;
        ASSERT_TRUE(plFileExists(p.c_str())) << p;
        Session s(dir.path());
        ASSERT_EQ(s.db().start(false), 0) << s.where("restart", s.rb().status);
        std::string now;
        EXPECT_GE(s.path(id, &now), 100) << "the drop was not found committed";
        EXPECT_FALSE(plFileExists(p.c_str())) << (checkpointFirst ? "after a checkpoint: " : "") << p;
        EXPECT_EQ(s.db().shutdown(), 0);
    }
}

}  // namespace
