// The binder from SQL text to bound trees over a catalog in a started
// database: the dispatch kinds, stars and output names, correlation names,
// joins and unions, grouping, ordering and DISTINCT, the DML statements with
// parameter typing, views expanded from their stored trees, function calls,
// the two CHECK binders and the errors of each step.
#include <gtest/gtest.h>

#include "sql/bi/bibindfx_test.h"

namespace {

using Bind = BindTest;

TEST_F(Bind, SmokeSelect) {
    ASSERT_EQ(bind("SELECT A, B FROM T WHERE C = ?"), 0) << text();
    EXPECT_EQ(bi().outCount, 2);
    EXPECT_EQ(outName(0), "A");
    std::printf("%s\n", dump().c_str());
}

}  // namespace
