// tessarin-bench: the storage engine against SQLite on the same work, in the
// same run, each database in a fresh temporary directory. Prints one line
// per workload: the times, their ratio and the flushes per commit.
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bnchild.h"
#include "bench/bneng.h"
#include "bench/bnlite.h"
#include "bench/bnsql.h"
#include "bench/bnwork.h"

// Instruction counts per workload when the bench runs under callgrind; the
// requests cost a few instructions and do nothing outside it.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
// Clears the counts before counting starts, so that loading and earlier workloads do not show in
// the next dump.
#define BN_CALLGRIND_ZERO() \
    do {                        \
        CALLGRIND_ZERO_STATS;   \
        CALLGRIND_START_INSTRUMENTATION; \
    } while (0)
// Stops counting before the dump is written, which keeps its own cost out, and leaves counting off
// until the next BN_CALLGRIND_ZERO.
#define BN_CALLGRIND_DUMP(name)     \
    do {                            \
        CALLGRIND_STOP_INSTRUMENTATION; \
        CALLGRIND_DUMP_STATS_AT(name); \
    } while (0)
#else
#define BN_CALLGRIND_ZERO() ((void)0)
// Still mentions name, so a buffer built only for the dump does not become an unused variable.
#define BN_CALLGRIND_DUMP(name) ((void)(name))
#endif

#ifndef BN_BUILD_TYPE
#define BN_BUILD_TYPE "unknown"
#endif

namespace {

// The defaults are those of a full run. parse overwrites them and fits tx1Rows and rangeLen to
// rows before anything else reads them.
struct Options {
    int rows = 100000;
    int tx1Rows = -1;        // rows of the one-row-transaction insert (-1: rows)
    int lookups = 100000;
    int ranges = 10000;
    int rangeLen = 100;
    int scans = 10;
    int updates = 10000;
    int updateTx = 100;
    int bigTx = 10000;
    int cachePages = 2000;
    int ringUnits = 64;
    int repeat = 1;
    std::uint32_t stream = 1;
    std::string dir;
    bool wal = true;
    bool keep = false;
    bool savepoints = true;
    bool stats = false;      // gather the optimizer's statistics before the SQL read workloads
    bool engineLevel = true;
    bool sqlLevel = true;
    int joinRows = 10000;
    int smallRows = 10000;
    int likeRows = 100000;
    int bigRows = 1000000;
    bool longWhole = false;
    int longValues = 1000;
    int longKb = 100;
    std::string only;        // "", "tessarin" or "sqlite"
};

void usage(FILE* to) {
    std::fputs(
        "usage: tessarin-bench [options]\n"
        "  --quick            a run of a few seconds (smaller sizes; later options still apply)\n"
        "  --rows N           rows of the table (100000)\n"
        "  --tx1-rows N       rows inserted in one-row transactions (as --rows)\n"
        "  --big-tx N         rows per transaction of the large insert (10000)\n"
        "  --lookups N        point look-ups by key (100000)\n"
        "  --ranges N         range scans (10000)\n"
        "  --range-len N      rows per range scan (100)\n"
        "  --scans N          full table scans with a predicate (10)\n"
        "  --updates N        rows updated by key (10000)\n"
        "  --update-tx N      updates per transaction (100)\n"
        "  --cache-pages N    page cache of each system, in 4 KB pages (2000)\n"
        "  --ring N           the engine's journal buffer, in 4 KB units (64)\n"
        "  --stream N         stream number of the random keys (1)\n"
        "  --repeat N         run everything N times and show each time's median (1)\n"
        "  --dir PATH         where the temporary directories go ($TMPDIR or /tmp)\n"
        "  --no-wal           leave out the SQLite WAL lines\n"
        "  --only WHICH       run only 'tessarin' or only 'sqlite' (for profiling)\n"
        "  --no-savepoints    send the engine's modifying requests without the statement\n"
        "                     savepoint the SQL engine brackets each statement with\n"
        "  --join-rows N      rows of the SQL join's outer table (10000)\n"
        "  --small-rows N     rows of both tables of the SQL join of equal sizes (10000)\n"
        "  --like-rows N      rows of 100-letter texts the SQL LIKE scan reads (100000)\n"
        "  --big-rows N       rows of the SQL level's large ORDER BY (1000000)\n"
        "  --long-values N    long values of the SQL level (1000)\n"
        "  --long-kb N        kilobytes of each long value (100)\n"
        "  --long-whole       SQLite binds and reads each long value whole (by default it moves\n"
        "                     them in 32 KB pieces, as the client library's calls do)\n"
        "  --no-engine        leave out the engine level\n"
        "  --no-sql           leave out the SQL level\n"
        "  --stats            gather the optimizer's statistics of the SQL tables once they are\n"
        "                     loaded (UPDATE STATISTICS; SQLite: ANALYZE), not timed\n"
        "  --keep             keep the databases\n",
        to);
}

// Fills o from the command line, or prints a message and returns false at the first bad argument.
// It goes over the arguments twice, for the presets of --quick and then for everything else. When
// an option is repeated the last one holds, and --help ends the process from here with status 0.
bool parse(int argc, char** argv, Options* o) {
    // The presets have a pass of their own so that an explicit option wins wherever --quick
    // stands: "--rows 50000 --quick" keeps 50000 rows and takes the small sizes for the rest.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0) {
            o->rows = 20000;
            o->tx1Rows = 300;
            o->lookups = 20000;
            o->ranges = 2000;
            o->scans = 3;
            o->updates = 2000;
            o->joinRows = 2000;
            o->smallRows = 2000;
            o->likeRows = 20000;
            o->bigRows = 100000;
            o->longValues = 100;
        }
    // A numeric option: its name, the field of o it writes and the smallest value it takes. A new
    // one needs an entry in the table below, a field and a line in usage; the loop needs no
    // change.
    struct IntFlag {
        const char* name;
        int* to;
        int min;
    };
    const IntFlag ints[] = {{"--rows", &o->rows, 200},         {"--tx1-rows", &o->tx1Rows, 0},
                            {"--big-tx", &o->bigTx, 1},        {"--lookups", &o->lookups, 0},
                            {"--ranges", &o->ranges, 0},       {"--range-len", &o->rangeLen, 1},
                            {"--scans", &o->scans, 0},         {"--updates", &o->updates, 0},
                            {"--update-tx", &o->updateTx, 1},  {"--cache-pages", &o->cachePages, 16},
                            {"--ring", &o->ringUnits, 16},     {"--repeat", &o->repeat, 1},
                            {"--join-rows", &o->joinRows, 1},  {"--long-values", &o->longValues, 0},
                            {"--small-rows", &o->smallRows, 1}, {"--like-rows", &o->likeRows, 1},
                            {"--big-rows", &o->bigRows, 1},
                            {"--long-kb", &o->longKb, 1}};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--quick") == 0) continue;
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            usage(stdout);
            std::exit(0);
        }
        if (std::strcmp(a, "--no-wal") == 0) {
            o->wal = false;
            continue;
        }
        if (std::strcmp(a, "--no-savepoints") == 0) {
            o->savepoints = false;
            continue;
        }
        if (std::strcmp(a, "--no-engine") == 0) {
            o->engineLevel = false;
            continue;
        }
        if (std::strcmp(a, "--no-sql") == 0) {
            o->sqlLevel = false;
            continue;
        }
        if (std::strcmp(a, "--keep") == 0) {
            o->keep = true;
            continue;
        }
        if (std::strcmp(a, "--long-whole") == 0) {
            o->longWhole = true;
            continue;
        }
        if (std::strcmp(a, "--stats") == 0) {
            o->stats = true;
            continue;
        }
        // The options without a value have all continued by now, so what is left takes the next
        // argument.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "tessarin-bench: %s needs a value\n", a);
            return false;
        }
        const char* v = argv[++i];
        if (std::strcmp(a, "--dir") == 0) {
            o->dir = v;
            continue;
        }
        if (std::strcmp(a, "--only") == 0) {
            o->only = v;
            if (o->only != "tessarin" && o->only != "sqlite") {
                std::fprintf(stderr, "tessarin-bench: --only takes tessarin or sqlite\n");
                return false;
            }
            continue;
        }
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        // end == v catches text without digits and *end catches a tail, as in "10k". The upper
        // bound makes the casts to int and uint32_t below lossless, and also turns away numbers
        // too long for strtol, which come back as LONG_MAX.
        if (end == v || *end != '\0' || n < 0 || n > 100000000) {
            std::fprintf(stderr, "tessarin-bench: %s: not a count: %s\n", a, v);
            return false;
        }
        if (std::strcmp(a, "--stream") == 0) {
            o->stream = static_cast<std::uint32_t>(n);
            continue;
        }
        bool known = false;
        for (const IntFlag& f : ints) {
            if (std::strcmp(a, f.name) != 0) continue;
            if (n < f.min) {
                std::fprintf(stderr, "tessarin-bench: %s must be at least %d\n", a, f.min);
                return false;
            }
            *f.to = static_cast<int>(n);
            known = true;
        }
        if (!known) {
            std::fprintf(stderr, "tessarin-bench: unknown option %s\n", a);
            usage(stderr);
            return false;
        }
    }
    // Settled after the loop because --rows may follow --tx1-rows. The -1 becomes rows, and
    // --quick with --rows 200 gets 200 one-row transactions, not 300. runEngineSide copies this
    // many rows from the front of the data set, so a larger number would run past its end.
    if (o->tx1Rows < 0 || o->tx1Rows > o->rows) o->tx1Rows = o->rows;
    if (o->rangeLen > o->rows) o->rangeLen = o->rows;
    return true;
}

// One line of the printed table. m has a slot for each system in column order, whether that system
// runs or not.
struct Line {
    std::string workload;     // a line without measures is a section's title
    std::vector<Measure> m;   // per system
};

using Clock = std::chrono::steady_clock;

// Each workload's median time over the runs; the counts of the first run.
std::vector<Line> medianOf(const std::vector<std::vector<Line>>& runs) {
    if (runs.empty()) return {};
    std::vector<Line> out = runs.front();
    // Lines are matched across the runs by position, which works because every run builds its
    // labels from the same options. A title has no measures, so the inner loop passes over it.
    for (std::size_t i = 0; i < out.size(); ++i)
        for (std::size_t k = 0; k < out[i].m.size(); ++k) {
            std::vector<double> t;
            for (const auto& r : runs)
                if (i < r.size() && r[i].m[k].ran) t.push_back(r[i].m[k].seconds);
            if (t.empty()) continue;
            std::sort(t.begin(), t.end());
            // An odd number of times has a middle one; an even number takes the mean of the middle
            // two: 1.0, 1.2, 1.4 and 1.6 give 1.3.
            out[i].m[k].seconds = t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
        }
    return out;
}

// Measures work as a difference. The commit and flush counters run from the creation of the
// database, so their values before the work are taken from those after it. Both are read outside
// the two clock readings and add nothing to the time. An exception from work passes to the caller
// and leaves no measure.
Measure timed(BenchSystem& s, const std::function<long(BenchSystem&)>& work) {
    Measure m;
    const long c0 = s.commits();
    const SyncTally y0 = s.syncs();
    const auto t0 = Clock::now();
    m.answer = work(s);
    m.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const SyncTally y1 = s.syncs();
    m.commits = s.commits() - c0;
    m.syncs = SyncTally{y1.journal - y0.journal, y1.other - y0.other};
    m.ran = true;
    return m;
}

// Describes the machine for the report's header. Only the first model name is used, as Linux
// repeats the entry for each CPU; without such a line the name stays "?".
std::string machine() {
    std::string cpu = "?";
    std::ifstream info("/proc/cpuinfo");
    for (std::string l; std::getline(info, l);)
        if (l.rfind("model name", 0) == 0) {
            const auto at = l.find(':');
            if (at != std::string::npos) cpu = l.substr(at + 2);
            break;
        }
    struct utsname u {};
    ::uname(&u);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s, %ld CPUs, %s %s", cpu.c_str(), ::sysconf(_SC_NPROCESSORS_ONLN), u.sysname,
                  u.release);
    return buf;
}

// Tells the file system under dir by the type number statfs reports, because what a flush costs,
// and so most of the small-transaction times, depends on it. A failed call gives "?".
const char* fsKind(const std::string& dir) {
    struct statfs s {};
    if (::statfs(dir.c_str(), &s) != 0) return "?";
    switch (static_cast<unsigned long>(s.f_type)) {
    case 0xEF53: return "ext4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x01021994: return "tmpfs (flushes cost nothing here)";
    case 0x794C7630: return "overlayfs";
    default: return "other";
    }
}

// 150 flushes over 100 commits give "1.50". Without commits there is no quotient: no flushes give
// "-", while 3 flushes give "3/0", so that flushes of a workload that commits nothing still show.
std::string perCommit(long flushes, long commits) {
    if (commits <= 0) return flushes == 0 ? "-" : std::to_string(flushes) + "/0";
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", static_cast<double>(flushes) / static_cast<double>(commits));
    return b;
}

// Tests ran only. A skipped workload has ran set as well, so printTable looks at skipped before it
// calls this.
std::string seconds(const Measure& m) {
    if (!m.ran) return "-";
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", m.seconds);
    return b;
}

// The time of a over that of b: 3.0 s against 1.5 s give "2.00". A side that did not run or was
// skipped gives "-", as does a zero time of b, which could not be divided by.
std::string ratio(const Measure& a, const Measure& b) {
    if (!a.ran || !b.ran || a.skipped || b.skipped || b.seconds <= 0) return "-";
    char r[32];
    std::snprintf(r, sizeof r, "%.2f", a.seconds / b.seconds);
    return r;
}

// A system by column: the engine, then the references.
struct Kind {
    std::string label;
    // Called once for each database a side needs, from within the side's own run.
    std::function<std::unique_ptr<BenchSystem>()> make;
    // When false the system keeps its column, which then shows "-".
    bool runs;
};

// The engine level's workloads, in the order they run.
std::vector<std::string> engineLabels(const Options& o) {
    // runSides gives the first reported measure to the first label and so on, so this list must
    // match the run calls in runEngineSide in order and number, eight of each.
    return {"insert " + std::to_string(o.tx1Rows) + " (tx of 1)",
            "insert " + std::to_string(o.rows) + " (tx of 100)",
            "insert " + std::to_string(o.rows) + " (tx of " + std::to_string(o.bigTx) + ")",
            "point look-ups " + std::to_string(o.lookups),
            "range scans " + std::to_string(o.ranges) + " x " + std::to_string(o.rangeLen),
            "table scans " + std::to_string(o.scans) + " (f < 0.1)",
            "updates " + std::to_string(o.updates) + " (tx of " + std::to_string(o.updateTx) + ")",
            "delete half (one tx)"};
}

// One system's run of every engine-level workload (in a child process of
// its own), each database fresh under runDir.
void runEngineSide(const Options& o, const Kind& kind, const BenchData& data, const std::string& runDir,
                   const BnReport& report) {
    // Creates a database in a directory of its own, making runDir too if it is not there yet. The
    // label keeps the systems apart and the tag keeps one system's databases apart, as in
    // tessarin-tx1 and sqlite-rb-main.
    auto fresh = [&](const std::string& tag) {
        const std::string dir = runDir + "/" + kind.label + "-" + tag;
        std::filesystem::create_directories(dir);
        auto s = kind.make();
        s->create(dir);
        return s;
    };
    // Reports each measure as soon as its workload ends, so those done before a later failure have
    // already been handed over. The peak is the process's, so it also covers the workloads before
    // this one.
    auto run = [&](BenchSystem& s, const std::function<long(BenchSystem&)>& work) {
        Measure m = timed(s, work);
        m.peakKb = bnPeakKb();
        report(m);
    };
    // Relies on parse having held tx1Rows to 0..rows.
    const std::vector<BenchRow> tx1(data.rows.begin(), data.rows.begin() + o.tx1Rows);
    {
        auto s = fresh("tx1");
        run(*s, [&](BenchSystem& x) { return x.insert(tx1, 1); });
        // Closed outside run, so flushes of the shutdown are not charged to the insert.
        s->close();
    }
    {
        auto s = fresh("tx100");
        run(*s, [&](BenchSystem& x) { return x.insert(data.rows, 100); });
        s->close();
    }
    // The six workloads from here share one database and depend on their order: the insert fills
    // it for the others, and the delete comes last because the look-ups and updates draw on all
    // the keys.
    auto s = fresh("main");
    run(*s, [&](BenchSystem& x) { return x.insert(data.rows, o.bigTx); });
    run(*s, [&](BenchSystem& x) { return x.lookup(data.lookups); });
    run(*s, [&](BenchSystem& x) { return x.rangeScan(data.ranges, o.rangeLen); });
    run(*s, [&](BenchSystem& x) { return x.tableScan(0.1, o.scans); });
    run(*s, [&](BenchSystem& x) { return x.update(data.updates, o.updateTx); });
    run(*s, [&](BenchSystem& x) { return x.deleteBelow(o.rows / 2); });
    const long left = s->count();
    // The keys are 0 to rows - 1 and the updates change none of them, so the delete must leave
    // rows - rows / 2: of 201 rows, keys 0 to 99 go and 101 rows stay.
    if (left != o.rows - o.rows / 2)
        throw BenchError(s->name() + " holds " + std::to_string(left) + " rows at the end, not " +
                         std::to_string(o.rows - o.rows / 2));
    s->close();
}

// Each system's run in a child process of its own; the lines of the
// labelled workloads. 0, or 1 when a system failed or the systems'
// answers disagree.
int runSides(const std::vector<std::string>& labels, std::size_t systems,
             const std::function<bool(std::size_t)>& runs,
             const std::function<void(std::size_t, const BnReport&)>& side, std::vector<Line>* lines) {
    int rc = 0;
    // lines may already hold titles and the other level's lines; this call's own begin here.
    const std::size_t first = lines->size();
    for (const std::string& l : labels) lines->push_back(Line{l, std::vector<Measure>(systems)});
    // The measures are used as soon as the call returns, so the systems take turns and do not
    // compete for the processor and the disk.
    for (std::size_t k = 0; k < systems; ++k) {
        if (!runs(k)) continue;
        std::vector<Measure> got;
        if (!bnRunInChild([&](const BnReport& report) { side(k, report); }, &got)) rc = 1;
        // Done after a failure as well, so the measures that came through still appear while rc
        // tells of the failure. Lines without a measure stay empty, and measures beyond the labels
        // are dropped.
        for (std::size_t i = 0; i < got.size() && i < labels.size(); ++i) (*lines)[first + i].m[k] = got[i];
    }
    // Compares each answer with the one before it on the same line; -1 means none yet. As want
    // moves on to the latest answer, 500, 500, 499 gives one message, but 500, 499, 500 gives two.
    // A system that did not run or skipped the workload takes no part.
    for (std::size_t i = first; i < lines->size(); ++i) {
        const Line& line = (*lines)[i];
        long want = -1;
        for (const Measure& m : line.m) {
            if (!m.ran || m.skipped) continue;
            if (want >= 0 && m.answer != want) {
                std::fprintf(stderr, "tessarin-bench: %s: the systems disagree (%ld and %ld)\n", line.workload.c_str(),
                             want, m.answer);
                rc = 1;
            }
            want = m.answer;
        }
    }
    return rc;
}

// A system of the SQL level by column, as Kind.
struct SqlKind {
    std::string label;
    std::function<std::unique_ptr<SqlSystem>()> make;
    bool runs;
};

// Carries the options over to the SQL level. groups is not set and keeps the value SqlSizes gives
// it, which sqlWorks then shows in a label. A kilobyte of a long value is 1000 bytes here, so 100
// make 100000, the same product runSqlSide passes to longData.
SqlSizes sqlSizes(const Options& o) {
    SqlSizes z;
    z.rows = o.rows;
    z.joinRows = o.joinRows;
    z.smallRows = o.smallRows;
    z.likeRows = o.likeRows;
    z.bigRows = o.bigRows;
    z.longWhole = o.longWhole;
    z.longValues = o.longValues;
    z.longBytes = o.longKb * 1000;
    z.cachePages = o.cachePages;
    z.ringUnits = o.ringUnits;
    return z;
}

// The key ranges of the SQL level's UPDATE and DELETE: a tenth of the rows each.
std::int32_t updateLo(const Options& o) { return o.rows / 4; }
// Starting at a half, the delete stays clear of the update's keys, which start at a quarter: with
// 1000 rows the update takes 100 keys from 250 and the delete 100 keys from 500.
std::int32_t deleteLo(const Options& o) { return o.rows / 2; }
std::int32_t rangeRows(const Options& o) { return std::max(1, o.rows / 10); }

// The SQL workloads in the order they run: the line's label, and the
// operations it does (rows inserted, looked up, scanned, sorted or joined;
// values stored and read), by which an instruction count is divided.
struct SqlWork {
    std::string label;
    long ops;
};

// One list serves both the table's labels and the names of the callgrind dumps. It must match the
// run calls in runSqlSide in order and number, thirteen of each, because both uses go by position.
std::vector<SqlWork> sqlWorks(const Options& o) {
    const SqlSizes z = sqlSizes(o);
    // The scan count is widened to long before it is multiplied: 10 scans of 100000 rows are
    // 1000000 operations, but larger settings that parse accepts would overflow an int.
    return {{"(a) insert " + std::to_string(o.rows) + " (one tx)", o.rows},
            {"(a) insert " + std::to_string(o.rows) + " (tx of 100)", o.rows},
            {"(b) point look-ups " + std::to_string(o.lookups), o.lookups},
            {"(c) scans " + std::to_string(o.scans) + " (F < 0.1, no index)", static_cast<long>(o.scans) * o.rows},
            {"(i) LIKE '%abc%' of " + std::to_string(z.likeRows), z.likeRows},
            {"(d) ORDER BY F of " + std::to_string(o.rows), o.rows},
            {"(d) ORDER BY F of " + std::to_string(z.bigRows), z.bigRows},
            {"(e) join " + std::to_string(z.joinRows) + " x " + std::to_string(o.rows), z.joinRows},
            {"(e) join " + std::to_string(z.smallRows) + " x " + std::to_string(z.smallRows), z.smallRows},
            {"(f) GROUP BY into " + std::to_string(z.groups), o.rows},
            {"(g) long values " + std::to_string(z.longValues) + " x " + std::to_string(o.longKb) + " KB", z.longValues},
            {"(h) UPDATE of " + std::to_string(rangeRows(o)) + " keys", rangeRows(o)},
            {"(h) DELETE of " + std::to_string(rangeRows(o)) + " keys", rangeRows(o)}};
}

std::vector<std::string> sqlLabels(const Options& o) {
    std::vector<std::string> v;
    for (const SqlWork& w : sqlWorks(o)) v.push_back(w.label);
    return v;
}

// One system's run of the SQL workloads (in a child process of its own).
void runSqlSide(const Options& o, const SqlKind& kind, const BenchData& data, const SqlData& sdata,
                const std::string& runDir, const BnReport& report) {
    auto fresh = [&](const std::string& tag) {
        const std::string dir = runDir + "/" + kind.label + "-" + tag;
        std::filesystem::create_directories(dir);
        auto s = kind.make();
        s->create(dir, sdata);
        return s;
    };
    const std::vector<SqlWork> works = sqlWorks(o);
    // Moves on with every run call, skipped workloads included, so a workload that cannot be done
    // must still go through run or the names after it would shift.
    std::size_t index = 0;
    auto run = [&](SqlSystem& s, const std::function<long(SqlSystem&)>& work) {
        // Under callgrind each workload's instructions go to a dump of their
        // own, named for the system, the workload and its operations
        // (bench/callgrind.sh divides and tabulates them).
        const SqlWork& w = works[std::min(index++, works.size() - 1)];
        char dumpName[200];
        std::snprintf(dumpName, sizeof dumpName, "bench|%s|%s|%ld", kind.label.c_str(), w.label.c_str(), w.ops);
        BN_CALLGRIND_ZERO();
        Measure m;
        const long c0 = s.commits();
        const SyncTally y0 = s.syncs();
        const auto t0 = Clock::now();
        // A SqlSkip costs only this workload: the reason is kept and the side goes on. Any other
        // exception leaves run and ends the side. ran is set below in both cases, so code that
        // wants a valid time or answer has to test skipped too.
        try {
            m.answer = work(s);
        } catch (const SqlSkip& e) {
            m.skipped = true;
            std::snprintf(m.note, sizeof m.note, "%s", e.what());
        }
        // Read before the dump, so that writing it adds nothing to the time.
        m.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        BN_CALLGRIND_DUMP(dumpName);
        const SyncTally y1 = s.syncs();
        m.commits = s.commits() - c0;
        m.syncs = SyncTally{y1.journal - y0.journal, y1.other - y0.other};
        m.ran = true;
        m.peakKb = bnPeakKb();
        report(m);
    };
    // Stays open to the end, as the reads, the update and the delete work on the rows its first
    // insert puts in. The insert in transactions of 100 loads the same keys again and therefore
    // needs a database of its own.
    auto db = fresh("sqlmain");
    run(*db, [&](SqlSystem& x) { return x.insert(data.rows, static_cast<int>(data.rows.size())); });
    {
        auto s = fresh("sqltx100");
        run(*s, [&](SqlSystem& x) { return x.insert(data.rows, 100); });
        s->close();
    }
    // The tables of the LIKE scan, the large sort and the join of equal
    // sizes, loaded outside the timing.
    std::string extraSkip;
    // A system that cannot load these tables has not failed. The reason is kept, and the three
    // workloads that need them are reported as skipped with it.
    try {
        db->loadExtra(sdata);
    } catch (const SqlSkip& e) {
        extraSkip = e.what();
    }
    // Wraps a workload so that the kept reason is thrown inside run, which records the skip and
    // keeps index in step. work is captured by copy, so the wrapper does not depend on how long
    // the argument lives.
    auto extra = [&](const std::function<long(SqlSystem&)>& work) {
        return [&, work](SqlSystem& x) -> long {
            if (!extraSkip.empty()) throw SqlSkip(extraSkip);
            return work(x);
        };
    };
    // Comes after all the loading, so the statistics cover the full tables, and before settle, so
    // that pages it writes are written back as well.
    if (o.stats) db->analyze();
    // Both sides start the reads with every loaded page written back.
    db->settle();
    // The reads come first because the update and the delete at the end change the data they work
    // on.
    run(*db, [&](SqlSystem& x) { return x.lookup(data.lookups); });
    run(*db, [&](SqlSystem& x) { return x.scan(0.1, o.scans); });
    run(*db, extra([](SqlSystem& x) { return x.likeScan(); }));
    run(*db, [&](SqlSystem& x) { return x.orderBy(); });
    run(*db, extra([](SqlSystem& x) { return x.orderByBig(); }));
    run(*db, [&](SqlSystem& x) { return x.join(); });
    run(*db, extra([](SqlSystem& x) { return x.joinSmall(); }));
    run(*db, [&](SqlSystem& x) { return x.groupBy(); });
    run(*db, [&](SqlSystem& x) { return x.longData(o.longValues, o.longKb * 1000); });
    run(*db, [&](SqlSystem& x) { return x.updateRange(updateLo(o), updateLo(o) + rangeRows(o), 2.0); });
    run(*db, [&](SqlSystem& x) { return x.deleteRange(deleteLo(o), deleteLo(o) + rangeRows(o)); });
    db->close();
}

// Every workload once, each system in its own child process.
int runOnce(const Options& o, const std::vector<Kind>& kinds, const std::vector<SqlKind>& sqlKinds,
            const BenchData& data, const SqlData& sdata, const std::string& runDir, std::vector<Line>* lines) {
    // A failure in the engine level does not keep the SQL level from running; the |= below holds
    // on to it.
    int rc = 0;
    if (o.engineLevel) {
        // Without measures the line is a title, and runSides appends its own lines after it.
        lines->push_back(Line{"engine requests", {}});
        rc |= runSides(
            engineLabels(o), kinds.size(), [&](std::size_t k) { return kinds[k].runs; },
            [&](std::size_t k, const BnReport& report) { runEngineSide(o, kinds[k], data, runDir, report); }, lines);
        // Progress goes to stderr, which leaves stdout to the report.
        std::fprintf(stderr, "  engine level done\n");
    }
    if (o.sqlLevel) {
        lines->push_back(Line{"SQL through the client API (Tessarin) and SQLite's C API, prepared statements", {}});
        rc |= runSides(
            sqlLabels(o), sqlKinds.size(), [&](std::size_t k) { return sqlKinds[k].runs; },
            [&](std::size_t k, const BnReport& report) { runSqlSide(o, sqlKinds[k], data, sdata, runDir, report); },
            lines);
        std::fprintf(stderr, "  SQL level done\n");
    }
    return rc;
}

// Converts with 1024 KB to the megabyte, so 51200 gives "50". A peak of zero or less counts as not
// known.
std::string megabytes(const Measure& m) {
    if (!m.ran || m.skipped || m.peakKb <= 0) return "-";
    char b[32];
    std::snprintf(b, sizeof b, "%.0f", static_cast<double>(m.peakKb) / 1024.0);
    return b;
}

// One table: a column of times per system with the engine's ratio to each
// reference, the commits, the flushes per commit and each system's peak
// resident memory. Systems: Tessarin, SQLite rollback/FULL, WAL/FULL,
// WAL/NORMAL.
void printTable(const std::vector<Line>& lines) {
    // The header and the lines below use separate format strings with the same column widths, so a
    // change to one has to be made in the other.
    std::printf("%-32s %8s %8s %5s %8s %5s %8s %5s %7s %6s %6s %6s %6s %6s %5s %5s %5s %5s\n", "workload", "Tessarin",
                "SQL-rb", "ratio", "WAL-F", "ratio", "WAL-N", "ratio", "commits", "T jn/c", "T al/c", "rb/c", "wF/c",
                "wN/c", "T MB", "rb MB", "wF MB", "wN MB");
    bool slow = false, flushy = false;
    std::vector<std::string> skipped;   // workload: who and why
    for (const Line& l : lines) {
        // Titles must leave the loop here, because the code below reads m[0] to m[3] without
        // checking. Every other line needs four systems, which both lists in main have.
        if (l.m.empty()) {
            std::printf("-- %s\n", l.workload.c_str());
            continue;
        }
        const Measure& t = l.m[0];
        auto time = [&](const Measure& m) { return m.skipped ? std::string("skipped") : seconds(m); };
        auto flushes = [](const Measure& m) {
            return m.ran && !m.skipped ? perCommit(m.syncs.journal + m.syncs.other, m.commits) : std::string("-");
        };
        std::string mark;
        // Set against rollback/FULL alone, and only above twice its time: 2.1 s against 1.0 s is
        // marked, 2.0 s is not.
        if (t.ran && !t.skipped && l.m[1].ran && !l.m[1].skipped && t.seconds > 2 * l.m[1].seconds) mark += " slow";
        // Looks at journal flushes alone: 101 for 100 commits mark the line, 100 do not. A
        // workload without commits is never marked.
        if (t.ran && !t.skipped && t.commits > 0 && t.syncs.journal > t.commits) mark += " flushes";
        slow |= mark.find("slow") != std::string::npos;
        flushy |= mark.find("flushes") != std::string::npos;
        // One note per workload is enough, so the first system that skipped it supplies the
        // reason.
        for (const Measure& m : l.m)
            if (m.skipped) {
                skipped.push_back(l.workload + ": skipped: not supported yet (" + m.note + ")");
                break;
            }
        // The column shows the commits of the first system that ran the workload, while the
        // flushes per commit of each system are worked out with its own count.
        long commits = 0;
        for (const Measure& m : l.m)
            if (m.ran && !m.skipped) {
                commits = m.commits;
                break;
            }
        const bool tOk = t.ran && !t.skipped;
        std::printf("%-32s %8s %8s %5s %8s %5s %8s %5s %7ld %6s %6s %6s %6s %6s %5s %5s %5s %5s%s\n",
                    l.workload.c_str(), time(t).c_str(), time(l.m[1]).c_str(), ratio(t, l.m[1]).c_str(),
                    time(l.m[2]).c_str(), ratio(t, l.m[2]).c_str(), time(l.m[3]).c_str(), ratio(t, l.m[3]).c_str(),
                    commits, tOk ? perCommit(t.syncs.journal, t.commits).c_str() : "-", flushes(t).c_str(),
                    flushes(l.m[1]).c_str(), flushes(l.m[2]).c_str(), flushes(l.m[3]).c_str(), megabytes(t).c_str(),
                    megabytes(l.m[1]).c_str(), megabytes(l.m[2]).c_str(), megabytes(l.m[3]).c_str(), mark.c_str());
    }
    std::printf("\nseconds; ratio = Tessarin / SQLite; SQL-rb = journal_mode DELETE, synchronous FULL; WAL-F = WAL, FULL\n"
                "(durable per commit, the like-for-like peer); WAL-N = WAL, NORMAL (a reference only: its commits are\n"
                "not durable until a checkpoint). T jn/c = the engine's journal flushes per commit, T al/c = all its\n"
                "flushes per commit; rb/c, wF/c, wN/c = SQLite's xSync calls per commit (journal, log and database\n"
                "files). MB = the peak resident memory of the system's process so far (each system runs in a child\n"
                "process of its own, forked from the one holding the data set).\n");
    if (slow) std::printf("slow: Tessarin takes over twice SQLite's time (rollback/FULL).\n");
    if (flushy) std::printf("flushes: Tessarin spends more than one journal flush per commit.\n");
    for (const std::string& w : skipped) std::printf("%s\n", w.c_str());
}

}  // namespace

// Sets up the options, the temporary directory and the list of systems, prints the header, makes
// the data, then runs and prints the table. The status is 2 for bad arguments or no directory, 1
// when a system failed or the answers disagree, and 0 otherwise.
int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o)) return 2;

    std::string base = o.dir;
    if (base.empty()) {
        const char* t = std::getenv("TMPDIR");
        // An empty TMPDIR is treated like one that is not set.
        base = t != nullptr && *t != '\0' ? t : "/tmp";
    }
    std::string tmpl = base + "/tsbench-XXXXXX";
    // mkdtemp writes the name it chose over the six X's, so it needs a writable buffer with a
    // terminating zero.
    std::vector<char> tbuf(tmpl.begin(), tmpl.end());
    tbuf.push_back('\0');
    if (::mkdtemp(tbuf.data()) == nullptr) {
        std::fprintf(stderr, "tessarin-bench: cannot make a directory under %s\n", base.c_str());
        return 2;
    }
    const std::string root = tbuf.data();

    // The make functions below capture es, o and z by reference and are called during the runs, so
    // these must outlive the last run, as locals of main do.
    EngSettings es;
    es.cachePages = o.cachePages;
    es.ringUnits = o.ringUnits;
    es.rows = o.rows;
    es.statementSavepoints = o.savepoints;
    // Without --only the string is empty and both are true.
    const bool eng = o.only != "sqlite", lite = o.only != "tessarin";
    // The order is that of printTable's columns: the engine at 0, then rollback, WAL/FULL and
    // WAL/NORMAL. sqlKinds has to keep the same order.
    const std::vector<Kind> kinds = {
        {"tessarin", [&] { return bnMakeEngine(es); }, eng},
        {"sqlite-rb", [&] { return bnMakeLite(LiteMode::RollbackFull, o.cachePages); }, lite},
        {"sqlite-walf", [&] { return bnMakeLite(LiteMode::WalFull, o.cachePages); }, lite && o.wal},
        {"sqlite-waln", [&] { return bnMakeLite(LiteMode::WalNormal, o.cachePages); }, lite && o.wal},
    };
    const SqlSizes z = sqlSizes(o);
    const std::vector<SqlKind> sqlKinds = {
        {"tessarin", [&] { return bnMakeSqlClient(z); }, eng},
        {"sqlite-rb", [&] { return bnMakeSqlLite(LiteMode::RollbackFull, z); }, lite},
        {"sqlite-walf", [&] { return bnMakeSqlLite(LiteMode::WalFull, z); }, lite && o.wal},
        {"sqlite-waln", [&] { return bnMakeSqlLite(LiteMode::WalNormal, z); }, lite && o.wal},
    };

    std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::printf("tessarin-bench  %s  build %s  SQLite %s\n", date, BN_BUILD_TYPE, bnLiteVersion());
    if (std::strcmp(BN_BUILD_TYPE, "Release") != 0 && std::strcmp(BN_BUILD_TYPE, "RelWithDebInfo") != 0)
        std::printf("note:    not an optimised build: the engine's times do not stand for it\n");
    std::printf("machine: %s\n", machine().c_str());
    std::printf("files:   %s (%s)\n", root.c_str(), fsKind(root));
    std::printf("sizes:   rows %d, one-row transactions %d, large transactions %d, look-ups %d, ranges %d x %d, "
                "table scans %d, updates %d in transactions of %d, cache %d pages of 4 KB, engine journal buffer "
                "%d x 4 KB%s%s%s\n\n",
                o.rows, o.tx1Rows, o.bigTx, o.lookups, o.ranges, o.rangeLen, o.scans, o.updates, o.updateTx,
                o.cachePages, o.ringUnits, o.savepoints ? "" : ", no statement savepoints",
                o.stats ? ", SQL statistics gathered" : "",
                o.repeat > 1 ? (", median of " + std::to_string(o.repeat) + " runs").c_str() : "");
    // Must come before the first child is forked: text still in the buffer would be copied into
    // the child, which could print it a second time.
    std::fflush(stdout);

    // Made once and before any child exists, so that all systems and all repeats work on the same
    // data and the children inherit it through the fork.
    const BenchData data = bnMakeData(o.rows, o.lookups, o.ranges, o.rangeLen, o.updates, o.stream);
    const SqlData sdata = bnMakeSqlData(z, o.stream);
    std::vector<std::vector<Line>> runs;
    int rc = 0;
    // A failing run ends the repeats, but its lines are kept and the table is still printed.
    for (int rep = 0; rep < o.repeat && rc == 0; ++rep) {
        if (o.repeat > 1) std::fprintf(stderr, "run %d of %d\n", rep + 1, o.repeat);
        const std::string runDir = root + "/run" + std::to_string(rep + 1);
        std::vector<Line> lines;
        rc = runOnce(o, kinds, sqlKinds, data, sdata, runDir, &lines);
        runs.push_back(std::move(lines));
        // Removed after each run, so that repeats do not pile up on the disk. With the error code
        // a failed removal does not throw, and it does not change the exit status.
        if (!o.keep) {
            std::error_code ec;
            std::filesystem::remove_all(runDir, ec);
        }
    }
    printTable(medianOf(runs));

    if (!o.keep) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    } else {
        std::printf("databases kept in %s\n", root.c_str());
    }
    return rc;
}
