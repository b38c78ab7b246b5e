// The SQL workloads on SQLite through its C API with prepared statements.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "bench/bnsql.h"
#include "bench/bnvfs.h"

namespace {

// Runs the workloads over one connection, with the same tables, checks and hash formulas as the
// client library version, so equal data gives equal results. A workload prepares a statement,
// opens a transaction with BEGIN, steps through row or done, commits and finalizes. create comes
// first, and loadExtra must precede joinSmall, orderByBig and likeScan.
class LiteSql : public SqlSystem {
public:
    LiteSql(LiteMode mode, const SqlSizes& z) : mode_(mode), z_(z) {}
    ~LiteSql() override { close(); }

    void create(const std::string& dir, const SqlData& data) override {
        // The file layer must be registered before the open below, which asks for it by name.
        int rc = bnVfsRegister();
        if (rc != SQLITE_OK) throw BenchError("sqlite: the counting file layer cannot be registered");
        // Taken before the file is opened, so that syncs caused by creating the database are part
        // of the tally.
        base_ = bnVfsCounts();
        commitBase_ = commits_;
        rc = sqlite3_open_v2((dir + "/bench.db").c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, BN_VFS_NAME);
        // SQLite normally hands back a connection even when the open fails, which lets fail read
        // its message; close releases it later.
        if (rc != SQLITE_OK) fail("open", rc);
        rc = bnLiteSetup(db_, mode_, z_.cachePages);
        if (rc != SQLITE_OK) fail("set-up", rc);
        // Tables and the rows of j go into one transaction, so create accounts for a single
        // commit.
        exec("BEGIN");
        exec("CREATE TABLE t (k INTEGER NOT NULL, s TEXT, f REAL, g INTEGER)");
        exec("CREATE UNIQUE INDEX t_k ON t (k)");
        exec("CREATE TABLE j (j INTEGER NOT NULL, k INTEGER NOT NULL)");
        exec("CREATE TABLE b (id INTEGER NOT NULL, v BLOB)");
        sqlite3_stmt* ins = prepare("INSERT INTO j (j, k) VALUES (?1, ?2)");
        for (std::size_t i = 0; i < data.joinKeys.size(); ++i) {
            sqlite3_bind_int(ins, 1, static_cast<int>(i));
            sqlite3_bind_int(ins, 2, data.joinKeys[i]);
            done(ins, "insert into j");
        }
        sqlite3_finalize(ins);
        exec("COMMIT");
        ++commits_;
        // Kept for join: column j of a row is the position in this vector and k the key found
        // there.
        joinKeys_ = data.joinKeys;
    }

    void close() override {
        // sqlite3_close_v2 also accepts a connection that still has unfinalized statements or open
        // blobs, and frees it once these are gone.
        if (db_ != nullptr) sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    void analyze() override {
        // The explicit transaction lets the work end in commit, where it is counted.
        exec("BEGIN");
        exec("ANALYZE");
        commit();
    }

    long insert(const std::vector<BenchRow>& rows, int txSize) override {
        sqlite3_stmt* s = prepare("INSERT INTO t (k, s, f, g) VALUES (?1, ?2, ?3, ?4)");
        long n = 0;
        exec("BEGIN");
        for (const BenchRow& r : rows) {
            sqlite3_bind_int(s, 1, r.key);
            // SQLITE_STATIC makes SQLite use the text in place without a copy. That is valid
            // because the row stays untouched in rows until done has stepped the statement.
            sqlite3_bind_text(s, 2, r.text, BN_TEXT_LEN, SQLITE_STATIC);
            sqlite3_bind_double(s, 3, r.f);
            // The same formula as in bnGroups, on which the check in groupBy rests.
            sqlite3_bind_int(s, 4, r.key % z_.groups);
            done(s, "insert");
            if (++n % txSize == 0) {
                commit();
                // A new transaction is opened only if rows remain. With 2000 rows and a txSize of
                // 1000 the second commit ends the work, and another BEGIN here would leave a
                // transaction open.
                if (static_cast<std::size_t>(n) < rows.size()) exec("BEGIN");
            }
        }
        if (n % txSize != 0) commit();
        sqlite3_finalize(s);
        return n;
    }

    // Reuses one statement for all keys inside a single transaction and demands exactly one row
    // per key.
    long lookup(const std::vector<std::int32_t>& keys) override {
        sqlite3_stmt* s = prepare("SELECT k, s, f FROM t WHERE k = ?1");
        long found = 0;
        exec("BEGIN");
        for (std::int32_t k : keys) {
            // A value can be bound only while the statement is reset; row resets it when it
            // reports the end, so the loop comes back here ready.
            sqlite3_bind_int(s, 1, k);
            int got = 0;
            // Runs to the end of the rows, which both detects duplicates and triggers that reset.
            while (row(s, "look-up")) {
                if (sqlite3_column_int(s, 0) != k) throw BenchError("sqlite: a look-up gave another key");
                checkT(s);
                ++got;
            }
            if (got != 1) throw BenchError("sqlite: key " + std::to_string(k) + " gave " + std::to_string(got) + " rows");
            ++found;
        }
        commit();
        sqlite3_finalize(s);
        return found;
    }

    // Repeats the range query and adds up one mix per row, so the result depends on the rows and
    // the number of passes but not on the order of delivery.
    long scan(double below, int times) override {
        sqlite3_stmt* s = prepare("SELECT k, s, f FROM t WHERE f < ?1");
        std::uint64_t h = 0;
        exec("BEGIN");
        for (int t = 0; t < times; ++t) {
            sqlite3_bind_double(s, 1, below);
            while (row(s, "scan")) {
                checkT(s);
                // The negated form also rejects a NaN.
                if (!(sqlite3_column_double(s, 2) < below)) throw BenchError("sqlite: a scanned row is outside the predicate");
                h += bnMix(0, static_cast<std::uint64_t>(sqlite3_column_int(s, 0)));
            }
        }
        commit();
        sqlite3_finalize(s);
        return bnFold(h);
    }

    // Checks that rows rise by f and, among equal f, strictly by k. The hash is chained through h
    // and therefore depends on the order.
    long orderBy() override {
        sqlite3_stmt* s = prepare("SELECT k, f FROM t ORDER BY f, k");
        std::uint64_t h = 0;
        long n = 0;
        double lastF = -1;
        std::int32_t lastK = -1;
        exec("BEGIN");
        while (row(s, "order by")) {
            const std::int32_t k = sqlite3_column_int(s, 0);
            const double f = sqlite3_column_double(s, 1);
            // Passes no text because the query does not select it; f must still have its original
            // value.
            bnCheckRow("sqlite", k, nullptr, 0, f);
            if (f < lastF || (f == lastF && k <= lastK)) throw BenchError("sqlite: ORDER BY delivered rows out of order");
            lastF = f;
            lastK = k;
            h = bnMix(h, static_cast<std::uint64_t>(k));
            ++n;
        }
        commit();
        sqlite3_finalize(s);
        if (n != z_.rows) throw BenchError("sqlite: ORDER BY delivered " + std::to_string(n) + " rows");
        return bnFold(h);
    }

    // Each row of j meets one row of t because k is unique there, so the number of pairs must
    // equal the number of join keys.
    long join() override {
        sqlite3_stmt* s = prepare("SELECT j.j, t.k, t.s FROM j, t WHERE j.k = t.k");
        std::uint64_t h = 0;
        long n = 0;
        exec("BEGIN");
        while (row(s, "join")) {
            const std::int32_t jj = sqlite3_column_int(s, 0), k = sqlite3_column_int(s, 1);
            // The position is checked against the vector before it is used as an index.
            if (jj < 0 || static_cast<std::size_t>(jj) >= joinKeys_.size() || joinKeys_[static_cast<std::size_t>(jj)] != k)
                throw BenchError("sqlite: the join paired the wrong rows");
            const BenchRow* want = bnOriginalRow(k);
            // The length is compared first, so memcmp reads BN_TEXT_LEN bytes only when the column
            // has that many.
            if (want == nullptr || sqlite3_column_bytes(s, 2) != BN_TEXT_LEN ||
                std::memcmp(sqlite3_column_text(s, 2), want->text, BN_TEXT_LEN) != 0)
                throw BenchError("sqlite: a joined row came back wrong");
            h += bnMix(static_cast<std::uint64_t>(jj), static_cast<std::uint64_t>(k));
            ++n;
        }
        commit();
        sqlite3_finalize(s);
        if (n != static_cast<long>(joinKeys_.size())) throw BenchError("sqlite: the join delivered " + std::to_string(n) + " rows");
        return bnFold(h);
    }

    long groupBy() override {
        sqlite3_stmt* s = prepare("SELECT g, COUNT(*), SUM(k) FROM t GROUP BY g");
        // The expected answer assumes that t holds the keys 0 to rows - 1 once each.
        const GroupAnswer want = bnGroups(z_.rows, z_.groups);
        std::uint64_t h = 0;
        long n = 0;
        exec("BEGIN");
        while (row(s, "group by")) {
            const int g = sqlite3_column_int(s, 0);
            // Read as 64-bit integers, since a sum of keys can exceed 32 bits.
            const long c = static_cast<long>(sqlite3_column_int64(s, 1)), sum = static_cast<long>(sqlite3_column_int64(s, 2));
            if (g < 0 || g >= z_.groups || c != want.count[static_cast<std::size_t>(g)] || sum != want.sum[static_cast<std::size_t>(g)])
                throw BenchError("sqlite: group " + std::to_string(g) + " came back wrong");
            h += bnMix(bnMix(static_cast<std::uint64_t>(g), static_cast<std::uint64_t>(c)), static_cast<std::uint64_t>(sum));
            ++n;
        }
        commit();
        sqlite3_finalize(s);
        if (n != z_.groups) throw BenchError("sqlite: GROUP BY delivered " + std::to_string(n) + " groups");
        return bnFold(h);
    }

    // The values go in and come back in pieces of 32 KB, as the client
    // library moves them (SQLPutData, SQLGetData): each row is inserted with
    // a zero-filled value of its length, which incremental blob writes then
    // fill; the reads go through incremental blob reads.
    long longData(int n, int bytes) override {
        // The sizes choose between moving each value in pieces and moving it whole.
        if (z_.longWhole) return longDataWhole(n, bytes);
        constexpr int kPiece = 32768;
        std::vector<unsigned char> v;
        // Incremental blob writes cannot change the length of a value, so the row must be created
        // with its full length first.
        sqlite3_stmt* ins = prepare("INSERT INTO b (id, v) VALUES (?1, zeroblob(?2))");
        exec("BEGIN");
        for (int i = 0; i < n; ++i) {
            bnLongValue(i, bytes, &v);
            sqlite3_bind_int(ins, 1, i);
            sqlite3_bind_int(ins, 2, bytes);
            done(ins, "insert long value");
            sqlite3_blob* blob = nullptr;
            // The blob is addressed by rowid, and the last inserted rowid is that of the row just
            // stored. The 1 opens it for writing.
            int rc = sqlite3_blob_open(db_, "main", "b", "v", sqlite3_last_insert_rowid(db_), 1, &blob);
            if (rc != SQLITE_OK) fail("blob open for writing", rc);
            // The loop ends at the first failing write, with rc keeping its code. 100000 bytes
            // take three pieces of 32768 and one of 1696.
            for (int at = 0; at < bytes && rc == SQLITE_OK; at += kPiece)
                rc = sqlite3_blob_write(blob, v.data() + at, std::min(kPiece, bytes - at), at);
            // The handle is closed even after a failed write; the message then reports the write
            // error in preference to that of the close.
            const int closed = sqlite3_blob_close(blob);
            if (rc != SQLITE_OK || closed != SQLITE_OK) fail("blob write", rc != SQLITE_OK ? rc : closed);
        }
        commit();
        sqlite3_finalize(ins);
        // Selects the rowid rather than the value, because the blob calls need it to find the row.
        sqlite3_stmt* sel = prepare("SELECT id, rowid FROM b");
        std::vector<unsigned char> got(static_cast<std::size_t>(bytes));
        long rows = 0;
        exec("BEGIN");
        sqlite3_blob* blob = nullptr;
        while (row(sel, "read long values")) {
            const int id = sqlite3_column_int(sel, 0);
            const sqlite3_int64 rowid = sqlite3_column_int64(sel, 1);
            // The first row opens a handle and later rows move it to their rowid, which is cheaper
            // than opening a new one. This works because table and column stay the same.
            int rc = blob == nullptr ? sqlite3_blob_open(db_, "main", "b", "v", rowid, 0, &blob)
                                     : sqlite3_blob_reopen(blob, rowid);
            if (rc != SQLITE_OK) fail("blob open for reading", rc);
            const int have = sqlite3_blob_bytes(blob);
            // Reads are bounded by the stored length and by the buffer. A value of the wrong
            // length therefore cannot overrun got and is reported by the comparison below.
            for (int at = 0; at < have && at < bytes && rc == SQLITE_OK; at += kPiece)
                rc = sqlite3_blob_read(blob, got.data() + at, std::min({kPiece, have - at, bytes - at}), at);
            if (rc != SQLITE_OK) fail("blob read", rc);
            bnLongValue(id, bytes, &v);
            if (id < 0 || id >= n || have != bytes || std::memcmp(got.data(), v.data(), static_cast<std::size_t>(bytes)) != 0)
                throw BenchError("sqlite: long value " + std::to_string(id) + " came back wrong");
            ++rows;
        }
        // Still null if no row came back. It is closed before the commit because an open blob
        // handle keeps its read transaction alive.
        if (blob != nullptr) sqlite3_blob_close(blob);
        commit();
        sqlite3_finalize(sel);
        if (rows != n) throw BenchError("sqlite: " + std::to_string(rows) + " long values came back");
        return rows;
    }

    // --long-whole: each value bound and read whole.
    long longDataWhole(int n, int bytes) {
        std::vector<unsigned char> v;
        sqlite3_stmt* ins = prepare("INSERT INTO b (id, v) VALUES (?1, ?2)");
        exec("BEGIN");
        for (int i = 0; i < n; ++i) {
            bnLongValue(i, bytes, &v);
            sqlite3_bind_int(ins, 1, i);
            // v is used in place, so it may be refilled only after done has executed the insert,
            // as happens at the top of the next turn.
            sqlite3_bind_blob(ins, 2, v.data(), bytes, SQLITE_STATIC);
            done(ins, "insert long value");
        }
        commit();
        sqlite3_finalize(ins);
        sqlite3_stmt* sel = prepare("SELECT id, v FROM b");
        long got = 0;
        exec("BEGIN");
        while (row(sel, "read long values")) {
            const int id = sqlite3_column_int(sel, 0);
            bnLongValue(id, bytes, &v);
            // The column pointer is valid only until the next step, so the comparison is made here
            // without a copy.
            if (id < 0 || id >= n || sqlite3_column_bytes(sel, 1) != bytes ||
                std::memcmp(sqlite3_column_blob(sel, 1), v.data(), static_cast<std::size_t>(bytes)) != 0)
                throw BenchError("sqlite: long value " + std::to_string(id) + " came back wrong");
            ++got;
        }
        commit();
        sqlite3_finalize(sel);
        if (got != n) throw BenchError("sqlite: " + std::to_string(got) + " long values came back");
        return got;
    }

    // Changes the keys from lo up to but not including hi.
    long updateRange(std::int32_t lo, std::int32_t hi, double f) override {
        sqlite3_stmt* s = prepare("UPDATE t SET f = ?1 WHERE k >= ?2 AND k < ?3");
        exec("BEGIN");
        sqlite3_bind_double(s, 1, f);
        sqlite3_bind_int(s, 2, lo);
        sqlite3_bind_int(s, 3, hi);
        done(s, "update");
        // Counts the rows that matched the condition, including those that already held the new
        // value.
        const long n = sqlite3_changes(db_);
        commit();
        sqlite3_finalize(s);
        return n;
    }

    // With lo 10 and hi 20 the keys 10 to 19 go; the result is the number of rows deleted.
    long deleteRange(std::int32_t lo, std::int32_t hi) override {
        sqlite3_stmt* s = prepare("DELETE FROM t WHERE k >= ?1 AND k < ?2");
        exec("BEGIN");
        sqlite3_bind_int(s, 1, lo);
        sqlite3_bind_int(s, 2, hi);
        done(s, "delete");
        const long n = sqlite3_changes(db_);
        commit();
        sqlite3_finalize(s);
        return n;
    }

    // Creates the extra tables in one transaction and then fills each through load, which prepares
    // a statement, lets the function passed in bind row i, and executes it.
    void loadExtra(const SqlData& data) override {
        exec("BEGIN");
        exec("CREATE TABLE u (k INTEGER NOT NULL, s TEXT)");
        exec("CREATE UNIQUE INDEX u_k ON u (k)");
        exec("CREATE TABLE v (j INTEGER NOT NULL, k INTEGER NOT NULL)");
        exec("CREATE TABLE l (k INTEGER NOT NULL, s TEXT)");
        exec("CREATE TABLE m (k INTEGER NOT NULL, f REAL)");
        exec("CREATE UNIQUE INDEX m_k ON m (k)");
        commit();
        auto load = [&](const char* sql, int rows, const std::function<void(sqlite3_stmt*, int)>& set) {
            sqlite3_stmt* s = prepare(sql);
            exec("BEGIN");
            for (int i = 0; i < rows; ++i) {
                set(s, i);
                done(s, sql);
                // BEGIN follows each intermediate commit without a test for remaining rows, so the
                // commit after the loop finds an open transaction. 20000 rows thus make three
                // commits, the last one empty.
                if ((i + 1) % 10000 == 0) {
                    commit();
                    exec("BEGIN");
                }
            }
            commit();
            sqlite3_finalize(s);
        };
        BenchRow r;
        load("INSERT INTO u (k, s) VALUES (?1, ?2)", z_.smallRows, [&](sqlite3_stmt* s, int i) {
            bnFillRow(i, false, &r);
            sqlite3_bind_int(s, 1, i);
            // SQLITE_TRANSIENT has SQLite copy the text while binding, so r can be refilled for
            // the next row.
            sqlite3_bind_text(s, 2, r.text, BN_TEXT_LEN, SQLITE_TRANSIENT);
        });
        load("INSERT INTO v (j, k) VALUES (?1, ?2)", z_.smallRows, [&](sqlite3_stmt* s, int i) {
            sqlite3_bind_int(s, 1, i);
            sqlite3_bind_int(s, 2, data.smallKeys[static_cast<std::size_t>(i)]);
        });
        char text[BN_LIKE_LEN];
        load("INSERT INTO l (k, s) VALUES (?1, ?2)", z_.likeRows, [&](sqlite3_stmt* s, int i) {
            bnLikeText(i, text);
            sqlite3_bind_int(s, 1, i);
            // The length is passed because bnLikeText writes no terminator.
            sqlite3_bind_text(s, 2, text, BN_LIKE_LEN, SQLITE_TRANSIENT);
        });
        load("INSERT INTO m (k, f) VALUES (?1, ?2)", z_.bigRows, [&](sqlite3_stmt* s, int i) {
            // Rows go in by shuffled key while f follows from the key, which lets orderByBig check
            // each row by computation.
            const std::int32_t k = data.bigKeys[static_cast<std::size_t>(i)];
            sqlite3_bind_int(s, 1, k);
            sqlite3_bind_double(s, 2, bnBigValue(k));
        });
        // Stored last, as the expected answers for joinSmall and likeScan.
        smallKeys_ = data.smallKeys;
        likeMatches_ = data.likeMatches;
    }

    void settle() override {
        // Moves the content of the write-ahead log into the database file and cuts the log to zero
        // length, so later workloads do not start with it. It runs outside a transaction and does
        // not count as a commit.
        if (mode_ != LiteMode::RollbackFull) exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }

    long joinSmall() override {
        sqlite3_stmt* s = prepare("SELECT v.j, u.k, u.s FROM v, u WHERE v.k = u.k");
        std::uint64_t h = 0;
        long n = 0;
        BenchRow want;
        exec("BEGIN");
        while (row(s, "join of u")) {
            const std::int32_t jj = sqlite3_column_int(s, 0), k = sqlite3_column_int(s, 1);
            if (jj < 0 || static_cast<std::size_t>(jj) >= smallKeys_.size() || smallKeys_[static_cast<std::size_t>(jj)] != k)
                throw BenchError("sqlite: the join of u paired the wrong rows");
            // Rebuilds the row with the arguments loadExtra used, which must stay the same in both
            // places.
            bnFillRow(k, false, &want);
            if (sqlite3_column_bytes(s, 2) != BN_TEXT_LEN || std::memcmp(sqlite3_column_text(s, 2), want.text, BN_TEXT_LEN) != 0)
                throw BenchError("sqlite: a joined row of u came back wrong");
            h += bnMix(static_cast<std::uint64_t>(jj), static_cast<std::uint64_t>(k));
            ++n;
        }
        commit();
        sqlite3_finalize(s);
        if (n != static_cast<long>(smallKeys_.size())) throw BenchError("sqlite: the join of u delivered " + std::to_string(n) + " rows");
        return bnFold(h);
    }

    long orderByBig() override {
        sqlite3_stmt* s = prepare("SELECT k, f FROM m ORDER BY f, k");
        std::uint64_t h = 0;
        long n = 0;
        // These start values let the first row pass if f is above -1, or equal to -1 with a key of
        // 0 or more.
        double lastF = -1;
        std::int32_t lastK = -1;
        exec("BEGIN");
        while (row(s, "order by of m")) {
            const std::int32_t k = sqlite3_column_int(s, 0);
            const double f = sqlite3_column_double(s, 1);
            // Exact equality is right here because the stored value came from the same function.
            if (k < 0 || k >= z_.bigRows || f != bnBigValue(k)) throw BenchError("sqlite: a sorted row of m came back wrong");
            if (f < lastF || (f == lastF && k <= lastK)) throw BenchError("sqlite: ORDER BY of m delivered rows out of order");
            lastF = f;
            lastK = k;
            h = bnMix(h, static_cast<std::uint64_t>(k));
            ++n;
        }
        commit();
        sqlite3_finalize(s);
        if (n != z_.bigRows) throw BenchError("sqlite: ORDER BY of m delivered " + std::to_string(n) + " rows");
        return bnFold(h);
    }

    long likeScan() override {
        // LIKE ignores the case of ASCII letters by default in SQLite. The generated texts are all
        // lower case, so it selects the same rows as the byte search with memmem.
        sqlite3_stmt* s = prepare("SELECT k FROM l WHERE s LIKE '%abc%'");
        std::uint64_t h = 0;
        long n = 0;
        char text[BN_LIKE_LEN];
        exec("BEGIN");
        while (row(s, "like scan")) {
            const std::int32_t k = sqlite3_column_int(s, 0);
            bnLikeText(k, text);
            if (k < 0 || k >= z_.likeRows || ::memmem(text, sizeof text, "abc", 3) == nullptr)
                throw BenchError("sqlite: LIKE delivered a row that does not match");
            h += bnMix(0, static_cast<std::uint64_t>(k));
            ++n;
        }
        commit();
        sqlite3_finalize(s);
        // Matches that were left out show up only in this count.
        if (n != likeMatches_) throw BenchError("sqlite: LIKE delivered " + std::to_string(n) + " rows");
        return bnFold(h);
    }

    // Commits since create began, its own included.
    long commits() const override { return commits_ - commitBase_; }
    SyncTally syncs() const override {
        // The file layer counts for the whole process, so the baseline from create is subtracted.
        const SyncTally now = bnVfsCounts();
        return SyncTally{now.journal - base_.journal, now.other - base_.other};
    }

private:
    // Takes the detailed message of the connection if there is one, otherwise the general text for
    // the code. The message describes the most recent failed call, so fail should follow the error
    // closely.
    [[noreturn]] void fail(const char* what, int rc) const {
        throw BenchError(std::string("sqlite: ") + what + " failed with " + std::to_string(rc) + " (" +
                         (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)) + ")");
    }
    void exec(const char* sql) {
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) fail(sql, rc);
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept and reused. The
        // caller owns the result and must finalize it.
        const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
        if (rc != SQLITE_OK) fail(sql, rc);
        return s;
    }
    // Returns true while a row is ready to be read. At the end or on an error it resets the
    // statement, which ends its read and allows new bindings; the error is thrown after that.
    bool row(sqlite3_stmt* s, const char* what) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) return true;
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) fail(what, rc);
        return false;
    }
    void done(sqlite3_stmt* s, const char* what) {
        // For statements that deliver no rows: anything but SQLITE_DONE is a failure. The code is
        // saved before the reset, which leaves the bindings in place.
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) fail(what, rc);
    }
    void commit() {
        exec("COMMIT");
        // Not reached when COMMIT fails, because exec throws.
        ++commits_;
    }
    // Columns 0-2 of s: K, S, F of a row of T.
    void checkT(sqlite3_stmt* s) const {
        bnCheckRow("sqlite", sqlite3_column_int(s, 0), reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                   sqlite3_column_bytes(s, 1), sqlite3_column_double(s, 2));
    }

    LiteMode mode_;
    SqlSizes z_;
    sqlite3* db_ = nullptr;
    // Expected keys by row number, for j and v.
    std::vector<std::int32_t> joinKeys_, smallKeys_;
    long likeMatches_ = 0;
    // commits_ keeps running for the life of the object; commitBase_ marks where create started.
    long commits_ = 0, commitBase_ = 0;
    SyncTally base_;
};

}  // namespace

// Only stores the mode and the sizes; the database file is opened in create.
std::unique_ptr<SqlSystem> bnMakeSqlLite(LiteMode mode, const SqlSizes& z) { return std::make_unique<LiteSql>(mode, z); }
