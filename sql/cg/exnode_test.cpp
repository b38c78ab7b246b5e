// The name table of the executor node codes.
#include "sql/cg/exnode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Checks the executor node name table from two sides, by lookup through exCodeName and by walking
// ExNameTable row by row. The lookup cases mix codes that have a row, enum codes that have none
// and values outside the enum. The walk relies on the closing -1 row to stop.
TEST(ExNode, NamesOfTheCodesAndUnknownForTheRest) {
    const std::pair<int, const char*> cases[] = {
        {EX_CREATEDB, "EX_CREATEDB"}, {EX_LOCKTAB, "EX_LOCKTAB"}, {EX_CTAB, "EX_CTAB"}, {EX_STCMD, "EX_STCMD"},
        {EX_DGP, "EX_DGP"},           {EX_DELHVOBJ, "EX_DELHVOBJ"}, {EX_PROJ, "EX_PROJ"}, {EX_FETCHFIRST, "EX_FETCHFIRST"},
        // No row: the unnamed commands, 109, the subquery and outer joins.
        {EX_KILLCON, "UNKNOWN"}, {EX_CDOM, "UNKNOWN"}, {EX_ALTFILE, "UNKNOWN"}, {109, "UNKNOWN"},
        {EX_SUBQ, "UNKNOWN"},    {EX_NOJ, "UNKNOWN"},  {EX_MOJ, "UNKNOWN"},     {-1, "UNKNOWN"},
        {0, "UNKNOWN"},          {500, "UNKNOWN"},
    };
    for (const auto& [code, name] : cases) EXPECT_STREQ(exCodeName(code), name) << code;
}

TEST(ExNode, EveryNameIsItsOwnCodesOnce) {
    std::set<int> codes;
    for (const ExNameRow* r = ExNameTable; r->code != -1; ++r) {
        EXPECT_TRUE(codes.insert(r->code).second) << r->name;
        EXPECT_EQ(std::string(r->name).rfind("EX_", 0), 0u) << r->name;
    }
    // Adding or removing a named row means changing this count too.
    EXPECT_EQ(codes.size(), 70u);
}

}  // namespace
