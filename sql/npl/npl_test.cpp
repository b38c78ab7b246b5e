// The alternative planner from SQL text: the search over one source,
// chains, cross products and outer joins, its limit of costed plans, sort
// and distinct blocks, the indexes an UPDATE must not scan, and orders that
// start with a nested block; every converted plan is checked for the
// classic form.
#include <chrono>

#include "sql/npl/nplfx_test.h"

namespace {


TEST_F(NplTest, SearchedPlansAreValidClassicPlans) {
    const char* const sqls[] = {
        "SELECT K FROM P WHERE X = 5",
        "SELECT P.K FROM P, Q WHERE P.K = Q.K",
        "SELECT P.K FROM P, Q, R WHERE P.K = Q.K AND Q.Z = R.K AND P.X < 9",
        "SELECT P.K FROM P, Q, R",
        "SELECT P.K FROM P, Q, R WHERE P.K = Q.K AND R.W > 3",
        "SELECT P.K FROM P, Q WHERE P.X < Q.Z AND P.K = 3",
        "SELECT P.K FROM P, Q WHERE P.K = Q.K AND P.X = Q.Z ORDER BY P.K",
        "SELECT K FROM P WHERE X IN (SELECT K FROM Q WHERE Z > 3)",
        "SELECT K FROM P WHERE 1 = 1",
        "SELECT Y, COUNT(*) FROM P GROUP BY Y",
        "SELECT A FROM T UNION SELECT A FROM U ORDER BY 1",
        "SELECT COUNT(DISTINCT X), SUM(Y) FROM P",
        "SELECT * FROM V, U WHERE V.A = U.A",
        "SELECT K FROM P WHERE EXISTS (SELECT * FROM Q WHERE Q.K = P.K)",
        "DELETE FROM P WHERE X = 1",
        "SELECT A.K FROM P A, P B, P C, P D, P E, P F WHERE A.K = B.K AND B.K = C.K AND C.K = D.K AND "
        "D.K = E.K AND E.K = F.K",
    };
    for (const char* sql : sqls) {
        ASSERT_EQ(plan(sql), 0) << sql << text();
        std::vector<on_t*> todo{root()};
        while (!todo.empty()) {
            on_t* on = todo.back();
            todo.pop_back();
            ASSERT_NE(on->pPlan, nullptr) << sql;
            if (on->onTyp == ON_SCAN || on->onTyp == ON_JOIN) {
                EXPECT_EQ(valid(on), "") << sql;
                EXPECT_TRUE(std::isfinite(on->pPlan->cs2)) << sql;
            }
            for (int i = 1; i <= on->nSrc; ++i)
                if (on_t* s = onOf(on->srArr[i])) todo.push_back(s);
        }
    }
    // One source: a scan through the index on X.
    ASSERT_EQ(plan("SELECT K FROM P WHERE X = 5"), 0);
    const pl_t* p = block()->pPlan;
    EXPECT_EQ(p->pType, PL_SCAN);
    EXPECT_EQ(p->IND, indexNo("P", "PX"));
    EXPECT_EQ(p->nEq, 1);
}

TEST_F(NplTest, ChainsCrossProductsAndOuterJoins) {
    // A chain: the pair with the smaller estimate (Q join R) is merged first
    // by the first vector; whatever wins joins every source once.
    ASSERT_EQ(plan("SELECT P.K FROM P, Q, R WHERE P.K = Q.K AND Q.K = R.K"), 0) << text();
    const pl_t* top = bare(block()->pPlan);
    ASSERT_EQ(top->pType, PL_JOIN);
    EXPECT_EQ(bsCount(top->srcSet), 3);
    // A cross product is joined by nested loops only.
    ASSERT_EQ(plan("SELECT P.K FROM P, Q"), 0) << text();
    top = bare(block()->pPlan);
    EXPECT_EQ(top->joTyp, PL_NESTED_LOOP);
    EXPECT_EQ(valid(block()), "");
    // An outer join keeps its sides: the preserved side on the left.
    ASSERT_EQ(plan("SELECT P.K FROM P, OUTER Q WHERE P.K = Q.K"), 0) << text();
    top = bare(block()->pPlan);
    EXPECT_EQ(top->fgOJ, 1);
    EXPECT_EQ(top->joTyp, PL_NESTED_LOOP);
    EXPECT_TRUE(bsTest(bare(top->pjArr[0])->srcSet, 1));
    EXPECT_TRUE(bsTest(bare(top->pjArr[1])->srcSet, 2));
    EXPECT_EQ(valid(block()), "");
    ASSERT_EQ(plan("SELECT P.K FROM P, Q, OUTER R WHERE P.K = Q.K AND Q.Z = R.K"), 0) << text();
    top = bare(block()->pPlan);
    EXPECT_EQ(top->fgOJ, 1);
    EXPECT_FALSE(bsTest(bare(top->pjArr[0])->srcSet, 3));
    EXPECT_EQ(plan("SELECT P.K FROM P, OUTER Q WHERE P.K = Q.K OR P.X = 1"), ERR_OJ_LACK_FACT);
    EXPECT_EQ(plan("SELECT P.K FROM P, OUTER Q WHERE P.X = 1"), ERR_OJ_LACK_FACT);
}

TEST_F(NplTest, TreesMergeTheSmallestEstimateFirst) {
    ASSERT_EQ(plan("SELECT K FROM P"), 0);   // the statement's memory
    PlanContext cx{};
    on_t on{};
    on.nSrc = 3;
    auto build = [&](std::vector<NplEdge> edges, const int* choice, int outer, int split, std::vector<float> rows) {
        NplItem items[4] = {};
        for (int s = 1; s <= 3; ++s) items[s].rows = rows[static_cast<std::size_t>(s - 1)];
        int sortBuf[8], limit[4] = {}, nJoin = 0;
        nplBuildTree(&stmt, &cx, &on, items, edges.data(), static_cast<int>(edges.size()), sortBuf, choice, limit,
                     &nJoin, outer, split);
        EXPECT_EQ(nJoin, 2);
        for (int s = 1; s <= 3; ++s)
            if (items[s].alive) return items[s].node;
        return static_cast<pl_t*>(nullptr);
    };
    const std::vector<NplEdge> chain = {{1, 2, 0.001f, 1}, {2, 3, 0.01f, 1}};
    const int first[2] = {0, 0}, second[2] = {1, 0};
    // Sizes 100 (1, 2) and 10 (2, 3): sources 2 and 3 first, the fewer rows
    // on the left; then the join on the left of source 1.
    pl_t* t = build(chain, first, 0, 0, {1000, 100, 10});
    ASSERT_EQ(t->pType, PL_JOIN);
    EXPECT_EQ(t->right->plSrc, 1);
    ASSERT_EQ(t->left->pType, PL_JOIN);
    EXPECT_EQ(t->left->left->plSrc, 3);
    EXPECT_EQ(t->left->right->plSrc, 2);
    EXPECT_EQ(t->swapBit, 1);
    // The digit 1 takes the second smallest edge first.
    t = build(chain, second, 0, 0, {1000, 100, 10});
    EXPECT_EQ(t->right->plSrc, 3);
    EXPECT_EQ(t->left->left->plSrc, 2);
    // A cross product under an outer join split after source 2: the two
    // smallest lie on different sides, so the two of the left side go first,
    // and the last join keeps the preserved side on the left.
    t = build({}, first, 1, 2, {10, 20, 5});
    EXPECT_EQ(t->fgOJ, 1);
    EXPECT_EQ(t->right->plSrc, 3);
    ASSERT_EQ(t->left->pType, PL_JOIN);
    EXPECT_EQ(t->left->left->plSrc, 1);
}

TEST_F(NplTest, TheSearchStopsAfterAHundredAndOnePlans) {
    struct C {
        const char* sql;
        const char* total;
    } const cases[] = {
        // One join: two orientations by two methods, the merge over a
        // swapped join skipped.
        {"SELECT P.K FROM P, Q WHERE P.K = Q.K", "Total Count = 3\n"},
        {"SELECT K FROM P", "Total Count = 1\n"},
        {"SELECT A.K FROM P A, P B, P C, P D, P E WHERE A.K = B.K AND B.K = C.K AND C.K = D.K AND D.K = E.K",
         "Total Count = 101\n"},
    };
    for (const C& c : cases) {
        char* buf = nullptr;
        std::size_t size = 0;
        std::FILE* f = open_memstream(&buf, &size);
        session.traceOptions = 1 << 6;
        const int rc = plan(c.sql, f);
        session.traceOptions = 0;
        std::fclose(f);
        const std::string t(buf, size);
        std::free(buf);
        ASSERT_EQ(rc, 0) << c.sql;
        EXPECT_NE(t.find(c.total), std::string::npos) << c.sql;
        EXPECT_NE(t.find("best priority = ("), std::string::npos);
        EXPECT_EQ(valid(block()), "") << c.sql;
    }
}

TEST_F(NplTest, SortAndDistinctBlocks) {
    struct C {
        const char* sql;
        int fgSort;
    } const cases[] = {
        {"SELECT X FROM P ORDER BY X", 0},          // the index on X delivers
        {"SELECT X FROM P ORDER BY X DESC", 0},     // read backwards
        {"SELECT NAME, Y FROM P ORDER BY Y", 1},    // no index: the block sorts
        {"SELECT K, X + 1 FROM P ORDER BY 2", 1},   // an expression: nothing passed down
        {"SELECT DISTINCT X FROM P", 0},
        {"SELECT DISTINCT NAME, Y FROM P", 1},
    };
    for (const C& c : cases) {
        ASSERT_EQ(plan(c.sql), 0) << c.sql << text();
        on_t* top = root();
        EXPECT_EQ(top->fgSort, c.fgSort) << c.sql;
        const on_t* in = block();
        ASSERT_NE(in->pPlan, nullptr) << c.sql;
        // The sort the input would add is the block's own.
        EXPECT_NE(in->pPlan->pType, PL_SORT) << c.sql;
        EXPECT_EQ(valid(in), "") << c.sql;
    }
    ASSERT_EQ(plan("SELECT X FROM P ORDER BY X DESC"), 0);
    EXPECT_EQ(block()->pPlan->plDir, PL_DESC);
    // ORDER BY over DISTINCT: one sort serves both, the DISTINCT leaves the tree.
    ASSERT_EQ(plan("SELECT DISTINCT NAME, Y FROM P ORDER BY Y"), 0) << text();
    on_t* sort = root();
    ASSERT_EQ(sort->onTyp, ON_SORT);
    EXPECT_EQ(onOf(sort->srArr[1])->onTyp, ON_SCAN);
    EXPECT_EQ(sort->fgDist, 1);
    EXPECT_EQ(sort->fgSort, 1);
}

TEST_F(NplTest, AnUpdateNeverScansAnIndexOnItsChangedKey) {
    ASSERT_EQ(plan("UPDATE P SET X = 1 WHERE X > 5 AND X < 7"), 0) << text();
    EXPECT_NE(root()->pPlan->IND, indexNo("P", "PX"));
    EXPECT_EQ(root()->pPlan->scTyp, PL_SC_TABLE);
    ASSERT_EQ(plan("UPDATE P SET X = 1 WHERE K = 3 AND Y = 4"), 0) << text();
    EXPECT_EQ(root()->pPlan->IND, indexNo("P", "PKY"));
}

TEST_F(NplTest, AnOrderStartingWithANestedBlockIsTheSortBlocksOwn) {
    view("ALICE", "VGP", "SELECT Y, COUNT(*) FROM P GROUP BY Y", {{"Y", SDT_INT, 4}, {"N", SDT_INT, 4}});
    ASSERT_EQ(commit(), 0);
    ASSERT_EQ(plan("SELECT VGP.Y, Q.Z FROM VGP, Q WHERE VGP.Y = Q.K ORDER BY VGP.Y"), 0) << text();
    on_t* sort = root();
    ASSERT_EQ(sort->onTyp, ON_SORT);
    EXPECT_EQ(sort->fgSort, 1);
    on_t* join = block();
    ASSERT_NE(join->pPlan, nullptr);
    EXPECT_NE(join->pPlan->pType, PL_SORT);
    EXPECT_EQ(bsCount(bare(join->pPlan)->srcSet), 2);
    EXPECT_EQ(valid(join), "");
}

TEST_F(NplTest, LongChainsStayQuick) {
    for (int n : {8, 16, 31}) {
        std::string from, where;
        for (int i = 0; i < n; ++i) {
            from += std::string(i ? ", " : "") + "P T" + std::to_string(i);
            if (i > 0) where += std::string(i > 1 ? " AND " : "") + "T" + std::to_string(i - 1) + ".Y = T" + std::to_string(i) + ".X";
        }
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(plan("SELECT T0.K FROM " + from + " WHERE " + where + " ORDER BY T0.K"), 0) << text();
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
        EXPECT_EQ(valid(block()), "") << n;
    }
}

TEST_F(NplTest, RandomStatisticsGiveValidPlans) {
    const char* const sqls[] = {
        "SELECT P.K FROM P, Q, R WHERE P.K = Q.K AND Q.Z = R.K AND P.X < 9",
        "SELECT X FROM P ORDER BY X DESC",
        "SELECT DISTINCT X, K FROM P WHERE K IN (1, 2, 3)",
        "SELECT P.K FROM P, Q WHERE P.K = Q.K AND P.X = Q.Z ORDER BY P.K",
        "SELECT P.K FROM P, OUTER Q WHERE P.K = Q.K",
    };
    std::mt19937 rng(46);
    const int values[] = {-1, 0, 1, 7, 100, 65535, 1 << 30};
    auto any = [&] { return values[rng() % std::size(values)]; };
    for (int round = 0; round < 30; ++round) {
        for (const char* t : {"P", "Q", "R"}) stats(t, any(), any());
        for (const char* x : {"PX", "PKY", "PNAME"}) index("P", x, any(), any(), any(), any());
        const char* sql = sqls[rng() % std::size(sqls)];
        ASSERT_EQ(plan(sql), 0) << sql << text();
        EXPECT_EQ(valid(block()), "") << sql;
    }
}

}  // namespace
