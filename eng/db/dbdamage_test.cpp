// Damaged files told from sound ones. A database of rows with an index and
// small and huge blobs is made once, shut down cleanly or killed after its
// last commit (so that the start must redo its journal); each case copies
// it back, damages one byte range of one file (the data file, the blob file
// or the journal) and starts it: the start either refuses with an error
// code, or every row, index entry and blob reads back exactly, a read that
// meets damage answering an error code. The journal's cases: a damaged
// block inside the log refuses the start with 30002 and its address,
// writing nothing; a torn last block is the log's end. Then a database made
// without checks, which reads and writes as before until DB_CKSUM converts
// it, and CHECK DB naming every page whose check fails.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "eng/blob/bbfr.h"
#include "eng/blob/bbhug.h"
#include "eng/blob/dbblob.h"
#include "eng/ca/cacat.h"
#include "eng/ca/casyspg.h"
#include "eng/check/ckchk.h"
#include "eng/db/dbchk.h"
#include "eng/engut/engle.h"
#include "eng/jn/jnblkck.h"
#include "eng/jn/jnctl.h"
#include "eng/page/pagefmt.h"
#include "plat/plfile.h"
#include "testutil/tudb.h"
#include "ut/src/utpdtext.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCreateTable = 24;
constexpr int kCreateIndex = 29;
constexpr int kUnique = 9;
constexpr int kFetch = 41;
constexpr int kTableScan = 21;
constexpr int kIndexScan = 22;
constexpr int kAscending = 6;
constexpr int kRows = 240;
constexpr int kPerCommit = 6;

std::string textOf(int k) { return "row " + std::to_string(k) + std::string(static_cast<std::size_t>(10 + k * 7 % 90), 'a' + k % 26); }

// Every row has a blob: most of them small (a record in the data file),
// every twentieth a huge one (frames in the blob file).
std::vector<unsigned char> blobOf(int k) {
    const std::size_t n = k % 20 == 5 ? 20000 + static_cast<std::size_t>(k) * 131 : 40 + static_cast<std::size_t>(k * 13 % 900);
    std::vector<unsigned char> v(n);
    std::uint32_t x = 2654435761u * static_cast<std::uint32_t>(k + 1);
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return v;
}

std::vector<unsigned char> readAll(const std::string& path) {
    std::vector<unsigned char> b;
    PlFile f = PL_NO_FILE;
    if (plFileOpen(path.c_str(), PL_OPEN_READ, &f) != 0) return b;
    std::int64_t size = 0;
    plFileSize(f, &size);
    b.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    plFileRead(f, b.data(), b.size(), 0, &done);
    plFileClose(f);
    return b;
}

void writeAll(const std::string& path, const std::vector<unsigned char>& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!b.empty()) {
        ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    }
    std::fclose(f);
}

struct Pred {
    std::vector<std::uint64_t> store = std::vector<std::uint64_t>(1024);
    std::int16_t len = 0;
    int compile(const char* text, const std::vector<std::uint8_t>& key = {}) {
        return utGetPred(text, store.data(), static_cast<std::int32_t>(store.size() * 8), &len,
                         static_cast<std::int16_t>(key.size()), key.empty() ? 0 : 1, key.empty() ? nullptr : key.data(),
                         kAscending);
    }
};

// What a read of the whole table found.
struct ReadBack {
    int error = 0;          // the first error code a request answered
    int wrong = 0;          // values delivered with status 0 that are not the stored ones
    std::string why;
    void fail(const std::string& w) {
        if (wrong++ < 4) why += w + "; ";
    }
};

class DamageDb : public ::testing::Test {
protected:
    TuDb db{"DMG"};
    OID tb{};
    std::uint8_t ver[8]{};
    OID ix{};
    std::map<std::string, std::vector<unsigned char>> files;   // the database as made

    RB& rb() { return db.rb(); }
    int call(int code, std::int32_t w1 = 0) {
        rb().stmtFlags = code > RQ_ROLLBACK_SAVEPOINT ? RB_BRACKET_BEGIN : 0;
        return db.call(code, w1);
    }
    void clearArgs() {
        TuDb::clearArgs(rb());
        rb().nDone = 0;
        rb().iRec = 0;
    }
    void onTable() {
        rb().oidTb = tb;
        std::memcpy(rb().verTb, ver, 8);
    }
    std::string where() { return std::string(rb().msgText) + " at " + rb().errFile + ":" + std::to_string(rb().errLine); }

    int putBlob(const std::vector<unsigned char>& v, OID* id) {
        *id = OID{};
        clearArgs();
        onTable();
        rb().oidRec = OID{};
        rb().iWord2 = 0;
        rb().pRec = const_cast<unsigned char*>(v.data());
        rb().szRec = static_cast<std::int32_t>(v.size());
        int rc = call(RQ_BLOB_PUT, BB_PIECE_FIRST | BB_PIECE_LAST);
        if (rc >= 100) return rc;
        *id = rb().oidRec;
        const std::int32_t putId = rb().iWord2;
        clearArgs();
        rb().iWord2 = BB_CLOSE_KEEP;
        return call(RQ_BLOB_CLOSE, putId);
    }
    int insertRow(int k) {
        OID blob{};
        int rc = putBlob(blobOf(k), &blob);
        if (rc >= 100) return rc;
        const std::string text = textOf(k);
        unsigned char dh[6];
        std::vector<unsigned char> data(4);
        lePut16(dh, static_cast<std::uint16_t>(VK_INT | 4));
        lePut32(data.data(), static_cast<std::uint32_t>(k));
        lePut16(dh + 2, static_cast<std::uint16_t>(VK_CHAR | text.size()));
        data.insert(data.end(), text.begin(), text.end());
        lePut16(dh + 4, static_cast<std::uint16_t>(VK_BLOB | 8));
        data.resize(data.size() + 8);
        oidEncode(blob, data.data() + data.size() - 8);
        clearArgs();
        onTable();
        rb().iRec = 1;
        rb().nCol = 3;
        rb().pDh = dh;
        rb().szDh = 6;
        rb().pRec = data.data();
        rb().szRec = static_cast<std::int32_t>(data.size());
        rc = call(RQ_INSERT);
        clearArgs();
        return rc;
    }

    // The table, its unique index on the key, and the rows, committed a
    // few at a time; "" or what failed.
    std::string fill() {
        if (db.start(true) != 0) return "create: " + where();
        clearArgs();
        rb().iWord2 = 1;
        rb().iWord3 = 0;
        rb().nCol = 3;
        oidEncode(CA_SYSTEM_TS, rb().oidNew);
        if (call(kCreateTable, 100) != 0) return "table: " + where();
        tb = rb().oidTb;
        std::memcpy(ver, rb().verTb, 8);
        if (call(RQ_COMMIT) != 0) return "commit";
        std::uint8_t col = 1;
        clearArgs();
        onTable();
        rb().nCol = 1;
        rb().pCol = &col;
        rb().szCol = 1;
        rb().iWord2 = 100;
        if (call(kCreateIndex, kUnique) != 0) return "index: " + where();
        ix = rb().oidAux;
        std::memcpy(ver, rb().verTb, 8);
        clearArgs();
        if (call(RQ_COMMIT) != 0) return "commit";
        for (int k = 0; k < kRows; ++k) {
            if (insertRow(k) != 0) return "row " + std::to_string(k) + ": " + where();
            if (k % kPerCommit == kPerCommit - 1 && call(RQ_COMMIT) != 0) return "commit: " + where();
        }
        FILE* f = std::fopen(db.file("ids").c_str(), "w");
        if (f == nullptr) return "ids";
        std::fwrite(&tb, sizeof tb, 1, f);
        std::fwrite(ver, 8, 1, f);
        std::fwrite(&ix, sizeof ix, 1, f);
        std::fclose(f);
        return "";
    }

    // Makes the database: shut down cleanly, or (killed) left by a process
    // killed right after its last commit, so that the start must redo the
    // journal. Then keeps its files.
    void make(bool killed) {
        // A pool that holds every page: the killed database's changes after
        // its start are in the journal only, which its start must redo.
        FILE* cfg = std::fopen(db.file("qvconfig.ini").c_str(), "w");
        ASSERT_NE(cfg, nullptr);
        std::fprintf(cfg, "[DMG]\nDB_DBDIR = %s\nDB_DBFSZ = 25\nDB_JNLSZ = 100\nDB_NBUFS = 300\nDB_NJNLB = 16\nDB_NTRAN = 4\n",
                     db.dir().c_str());
        std::fclose(cfg);
        for (const auto& e : fs::directory_iterator(db.dir()))
            if (e.is_regular_file() && e.path().filename() != "qvconfig.ini") fs::remove(e.path());
        if (!killed) {
            ASSERT_EQ(fill(), "");
            ASSERT_EQ(db.shutdown(), 0) << where();
        } else {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                std::string err = fill();
                char buf[200] = {};
                std::snprintf(buf, sizeof buf, "%s", err.c_str());
                if (write(fds[1], buf, sizeof buf) != static_cast<ssize_t>(sizeof buf)) _exit(3);
                kill(getpid(), SIGKILL);
                _exit(4);
            }
            char buf[200] = {};
            ASSERT_EQ(read(fds[0], buf, sizeof buf), static_cast<ssize_t>(sizeof buf));
            int status = 0;
            waitpid(child, &status, 0);
            close(fds[0]);
            close(fds[1]);
            ASSERT_STREQ(buf, "");
            ASSERT_TRUE(WIFSIGNALED(status));
            FILE* f = std::fopen(db.file("ids").c_str(), "r");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fread(&tb, sizeof tb, 1, f), 1u);
            ASSERT_EQ(std::fread(ver, 8, 1, f), 1u);
            ASSERT_EQ(std::fread(&ix, sizeof ix, 1, f), 1u);
            std::fclose(f);
        }
        files.clear();
        for (const auto& e : fs::directory_iterator(db.dir()))
            if (e.is_regular_file() && e.path().filename() != "qvconfig.ini")
                files[e.path().string()] = readAll(e.path().string());
    }
    // The files as made, and only those.
    void restore() {
        for (const auto& e : fs::directory_iterator(db.dir())) {
            const std::string p = e.path().string();
            if (e.is_regular_file() && e.path().filename() != "qvconfig.ini" && files.count(p) == 0) fs::remove(p);
        }
        for (const auto& [p, b] : files) writeAll(p, b);
    }
    std::string journalFile() const {
        for (const auto& [p, b] : files)
            if (p != db.dataFile() && p != db.blobFile() && fs::path(p).filename() != "ids" &&
                fs::path(p).extension() != ".lck")
                return p;
        return "";
    }

    // Reads every row by a table scan and again through the index, and
    // each row's blob; compares everything with what was stored.
    ReadBack readBack(int rows = kRows) {
        ReadBack r;
        for (bool byIndex : {false, true}) {
            std::set<int> seen;
            int last = -1;
            const int end = scan(byIndex, [&](int key, const std::string& text, const std::vector<unsigned char>* blob) {
                if (key < 0 || key >= rows) return r.fail("extra key " + std::to_string(key));
                if (!seen.insert(key).second) return r.fail("key " + std::to_string(key) + " twice");
                if (byIndex && key <= last) r.fail("index out of order at " + std::to_string(key));
                last = key;
                if (text != textOf(key)) r.fail("text of " + std::to_string(key));
                if (blob != nullptr && *blob != blobOf(key)) r.fail("blob of " + std::to_string(key));
            }, &r);
            if (end == ERR_NO_MORE_REC) {
                if (static_cast<int>(seen.size()) != rows) {
                    std::string miss;
                    for (int k = 0; k < rows && miss.size() < 60; ++k)
                        if (seen.count(k) == 0) miss += " " + std::to_string(k);
                    r.fail(std::string(byIndex ? "index" : "table") + " scan found " + std::to_string(seen.size()) +
                           " rows, not" + miss);
                }
            } else if (r.error == 0) {
                r.error = end;
            }
        }
        return r;
    }

    // A scan of every row; each with its blob read whole. The scan's last
    // status (41 at its end).
    int scan(bool byIndex, const std::function<void(int, const std::string&, const std::vector<unsigned char>*)>& each,
             ReadBack* r) {
        Pred p;
        const std::vector<std::uint8_t> key = byIndex ? std::vector<std::uint8_t>{1} : std::vector<std::uint8_t>{};
        if (p.compile("#1 >= 0", key) != 0) return -1;
        std::uint8_t proj[3] = {1, 2, 3};
        clearArgs();
        onTable();
        rb().iWord2 = byIndex ? kIndexScan : kTableScan;
        rb().oidAux = byIndex ? ix : OID{};
        rb().pPred = p.store.data();
        rb().szPred = p.len;
        rb().nCol = 3;
        rb().pCol = proj;
        rb().szCol = 3;
        int rc = call(RQ_SCAN_OPEN, byIndex ? kAscending : 0);
        if (rc != 0) return rc;
        const std::int32_t scanId = rb().scanId;
        struct Row {
            int key;
            std::string text;
            std::vector<unsigned char> blobCol;
        };
        std::vector<Row> rows;
        constexpr int kBatch = 16;
        for (int guard = 0; guard < 10 * kRows; ++guard) {
            std::vector<unsigned char> oids(8 * kBatch), dh(6 * kBatch), rec(4096 * kBatch);
            clearArgs();
            rb().scanId = scanId;
            rb().iWord2 = 0;
            rb().iWord3 = 0;
            rb().iRec = kBatch;
            rb().pOid = oids.data();
            rb().szOid = static_cast<std::int32_t>(oids.size());
            rb().pDh = dh.data();
            rb().szDh = static_cast<std::int32_t>(dh.size());
            rb().pRec = rec.data();
            rb().szRec = static_cast<std::int32_t>(rec.size());
            rc = call(kFetch);
            int at = 0;
            for (int i = 0; i < rb().nDone && i < kBatch; ++i) {
                Row row{};
                for (int c = 0; c < 3; ++c) {
                    const std::uint16_t w = leGet16(dh.data() + 2 * (3 * i + c));
                    const int n = w & 0x0FFF;
                    if (at + n > static_cast<int>(rec.size())) break;
                    if (c == 0) row.key = n == 4 ? static_cast<std::int32_t>(leGet32(rec.data() + at)) : -1;
                    if (c == 1) row.text.assign(reinterpret_cast<const char*>(rec.data() + at), static_cast<std::size_t>(n));
                    if (c == 2) row.blobCol.assign(rec.begin() + at, rec.begin() + at + n);
                    at += n;
                }
                rows.push_back(row);
            }
            if (rc != 0) break;
        }
        clearArgs();
        for (const Row& row : rows) {
            std::vector<unsigned char> blob;
            int b = blobValue(row.blobCol, &blob);
            // A blob that meets damage answers an error: the row is there.
            if (b >= 100 && r->error == 0) r->error = b;
            each(row.key, row.text, b >= 100 ? nullptr : &blob);
        }
        return rc;
    }
    // A BLOB column's value: kept in the row behind a descriptor, or read
    // through its id.
    int blobValue(const std::vector<unsigned char>& col, std::vector<unsigned char>* out) {
        out->clear();
        if (col.size() < 8) return 0;
        const OID id = oidDecode(col.data());
        if (col.size() > 20 && bbIdIsInvalid(id)) {
            out->assign(col.begin() + 20, col.end());
            return 0;
        }
        std::int32_t ctl = 0;
        for (int guard = 0; guard < 100; ++guard) {
            std::vector<unsigned char> buf(50000);
            clearArgs();
            onTable();
            rb().oidRec = id;
            rb().iWord2 = static_cast<std::int32_t>(out->size());
            rb().iWord3 = ctl;
            rb().pRec = buf.data();
            rb().szRec = static_cast<std::int32_t>(buf.size());
            int rc = call(RQ_BLOB_GET, 1);
            if (rc >= 100) return rc;
            ctl = rb().iWord3;
            const std::int32_t avail = rb().iWord1;
            if (rb().szUsed <= 0) break;
            out->insert(out->end(), buf.begin(), buf.begin() + rb().szUsed);
            if (rb().szUsed >= avail) break;
        }
        clearArgs();
        return 0;
    }
};

// Damage: kind of change at a byte offset of a file.
enum Kind { kFlip, kRandom, kZero4k, kGarbage4k, kHeader };
const char* kindName(int k) {
    static const char* n[] = {"bit flips", "random bytes", "zeroed 4 KiB", "garbage 4 KiB", "header byte"};
    return n[k];
}

void damage(const std::string& path, Kind kind, std::size_t off, std::uint32_t seed) {
    std::vector<unsigned char> b = readAll(path);
    ASSERT_LT(off, b.size()) << path;
    std::mt19937 rng(seed);
    auto upTo = [&](std::size_t n) { return std::min(b.size(), off + n); };
    switch (kind) {
    case kFlip:
        for (int i = 0; i < 3; ++i) b[upTo(1 + i * 37) - 1] ^= static_cast<unsigned char>(1u << (rng() % 8));
        break;
    case kRandom:
        for (std::size_t i = off; i < upTo(16); ++i) b[i] = static_cast<unsigned char>(rng());
        break;
    case kZero4k:
        for (std::size_t i = off; i < upTo(4096); ++i) b[i] = 0;
        break;
    case kGarbage4k:
        for (std::size_t i = off; i < upTo(4096); ++i) b[i] = static_cast<unsigned char>(rng());
        break;
    case kHeader:
        b[off] ^= 0x5A;
        break;
    }
    writeAll(path, b);
}

// Pages of the data file that hold something (page 0, the catalogs, the
// table's records, its small blobs and its index), as made.
std::vector<std::size_t> usedPages(const std::vector<unsigned char>& f) {
    std::vector<std::size_t> out;
    for (std::size_t p = 0; (p + 1) * 4096 <= f.size(); ++p) {
        const unsigned char* pg = f.data() + p * 4096;
        if (p != 1 && (p == 0 || (pgMark(pg) == PAGE_MARK_DATA && pgFlags(pg) != 0))) out.push_back(p * 4096);
    }
    return out;
}

// Frames of the blob file that belong to a blob, as made, and group page 0.
std::vector<std::size_t> usedFrames(const std::vector<unsigned char>& f, std::int32_t F) {
    std::vector<std::size_t> out{0};
    const std::size_t G = 4096 + 251 * static_cast<std::size_t>(F);
    for (std::size_t g = 0; g * G < f.size(); ++g)
        for (std::size_t i = 0; i < 251; ++i) {
            const std::size_t at = g * G + 4096 + i * static_cast<std::size_t>(F);
            if (at + static_cast<std::size_t>(F) > f.size()) break;
            if (leGet32(f.data() + at) == FR_MARK && !oidIsNull(oidDecode(f.data() + at + FRO_OWNER))) out.push_back(at);
        }
    return out;
}

// The journal's log as made: the blocks after the newest status up to the
// last block written (none for a clean shutdown), and that status's block.
struct Log {
    std::uint32_t cur = 0;
    std::vector<std::uint32_t> blocks;
};
Log logOf(const std::vector<unsigned char>& j) {
    Log l;
    Serial best{0, 0};
    for (std::size_t first : {0u, 6u}) {
        const unsigned char* b = j.data() + first * JN_BLOCK;
        const Serial s = utSerialDecode(b);
        if (utCmpSerial(s, best) > 0) {
            best = s;
            l.cur = leGet32(b + 8) & JN_BLOCK_MASK;
        }
    }
    Serial last = best;
    for (std::uint32_t n = l.cur + 1; (n + 1) * JN_BLOCK <= j.size(); ++n) {
        const unsigned char* b = j.data() + n * JN_BLOCK;
        const Serial s = utSerialDecode(b);
        if (utCmpSerial(s, utSerialDecode(b + JN_PAYLOAD_END)) != 0 || utCmpSerial(s, last) < 0 || leGet16(b + 8) > JN_PAYLOAD)
            break;
        last = s;
        l.blocks.push_back(n);
    }
    return l;
}

// Every start of a damaged database refuses with an error code, or reads
// back every row, index entry and blob exactly; a read that meets damage
// answers an error code.
TEST_F(DamageDb, EveryDamagedStartRefusesOrReadsBackEverything) {
    int cases = 0, refused = 0, readErrors = 0, whole = 0;
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "clean");
        ASSERT_NO_FATAL_FAILURE(make(killed));
        const std::string jn = journalFile();
        ASSERT_FALSE(jn.empty());
        const Log log = logOf(files[jn]);
        if (killed) ASSERT_GT(log.blocks.size(), 40u) << "the killed database's log";
        else ASSERT_TRUE(log.blocks.empty());
        // Undamaged, everything reads back.
        restore();
        ASSERT_EQ(db.start(false), 0) << where();
        const ReadBack sound = readBack();
        ASSERT_EQ(sound.error, 0) << where();
        ASSERT_EQ(sound.wrong, 0) << sound.why;
        ASSERT_EQ(db.shutdown(), 0);
        struct Target {
            std::string file;
            std::vector<std::size_t> starts;   // units the damage begins at
            std::vector<int> headerBytes;      // offsets inside a unit
        };
        std::vector<Target> targets;
        {
            const std::vector<std::size_t> pages = usedPages(files[db.dataFile()]);
            ASSERT_GT(pages.size(), 6u);
            targets.push_back({db.dataFile(),
                               {pages[0], pages[2], pages[pages.size() / 2], pages[pages.size() - 2], pages.back()},
                               {PGO_FLAGS, PGO_OWNER, PGO_FSEND, PGO_JSTAMP2}});
            const std::vector<std::size_t> frames = usedFrames(files[db.blobFile()], 16 * 1024);
            ASSERT_GT(frames.size(), 6u);
            targets.push_back({db.blobFile(),
                               {frames[0], frames[1], frames[frames.size() / 3], frames[2 * frames.size() / 3], frames.back()},
                               {FRO_TYPE, FRO_OWNER + 1, FRO_FREE, 4096 + 100}});
            // The journal: its status copies, the block after the status,
            // and blocks inside the log well before its last commit.
            std::vector<std::size_t> jb = {0, 6 * JN_BLOCK, (log.cur + 1) * JN_BLOCK};
            if (killed)
                for (std::size_t q : {log.blocks.size() / 5, log.blocks.size() / 2, 2 * log.blocks.size() / 3})
                    jb.push_back(log.blocks[q] * JN_BLOCK);
            targets.push_back({jn, jb, {0, 8, 20, 504}});
        }
        for (const Target& t : targets) {
            for (int kind = kFlip; kind <= kHeader; ++kind) {
                for (std::size_t s = 0; s < t.starts.size(); ++s) {
                    const std::size_t off = kind == kHeader ? t.starts[s] + static_cast<std::size_t>(t.headerBytes[s % t.headerBytes.size()])
                                          : kind == kFlip || kind == kRandom ? t.starts[s] + 200 + 300 * s
                                                                             : t.starts[s] + (s % 2) * 1024;
                    SCOPED_TRACE(fs::path(t.file).filename().string() + " " + kindName(kind) + " at " + std::to_string(off));
                    restore();
                    ASSERT_NO_FATAL_FAILURE(damage(t.file, static_cast<Kind>(kind), off, static_cast<std::uint32_t>(off + kind)));
                    ++cases;
                    const int st = db.start(false);
                    if (st != 0) {
                        EXPECT_GE(st, 100) << where();
                        ++refused;
                        continue;
                    }
                    const ReadBack r = readBack();
                    EXPECT_EQ(r.wrong, 0) << r.why;
                    if (r.error != 0) {
                        EXPECT_GE(r.error, 100);
                        ++readErrors;
                    } else {
                        ++whole;
                    }
                    db.shutdown();
                }
            }
        }
    }
    EXPECT_GT(cases, 100);
    // Some damage is refused at the start, some met by a read, some hits
    // bytes nothing reads (a status copy the start does not choose).
    EXPECT_GT(refused, 0);
    EXPECT_GT(readErrors, 0);
    std::printf("%d cases: %d refused at the start, %d met by a read, %d read back whole\n", cases, refused, readErrors,
                whole);
}


// The unit number of a blob file's byte offset (a group page and its 251
// frames).
std::uint32_t blobUnitOf(std::size_t at, std::int32_t F) {
    const std::size_t G = 4096 + 251 * static_cast<std::size_t>(F);
    const std::size_t g = at / G, r = at % G;
    return static_cast<std::uint32_t>(g * 252 + (r < 4096 ? 0 : 1 + (r - 4096) / static_cast<std::size_t>(F)));
}

void putBytes(const std::string& path, std::size_t off, const std::vector<unsigned char>& v) {
    std::vector<unsigned char> b = readAll(path);
    ASSERT_LE(off + v.size(), b.size()) << path;
    std::memcpy(b.data() + off, v.data(), v.size());
    writeAll(path, b);
}

// A block inside the log that fails its check while later blocks, written
// after a force that put it on disk, pass theirs: the start refuses with
// 30002 and the damaged block's address and writes nothing to the data or
// blob file.
TEST_F(DamageDb, DamagedBlockInsideTheLogRefusesTheStart) {
    ASSERT_NO_FATAL_FAILURE(make(true));
    const std::string jn = journalFile();
    const Log log = logOf(files[jn]);
    ASSERT_GT(log.blocks.size(), 40u);
    for (std::size_t q : {log.blocks.size() / 5, log.blocks.size() / 2, log.blocks.size() - 12}) {
        const std::uint32_t blk = log.blocks[q];
        for (int kind : {kFlip, kZero4k, kGarbage4k}) {
            SCOPED_TRACE("block " + std::to_string(blk) + " " + kindName(kind));
            restore();
            // The zeroed and garbage stretches cover this block and the
            // next seven; the bit flips land in its records.
            ASSERT_NO_FATAL_FAILURE(damage(jn, static_cast<Kind>(kind), blk * JN_BLOCK + (kind == kFlip ? 100 : 0), blk));
            EXPECT_EQ(db.start(false), ERR_JNL_INV_DATA) << where();
            EXPECT_EQ(rb().errVal1, static_cast<std::int32_t>(jnMakeAddr(0, static_cast<int>(blk))));
            EXPECT_NE(std::string(rb().msgText).find("damaged journal block " + std::to_string(blk)), std::string::npos)
                << rb().msgText;
            EXPECT_TRUE(readAll(db.dataFile()) == files[db.dataFile()]) << "the data file was written";
            EXPECT_TRUE(readAll(db.blobFile()) == files[db.blobFile()]) << "the blob file was written";
            db.shutdown();
        }
    }
}

// The last block torn (its second half not written, or garbage): the log
// ends before it, as it does today. The last commit, whose record it held,
// is lost; everything before it is there.
TEST_F(DamageDb, TornLastBlockIsTheLogsEnd) {
    ASSERT_NO_FATAL_FAILURE(make(true));
    const std::string jn = journalFile();
    const Log log = logOf(files[jn]);
    ASSERT_GT(log.blocks.size(), 40u);
    const std::size_t last = log.blocks.back() * JN_BLOCK;
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "second half not written" : "garbage");
        restore();
        std::vector<unsigned char> torn(files[jn].begin() + static_cast<long>(last),
                                        files[jn].begin() + static_cast<long>(last + JN_BLOCK));
        std::mt19937 rng(7);
        for (std::size_t i = how == 0 ? JN_BLOCK / 2 : 16; i < JN_BLOCK; ++i)
            torn[i] = how == 0 ? 0 : static_cast<unsigned char>(rng());
        ASSERT_NO_FATAL_FAILURE(putBytes(jn, last, torn));
        ASSERT_EQ(db.start(false), 0) << where();
        const ReadBack r = readBack(kRows - kPerCommit);
        EXPECT_EQ(r.error, 0) << where();
        EXPECT_EQ(r.wrong, 0) << r.why;
        EXPECT_EQ(db.shutdown(), 0);
    }
}

// A database without checks (as every database made before them): its
// flags zero and its pages' last four bytes what they always were. It
// starts, reads and writes as before, its pages getting no check, until a
// start with DB_CKSUM = 1 converts it; then every page and frame carries a
// check and damage is found.
TEST_F(DamageDb, OldDatabaseReadsAsBeforeUntilConverted) {
    ASSERT_NO_FATAL_FAILURE(make(false));
    const std::string data = db.dataFile(), blob = db.blobFile();
    constexpr std::int32_t F = 16 * 1024;
    {
        std::vector<unsigned char>& d = files[data];
        for (std::size_t p = 0; (p + 1) * 4096 <= d.size(); ++p)
            if (p != 1) lePut32(d.data() + p * 4096 + PGO_CHECK, static_cast<std::uint32_t>(p % 300));
        lePut16(d.data() + PGO_DBCHECKS, 0);
        lePut16(d.data() + 4096 + SP_OFF_CHECKS, 0);
        std::vector<unsigned char>& b = files[blob];
        const std::size_t G = 4096 + 251 * static_cast<std::size_t>(F);
        for (std::size_t g = 0; g * G < b.size(); ++g) {
            lePut32(b.data() + g * G + PGO_CHECK, 0);
            for (std::size_t i = 0; i < 251 && g * G + 4096 + (i + 1) * F <= b.size(); ++i)
                lePut32(b.data() + g * G + 4096 + i * F + PG_FRAME_CHECK, 0);
        }
        std::vector<unsigned char>& j = files[journalFile()];
        for (std::size_t n = JN_RESERVED_BLOCKS; (n + 1) * JN_BLOCK <= j.size(); ++n)
            std::memset(j.data() + n * JN_BLOCK + 10, 0, 6);
    }
    restore();
    auto checked = [&](const std::string& path, bool blobFile, int* ok, int* all) {
        const std::vector<unsigned char> f = readAll(path);
        *ok = *all = 0;
        if (!blobFile) {
            for (std::size_t p = 0; (p + 1) * 4096 <= f.size(); ++p)
                if (p != 1) {
                    ++*all;
                    *ok += pgCheckOk(f.data() + p * 4096);
                }
            return;
        }
        const std::size_t G = 4096 + 251 * static_cast<std::size_t>(F);
        for (std::size_t g = 0; g * G < f.size(); ++g) {
            ++*all;
            *ok += pgCheckOk(f.data() + g * G);
            for (std::size_t i = 0; i < 251 && g * G + 4096 + (i + 1) * F <= f.size(); ++i) {
                ++*all;
                *ok += pgFrameCheckOk(f.data() + g * G + 4096 + i * F, F);
            }
        }
    };
    auto flags = [&]() {
        const std::vector<unsigned char> d = readAll(data);
        return std::make_pair(leGet16(d.data() + PGO_DBCHECKS), leGet16(d.data() + 4096 + SP_OFF_CHECKS));
    };
    // Reads and writes as before: more rows, a blob file grown by huge
    // blobs, a restart.
    ASSERT_EQ(db.start(false), 0) << where();
    ReadBack r = readBack();
    EXPECT_EQ(r.error, 0) << where();
    EXPECT_EQ(r.wrong, 0) << r.why;
    for (int k = kRows; k < kRows + 30; ++k) ASSERT_EQ(insertRow(k), 0) << k << " " << where();
    ASSERT_EQ(call(RQ_COMMIT), 0);
    ASSERT_EQ(db.shutdown(), 0);
    ASSERT_EQ(db.start(false), 0) << where();
    r = readBack(kRows + 30);
    EXPECT_EQ(r.error, 0) << where();
    EXPECT_EQ(r.wrong, 0) << r.why;
    ASSERT_EQ(db.shutdown(), 0);
    EXPECT_EQ(flags(), std::make_pair(std::uint16_t{0}, std::uint16_t{0}));
    int ok = 0, all = 0;
    checked(data, false, &ok, &all);
    EXPECT_EQ(ok, 0) << "of " << all << " data pages";
    checked(blob, true, &ok, &all);
    EXPECT_EQ(ok, 0) << "of " << all << " blob units";

    // A bad DB_CKSUM is refused.
    const std::string cfgPath = db.file("qvconfig.ini");
    const std::vector<unsigned char> cfg = readAll(cfgPath);
    {
        std::vector<unsigned char> bad = cfg;
        const std::string line = "DB_CKSUM = 2\n";
        bad.insert(bad.end(), line.begin(), line.end());
        writeAll(cfgPath, bad);
        EXPECT_EQ(db.start(false), ERR_INV_INI_PAR);
        db.shutdown();
    }
    // The conversion.
    std::vector<unsigned char> conv = cfg;
    const std::string line = "DB_CKSUM = 1\n";
    conv.insert(conv.end(), line.begin(), line.end());
    writeAll(cfgPath, conv);
    ASSERT_EQ(db.start(false), 0) << where();
    r = readBack(kRows + 30);
    EXPECT_EQ(r.error, 0) << where();
    EXPECT_EQ(r.wrong, 0) << r.why;
    ASSERT_EQ(db.shutdown(), 0);
    const auto fl = flags();
    EXPECT_NE(fl.first, 0);
    EXPECT_NE(fl.second, 0);
    checked(data, false, &ok, &all);
    EXPECT_EQ(ok, all) << "data pages with a sound check";
    checked(blob, true, &ok, &all);
    EXPECT_EQ(ok, all) << "blob units with a sound check";
    // The key may stay: the next start is an ordinary one.
    ASSERT_EQ(db.start(false), 0) << where();
    for (int k = kRows + 30; k < kRows + 40; ++k) ASSERT_EQ(insertRow(k), 0) << k << " " << where();
    ASSERT_EQ(call(RQ_COMMIT), 0);
    ASSERT_EQ(db.shutdown(), 0);
    checked(data, false, &ok, &all);
    EXPECT_EQ(ok, all) << "data pages with a sound check";
    // Damage is found now.
    const std::vector<std::size_t> pages = usedPages(readAll(data));
    ASSERT_NO_FATAL_FAILURE(damage(data, kFlip, pages[pages.size() / 2] + 1500, 3));
    const std::vector<std::size_t> frames = usedFrames(readAll(blob), F);
    ASSERT_NO_FATAL_FAILURE(damage(blob, kFlip, frames[frames.size() / 2] + 3000, 4));
    const int st = db.start(false);
    if (st == 0) {
        r = readBack(kRows + 40);
        EXPECT_EQ(r.wrong, 0) << r.why;
        EXPECT_TRUE(r.error == ERR_PG_INV_DATA || r.error == ERR_BLOB_INV_FR_HDR) << r.error;
        db.shutdown();
    } else {
        EXPECT_GE(st, 100);
    }
    writeAll(cfgPath, cfg);
}

// The flag is kept twice, in the system page and in page 0, more than
// 4 KiB apart: one zeroed copy leaves the checks on.
TEST_F(DamageDb, ZeroedFlagLeavesChecksOn) {
    EXPECT_GT(4096 + SP_OFF_CHECKS - PGO_DBCHECKS, 4096);
    ASSERT_NO_FATAL_FAILURE(make(false));
    const std::string data = db.dataFile();
    const std::vector<std::size_t> pages = usedPages(files[data]);
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "system page's flag zeroed" : "page 0's flag zeroed");
        restore();
        ASSERT_NO_FATAL_FAILURE(putBytes(data, which == 0 ? 4096 + static_cast<std::size_t>(SP_OFF_CHECKS) : static_cast<std::size_t>(PGO_DBCHECKS), {0, 0}));
        ASSERT_NO_FATAL_FAILURE(damage(data, kFlip, pages[pages.size() / 2] + 1500, 3));
        // Page 0's check fails with its flag changed: a start that reads it
        // refuses.
        const int st = db.start(false);
        if (which == 1 && st != 0) {
            EXPECT_GE(st, 100) << where();
            continue;
        }
        ASSERT_EQ(st, 0) << where();
        const ReadBack r = readBack();
        EXPECT_EQ(r.wrong, 0) << r.why;
        EXPECT_EQ(r.error, ERR_PG_INV_DATA);
        db.shutdown();
    }
}

// CHECK DB reads every unit of every file and names each one whose check
// fails, page by page.
TEST_F(DamageDb, CheckDbNamesEveryFailingPage) {
    ASSERT_NO_FATAL_FAILURE(make(false));
    const std::string data = db.dataFile(), blob = db.blobFile();
    constexpr std::int32_t F = 16 * 1024;
    const std::vector<std::size_t> pages = usedPages(files[data]);
    const std::vector<std::size_t> frames = usedFrames(files[blob], F);
    ASSERT_GT(pages.size(), 10u);
    ASSERT_GT(frames.size(), 10u);
    std::set<std::uint32_t> wantData, wantBlob;
    // A bit flip in one page, a zeroed 4 KiB across two pages, garbage in a
    // page's header.
    const std::size_t a = pages[pages.size() / 2], b = pages[pages.size() - 3], c = pages[pages.size() - 1];
    ASSERT_NO_FATAL_FAILURE(damage(data, kFlip, a + 700, 1));
    ASSERT_NO_FATAL_FAILURE(damage(data, kZero4k, b + 2048, 2));
    ASSERT_NO_FATAL_FAILURE(damage(data, kRandom, c + PGO_FLAGS, 3));
    wantData = {static_cast<std::uint32_t>(a / 4096), static_cast<std::uint32_t>(b / 4096),
                static_cast<std::uint32_t>(b / 4096 + 1), static_cast<std::uint32_t>(c / 4096)};
    const std::size_t fa = frames[frames.size() / 3], fb = frames[2 * frames.size() / 3];
    ASSERT_NO_FATAL_FAILURE(damage(blob, kFlip, fa + 9000, 4));
    ASSERT_NO_FATAL_FAILURE(damage(blob, kGarbage4k, fb + 100, 5));
    wantBlob = {blobUnitOf(fa, F), blobUnitOf(fb, F)};
    ASSERT_EQ(db.start(false), 0) << where();
    constexpr int room = 400;
    std::vector<unsigned char> buf(static_cast<std::size_t>(room) * CK_RECORD_SIZE + 1);
    clearArgs();
    rb().iWord2 = CK_KIND_DATABASE;
    rb().iWord3 = 1;
    rb().pRec = buf.data();
    rb().iRec = room;
    rb().szRec = room * CK_RECORD_SIZE;
    const int st = call(RQ_CHECK_OBJECT, 1);
    EXPECT_GE(st, 0) << where();
    std::map<std::int16_t, std::set<std::uint32_t>> found;
    for (int i = 0; i < rb().nDone && i < room; ++i) {
        const CheckErrorRecord f = ckDecode(buf.data() + i * CK_RECORD_SIZE);
        if (f.code == ERR_DBCC_PG_INV_DATA && f.placeKind == CK_PLACE_PAGE) found[f.place.fno].insert(f.place.pno);
    }
    clearArgs();
    ASSERT_EQ(found.size(), 2u) << "findings in two files";
    EXPECT_EQ(found.begin()->second, wantData);
    EXPECT_EQ(std::next(found.begin())->second, wantBlob);
    db.shutdown();
}

}  // namespace
