#include "sql/sca/scacatfx_test.h"

class Creation : public ScaCatalogDb {};

TEST_F(Creation, FixtureStands) {
    EXPECT_GT(scaSysRow(s, SCA_SYSDOMAIN)->nCol, 0);
}
