// Function calls against the session's registry and the CHECK expressions
// of domains and tables, bound on their own.
#include <gtest/gtest.h>

#include "sql/bi/bibindfx_test.h"
#include "sql/sca/scacache.h"

namespace {

// Fixture that registers a small set of functions and offers two ways to bind a bare condition.
// domainCheck and tableCheck both take the WHERE slot of a throwaway query, hand it to the binder
// on its own, and report either the code raised or 0 with the bound root left in checked.
class Func : public BindTest {
protected:
    void SetUp() override {
        BindTest::SetUp();
        function("ONE", " 0    4  0  0 ", {" 0    4  0  0 "});
        function("NAMEOF", " 3   20  0  0 ", {" 3    0  0  0 ", " 2   10  0  0 "});
        // An empty parameter list makes TODAY callable with no arguments, which the q_FUNCREF test
        // below relies on.
        function("TODAY", " 8    4  0  0 ", {});
        function("AT", " 8    4  0  0 ", {" 8    4  0  0 "});
        function("CLOCK", "12    4  0  0 ", {"12    4  0  0 "});
        // A fatal assertion in SetUp keeps the test body from running, so a failed registration
        // shows up here and not as an unknown function later.
        ASSERT_EQ(lastRegister, 0);
    }
    // The WHERE condition of a query, built but not bound.
    qn_t** condition(const std::string& cond) {
        EXPECT_EQ(build("SELECT A FROM T WHERE " + cond), 0) << cond << " " << text();
        auto* p = static_cast<qnList*>(tree);
        // The address of the slot is returned, not the node, because the binder may put a
        // different node in its place.
        return &static_cast<qnPair*>(p->link)->a;
    }
    int domainCheck(const std::string& cond, int type = SDT_INT, int len = 4) {
        qn_t** slot = condition(cond);
        try {
            biBindDomainCheck(&stmt, slot, type, len, 0, 0);
        } catch (const SvRaise& r) {
            return r.code;
        }
        // Read after binding and not before: an IN list, for one, comes back as a q_OR in the same
        // slot. A raised code leaves checked as it was.
        checked = *slot;
        return 0;
    }
    int tableCheck(const std::string& cond) {
        TableDesc* t = nullptr;
        EXPECT_EQ(tdcGet(&session, "ALICE", "MEDIA", &t), 0);
        qn_t** slot = condition(cond);
        try {
            // The first descriptor column is the OID, so the array starts one further on and the
            // count drops by one. That keeps numbering 1-based after the OID: TITLE comes out as
            // column 2.
            biBindTableCheck(&stmt, slot, reinterpret_cast<const unsigned char*>(t->cols + 1), scaDescNumCol(t) - 1);
        } catch (const SvRaise& r) {
            return r.code;
        }
        checked = *slot;
        return 0;
    }
    qn_t* checked = nullptr;
};

TEST_F(Func, CallsTakeTheirTypesFromTheRegistry) {
    // The two host variables have no type of their own; they take it from NAMEOF's parameters in
    // the registry.
    ASSERT_EQ(bind("SELECT ONE(A), NAMEOF(?, ?) FROM T"), 0) << text();
    auto* p = static_cast<qnList*>(tree);
    auto* one = static_cast<qnUdf*>(p->items[0]);
    ASSERT_EQ(one->nTyp, q_UDF);
    EXPECT_EQ(one->tl.type, SDT_INT);
    EXPECT_EQ(one->nul, 1);
    ASSERT_NE(one->desc, nullptr);
    EXPECT_EQ(one->desc->argc, 1);
    auto* nm = static_cast<qnUdf*>(p->items[1]);
    ASSERT_EQ(nm->nTyp, q_UDF);
    EXPECT_EQ(nm->tl.type, SDT_VAR);
    EXPECT_EQ(nm->tl.len, 20);
    // A VARCHAR parameter of no length, and a CHAR(10) one.
    EXPECT_EQ(bi().parmDesc[0].type, SDT_VAR);
    EXPECT_EQ(bi().parmDesc[0].len, 3992);
    EXPECT_EQ(bi().parmDesc[1].type, SDT_CHR);
    EXPECT_EQ(bi().parmDesc[1].len, 10);
    // String literals serve as arguments for date and time parameters as long as their text
    // converts, which the 'abc' and '99:99:99' cases below refuse while binding.
    ASSERT_EQ(bind("SELECT TITLE FROM MEDIA WHERE SHOT = AT('1996-12-03') AND CLOCK('10:11:12') IS NOT NULL"), 0)
        << text();
    struct Case {
        const char* sql;
        int code;
    };
    const Case cases[] = {
        {"SELECT ONE(1, 2) FROM T", ERR_UDF_ARG_NOT_MATCH},
        {"SELECT ONE() FROM T", ERR_UDF_ARG_NOT_MATCH},
        {"SELECT ONE(B) FROM T", ERR_UDF_ARG_NOT_MATCH},
        {"SELECT NOSUCH(A) FROM T", ERR_INVALID_FUNCTION},
        {"SELECT AT('abc') FROM T", ERR_TYPE_MISMATCH},
        {"SELECT CLOCK('99:99:99') FROM T", ERR_TYPE_MISMATCH},
        {"SELECT ONE(ONE(A)) + 1 FROM T", 0},
        {"INSERT INTO MEDIA (TITLE, SHOT) VALUES ('x', TODAY())", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(bind(c.sql), c.code) << c.sql << " " << text();
    // A function named without arguments as a value: the entry's result type.
    ASSERT_EQ(bind("INSERT INTO MEDIA (TITLE, SHOT) VALUES ('x', TODAY())"), 0) << text();
    // Items follow the column list, so items[1] pairs SHOT with its value, and b is the value
    // side.
    const auto* pair = static_cast<qnPair*>(static_cast<qnList*>(tree)->items[1]);
    ASSERT_EQ(pair->b->nTyp, q_FUNCREF);
    EXPECT_EQ(static_cast<qnExpr*>(pair->b)->tl.type, SDT_DATE);
    EXPECT_EQ(bind("INSERT INTO MEDIA (TITLE, SHOT) VALUES ('x', NOSUCH())"), ERR_INVALID_FUNCTION);
    // No registry at all: every call is an unknown function.
    session.udfRegistry = nullptr;
    EXPECT_EQ(bind("SELECT ONE(A) FROM T"), ERR_INVALID_FUNCTION);
    EXPECT_EQ(text(), ": ONE");
}

TEST_F(Func, DomainChecksBindValueAndRefuseWhatAConstraintCannotHold) {
    ASSERT_EQ(domainCheck("VALUE > 0"), 0) << text();
    ASSERT_EQ(checked->nTyp, q_GRT);
    const auto* sc = static_cast<const qnSc*>(static_cast<qnOp*>(checked)->left);
    ASSERT_EQ(sc->nTyp, q_SC);
    EXPECT_EQ(sc->source, 0);
    EXPECT_EQ(sc->column, 1);
    // VALUE is matched without regard to case, and registry functions may take it as an argument.
    EXPECT_EQ(domainCheck("value > 0 AND ONE(VALUE) < 10"), 0) << text();
    EXPECT_EQ(domainCheck("AMOUNT > 0"), ERR_SYNTAX_ERROR);
    EXPECT_EQ(text(), "\"AMOUNT\"");
    EXPECT_EQ(domainCheck("VALUE > ?"), ERR_HOST_VARIABLE_IN_CONSTRAINT);
    EXPECT_EQ(domainCheck("VALUE = 'x'"), ERR_TYPE_MISMATCH);
    // The same condition fails one line up for the default INTEGER domain; with CHAR(10) the
    // literal fits, so the domain's type decides.
    EXPECT_EQ(domainCheck("VALUE = 'x'", SDT_CHR, 10), 0) << text();
    EXPECT_EQ(domainCheck("EXISTS (SELECT A FROM T)"), ERR_AGG_IN_CONSTRAINT);
}

TEST_F(Func, TableChecksBindTheColumnsOfTheTable) {
    ASSERT_EQ(tableCheck("TITLE IN ('a', 'b', 'c')"), 0) << text();
    ASSERT_EQ(checked->nTyp, q_OR);
    EXPECT_EQ(static_cast<qnOp*>(checked)->tl.type, SDT_INT);
    // The IN list of three becomes equalities joined by OR, and the left operand of the top OR is
    // already a plain comparison of TITLE.
    const auto* eq = static_cast<const qnOp*>(static_cast<qnOp*>(checked)->left);
    ASSERT_EQ(eq->nTyp, q_EQL);
    ASSERT_EQ(eq->left->nTyp, q_SC);
    EXPECT_EQ(static_cast<const qnSc*>(eq->left)->column, 2);
    EXPECT_EQ(static_cast<const qnSc*>(eq->left)->source, 0);
    EXPECT_EQ(tableCheck("PRICE > 0 OR SHOT = '1996-12-03'"), ERR_TYPE_MISMATCH);   // MONEY with INTEGER
    EXPECT_EQ(tableCheck("SHOT = '1996-12-03' AND ID > 0"), 0) << text();
    EXPECT_EQ(tableCheck("NOSUCH = 1"), ERR_SYNTAX_ERROR);
    EXPECT_EQ(text(), "\"NOSUCH\"");
    EXPECT_EQ(tableCheck("ID IN (SELECT A FROM T)"), ERR_AGG_IN_CONSTRAINT);
    EXPECT_EQ(tableCheck("SUM(ID) > 0"), ERR_AGG_IN_CONSTRAINT);
    // A name qualified by owner and table is refused even though it means the checked table
    // itself, and with the host variable code.
    EXPECT_EQ(tableCheck("ALICE.MEDIA.ID > 0"), ERR_HOST_VARIABLE_IN_CONSTRAINT);
}

}  // namespace
