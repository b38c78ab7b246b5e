// The SQL level of the benchmark: the same statements through the client
// API of the engine's SQL (prepared once, parameters rebound per execution,
// columns bound) and through SQLite's C API with prepared statements, on the
// same schema and rows. Every delivered row is checked against the data
// set; each workload's answer is a digest of its rows, which must agree
// between the systems.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bnlite.h"
#include "bench/bnwork.h"

// A workload the system cannot run yet: the line shows it as skipped.
struct SqlSkip : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SqlSizes {
    int rows = 100000;        // rows of T: K (unique index), S CHAR(40), F, G
    int groups = 1000;        // G = K % groups
    int joinRows = 10000;     // rows of J: J, K (a key of T), joined to T through its index
    int longValues = 1000;    // rows of B: ID, V LONG VARBINARY
    int longBytes = 100000;   // bytes of each long value
    int cachePages = 2000;
    int ringUnits = 64;
    int smallRows = 10000;    // rows of U (K unique, S) and of V (J, K a key of U): the join of equal sizes
    int likeRows = 100000;    // rows of L (K, S of 100 letters), scanned with LIKE '%abc%'
    int bigRows = 1000000;    // rows of M (K unique, F), sorted by F
    bool longWhole = false;   // SQLite binds and reads each long value whole instead of in 32 KB pieces
};

constexpr int BN_LIKE_LEN = 100;

// The data of the SQL workloads beyond the rows of the engine level.
struct SqlData {
    std::vector<std::int32_t> joinKeys;    // J's K for J = 0, 1, ...
    std::vector<std::int32_t> smallKeys;   // V's K for J = 0, 1, ...
    std::vector<std::int32_t> bigKeys;     // M's keys 0 .. bigRows-1 in a shuffled order
    long likeMatches = 0;                  // rows of L whose text holds "abc"
};
SqlData bnMakeSqlData(const SqlSizes& z, std::uint32_t stream);
// The text of row k of L: BN_LIKE_LEN lower-case letters, "abc" in some.
void bnLikeText(int k, char* out);
// The value F of row k of M.
inline double bnBigValue(std::int32_t k) { return bnValueOf(k); }
// The bytes of long value id.
void bnLongValue(int id, int bytes, std::vector<unsigned char>* out);
// A digest step: mixes v into h.
inline std::uint64_t bnMix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xFF51AFD7ED558CCDull;
}
// The digests of the checked answers, folded to a long for the comparison.
inline long bnFold(std::uint64_t h) { return static_cast<long>(h & 0x7FFFFFFFFFFFull); }

class SqlSystem {
public:
    virtual ~SqlSystem() = default;
    // A fresh database in dir with the tables and T's unique index; J's rows
    // are inserted and committed here (not timed).
    virtual void create(const std::string& dir, const SqlData& data) = 0;
    virtual void close() = 0;
    // Gathers the optimizer's statistics of T and J and commits (--stats;
    // not timed).
    virtual void analyze() = 0;

    // (a) inserts into T, committing after every txSize rows and at the end.
    virtual long insert(const std::vector<BenchRow>& rows, int txSize) = 0;
    // (b) SELECT K, S, F FROM T WHERE K = ? for each key, in one transaction.
    virtual long lookup(const std::vector<std::int32_t>& keys) = 0;
    // (c) SELECT K, S, F FROM T WHERE F < ?, times times.
    virtual long scan(double below, int times) = 0;
    // (d) SELECT K, F FROM T ORDER BY F, K.
    virtual long orderBy() = 0;
    // (e) SELECT J.J, T.K, T.S FROM J, T WHERE J.K = T.K.
    virtual long join() = 0;
    // (f) SELECT G, COUNT(*), SUM(K) FROM T GROUP BY G.
    virtual long groupBy() = 0;
    // (g) n long values of bytes each stored in one transaction, then read back.
    virtual long longData(int n, int bytes) = 0;
    // (h) UPDATE T SET F = ? WHERE K >= ? AND K < ?; then DELETE FROM T WHERE
    // K >= ? AND K < ?; one transaction each; the rows changed.
    virtual long updateRange(std::int32_t lo, std::int32_t hi, double f) = 0;
    virtual long deleteRange(std::int32_t lo, std::int32_t hi) = 0;

    // The tables of the workloads below, loaded and committed (not timed):
    // U and its unique index, V, L, M and its unique index.
    virtual void loadExtra(const SqlData& data) = 0;
    // Writes every changed page back to the database file and makes it
    // durable (the engine: CHECKPOINT; SQLite WAL: a truncating checkpoint
    // of the log; rollback journal: nothing is left to write), so that the
    // loads' write-back is not paid inside the read workloads that follow.
    virtual void settle() = 0;
    // (e) SELECT V.J, U.K, U.S FROM V, U WHERE V.K = U.K.
    virtual long joinSmall() = 0;
    // (d) SELECT K, F FROM M ORDER BY F, K.
    virtual long orderByBig() = 0;
    // (i) SELECT K FROM L WHERE S LIKE '%abc%'.
    virtual long likeScan() = 0;

    virtual long commits() const = 0;
    virtual SyncTally syncs() const = 0;
};

// The engine's SQL through the client library, in-process.
std::unique_ptr<SqlSystem> bnMakeSqlClient(const SqlSizes& z);
// SQLite in one of its journal settings.
std::unique_ptr<SqlSystem> bnMakeSqlLite(LiteMode mode, const SqlSizes& z);

// Checks shared by both sides: a delivered row of T as the data set made it.
void bnCheckRow(const char* who, std::int32_t k, const char* s, int sLen, double f);
// The expected answer of the GROUP BY: per group, the count and the sum of K.
struct GroupAnswer {
    std::vector<long> count, sum;
};
GroupAnswer bnGroups(int rows, int groups);
