/*
 * Builds the benchmark's rows, lookup keys, range starts and updates from one seed, so equal
 * arguments give equal data in the same build. A row's content depends only on its key and the
 * updated flag. bnMakeData also replaces a table of the original rows in key order, so a pointer
 * from bnOriginalRow is good only until the next call.
 */
#include <algorithm>
#include <cstring>
#include <random>

#include "bench/bnwork.h"

namespace {
std::vector<BenchRow> g_byKey;
}  // namespace

const BenchRow* bnOriginalRow(std::int32_t key) {
    return key >= 0 && static_cast<std::size_t>(key) < g_byKey.size() ? &g_byKey[static_cast<std::size_t>(key)] : nullptr;
}

double bnValueOf(std::int32_t key) {
    // A multiplicative hash spreads the values over [0, 1) independently of
    // the key order, so a bound on f selects rows all over the table.
    const std::uint32_t h = static_cast<std::uint32_t>(key) * 2654435761u;
    // The top 24 bits over 2^24 stay below 1; key 1 gives about 0.618.
    return static_cast<double>(h >> 8) / 16777216.0;
}

// Key 42 gives "row-0000000042-" followed by letters from 'x' on. No terminator is written.
void bnFillRow(std::int32_t key, bool updated, BenchRow* row) {
    row->key = key;
    char* t = row->text;
    std::memcpy(t, updated ? "upd-" : "row-", 4);
    std::uint32_t v = static_cast<std::uint32_t>(key);
    for (int i = 13; i >= 4; --i) {
        t[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    t[14] = '-';
    for (int i = 15; i < BN_TEXT_LEN; ++i)
        t[i] = static_cast<char>('a' + (static_cast<std::uint32_t>(key) * 7u + static_cast<std::uint32_t>(i)) % 26u);
    // Updated values lie in [1, 2), apart from every original.
    row->f = updated ? 1.0 + bnValueOf(key) : bnValueOf(key);
}

BenchData bnMakeData(int rows, int lookups, int ranges, int rangeLen, int updates, std::uint32_t stream) {
    BenchData d;
    std::mt19937 gen(stream);
    std::vector<std::int32_t> keys(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) keys[static_cast<std::size_t>(i)] = i;
    std::shuffle(keys.begin(), keys.end(), gen);
    d.rows.resize(keys.size());
    g_byKey.assign(keys.size(), BenchRow{});
    for (std::size_t i = 0; i < keys.size(); ++i) {
        bnFillRow(keys[i], false, &d.rows[i]);
        g_byKey[static_cast<std::size_t>(keys[i])] = d.rows[i];
    }

    std::uniform_int_distribution<std::int32_t> anyKey(0, rows - 1);
    d.lookups.resize(static_cast<std::size_t>(lookups));
    for (auto& k : d.lookups) k = anyKey(gen);
    // With 1000 rows and length 100 the last start is 900, so each range is full.
    std::uniform_int_distribution<std::int32_t> anyFirst(0, std::max(0, rows - rangeLen));
    d.ranges.resize(static_cast<std::size_t>(ranges));
    for (auto& k : d.ranges) k = anyFirst(gen);
    d.updates.resize(static_cast<std::size_t>(updates));
    for (auto& r : d.updates) bnFillRow(anyKey(gen), true, &r);
    return d;
}
