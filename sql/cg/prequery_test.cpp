// The query path through the binder and the ON transform on a catalog
// database: binding errors are the statement's result, a bound query is
// optimised and generated, and DML answers 6105 until its generators exist.
#include <gtest/gtest.h>

#include "sql/cg/premain.h"
#include "sql/ex/exfx_test.h"
#include "sql/lx/lxtokens.h"
#include "sql/qt/qtnode.h"
#include "ut/src/uterrno.h"

namespace {

// Each test starts with one table SYSTEM.T in a catalog database: A with the default type of
// col(), B as CHR of length 10. Texts go through prepare(), and the tests read the root node,
// parameters or error code it leaves.
class PreQuery : public ExDb {
protected:
    void SetUp() override {
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before the table is created.
        ASSERT_NO_FATAL_FAILURE(ExDb::SetUp());
        ASSERT_NE(createTable("SYSTEM", "T", {col("A"), col("B", SDT_CHR, 10)}), nullptr);
    }
};

TEST_F(PreQuery, AQueryIsOptimisedAndGeneratedAndDmlGetsItsNode) {
    struct Case {
        const char* text;
        int rc;
        std::int32_t v1;
        // SELECT trees end in a projection, the default; each DML row names its own node type.
        int root = EX_PROJ;
    };
    for (const Case c : {Case{"SELECT A, B FROM T WHERE A = ?", 0, 0}, Case{"SELECT A FROM T FOR BROWSE", 0, 0},
                         Case{"DELETE FROM T WHERE A > 1", 0, 0, EX_DELETE}, Case{"UPDATE T SET A = 2", 0, 0, EX_UPDATE},
                         Case{"INSERT INTO T VALUES (1, 'x')", 0, 0, EX_INSERT}}) {
        EXPECT_EQ(prepare(c.text), c.rc) << c.text;
        if (c.rc == 0) {
            ASSERT_NE(st->rootNode, nullptr) << c.text;
            EXPECT_EQ(st->rootNode->exTyp, c.root) << c.text;
        } else {
            EXPECT_EQ(st->err.values[0], c.v1) << c.text;
            EXPECT_EQ(st->rootNode, nullptr);
        }
    }
}

TEST_F(PreQuery, ParametersGetTheTypesTheBinderGaveThem) {
    EXPECT_EQ(prepare("SELECT A FROM T WHERE A = ? AND B = ?"), 0);
    // Fatal, because the lines below index params[0] and params[1]. Each "?" takes the type of the
    // column it is compared with.
    ASSERT_EQ(st->compileArea->paramCount, 2);
    EXPECT_EQ(st->compileArea->params[0].sdt, SDT_INT);
    EXPECT_EQ(st->compileArea->params[1].sdt, SDT_CHR);
    EXPECT_EQ(st->compileArea->params[1].length, 10);
}

TEST_F(PreQuery, BindingErrorsAreTheResult) {
    // An unknown table answers 6521, an unknown column of a known table 6523.
    EXPECT_EQ(prepare("SELECT A FROM NOPE"), 6521);
    EXPECT_EQ(prepare("SELECT C FROM T"), 6523);
    EXPECT_EQ(st->rootNode, nullptr);
}

}  // namespace
