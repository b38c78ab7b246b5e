// The work the benchmark gives each system: the rows, the keys it looks up,
// and the interface through which a system does each workload. Both systems
// get the same rows in the same order, so their answers can be compared.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

constexpr int BN_TEXT_LEN = 40;

// One row of the table: an integer key (unique, indexed), a 40-byte text and
// a floating-point value.
struct BenchRow {
    std::int32_t key;
    char text[BN_TEXT_LEN];
    double f;
};

// The texts and values a row holds: at first, and after the update workload.
void bnFillRow(std::int32_t key, bool updated, BenchRow* row);
// The value f of a row with this key before any update, in [0, 1).
double bnValueOf(std::int32_t key);
// The row of key as the data set made it (null for a key it does not hold):
// the cheap form of bnFillRow for the checks of delivered rows, which run
// inside the timed work.
const BenchRow* bnOriginalRow(std::int32_t key);

// Everything the workloads need, made from one stream number.
struct BenchData {
    std::vector<BenchRow> rows;          // keys 0 .. n-1 in a shuffled order
    std::vector<std::int32_t> lookups;   // random existing keys
    std::vector<std::int32_t> ranges;    // first keys of the range scans
    std::vector<BenchRow> updates;       // random existing keys with new values
};
BenchData bnMakeData(int rows, int lookups, int ranges, int rangeLen, int updates, std::uint32_t stream);

// Flushes (fdatasync/fsync) a system asked for, by the kind of file.
struct SyncTally {
    long journal = 0;   // journal, rollback-journal and write-ahead-log files
    long other = 0;     // data files and anything else
};

// A failed request of either system ends the run with this.
struct BenchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One database system under test. Each workload returns what it read or
// changed (rows delivered, rows updated, rows deleted) so that the two
// systems' answers are compared; a wrong row is a BenchError.
class BenchSystem {
public:
    virtual ~BenchSystem() = default;
    virtual std::string name() const = 0;
    // A fresh database in dir (which exists and is empty) holding the table
    // and its unique index on the key, committed.
    virtual void create(const std::string& dir) = 0;
    // Closes the database (a clean shutdown).
    virtual void close() = 0;

    // Inserts the rows, committing after every txSize rows and at the end.
    virtual long insert(const std::vector<BenchRow>& rows, int txSize) = 0;
    // Reads each key's row through the unique index, in one transaction.
    virtual long lookup(const std::vector<std::int32_t>& keys) = 0;
    // Reads the rows with first <= key < first + len through the index for
    // each first, in one transaction.
    virtual long rangeScan(const std::vector<std::int32_t>& firsts, int len) = 0;
    // Reads every row whose f is below the bound (no index), times times.
    virtual long tableScan(double below, int times) = 0;
    // Gives each listed key's row the listed text and f, looked up through
    // the index, committing after every txSize rows.
    virtual long update(const std::vector<BenchRow>& rows, int txSize) = 0;
    // Deletes the rows with key < bound in one transaction.
    virtual long deleteBelow(std::int32_t bound) = 0;
    // Rows in the table (a check after the run).
    virtual long count() = 0;

    // Commits done since the database was created.
    virtual long commits() const = 0;
    // Flushes done since the database was created.
    virtual SyncTally syncs() const = 0;
};
