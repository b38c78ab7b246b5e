/*
 * Sorts 100000 random one-column records through a 64 KB buffer with temporary tables as runs,
 * once keeping and once dropping duplicates. One In object serves both ends of the sort: next
 * feeds its records and output collects the values that come out. The result is compared with
 * std::sort and std::unique over the same values, and no temporary table may remain afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "eng/engut/engle.h"
#include "eng/itt/itt.h"
#include "eng/sort/sort.h"
#include "eng/sort/sortitt.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

struct In {
    std::vector<std::vector<unsigned char>> recs;
    std::size_t pos = 0;
    std::vector<std::int32_t> out;
};
int next(db_act*, void* ctx, const unsigned char** rec, int* len) {
    In* in = static_cast<In*>(ctx);
    if (in->pos == in->recs.size()) return ERR_NO_MORE_REC;
    *rec = in->recs[in->pos].data();
    *len = static_cast<int>(in->recs[in->pos].size());
    ++in->pos;
    return 0;
}
int output(db_act*, void* ctx, const unsigned char* rec, int) {
    static_cast<In*>(ctx)->out.push_back(static_cast<std::int32_t>(leGet32(rec + 4)));
    return 0;
}

TEST(SortItt, RunsInTemporaryTablesMergeInOrder) {
    TuPageStore store(16);
    // Runs past the in-memory page limit go to the temporary file.
    ASSERT_EQ(ittConfigure(store.act(), store.dir().file("sort.tmp").c_str(), 4), 0);
    for (int mode : {SORT_MODE_KEEP, SORT_MODE_DISTINCT}) {
        In in;
        // Seeded inside the loop, so both modes sort the same values.
        std::mt19937 rng(3);
        std::vector<std::int32_t> want;
        for (int i = 0; i < 100000; ++i) {
            std::int32_t v = static_cast<std::int32_t>(rng() % 30000);
            std::vector<unsigned char> r(8);
            // 4 directory bytes come first, then the 4-byte value that output reads back at offset
            // 4.
            lePut16(r.data(), 4);
            lePut16(r.data() + 2, VK_INT | 8);
            lePut32(r.data() + 4, static_cast<std::uint32_t>(v));
            in.recs.push_back(r);
            want.push_back(v);
        }
        std::sort(want.begin(), want.end());
        std::vector<std::int32_t> u = want;
        std::size_t distinct = static_cast<std::size_t>(std::unique(u.begin(), u.end()) - u.begin());
        if (mode == SORT_MODE_DISTINCT) want.assign(u.begin(), u.begin() + static_cast<long>(distinct));
        SortCb cb;
        std::uint8_t keys[1] = {1};
        sortCbInit(&cb, 1, keys, nullptr, mode, SORT_CLASS_ROWS);
        SortIttRuns runs{1, {}, output, &in};
        SortRunOps ops;
        sortIttOps(&runs, &ops);
        std::int32_t rows = 0, dups = 0;
        ASSERT_EQ(sortRecords(store.act(), &cb, &ops, next, &in, 64 * 1024, &rows, &dups), 0);
        // A value met k times counts k - 1 duplicates in both modes: 5, 5, 5 gives 2.
        EXPECT_EQ(dups, 100000 - static_cast<std::int32_t>(distinct));
        EXPECT_EQ(in.out, want);
        // Dropped runs stay in the vector. The merge takes at most 15 runs at a time, so 17
        // entries mean at least 16 initial runs and an intermediate pass.
        EXPECT_GT(runs.runs.size(), 16u);
        EXPECT_EQ(sortIttDropAll(store.act(), &runs), 0);
        EXPECT_EQ(store.act()->tr->nTempTables, 0);
    }
}

}  // namespace
