// Files of file objects whose transaction never ended. A child commits file
// objects and a linked user file, then opens a transaction that makes more
// file objects (one of them taken back by a rollback to a savepoint) and
// links more user files, and is killed (SIGKILL) before that transaction
// ends. The restart removes exactly the files the open transaction made:
// committed file objects read back as they were, and linked user files, even
// one with an engine-like name in the file-object directory, and files of
// nobody's rows stay where they are. A crash-harness run then kills a
// workload of committed, rolled-back and unfinished file objects at points
// drawn over its writes and syncs (TESSARIN_CRASH_POINTS runs more).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "eng/blob/bbfo.h"
#include "eng/blob/bbfoorph.h"
#include "eng/blob/bbhug.h"
#include "eng/blob/dbblob.h"
#include "eng/ca/cacat.h"
#include "eng/engut/engoid.h"
#include "plat/plfile.h"
#include "testutil/tucrash.h"
#include "testutil/tudb.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kCreateTable = 24;
constexpr int kCheckpoint = 6;
constexpr int kFoColumns = 0x20;

std::vector<unsigned char> bytesOf(int i) {
    std::vector<unsigned char> v(static_cast<std::size_t>(3000 + i * 4111));
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<unsigned char>('a' + (k * 5 + i) % 26);
    return v;
}

std::string idText(const OID& o) {
    return std::to_string(o.pno) + " " + std::to_string(o.fno) + " " + std::to_string(o.slo) + " " + std::to_string(o.ver);
}
OID idOf(std::istringstream& in) {
    unsigned pno = 0;
    int fno = 0, slo = 0, ver = 0;
    in >> pno >> fno >> slo >> ver;
    return OID{pno, static_cast<std::int16_t>(fno), static_cast<std::uint8_t>(slo), static_cast<std::uint8_t>(ver)};
}

bool exists(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0;
}

// A connection through the engine's entry over a database whose file objects
// live in dir/fo, user file objects allowed.
class Session {
public:
    explicit Session(const std::string& dir)
        : db_("FOORPH", "DB_BBFSZ = 60\nDB_USRFO = 1\nDB_FODIR = " + dir + "/fo", dir) {}

    TuDb& db() { return db_; }
    RB& rb() { return db_.rb(); }
    int call(int code, std::int32_t iWord1 = 0) {
        rb().stmtFlags = code > RQ_ROLLBACK_SAVEPOINT ? RB_BRACKET_BEGIN : 0;
        return db_.call(code, iWord1);
    }
    void clearArgs() { TuDb::clearArgs(rb()); }
    // A table whose long values may be file objects; its id stays for the
    // requests that follow.
    int makeTable() {
        clearArgs();
        rb().iWord2 = 1 | kFoColumns;
        rb().iWord3 = 0;
        rb().nCol = 2;
        rb().iRec = 0;
        oidEncode(CA_SYSTEM_TS, rb().oidNew);
        int rc = call(kCreateTable, 100);
        if (rc != 0) return rc;
        tb_ = rb().oidTb;
        std::memcpy(ver_, rb().verTb, 8);
        return call(RQ_COMMIT);
    }
    void onTable() {
        rb().oidTb = tb_;
        std::memcpy(rb().verTb, ver_, 8);
    }
    int keep(std::int32_t putId) {
        clearArgs();
        rb().iWord2 = BB_CLOSE_KEEP;
        return call(RQ_BLOB_CLOSE, putId);
    }
    // An engine-made file object in two pieces, kept.
    int put(const std::vector<unsigned char>& v, OID* id) {
        std::int32_t putId = 0;
        *id = OID{};
        const std::size_t half = v.size() / 2;
        for (int piece = 0; piece < 2; ++piece) {
            clearArgs();
            onTable();
            rb().oidRec = *id;
            rb().iWord2 = putId;
            rb().pRec = const_cast<unsigned char*>(v.data() + (piece == 0 ? 0 : half));
            rb().szRec = static_cast<std::int32_t>(piece == 0 ? half : v.size() - half);
            int rc = call(RQ_BLOB_PUT, BB_PIECE_FILE | (piece == 0 ? BB_PIECE_FIRST : BB_PIECE_NEXT | BB_PIECE_LAST));
            if (rc >= 100) return rc;
            *id = rb().oidRec;
            putId = rb().iWord2;
        }
        return keep(putId);
    }
    // A user file linked in place, kept.
    int link(const std::string& path, OID* id) {
        clearArgs();
        onTable();
        rb().oidRec = OID{};
        rb().iWord2 = 0;
        rb().pRec = const_cast<char*>(path.data());
        rb().szRec = static_cast<std::int32_t>(path.size());
        int rc = call(RQ_BLOB_PUT, BB_PIECE_LINK);
        if (rc >= 100) return rc;
        *id = rb().oidRec;
        return keep(rb().iWord2);
    }
    int path(const OID& id, std::string* out) {
        char buf[80] = {};
        clearArgs();
        onTable();
        rb().oidRec = id;
        rb().iWord2 = 0;
        rb().iWord3 = 0;
        rb().pRec = buf;
        rb().szRec = sizeof buf;
        int rc = call(RQ_BLOB_GET, BB_GET_NAME);
        *out = std::string(buf, strnlen(buf, sizeof buf));
        return rc;
    }
    // The whole value of a file object.
    int read(const OID& id, std::size_t size, std::vector<unsigned char>* out) {
        out->assign(size + 1, 0);
        clearArgs();
        onTable();
        rb().oidRec = id;
        rb().iWord2 = 0;
        rb().iWord3 = 0;
        rb().pRec = out->data();
        rb().szRec = static_cast<std::int32_t>(out->size());
        int rc = call(RQ_BLOB_GET, 1);
        const std::int32_t ctl = rb().iWord3;
        out->resize(rc < 100 && rb().szUsed > 0 ? static_cast<std::size_t>(rb().szUsed) : 0);
        if (ctl > 0) {
            clearArgs();
            rb().iWord2 = BB_CLOSE_READ;
            call(RQ_BLOB_CLOSE, ctl);
        }
        return rc >= 100 ? rc : 0;
    }
    void setTable(const OID& tb, const std::uint8_t ver[8]) {
        tb_ = tb;
        std::memcpy(ver_, ver, 8);
    }
    OID table() const { return tb_; }
    const std::uint8_t* version() const { return ver_; }

private:
    TuDb db_;
    OID tb_{};
    std::uint8_t ver_[8] = {};
};

std::string hex8(const std::uint8_t v[8]) {
    char b[17];
    for (int i = 0; i < 8; ++i) std::snprintf(b + 2 * i, 3, "%02x", v[i]);
    return std::string(b, 16);
}

// What the child leaves for the parent, one line each: the table, then
// "<tag> <i> <id> <path>" with tag C (committed), N (made by the open
// transaction) or U (a linked user file, committed or not).
struct Made {
    OID tb{};
    std::uint8_t ver[8] = {};
    std::map<std::string, std::pair<OID, std::string>> fo;   // "C0", "N1", "U2"...
};

Made readMade(const std::string& file) {
    Made m;
    std::ifstream in(file);
    std::string line;
    if (std::getline(in, line)) {
        std::istringstream s(line);
        m.tb = idOf(s);
        std::string h;
        s >> h;
        for (int i = 0; i < 8 && h.size() == 16; ++i)
            m.ver[i] = static_cast<std::uint8_t>(std::stoi(h.substr(2 * i, 2), nullptr, 16));
    }
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        OID id = idOf(s);
        std::string p;
        s >> p;
        m.fo[key] = {id, p};
    }
    return m;
}

struct KillCase {
    const char* name;
    bool checkpoint;   // a checkpoint puts the open transaction's pages on disk first
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class FileObjectOrphans : public ::testing::TestWithParam<KillCase> {};

// The child's work; its exit code says where it failed when it is not killed.
[[noreturn]] void childWork(const std::string& dir, bool checkpoint) {
    const std::string notes = dir + "/made.txt";
    Session s(dir);
    if (s.db().start(true) != 0 || s.makeTable() != 0) ::_exit(2);
    std::ofstream out(notes);
    out << idText(s.table()) << " " << hex8(s.version()) << "\n";
    auto note = [&](const std::string& key, const OID& id) {
        std::string p;
        if (s.path(id, &p) != 0) ::_exit(3);
        out << key << " " << idText(id) << " " << p << "\n";
    };
    OID id{};
    for (int i = 0; i < 2; ++i) {
        if (s.put(bytesOf(i), &id) != 0) ::_exit(4);
        note("C" + std::to_string(i), id);
    }
    if (s.link(dir + "/user0.dat", &id) != 0) ::_exit(5);
    note("U0", id);
    if (s.call(RQ_COMMIT) != 0) ::_exit(6);

    // The transaction that never ends.
    for (int i = 0; i < 2; ++i) {
        if (s.put(bytesOf(10 + i), &id) != 0) ::_exit(7);
        note("N" + std::to_string(i), id);
    }
    if (s.link(dir + "/user1.dat", &id) != 0) ::_exit(8);
    note("U1", id);
    // A user file that looks like one of the engine's, in its directory.
    if (s.link(dir + "/fo/ZZ00USER.FOB", &id) != 0) ::_exit(9);
    note("U2", id);
    if (s.call(RQ_SET_SAVEPOINT, 0) != 0) ::_exit(10);
    const std::int32_t sp = s.rb().iWord2;
    if (s.put(bytesOf(12), &id) != 0) ::_exit(11);
    note("N2", id);
    if (s.call(RQ_ROLLBACK_SAVEPOINT, sp) != 0) ::_exit(12);
    if (checkpoint && s.call(kCheckpoint) != 0) ::_exit(13);
    out.close();
    ::raise(SIGKILL);
    ::_exit(14);
}

TEST_P(FileObjectOrphans, ARestartRemovesOnlyTheFilesOfTheUnfinishedTransaction) {
    TuTempDir dir;
    const std::string d = dir.path();
    ::mkdir((d + "/fo").c_str(), 0700);
    for (const char* name : {"/user0.dat", "/user1.dat", "/fo/ZZ00USER.FOB"}) std::ofstream(d + name) << "the user's";
    // A file of nobody's rows in the directory (another database's, say).
    const std::string stranger = d + "/fo/ZZ00ABCD.FOB";
    std::ofstream(stranger) << "not ours";

    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) childWork(d, GetParam().checkpoint);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);

    const Made m = readMade(d + "/made.txt");
    ASSERT_EQ(m.fo.size(), 8u);
    // The killed transaction left its files behind.
    for (const char* key : {"N0", "N1", "N2"}) ASSERT_TRUE(exists(m.fo.at(key).second)) << key;

    Session s(d);
    s.setTable(m.tb, m.ver);
    ASSERT_EQ(s.db().start(false), 0) << s.rb().msgText;
    for (const char* key : {"N0", "N1", "N2"}) {
        const auto& [id, p] = m.fo.at(key);
        EXPECT_FALSE(exists(p)) << key << " " << p;
        std::string now;
        EXPECT_GE(s.path(id, &now), 100) << key << ": its row survived";
    }
    for (int i = 0; i < 2; ++i) {
        const auto& [id, p] = m.fo.at("C" + std::to_string(i));
        std::vector<unsigned char> back;
        ASSERT_EQ(s.read(id, bytesOf(i).size(), &back), 0) << p;
        EXPECT_EQ(back, bytesOf(i)) << p;
    }
    for (const char* key : {"U0", "U1", "U2"}) EXPECT_TRUE(exists(m.fo.at(key).second)) << key;
    EXPECT_TRUE(exists(stranger));
    std::string now;
    EXPECT_EQ(s.path(m.fo.at("U0").first, &now), 0);
    EXPECT_EQ(now, m.fo.at("U0").second);
    // The database goes on making file objects.
    OID id{};
    ASSERT_EQ(s.put(bytesOf(20), &id), 0);
    ASSERT_EQ(s.call(RQ_COMMIT), 0);
    ASSERT_EQ(s.path(id, &now), 0);
    EXPECT_TRUE(exists(now));
    EXPECT_EQ(s.db().shutdown(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kills, FileObjectOrphans,
                         ::testing::Values(KillCase{"InsertsInTheJournalOnly", false},
                                           KillCase{"PagesOnDiskByACheckpoint", true}),
                         [](const ::testing::TestParamInfo<KillCase>& i) { return std::string(i.param.name); });

// The judgement after the undo, on the paths a restart could have noted: a
// file goes only when it is an engine-made name inside the configured
// directory and no row names it.
TEST(FileObjectOrphanJudge, KeepsWhatARowOrAnotherPlaceHolds) {
    TuTempDir dir;
    const std::string d = dir.path();
    ::mkdir((d + "/fo").c_str(), 0700);
    ::mkdir((d + "/elsewhere").c_str(), 0700);
    Session s(d);
    ASSERT_EQ(s.db().start(true), 0);
    ASSERT_EQ(s.makeTable(), 0);
    OID id{};
    ASSERT_EQ(s.put(bytesOf(1), &id), 0);
    ASSERT_EQ(s.call(RQ_COMMIT), 0);
    std::string held;
    ASSERT_EQ(s.path(id, &held), 0);

    struct Case {
        std::string path;
        bool goes;
    };
    const std::vector<Case> cases = {
        {held, false},                              // a committed row names it
        {d + "/fo/ZZ0000Q7.FOB", true},             // nobody's: the one to go
        {d + "/elsewhere/ZZ0000Q8.FOB", false},     // outside the directory
        {d + "/fo/media.avi", false},               // not an engine-made name
        {d + "/fo/zz0000q9.fob", false},            // nor is this
        {d + "/fo/sub/ZZ0000QA.FOB", false},        // below the directory
    };
    ::mkdir((d + "/fo/sub").c_str(), 0700);
    BbFoOrphans noted;
    for (const Case& c : cases) {
        if (c.path != held) std::ofstream(c.path) << "x";
        noted.paths.push_back(c.path);
    }
    noted.paths.push_back(d + "/fo/ZZ0000Q7.FOB");   // noted twice
    bbFoRemoveOrphans(s.db().act(), noted);
    for (const Case& c : cases) EXPECT_EQ(exists(c.path), !c.goes) << c.path;
    EXPECT_EQ(s.rb().status, 0);
    std::vector<unsigned char> back;
    ASSERT_EQ(s.read(id, bytesOf(1).size(), &back), 0);
    EXPECT_EQ(back, bytesOf(1));
    EXPECT_EQ(s.db().shutdown(), 0);
}


// Over kill points drawn across a workload (process kills and power losses):
// after the restart every file of an engine-made name in the directory is
// the value of a row that survived, every committed value reads back, and no
// row of a transaction that did not commit survived.
std::string harnessSetup(TuCrashCtx& ctx) {
    ::mkdir(ctx.file("fo").c_str(), 0700);
    Session s(ctx.dir);
    int rc = s.db().start(true);
    if (rc == 0) rc = s.makeTable();
    if (rc != 0) return "setup " + std::to_string(rc) + " " + s.rb().msgText;
    std::ofstream(ctx.file("table.txt")) << idText(s.table()) << " " << hex8(s.version()) << "\n";
    rc = s.db().shutdown();
    return rc == 0 ? "" : "setup shutdown " + std::to_string(rc);
}

std::string harnessWork(TuCrashCtx& ctx) {
    const Made t = readMade(ctx.file("table.txt"));
    Session s(ctx.dir);
    s.setTable(t.tb, t.ver);
    int rc = s.db().start(false);
    if (rc != 0) return "start " + std::to_string(rc);
    int next = 0, txn = 1;
    // "P i id path" once a put answered, "C i" once its transaction's commit
    // answered, "R i t" for a value of transaction t taken back by a rollback
    // to a savepoint, "K t" once transaction t's commit answered.
    std::vector<int> open;
    auto put = [&]() -> std::string {
        OID id{};
        const int i = next++;
        if ((rc = s.put(bytesOf(i), &id)) != 0) return "put " + std::to_string(rc);
        std::string p;
        if ((rc = s.path(id, &p)) != 0) return "path " + std::to_string(rc);
        ctx.note("P " + std::to_string(i) + " " + idText(id) + " " + p);
        open.push_back(i);
        return "";
    };
    auto commit = [&]() -> std::string {
        if ((rc = s.call(RQ_COMMIT)) != 0) return "commit " + std::to_string(rc);
        for (int i : open) ctx.note("C " + std::to_string(i));
        ctx.note("K " + std::to_string(txn++));
        open.clear();
        return "";
    };
    std::string e;
    for (int k = 0; k < 3 && e.empty(); ++k) e = put();
    if (e.empty()) e = commit();
    for (int k = 0; k < 2 && e.empty(); ++k) e = put();
    if (e.empty() && (rc = s.call(RQ_SET_SAVEPOINT, 0)) != 0) e = "savepoint " + std::to_string(rc);
    const std::int32_t sp = s.rb().iWord2;
    if (e.empty()) e = put();
    if (e.empty()) {
        if ((rc = s.call(RQ_ROLLBACK_SAVEPOINT, sp)) != 0) return "rollback to savepoint " + std::to_string(rc);
        ctx.note("R " + std::to_string(open.back()) + " " + std::to_string(txn));
        open.pop_back();
        e = put();
    }
    if (e.empty()) e = commit();
    // The transaction that never ends, its pages partly on disk.
    for (int k = 0; k < 2 && e.empty(); ++k) e = put();
    if (e.empty() && (rc = s.call(kCheckpoint)) != 0) e = "checkpoint " + std::to_string(rc);
    if (e.empty()) e = put();
    s.db().abandon();
    return e;
}

std::string harnessCheck(TuCrashCtx& ctx) {
    if (!exists(ctx.file("table.txt"))) return "";
    const Made t = readMade(ctx.file("table.txt"));
    std::map<int, std::pair<OID, std::string>> made;
    std::map<int, char> fate;
    std::map<int, int> takenBackIn;   // value: its transaction
    std::map<int, bool> committed;    // transaction: its commit answered
    for (const std::string& line : ctx.notes) {
        std::istringstream in(line);
        std::string tag;
        int i = -1;
        in >> tag >> i;
        if (tag == "P") {
            OID id = idOf(in);
            std::string p;
            in >> p;
            made[i] = {id, p};
        } else if (tag == "K") {
            committed[i] = true;
        } else {
            fate[i] = tag[0];
            if (tag == "R") in >> takenBackIn[i];
        }
    }
    Session s(ctx.dir);
    s.setTable(t.tb, t.ver);
    int rc = s.db().start(false);
    if (rc != 0) {
        // The damaged pages the start gave up on, when that was why.
        std::ifstream log(ctx.file("ERRPAGE.LOG"));
        std::stringstream bad;
        bad << log.rdbuf();
        return "restart " + std::to_string(rc) + " " + s.rb().msgText + " " + bad.str();
    }
    // Known to be left behind: the file of a value taken back by a rollback
    // to a savepoint goes when its transaction ends, and the process may
    // die after that transaction's commit reached the journal and before
    // its end was done.
    std::map<std::string, bool> named;   // path: a surviving row names it, or may stay
    for (const auto& [i, f] : made) {
        const auto& [id, p] = f;
        std::string now;
        const bool row = s.path(id, &now) == 0 && now == p;
        const char v = fate.count(i) != 0 ? fate[i] : '?';
        const std::string what = "value " + std::to_string(i) + " (" + p + ")";
        if (v == 'C' && !row) return what + ": committed, row lost";
        if (v == 'R' && row) return what + ": taken back, row there";
        if (v == 'R' && !committed[takenBackIn[i]]) named[p] = true;
        if (row) {
            named[p] = true;
            std::vector<unsigned char> back;
            if ((rc = s.read(id, bytesOf(i).size(), &back)) != 0) return what + ": read " + std::to_string(rc);
            // A value whose commit did not answer may have committed; it is
            // whole either way, its bytes synced before the commit.
            if (back != bytesOf(i)) return what + ": reads back " + std::to_string(back.size()) + " bytes that differ";
        }
    }
    DIR* d = ::opendir(ctx.file("fo").c_str());
    if (d == nullptr) return "no directory";
    std::string left;
    char dir[BB_FO_NAME] = {};
    std::snprintf(dir, sizeof dir, "%s/", ctx.file("fo").c_str());
    while (dirent* e = ::readdir(d)) {
        const std::string p = std::string(dir) + e->d_name;
        if (bbFoEngineMade(dir, p.c_str()) && named.count(p) == 0) left += " " + p;
    }
    ::closedir(d);
    if (!left.empty()) return "files of no row left behind:" + left;
    rc = s.db().shutdown();
    return rc == 0 ? "" : "shutdown " + std::to_string(rc);
}

TEST(FileObjectOrphanCrash, NoFileOutlivesItsRowAndNoCommittedValueIsLost) {
    TuCrashJob job{harnessSetup, harnessWork, harnessCheck};
    TuCrashReport r = tuCrashRun(job, tuCrashOptionsFromEnv(30, 7));
    EXPECT_GT(r.events, 0);
    EXPECT_GT(r.crashed, 0);
    EXPECT_TRUE(r.failures.empty()) << tuCrashSummary(r);
}

}  // namespace
