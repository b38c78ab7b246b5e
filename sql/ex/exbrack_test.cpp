// The statement bracket through the engine: the nesting depth after a
// statement that succeeds and one that fails at any step, the marks only
// the outermost level sets, and a statement that fails on its own check
// after writing rows leaving none of them.
#include "sql/ex/exbrack.h"

#include <gtest/gtest.h>

#include "sql/ex/exfx_test.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kOwnCheck = 6564;   // a check of the SQL engine's own, after the rows went in

class ExBracket : public ExDb {
protected:
    bool hasSynonym(const char* name) { return probe(SCA_SYSSYNONYM, std::string("#1 == '") + name + "'"); }
};

TEST_F(ExBracket, TheDepthIsTheSameAfterEveryPath) {
    const std::uint16_t before = rb().putDepth;
    for (int failAt = 0; failAt <= 3; ++failAt) {
        ExStmtBracket outer(st);
        EXPECT_EQ(rb().putDepth, before + 1);
        EXPECT_EQ(rb().stmtFlags & RB_BRACKET_BEGIN, RB_BRACKET_BEGIN);
        int rc = failAt == 1 ? kOwnCheck : 0;
        {
            ExStmtBracket inner(st);
            EXPECT_EQ(rb().putDepth, before + 2);
            if (rc == 0) addSynonym(("S" + std::to_string(failAt)).c_str(), "SYSTEM", "T", "SYSTEM");
            if (rc == 0 && failAt == 2) rc = kOwnCheck;
            if (failAt != 3) rc = inner.close(rc);
            // failAt 3: the inner level is left without close, as an error that unwinds leaves it.
        }
        EXPECT_EQ(rb().putDepth, before + 1);
        EXPECT_EQ(outer.close(rc), rc);
        EXPECT_EQ(rb().putDepth, before);
    }
    EXPECT_TRUE(hasSynonym("S0"));
    EXPECT_FALSE(hasSynonym("S2"));
}

TEST_F(ExBracket, ALevelWithoutRequestsLeavesNoMarks) {
    {
        ExStmtBracket b(st);
        EXPECT_EQ(b.close(kOwnCheck), kOwnCheck);
    }
    EXPECT_EQ(rb().stmtFlags, 0);
    {
        ExStmtBracket b(st, false);   // connection option 1406
        EXPECT_EQ(rb().stmtFlags, 0);
        addSynonym("N1", "SYSTEM", "T", "SYSTEM");
        EXPECT_EQ(b.close(0), 0);
    }
    EXPECT_EQ(rb().stmtFlags, 0);
    EXPECT_EQ(rb().putDepth, 0);
}

TEST_F(ExBracket, AFailureOnTheStatementsOwnCheckLeavesNoRow) {
    {
        ExStmtBracket b(st);
        addSynonym("A1", "SYSTEM", "T", "SYSTEM");
        addSynonym("A2", "SYSTEM", "T", "SYSTEM");
        EXPECT_EQ(b.close(kOwnCheck), kOwnCheck);
        EXPECT_EQ(rb().stmtFlags & RB_BRACKET_END, RB_BRACKET_END);
    }
    EXPECT_FALSE(hasSynonym("A1"));
    EXPECT_FALSE(hasSynonym("A2"));
    {
        ExStmtBracket b(st);
        addSynonym("B1", "SYSTEM", "T", "SYSTEM");
        EXPECT_EQ(b.close(0), 0);
    }
    EXPECT_TRUE(hasSynonym("B1"));
    // The engine's own failing request has already gone back: the answer is
    // its code, not a second roll-back's.
    {
        ExStmtBracket b(st);
        addSynonym("C1", "SYSTEM", "T", "SYSTEM");
        const int rc = scaInsertSysRow(s, SCA_SYSSYNONYM, nullptr, nullptr);
        ASSERT_GT(rc, 99);
        EXPECT_EQ(rb().status, rc);   // refused by the engine itself
        EXPECT_EQ(b.close(rc), rc);
    }
    EXPECT_FALSE(hasSynonym("C1"));
    EXPECT_TRUE(hasSynonym("B1"));
}

// The same through the driver: a node whose open writes rows and then fails.
int writeThenFail(SCMD* stmt, ex_t*) {
    ExStmtBracket b(stmt);
    SDCB* s = stmt->session;
    const SysCatRow& t = *scaSysRow(s, SCA_SYSSYNONYM);
    std::vector<unsigned char> row(static_cast<std::size_t>(t.rowLen), 0);
    scaPutText(row.data(), t, 1, "D1");
    scaPutText(row.data(), t, 2, "SYSTEM");
    scaPutText(row.data(), t, 3, "T");
    scaPutText(row.data(), t, 4, "SYSTEM");
    OID at{};
    const int rc = scaInsertSysRow(s, SCA_SYSSYNONYM, &at, row.data());
    return b.close(rc != 0 ? rc : kOwnCheck);
}
void checkpointNode(SCMD*, pn_t*, ex_t** root, const char*, std::int32_t) {
    static ex_t node{EX_CHKP};
    *root = &node;
}

TEST_F(ExBracket, AStatementFailingAfterItsRowsLeavesNoneThroughTheDriver) {
    cgSetGenerator(EX_CHKP, checkpointNode);
    exSetHandlers(EX_CHKP, ExHandlers{writeThenFail, nullptr, nullptr, nullptr});
    ASSERT_EQ(prepare("CHECKPOINT"), 0);
    EXPECT_EQ(execute(), kOwnCheck);
    EXPECT_EQ(rb().putDepth, 0);
    EXPECT_FALSE(hasSynonym("D1"));
    cgSetGenerator(EX_CHKP, nullptr);
    exSetHandlers(EX_CHKP, ExHandlers{});
}

}  // namespace
