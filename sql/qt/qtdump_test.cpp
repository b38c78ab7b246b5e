// Query-tree dump: levels, names and the lines of single nodes.
#include <gtest/gtest.h>

#include <cstring>

#include "sql/qt/qttestenv.h"

namespace {

// Checks the dump text against exact expected lines for nodes filled in by hand, including
// blank-padded names, an owner field of zeros and a level beyond the range. A long operand chain
// then shows that the depth limit cuts the output.
TEST(QtDump, LevelsAndNames) {
    QtTestEnv env;
    ASSERT_EQ(env.build("SELECT a FROM t"), 0);
    qnTable t{};
    t.nTyp = q_TABLE;
    std::memcpy(t.name, "T                 ", 18);
    std::memcpy(t.owner, "U1      ", 8);
    EXPECT_EQ(qtDumpText(&t, 0), "|0 nTyp : q_TABLE,  tnum = 0, table = U1.T\n");
    // Outside 0-15 the level prints as 0 without indentation.
    EXPECT_EQ(qtDumpText(&t, 20), "|0 nTyp : q_TABLE,  tnum = 0, table = U1.T\n");
    EXPECT_EQ(qtDumpText(&t, 1), "   |1 nTyp : q_TABLE,     tnum = 0, table = U1.T\n");
    std::memset(t.owner, 0, sizeof t.owner);
    EXPECT_EQ(qtDumpText(&t, 0), "|0 nTyp : q_TABLE,  tnum = 0, table = NULL.T\n");
    EXPECT_EQ(qtDumpText(nullptr, 0), "");
}

TEST(QtDump, KindsWithoutAName) {
    qn_t n{};
    n.nTyp = q_FUNCREF;
    // Neither kind has a branch or counts as an operator, so the line ends with the raw number.
    EXPECT_EQ(qtDumpText(&n), "|0 nTyp : UNKNOWN TYPE, UNKNOWN NODE TYPE 5\n");
    n.nTyp = q_SCREF2;
    EXPECT_EQ(qtDumpText(&n), "|0 nTyp : UNKNOWN TYPE, UNKNOWN NODE TYPE 43\n");
}

TEST(QtDump, DeepTreesAreCut) {
    QtTestEnv env;
    ASSERT_EQ(env.build("SELECT a FROM t"), 0);
    qn_t* top = nullptr;
    // Five nodes more than the limit, linked from the bottom up, so the dump must reach the cut.
    for (int i = 0; i < QT_DUMP_MAX_DEPTH + 5; ++i) {
        qn_t* n = nullptr;
        qtNewNode(env.lx.stmt(), &n, q_NOT);
        static_cast<qnUnary*>(n)->operand = top;
        top = n;
    }
    const std::string out = qtDumpText(top);
    EXPECT_NE(out.find("... deeper than"), std::string::npos);
}

}  // namespace
