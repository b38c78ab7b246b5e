// A process killed in the middle of a transaction: the next start redoes
// what was committed but never written to the data file, and undoes what
// was written but never committed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engle.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "eng/sm/sm.h"
#include "eng/tran/tranx.h"
#include "testutil/tucrash.h"
#include "testutil/tudb.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr OID kOwner = {2, 0, 200, 0};

// A new data page of the test's owner (journaled); its number.
int newPage(db_act* act, std::uint32_t* pno) {
    OID owner = kOwner;
    std::int16_t fno = 0;
    *pno = 0;
    int rc = peGetPage(act, CA_SYSTEM_TS, &owner, 1, &fno, pno, FK_DATA);
    if (rc != 0) return rc;
    unsigned char* pg = nullptr;
    if ((rc = pageGet(act, 0, *pno, &pg, PG_NEW)) != 0) return rc;
    rc = pgHooks()->jnWritePgAlloc(act, pg, owner, OID{}, OID{}, PGK_DATA, 0, 1);
    int r = pageUnpin(act, pg);
    return rc != 0 ? rc : r;
}

// A record of one text column (journaled); with flush the page is written
// to the data file at once, the journal forced ahead of it.
int insert(db_act* act, std::uint32_t pno, const std::string& data, bool flush) {
    std::vector<unsigned char> img(4 + data.size());
    lePut16(img.data(), 4);
    lePut16(img.data() + 2, static_cast<std::uint16_t>(VK_CHAR | (4 + data.size())));
    std::memcpy(img.data() + 4, data.data(), data.size());
    unsigned char* pg = nullptr;
    int rc = pageGet(act, 0, pno, &pg, PG_READ);
    if (rc != 0) return rc;
    rc = smInsRec(act, pg, nullptr, 0, 0, 0, img.data(), img.data(), nullptr, nullptr);
    if (rc == 0 && flush) rc = pagePut(act, bufFrameOf(act, pg));
    int r = pageUnpin(act, pg);
    return rc != 0 ? rc : r;
}

std::vector<std::string> records(db_act* act, std::uint32_t pno) {
    std::vector<std::string> out;
    unsigned char* pg = nullptr;
    if (pageGet(act, 0, pno, &pg, PG_READ) != 0) return out;
    for (int s = PGO_SLOT0; s >= pgFsEnd(pg); s -= 2) {
        SmRec r{};
        if (smLocate(pg, s, &r) != 0) continue;
        out.emplace_back(reinterpret_cast<const char*>(pg + r.baseOff + r.hl), static_cast<std::size_t>(r.dataLen));
    }
    pageUnpin(act, pg);
    return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(DatabaseCrash, KilledInATransactionIsRedoneAndUndone) {
    TuDb db;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Two pages: one committed only to the journal, one written to the
        // file by a transaction that never ends.
        auto work = [&]() -> int {
            if (db.start(true) != 0) return 1;
            db_act* act = db.act();
            std::uint32_t p1 = 0, p2 = 0;
            if (newPage(act, &p1) != 0 || insert(act, p1, "committed-1", false) != 0) return 2;
            if (db.call(RQ_COMMIT) != 0) return 3;
            if (newPage(act, &p2) != 0 || db.call(RQ_COMMIT) != 0) return 4;
            if (insert(act, p1, "committed-2", false) != 0 || db.call(RQ_COMMIT) != 0) return 5;
            if (insert(act, p2, "never-committed", true) != 0) return 6;
            FILE* f = std::fopen(db.file("pages").c_str(), "w");
            if (f == nullptr) return 7;
            std::fprintf(f, "%u %u\n", p1, p2);
            std::fclose(f);
            return 0;
        };
        int rc = work();
        // Gone without a word: no shutdown, no checkpoint.
        if (rc == 0) kill(getpid(), SIGKILL);
        _exit(rc);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "workload failed at step " << WEXITSTATUS(status);
    unsigned p1 = 0, p2 = 0;
    FILE* f = std::fopen(db.file("pages").c_str(), "r");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fscanf(f, "%u %u", &p1, &p2), 2);
    std::fclose(f);
    // What the files hold before the start: the uncommitted record on disk,
    // the committed ones only in the journal.
    EXPECT_TRUE(db.pageHolds(p2, "never-committed"));
    EXPECT_FALSE(db.pageHolds(p1, "committed-2"));
    EXPECT_EQ(db.rawPage(1)[55], 1);

    ASSERT_EQ(db.start(false), 0) << db.rb().msgText << " " << db.rb().errFile << ":" << db.rb().errLine;
    EXPECT_EQ(db.rb().scanId, 1);  // an unfinished transaction was undone
    auto r1 = records(db.act(), p1);
    auto r2 = records(db.act(), p2);
    EXPECT_TRUE(has(r1, "committed-1"));
    EXPECT_TRUE(has(r1, "committed-2"));
    EXPECT_FALSE(has(r2, "never-committed"));
    EXPECT_EQ(db.shutdown(), 0);
    // The recovered state is what a clean start finds again.
    ASSERT_EQ(db.start(false), 0);
    EXPECT_EQ(db.rb().scanId, 0);
    EXPECT_TRUE(has(records(db.act(), p1), "committed-2"));
    EXPECT_FALSE(has(records(db.act(), p2), "never-committed"));
}

// Kill points drawn over every write and sync of a run of commits: every
// acknowledged commit survives, the open transaction never does, and the
// recovered database starts cleanly.
constexpr int kCommits = 6;

std::string crashSetup(TuCrashCtx& ctx) {
    TuDb db("DEMO", "", ctx.dir);
    if (db.start(true) != 0) return std::string("create: ") + db.rb().msgText;
    return db.shutdown() == 0 ? "" : "shutdown after create";
}

std::string crashWorkload(TuCrashCtx& ctx) {
    TuDb db("DEMO", "", ctx.dir);
    if (db.start(false) != 0) return std::string("start: ") + db.rb().msgText;
    std::uint32_t pno = 0;
    if (newPage(db.act(), &pno) != 0 || db.call(RQ_COMMIT) != 0) return "page";
    ctx.note("page " + std::to_string(pno));
    for (int i = 0; i < kCommits; ++i) {
        if (insert(db.act(), pno, "rec-" + std::to_string(i), false) != 0) return "insert";
        if (db.call(RQ_COMMIT) != 0) return "commit";
        ctx.note(std::to_string(i));
    }
    if (insert(db.act(), pno, "open-txn", true) != 0) return "open";
    db.abandon();
    return "";
}

std::string crashCheck(TuCrashCtx& ctx) {
    TuDb db("DEMO", "", ctx.dir);
    if (db.start(false) != 0)
        return std::string("restart: ") + std::to_string(db.rb().status) + " " + db.rb().msgText + " " +
               db.rb().errFile + ":" + std::to_string(db.rb().errLine);
    std::uint32_t pno = 0;
    int acked = -1;
    for (const std::string& n : ctx.notes) {
        if (n.rfind("page ", 0) == 0) pno = static_cast<std::uint32_t>(std::stoul(n.substr(5)));
        else acked = std::stoi(n);
    }
    if (pno != 0) {
        auto recs = records(db.act(), pno);
        for (int i = 0; i <= acked; ++i)
            if (!has(recs, "rec-" + std::to_string(i))) return "committed rec-" + std::to_string(i) + " lost";
        if (has(recs, "open-txn")) return "uncommitted record survived";
    }
    return db.shutdown() == 0 ? "" : "shutdown after recovery";
}

TEST(DatabaseCrash, EveryKillPointRecovers) {
    TuCrashJob job{crashSetup, crashWorkload, crashCheck};
    TuCrashOptions opt = tuCrashOptionsFromEnv(12, 5);
    TuCrashReport r = tuCrashRun(job, opt);
    EXPECT_GT(r.events, 0);
    EXPECT_GT(r.crashed, 0);
    EXPECT_TRUE(r.failures.empty()) << tuCrashSummary(r);
}

// Runs body in a child that then dies without a shutdown; "" or what failed.
template <typename Body>
std::string inDyingChild(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe";
    pid_t child = fork();
    if (child < 0) return "fork";
    if (child == 0) {
        std::string err = body();
        char buf[128] = {};
        std::snprintf(buf, sizeof buf, "%s", err.c_str());
        if (write(fds[1], buf, sizeof buf) != static_cast<ssize_t>(sizeof buf)) _exit(3);
        kill(getpid(), SIGKILL);
        _exit(4);
    }
    char buf[128] = {};
    ssize_t n = read(fds[0], buf, sizeof buf);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    close(fds[1]);
    if (n != static_cast<ssize_t>(sizeof buf)) return "child died early";
    return buf;
}

// A table row of the catalog, written and committed; its id.
OID addTableRow(TuDb& db, bool unjournaled, bool listed = false) {
    unsigned char* row = nullptr;
    OID tb{};
    std::int32_t counter = 0;
    EXPECT_EQ(caGetFreeRow(db.act(), CA_KIND_TB, &tb, &counter, &row), 0);
    ca_tb t{};
    t.inUse = CA_ROW_USED;
    t.oidTs = CA_SYSTEM_TS;
    t.nCol = 1;
    t.noJnl = unjournaled ? 1 : 0;
    unsigned char image[CA_TB_SIZE];
    caTbEncode(t, image);
    EXPECT_EQ(pgHooks()->smWriteBytes(db.act(), row, image, static_cast<int>(CA_TB_SIZE)), 0);
    EXPECT_EQ(pageUnpin(db.act(), row), 0);
    tb.ver = unjournaled ? OID_KIND_NOJNL : 0;
    // The connection lists the table as the creating transaction does.
    std::uint8_t ver[8] = {};
    if (listed) {
        EXPECT_EQ(tranAddCreatedTable(db.act(), tb, ver), 0);
    }
    EXPECT_EQ(db.call(RQ_COMMIT), 0);
    return tb;
}

bool rowInUse(TuDb& db, const OID& id) {
    auto page = db.rawPage(id.pno);
    // The rows of a fresh catalog page lie in slot order behind the header.
    unsigned char* p = page.data();
    unsigned char* r = caRowOfSlot(p, id.slo, CA_TB_SIZE);
    return r != nullptr && r[0] == CA_ROW_USED;
}

TEST(DatabaseCrash, TablesWithoutJournalGoAfterACrash) {
    TuDb db;
    std::string err = inDyingChild([&]() -> std::string {
        if (db.start(true) != 0) return "create";
        OID kept = addTableRow(db, false);
        OID gone = addTableRow(db, true);
        FILE* f = std::fopen(db.file("rows").c_str(), "w");
        if (f == nullptr) return "rows";
        std::fprintf(f, "%u %u %u %u\n", kept.pno, kept.slo, gone.pno, gone.slo);
        std::fclose(f);
        db.call(6);  // a checkpoint puts both rows on disk
        db.abandon();
        return "";
    });
    ASSERT_EQ(err, "");
    unsigned a = 0, b = 0, c = 0, d = 0;
    FILE* f = std::fopen(db.file("rows").c_str(), "r");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fscanf(f, "%u %u %u %u", &a, &b, &c, &d), 4);
    std::fclose(f);
    const OID kept{a, 0, static_cast<std::uint8_t>(b), 0};
    const OID gone{c, 0, static_cast<std::uint8_t>(d), 0};
    EXPECT_TRUE(rowInUse(db, gone));
    ASSERT_EQ(db.start(false), 0) << db.rb().msgText << " " << db.rb().errFile << ":" << db.rb().errLine;
    ASSERT_EQ(db.shutdown(), 0);
    EXPECT_TRUE(rowInUse(db, kept));
    EXPECT_FALSE(rowInUse(db, gone));
}

TEST(DatabaseCrash, NewJournalAfterACrashNeedsTheForce) {
    TuDb db;
    ASSERT_EQ(inDyingChild([&]() -> std::string { return db.start(true) == 0 ? "" : "create"; }), "");
    db.configure("DB_SMODE = 2");
    EXPECT_EQ(db.start(false), ERR_NEW_JN_CRASH);
    EXPECT_EQ(db.rb().act, nullptr);
    db.configure("DB_SMODE = 2\nDB_FORCS = 1");
    ASSERT_EQ(db.start(false), 0) << db.rb().msgText;
    std::string ini;
    FILE* g = std::fopen(db.file("qvconfig.ini").c_str(), "r");
    char line[256];
    while (g != nullptr && std::fgets(line, sizeof line, g) != nullptr) ini += line;
    if (g != nullptr) std::fclose(g);
    EXPECT_NE(ini.find("DB_SMODE = 1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("DB_FORCS = 0"), std::string::npos) << ini;
    EXPECT_EQ(db.shutdown(), 0);
}

TEST(DatabaseLifeEnd, ShutdownAbortsAnOpenTransactionAndDropsUnjournaledTables) {
    TuDb db;
    ASSERT_EQ(db.start(true), 0);
    const OID tb = addTableRow(db, true, true);
    std::uint32_t pno = 0;
    ASSERT_EQ(newPage(db.act(), &pno), 0);
    ASSERT_EQ(insert(db.act(), pno, "left-open", false), 0);
    EXPECT_EQ(db.shutdown(), ERR_TX_ABORT);
    EXPECT_FALSE(rowInUse(db, tb));
    ASSERT_EQ(db.start(false), 0);
    EXPECT_EQ(db.rb().scanId, 0);
    EXPECT_FALSE(has(records(db.act(), pno), "left-open"));
    EXPECT_EQ(db.shutdown(), 0);
}

// The image of a record of one text column.
std::vector<unsigned char> recordImage(const std::string& data) {
    std::vector<unsigned char> img(4 + data.size());
    lePut16(img.data(), 4);
    lePut16(img.data() + 2, static_cast<std::uint16_t>(VK_CHAR | (4 + data.size())));
    std::memcpy(img.data() + 4, data.data(), data.size());
    return img;
}

// The slot of the page's record that holds data; 0 when none does.
int slotOf(unsigned char* pg, const std::string& data) {
    for (int s = PGO_SLOT0; s >= pgFsEnd(pg); s -= 2) {
        SmRec r{};
        if (smLocate(pg, s, &r) != 0) continue;
        if (std::string(reinterpret_cast<const char*>(pg + r.baseOff + r.hl), static_cast<std::size_t>(r.dataLen)) ==
            data)
            return s;
    }
    return 0;
}

// An update of a record to a value of another length, made as the row
// update makes it: the record deleted from its slot, the new one put in the
// same slot (on a page without room in one piece, after a compaction).
int rewrite(db_act* act, unsigned char* pg, const std::string& from, const std::string& to) {
    const int s = slotOf(pg, from);
    if (s == 0) return -1;
    int rc = smDelRec(act, pg, pg + s, 0);
    if (rc != 0) return rc;
    unsigned char* slot = pg + s;
    const std::vector<unsigned char> img = recordImage(to);
    return smInsRec(act, pg, &slot, 0, 0, 0, img.data(), img.data(), nullptr, nullptr);
}

// "" when the page holds exactly the records wanted, in their slots' order;
// otherwise the first place where they differ.
std::string sameRecords(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    for (std::size_t i = 0; i < got.size() || i < want.size(); ++i) {
        const std::string g = i < got.size() ? got[i] : "(none)", w = i < want.size() ? want[i] : "(none)";
        if (g != w) return "record " + std::to_string(i) + " is " + g + ", committed " + w;
    }
    return "";
}

// Room in one piece on the page.
int roomInOnePiece(db_act* act, std::uint32_t pno) {
    unsigned char* pg = nullptr;
    if (pageGet(act, 0, pno, &pg, PG_READ) != 0) return -1;
    const int n = pgFsEnd(pg) - pgFsBeg(pg);
    return pageUnpin(act, pg) == 0 ? n : -1;
}

// Killed before the commit of a transaction that updated records of a full
// page to shorter values in one statement (the page compacted on the way,
// at the first update or after some) and deleted records of it in the next,
// the page written to the file in between: the restart takes back every
// change, those made before the compaction too, and the page holds exactly
// what was committed.
TEST(DatabaseCrash, UpdatesOfAnotherLengthBeforeACompactionAreUndone) {
    // firstFits: the page keeps room for the first new value, not the third.
    const struct {
        const char* value;
        bool firstFits;
    } cases[] = {{"updated", true}, {"a shorter value where no room is left", false}};
    for (const auto& c : cases) {
        const std::string value = c.value;
        TuDb db;
        const std::string err = inDyingChild([&]() -> std::string {
            if (db.start(true) != 0) return "create";
            db_act* act = db.act();
            std::uint32_t pno = 0;
            if (newPage(act, &pno) != 0) return "page";
            // The page filled up with long records, then with short ones
            // until it has room in one piece for one or two of the new
            // values, or for none.
            int n = 0;
            while (insert(act, pno, "committed-" + std::to_string(n) + std::string(90, '.'), false) == 0) ++n;
            const std::string filler = value + std::to_string(10 + n % 90);   // as long as a new value
            const int room = pgRoom(static_cast<int>(4 + filler.size()));
            if (c.firstFits) {
                while (roomInOnePiece(act, pno) >= 2 * room + 2 && insert(act, pno, filler, false) == 0) ++n;
                if (roomInOnePiece(act, pno) < room) return "no room for the first value";
            } else {
                while (insert(act, pno, "c" + std::to_string(n), false) == 0) ++n;
            }
            if (db.call(RQ_COMMIT) != 0) return "commit";
            FILE* f = std::fopen(db.file("committed").c_str(), "w");
            if (f == nullptr) return "committed";
            for (const std::string& r : records(act, pno)) std::fprintf(f, "%s\n", r.c_str());
            std::fprintf(f, "%u\n", pno);
            std::fclose(f);
            // Statement one: three records get a value of another length.
            // The page is held only inside a statement, as a request does.
            if (db.call(RQ_SET_SAVEPOINT, SP_INTERNAL) != 0) return "savepoint 1";
            unsigned char* pg = nullptr;
            if (pageGet(act, 0, pno, &pg, PG_READ) != 0) return "get";
            int compactedAt = -1;
            for (int i = 0; i < 3; ++i) {
                const int before = pgFsBeg(pg);
                const std::string old = "committed-" + std::to_string(i) + std::string(90, '.');
                if (rewrite(act, pg, old, value + "-" + std::to_string(i)) != 0) return "update";
                // A compaction moves the free space's start back.
                if (compactedAt < 0 && pgFsBeg(pg) < before) compactedAt = i;
            }
            if (pageUnpin(act, pg) != 0) return "unpin";
            if (compactedAt != (c.firstFits ? 1 : 0) && !(c.firstFits && compactedAt == 2))
                return "compacted at update " + std::to_string(compactedAt);
            // Statement two: records deleted.
            if (db.call(RQ_SET_SAVEPOINT, SP_INTERNAL) != 0) return "savepoint 2";
            if (pageGet(act, 0, pno, &pg, PG_READ) != 0) return "get";
            for (int i = 5; i < 8; ++i) {
                const int s = slotOf(pg, "committed-" + std::to_string(i) + std::string(90, '.'));
                if (s == 0 || smDelRec(act, pg, pg + s, 0) != 0) return "delete";
            }
            // On disk before the commit, the journal forced ahead of it, as
            // a small pool writes it back.
            int rc = pagePut(act, bufFrameOf(act, pg));
            if (pageUnpin(act, pg) != 0 || rc != 0) return "write";
            db.abandon();
            return "";
        });
        ASSERT_EQ(err, "") << value;
        std::vector<std::string> committed;
        FILE* f = std::fopen(db.file("committed").c_str(), "r");
        ASSERT_NE(f, nullptr);
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) committed.emplace_back(line, std::strcspn(line, "\n"));
        std::fclose(f);
        ASSERT_GT(committed.size(), 10u);
        const auto pno = static_cast<std::uint32_t>(std::stoul(committed.back()));
        committed.pop_back();
        EXPECT_TRUE(db.pageHolds(pno, value + "-0")) << "the update is on disk";

        ASSERT_EQ(db.start(false), 0) << db.rb().msgText << " " << db.rb().errFile << ":" << db.rb().errLine;
        EXPECT_EQ(db.rb().scanId, 1);
        EXPECT_EQ(sameRecords(records(db.act(), pno), committed), "") << value;
        EXPECT_EQ(db.shutdown(), 0);
        ASSERT_EQ(db.start(false), 0);
        EXPECT_EQ(db.rb().scanId, 0);
        EXPECT_EQ(sameRecords(records(db.act(), pno), committed), "") << value;
        EXPECT_EQ(db.shutdown(), 0);
    }
}

}  // namespace
