// MAD and union execution over scripted inputs: sub-trees read in lockstep
// with the shortest ending the result, branches read in order with empty
// ones passed over, and closes that reach every node, also those never
// opened, stopping at the first failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/cg/cggroup.h"
#include "sql/cg/cgmad.h"
#include "sql/cg/cgunion.h"
#include "sql/ex/exfx_test.h"
#include "sql/ex/exgroup.h"
#include "sql/ex/exmain.h"
#include "ut/src/uterrno.h"

namespace {

// An input that delivers rows rows; its open and close answer as told.
struct Scripted : ex_t {
    int id = 0;
    int rows = 0;
    int openRc = 0;
    int closeRc = 0;
    int fetched = 0;
    int opened = 0;
    int closed = 0;
};

std::vector<std::string> gLog;

int openScripted(SCMD*, ex_t* node) {
    auto* n = static_cast<Scripted*>(node);
    ++n->opened;
    n->fetched = 0;
    return n->openRc;
}
int fetchScripted(SCMD*, ex_t* node) {
    auto* n = static_cast<Scripted*>(node);
    if (n->fetched >= n->rows) return ERR_NO_MORE_REC;
    ++n->fetched;
    gLog.push_back(std::to_string(n->id) + "." + std::to_string(n->fetched));
    return 0;
}
int closeScripted(SCMD*, ex_t* node) {
    auto* n = static_cast<Scripted*>(node);
    ++n->closed;
    return n->closeRc;
}

class ExCombine : public ExSession {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExSession::SetUp());
        // The scripted inputs borrow a row node's code for this test.
        exSetHandlers(EX_SELHVOBJ, ExHandlers{openScripted, fetchScripted, closeScripted, nullptr});
        gLog.clear();
    }
    Scripted* input(int rows, int openRc = 0) {
        auto* n = &inputs[count];
        n->exTyp = EX_SELHVOBJ;
        n->id = ++count;
        n->rows = rows;
        n->openRc = openRc;
        kids[count - 1] = n;
        return n;
    }
    // Rows until the end; the code that ended them.
    int drain(ex_t* node, int* rows) {
        *rows = 0;
        int rc = 0;
        while ((rc = exFetchNode(st, node)) == 0) ++*rows;
        return rc;
    }
    Scripted inputs[4];
    ex_t* kids[4] = {};
    int count = 0;
};

TEST_F(ExCombine, MadReadsItsSubTreesInLockstep) {
    const struct {
        std::vector<int> rows;
        int expected;
    } cases[] = {{{3, 3}, 3}, {{3, 2}, 2}, {{1, 3}, 1}, {{2, 2, 0}, 0}};
    for (const auto& c : cases) {
        count = 0;
        gLog.clear();
        for (int r : c.rows) input(r);
        ExMad mad{};
        mad.exTyp = EX_MAD;
        mad.nGrp = static_cast<std::int16_t>(c.rows.size());
        mad.Group = kids;
        ASSERT_EQ(exOpenNode(st, &mad), 0);
        int rows = 0;
        EXPECT_EQ(drain(&mad, &rows), ERR_NO_MORE_REC);
        EXPECT_EQ(rows, c.expected) << c.rows.size();
        // Row k of every sub-tree makes output row k.
        for (int k = 0; k < c.expected; ++k)
            for (std::size_t t = 0; t < c.rows.size(); ++t)
                EXPECT_EQ(gLog[k * c.rows.size() + t], std::to_string(t + 1) + "." + std::to_string(k + 1));
        EXPECT_EQ(exCloseNode(st, &mad), 0);
        for (std::size_t t = 0; t < c.rows.size(); ++t) EXPECT_EQ(inputs[t].closed, 1);
        for (auto& i : inputs) i = Scripted{};
    }
}

TEST_F(ExCombine, UnionDeliversItsBranchesInOrder) {
    input(2);
    input(0, ERR_NO_MORE_REC);   // its open already knows: no rows
    input(0);
    input(3);
    ExUnion u{};
    u.exTyp = EX_UNION;
    u.nUni = 4;
    u.uniAry = kids;
    ASSERT_EQ(exOpenNode(st, &u), 0);
    int rows = 0;
    EXPECT_EQ(drain(&u, &rows), ERR_NO_MORE_REC);
    EXPECT_EQ(gLog, (std::vector<std::string>{"1.1", "1.2", "4.1", "4.2", "4.3"}));
    EXPECT_EQ(exFetchNode(st, &u), ERR_NO_MORE_REC);
    EXPECT_EQ(exCloseNode(st, &u), 0);
    for (const Scripted& i : inputs) EXPECT_EQ(i.closed, 1) << i.id;

    // An empty first branch: the union starts with the second; all empty: 41 at open.
    for (auto& i : inputs) i = Scripted{};
    count = 0;
    gLog.clear();
    input(0, ERR_NO_MORE_REC);
    input(1);
    u.nUni = 2;
    ASSERT_EQ(exOpenNode(st, &u), 0);
    EXPECT_EQ(drain(&u, &rows), ERR_NO_MORE_REC);
    EXPECT_EQ(gLog, (std::vector<std::string>{"2.1"}));
    inputs[1].openRc = ERR_NO_MORE_REC;
    EXPECT_EQ(exOpenNode(st, &u), ERR_NO_MORE_REC);
    EXPECT_EQ(exCloseNode(st, &u), 0);
}

TEST_F(ExCombine, ClosesReachNodesNeverOpenedAndStopAtAFailure) {
    input(1);
    input(1);
    input(1);
    ExUnion u{};
    u.exTyp = EX_UNION;
    u.nUni = 3;
    u.uniAry = kids;
    ASSERT_EQ(exOpenNode(st, &u), 0);
    ASSERT_EQ(exFetchNode(st, &u), 0);
    // Closed after its first row: the later branches were never opened.
    EXPECT_EQ(exCloseNode(st, &u), 0);
    EXPECT_EQ(inputs[2].opened, 0);
    EXPECT_EQ(inputs[2].closed, 1);
    inputs[1].closeRc = ERR_SQL_INTERNAL;
    EXPECT_EQ(exCloseNode(st, &u), ERR_SQL_INTERNAL);
    EXPECT_EQ(inputs[2].closed, 1);
    ExMad mad{};
    mad.exTyp = EX_MAD;
    mad.nGrp = 3;
    mad.Group = kids;
    EXPECT_EQ(exCloseNode(st, &mad), ERR_SQL_INTERNAL);
    EXPECT_EQ(inputs[0].closed, 3);
    EXPECT_EQ(inputs[2].closed, 1);
    // Group and cell nodes never opened close their input and nothing else.
    inputs[1].closeRc = 0;
    ExGroup g{};
    g.exTyp = EX_GROUP;
    g.exKid = kids[1];
    EXPECT_EQ(exCloseNode(st, &g), 0);
    g.exTyp = EX_CELL;
    g.src = 1;
    EXPECT_EQ(exCloseNode(st, &g), 0);
    EXPECT_EQ(inputs[1].closed, 5);
}

}  // namespace
