// The query path through the binder and the ON transform on a catalog
// database: binding errors are the statement's result, and a bound query
// stops at the optimizer's seam with 6105 until the optimizer is linked in.
#include <gtest/gtest.h>

#include "sql/cg/premain.h"
#include "sql/ex/exfx_test.h"
#include "sql/lx/lxtokens.h"
#include "ut/src/uterrno.h"

namespace {

class PreQuery : public ExDb {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDb::SetUp());
        ASSERT_NE(createTable("SYSTEM", "T", {col("A"), col("B", SDT_CHR, 10)}), nullptr);
    }
};

TEST_F(PreQuery, ABoundQueryStopsAtTheOptimizersSeam) {
    struct Case {
        const char* text;
        std::int32_t kind;
    };
    for (const Case c : {Case{"SELECT A, B FROM T WHERE A = ?", TK_SELECT}, Case{"DELETE FROM T WHERE A > 1", TK_DELETE},
                         Case{"UPDATE T SET A = 2", TK_UPDATE}, Case{"INSERT INTO T VALUES (1, 'x')", TK_INSERT},
                         Case{"SELECT A FROM T FOR BROWSE", TK_SELECT}}) {
        EXPECT_EQ(prepare(c.text), ERR_SQL_UNIMPLEMENT) << c.text;
        EXPECT_EQ(st->err.values[0], c.kind) << c.text;
        EXPECT_EQ(st->err.values[1], 3) << c.text;   // the optimizer's step
        EXPECT_EQ(st->rootNode, nullptr);
    }
}

TEST_F(PreQuery, ParametersGetTheTypesTheBinderGaveThem) {
    EXPECT_EQ(prepare("SELECT A FROM T WHERE A = ? AND B = ?"), ERR_SQL_UNIMPLEMENT);
    ASSERT_EQ(st->compileArea->paramCount, 2);
    EXPECT_EQ(st->compileArea->params[0].sdt, SDT_INT);
    EXPECT_EQ(st->compileArea->params[1].sdt, SDT_CHR);
    EXPECT_EQ(st->compileArea->params[1].length, 10);
}

TEST_F(PreQuery, BindingErrorsAreTheResult) {
    EXPECT_EQ(prepare("SELECT A FROM NOPE"), 6521);
    EXPECT_EQ(prepare("SELECT C FROM T"), 6523);
    EXPECT_EQ(st->rootNode, nullptr);
}

}  // namespace
