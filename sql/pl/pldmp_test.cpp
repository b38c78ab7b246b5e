// The plan text and the planner's plan-tree dump over real statements of
// the planner fixture's catalog.
#include "sql/pl/pldmp.h"

#include <gtest/gtest.h>

#include <string>

#include "sql/npl/pldump.h"
#include "sql/opt/optplanfx_test.h"
#include "ut/src/uttrace.h"

namespace {

// The sink context is the std::string handed to utSetTraceSink; pieces are appended by length, so
// a piece need not end in a null.
void collect(const char* text, std::size_t len, void* ctx) { static_cast<std::string*>(ctx)->append(text, len); }

class PlanText : public OptPlanTest {
protected:
    // The option is on only while this one statement is planned, so later plan() calls in the same
    // test leave no text. A missing text comes back as an empty string.
    std::string text(const std::string& sql) {
        planOption = 1;
        EXPECT_EQ(plan(sql), 0) << sql;
        planOption = 0;
        return stmt.planText != nullptr ? stmt.planText : "";
    }
    // The planner's dump of the block's plan, level 0, number 1.
    std::string planDump() {
        std::string out;
        utSetTraceSink(collect, &out);
        // A raise must not skip the reset below: the sink would go on pointing at the local string
        // after this method returned.
        try {
            plDumpPlan(&stmt, block(), block()->faArr, block()->pPlan, 0, 1);
        } catch (const SvRaise& r) {
            ADD_FAILURE() << r.code;
        }
        utSetTraceSink(nullptr, nullptr);
        return out;
    }
};

const char* const kQScan =
    "Method     : Scan\n"
    "Table Name : Q\n"
    "Type       : Table Scan\n"
    "Order      : <none>\n"
    "Factors    : <none>\n"
    "I/O Cost   : 0.0\n"
    "CPU Cost   : 51.0\n"
    "Sub Cost   : 25.3\n"
    "Result Rows: 1000.0\n";

TEST_F(PlanText, OneTableAndASecondCallAppends) {
    const std::string one = std::string("\n{ON Block 0}\nON Type     : SCAN\n\n[PL Block 0]\n") + kQScan;
    EXPECT_EQ(text("SELECT K FROM Q"), one);
    // Block numbers start again at 0 on each call, so the appended copy equals the first one
    // exactly.
    plDumpBlocks(&stmt, root());
    EXPECT_EQ(std::string(stmt.planText), one + one);
    // Without the option the statement keeps no text.
    stmt.planText = nullptr;
    EXPECT_EQ(plan("SELECT K FROM Q"), 0);
    EXPECT_EQ(stmt.planText, nullptr);
}

TEST_F(PlanText, JoinInputsSubQueriesAndIndexes) {
    std::string t = text("SELECT Q.K FROM Q, R WHERE Q.K = R.K AND R.W > 5");
    // Factor numbers do not follow the WHERE clause: R.W > 5 is written second but is factor 1,
    // and the join condition is factor 2.
    EXPECT_NE(t.find("Method     : Join\nType       : Merge Join\nFactors    : (2) Q.K = R.K\n"), std::string::npos) << t;
    const auto subs = t.find("Sub Block 1: [PL Block 1]\nSub Block 2: [PL Block 2]\n\n[PL Block 1]\n");
    EXPECT_NE(subs, std::string::npos) << t;
    EXPECT_LT(subs, t.find("\n[PL Block 2]\n")) << t;
    EXPECT_NE(t.find("Table Name : R\nType       : Table Scan\nOrder      : <none>\nFactors    : (1) R.W > 5\n"),
              std::string::npos) << t;

    t = text("SELECT K FROM Q WHERE Z = (SELECT MAX(W) FROM R)");
    // The factor refers to the subquery by block number only; the subquery's own plan is printed
    // later, as ON block 1.
    const auto ref = t.find("Factors    : (1) {ON Block 1}, Q.Z = Operation\n");
    EXPECT_NE(ref, std::string::npos) << t;
    EXPECT_LT(ref, t.find("\n{ON Block 1}\nON Type     : GROUP\n")) << t;

    t = text("SELECT K FROM P WHERE X = 4 AND K > 3 AND NAME = 'AB'");
    EXPECT_NE(t.find("Scan Type  : Index Scan on PNAME(NAME)\nOrder      : ASC\nIndex EQFA#: 1\nIndex FA#  : 1\n"
                     "Index FACOL: 1\n"),
              std::string::npos) << t;
    // The list opens with factor 2, and a further factor goes on a continuation line with an empty
    // label.
    EXPECT_NE(t.find("Factors    : (2) P.K > 3\n           : (3) P.X = 4\n"), std::string::npos) << t;
}

TEST_F(PlanText, RefusedPiecesAndBlocks) {
    ASSERT_EQ(plan("SELECT K FROM Q"), 0);
    PlanTextBuilder b{};
    b.stmt = &stmt;
    // 1024 characters, one too many for a piece; skipping the first leaves 1023, the longest piece
    // accepted.
    const std::string big(PL_TEXT_CHUNK, 'x');
    int code = 0;
    try {
        EXPECT_EQ(plPrintf(&b, "%s", big.c_str() + 1), PL_TEXT_CHUNK - 1);
        plPrintf(&b, "%s", big.c_str());
    } catch (const SvRaise& r) {
        code = r.code;
    }
    EXPECT_EQ(code, ERR_SQL_INTERNAL);
    // The refused piece adds nothing to the total, which stays at 1023.
    EXPECT_EQ(b.total, PL_TEXT_CHUNK - 1);
    // Cleared so that the second check cannot pass on the code of the first raise.
    code = 0;
    try {
        // Numbers run from 0 to 31, and the same block may be pushed repeatedly; the 33rd push
        // raises and leaves the count at 32.
        for (int i = 0; i < PL_TEXT_PENDING; ++i) EXPECT_EQ(plPushBlock(&b, root()), i);
        plPushBlock(&b, root());
    } catch (const SvRaise& r) {
        code = r.code;
    }
    EXPECT_EQ(code, ERR_SQL_INTERNAL);
    EXPECT_EQ(b.nPending, PL_TEXT_PENDING);
}

TEST_F(PlanText, PlannerDumpOfANestedJoin) {
    // With the switch at 1, joinStep takes the nested loop whenever it could build one, whatever
    // the merge join costs.
    SwitchGuard nested(&JoinMethodSwitch, 1);
    stats("R", 0, 0);
    ASSERT_EQ(plan("SELECT Q.K FROM Q, R WHERE Q.K = R.K"), 0);
    const std::string out = planDump();
    const auto n1 = out.find("lev = 0,  num = 1\nNESTED JOIN\n");
    const auto n2 = out.find("lev = 1,  num = 2\n");
    const auto n3 = out.find("lev = 1,  num = 3\n");
    EXPECT_NE(n1, std::string::npos) << out;
    EXPECT_LT(n1, n2) << out;
    EXPECT_LT(n2, n3) << out;
    // npos is the largest value, so this check and the two orderings above together prove that all
    // three headings were found.
    EXPECT_NE(n3, std::string::npos) << out;
    EXPECT_NE(out.find("TABLE SCAN, source = R, nRows = 1000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("TABLE SCAN, source = Q, nRows = 1000\n"), std::string::npos) << out;
    // The scans keep no factors of their own: nothing between the label and the line end.
    EXPECT_NE(out.find("\nfaSet \nsrcSet = "), std::string::npos) << out;
    // joinStep gives the join each factor that uses the source just joined and lies within the
    // joined set, so the equi-join condition shows up here.
    EXPECT_NE(out.find("faSet Q.K = R.K\n"), std::string::npos) << out;
}

}  // namespace
