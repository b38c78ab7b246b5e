/*
 * Carries out the benchmark's workloads by filling one shared request block, rb_, and handing it
 * to db_call1. create() has to run first: it writes the configuration, starts the engine, makes
 * the table and its unique index, and keeps the table id, version and index id that later requests
 * carry. Look-ups, range scans, updates and deletes patch their key values into predicates
 * compiled there. Fetched rows land in buffers shared by the scans, where index_ gives their
 * offsets until the next fetch. Transactions end through commit(), which also counts them.
 */
#include "bench/bneng.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bnsync.h"
#include "eng/bt/btidx.h"
#include "eng/ca/cacat.h"
#include "eng/db/dbapi.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbstart.h"
#include "eng/engut/engle.h"
#include "eng/engut/engoid.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdtext.h"
#include "ut/src/utval.h"

namespace {

constexpr int RQ_CREATE_TABLE = 24;
constexpr int RQ_CREATE_INDEX = 29;
constexpr int RQ_FETCH = 41;
constexpr int SCAN_TABLE_KIND = 21;
constexpr int SCAN_INDEX_KIND = 22;
constexpr int ASCENDING = 6;
constexpr int FILL = 100;
constexpr int TABLE_PLAIN = 1;

constexpr int kCols = 3;
constexpr int kRowBytes = 4 + BN_TEXT_LEN + 8;   // key, text, f as they travel
constexpr int kScanBatch = 256;
const char kDbName[] = "BENCH";

// Stand-ins for the key values in a predicate's text: the compiled block
// holds them as 4-byte little-endian integers wherever the value is used
// (the program's data and the index keys), and each use is overwritten with
// the value of the moment before the block goes out.
constexpr std::int32_t kParam[2] = {0x5A5A5A5A, 0x3C3C3C3C};

// Writes the bit pattern as two 32-bit halves, low half first: 1.0 is 0x3FF0000000000000 and goes
// out as 00 00 00 00 00 00 F0 3F. getDouble() reverses this bit for bit, which is why checkRow()
// can compare values exactly.
void putDouble(unsigned char* p, double v) {
    const std::uint64_t b = std::bit_cast<std::uint64_t>(v);
    lePut32(p, static_cast<std::uint32_t>(b));
    lePut32(p + 4, static_cast<std::uint32_t>(b >> 32));
}
double getDouble(const unsigned char* p) {
    const std::uint64_t b = leGet32(p) | (static_cast<std::uint64_t>(leGet32(p + 4)) << 32);
    return std::bit_cast<double>(b);
}

std::string failure(const char* what, const RB& rb, int rc) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "engine: %s failed with %d (%.79s at %.11s:%d)", what, rc, rb.msgText, rb.errFile,
                  static_cast<int>(rb.errLine));
    return buf;
}

// A compiled predicate whose parameters are set before each use.
class BoundPred {
public:
    // text holds parameter i as kParam[i]; byIndex compiles it for the
    // unique index on column 1.
    void compile(const char* text, bool byIndex, int nParams) {
        static const std::uint8_t key[1] = {1};
        int rc = utGetPred(text, store_.data(), static_cast<std::int32_t>(store_.size() * 8), &len_,
                           static_cast<std::int16_t>(byIndex ? 1 : 0), static_cast<std::int16_t>(byIndex ? 1 : 0),
                           byIndex ? key : nullptr, ASCENDING);
        if (rc != 0) throw BenchError(std::string("engine: predicate \"") + text + "\" does not compile: " + std::to_string(rc));
        const unsigned char* b = bytes();
        for (int p = 0; p < nParams; ++p) {
            unsigned char pat[4];
            lePut32(pat, static_cast<std::uint32_t>(kParam[p]));
            at_[p].clear();
            // Looks at every byte offset, not only at multiples of four, and keeps all matches,
            // since a value can stand in the block more than once. The bound keeps the comparison
            // inside the compiled part.
            for (int i = 0; i + 4 <= len_; ++i)
                if (std::memcmp(b + i, pat, 4) == 0) at_[p].push_back(i);
            if (at_[p].empty()) throw BenchError(std::string("engine: no parameter ") + std::to_string(p) + " in " + text);
        }
    }
    // Writes through the offsets found by compile() instead of searching again, because the marker
    // pattern is gone after the first call. p must be below the nParams given to compile().
    void set(int p, std::int32_t v) {
        unsigned char* b = bytes();
        for (int i : at_[p]) lePut32(b + i, static_cast<std::uint32_t>(v));
    }
    void* block() { return store_.data(); }
    std::int32_t size() const { return len_; }

private:
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(store_.data()); }
    std::vector<std::uint64_t> store_ = std::vector<std::uint64_t>(512);
    std::int16_t len_ = 0;
    std::vector<int> at_[2];
};

class EngSystem : public BenchSystem {
public:
    explicit EngSystem(const EngSettings& s) : set_(s) {}
    ~EngSystem() override {
        // The result is dropped instead of passed to must(), because an exception leaving a
        // destructor ends the program.
        if (rb_.act != nullptr) call(RQ_SHUTDOWN);
    }
    std::string name() const override { return "Tessarin"; }

    void create(const std::string& dir) override {
        // Counts the slash, the database name with its terminating zero (6) and 4 more characters:
        // 68 characters of directory give 79 and pass, 69 give 80 and are refused.
        if (dir.size() + 1 + sizeof kDbName + 4 >= 80)
            throw BenchError("engine: the directory name is too long for the engine's 79-character paths: " + dir);
        bnSyncInstall();
        ::setenv("QV_WINDIR", dir.c_str(), 1);
        writeConfig(dir);
        // The tallies run on across calls, so their present state is noted here; commits() and
        // syncs() report differences from it and thus include the set-up below.
        startBase_ = bnSyncCounts();
        commitBase_ = commits_;

        rb_ = RB{};
        rb_.mark = RB_MARK;
        rb_.code = RQ_START;
        // Two strings lie back to back: BENCH with its zero takes 6 bytes and SYSTEM with its zero
        // 7. szRec is 6 + 8 = 14, so it takes in one more zero byte, which comes from this
        // clearing.
        std::memset(nameBuf_, 0, sizeof nameBuf_);
        std::memcpy(nameBuf_, kDbName, sizeof kDbName);
        std::memcpy(nameBuf_ + sizeof kDbName, "SYSTEM", 7);
        rb_.pRec = nameBuf_;
        rb_.szRec = static_cast<std::int32_t>(sizeof kDbName + 8);
        rb_.iWord1 = DB_START_CREATE;
        rb_.iWord2 = -1;
        db_call1(&rb_);
        must(rb_.status, "start");

        clearArgs();
        rb_.iWord2 = TABLE_PLAIN;
        rb_.iWord3 = 0;
        rb_.nCol = kCols;
        rb_.iRec = 0;
        oidEncode(CA_SYSTEM_TS, rb_.oidNew);
        must(call(RQ_CREATE_TABLE, FILL), "create table");
        tb_ = rb_.oidTb;
        std::memcpy(ver_, rb_.verTb, 8);

        static std::uint8_t keyCol[1] = {1};
        clearArgs();
        onTable();
        rb_.nCol = 1;
        rb_.pCol = keyCol;
        rb_.szCol = 1;
        // The fill value goes into iWord2 here, as iWord1 carries the index kind; the table
        // request had FILL in iWord1 and TABLE_PLAIN in iWord2.
        rb_.iWord2 = FILL;
        must(call(RQ_CREATE_INDEX, BT_KIND_UNIQUE), "create index");
        ix_ = rb_.oidAux;
        // The version is taken again from the reply to the index request, so that later requests
        // carry the latest one. The index id too has to be read before commit(), whose clearArgs()
        // wipes oidAux.
        std::memcpy(ver_, rb_.verTb, 8);
        commit();

        eq_.compile(("#1 == " + std::to_string(kParam[0])).c_str(), true, 1);
        // Taken literally, this text asks for keys from 1515870810 up to below 1010580540, an
        // empty range; it only serves to place the two markers, and rangeScan() sets both bounds
        // before use.
        range_.compile(("#1 >= " + std::to_string(kParam[0]) + " && #1 < " + std::to_string(kParam[1])).c_str(), true, 2);
        below_.compile(("#1 < " + std::to_string(kParam[0])).c_str(), true, 1);
    }

    void close() override {
        if (rb_.act == nullptr) return;
        clearArgs();
        must(call(RQ_SHUTDOWN), "shutdown");
    }

    // Commits after each full group of txSize rows and once more for a remainder: 2500 rows with
    // txSize 1000 give commits after 1000, 2000 and 2500. No rows means no request, and txSize
    // must not be 0, as it is a divisor.
    long insert(const std::vector<BenchRow>& rows, int txSize) override {
        unsigned char dh[2 * kCols];
        unsigned char data[kRowBytes];
        // A header word joins a column's type code with its length in bytes; rowLen() takes the
        // length back out of the low 12 bits. The same three words serve all rows.
        lePut16(dh, static_cast<std::uint16_t>(VK_INT | 4));
        lePut16(dh + 2, static_cast<std::uint16_t>(VK_CHAR | BN_TEXT_LEN));
        lePut16(dh + 4, static_cast<std::uint16_t>(VK_FLT | 8));
        long n = 0;
        for (const BenchRow& r : rows) {
            lePut32(data, static_cast<std::uint32_t>(r.key));
            std::memcpy(data + 4, r.text, BN_TEXT_LEN);
            putDouble(data + 4 + BN_TEXT_LEN, r.f);
            clearArgs();
            onTable();
            rb_.oidRec = OID{};
            rb_.iRec = 1;
            rb_.nCol = kCols;
            rb_.pDh = dh;
            rb_.szDh = sizeof dh;
            rb_.pRec = data;
            rb_.szRec = sizeof data;
            must(call(RQ_INSERT, 0, true), "insert");
            if (++n % txSize == 0) commit();
        }
        if (n % txSize != 0) commit();
        return n;
    }

    long lookup(const std::vector<std::int32_t>& keys) override {
        long found = 0;
        for (std::int32_t k : keys) {
            eq_.set(0, k);
            // A batch of 2 allows one row and still lets the scan run into its end within the same
            // request, which openIndexScan() insists on. A missing key comes back as 0 rows and
            // throws here.
            const int got = openIndexScan(eq_, 2, "look-up");
            if (got != 1) throw BenchError("engine: key " + std::to_string(k) + " gave " + std::to_string(got) + " rows");
            checkRow(0, k);
            ++found;
        }
        commit();
        return found;
    }

    long rangeScan(const std::vector<std::int32_t>& firsts, int len) override {
        long rows = 0;
        for (std::int32_t first : firsts) {
            range_.set(0, first);
            range_.set(1, first + len);
            const int got = openIndexScan(range_, len + 1, "range scan");
            if (got > len) throw BenchError("engine: a range of " + std::to_string(len) + " keys gave more rows");
            // Row i must have key first + i, so the keys have to be consecutive. With first 500
            // and len 100 the range is 500 to 599; fewer rows are accepted if only the top keys
            // are missing.
            for (int i = 0; i < got; ++i) checkRow(i, first + i);
            rows += got;
        }
        commit();
        return rows;
    }

    long tableScan(double below, int times) override {
        char text[64];
        // 17 significant digits identify any double exactly, so the text loses nothing of the
        // bound. As the value is part of the text, the predicate is compiled per call without
        // parameters.
        std::snprintf(text, sizeof text, "#3 < %.17g", below);
        BoundPred p;
        p.compile(text, false, 0);
        long rows = 0;
        for (int t = 0; t < times; ++t) rows += scanTable(&p, [&](int i) {
            if (!(rowF(i) < below)) throw BenchError("engine: the table scan delivered a row outside its predicate");
        });
        commit();
        return rows;
    }

    long update(const std::vector<BenchRow>& rows, int txSize) override {
        static std::uint8_t cols[2] = {2, 3};
        unsigned char dh[4];
        unsigned char data[BN_TEXT_LEN + 8];
        lePut16(dh, static_cast<std::uint16_t>(VK_CHAR | BN_TEXT_LEN));
        lePut16(dh + 2, static_cast<std::uint16_t>(VK_FLT | 8));
        long n = 0;
        for (const BenchRow& r : rows) {
            std::memcpy(data, r.text, BN_TEXT_LEN);
            putDouble(data + BN_TEXT_LEN, r.f);
            eq_.set(0, r.key);
            clearArgs();
            onTable();
            rb_.iRec = 1;
            rb_.nCol = 2;
            rb_.pCol = cols;
            rb_.szCol = 2;
            rb_.pDh = dh;
            rb_.szDh = sizeof dh;
            rb_.pRec = data;
            rb_.szRec = sizeof data;
            rb_.pPred = eq_.block();
            rb_.szPred = eq_.size();
            rb_.oidAux = ix_;
            must(call(RQ_UPDATE_SCAN, ASCENDING, true), "update");
            if (rb_.nDone != 1) throw BenchError("engine: the update of key " + std::to_string(r.key) + " changed " +
                                                 std::to_string(rb_.nDone) + " rows");
            if (++n % txSize == 0) commit();
        }
        if (n % txSize != 0) commit();
        return n;
    }

    long deleteBelow(std::int32_t bound) override {
        below_.set(0, bound);
        clearArgs();
        onTable();
        rb_.pPred = below_.block();
        rb_.szPred = below_.size();
        rb_.oidAux = ix_;
        must(call(RQ_DELETE_SCAN, ASCENDING, true), "delete");
        // Read before commit(), which sends another request through the same block.
        const long n = rb_.nDone;
        commit();
        return n;
    }

    long count() override {
        long rows = scanTable(nullptr, [](int) {});
        commit();
        return rows;
    }

    long commits() const override { return commits_ - commitBase_; }
    SyncTally syncs() const override {
        SyncTally now = bnSyncCounts();
        return SyncTally{now.journal - startBase_.journal, now.other - startBase_.other};
    }

private:
    void writeConfig(const std::string& dir) {
        // The default 100000 rows give 2000 + 12500 = 14500 data pages and 2500 + 25000 = 27500
        // journal units. Counts below 1000 are raised to 1000, which gives 2125 and 2750. A
        // positive setting replaces the computed figure.
        const int rows = std::max(set_.rows, 1000);
        const int dataPages = set_.dataPages > 0 ? set_.dataPages : 2000 + rows / 8;
        const int jnUnits = set_.journalUnits > 0 ? set_.journalUnits : 2500 + rows / 4;
        std::string text = std::string("[") + kDbName + "]\nDB_DBDIR = " + dir + "\nDB_DBFSZ = " + std::to_string(dataPages) +
                           "\nDB_JNLSZ = " + std::to_string(jnUnits) + "\nDB_NBUFS = " + std::to_string(set_.cachePages) +
                           "\nDB_NJNLB = " + std::to_string(set_.ringUnits) + "\nDB_NTRAN = 4\n";
        const std::string path = dir + "/qvconfig.ini";
        FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr) throw BenchError("engine: cannot write " + path);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    int call(int code, std::int32_t iWord1 = 0, bool statement = false) {
        rb_.code = code;
        rb_.iWord1 = iWord1;
        rb_.stmtFlags = statement && set_.statementSavepoints ? RB_BRACKET_BEGIN : 0;
        // A failed call whose block still shows status 0 becomes -1, so must() cannot take it for
        // success.
        if (db_call1(&rb_) != 0) return rb_.status != 0 ? rb_.status : -1;
        return rb_.status;
    }
    void must(int rc, const char* what) const {
        // Codes from 1 to 99 pass, so that a caller can go on to compare the result with
        // ERR_NO_MORE_REC.
        if (rc < 0 || rc >= 100) throw BenchError(failure(what, rb_, rc));
    }
    void commit() {
        clearArgs();
        must(call(RQ_COMMIT), "commit");
        ++commits_;
    }
    void onTable() {
        rb_.oidTb = tb_;
        std::memcpy(rb_.verTb, ver_, 8);
    }
    // Keeps one request's pointers, sizes and counts from reaching the next, so it has to run
    // before the caller's own settings. The fields code, iWord1 and stmtFlags are left out because
    // call() sets them each time.
    void clearArgs() {
        rb_.pCol = nullptr;
        rb_.szCol = 0;
        rb_.pDh = nullptr;
        rb_.szDh = 0;
        rb_.pRec = nullptr;
        rb_.szRec = 0;
        rb_.pOid = nullptr;
        rb_.szOid = 0;
        rb_.pPred = nullptr;
        rb_.szPred = 0;
        rb_.pPr = nullptr;
        rb_.szPr = 0;
        rb_.oidAux = OID{};
        rb_.iWord2 = 0;
        rb_.iWord3 = 0;
        rb_.nCol = 0;
        rb_.iRec = 0;
    }
    // Where the fetched rows go.
    void fetchArgs(int batch) {
        const std::size_t b = static_cast<std::size_t>(batch);
        // The three buffers grow together and do not shrink, so testing one covers all. The
        // pointers are taken only afterwards, because resize() can move the storage. A batch of
        // 256 needs 2048 bytes of ids and 1536 of headers.
        if (oids_.size() < 8 * b) {
            oids_.resize(8 * b);
            dh_.resize(2 * kCols * b);
            recs_.resize(kRowBytes * b);
        }
        rb_.pOid = oids_.data();
        rb_.szOid = static_cast<std::int32_t>(8 * b);
        rb_.pDh = dh_.data();
        rb_.szDh = static_cast<std::int32_t>(2 * kCols * b);
        rb_.pRec = recs_.data();
        rb_.szRec = static_cast<std::int32_t>(kRowBytes * b);
        rb_.iRec = batch;
        rb_.iWord2 = 0;
        rb_.iWord3 = 0;
    }
    // Opens an index scan under the predicate, fetches up to batch - 1 rows
    // and closes it, all in one request; the rows delivered. The rows are
    // then at index 0.. of the fetch buffers.
    int openIndexScan(BoundPred& p, int batch, const char* what) {
        static std::uint8_t proj[kCols] = {1, 2, 3};
        clearArgs();
        onTable();
        fetchArgs(batch);
        // Has to follow fetchArgs(), which sets iRec to the positive batch and iWord2 to 0; both
        // are replaced here.
        rb_.iRec = -batch;
        rb_.iWord2 = SCAN_INDEX_KIND;
        rb_.oidAux = ix_;
        rb_.pPred = p.block();
        rb_.szPred = p.size();
        rb_.nCol = kCols;
        rb_.pCol = proj;
        rb_.szCol = kCols;
        int rc = call(RQ_SCAN_OPEN, ASCENDING);
        must(rc, what);
        // Any other code that passed must() leaves open whether rows remain beyond the batch, so
        // the result could be incomplete.
        if (rc != ERR_NO_MORE_REC) throw BenchError(std::string("engine: ") + what + " did not reach the end of its range");
        index_.assign(static_cast<std::size_t>(rb_.nDone), 0);
        int at = 0;
        for (int i = 0; i < rb_.nDone; ++i) {
            index_[static_cast<std::size_t>(i)] = at;
            at += rowLen(i);
        }
        return rb_.nDone;
    }
    // A whole table scan under the predicate (null: every row); each
    // delivered row i of a fetch is handed to check. The rows delivered.
    template <class Check>
    long scanTable(BoundPred* p, Check check) {
        static std::uint8_t proj[kCols] = {1, 2, 3};
        clearArgs();
        onTable();
        rb_.iWord2 = SCAN_TABLE_KIND;
        rb_.pPred = p != nullptr ? p->block() : nullptr;
        rb_.szPred = p != nullptr ? p->size() : 0;
        rb_.nCol = kCols;
        rb_.pCol = proj;
        rb_.szCol = kCols;
        must(call(RQ_SCAN_OPEN, 0), "table scan open");
        long rows = 0;
        for (;;) {
            const std::int32_t id = rb_.scanId;
            clearArgs();
            rb_.scanId = id;
            fetchArgs(kScanBatch);
            const int rc = call(RQ_FETCH);
            must(rc, "fetch");
            index_.assign(static_cast<std::size_t>(rb_.nDone), 0);
            int at = 0;
            for (int i = 0; i < rb_.nDone; ++i) {
                index_[static_cast<std::size_t>(i)] = at;
                at += rowLen(i);
                check(i);
            }
            rows += rb_.nDone;
            // The end code can arrive together with the last rows, so the loop ends only after
            // they have been checked and counted.
            if (rc == ERR_NO_MORE_REC) break;
        }
        return rows;
    }
    int rowLen(int i) const {
        int len = 0;
        for (int c = 0; c < kCols; ++c) {
            // A row has kCols header words of 2 bytes: row 2, column 1, counted from 0, is at byte
            // 2 * (3 * 2 + 1) = 14. A null column adds nothing, whatever its length bits say.
            const std::uint16_t w = leGet16(dh_.data() + 2 * (kCols * i + c));
            if ((w & VK_MASK) != VK_NULL) len += w & 0x0FFF;
        }
        return len;
    }
    const unsigned char* rowAt(int i) const { return recs_.data() + index_[static_cast<std::size_t>(i)]; }
    double rowF(int i) const { return getDouble(rowAt(i) + 4 + BN_TEXT_LEN); }
    // Row i must be the row of key, as inserted or as updated.
    void checkRow(int i, std::int32_t key) const {
        const unsigned char* r = rowAt(i);
        if (rowLen(i) != kRowBytes || static_cast<std::int32_t>(leGet32(r)) != key)
            throw BenchError("engine: the row of key " + std::to_string(key) + " came back wrong");
        BenchRow made;
        const BenchRow* want = bnOriginalRow(key);
        // A text beginning with upd- marks an updated row, so the expected row is made anew in its
        // updated form and the same check serves before and after updates. A key without an
        // original row is treated likewise.
        if (want == nullptr || std::memcmp(r + 4, "upd-", 4) == 0) {
            bnFillRow(key, true, &made);
            want = &made;
        }
        if (std::memcmp(r + 4, want->text, BN_TEXT_LEN) != 0 || rowF(i) != want->f)
            throw BenchError("engine: the values of key " + std::to_string(key) + " came back wrong");
    }

    EngSettings set_;
    RB rb_{};
    char nameBuf_[32]{};
    OID tb_{};
    std::uint8_t ver_[8]{};
    OID ix_{};
    BoundPred eq_, range_, below_;
    std::vector<unsigned char> oids_, dh_, recs_;
    std::vector<int> index_;
    long commits_ = 0;
    long commitBase_ = 0;
    SyncTally startBase_;
};

}  // namespace

std::unique_ptr<BenchSystem> bnMakeEngine(const EngSettings& s) { return std::make_unique<EngSystem>(s); }
