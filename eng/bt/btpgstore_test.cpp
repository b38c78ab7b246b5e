#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "eng/bt/bt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btload.h"
#include "eng/bt/btstoreng.h"
#include "eng/buf/buf.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Keys of one INT column (or NULL) and a text, on the engine's own pages.
class EngTree {
public:
    explicit EngTree(bool unique, int ncBt = 2, std::uint8_t flag1 = 0) : store_(64) {
        btSetStore(btEngineStore());
        ts_ = store_.addTs(true);
        EXPECT_EQ(store_.addFile(ts_, 1, 0, 40), 0);
        ix_ = OID{9, 1, 2, 0};
        row_ = ca_bt{};
        row_.inUse = 1;
        row_.ncTb = 2;
        row_.ncBt = static_cast<std::int16_t>(ncBt);
        row_.ncKey = static_cast<std::int16_t>(unique ? ncBt : ncBt + 1);
        row_.btCols[0] = static_cast<std::uint8_t>(1 | flag1);
        if (ncBt > 1) row_.btCols[1] = 2;
        row_.oidTs = ts_;
        OID root{};
        EXPECT_EQ(btLoad(act(), OID{}, ix_, ts_, 3, row_.btCols, ncBt, OID{}, &root, 100), 0);
        row_.oidRoot = root;
        EXPECT_EQ(btInitScanInfo(&info_, ix_, row_), 0);
    }
    ~EngTree() { btSetStore(nullptr); }
    db_act* act() { return store_.act(); }
    std::vector<unsigned char> key(bool null, std::int32_t v, const std::string& s, std::uint32_t oid) {
        std::vector<unsigned char> k(8);
        lePut16(k.data(), 8);
        if (null) {
            lePut16(k.data() + 2, VK_NULL | 8);
        } else {
            k.resize(12);
            lePut32(k.data() + 8, static_cast<std::uint32_t>(v));
            lePut16(k.data() + 2, VK_INT | 12);
        }
        k.insert(k.end(), s.begin(), s.end());
        lePut16(k.data() + 4, static_cast<std::uint16_t>(VK_CHAR | k.size()));
        k.resize(k.size() + 8);
        oidEncode(OID{oid, 1, 0, 0}, k.data() + k.size() - 8);
        lePut16(k.data() + 6, static_cast<std::uint16_t>(VK_OID | k.size()));
        return k;
    }
    // A key of the one-column index: an INT or NULL, and the row OID.
    std::vector<unsigned char> key1(bool null, std::int32_t v, std::uint32_t oid) {
        std::vector<unsigned char> k(6);
        lePut16(k.data(), 6);
        if (null) {
            lePut16(k.data() + 2, VK_NULL | 6);
        } else {
            k.resize(10);
            lePut32(k.data() + 6, static_cast<std::uint32_t>(v));
            lePut16(k.data() + 2, VK_INT | 10);
        }
        k.resize(k.size() + 8);
        oidEncode(OID{oid, 1, 0, 0}, k.data() + k.size() - 8);
        lePut16(k.data() + 4, static_cast<std::uint16_t>(VK_OID | k.size()));
        return k;
    }
    int ins(const std::vector<unsigned char>& k) { return btInsKey(act(), &info_, 5, k.data(), k.data()); }
    int del(const std::vector<unsigned char>& k) { return btDelKey(act(), &info_, 5, k.data(), k.data()); }
    // Entries of the leaf chain, checked in order both ways.
    std::size_t leafCount(bool* ordered) {
        *ordered = true;
        unsigned char* pg = nullptr;
        int slot = 0;
        btFind(act(), &info_, 0, nullptr, reinterpret_cast<const unsigned char*>(""), 0, &pg, &slot, nullptr);
        std::vector<unsigned char> prev;
        std::size_t n = 0, pages = 0;
        OID last{};
        std::uint8_t flags[18] = {};
        while (pg != nullptr) {
            ++pages;
            if (!oidEqual(btPgPrev(pg), last)) *ordered = false;
            last = btPgAddr(pg);
            for (int s = BT_SLOT0; s >= btPgFsEnd(pg); s -= 2, ++n) {
                BtEntry e;
                EXPECT_EQ(btEntryAt(pg, s, &e), 0);
                if (!prev.empty() && btCmpKey(act(), prev.data(), prev.data(), e.dir, e.base, flags, 3) != -1)
                    *ordered = false;
                // A contiguous copy, whatever the slot's header form.
                prev.assign(e.dir, e.dir + btDirEnd(e.dir, 0));
                prev.insert(prev.end(), e.base + btDirEnd(e.dir, 0), e.base + e.len);
            }
            OID next = btPgNext(pg);
            pageUnpin(act(), pg);
            pg = nullptr;
            if (!oidIsNull(next)) pageGet(act(), next.fno, next.pno, &pg, 2);
        }
        return n;
    }
    TuPageStore store_;
    OID ts_, ix_;
    ca_bt row_;
    BtScanInfo info_;
};

TEST(BtPageStore, RandomInsertDeleteOnEnginePages) {
    for (bool unique : {true, false}) {
        EngTree t(unique);
        std::mt19937 rng(5);
        std::vector<std::vector<unsigned char>> keys;
        for (int i = 0; i < 20000; ++i)
            keys.push_back(t.key(i % 9 == 0, unique ? i : static_cast<std::int32_t>(rng() % 100),
                                 std::string(rng() % 16, 'k'), static_cast<std::uint32_t>(i + 1)));
        std::shuffle(keys.begin(), keys.end(), rng);
        for (auto& k : keys) ASSERT_EQ(t.ins(k), 0);
        EXPECT_EQ(bufMaxPins(t.act()), 0);
        EXPECT_GE(t.info_.level, 1);
        unsigned char* root = nullptr;
        ASSERT_EQ(pageGet(t.act(), t.row_.oidRoot.fno, t.row_.oidRoot.pno, &root, 2), 0);
        EXPECT_EQ(btPgLevel(root), t.info_.level);
        EXPECT_TRUE(btPgFlags(root) & BT_PF_ROOT);
        pageUnpin(t.act(), root);
        bool ok = false;
        EXPECT_EQ(t.leafCount(&ok), keys.size());
        EXPECT_TRUE(ok);
        EXPECT_EQ(t.ins(keys[3]), ERR_UNIQ_VIOLATE);
        for (std::size_t i = 0; i < keys.size(); i += 2) ASSERT_EQ(t.del(keys[i]), 0) << i;
        EXPECT_EQ(t.leafCount(&ok), keys.size() / 2);
        EXPECT_TRUE(ok);
        for (std::size_t i = 1; i < keys.size(); i += 2) ASSERT_EQ(t.del(keys[i]), 0) << i;
        EXPECT_EQ(t.info_.level, 0);
        EXPECT_EQ(t.leafCount(&ok), 0u);
        EXPECT_EQ(t.info_.level, 0);
        EXPECT_EQ(bufMaxPins(t.act()), 0);
    }
}

// A tree that deletes shrink (leaves emptied, parents' entries taken away,
// the root reset): the search must find every key left and none gone, and
// the deletes must leave exactly the keys not deleted: unique and not, one column and two, NULLs,
// the extreme integers, keys deleted twice and keys never inserted; the
// last key's delete resets the root.
TEST(BtPageStore, TheSearchFindsExactlyTheKeysLeftAsDeletesShrinkTheTree) {
    struct Case {
        bool unique;
        int ncBt;
        std::uint8_t flag1;
    };
    const Case cases[] = {{true, 1, 0}, {false, 1, 0x80}, {true, 2, 0x80}, {false, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ncBt * 10 + c.unique);
        EngTree t(c.unique, c.ncBt, c.flag1);
        std::mt19937 rng(static_cast<std::uint32_t>(77 + c.ncBt * 10 + c.unique));
        const int n = c.ncBt == 1 ? 70000 : 30000;
        std::vector<std::vector<unsigned char>> live;
        for (int i = 0; i < n; ++i) {
            const bool null = rng() % 37 == 0;
            std::int32_t v = c.unique ? static_cast<std::int32_t>(rng()) : static_cast<std::int32_t>(rng() % 700) - 350;
            if (i == 5) v = INT32_MIN;
            if (i == 6) v = INT32_MAX;
            const auto oid = static_cast<std::uint32_t>(i + 1);
            auto k = c.ncBt == 1 ? t.key1(null, v, oid) : t.key(null, v, std::string(rng() % 4, 'a' + rng() % 3), oid);
            const int rc = t.ins(k);
            ASSERT_TRUE(rc == 0 || rc == ERR_UNIQ_VIOLATE) << rc;
            if (rc == 0) live.push_back(std::move(k));
        }
        const int startLevel = t.info_.level;
        ASSERT_GE(startLevel, 2);
        std::shuffle(live.begin(), live.end(), rng);
        auto agree = [&](const std::vector<unsigned char>& k, bool there) {
            unsigned char* pa = nullptr;
            int sa = -1;
            const int ra = btFind(t.act(), &t.info_, 5, k.data(), k.data(), 0, &pa, &sa, nullptr);
            EXPECT_EQ(ra, there ? 0 : ERR_NO_MORE_REC);
            if (pa != nullptr) pageUnpin(t.act(), pa);
        };
        // All but a few go, in random order; every so often a key gone
        // already and one never there are refused.
        const std::size_t keep = 7;
        for (std::size_t i = 0; i + keep < live.size(); ++i) {
            if (i % 211 == 0) {
                agree(live[i], true);
                agree(live[live.size() - 1 - i % keep], true);
            }
            ASSERT_EQ(t.del(live[i]), 0) << i;
            if (i % 499 == 0) {
                agree(live[i], false);
                EXPECT_EQ(t.del(live[i]), ERR_NO_MORE_REC);
                auto never = c.ncBt == 1 ? t.key1(false, 12345, n + 100) : t.key(false, 12345, "zz", n + 100);
                agree(never, false);
                EXPECT_EQ(t.del(never), ERR_NO_MORE_REC);
            }
        }
        // The chain's order check compares ascending columns only.
        bool ok = false;
        EXPECT_EQ(t.leafCount(&ok), keep);
        if (c.flag1 == 0) {
            EXPECT_TRUE(ok);
        }
        for (std::size_t i = live.size() - keep; i < live.size(); ++i) {
            agree(live[i], true);
            EXPECT_EQ(t.del(live[i]), 0);
        }
        EXPECT_EQ(t.leafCount(&ok), 0u);
        EXPECT_EQ(t.info_.level, 0);
        EXPECT_EQ(bufMaxPins(t.act()), 0);
    }
}

// The engine's split fills its two new pages without a journal record per
// entry (fillRec). The tree it builds must be the tree the entry-by-entry
// fill through smInsRec built: the same pages, byte for byte but for the
// stamps and journal links, after ascending, descending and random keys
// (unique and not, duplicates refused), with splits of leaves, of the
// level above and of the root.
std::vector<std::vector<unsigned char>> treePages(bool unique, int order, bool fillRec) {
    EngTree t(unique);
    BtStoreOps ops = *btEngineStore();
    if (!fillRec) ops.fillRec = nullptr;
    btSetStore(&ops);
    std::mt19937 rng(11 + order);
    std::vector<std::vector<unsigned char>> keys;
    const int n = order == 2 ? 40000 : 30000;
    for (int i = 0; i < n; ++i) {
        const std::int32_t v = order == 0 ? i : order == 1 ? n - i : static_cast<std::int32_t>(rng());
        keys.push_back(t.key(i % 53 == 7, unique ? v : v % 500, std::string(rng() % 5, 'k'),
                             static_cast<std::uint32_t>(i + 1)));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const int rc = t.ins(keys[i]);
        EXPECT_TRUE(rc == 0 || (unique && order == 2 && rc == ERR_UNIQ_VIOLATE)) << i << " " << rc;
        if (i % 97 == 5) {
            EXPECT_EQ(t.ins(keys[i]), ERR_UNIQ_VIOLATE) << i;
        }
    }
    EXPECT_GE(t.info_.level, 2);
    bool ok = false;
    t.leafCount(&ok);
    EXPECT_TRUE(ok);
    std::vector<std::vector<unsigned char>> pages;
    for (std::uint32_t pno = 0;; ++pno) {
        unsigned char* pg = nullptr;
        if (pageGet(t.act(), 1, pno, &pg, 2) != 0 || pg == nullptr) break;
        std::vector<unsigned char> b(pg, pg + 4092);
        pageUnpin(t.act(), pg);
        if (!(btPgFlags(b.data()) & BT_PF_INDEX)) continue;
        // Stamps, the transaction slot and the journal link (and the
        // stamp's copy at the end) say when and where it was journaled.
        for (int i : {4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31, 48, 49, 50, 51, 52, 53})
            b[static_cast<std::size_t>(i)] = 0;
        std::fill(b.begin() + 4084, b.end(), 0);
        pages.push_back(std::move(b));
    }
    EXPECT_EQ(bufMaxPins(t.act()), 0);
    btSetStore(nullptr);
    return pages;
}

TEST(BtPageStore, SplitPagesFilledWithoutRecordsMatchTheEntryByEntryFill) {
    for (bool unique : {true, false}) {
        for (int order = 0; order < 3; ++order) {
            const auto filled = treePages(unique, order, true);
            const auto inserted = treePages(unique, order, false);
            ASSERT_EQ(filled.size(), inserted.size()) << unique << " " << order;
            EXPECT_GT(filled.size(), 100u);
            for (std::size_t i = 0; i < filled.size(); ++i) {
                std::size_t at = 0;
                while (at < filled[i].size() && filled[i][at] == inserted[i][at]) ++at;
                ASSERT_EQ(at, filled[i].size()) << "page " << i << " unique " << unique << " order " << order;
            }
        }
    }
}

}  // namespace
