/*
 * Generates the workload data and the answers that results are checked against. Texts and long
 * values depend only on their number, so a checker can rebuild them instead of storing them. The
 * match count is taken with the same bnLikeText that the loaders call, which is why the two agree.
 */
#include <algorithm>
#include <cstring>
#include <random>

#include "bench/bnsql.h"

SqlData bnMakeSqlData(const SqlSizes& z, std::uint32_t stream) {
    SqlData d;
    // The three draws below share this generator, so reordering them changes the data of a given
    // stream.
    std::mt19937 gen(stream * 7919u + 17u);
    std::uniform_int_distribution<std::int32_t> anyKey(0, z.rows - 1);
    d.joinKeys.resize(static_cast<std::size_t>(z.joinRows));
    for (auto& k : d.joinKeys) k = anyKey(gen);
    std::uniform_int_distribution<std::int32_t> smallKey(0, z.smallRows - 1);
    d.smallKeys.resize(static_cast<std::size_t>(z.smallRows));
    for (auto& k : d.smallKeys) k = smallKey(gen);
    d.bigKeys.resize(static_cast<std::size_t>(z.bigRows));
    for (int i = 0; i < z.bigRows; ++i) d.bigKeys[static_cast<std::size_t>(i)] = i;
    std::shuffle(d.bigKeys.begin(), d.bigKeys.end(), gen);
    char text[BN_LIKE_LEN];
    for (int k = 0; k < z.likeRows; ++k) {
        bnLikeText(k, text);
        if (::memmem(text, sizeof text, "abc", 3) != nullptr) ++d.likeMatches;
    }
    return d;
}

void bnLikeText(int k, char* out) {
    // The multiplier spreads neighbouring keys to distant start values.
    std::uint32_t x = static_cast<std::uint32_t>(k) * 2246822519u + 3266489917u;
    for (int i = 0; i < BN_LIKE_LEN; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>('a' + x % 26);
    }
    // One row in 50 certainly holds the literal; the others by chance.
    if (k % 50 == 7) std::memcpy(out + (x >> 8) % (BN_LIKE_LEN - 3), "abc", 3);
}

void bnLongValue(int id, int bytes, std::vector<unsigned char>* out) {
    out->resize(static_cast<std::size_t>(bytes));
    std::uint32_t x = static_cast<std::uint32_t>(id) * 2654435761u + 1u;
    for (int i = 0; i < bytes; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        (*out)[static_cast<std::size_t>(i)] = static_cast<unsigned char>(x);
    }
}

// Comparison is exact. A null s skips the text, for queries that do not select it.
void bnCheckRow(const char* who, std::int32_t k, const char* s, int sLen, double f) {
    const BenchRow* want = bnOriginalRow(k);
    if (want == nullptr) throw BenchError(std::string(who) + ": a row with key " + std::to_string(k) + " that was never inserted");
    if (s != nullptr && (sLen != BN_TEXT_LEN || std::memcmp(s, want->text, BN_TEXT_LEN) != 0))
        throw BenchError(std::string(who) + ": the text of key " + std::to_string(k) + " came back wrong");
    if (f != want->f) throw BenchError(std::string(who) + ": the value of key " + std::to_string(k) + " came back wrong");
}

// Expects keys 0 to rows - 1. With 7 rows and 3 groups, group 0 holds 0, 3 and 6: count 3, sum 9.
GroupAnswer bnGroups(int rows, int groups) {
    GroupAnswer a;
    a.count.assign(static_cast<std::size_t>(groups), 0);
    a.sum.assign(static_cast<std::size_t>(groups), 0);
    for (int k = 0; k < rows; ++k) {
        a.count[static_cast<std::size_t>(k % groups)] += 1;
        a.sum[static_cast<std::size_t>(k % groups)] += k;
    }
    return a;
}
