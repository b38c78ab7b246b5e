// Plans from SQL text: statements are parsed, built, bound against the
// fixture catalog, transformed to ON and optimised; the plans are checked
// by their structure (access path, key slots, join order and method,
// orders, cells) over statistics written into the catalog's descriptors.
#include "sql/opt/optplanfx_test.h"

namespace {

TEST_F(OptPlanTest, AccessPathsAndKeySlots) {
    ASSERT_EQ(plan("SELECT K FROM P WHERE X = 5"), 0) << text();
    on_t* on = block();
    ASSERT_NE(on, nullptr);
    pl_t* p = on->pPlan;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->scTyp, PL_SC_INDEX);
    EXPECT_EQ(p->IND, indexNo("P", "PX"));
    EXPECT_EQ(p->nEq, 1);
    EXPECT_EQ(p->nFac, 1);
    EXPECT_EQ(p->ixCol[1], factorOf(on, q_EQL, 5));
    // sel 1/1000: 10 rows; probe trunc(50 * 0.001 + 1 + 2) = 3; clustering
    // 5000 stays 5000 (z = 525); data pages: k = 5, c = 0.5, buffered reads
    // 10 * (1 - 0.5 / 7.5) = 9.33, truncated after + 0.5 to 9.
    EXPECT_FLOAT_EQ(p->nRows, 10.0f);
    EXPECT_FLOAT_EQ(p->cs2, 12.0f);
    EXPECT_FLOAT_EQ(p->cs3, 0.525f);
    EXPECT_EQ(p->ixPages, 3);
    EXPECT_EQ(on->faArr[1].faTyp, FA_EQUI_EXP);
    EXPECT_FLOAT_EQ(on->faArr[1].lSel, 0.001f);

    // No index on Y: the table scan, its rows cut by the filter.
    ASSERT_EQ(plan("SELECT NAME FROM P WHERE Y = 5"), 0) << text();
    p = block()->pPlan;
    EXPECT_EQ(p->scTyp, PL_SC_TABLE);
    EXPECT_FLOAT_EQ(p->cs2, 500.0f + static_cast<float>(plReserve3(desc("P"))));   // NUM_PAGE + RESERVE3
    EXPECT_FLOAT_EQ(p->nRows, 100.0f);
    EXPECT_EQ(bsCount(p->faSet), 1);

    // Two-sided range on the first key column.
    ASSERT_EQ(plan("SELECT K FROM P WHERE X >= 5 AND X < 9"), 0) << text();
    on = block();
    p = on->pPlan;
    EXPECT_EQ(p->IND, indexNo("P", "PX"));
    EXPECT_EQ(p->nEq, 0);
    EXPECT_EQ(p->nFac, 2);
    EXPECT_EQ(p->ixCol[1], factorOf(on, q_GEQ, 5));
    EXPECT_EQ(p->ixCol[2], factorOf(on, q_LES, 9));

    // Equality then a lower bound on the key (K, Y).
    ASSERT_EQ(plan("SELECT NAME FROM P WHERE K = 3 AND Y > 2"), 0) << text();
    on = block();
    p = on->pPlan;
    EXPECT_EQ(p->IND, indexNo("P", "PKY"));
    EXPECT_EQ(p->nEq, 1);
    EXPECT_EQ(p->nFac, 2);

    // An IN list binds the key slot.
    ASSERT_EQ(plan("SELECT K FROM P WHERE X IN (1, 2, 3)"), 0) << text();
    on = block();
    p = on->pPlan;
    EXPECT_EQ(on->faArr[1].faTyp, FA_INLIST);
    EXPECT_NEAR(on->faArr[1].lSel, 0.003f, 1e-6);
    EXPECT_EQ(p->IND, indexNo("P", "PX"));
    EXPECT_EQ(p->nFac, 1);
}

TEST_F(OptPlanTest, FactorKinds) {
    struct C {
        const char* where;
        int type;
    } const cases[] = {
        {"P.X = Q.Z", FA_EQUI_JOIN}, {"P.X < Q.Z", FA_RANGE_JOIN}, {"P.X = 5", FA_EQUI_EXP},
        {"P.X > 5", FA_RANGE_EXP},   {"P.X = P.Y", FA_LEFT_COL},   {"P.X = Q.Z + 1", FA_LEFT_COL},
        {"P.X <> 5", FA_LEFT_COL},   {"P.X IN (1, 2)", FA_INLIST}, {"P.K = 1.5", FA_LEFT_COL},
        {"P.NAME LIKE 'a%'", FA_OTHER}, {"P.X = 1 OR P.Y = 2", FA_OTHER},
        {"EXISTS (SELECT * FROM R)", FA_SUBQUERY},
        {"P.X = (SELECT MAX(W) FROM R)", FA_SUBQUERY},
    };
    for (const C& c : cases) {
        ASSERT_EQ(plan(std::string("SELECT P.K FROM P, Q WHERE ") + c.where), 0) << c.where << text();
        on_t* on = block();
        ASSERT_NE(on, nullptr);
        int f = 1;
        while (f < on->nFac && on->faArr[f].likeMark == 2) ++f;
        EXPECT_EQ(on->faArr[f].faTyp, c.type) << c.where;
    }
    ASSERT_EQ(plan("SELECT P.K FROM P, Q WHERE P.X = Q.Z"), 0);
    const fa_t& f = block()->faArr[1];
    EXPECT_EQ(bsCount(f.fasSrc), 2);
    ASSERT_EQ(plan("SELECT K FROM P WHERE EXISTS (SELECT * FROM R)"), 0);
    EXPECT_TRUE(bsTest(block()->faArr[1].fasSrc, 1));
    ASSERT_EQ(plan("SELECT P.K FROM P, Q WHERE P.X = Q.Z + 1"), 0);
    EXPECT_TRUE(bsTest(block()->faArr[1].rsSrc, 2));
}

TEST_F(OptPlanTest, JoinMethodsAndGroups) {
    for (int sw : {0, 1, 2}) {
        SwitchGuard g(&JoinMethodSwitch, sw);
        ASSERT_EQ(plan("SELECT P.K FROM P, Q WHERE P.K = Q.K"), 0) << text();
        pl_t* p = block()->pPlan;
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->pType, PL_JOIN);
        EXPECT_EQ(p->nJoin, 2);
        if (sw == 1) {
            EXPECT_EQ(p->joTyp, PL_NESTED_LOOP);
        }
        if (sw == 2) {
            EXPECT_EQ(p->joTyp, PL_SORT_MERGE);
            EXPECT_EQ(bsCount(p->mjSet), 1);
            // The merge join's order is its own: no input's descriptor is
            // part of its chain.
            for (const OrderDesc* o = p->oOrd; o != nullptr; o = o->next) {
                EXPECT_NE(o, p->pjArr[0]->oOrd);
                EXPECT_NE(o, p->pjArr[1]->oOrd);
            }
            EXPECT_EQ(p->pjArr[0]->oOrd == nullptr || p->pjArr[0]->oOrd->next == nullptr, true);
        }
        EXPECT_TRUE(std::isfinite(p->cs1 + p->cs2 + p->cs3));
    }
    // Two groups: {P, Q} and {R}, the larger first, combined by a nested loop.
    ASSERT_EQ(plan("SELECT P.K FROM P, Q, R WHERE P.K = Q.K"), 0) << text();
    on_t* on = block();
    EXPECT_EQ(on->nEjGroup, 2);
    pl_t* p = on->pPlan;
    ASSERT_EQ(p->pType, PL_JOIN);
    EXPECT_EQ(p->nJoin, 2);
    ASSERT_NE(p->pjArr[0], nullptr);
    EXPECT_EQ(bsCount(p->pjArr[0]->srcSet), 2);
    EXPECT_TRUE(bsTest(p->pjArr[1]->srcSet, 3));
    // Three single groups keep source order.
    ASSERT_EQ(plan("SELECT P.K FROM P, Q, R"), 0) << text();
    on = block();
    EXPECT_EQ(on->nEjGroup, 3);
    EXPECT_TRUE(bsTest(on->pPlan->pjArr[0]->srcSet, 1));
    EXPECT_TRUE(bsTest(on->pPlan->pjArr[2]->srcSet, 3));
    // Singles P and Q with P.X = Q.Z + 1 (Left_Col on P): Q's group first.
    ASSERT_EQ(plan("SELECT P.K FROM P, Q WHERE P.X = Q.Z + 1"), 0) << text();
    on = block();
    EXPECT_TRUE(bsTest(on->pPlan->pjArr[0]->srcSet, 2));
    // With Q's rows bound, the factor is a key of P's index on X.
    EXPECT_EQ(on->pPlan->pjArr[1]->IND, indexNo("P", "PX"));
    EXPECT_EQ(on->pPlan->pjArr[1]->nEq, 1);
}

TEST_F(OptPlanTest, OrdersFromIndexes) {
    ASSERT_EQ(plan("SELECT X FROM P ORDER BY X"), 0) << text();
    on_t* sort = root();
    ASSERT_EQ(sort->onTyp, ON_SORT);
    EXPECT_EQ(sort->fgSort, 0);
    on_t* c = block();
    EXPECT_EQ(c->pPlan->scTyp, PL_SC_INDEX);
    EXPECT_EQ(c->pPlan->IND, indexNo("P", "PX"));
    EXPECT_EQ(c->pPlan->plDir, PL_ASC);
    EXPECT_EQ(c->reqOrder, nullptr);

    ASSERT_EQ(plan("SELECT X FROM P ORDER BY X DESC"), 0) << text();
    EXPECT_EQ(root()->fgSort, 0);
    EXPECT_EQ(block()->pPlan->plDir, PL_DESC);

    // No index on Y: the sort stays.
    ASSERT_EQ(plan("SELECT NAME, Y FROM P ORDER BY Y"), 0) << text();
    EXPECT_EQ(root()->fgSort, 1);
    EXPECT_EQ(block()->pPlan->scTyp, PL_SC_TABLE);

    // DISTINCT served by the index order.
    ASSERT_EQ(plan("SELECT DISTINCT X FROM P"), 0) << text();
    EXPECT_EQ(root()->fgSort, 0);
    EXPECT_EQ(block()->pPlan->IND, indexNo("P", "PX"));
}

// A full scan of an index (no key column bound, no order asked of it) reads
// every row through the index: it never replaces the table scan, also where
// the index has no statistics and costs a constant while the table scan's
// cost grows with its tablespace's extent groups.
TEST_F(OptPlanTest, AFullIndexScanNeverBeatsTheTableScan) {
    for (const int gathered : {1, 0}) {
        if (gathered == 0) {
            stats("P", -1, -1);
            for (const char* ix : {"PX", "PKY", "PNAME"}) index("P", ix, -1, -1, -1, -1);
        }
        put32(desc("P")->tsRow + PL_TSR_RESERVE3, 5000);
        for (const char* sql : {"SELECT NAME, Y FROM P ORDER BY Y", "SELECT K, X FROM P", "SELECT NAME FROM P WHERE Y = 5"}) {
            ASSERT_EQ(plan(sql), 0) << sql << text();
            EXPECT_EQ(block()->pPlan->scTyp, PL_SC_TABLE) << sql << ", statistics " << gathered;
        }
        // An index that binds its key is still taken, and so is one whose order is used.
        ASSERT_EQ(plan("SELECT NAME FROM P WHERE X = 5"), 0) << text();
        EXPECT_EQ(block()->pPlan->IND, indexNo("P", "PX"));
        ASSERT_EQ(plan("SELECT X FROM P ORDER BY X"), 0) << text();
        EXPECT_EQ(root()->fgSort, 0);
        EXPECT_EQ(block()->pPlan->IND, indexNo("P", "PX"));
    }
}

TEST_F(OptPlanTest, GroupsInCells) {
    struct C {
        int grouping, distinct, cell;
    } const cases[] = {{0, 100, 1}, {0, 1000, 0}, {1, 100, 0}, {2, 1000, 1}};
    for (const C& c : cases) {
        SwitchGuard g(&GroupingSwitch, c.grouping);
        column("P", 3, c.distinct, 0, 100);
        ASSERT_EQ(plan("SELECT Y, COUNT(*) FROM P GROUP BY Y"), 0) << text();
        on_t* on = root();
        ASSERT_TRUE(on->onTyp == ON_GROUP || on->onTyp == ON_CELL);
        EXPECT_EQ(on->onTyp == ON_CELL, c.cell == 1) << c.grouping << " " << c.distinct;
        if (c.cell == 1) {
            EXPECT_EQ(onOf(on->srArr[1])->fgSort, 0);
        }
    }
}

std::string constText(const qn_t* n) {
    const auto* k = static_cast<const qnConst*>(n);
    return std::string(reinterpret_cast<const char*>(k->value), static_cast<std::size_t>(k->tl.len));
}

TEST_F(OptPlanTest, LikeRanges) {
    struct C {
        const char* like;
        std::vector<std::string> derived;   // operator and bound of each new factor
    } const cases[] = {
        {"'abc%'", {">=abb", "<abd"}},
        {"'abc'", {"=abc"}},
        {"'%abc'", {}},
        {"'a\\%b%' ESCAPE '\\'", {">=a%a", "<a%c"}},
        {"'a\xff%'", {">=a\xfe", "<b"}},
    };
    for (const C& c : cases) {
        ASSERT_EQ(plan(std::string("SELECT K FROM P WHERE NAME LIKE ") + c.like), 0) << c.like << text();
        on_t* on = block();
        std::vector<std::string> got;
        for (int f = 1; f <= on->nFac; ++f) {
            if (on->faArr[f].likeMark != 2) continue;
            const qn_t* e = on->faArr[f].faExp;
            const char* op = e->nTyp == q_GEQ ? ">=" : e->nTyp == q_LES ? "<" : "=";
            got.push_back(op + constText(static_cast<const qnOp*>(e)->right));
        }
        EXPECT_EQ(got, c.derived) << c.like;
    }
    // A value continuing the prefix with a byte below blank sorts below the
    // blank-padded prefix; the lower bound still admits it.
    const std::string value = std::string("abc") + '\x01';
    ASSERT_EQ(plan("SELECT K FROM P WHERE NAME LIKE 'abc%'"), 0);
    on_t* on = block();
    for (int f = 1; f <= on->nFac; ++f) {
        const qn_t* e = on->faArr[f].faExp;
        if (on->faArr[f].likeMark != 2 || e->nTyp != q_GEQ) continue;
        std::string bound = constText(static_cast<const qnOp*>(e)->right);
        std::string v = value;
        const std::size_t w = 10;
        bound.resize(w, ' ');
        v.resize(w, ' ');
        EXPECT_LE(bound, v);
    }
    // The double-byte mode copies a lead byte with its trail byte, and a lead
    // byte at the end of the pattern alone.
    {
        SwitchGuard g(&PlDoubleByte, 1);
        ASSERT_EQ(plan("SELECT K FROM P WHERE NAME LIKE 'a\x81%%'"), 0) << text();
        on = block();
        int derived = 0;
        for (int f = 1; f <= on->nFac; ++f)
            if (on->faArr[f].likeMark == 2) ++derived;
        EXPECT_EQ(derived, 2);   // the lead byte takes the '%' along: the prefix goes on to the second '%'
        ASSERT_EQ(plan("SELECT K FROM P WHERE NAME LIKE 'ab\x81'"), 0) << text();
        on = block();
        ASSERT_EQ(on->nFac, 2);
        EXPECT_EQ(constText(static_cast<const qnOp*>(on->faArr[2].faExp)->right), "ab\x81");
    }
}

TEST_F(OptPlanTest, UpdateExcludesIndexesOnItsKeys) {
    // SET X: the one-column index on X is excluded (no X = constant), the
    // index (K, Y) stays usable.
    ASSERT_EQ(plan("UPDATE P SET X = 1 WHERE X > 5 AND X < 7"), 0) << text();
    const BitSet* ex = area.bi.excludedIndexes;
    ASSERT_NE(ex, nullptr);
    EXPECT_TRUE(bsTest(ex, indexNo("P", "PX") - 1));
    EXPECT_FALSE(bsTest(ex, indexNo("P", "PKY") - 1));
    pl_t* p = root()->pPlan;
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->IND, indexNo("P", "PX"));
    // The excluded number is the index's 0-based number: the neighbouring
    // index stays usable.
    ASSERT_EQ(plan("UPDATE P SET X = 1 WHERE K = 3 AND Y = 4"), 0) << text();
    EXPECT_EQ(root()->pPlan->IND, indexNo("P", "PKY"));
    // A one-column index fixed by X = constant stays usable.
    ASSERT_EQ(plan("UPDATE P SET X = X + 1 WHERE X = 7"), 0) << text();
    EXPECT_FALSE(bsTest(area.bi.excludedIndexes, indexNo("P", "PX") - 1));
    EXPECT_EQ(root()->pPlan->IND, indexNo("P", "PX"));
    // SET K: the two-column index is excluded.
    ASSERT_EQ(plan("UPDATE P SET K = 1 WHERE K = 3 AND Y = 4"), 0) << text();
    EXPECT_TRUE(bsTest(area.bi.excludedIndexes, indexNo("P", "PKY") - 1));
    EXPECT_NE(root()->pPlan->IND, indexNo("P", "PKY"));
}

TEST_F(OptPlanTest, EveryBlockHasAPlan) {
    const char* const sqls[] = {
        "SELECT K FROM P WHERE X IN (SELECT K FROM Q WHERE Z > 3)",
        "SELECT K FROM P WHERE EXISTS (SELECT * FROM Q WHERE Q.K = P.K)",
        "SELECT A FROM T UNION SELECT A FROM U ORDER BY 1",
        "SELECT COUNT(DISTINCT X), SUM(Y) FROM P",
        "SELECT * FROM V, U WHERE V.A = U.A",
        "SELECT X, COUNT(*) FROM P GROUP BY X HAVING COUNT(*) > (SELECT COUNT(*) FROM R)",
        "DELETE FROM P WHERE X = 1",
    };
    for (const char* sql : sqls) {
        ASSERT_EQ(plan(sql), 0) << sql << text();
        std::vector<on_t*> todo{root()};
        int blocks = 0;
        while (!todo.empty()) {
            on_t* on = todo.back();
            todo.pop_back();
            ++blocks;
            EXPECT_NE(on->pPlan, nullptr) << sql << " block " << on->onTyp;
            for (int i = 1; i <= on->nSrc; ++i)
                if (on_t* s = onOf(on->srArr[i])) todo.push_back(s);
        }
        EXPECT_GT(blocks, 0);
    }
}

TEST_F(OptPlanTest, RandomStatementsOverRandomStatistics) {
    const char* const sqls[] = {
        "SELECT K FROM P WHERE X = 5 AND Y > 3",
        "SELECT P.K FROM P, Q, R WHERE P.K = Q.K AND Q.Z = R.K AND P.X < 9",
        "SELECT X FROM P ORDER BY X DESC",
        "SELECT DISTINCT X, K FROM P WHERE K IN (1, 2, 3)",
        "SELECT Y, COUNT(*) FROM P GROUP BY Y",
        "SELECT K FROM P WHERE NAME LIKE 'ab%' AND X >= 1 AND X < 100",
        "SELECT P.K FROM P, Q WHERE P.K = Q.K AND P.X = Q.Z ORDER BY P.K",
        "UPDATE P SET Y = 2 WHERE K = 1",
    };
    std::mt19937 rng(25);
    const int values[] = {-1, 0, 1, 2, 7, 100, 65535, 1 << 30, 0x7fffffff, -2147483647};
    auto any = [&] { return values[rng() % std::size(values)]; };
    for (int round = 0; round < 60; ++round) {
        for (const char* t : {"P", "Q", "R"}) stats(t, any(), any());
        for (int c = 1; c <= 3; ++c) column("P", c, any(), any(), any());
        for (const char* x : {"PX", "PKY", "PNAME"}) index("P", x, any(), any(), any(), any());
        const char* sql = sqls[rng() % std::size(sqls)];
        SwitchGuard j(&JoinMethodSwitch, static_cast<int>(rng() % 3));
        SwitchGuard g(&GroupingSwitch, static_cast<int>(rng() % 3));
        ASSERT_EQ(plan(sql), 0) << sql << text();
        pl_t* p = root()->pPlan;
        ASSERT_NE(p, nullptr) << sql;
        EXPECT_FALSE(std::isnan(p->cs1 + p->cs2 + p->cs3)) << sql;
    }
}

}  // namespace

namespace {

TEST_F(OptPlanTest, OuterJoinsAndTheCandidateCap) {
    ASSERT_EQ(plan("SELECT P.K FROM P, OUTER Q WHERE P.K = Q.K"), 0) << text();
    on_t* on = block();
    ASSERT_NE(on->pPlan, nullptr);
    EXPECT_EQ(on->pPlan->fgOJ, 1);
    EXPECT_EQ(on->pPlan->nJoin, 2);
    EXPECT_EQ(plan("SELECT P.K FROM P, OUTER Q WHERE P.K = Q.K OR P.X = 1"), ERR_OJ_LACK_FACT) << text();
    // Six sources in a cycle: every order whose every prefix is connected
    // is joined step by step, a prefix once for all orders that share it (6
    // starts, each prefix grown at its two ends, the last source forced).
    ASSERT_EQ(plan("SELECT A.K FROM P A, P B, P C, P D, P E, P F WHERE A.K = B.K AND B.K = C.K AND C.K = D.K AND "
                   "D.K = E.K AND E.K = F.K AND F.K = A.K"),
              0)
        << text();
    on = block();
    EXPECT_EQ(on->searchCount, 12 + 24 + 48 + 96 + 96);
    ASSERT_NE(on->pPlan, nullptr);
    EXPECT_EQ(bsCount(on->pPlan->srcSet), 6);
}

TEST_F(OptPlanTest, OrderNamingANestedBlockLeavesThePlanInPlace) {
    view("ALICE", "VGP", "SELECT Y, COUNT(*) FROM P GROUP BY Y", {{"Y", SDT_INT, 4}, {"N", SDT_INT, 4}});
    ASSERT_EQ(commit(), 0);
    // Nested loops only: the join then delivers no order and the sort asks
    // the join for one that starts with the nested block.
    SwitchGuard g(&JoinMethodSwitch, 1);
    ASSERT_EQ(plan("SELECT VGP.Y, Q.Z FROM VGP, Q WHERE VGP.Y = Q.K ORDER BY VGP.Y"), 0) << text();
    on_t* sort = root();
    ASSERT_EQ(sort->onTyp, ON_SORT);
    EXPECT_EQ(sort->fgSort, 1);
    on_t* join = block();
    ASSERT_NE(join->pPlan, nullptr);
    EXPECT_EQ(join->pOrdPl, nullptr);
    EXPECT_EQ(join->reqOrder, nullptr);
    EXPECT_EQ(bsCount(join->pPlan->srcSet), 2);
}

}  // namespace

namespace {

TEST_F(OptPlanTest, FilterBlocksCarryTheirInputsAndTheLastSubquery) {
    ASSERT_EQ(plan("SELECT K FROM P WHERE X = 5 AND EXISTS (SELECT * FROM Q WHERE Z = 1)"), 0) << text();
    on_t* scan = block();
    qn_t* exists = nullptr;
    for (int f = 1; f <= scan->nFac; ++f)
        if (scan->faArr[f].faExp->nTyp == q_EXISTS) exists = scan->faArr[f].faExp;
    ASSERT_NE(exists, nullptr);
    const on_t* sub = onOf(static_cast<qnSubq*>(static_cast<qnUnary*>(exists)->operand)->query);
    ASSERT_NE(sub, nullptr);
    // A FILTER over the block twice, its predicate the EXISTS.
    qnPair cond{};
    cond.nTyp = q_FILTER;
    cond.a = exists;
    qn_t* slots[ON_SOURCE_SLOTS] = {};
    slots[1] = scan;
    slots[2] = scan;
    on_t filter{};
    filter.nTyp = q_ON;
    filter.onTyp = ON_FILTER;
    filter.qn = &cond;
    filter.nSrc = 2;
    filter.srArr = slots;
    PlanContext cx{};
    cx.src = static_cast<SourceEntry*>(plMem(&stmt, PL_SOURCE_AREA));
    optNode(&stmt, &cx, &filter);
    const pl_t* p = filter.pPlan;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pType, PL_TEMP);
    const pl_t* s = scan->pPlan;
    const pl_t* q = sub->pPlan;
    ASSERT_NE(q, nullptr);
    EXPECT_FLOAT_EQ(p->cs2, s->cs2 + s->cs2 + q->cs2);
    EXPECT_FLOAT_EQ(p->nRows, s->nRows + s->nRows + q->nRows);
}

}  // namespace

namespace {

TEST_F(OptPlanTest, IndexWithAKeyCountOutOfRangeIsNotUsed) {
    TableDesc* d = desc("P");
    IndexDesc* x = &d->indexes[indexNo("P", "PX") - 1];
    for (std::int16_t bad : {std::int16_t{17}, std::int16_t{0}, std::int16_t{-1}}) {
        std::memcpy(x->row + PL_IXR_NUM_COL, &bad, 2);
        ASSERT_EQ(plan("SELECT K FROM P WHERE X = 5"), 0) << text();
        EXPECT_NE(block()->pPlan->IND, indexNo("P", "PX")) << bad;
        ASSERT_EQ(plan("SELECT X FROM P ORDER BY X"), 0) << text();
        EXPECT_EQ(root()->fgSort, 1) << bad;
    }
}

TEST_F(OptPlanTest, TraceShowsTheEquiJoinGroups) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    session.traceOptions = 1 << 6;
    EXPECT_EQ(plan("SELECT P.K FROM P, Q, R WHERE P.K = Q.K", f), 0);
    session.traceOptions = 0;
    std::fclose(f);
    const std::string text(buf, size);
    std::free(buf);
    EXPECT_NE(text.find("*** number of EJ group is 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("in optMain\n"), std::string::npos);
}

TEST_F(OptPlanTest, TraceValueTwoStopsTheStatement) {
    session.traceOptions = 2 << 6;
    EXPECT_EQ(plan("SELECT K FROM P WHERE X = 5"), ERR_ABORT_SQL_CMD);
    session.traceOptions = 0;
    EXPECT_EQ(plan("SELECT K FROM P WHERE X = 5"), 0);
}

}  // namespace

// The bounded join search against every left-deep order on 2 to 6 sources:
// chains, stars and a cycle over tables of different sizes, with and
// without a restriction, under each join method switch. The search must
// find a plan as cheap as the cheapest order.
TEST_F(OptPlanTest, JoinSearchMatchesEveryOrderOnSmallJoins) {
    const char* const tables[] = {"P", "Q", "R", "Q", "P", "R"};
    const char* const aliases[] = {"A", "B", "C", "D", "E", "F"};
    auto statement = [&](int n, int shape, bool restrict) {
        std::string sql = "SELECT A.K FROM ";
        for (int i = 0; i < n; ++i) sql += std::string(i ? ", " : "") + tables[i] + " " + aliases[i];
        sql += " WHERE ";
        for (int i = 1; i < n; ++i) {
            const char* a = shape == 1 ? "A" : aliases[i - 1];
            // A P source joins on X in the chain, so some joins can use PX.
            const char* col = shape == 0 && tables[i] == std::string("P") ? "X" : "K";
            sql += std::string(i > 1 ? " AND " : "") + a + ".K = " + aliases[i] + "." + col;
        }
        if (shape == 2 && n > 2) sql += std::string(" AND ") + aliases[n - 1] + ".K = A.K";
        if (restrict) sql += " AND B.K < 20";
        return sql;
    };
    int compared = 0;
    for (int sw : {0, 1, 2}) {
        SwitchGuard g(&JoinMethodSwitch, sw);
        for (int n = 2; n <= 6; ++n)
            for (int shape = 0; shape <= 2; ++shape)
                for (bool restrict : {false, true}) {
                    const std::string sql = statement(n, shape, restrict);
                    float cost[2] = {0, 0};
                    for (int exhaustive : {0, 1}) {
                        SwitchGuard e(&PlExhaustiveJoin, exhaustive);
                        ASSERT_EQ(plan(sql), 0) << sql << text();
                        const pl_t* p = block()->pPlan;
                        ASSERT_NE(p, nullptr) << sql;
                        ASSERT_EQ(bsCount(p->srcSet), n) << sql;
                        cost[exhaustive] = p->cs1 + p->cs2 + p->cs3;
                    }
                    EXPECT_LE(cost[0], cost[1] + 0.01f + 1e-5f * cost[1]) << sql << " switch " << sw;
                    ++compared;
                }
    }
    EXPECT_EQ(compared, 3 * 5 * 3 * 2);
}

// Joins of 12 and of 31 sources (the most a statement names) in a chain, a
// star and a shuffled chain are planned whole by either planner, the classic
// one with a number of candidate joins bounded by a polynomial in the
// sources, not by their orders.
TEST_F(OptPlanTest, ManySourcesArePlannedWithinABoundedSearch) {
    const char* const tables[] = {"P", "Q", "R"};
    std::mt19937 rng(59);
    for (int planner : {0, 1})   // the classic planner and the alternative one
        for (int n : {12, 31}) {
            SwitchGuard g(&PlannerSwitch, planner);
            std::vector<int> order(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i + 1;
            std::vector<int> shuffled = order;
            std::shuffle(shuffled.begin(), shuffled.end(), rng);
            for (int shape = 0; shape <= 2; ++shape) {
                const std::vector<int>& from = shape == 2 ? shuffled : order;
                std::string sql = "SELECT S1.K FROM ";
                for (int i = 0; i < n; ++i)
                    sql += std::string(i ? ", " : "") + tables[from[static_cast<std::size_t>(i)] % 3] + " S" +
                           std::to_string(from[static_cast<std::size_t>(i)]);
                sql += " WHERE ";
                for (int i = 1; i < n; ++i) {
                    const int a = shape == 1 ? 1 : from[static_cast<std::size_t>(i - 1)];
                    const int b = from[static_cast<std::size_t>(i)];
                    sql += std::string(i > 1 ? " AND " : "") + "S" + std::to_string(a) + ".K = S" +
                           std::to_string(b) + ".K";
                }
                ASSERT_EQ(plan(sql), 0) << sql << text();
                const on_t* on = block();
                ASSERT_NE(on->pPlan, nullptr) << sql;
                EXPECT_EQ(bsCount(on->pPlan->srcSet), n) << sql;
                EXPECT_LE(on->searchCount, 2 * 16384) << sql;
            }
        }
}

// A comparison with an expression over a column of the scanned source is no
// key of its index, whatever operator the expression is (a unary plus too):
// the value is unknown until the row is read.
TEST_F(OptPlanTest, ExpressionsOverTheSourcesOwnColumnsAreNoKeys) {
    for (const char* q : {"SELECT P.K FROM P WHERE P.X = + P.Y", "SELECT P.K FROM P WHERE P.X = + P.X",
                          "SELECT P.K FROM P WHERE P.X = P.Y + 0", "SELECT P.K FROM P WHERE P.X = - P.Y"}) {
        ASSERT_EQ(plan(q), 0) << q << text();
        const on_t* on = block();
        ASSERT_EQ(on->nFac, 1) << q;
        EXPECT_TRUE(bsTest(on->faArr[1].rsSrc, 1)) << q;
        EXPECT_EQ(on->pPlan->nFac, 0) << q;
    }
}
