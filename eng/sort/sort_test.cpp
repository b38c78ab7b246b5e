/*
 * Runs whole sorts and the record comparison alone, and checks both against plain models:
 * std::sort over decoded values for the one, a loop over btCmpCol for the other. Input records are
 * built by hand in the sort's byte layout; a Mem feeds them in through next(), keeps the runs in
 * memory behind the SortRunOps callbacks and collects the result, which value() decodes for
 * comparing. The callbacks reach that state through their ctx pointer, so each sort needs a Mem of
 * its own or one that was rewound. The random generators have fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "eng/bt/btkey.h"
#include "eng/engut/engle.h"
#include "eng/sort/sort.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

using Rec = std::vector<unsigned char>;

// A record of a number (INT, or FLT as a double) and a text.
Rec makeRec(bool flt, std::int32_t v, const std::string& s) {
    // The directory takes 6 bytes: its own length and a word for each of the two columns.
    // makeRec(false, 4, "a") gives the words 6, VK_INT | 10 and VK_CHAR | 11, and 11 bytes in all.
    Rec r(6);
    lePut16(r.data(), 6);
    if (flt) {
        // The half keeps a FLT from equalling an INT: 3 becomes 3.5, between the INTs 3 and 4.
        // Records of equal value made here therefore have equal bytes too.
        double d = v + 0.5;
        r.resize(14);
        std::memcpy(r.data() + 6, &d, 8);
        lePut16(r.data() + 2, static_cast<std::uint16_t>(VK_FLT | 14));
    } else {
        r.resize(10);
        lePut32(r.data() + 6, static_cast<std::uint32_t>(v));
        lePut16(r.data() + 2, static_cast<std::uint16_t>(VK_INT | 10));
    }
    r.insert(r.end(), s.begin(), s.end());
    // The end offset shares its word with the kind and has 12 bits, so a record must stay below
    // 4096 bytes; the longest one built here has 4000.
    lePut16(r.data() + 4, static_cast<std::uint16_t>(VK_CHAR | r.size()));
    return r;
}

// The caller's side of a sort, held in memory. A run's number is its index in runs, cursor and
// live, so these three must grow together and never shrink.
struct Mem {
    std::vector<Rec> input;
    std::size_t pos = 0;
    std::vector<std::unique_ptr<std::vector<Rec>>> runs;
    // Index of the record that fetch() hands out next, for each run. It is not set back, so a run
    // can be read through once.
    std::vector<std::size_t> cursor;
    std::vector<bool> live;
    std::vector<Rec> out;
    int maxLive = 0;
};

// The record handed out lies in input itself, so input must not change while a sort is running.
int next(db_act*, void* ctx, const unsigned char** rec, int* len) {
    Mem* m = static_cast<Mem*>(ctx);
    if (m->pos == m->input.size()) return ERR_NO_MORE_REC;
    *rec = m->input[m->pos].data();
    *len = static_cast<int>(m->input[m->pos].size());
    ++m->pos;
    return 0;
}
// The pointer leads into the run's stored copy, and drop() frees nothing, so the record outlives
// the required validity up to the next fetch of the run.
int fetch(db_act*, void* ctx, std::int32_t run, const unsigned char** rec, int* len) {
    Mem* m = static_cast<Mem*>(ctx);
    auto& v = *m->runs[static_cast<std::size_t>(run)];
    std::size_t& c = m->cursor[static_cast<std::size_t>(run)];
    if (c == v.size()) return ERR_NO_MORE_REC;
    *rec = v[c].data();
    *len = static_cast<int>(v[c].size());
    ++c;
    return 0;
}
// The number is the size before the push, so runs count up from 0. Numbers are not reused after a
// drop, which lets runs.size() tell afterwards how many runs were made.
int create(db_act*, void* ctx, std::int32_t* run) {
    Mem* m = static_cast<Mem*>(ctx);
    *run = static_cast<std::int32_t>(m->runs.size());
    m->runs.push_back(std::make_unique<std::vector<Rec>>());
    m->cursor.push_back(0);
    m->live.push_back(true);
    m->maxLive = std::max(m->maxLive, static_cast<int>(std::count(m->live.begin(), m->live.end(), true)));
    return 0;
}
// The bytes must be copied: rec may point into the sort buffer, which is filled anew for the next
// load.
int append(db_act*, void* ctx, std::int32_t run, const unsigned char* rec, int len) {
    static_cast<Mem*>(ctx)->runs[static_cast<std::size_t>(run)]->emplace_back(rec, rec + len);
    return 0;
}
// A second drop of the same run answers with an error code instead of passing quietly. The records
// stay in memory; only the live flag goes.
int drop(db_act*, void* ctx, std::int32_t run) {
    Mem* m = static_cast<Mem*>(ctx);
    if (!m->live[static_cast<std::size_t>(run)]) return ERR_ENG_INTNL;
    m->live[static_cast<std::size_t>(run)] = false;
    return 0;
}
int output(db_act*, void* ctx, const unsigned char* rec, int len) {
    static_cast<Mem*>(ctx)->out.emplace_back(rec, rec + len);
    return 0;
}

// The value of a record as the test orders it: (number, text descending).
std::pair<double, std::string> value(const Rec& r) {
    // The number starts at byte 6, right behind the directory, and its end offset (10 for INT, 14
    // for FLT) is where the text starts. This holds only for the two-column records of makeRec.
    double d;
    if ((leGet16(r.data() + 2) & VK_MASK) == VK_FLT) std::memcpy(&d, r.data() + 6, 8);
    else d = static_cast<std::int32_t>(leGet32(r.data() + 6));
    int start = leGet16(r.data() + 2) & 0xFFF;
    return {d, std::string(r.begin() + start, r.end())};
}
// A strict order, as std::sort needs: of two equal pairs neither is before the other. (1, "b")
// comes before (1, "a"), and an empty text comes last within its number.
bool before(const std::pair<double, std::string>& a, const std::pair<double, std::string>& b) {
    return a.first < b.first || (a.first == b.first && a.second > b.second);
}

// The parameter is the sort mode and whether the input is put in order first.
class SortRandom : public ::testing::TestWithParam<std::pair<int, bool>> {};

TEST_P(SortRandom, EqualsStdSortAndCountsDuplicates) {
    const int mode = GetParam().first;
    const bool presorted = GetParam().second;
    Mem m;
    std::mt19937 rng(99);
    const int N = 100000;
    for (int i = 0; i < N; ++i) {
        // A third of the texts are empty and three quarters of the numbers are INTs, so about
        // 25000 rows share 20000 possible values: duplicates occur both within a buffer load and
        // across loads.
        std::int32_t v = static_cast<std::int32_t>(rng() % 20000) - 10000;
        m.input.push_back(makeRec(rng() % 4 == 0, v, std::string(rng() % 3, static_cast<char>('a' + rng() % 3))));
    }
    // In presorted input the order never breaks, so its loads go out without a quicksort, while
    // shuffled input needs one.
    if (presorted)
        std::stable_sort(m.input.begin(), m.input.end(), [](const Rec& a, const Rec& b) { return before(value(a), value(b)); });
    SortCb cb;
    std::uint8_t keys[2] = {1, 2};
    std::uint8_t bitmap[32] = {0x02};   // key 1 (the text) descending
    sortCbInit(&cb, 2, keys, bitmap, mode, SORT_CLASS_ROWS);
    SortRunOps ops{&m, fetch, create, append, drop, output};
    std::int32_t rows = 0, dups = 0;
    // The smallest buffer forces many loads. A row takes 14 to 20 bytes with its directory word,
    // so a load holds about 615 to 879 records and mode 10 writes more than 100 runs.
    ASSERT_EQ(sortRecords(nullptr, &cb, &ops, next, &m, SORT_BUF_MIN, &rows, &dups), 0);
    std::vector<std::pair<double, std::string>> want;
    for (const Rec& r : m.input) want.push_back(value(r));
    std::sort(want.begin(), want.end(), before);
    // The duplicates are removed from a copy because mode 10 counts them but still returns them:
    // three equal rows give dups 2 and three output rows, in mode 17 dups 2 and one row.
    auto copy = want;
    std::size_t distinct = static_cast<std::size_t>(std::unique(copy.begin(), copy.end()) - copy.begin());
    EXPECT_EQ(dups, N - static_cast<std::int32_t>(distinct));
    if (mode == SORT_MODE_DISTINCT) want.assign(copy.begin(), copy.begin() + static_cast<long>(distinct));
    ASSERT_EQ(m.out.size(), want.size());
    // In mode 17 rows is what was read less the duplicates, so in both modes it must equal the
    // number of records put out.
    EXPECT_EQ(rows, static_cast<std::int32_t>(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(value(m.out[i]), want[i]) << i;
    // More than 15 runs: the merge took more than one pass, and every run was dropped.
    EXPECT_GT(m.runs.size(), 16u);
    EXPECT_EQ(std::count(m.live.begin(), m.live.end(), true), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, SortRandom,
                         ::testing::Values(std::make_pair(SORT_MODE_KEEP, false), std::make_pair(SORT_MODE_DISTINCT, false),
                                           std::make_pair(SORT_MODE_KEEP, true), std::make_pair(SORT_MODE_DISTINCT, true)));

// The inputs cover no row at all, falling and rising order, one value throughout, and a mix: 3 1 3
// 2 1 3 has three distinct values, hence 6 - 3 = 3 duplicates.
TEST(Sort, SmallBuffersAndEdgeCases) {
    struct {
        std::vector<int> in;
        int mode;
        int wantDups;
    } cases[] = {
        {{}, SORT_MODE_KEEP, 0},
        {{5, 4, 3, 2, 1}, SORT_MODE_KEEP, 0},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, SORT_MODE_KEEP, 0},
        {std::vector<int>(40, 7), SORT_MODE_DISTINCT, 39},
        {std::vector<int>(40, 7), SORT_MODE_KEEP, 39},
        {{3, 1, 3, 2, 1, 3}, SORT_MODE_DISTINCT, 3},
    };
    for (const auto& c : cases) {
        Mem m;
        for (int v : c.in) m.input.push_back(makeRec(false, v, ""));
        SortCb cb;
        std::uint8_t keys[1] = {1};
        sortCbInit(&cb, 1, keys, nullptr, c.mode, SORT_CLASS_ROWS);
        SortRunOps ops{&m, fetch, create, append, drop, output};
        std::int32_t rows = 0, dups = 0;
        // A size of 0 is raised to SORT_BUF_MIN, which holds any of these inputs in one load, so
        // the rows go to the output directly and no run is made.
        ASSERT_EQ(sortRecords(nullptr, &cb, &ops, next, &m, 0, &rows, &dups), 0);
        EXPECT_EQ(dups, c.wantDups);
        std::vector<int> want = c.in;
        std::sort(want.begin(), want.end());
        if (c.mode == SORT_MODE_DISTINCT) want.erase(std::unique(want.begin(), want.end()), want.end());
        ASSERT_EQ(m.out.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(value(m.out[i]).first, want[i]);
    }
}

// The single key is the number; the text behind it is the column that decides between equal keys
// when one of them is NULL.
TEST(Sort, UniqueModeRefusesEqualKeysUnlessNull) {
    SortCb cb;
    std::uint8_t keys[1] = {1};
    sortCbInit(&cb, 1, keys, nullptr, SORT_MODE_UNIQUE, SORT_CLASS_KEYS);
    Rec a = makeRec(false, 4, "a"), b = makeRec(false, 4, "b");
    EXPECT_EQ(sortCompare(nullptr, &cb, a.data(), b.data()), ERR_UNIQ_VIOLATE);
    // A NULL key: the column after the keys decides.
    Rec n1 = a, n2 = b;
    // A NULL takes no bytes, so its end offset equals the directory length 6. The four value bytes
    // are cut out, and the text's end must then move from 11 to 7.
    lePut16(n1.data() + 2, VK_NULL | 6);
    n1.erase(n1.begin() + 6, n1.begin() + 10);
    lePut16(n1.data() + 4, static_cast<std::uint16_t>(VK_CHAR | n1.size()));
    lePut16(n2.data() + 2, VK_NULL | 6);
    n2.erase(n2.begin() + 6, n2.begin() + 10);
    lePut16(n2.data() + 4, static_cast<std::uint16_t>(VK_CHAR | n2.size()));
    // Both keys are NULL and compare equal, so the result comes from the texts, "a" before "b".
    EXPECT_EQ(sortCompare(nullptr, &cb, n1.data(), n2.data()), -1);
    // 2^24 + 1 as INT sorts after 2^24 as FLT.
    Rec i = makeRec(false, 16777217, ""), f(14);
    // Built by hand, as makeRec would add a half. 2^24 + 1 is the first integer a single-precision
    // float cannot hold, so comparing in that precision would call the two equal.
    double d = 16777216.0;
    lePut16(f.data(), 6);
    lePut16(f.data() + 2, VK_FLT | 14);
    lePut16(f.data() + 4, VK_CHAR | 14);
    std::memcpy(f.data() + 6, &d, 8);
    sortCbInit(&cb, 1, keys, nullptr, SORT_MODE_KEEP, SORT_CLASS_ROWS);
    EXPECT_EQ(sortCompare(nullptr, &cb, i.data(), f.data()), 1);
}

TEST(Sort, OrderedStretchesAreWrittenWithoutSorting) {
    struct Case {
        const char* name;
        std::vector<int> in;
        int minStretches;
        bool noQuicksort;
    };
    std::vector<Case> cases;
    std::vector<int> sorted;
    // Each value comes three times, 0 to 999, so the watch for order also meets equal neighbours,
    // which do not break the order.
    for (int i = 0; i < 3000; ++i) sorted.push_back(i / 3);
    cases.push_back({"sorted", sorted, 0, true});
    // A long ordered stretch, then disorder: the stretch goes out on its own.
    std::vector<int> s1;
    // 200 records of 60 bytes make a stretch of 12000 bytes. The 0 that follows breaks the order,
    // the stretch is written out, and the emptied buffer starts a new load.
    for (int i = 0; i < 200; ++i) s1.push_back(1000 + i);
    for (int i = 0; i < 40; ++i) s1.push_back((i * 37) % 50);
    cases.push_back({"stretch first", s1, 1, false});
    // Disorder, 20 more, then the watch is on again and catches a long stretch.
    std::vector<int> s2 = {9, 3, 7, 1, 8, 2, 6, 4, 5, 0, 9, 3, 7, 1, 8, 2, 6, 4, 5, 0, 5, 5};
    // The 3 breaks the order and counts as the first record after it; the last 5 is the 21st,
    // where a new stretch begins. With the 200 rows here it reaches 201 records, 12060 bytes.
    for (int i = 0; i < 200; ++i) s2.push_back(100 + i);
    // The 4 ends that stretch. The 150 repeats a value already written out with it, so this
    // duplicate can only be found by the merge.
    s2.push_back(4);
    s2.push_back(150);
    cases.push_back({"stretch after the watch resumed", s2, 1, false});
    for (int mode : {SORT_MODE_KEEP, SORT_MODE_DISTINCT}) {
        for (const Case& c : cases) {
            Mem m;
            // 60-byte records: 200 of them are well over 8192 bytes.
            for (int v : c.in) m.input.push_back(makeRec(false, v, std::string(50, 'p')));
            SortCb cb;
            std::uint8_t keys[1] = {1};
            sortCbInit(&cb, 1, keys, nullptr, mode, SORT_CLASS_ROWS);
            SortRunOps ops{&m, fetch, create, append, drop, output};
            std::int32_t rows = 0, dups = 0;
            SortStats st{};
            // With its directory word a record takes 64 bytes, so a full 64 KB buffer holds 1023
            // of them.
            ASSERT_EQ(sortDrive(nullptr, &cb, &ops, next, &m, 64 * 1024, 0x7FFFFFFF, &rows, &dups, &st), 0) << c.name;
            std::vector<int> want = c.in;
            std::sort(want.begin(), want.end());
            std::vector<int> uniq = want;
            uniq.erase(std::unique(uniq.begin(), uniq.end()), uniq.end());
            EXPECT_EQ(dups, static_cast<std::int32_t>(want.size() - uniq.size())) << c.name;
            if (mode == SORT_MODE_DISTINCT) want = uniq;
            ASSERT_EQ(m.out.size(), want.size()) << c.name;
            for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(value(m.out[i]).first, want[i]) << c.name << i;
            EXPECT_GE(st.stretches, c.minStretches) << c.name;
            if (c.noQuicksort) {
                EXPECT_EQ(st.quicksorts, 0) << c.name;
                // Either each load became a run, as with the 3000 sorted rows in mode 10, or
                // everything fitted one load and went straight to the output, as with the 1000
                // rows that mode 17 keeps.
                EXPECT_TRUE(st.runs == st.loads || (st.runs == 0 && st.loads == 1)) << c.name;
            }
        }
    }
}

TEST(Sort, RowLimit) {
    Mem m;
    for (int i = 0; i < 11; ++i) m.input.push_back(makeRec(false, i, ""));
    SortCb cb;
    std::uint8_t keys[1] = {1};
    sortCbInit(&cb, 1, keys, nullptr, SORT_MODE_KEEP, SORT_CLASS_ROWS);
    SortRunOps ops{&m, fetch, create, append, drop, output};
    std::int32_t rows = 0, dups = 0;
    // The limit is checked after a row has been delivered, so the 11th row ends the sort. With a
    // limit of 11 the end of the input comes first and the sort succeeds.
    EXPECT_EQ(sortDrive(nullptr, &cb, &ops, next, &m, 0, 10, &rows, &dups, nullptr), ERR_TRF_TERM);
    // The same Mem is used again, so its input is rewound.
    m.pos = 0;
    m.out.clear();
    EXPECT_EQ(sortDrive(nullptr, &cb, &ops, next, &m, 0, 11, &rows, &dups, nullptr), 0);
    EXPECT_EQ(rows, 11);
}

// A sorted row carries columns beside its key: only the key columns are
// bounded by the key's 1024 bytes, the row by its 3996.
TEST(Sort, OnlyTheKeyColumnsCountTowardsTheKeyLength) {
    // The number takes 4 key bytes and a record 10 bytes more than its text. So 3500 gives a row
    // of 3510 bytes with a short key, 1024 and 1025 lie on either side of the key limit, and 3990
    // gives 4000 bytes, over the row limit.
    const struct {
        int keyColumn;   // 1 the number, 2 the text
        std::size_t text;
        int rc;
    } cases[] = {
        {1, 3500, 0},
        {2, 1024, 0},
        {2, 1025, ERR_IDX_KEY_LONG},
        {1, 3990, ERR_REC_TOO_LONG},
    };
    for (const auto& c : cases) {
        Mem m;
        // The letter rises with the number (1 is "b", 3 is "d"), so either key column leads to the
        // order 1, 2, 3.
        for (int v : {3, 1, 2}) m.input.push_back(makeRec(false, v, std::string(c.text, static_cast<char>('a' + v))));
        SortCb cb;
        std::uint8_t keys[1] = {static_cast<std::uint8_t>(c.keyColumn)};
        sortCbInit(&cb, 1, keys, nullptr, SORT_MODE_KEEP, SORT_CLASS_ROWS);
        SortRunOps ops{&m, fetch, create, append, drop, output};
        std::int32_t rows = 0, dups = 0;
        EXPECT_EQ(sortRecords(nullptr, &cb, &ops, next, &m, 0, &rows, &dups), c.rc) << c.keyColumn << " " << c.text;
        if (c.rc != 0) continue;
        ASSERT_EQ(m.out.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(value(m.out[i]).first, static_cast<double>(i + 1));
            EXPECT_EQ(value(m.out[i]).second.size(), c.text);
        }
    }
}

}  // namespace

namespace {

// A record of columns of random kinds and lengths, the fixed-size numbers
// that the comparison takes directly among them, with the values that order
// apart (NaN, infinities, -0.0, the integer extremes) over-represented.
Rec randomRec(std::mt19937& rng, int nCols) {
    // Starts as the bare directory; each column then appends its value and stores the size reached
    // as its end offset.
    Rec r(static_cast<std::size_t>(2 * nCols + 2));
    lePut16(r.data(), static_cast<std::uint16_t>(r.size()));
    const double doubles[] = {0.0, -0.0, 1.5, -1.5, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    const std::int32_t ints[] = {0, 1, -1, 7, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()};
    for (int c = 1; c <= nCols; ++c) {
        std::uint16_t kind = VK_INT;
        unsigned char v[8] = {};
        int len = 4;
        switch (rng() % 7) {
        case 0:
        case 1: {
            // Half the values are special ones, the rest lie between -2 and 2, so that two records
            // often agree on a column and the next key has to decide.
            const std::int32_t x = rng() % 2 ? ints[rng() % 6] : static_cast<std::int32_t>(rng() % 5) - 2;
            lePut32(v, static_cast<std::uint32_t>(x));
            break;
        }
        case 2:
        case 3: {
            kind = VK_FLT;
            len = 8;
            const double d = rng() % 2 ? doubles[rng() % 9] : static_cast<double>(rng() % 5) - 2.0;
            std::memcpy(v, &d, 8);
            break;
        }
        case 4: {   // a short integer (the general path) or a single-precision float
            kind = rng() % 2 ? VK_INT : VK_FLT;
            len = kind == VK_INT ? 2 : 4;
            if (kind == VK_INT) {
                lePut16(v, static_cast<std::uint16_t>(rng() % 5));
            } else {
                const float f = rng() % 4 == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(rng() % 5) - 2.0f;
                std::memcpy(v, &f, 4);
            }
            break;
        }
        case 5:
            kind = VK_CHAR;
            len = static_cast<int>(rng() % 3);
            // Takes "a", a blank or "b", so texts with leading and trailing blanks occur. A length
            // of 0 gives an empty text, which differs from NULL in its kind alone.
            for (int i = 0; i < len; ++i) v[i] = static_cast<unsigned char>("a b"[rng() % 3]);
            break;
        default:
            kind = VK_NULL;
            len = 0;
            break;
        }
        r.insert(r.end(), v, v + len);
        lePut16(r.data() + 2 * c, static_cast<std::uint16_t>(kind | r.size()));
    }
    return r;
}

// The comparison as it stood before the direct paths: every key column
// through the general column comparison.
int referenceCompare(const SortCb& cb, const Rec& a, const Rec& b) {
    auto col = [](const Rec& r, int pos, std::uint16_t* kind, int* len) -> const unsigned char* {
        const int n = (leGet16(r.data()) & 0x0FFF) / 2 - 1;
        if (pos < 1 || pos > n) {
            *kind = VK_NULL;
            *len = 0;
            return r.data();
        }
        // For column 1 the start is read from word 0, the directory length, which is also where
        // the first value begins.
        const int start = leGet16(r.data() + 2 * (pos - 1)) & 0x0FFF, end = leGet16(r.data() + 2 * pos) & 0x0FFF;
        *kind = static_cast<std::uint16_t>(leGet16(r.data() + 2 * pos) & VK_MASK);
        *len = end - start;
        return r.data() + start;
    };
    for (int i = 0; i < cb.keyCount; ++i) {
        std::uint16_t ka, kb;
        int la, lb;
        const unsigned char* pa = col(a, cb.keyCols[i], &ka, &la);
        const unsigned char* pb = col(b, cb.keyCols[i], &kb, &lb);
        const int r = btCmpCol(ka, la, pa, kb, lb, pb);
        // Only -1 and 1 are turned round for a descending key; any other result is an error code
        // and must come back unchanged.
        if (r != 0) return (r == 1 || r == -1) && cb.desc[i] ? -r : r;
    }
    return 0;
}

}  // namespace

TEST(SortCompare, AgreesWithTheGeneralColumnComparison) {
    std::mt19937 rng(65);
    int unequal = 0;
    for (int round = 0; round < 200000; ++round) {
        const int nCols = 1 + static_cast<int>(rng() % 3);
        // The two records may differ in their number of columns, so a key can exist in one and
        // count as NULL in the other.
        const Rec a = randomRec(rng, nCols), b = randomRec(rng, 1 + static_cast<int>(rng() % 3));
        std::uint8_t keys[3], desc[32] = {};
        const int nKeys = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < nKeys; ++k) keys[k] = static_cast<std::uint8_t>(1 + rng() % 4);   // 4: past the columns
        // Three random bits, one for each possible key; bits beyond nKeys have no effect.
        desc[0] = static_cast<std::uint8_t>(rng() % 8);
        SortCb cb;
        sortCbInit(&cb, nKeys, keys, desc, SORT_MODE_KEEP, SORT_CLASS_ROWS);
        const int want = referenceCompare(cb, a, b);
        ASSERT_EQ(sortCompare(nullptr, &cb, a.data(), b.data()), want) << "round " << round;
        unequal += want != 0;
    }
    // Guards the test itself: if nearly all pairs were equal, agreement would prove little.
    EXPECT_GT(unequal, 50000);
}
