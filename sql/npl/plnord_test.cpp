// Order matching through a block's equivalence classes: directions,
// reordering with its permutation, classes, normalisation, and the
// leading-items rule.
#include <gtest/gtest.h>

#include <vector>

#include "sql/npl/npl.h"

namespace {

// Runs the order functions on small hand-made orders and checks what they return or leave in their
// arguments. The helper turns brace lists of source, column and direction into order descriptors.
// The fixture supplies a block whose two sources have chained equivalence entries, linked afresh
// before each test. One test runs a table of matches through a single loop; the other takes
// normalising, permuting, copying and the meeting of requirements in turn.
struct It {
    int src, col, dsc;
};

OrderDesc order(std::vector<It> items) {
    OrderDesc d{};
    for (const It& i : items)
        d.items[d.count++] = OrderItem{i.src, static_cast<std::int16_t>(i.col), static_cast<std::int16_t>(i.dsc)};
    return d;
}

// Sources 1 and 2: t1.a (col 1) and t2.a (col 1) in class 1; t1.c (col 3)
// and t2.c (col 3) entered with class 0; t1.b (col 2) has no entry.
class OrdTest : public ::testing::Test {
protected:
    OnEquiv eq{};
    OnEquivEntry e1a{1, 1, nullptr, nullptr}, e2a{1, 1, nullptr, nullptr};
    OnEquivEntry e1c{3, 0, nullptr, nullptr}, e2c{3, 0, nullptr, nullptr};
    on_t block{};
    void SetUp() override {
        // Column 3 hangs behind column 1 in each chain, so finding its entry means following next.
        e1a.next = &e1c;
        e2a.next = &e2c;
        eq.chain[1] = &e1a;
        eq.chain[2] = &e2a;
        block.equiv = &eq;
        block.nSrc = 2;
    }
};

TEST_F(OrdTest, MatchCases) {
    struct C {
        const char* what;
        std::vector<It> a, b;
        // The size of result is the number of leading items matched; its sign is negative when
        // they match in the opposite direction.
        int reorder, result;
        std::vector<It> aAfter;
        std::vector<int> perm;
    } const cases[] = {
        {"same", {{1, 1, 0}}, {{1, 1, 0}}, 0, 1, {{1, 1, 0}}, {0}},
        {"reversed", {{1, 1, 0}}, {{1, 1, 1}}, 0, -1, {{1, 1, 0}}, {0}},
        {"reordered", {{1, 1, 0}, {1, 2, 0}}, {{1, 2, 0}, {1, 1, 0}}, 1, 2, {{1, 2, 0}, {1, 1, 0}}, {1, 0}},
        {"not reordered", {{1, 1, 0}, {1, 2, 0}}, {{1, 2, 0}, {1, 1, 0}}, 0, 0, {{1, 1, 0}, {1, 2, 0}}, {0, 1}},
        {"one class", {{1, 1, 0}}, {{2, 1, 0}}, 0, 1, {{1, 1, 0}}, {0}},
        {"class 0 only itself", {{1, 3, 0}}, {{2, 3, 0}}, 0, 0, {{1, 3, 0}}, {0}},
        {"no entry", {{1, 2, 0}}, {{2, 2, 0}}, 0, 0, {{1, 2, 0}}, {0}},
        {"any direction", {{1, 1, 1}, {1, 2, 0}}, {{1, 1, 2}, {1, 2, 0}}, 0, 2, {{1, 1, 1}, {1, 2, 0}}, {0, 1}},
        {"mixed directions", {{1, 1, 0}, {1, 2, 0}}, {{1, 1, 0}, {1, 2, 1}}, 0, 1, {{1, 1, 0}, {1, 2, 0}}, {0, 1}},
        // A missing item ends the match: the rows are not in the later order.
        {"gap", {{1, 1, 0}, {1, 3, 0}, {1, 2, 0}}, {{1, 1, 0}, {1, 2, 0}, {1, 3, 0}}, 0, 1, {}, {}},
        {"gap unordered", {{1, 1, 0}, {1, 4, 0}, {1, 3, 0}}, {{1, 1, 0}, {1, 2, 0}, {1, 3, 0}}, 1, 1, {}, {}},
        {"shorter a", {{1, 1, 0}}, {{1, 1, 0}, {1, 2, 0}}, 0, 1, {}, {}},
        {"empty", {}, {{1, 1, 0}}, 0, 0, {}, {}},
    };
    for (const C& c : cases) {
        OrderDesc a = order(c.a), b = order(c.b);
        std::int16_t perm[PL_MAX_ORDER];
        // 99 is no expected result, so a call that leaves r unwritten fails the check.
        std::int16_t r = 99;
        ordMatch(&block, &a, &b, c.reorder, perm, &r);
        EXPECT_EQ(r, c.result) << c.what;
        // An empty aAfter means that only the result is checked, as in the last four cases.
        if (c.aAfter.empty()) continue;
        const OrderDesc want = order(c.aAfter);
        // The counts must agree before the loop indexes the wanted items and perm by a.count.
        ASSERT_EQ(a.count, want.count) << c.what;
        for (int i = 0; i < a.count; ++i) {
            EXPECT_EQ(a.items[i].col, want.items[i].col) << c.what << " item " << i;
            EXPECT_EQ(perm[i], c.perm[static_cast<std::size_t>(i)]) << c.what << " perm " << i;
        }
    }
    std::int16_t r = 5;
    OrderDesc a = order({{1, 1, 0}});
    // Without a second order nothing matches: r goes from 5 to 0, and perm may be null.
    ordMatch(&block, &a, nullptr, 0, nullptr, &r);
    EXPECT_EQ(r, 0);
}

TEST_F(OrdTest, NormalizePermuteCopyAndMeets) {
    // 2.1 goes because it shares class 1 with 1.1, and the second 1.2 goes although its direction
    // differs, which leaves two items.
    OrderDesc d = order({{1, 1, 0}, {2, 1, 0}, {1, 2, 0}, {1, 2, 1}});
    ordNormalize(&block, &d);
    ASSERT_EQ(d.count, 2);
    EXPECT_EQ(d.items[0].src, 1);
    EXPECT_EQ(d.items[1].col, 2);
    OrderDesc one = order({{2, 3, 0}});
    ordNormalize(&block, &one);
    EXPECT_EQ(one.count, 1);

    OrderDesc p = order({{1, 1, 0}, {1, 2, 0}, {1, 3, 0}});
    const std::int16_t perm[3] = {2, 1, 0};
    ordPermute(&p, perm);
    EXPECT_EQ(p.items[0].col, 3);
    EXPECT_EQ(p.items[1].col, 2);
    EXPECT_EQ(p.items[2].col, 1);
    OrderDesc c{};
    ordCopy(&c, &p);
    EXPECT_EQ(c.count, 3);
    EXPECT_EQ(c.items[0].col, 3);

    // A chain meets an order when any of its members does; a grouping
    // requirement in any column order.
    OrderDesc first = order({{1, 2, 0}}), second = order({{2, 1, 0}, {1, 2, 0}});
    // The first order starts with column 2, so byA can be met only through the second, whose 2.1
    // equals 1.1 by class.
    first.next = &second;
    const OrderDesc byA = order({{1, 1, 0}});
    const OrderDesc byADesc = order({{1, 1, 1}});
    const OrderDesc group = order({{1, 2, 2}, {1, 1, 2}});
    EXPECT_EQ(ordMeets(&block, &first, &byA), 1);
    EXPECT_EQ(ordMeets(&block, &second, &byADesc), -1);
    // The items of group carry direction 2 and stand in the other sequence, yet they count as met.
    EXPECT_EQ(ordMeets(&block, &second, &group), 1);
    EXPECT_EQ(ordMeets(&block, nullptr, &byA), 0);
    // No requirement is met even by no order, while a real requirement is not.
    EXPECT_EQ(ordMeets(&block, nullptr, nullptr), 1);
}

}  // namespace
