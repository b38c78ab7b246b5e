/*
 * Runs the benchmark's workloads on SQLite with statements that create() prepares once and that
 * are rebound for later executions. create() must come first: it opens the database through the
 * counting file layer, applies the journal mode and makes the table and index. row() and done()
 * reset a statement when it ends, so that it can be bound again. begin() and commit() bracket the
 * workloads except count(), and closeAll() releases everything for both close() and the
 * destructor.
 */
#include "bench/bnlite.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

#include "bench/bnvfs.h"

const char* bnLiteModeName(LiteMode mode) {
    switch (mode) {
    case LiteMode::RollbackFull: return "SQLite rollback/FULL";
    case LiteMode::WalFull: return "SQLite WAL/FULL";
    case LiteMode::WalNormal: return "SQLite WAL/NORMAL";
    }
    return "SQLite";
}

// With 4 KiB to a page, 2000 pages become a cache_size of -8000.
int bnLiteSetup(sqlite3* db, LiteMode mode, int cachePages) {
    // A negative size is in KiB: the same bytes of cache as the engine.
    const std::string cache = "PRAGMA cache_size = -" + std::to_string(cachePages * 4);
    const char* journal = mode == LiteMode::RollbackFull ? "PRAGMA journal_mode = DELETE" : "PRAGMA journal_mode = WAL";
    const char* sync = mode == LiteMode::WalNormal ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = FULL";
    // The page size has to come before the journal mode, because SQLite cannot change it once the
    // database is in WAL mode. The first failing statement ends the set-up with its code.
    for (const char* q : {"PRAGMA page_size = 4096", cache.c_str(), journal, sync}) {
        const int rc = sqlite3_exec(db, q, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

namespace {

class LiteSystem : public BenchSystem {
public:
    LiteSystem(LiteMode mode, int cachePages) : mode_(mode), cachePages_(cachePages) {}
    ~LiteSystem() override { closeAll(); }
    std::string name() const override {
        return bnLiteModeName(mode_);
    }

    void create(const std::string& dir) override {
        int rc = bnVfsRegister();
        if (rc != SQLITE_OK) throw BenchError("sqlite: the counting file layer cannot be registered: " + std::to_string(rc));
        // Taken before the open, so syncs() includes those made while the schema is set up. The
        // file layer must be registered by then, as the open names it.
        startBase_ = bnVfsCounts();
        commitBase_ = commits_;
        const std::string path = dir + "/bench.db";
        rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, BN_VFS_NAME);
        // SQLite usually hands back a handle even when the open fails; fail() reads the message
        // from it and closeAll() frees it later.
        if (rc != SQLITE_OK) fail("open", rc);
        rc = bnLiteSetup(db_, mode_, cachePages_);
        if (rc != SQLITE_OK) fail("set-up", rc);
        exec("BEGIN");
        exec("CREATE TABLE t (k INTEGER NOT NULL, s TEXT, f REAL)");
        // k is not declared a primary key, so it is no alias of the rowid: a search by k through
        // t_k still has to go on to the table row.
        exec("CREATE UNIQUE INDEX t_k ON t (k)");
        exec("COMMIT");
        ++commits_;
        ins_ = prepare("INSERT INTO t (k, s, f) VALUES (?1, ?2, ?3)");
        get_ = prepare("SELECT k, s, f FROM t WHERE k = ?1");
        range_ = prepare("SELECT k, s, f FROM t WHERE k >= ?1 AND k < ?2");
        scan_ = prepare("SELECT k, s, f FROM t WHERE f < ?1");
        upd_ = prepare("UPDATE t SET s = ?1, f = ?2 WHERE k = ?3");
        del_ = prepare("DELETE FROM t WHERE k < ?1");
        cnt_ = prepare("SELECT count(*) FROM t");
        begin_ = prepare("BEGIN");
        commit_ = prepare("COMMIT");
    }

    void close() override { closeAll(); }

    long insert(const std::vector<BenchRow>& rows, int txSize) override {
        long n = 0;
        // Without this an empty list would open a transaction that nothing below commits.
        if (rows.empty()) return 0;
        begin();
        for (const BenchRow& r : rows) {
            sqlite3_bind_int(ins_, 1, r.key);
            // SQLITE_STATIC makes SQLite use the caller's bytes without a copy; they stay valid
            // because done() runs the statement while rows still holds them. The length is given,
            // so no terminating zero is needed.
            sqlite3_bind_text(ins_, 2, r.text, BN_TEXT_LEN, SQLITE_STATIC);
            sqlite3_bind_double(ins_, 3, r.f);
            done(ins_, "insert");
            if (++n % txSize == 0) {
                commit();
                // Starts a new transaction only if rows remain: 2000 rows with txSize 1000 commit
                // at 1000 and 2000 but begin again only at 1000, leaving none open at the end.
                if (static_cast<std::size_t>(n) < rows.size()) begin();
            }
        }
        if (n % txSize != 0) commit();
        return n;
    }

    long lookup(const std::vector<std::int32_t>& keys) override {
        long found = 0;
        begin();
        for (std::int32_t k : keys) {
            sqlite3_bind_int(get_, 1, k);
            int got = 0;
            while (row(get_, "look-up")) {
                checkRow(get_, k);
                ++got;
            }
            if (got != 1) throw BenchError("sqlite: key " + std::to_string(k) + " gave " + std::to_string(got) + " rows");
            ++found;
        }
        commit();
        return found;
    }

    long rangeScan(const std::vector<std::int32_t>& firsts, int len) override {
        long rows = 0;
        begin();
        for (std::int32_t first : firsts) {
            sqlite3_bind_int(range_, 1, first);
            // The end is exclusive. Rows are checked as first, first + 1 and so on, so they have
            // to arrive in ascending order without gaps.
            sqlite3_bind_int(range_, 2, first + len);
            int got = 0;
            while (row(range_, "range scan")) checkRow(range_, first + got++);
            rows += got;
        }
        commit();
        return rows;
    }

    long tableScan(double below, int times) override {
        long rows = 0;
        begin();
        for (int t = 0; t < times; ++t) {
            sqlite3_bind_double(scan_, 1, below);
            while (row(scan_, "table scan")) {
                if (!(sqlite3_column_double(scan_, 2) < below))
                    throw BenchError("sqlite: the table scan delivered a row outside its predicate");
                ++rows;
            }
        }
        commit();
        return rows;
    }

    long update(const std::vector<BenchRow>& rows, int txSize) override {
        long n = 0;
        if (rows.empty()) return 0;
        begin();
        for (const BenchRow& r : rows) {
            sqlite3_bind_text(upd_, 1, r.text, BN_TEXT_LEN, SQLITE_STATIC);
            sqlite3_bind_double(upd_, 2, r.f);
            sqlite3_bind_int(upd_, 3, r.key);
            done(upd_, "update");
            if (sqlite3_changes(db_) != 1) throw BenchError("sqlite: the update of key " + std::to_string(r.key) + " changed " +
                                                           std::to_string(sqlite3_changes(db_)) + " rows");
            if (++n % txSize == 0) {
                commit();
                if (static_cast<std::size_t>(n) < rows.size()) begin();
            }
        }
        if (n % txSize != 0) commit();
        return n;
    }

    long deleteBelow(std::int32_t bound) override {
        begin();
        sqlite3_bind_int(del_, 1, bound);
        done(del_, "delete");
        const long n = sqlite3_changes(db_);
        commit();
        return n;
    }

    long count() override {
        if (!row(cnt_, "count")) throw BenchError("sqlite: count gave no row");
        const long n = static_cast<long>(sqlite3_column_int64(cnt_, 0));
        // Steps past the single row to the end, where row() resets the statement for the next
        // count.
        while (row(cnt_, "count")) {
        }
        return n;
    }

    long commits() const override { return commits_ - commitBase_; }
    SyncTally syncs() const override {
        SyncTally now = bnVfsCounts();
        return SyncTally{now.journal - startBase_.journal, now.other - startBase_.other};
    }

private:
    [[noreturn]] void fail(const char* what, int rc) const {
        throw BenchError(std::string("sqlite: ") + what + " failed with " + std::to_string(rc) + " (" +
                         (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)) + ")");
    }
    void exec(const char* sql) {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            std::string msg = std::string("sqlite: ") + sql + ": " + (err != nullptr ? err : "?");
            // The message was allocated by SQLite and has to be freed through it, after it has
            // been copied into msg.
            sqlite3_free(err);
            throw BenchError(msg);
        }
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
        if (rc != SQLITE_OK) fail(sql, rc);
        return s;
    }
    // Steps a query: true with a row, false at its end (reset for reuse).
    bool row(sqlite3_stmt* s, const char* what) {
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) return true;
        // The reset also happens after an error, so the statement can be used again. It must not
        // happen while a row is being read, as it would end the query.
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) fail(what, rc);
        return false;
    }
    void done(sqlite3_stmt* s, const char* what) {
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        // Statements run here deliver no rows, so SQLITE_ROW counts as a failure too.
        if (rc != SQLITE_DONE) fail(what, rc);
    }
    void begin() { done(begin_, "begin"); }
    void commit() {
        done(commit_, "commit");
        ++commits_;
    }
    void checkRow(sqlite3_stmt* s, std::int32_t key) const {
        if (sqlite3_column_int(s, 0) != key) throw BenchError("sqlite: the row of key " + std::to_string(key) + " came back wrong");
        const unsigned char* text = sqlite3_column_text(s, 1);
        BenchRow made;
        const BenchRow* want = bnOriginalRow(key);
        // The prefix upd- marks a row changed by update(), whose expected values are made anew;
        // this lets look-ups and range scans be checked before and after updates.
        if (want == nullptr || (text != nullptr && std::memcmp(text, "upd-", 4) == 0)) {
            bnFillRow(key, true, &made);
            want = &made;
        }
        // The null and length tests come first, so this comparison does not read beyond the text.
        if (text == nullptr || sqlite3_column_bytes(s, 1) != BN_TEXT_LEN || std::memcmp(text, want->text, BN_TEXT_LEN) != 0 ||
            sqlite3_column_double(s, 2) != want->f)
            throw BenchError("sqlite: the values of key " + std::to_string(key) + " came back wrong");
    }
    // Statements must be finalized before the close, which SQLite otherwise refuses as busy. The
    // pointers are set to null, so a second call, from the destructor after close(), does nothing.
    void closeAll() {
        for (sqlite3_stmt** s : {&ins_, &get_, &range_, &scan_, &upd_, &del_, &cnt_, &begin_, &commit_}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db_ != nullptr) sqlite3_close(db_);
        db_ = nullptr;
    }

    LiteMode mode_;
    int cachePages_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt *ins_ = nullptr, *get_ = nullptr, *range_ = nullptr, *scan_ = nullptr, *upd_ = nullptr, *del_ = nullptr,
                 *cnt_ = nullptr, *begin_ = nullptr, *commit_ = nullptr;
    long commits_ = 0;
    long commitBase_ = 0;
    SyncTally startBase_;
};

}  // namespace

std::unique_ptr<BenchSystem> bnMakeLite(LiteMode mode, int cachePages) {
    return std::make_unique<LiteSystem>(mode, cachePages);
}

const char* bnLiteVersion() { return sqlite3_libversion(); }
