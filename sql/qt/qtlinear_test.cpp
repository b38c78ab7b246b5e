// Linear query trees: sizes and order of the stored block, round trips,
// and damaged blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sql/qt/qtlinear.h"
#include "sql/qt/qttestenv.h"
#include "ut/src/uterrno.h"

namespace {

// Turns the raised SvRaise into a plain return code so the tests can compare it. The null mark
// puts the block in the statement's own list. When the call raises, out keeps its earlier
// contents.
int linearize(QtTestEnv& env, const qn_t* tree, std::vector<std::uint8_t>& out) {
    std::uint8_t* block = nullptr;
    std::int32_t len = 0;
    try {
        qtLinearize(env.lx.stmt(), tree, nullptr, &block, &len);
    } catch (const SvRaise& r) {
        return r.code;
    }
    // The bytes are copied out of command memory, so a test can alter, cut or extend them without
    // touching the statement's heap.
    out.assign(block, block + len);
    return 0;
}

// The counterpart of linearize: 0 with the new tree in *tree, or the raised code. The vector's
// size is the length the reader checks against.
int delinearize(QtTestEnv& env, const std::vector<std::uint8_t>& block, qn_t** tree) {
    try {
        qtDelinearize(env.lx.stmt(), block.data(), static_cast<std::int32_t>(block.size()), tree);
    } catch (const SvRaise& r) {
        return r.code;
    }
    return 0;
}

// Reads a node kind from the block, low byte first: the bytes 30, 0 give 30.
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(QtLinear, SizesAndOrder) {
    QtTestEnv env;
    ASSERT_EQ(env.build("SELECT a, b FROM t"), 0);
    auto* project = static_cast<qnList*>(env.tree);
    // A lone table: 44 bytes.
    std::vector<std::uint8_t> b;
    // project->link is the select's input, here the q_TABLE itself, so the block is a single node
    // without arrays.
    ASSERT_EQ(linearize(env, project->link, b), 0);
    EXPECT_EQ(b.size(), 44u);
    // q_PROJECT, its array, two q_CNAME, the q_TABLE: 16 + 8 + 20 + 20 + 44.
    project->items[0] = static_cast<qnAlias*>(project->items[0])->node;
    // With the q_ALIAS wrappers cut out, the list points straight at the q_CNAME nodes. Left in,
    // they would add 28 bytes each and shift the offsets tested below.
    project->items[1] = static_cast<qnAlias*>(project->items[1])->node;
    ASSERT_EQ(linearize(env, project, b), 0);
    ASSERT_EQ(b.size(), 108u);
    EXPECT_EQ(u16(b, 0), q_PROJECT);
    EXPECT_EQ(u16(b, 24), q_CNAME);
    EXPECT_EQ(u16(b, 44), q_CNAME);
    EXPECT_EQ(u16(b, 64), q_TABLE);
    // Slots hold offsets: the array at 16, its members at 24 and 44, the input at 64.
    EXPECT_EQ(b[8], 16);
    // Checking one byte of each 4-byte slot is enough, as an offset in a block of 108 bytes fits
    // in the low byte.
    EXPECT_EQ(b[16], 24);
    EXPECT_EQ(b[20], 44);
    EXPECT_EQ(b[12], 64);

    ASSERT_EQ(env.build("SELECT '" + std::string(200, 'q') + "' FROM t"), 0);
    const qn_t* k = static_cast<qnAlias*>(static_cast<qnList*>(env.tree)->items[0])->node;
    // A constant above 128 bytes grows in steps of four: 144 + (200 - 129) / 4 * 4 + 4 = 144 + 68
    // + 4 = 216.
    EXPECT_EQ(qtLinearSize(env.lx.stmt(), k), 216);

    ASSERT_EQ(env.build("SELECT f(a, b, c) FROM t"), 0);
    const qn_t* udf = static_cast<qnAlias*>(static_cast<qnList*>(env.tree)->items[0])->node;
    ASSERT_EQ(linearize(env, udf, b), 0);
    // The node takes 28 bytes, its 18-character name is padded to 20, three argument slots take 12
    // and three q_CNAME nodes 20 each. The name therefore starts at 28, the slots at 48 and the
    // first argument at 60.
    ASSERT_EQ(b.size(), 28u + 20 + 12 + 3 * 20);
    EXPECT_EQ(std::memcmp(&b[28], "F", 1), 0);
    EXPECT_EQ(b[28 + 18], 0);
    EXPECT_EQ(u16(b, 60), q_CNAME);
}

TEST(QtLinear, KindsWithoutLinearFormAreRefused) {
    QtTestEnv env;
    ASSERT_EQ(env.build("CREATE VIEW v AS SELECT a FROM t"), 0);
    std::vector<std::uint8_t> b;
    // q_VIEW has a stored size of 44 in QnSizeTable, yet it is refused: a size alone does not give
    // a kind a linear form.
    EXPECT_EQ(linearize(env, static_cast<qnInto*>(env.tree)->target, b), ERR_SQL_INTERNAL);
    EXPECT_EQ(env.lx.error().values[0], q_VIEW);
    ASSERT_EQ(env.build("SELECT a FROM t ORDER BY a"), 0);
    EXPECT_EQ(linearize(env, env.tree, b), ERR_SQL_INTERNAL);
}

// DamagedBlocksGiveACode picks the third entry by its index, so new queries belong at the end.
const char* const kViews[] = {
    "SELECT a, t.b, o.t.c, o.t.*, t.*, * FROM t, o.u x, OUTER w WHERE a = 1 AND b IN (1, 3 TO 5, ?)",
    "SELECT COUNT(DISTINCT a), SUM(a, b > 0), f(x, 'abc', 1.25, 1.5E0, {x '0A0B'}) FROM t GROUP BY a "
    "HAVING MAX(b) > 1",
    "SELECT a FROM t WHERE EXISTS (SELECT b FROM u WHERE u.c = t.a) OR a > ALL (SELECT c FROM v) "
    "OR NOT a IS NULL OR a LIKE 'x%' ESCAPE '!' OR -a = +b * 2 / 3 - 1 OR x NOT IN (1, 3 TO 5)",
    "SELECT DISTINCT a, OID FROM t",
};

TEST(QtLinear, RoundTripsToEqualTrees) {
    for (const char* sql : kViews) {
        QtTestEnv env;
        ASSERT_EQ(env.build(sql), 0) << sql << " " << env.errorText();
        std::vector<std::uint8_t> b;
        ASSERT_EQ(linearize(env, env.tree, b), 0) << sql;
        qn_t* back = nullptr;
        ASSERT_EQ(delinearize(env, b, &back), 0) << sql;
        EXPECT_NE(back, env.tree);
        EXPECT_EQ(qtDumpText(back), qtDumpText(env.tree)) << sql;
        std::vector<std::uint8_t> again;
        ASSERT_EQ(linearize(env, back, again), 0);
        // Equal bytes also catch differences that the dump text might not show. They can be equal
        // because slots hold offsets, not the addresses of either tree.
        EXPECT_EQ(again, b) << sql;
    }
}

TEST(QtLinear, DamagedBlocksGiveACode) {
    QtTestEnv env;
    ASSERT_EQ(env.build(kViews[2]), 0);
    std::vector<std::uint8_t> good;
    ASSERT_EQ(linearize(env, env.tree, good), 0);
    // Every cut-off block is refused.
    for (std::size_t len = 1; len < good.size(); ++len) {
        // A shortened block must fail even where the cut falls between two nodes, since some slot
        // then points past the end.
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
        qn_t* t = nullptr;
        EXPECT_EQ(delinearize(env, cut, &t), ERR_SQL_INTERNAL) << len;
    }
    // Garbage in any byte gives a tree or a code, never a crash; a bad
    // kind or slot is always caught.
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (std::uint8_t v : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
            std::vector<std::uint8_t> bad = good;
            bad[at] = v;
            qn_t* t = nullptr;
            const int rc = delinearize(env, bad, &t);
            // Both results are allowed because a changed byte may lie in a name or a constant,
            // where the tree is still well formed.
            EXPECT_TRUE(rc == 0 || rc == ERR_SQL_INTERNAL) << at << " " << rc;
        }
    }
    std::vector<std::uint8_t> wrongKind = good;
    // Changing the low byte is enough: the kinds with a stored size are below 256, so the high
    // byte is already 0 and the kind becomes 8.
    wrongKind[0] = q_VIEW;
    qn_t* t = nullptr;
    EXPECT_EQ(delinearize(env, wrongKind, &t), ERR_SQL_INTERNAL);
    std::vector<std::uint8_t> longer = good;
    // One surplus byte is an error too; the nodes have to use up the block exactly.
    longer.push_back(0);
    EXPECT_EQ(delinearize(env, longer, &t), ERR_SQL_INTERNAL);
}

TEST(QtLinear, DeepTreesEndWithACode) {
    QtTestEnv env;
    ASSERT_EQ(env.build("SELECT a FROM t"), 0);
    // A chain of NOT nodes deeper than the limit.
    qn_t* top = static_cast<qnAlias*>(static_cast<qnList*>(env.tree)->items[0])->node;
    for (int i = 0; i < QT_LINEAR_MAX_DEPTH + 5; ++i) {
        qn_t* n = nullptr;
        // The result is not checked because q_NOT has a size, so -1 cannot come back. The new node
        // is zero-filled and needs only its operand.
        qtNewNode(env.lx.stmt(), &n, q_NOT);
        static_cast<qnUnary*>(n)->operand = top;
        top = n;
    }
    std::vector<std::uint8_t> b;
    EXPECT_EQ(linearize(env, top, b), ERR_PARSER_STACK_OVERFLOW);
}

}  // namespace
