#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "eng/bt/bt.h"
#include "eng/bt/btkey.h"
#include "eng/bt/btmemstore_test.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// A table row of two columns (INT or NULL, CHAR) and its row OID.
struct Row {
    bool null;
    std::int32_t v;
    std::string s;
    std::uint32_t oid;
};

std::vector<unsigned char> rowImage(const Row& r) {
    std::vector<unsigned char> img(6);
    lePut16(img.data(), 6);
    int end = 6;
    if (r.null) {
        lePut16(img.data() + 2, static_cast<std::uint16_t>(VK_NULL | end));
    } else {
        img.resize(10);
        lePut32(img.data() + 6, static_cast<std::uint32_t>(r.v));
        end = 10;
        lePut16(img.data() + 2, static_cast<std::uint16_t>(VK_INT | end));
    }
    img.insert(img.end(), r.s.begin(), r.s.end());
    end += static_cast<int>(r.s.size());
    lePut16(img.data() + 4, static_cast<std::uint16_t>(VK_CHAR | end));
    return img;
}

class Tree {
public:
    Tree(bool unique, std::uint8_t flag1, std::uint8_t flag2) {
        memstore::g = &store_;
        btSetStore(&memstore::kOps);
        ix_ = OID{7, 1, 3, 0};
        ca_bt row{};
        row.inUse = 1;
        row.ncTb = 2;
        row.ncBt = 2;
        row.ncKey = unique ? 2 : 3;
        row.btCols[0] = static_cast<std::uint8_t>(1 | flag1);
        row.btCols[1] = static_cast<std::uint8_t>(2 | flag2);
        root_ = memstore::makeRoot(ix_);
        row.oidRoot = OID{root_, 1, 0, 0};
        EXPECT_EQ(btInitScanInfo(&info_, ix_, row), 0);
    }
    ~Tree() {
        btSetStore(nullptr);
        memstore::g = nullptr;
    }
    std::vector<unsigned char> key(const Row& r, int* rc = nullptr) {
        std::vector<unsigned char> img = rowImage(r);
        unsigned char dir[40];
        int len = 0;
        int c = btMakeKeyDir(nullptr, &info_, img.data(), dir, &len);
        if (rc) *rc = c;
        if (c != 0) return {};
        std::vector<unsigned char> k(static_cast<std::size_t>(len));
        std::memcpy(k.data(), dir, static_cast<std::size_t>(btDirEnd(dir, 0)));
        btFillKey(&info_, img.data(), img.data(), OID{r.oid, 1, 0, 0}, k.data(), len);
        return k;
    }
    int ins(const Row& r) {
        auto k = key(r);
        return btInsKey(nullptr, &info_, 5, k.data(), k.data());
    }
    int del(const Row& r) {
        auto k = key(r);
        return btDelKey(nullptr, &info_, 5, k.data(), k.data());
    }
    // Every search is also made with the found entry resolved, which must
    // be the entry btEntryAt gives for the slot found, and the same answer.
    int find(const Row& r) {
        auto k = key(r);
        unsigned char* pg = nullptr;
        int slot = 0;
        int rc = btFind(nullptr, &info_, 0, k.data(), k.data(), 0, &pg, &slot, nullptr);
        if (pg) btStore()->pageUnpin(nullptr, pg);
        unsigned char* pg2 = nullptr;
        int slot2 = 0;
        BtEntry found{};
        EXPECT_EQ(btFindEntry(nullptr, &info_, 0, k.data(), k.data(), 0, &pg2, &slot2, nullptr, &found), rc);
        EXPECT_EQ(pg2, pg);
        EXPECT_EQ(slot2, slot);
        BtEntry want{};
        if (rc == 0 && pg2 != nullptr && btEntryAt(pg2, slot2, &want) == 0) {
            EXPECT_EQ(found.dir, want.dir);
            EXPECT_EQ(found.base, want.base);
            EXPECT_EQ(found.nCol, want.nCol);
            EXPECT_EQ(found.len, want.len);
            EXPECT_GT(found.nCol, 0);
        } else {
            EXPECT_EQ(found.nCol, 0);
        }
        if (pg2) btStore()->pageUnpin(nullptr, pg2);
        return rc;
    }
    // Walks the leaf chain both ways: returns the entries in order, checks
    // that each is larger than the one before and that the chain back
    // gives the same pages in reverse.
    std::vector<std::uint32_t> leaves(bool* ordered) {
        *ordered = true;
        unsigned char* pg = nullptr;
        int slot = 0;
        EXPECT_EQ(btFind(nullptr, &info_, 0, nullptr, reinterpret_cast<const unsigned char*>(""), 0, &pg, &slot, nullptr),
                  ERR_NO_MORE_REC);
        std::vector<std::uint32_t> chain, oids;
        std::vector<unsigned char> prevKey;
        std::uint8_t flags[18] = {};
        std::memcpy(flags, info_.row.btCols, 16);
        OID prevAddr{};
        while (pg) {
            chain.push_back(leGet32(pg + BTP_PNO));
            if (!oidEqual(btPgPrev(pg), prevAddr)) *ordered = false;
            prevAddr = btPgAddr(pg);
            for (int s = BT_SLOT0; s >= btPgFsEnd(pg); s -= 2) {
                BtEntry e;
                EXPECT_EQ(btEntryAt(pg, s, &e), 0);
                if (!prevKey.empty() &&
                    btCmpKey(nullptr, prevKey.data(), prevKey.data(), e.dir, e.base, flags, 3) != -1)
                    *ordered = false;
                prevKey.assign(e.dir, e.dir + e.len);
                oids.push_back(leGet32(e.base + e.len - 8));
            }
            OID next = btPgNext(pg);
            btStore()->pageUnpin(nullptr, pg);
            pg = nullptr;
            if (!oidIsNull(next)) btStore()->pageGet(nullptr, next.fno, next.pno, &pg, 2);
            if (chain.size() > 100000) break;
        }
        // Backwards from the last leaf.
        std::vector<std::uint32_t> back;
        if (!chain.empty()) {
            OID at{chain.back(), 1, 0, 0};
            while (!oidIsNull(at) && back.size() <= chain.size()) {
                back.push_back(at.pno);
                btStore()->pageGet(nullptr, at.fno, at.pno, &pg, 2);
                at = btPgPrev(pg);
                btStore()->pageUnpin(nullptr, pg);
            }
        }
        std::reverse(back.begin(), back.end());
        if (back != chain) *ordered = false;
        return oids;
    }
    int rootLevel() { return store_.pages[root_]->data()[BTP_LEVEL]; }
    memstore::Store store_;
    BtScanInfo info_;
    OID ix_;
    std::uint32_t root_;
};

struct Case {
    bool unique;
    std::uint8_t flag1, flag2;
    int nullEvery;   // every n-th row has a NULL first column, 0 none
};

class BtTreeRandom : public ::testing::TestWithParam<Case> {};

TEST_P(BtTreeRandom, InsertDeleteKeepsChainOrderedAndRootFixed) {
    const Case c = GetParam();
    Tree t(c.unique, c.flag1, c.flag2);
    std::mt19937 rng(12345);
    const int N = 20000;
    std::vector<Row> rows;
    for (int i = 0; i < N; ++i) {
        Row r;
        r.null = c.nullEvery != 0 && i % c.nullEvery == 0;
        // Unique keys for a unique index; many duplicates otherwise.
        r.v = c.unique ? i * 7 - 50000 : static_cast<std::int32_t>(rng() % 300);
        r.s = std::string(rng() % 30, static_cast<char>('a' + rng() % 26));
        r.oid = static_cast<std::uint32_t>(i + 1);
        rows.push_back(r);
    }
    std::shuffle(rows.begin(), rows.end(), rng);
    int maxLevel = 0;
    for (const Row& r : rows) {
        ASSERT_EQ(t.ins(r), 0);
        maxLevel = std::max(maxLevel, t.rootLevel());
    }
    EXPECT_GE(maxLevel, 1);
    EXPECT_EQ(memstore::pinned(), 0);
    bool ok = false;
    EXPECT_EQ(t.leaves(&ok).size(), static_cast<std::size_t>(N));
    EXPECT_TRUE(ok);
    // The same row's key twice is refused in every index.
    EXPECT_EQ(t.ins(rows[5]), ERR_UNIQ_VIOLATE);
    // Delete two thirds in random order, checking presence as we go.
    std::set<std::uint32_t> live;
    for (const Row& r : rows) live.insert(r.oid);
    for (int i = 0; i < N; ++i) {
        if (i % 3 == 2) continue;
        ASSERT_EQ(t.del(rows[i]), 0) << i;
        live.erase(rows[i].oid);
        if (i % 1000 == 0) {
            EXPECT_EQ(t.find(rows[i]), ERR_NO_MORE_REC);
            EXPECT_EQ(t.del(rows[i]), ERR_NO_MORE_REC);
        }
    }
    auto left = t.leaves(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::set<std::uint32_t>(left.begin(), left.end()), live);
    for (int i = 2; i < N; i += 300) EXPECT_EQ(t.find(rows[i]), 0);
    // Delete the rest: the root is an empty leaf again, at the same page.
    for (int i = 2; i < N; i += 3) ASSERT_EQ(t.del(rows[i]), 0) << i;
    EXPECT_EQ(t.rootLevel(), 0);
    EXPECT_EQ(t.info_.level, 0);
    const unsigned char* root = t.store_.pages[t.root_]->data();
    EXPECT_EQ(btPgFsEnd(root), BT_EMPTY_FSEND);
    EXPECT_EQ(btPgFlags(root) & 0xF800, BT_KIND_LEAF_ROOT);
    EXPECT_EQ(memstore::usedPages(), 1);
    EXPECT_EQ(memstore::pinned(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BtTreeRandom,
                         ::testing::Values(Case{true, 0, 0, 0}, Case{true, 0x80, 0, 7}, Case{false, 0, 0x80, 5},
                                           Case{false, 0x80, 0x80, 0}));

// The page view of a binary search resolves every slot as btEntryAt does,
// on sound pages and on pages damaged in the ways btEntryAt checks for.
void expectViewAgrees(const unsigned char* pg) {
    BtPageView v;
    btViewInit(pg, &v);
    for (int s = btPgFsEnd(pg) - 4; s <= BT_SLOT0 + 3; ++s) {
        BtEntry a{}, b{};
        const int ra = btEntryAt(pg, s, &a), rb = btViewEntry(v, s, &b);
        ASSERT_EQ(ra, rb) << "slot " << s;
        if (ra != 0) continue;
        EXPECT_EQ(a.dir, b.dir);
        EXPECT_EQ(a.base, b.base);
        EXPECT_EQ(a.nCol, b.nCol);
        EXPECT_EQ(a.len, b.len);
    }
}

// Damaged copies of a page, each with one of the faults btEntryAt checks for.
std::vector<std::vector<unsigned char>> damaged(const unsigned char* pg) {
    const int fsBeg = leGet16(pg + BTP_FSBEG);
    const int hl = leGet16(pg + BT_HDR_SIZE) & 0x0FFF;
    const std::uint16_t w0 = leGet16(pg + BT_SLOT0);
    std::vector<std::vector<unsigned char>> bad(8, std::vector<unsigned char>(pg, pg + 4096));
    lePut16(bad[0].data() + BT_SLOT0, static_cast<std::uint16_t>(w0 | BT_SLOT_DELETED));
    lePut16(bad[1].data() + BT_SLOT0, static_cast<std::uint16_t>((w0 & ~BT_SLOT_OFF) | (fsBeg & 0x0FFF)));
    lePut16(bad[2].data() + BT_SLOT0, static_cast<std::uint16_t>((w0 & ~BT_SLOT_OFF) | BT_HDR_SIZE));
    lePut16(bad[3].data() + BT_HDR_SIZE, static_cast<std::uint16_t>(hl + 1));
    lePut16(bad[4].data() + BT_HDR_SIZE + 2, static_cast<std::uint16_t>(hl - 2));
    lePut16(bad[5].data() + BTP_FSBEG, static_cast<std::uint16_t>(BT_HDR_SIZE + 2));
    lePut16(bad[6].data() + BT_SLOT0, static_cast<std::uint16_t>(w0 ^ BT_SLOT_SHARED));
    lePut16(bad[7].data() + BT_SLOT0, static_cast<std::uint16_t>(w0 | BT_SLOT_FORWARD));
    return bad;
}

TEST(BtTree, PageViewResolvesEntriesAsEntryAtDoes) {
    // Pages whose entries carry their own directories.
    Tree t(true, 0, 0);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(t.ins(Row{false, (i * 7919) % 3000, "k", static_cast<std::uint32_t>(i + 1)}), 0);
    for (const auto& page : t.store_.pages) {
        if (!page || btPgCheck(page->data()) != 0) continue;
        expectViewAgrees(page->data());
        for (const auto& b : damaged(page->data())) expectViewAgrees(b.data());
    }
    // A page whose entries share the header's directory: an INT key and an
    // 8-byte row id after a 6-byte directory.
    std::vector<unsigned char> pg(4096, 0);
    const int hl = 6, len = 18, n = 40;
    lePut16(pg.data() + BT_HDR_SIZE, hl);
    lePut16(pg.data() + BT_HDR_SIZE + 2, static_cast<std::uint16_t>(VK_INT | 10));
    lePut16(pg.data() + BT_HDR_SIZE + 4, static_cast<std::uint16_t>(VK_OID | len));
    for (int i = 0; i < n; ++i) {
        const int off = BT_HDR_SIZE + hl + (len - hl) * i;
        lePut32(pg.data() + off, static_cast<std::uint32_t>(i * 3));
        lePut16(pg.data() + BT_SLOT0 - 2 * i, static_cast<std::uint16_t>(BT_SLOT_SHARED | off));
    }
    lePut16(pg.data() + BTP_FSBEG, static_cast<std::uint16_t>(BT_HDR_SIZE + hl + (len - hl) * n));
    lePut16(pg.data() + BTP_FSEND, static_cast<std::uint16_t>(BT_SLOT0 - 2 * (n - 1)));
    BtEntry e;
    ASSERT_EQ(btEntryAt(pg.data(), BT_SLOT0 - 2 * 7, &e), 0);
    EXPECT_EQ(leGet32(e.base + hl), 21u);
    expectViewAgrees(pg.data());
    for (const auto& b : damaged(pg.data())) expectViewAgrees(b.data());
    // The last entry reaching past the free area.
    lePut16(pg.data() + BTP_FSBEG, static_cast<std::uint16_t>(BT_HDR_SIZE + hl + (len - hl) * n - 1));
    expectViewAgrees(pg.data());
}

TEST(BtTree, UniqueIndexRefusesEqualKeyButNotNulls) {
    Tree t(true, 0, 0);
    EXPECT_EQ(t.ins(Row{false, 4, "x", 1}), 0);
    EXPECT_EQ(t.ins(Row{false, 4, "x", 2}), ERR_UNIQ_VIOLATE);
    // Trailing blanks do not make a CHAR value different.
    EXPECT_EQ(t.ins(Row{false, 4, "x  ", 3}), ERR_UNIQ_VIOLATE);
    EXPECT_EQ(t.ins(Row{true, 0, "x", 4}), 0);
    EXPECT_EQ(t.ins(Row{true, 0, "x", 5}), 0);
    EXPECT_EQ(t.find(Row{true, 0, "x", 5}), 0);
    EXPECT_EQ(t.find(Row{true, 0, "x", 6}), ERR_NO_MORE_REC);
    Tree n(false, 0, 0);
    EXPECT_EQ(n.ins(Row{false, 4, "x", 1}), 0);
    EXPECT_EQ(n.ins(Row{false, 4, "x", 2}), 0);
}

TEST(BtTree, LongKeysSplitAndLongerAreRefused) {
    Tree t(false, 0, 0);
    // Entry: 8 directory bytes, 4 INT bytes, the text, 8 OID bytes.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(t.ins(Row{false, i % 5, std::string(1004, 'a' + i % 26), 100u + i}), 0) << i;
    bool ok = false;
    EXPECT_EQ(t.leaves(&ok).size(), 60u);
    EXPECT_TRUE(ok);
    EXPECT_GE(t.rootLevel(), 2);
    int rc = 0;
    t.key(Row{false, 1, std::string(1005, 'a'), 1}, &rc);
    EXPECT_EQ(rc, ERR_IDX_KEY_LONG);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(t.del(Row{false, i % 5, std::string(1004, 'a' + i % 26), 100u + i}), 0) << i;
    EXPECT_EQ(t.rootLevel(), 0);
    EXPECT_EQ(memstore::usedPages(), 1);
}

TEST(BtTree, DamagedChildGivesErrorNotLoop) {
    Tree t(true, 0, 0);
    for (int i = 0; i < 400; ++i) ASSERT_EQ(t.ins(Row{false, i, "abcdefghij", 1u + i}), 0);
    ASSERT_GE(t.rootLevel(), 1);
    // Point every page's owner elsewhere except the root: the walk must give up.
    for (std::size_t p = 1; p < t.store_.pages.size(); ++p)
        if (p != t.root_) t.store_.pages[p]->data()[BTP_OWNER] ^= 0x55;
    EXPECT_EQ(t.find(Row{false, 5, "abcdefghij", 6}), ERR_PG_INV_DATA);
    EXPECT_EQ(memstore::pinned(), 0);
    // A slot pointing outside the page.
    Tree u(true, 0, 0);
    ASSERT_EQ(u.ins(Row{false, 1, "a", 1}), 0);
    lePut16(u.store_.pages[u.root_]->data() + BT_SLOT0, 0x0FF0);
    EXPECT_EQ(u.find(Row{false, 1, "a", 1}), ERR_PG_INV_DATA);
    EXPECT_EQ(memstore::pinned(), 0);
}

// Free-space fields that cannot be a page's, on the root or on any page
// below it: the search refuses the page rather than reading by them.
TEST(BtTree, DamagedFreeSpaceFieldsAreRefusedAtEveryLevel) {
    struct Damage {
        int field;
        int value;
    } damages[] = {
        {BTP_FSBEG, BT_HDR_SIZE - 2},   // free space begins inside the header
        {BTP_FSBEG, BT_EMPTY_FSEND + 2}, // and past its own end
        {BTP_FSEND, BT_EMPTY_FSEND - 1}, // an odd slot end
        {BTP_FSEND, BT_EMPTY_FSEND + 2}, // past the last slot
    };
    for (bool atRoot : {true, false}) {
        for (const Damage& d : damages) {
            Tree t(true, 0, 0);
            for (int i = 0; i < 400; ++i) ASSERT_EQ(t.ins(Row{false, i, "abcdefghij", 1u + i}), 0);
            ASSERT_GE(t.rootLevel(), 1);
            for (std::size_t p = 1; p < t.store_.pages.size(); ++p)
                if ((p == t.root_) == atRoot) lePut16(t.store_.pages[p]->data() + d.field, static_cast<std::uint16_t>(d.value));
            EXPECT_EQ(t.find(Row{false, 5, "abcdefghij", 6}), ERR_PG_INV_DATA) << d.field << " " << d.value << atRoot;
            EXPECT_EQ(memstore::pinned(), 0);
        }
    }
}

// The search within one page as it was before entries sharing the page's
// directory were compared in place: the reference the search must agree with.
int refFindPg(db_act* act, const unsigned char* page, const unsigned char* keyDir, const unsigned char* keyData,
             int n, const std::uint8_t* flags, int* diffCol, int* slot) {
    int fsEnd = btPgFsEnd(page);
    if (keyDir == nullptr) {
        *slot = keyData == nullptr ? fsEnd : BT_SLOT0;
        return ERR_NO_MORE_REC;
    }
    bool leaf = (btPgFlags(page) & BT_PF_LEAF) != 0;
    BtPageView view;
    btViewInit(page, &view);
    // A first key column that is a 4-byte integer, the commonest key: each
    // probe compares it in place, and only a tie on it (or an entry whose
    // first column is not such an integer) goes through btCmpKey. The order
    // is btCmpKey's, the deciding column 1 when the first column decides.
    bool intFirst = false;
    std::int32_t firstKey = 0;
    bool firstDesc = flags != nullptr && (flags[0] & 0x80) != 0;
    if (n >= 1 && btDirCols(keyDir) >= 1) {
        const std::uint16_t w = btDirWord(keyDir, 1);
        const int start = btDirEnd(keyDir, 0);
        if ((w & VK_MASK) == VK_INT && (w & 0x0FFF) - start == 4) {
            intFirst = true;
            firstKey = static_cast<std::int32_t>(leGet32(keyData + start));
        }
    }
    int low = fsEnd, high = BT_SLOT0, diff = 1;
    while (low <= high) {
        int middle = (low + (high - low) / 2) & ~1;
        BtEntry e;
        if (btViewEntry(view, middle, &e) != 0)
            return ENG_ERR2(act, ERR_PG_INV_DATA, static_cast<std::int32_t>(leGet16(page + BTP_FNO)),
                            static_cast<std::int32_t>(leGet32(page + BTP_PNO)));
        // A non-leaf entry's last column is its child address, never a key column.
        int cols = std::min(n, leaf ? e.nCol : e.nCol - 1);
        int c = 0;
        int r = 2;
        if (intFirst && cols >= 1 && btDirCols(e.dir) >= 1) {
            const std::uint16_t w = btDirWord(e.dir, 1);
            const int start = btDirEnd(e.dir, 0);
            if ((w & VK_MASK) == VK_INT && (w & 0x0FFF) - start == 4) {
                const auto x = static_cast<std::int32_t>(leGet32(e.base + start));
                if (x != firstKey) {
                    r = x > firstKey ? 1 : -1;
                    if (firstDesc) r = -r;
                    c = 1;
                } else if (cols == 1) {
                    r = 0;
                    c = 2;
                }
            }
        }
        if (r == 2) r = btCmpKey(act, e.dir, e.base, keyDir, keyData, flags, cols, &c);
        if (r == 0) {
            *slot = middle;
            return 0;
        }
        if (r == -1) high = middle - 2;
        else if (r == 1) low = middle + 2;
        else return ENG_ERR(act, ERR_INV_KEY_CMP, r, btDirWord(e.dir, c), btDirWord(keyDir, c));
        diff = std::max(diff, c);
    }
    if (diffCol != nullptr) *diffCol = diff;
    *slot = high;
    return ERR_NO_MORE_REC;
}

// A page of n entries sharing the header's directory (kinds and lengths of
// its columns given), some slots given an own directory, a deleted or a
// forward flag, or an offset out of bounds; values drawn from a small range
// so that ties are common. The entries need not be in order: both searches
// must give the same answer over any bytes.
std::vector<unsigned char> sharedPage(std::mt19937& rng, bool leaf, const std::vector<std::pair<std::uint16_t, int>>& cols,
                                      int n, int oddEvery) {
    std::vector<unsigned char> pg(4096, 0);
    lePut16(pg.data() + BTP_FLAGS, static_cast<std::uint16_t>(BT_PF_INDEX | (leaf ? BT_PF_LEAF : 0)));
    const int hl = 2 * static_cast<int>(cols.size()) + 2;
    lePut16(pg.data() + BT_HDR_SIZE, static_cast<std::uint16_t>(hl));
    int end = hl;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        end += cols[i].second;
        lePut16(pg.data() + BT_HDR_SIZE + 2 * (i + 1), static_cast<std::uint16_t>(cols[i].first | end));
    }
    const int len = end;
    int at = BT_HDR_SIZE + hl;
    int fsEnd = BT_SLOT0 + 2;
    for (int i = 0; i < n && at + len + 16 < fsEnd - 2; ++i) {
        fsEnd -= 2;
        std::uint16_t w = 0;
        if (oddEvery != 0 && static_cast<int>(rng() % oddEvery) == 0 && rng() % 2 == 0) {
            // An own directory: an INT of 4 (or 2) bytes and an OID.
            const int ilen = rng() % 3 == 0 ? 2 : 4;
            lePut16(pg.data() + at, 6);
            lePut16(pg.data() + at + 2, static_cast<std::uint16_t>(VK_INT | (6 + ilen)));
            lePut16(pg.data() + at + 4, static_cast<std::uint16_t>((leaf ? VK_OID : VK_BIN) | (14 + ilen)));
            const std::int32_t v = static_cast<std::int32_t>(rng() % 40) - 20;
            if (ilen == 4) lePut32(pg.data() + at + 6, static_cast<std::uint32_t>(v));
            else lePut16(pg.data() + at + 6, static_cast<std::uint16_t>(v));
            w = static_cast<std::uint16_t>(at);
            at += 14 + ilen;
        } else {
            // The shared entry's data: the first column from a small range,
            // the others random bytes from a smaller one.
            const int dataLen = len - hl;
            const int off = at;
            for (int b = 0; b < dataLen; ++b) pg[static_cast<std::size_t>(off + b)] = static_cast<unsigned char>(rng() % 3);
            // Now and then the integer's extremes, where an order taken on
            // the wrong sign (or the wrong direction) shows.
            const std::int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, INT32_MAX - 1, INT32_MAX};
            const std::int32_t v = rng() % 16 == 0 ? extremes[rng() % 6] : static_cast<std::int32_t>(rng() % 40) - 20;
            if (cols[0].second == 4) lePut32(pg.data() + off, static_cast<std::uint32_t>(v));
            w = static_cast<std::uint16_t>(BT_SLOT_SHARED | off);
            at += std::max(8, (dataLen + 1) & ~1);
        }
        if (oddEvery != 0 && static_cast<int>(rng() % oddEvery) == 0) {
            switch (rng() % 4) {
            case 0: w |= BT_SLOT_DELETED; break;
            case 1: w |= BT_SLOT_FORWARD; break;
            case 2: w = static_cast<std::uint16_t>((w & ~BT_SLOT_OFF) | (rng() % 4096)); break;
            default: w ^= BT_SLOT_SHARED; break;
            }
        }
        lePut16(pg.data() + fsEnd, w);
    }
    lePut16(pg.data() + BTP_FSBEG, static_cast<std::uint16_t>(at));
    lePut16(pg.data() + BTP_FSEND, static_cast<std::uint16_t>(fsEnd));
    return pg;
}

// A search key: a 4-byte INT (or a 2-byte one, a CHAR, a NULL) first, then
// up to two more columns of bytes from a small range.
std::vector<unsigned char> searchKey(std::mt19937& rng) {
    const int more = static_cast<int>(rng() % 3);
    const int hl = 2 * (more + 1) + 2;
    std::vector<unsigned char> k(static_cast<std::size_t>(hl));
    lePut16(k.data(), static_cast<std::uint16_t>(hl));
    const int kind = static_cast<int>(rng() % 10);
    std::uint16_t first = VK_INT;
    int flen = 4;
    if (kind == 7) flen = 2;
    else if (kind == 8) first = VK_CHAR, flen = 3;
    else if (kind == 9) first = VK_NULL, flen = 0;
    const std::int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, INT32_MAX - 1, INT32_MAX};
    const std::int32_t v = rng() % 16 == 0 ? extremes[rng() % 6] : static_cast<std::int32_t>(rng() % 44) - 22;
    k.resize(static_cast<std::size_t>(hl + flen));
    if (flen == 4) lePut32(k.data() + hl, static_cast<std::uint32_t>(v));
    else if (flen == 2) lePut16(k.data() + hl, static_cast<std::uint16_t>(v));
    else if (flen == 3) std::memcpy(k.data() + hl, "abc", 3);
    lePut16(k.data() + 2, static_cast<std::uint16_t>(first | (hl + flen)));
    for (int i = 0; i < more; ++i) {
        const int l = static_cast<int>(rng() % 5);
        for (int b = 0; b < l; ++b) k.push_back(static_cast<unsigned char>(rng() % 3));
        const std::uint16_t kinds[] = {VK_BIN, VK_CHAR, VK_OID, VK_NULL};
        const std::uint16_t kk = kinds[rng() % 4];
        if (kk == VK_NULL) k.resize(k.size() - static_cast<std::size_t>(l));
        lePut16(k.data() + 2 * (i + 2), static_cast<std::uint16_t>(kk | k.size()));
    }
    return k;
}

void expectSameSearch(const unsigned char* pg, std::mt19937& rng, int keys) {
    for (int i = 0; i < keys; ++i) {
        const std::vector<unsigned char> k = searchKey(rng);
        const int n = 1 + static_cast<int>(rng() % 3);
        std::uint8_t flags[4] = {static_cast<std::uint8_t>(rng() % 2 ? 0x80 : 0), static_cast<std::uint8_t>(rng() % 2 ? 0x80 : 0), 0, 0};
        const std::uint8_t* f = rng() % 4 == 0 ? nullptr : flags;
        int slotA = -7, slotB = -7, diffA = -7, diffB = -7;
        const int ra = refFindPg(nullptr, pg, k.data(), k.data(), n, f, &diffA, &slotA);
        const int rb = btFindPg(nullptr, pg, k.data(), k.data(), n, f, &diffB, &slotB);
        ASSERT_EQ(ra, rb) << "key " << i;
        EXPECT_EQ(slotA, slotB) << "key " << i;
        EXPECT_EQ(diffA, diffB) << "key " << i;
    }
}

TEST(BtTree, PageSearchAgreesWithTheSearchBeforeOverGeneratedPages) {
    std::mt19937 rng(4711);
    // Entries sharing the page's directory: leaf and non-leaf shapes with a
    // 4-byte INT first, and shapes the in-place comparison must leave alone.
    const std::vector<std::vector<std::pair<std::uint16_t, int>>> leafShapes = {
        {{VK_INT, 4}, {VK_OID, 8}}, {{VK_INT, 4}, {VK_CHAR, 3}, {VK_OID, 8}}, {{VK_INT, 2}, {VK_OID, 8}},
        {{VK_CHAR, 4}, {VK_OID, 8}}, {{VK_INT, 4}}, {{VK_NULL, 0}, {VK_OID, 8}}};
    const std::vector<std::vector<std::pair<std::uint16_t, int>>> innerShapes = {
        {{VK_INT, 4}, {VK_BIN, 8}}, {{VK_INT, 4}, {VK_CHAR, 2}, {VK_BIN, 8}}, {{VK_INT, 4}}, {{VK_BIN, 8}},
        {{VK_INT, 3}, {VK_BIN, 8}}};
    for (int round = 0; round < 60; ++round) {
        for (bool leaf : {true, false}) {
            const auto& shapes = leaf ? leafShapes : innerShapes;
            for (const auto& shape : shapes) {
                const int n = round % 5 == 0 ? static_cast<int>(rng() % 3) : 1 + static_cast<int>(rng() % 300);
                const int odd = round % 3 == 0 ? 0 : 3 + round % 20;
                const std::vector<unsigned char> pg = sharedPage(rng, leaf, shape, n, odd);
                expectSameSearch(pg.data(), rng, 60);
                if (::testing::Test::HasFatalFailure()) return;
                for (const auto& b : damaged(pg.data())) expectSameSearch(b.data(), rng, 10);
                // Shared entries placed at and just past both ends of the
                // room a shared entry may take.
                const int hl = leGet16(pg.data() + BT_HDR_SIZE) & 0x0FFF;
                const int len = btDirEnd(pg.data() + BT_HDR_SIZE, btDirCols(pg.data() + BT_HDR_SIZE));
                const int fsBeg = leGet16(pg.data() + BTP_FSBEG), fsEnd = btPgFsEnd(pg.data());
                for (int off : {BT_HDR_SIZE + hl - 1, BT_HDR_SIZE + hl, fsBeg + hl - len, fsBeg + hl - len + 1}) {
                    if (off < 0 || fsEnd > BT_SLOT0) continue;
                    std::vector<unsigned char> b = pg;
                    for (int s : {BT_SLOT0, fsEnd + ((BT_SLOT0 - fsEnd) / 4) * 2})
                        lePut16(b.data() + s, static_cast<std::uint16_t>(BT_SLOT_SHARED | (off & BT_SLOT_OFF)));
                    expectSameSearch(b.data(), rng, 20);
                }
            }
        }
    }
    // Pages whose entries carry their own directories, as the tree builds them.
    for (const Case& c : {Case{true, 0, 0, 0}, Case{false, 0x80, 0, 4}}) {
        Tree t(c.unique, c.flag1, c.flag2);
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(t.ins(Row{c.nullEvery != 0 && i % c.nullEvery == 0, c.unique ? i - 1500 : (i * 7919) % 40 - 20, std::string(i % 3, 'a'),
                                static_cast<std::uint32_t>(i + 1)}), 0);
        for (const auto& page : t.store_.pages) {
            if (!page || btPgCheck(page->data()) != 0) continue;
            expectSameSearch(page->data(), rng, 100);
        }
    }
}

}  // namespace

#include "eng/bt/btload.h"
#include "eng/sort/sort.h"
#include "eng/sort/sortout.h"

namespace {

struct BuildIn {
    std::vector<std::vector<unsigned char>> keys;
    std::size_t pos = 0;
    SortOut out;
};
int buildNext(db_act*, void* ctx, const unsigned char** rec, int* len) {
    BuildIn* b = static_cast<BuildIn*>(ctx);
    if (b->pos == b->keys.size()) return ERR_NO_MORE_REC;
    *rec = b->keys[b->pos].data();
    *len = static_cast<int>(b->keys[b->pos].size());
    ++b->pos;
    return 0;
}
int runFetch(db_act*, void*, std::int32_t, const unsigned char**, int*) { return ERR_NO_MORE_REC; }
int runNone(db_act*, void*, std::int32_t*) { return ERR_ENG_INTNL; }
int runAppend(db_act*, void*, std::int32_t, const unsigned char*, int) { return ERR_ENG_INTNL; }
int runDrop(db_act*, void*, std::int32_t) { return 0; }
int buildOut(db_act* act, void* ctx, const unsigned char* rec, int) {
    return sortAppendOutput(act, &static_cast<BuildIn*>(ctx)->out, rec);
}

struct BuildCase {
    bool unique;
    std::uint8_t flag1;
    int fill;
    int n;
};
class BtBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BtBuild, SortedLoadThenSearchInsertDelete) {
    const BuildCase c = GetParam();
    Tree t(c.unique, c.flag1, 0);
    // The build makes its own root; forget the one the fixture made.
    memstore::peFreePage(nullptr, 1, t.root_, 0);
    std::mt19937 rng(7);
    std::vector<Row> rows;
    for (int i = 0; i < c.n; ++i)
        rows.push_back(Row{i % 11 == 0, c.unique ? i : static_cast<std::int32_t>(rng() % 50),
                           std::string(rng() % 20, 'q'), static_cast<std::uint32_t>(i + 1)});
    BuildIn in;
    for (const Row& r : rows) in.keys.push_back(t.key(r));
    sortOutInit(&in.out, OID{}, t.ix_, OID{}, 3, c.fill);
    SortCb cb;
    std::uint8_t keys[3] = {1, 2, 3};
    std::uint8_t bitmap[32] = {static_cast<std::uint8_t>(c.flag1 ? 1 : 0)};
    sortCbInit(&cb, c.unique ? 2 : 3, keys, bitmap, c.unique ? SORT_MODE_UNIQUE : SORT_MODE_KEEP, SORT_CLASS_KEYS);
    SortRunOps ops{&in, runFetch, runNone, runAppend, runDrop, buildOut};
    std::int32_t nRows = 0, dups = 0;
    // A buffer large enough for one load: the build's output goes straight to the leaves.
    ASSERT_EQ(sortRecords(nullptr, &cb, &ops, buildNext, &in, SORT_BUF_MAX, &nRows, &dups), 0);
    ASSERT_EQ(sortOutClose(nullptr, &in.out), 0);
    OID root{};
    ASSERT_EQ(btLoad(nullptr, OID{}, t.ix_, OID{}, t.info_.row.ncBt + 1, t.info_.row.btCols, t.info_.row.ncBt,
                     in.out.first, &root, c.fill),
              0);
    t.root_ = root.pno;
    t.info_.row.oidRoot = root;
    t.info_.level = static_cast<std::int16_t>(t.rootLevel());
    EXPECT_EQ(memstore::pinned(), 0);
    bool ok = false;
    EXPECT_EQ(t.leaves(&ok).size(), rows.size());
    EXPECT_TRUE(ok);
    for (std::size_t i = 0; i < rows.size(); i += 97) EXPECT_EQ(t.find(rows[i]), 0) << i;
    // The loaded tree takes further changes.
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(t.ins(Row{i % 5 == 0, 100000 + i, "zz", 900000u + i}), 0);
    for (std::size_t i = 0; i < rows.size(); i += 2) ASSERT_EQ(t.del(rows[i]), 0) << i;
    EXPECT_EQ(t.leaves(&ok).size(), rows.size() / 2 + 3000);
    EXPECT_TRUE(ok);
    EXPECT_EQ(memstore::pinned(), 0);
}

INSTANTIATE_TEST_SUITE_P(Fills, BtBuild,
                         ::testing::Values(BuildCase{true, 0, 100, 20000}, BuildCase{false, 0x80, 70, 20000},
                                           BuildCase{true, 0x80, 1, 3000}, BuildCase{false, 0, 100, 0},
                                           BuildCase{true, 0, 100, 1}));

TEST(BtBuild, UniqueBuildOverEqualKeysGives401) {
    Tree t(true, 0, 0);
    BuildIn in;
    in.keys.push_back(t.key(Row{false, 3, "a", 1}));
    in.keys.push_back(t.key(Row{true, 0, "a", 2}));
    in.keys.push_back(t.key(Row{true, 0, "a", 3}));
    in.keys.push_back(t.key(Row{false, 3, "a", 4}));
    sortOutInit(&in.out, OID{}, t.ix_, OID{}, 3, 100);
    SortCb cb;
    std::uint8_t keys[3] = {1, 2, 3};
    sortCbInit(&cb, 2, keys, nullptr, SORT_MODE_UNIQUE, SORT_CLASS_KEYS);
    SortRunOps ops{&in, runFetch, runNone, runAppend, runDrop, buildOut};
    std::int32_t nRows = 0, dups = 0;
    EXPECT_EQ(sortRecords(nullptr, &cb, &ops, buildNext, &in, 0, &nRows, &dups), ERR_UNIQ_VIOLATE);
    sortOutClose(nullptr, &in.out);
}

}  // namespace

#include "eng/bt/btupd.h"
#include "ut/src/utmem.h"

namespace {

TEST(BtUpd, RowKeysInEveryIndexAndLeafSteps) {
    Tree t(false, 0, 0);
    // A second, unique index over column 2 in the same store.
    OID ix2{8, 1, 4, 0};
    ca_bt row2{};
    row2.inUse = 1;
    row2.ncTb = 2;
    row2.ncBt = 1;
    row2.ncKey = 1;
    row2.btCols[0] = 2;
    row2.oidRoot = OID{memstore::makeRoot(ix2), 1, 0, 0};
    BtScanInfo* i1 = nullptr;
    BtScanInfo* i2 = nullptr;
    ASSERT_EQ(btPrepScan(nullptr, t.ix_, &t.info_.row, &i1), 0);
    ASSERT_EQ(btPrepScan(nullptr, ix2, &row2, &i2), 0);
    std::uint8_t mask[2] = {1, 0};   // only column 1 changes
    EXPECT_TRUE(btTouches(i1, mask, 2));
    EXPECT_FALSE(btTouches(i2, mask, 2));
    EXPECT_TRUE(btTouches(i2, nullptr, 0));
    Pool pool{};
    BU* head = nullptr;
    BU* tail = nullptr;
    ASSERT_EQ(btAddUpdList(nullptr, &head, &tail, i1, 5, nullptr, &pool), 0);
    ASSERT_EQ(btAddUpdList(nullptr, &head, &tail, i2, 5, nullptr, &pool), 0);
    const int N = 3000;
    for (int i = 0; i < N; ++i) {
        Row r{i % 4 == 0, i % 13, "v" + std::to_string(i), static_cast<std::uint32_t>(i + 1)};
        auto img = rowImage(r);
        ASSERT_EQ(btUpdKeys(nullptr, head, 1, img.data(), img.data(), OID{r.oid, 1, 0, 0}, &pool), 0);
    }
    // A row whose second column is already there stops at the unique index.
    auto dup = rowImage(Row{false, 99, "v7", 77777});
    EXPECT_EQ(btUpdKeys(nullptr, head, 1, dup.data(), dup.data(), OID{77777, 1, 0, 0}, &pool), ERR_UNIQ_VIOLATE);
    auto back = rowImage(Row{false, 99, "v7", 77777});
    // Walk the unique index both ways with btStep.
    for (int forward : {1, 0}) {
        unsigned char* pg = nullptr;
        int slot = 0;
        const unsigned char* start = reinterpret_cast<const unsigned char*>("");
        if (forward) btFind(nullptr, i2, 0, nullptr, start, 0, &pg, &slot, nullptr);
        else btFind(nullptr, i2, 0, nullptr, nullptr, 0, &pg, &slot, nullptr);
        // The end search stands one past the last entry.
        int n = forward ? 1 : 0, rc = 0;
        while ((rc = btStep(nullptr, i2, 0, &pg, &slot, forward)) == 0) ++n;
        EXPECT_EQ(rc, ERR_NO_MORE_REC);
        btStore()->pageUnpin(nullptr, pg);
        EXPECT_EQ(n, N);
    }
    // Deleting every row's keys empties both indexes.
    for (int i = 0; i < N; ++i) {
        Row r{i % 4 == 0, i % 13, "v" + std::to_string(i), static_cast<std::uint32_t>(i + 1)};
        auto img = rowImage(r);
        ASSERT_EQ(btUpdKeys(nullptr, head, 0, img.data(), img.data(), OID{r.oid, 1, 0, 0}, &pool), 0) << i;
    }
    // The first index took the refused row's key before the second refused it.
    EXPECT_EQ(btUpdKeys(nullptr, head, 0, back.data(), back.data(), OID{77777, 1, 0, 0}, &pool), ERR_NO_MORE_REC);
    EXPECT_EQ(i1->level, 0);
    EXPECT_EQ(i2->level, 0);
    EXPECT_EQ(btFreeUpdList(nullptr, head), 0);
    utPoolFree(pool.head);
    EXPECT_EQ(memstore::pinned(), 0);
}

}  // namespace
