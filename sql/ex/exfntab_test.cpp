/*
 * Checks the table of built-in functions, the lookup by name and the SQL declarations against one
 * independent list of names and types. That list, familyTypes, is the reference: the table's names
 * must occur in it, the declarations must spell out its types, and the number of parameters it
 * gives tells how many arguments count as too few. The table and the declarations are parallel
 * arrays, so a function added to one needs the same position in the other and an entry in the
 * list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "sql/ex/exfn.h"
#include "sql/ex/exfntestkit.h"

namespace {

// The parameter and result types of every built-in, by family.
const std::map<std::string, std::string>& familyTypes() {
    // Each value holds the parameter types separated by commas without blanks, a bar, and the
    // result type; a function without parameters starts with the bar. The map is built on the
    // first call and shared by the tests through a const reference.
    static const std::map<std::string, std::string> types = {
        // dates and times
        {"ADD_DAYS", "DATE,INT|DATE"}, {"ADD_HOURS", "TIME,INT|TIME"}, {"ADD_MINS", "TIME,INT|TIME"},
        {"ADD_MONTHS", "DATE,INT|DATE"}, {"ADD_SECS", "TIME,INT|TIME"}, {"ADD_YEARS", "DATE,INT|DATE"},
        {"CURDATE", "|DATE"}, {"CURTIME", "|TIME"}, {"DATE", "DATE|INT"}, {"DATEPART", "TIMESTAMP|DATE"},
        {"DAYNAME", "DATE|CHAR(9)"}, {"DAYOFMONTH", "DATE|INT"}, {"DAYOFWEEK", "DATE|INT"},
        {"DAYOFYEAR", "DATE|INT"}, {"DAYS_BETWEEN", "DATE,DATE|INT"}, {"HMS", "INT,INT,INT|TIME"},
        {"HOUR", "TIME|INT"}, {"INVDATE", "DATE|INT"}, {"INVTIME", "TIME|INT"}, {"INVTIMESTAMP", "TIMESTAMP|INT"},
        {"LAST_DAY", "DATE|DATE"}, {"MDY", "INT,INT,INT|DATE"}, {"MINUTE", "TIME|INT"}, {"MONTH", "DATE|INT"},
        {"MONTHNAME", "DATE|CHAR(9)"}, {"NEXT_DAY", "DATE,CHAR(9)|DATE"}, {"NOW", "|TIMESTAMP"},
        {"QUARTER", "DATE|INT"}, {"SECOND", "TIME|INT"}, {"SECS_BETWEEN", "TIME,TIME|INT"},
        {"TBEG5", "TIME|TIME"}, {"TBEG15", "TIME|TIME"}, {"TBEG30", "TIME|TIME"}, {"TBEG60", "TIME|TIME"},
        {"TIMEPART", "TIMESTAMP|TIME"}, {"TIMESTAMPADD", "STRING,INT,TIMESTAMP|TIMESTAMP"},
        {"TIMESTAMPDIFF", "STRING,TIMESTAMP,TIMESTAMP|DOUBLE"}, {"WEEK", "DATE|INT"}, {"YEAR", "DATE|INT"},
        // system
        {"DATABASE", "|CHAR(18)"}, {"USER", "|CHAR(8)"}, {"FILENAME", "FILE|VARCHAR(80)"},
        {"UNCNAME", "FILE|VARCHAR(80)"}, {"FILELEN", "FILE|INT"}, {"SQLSDT2NAME", "STRING|VARCHAR(20)"},
        {"SQLUDFPARAM", "STRING,INT|VARCHAR(160)"}, {"SQLLENGTH", "INT,INT|INT"}, {"SQLPRECISION", "INT,INT|INT"},
        {"SQLSCALE", "INT,SMALLINT|SMALLINT"}, {"SQLRADIX", "INT,SMALLINT|SMALLINT"}, {"SQLCH8NULL", "|CHAR(8)"},
        {"SQLCH18NULL", "|CHAR(18)"},
        // strings
        {"ASCII", "STRING|INT"}, {"CHAR", "INT|CHAR(1)"}, {"CONCAT", "STRING,STRING|STRING"},
        {"DIFFERENCE", "STRING,STRING|INT"}, {"INSERT", "STRING,INT,INT,STRING|STRING"}, {"LCASE", "STRING|STRING"},
        {"UCASE", "STRING|STRING"}, {"LEFT", "STRING,INT|STRING"}, {"RIGHT", "STRING,INT|STRING"},
        {"SUBSTRING", "STRING,INT,INT|STRING"}, {"LENGTH", "STRING|INT"}, {"LOCATE", "STRING,STRING,INT|INT"},
        {"LTRIM", "STRING|STRING"}, {"RTRIM", "STRING|STRING"}, {"REPEAT", "STRING,INT|STRING"},
        {"REPLACE", "STRING,STRING,STRING|STRING"}, {"SOUNDEX", "STRING|STRING"}, {"SPACE", "INT|STRING"},
        // numbers
        {"ABS", "DOUBLE|DOUBLE"}, {"ACOS", "DOUBLE|DOUBLE"}, {"ASIN", "DOUBLE|DOUBLE"}, {"ATAN", "DOUBLE|DOUBLE"},
        {"ATAN2", "DOUBLE,DOUBLE|DOUBLE"}, {"CEILING", "DOUBLE|DOUBLE"}, {"FLOOR", "DOUBLE|DOUBLE"},
        {"COS", "DOUBLE|DOUBLE"}, {"SIN", "DOUBLE|DOUBLE"}, {"TAN", "DOUBLE|DOUBLE"}, {"COT", "DOUBLE|DOUBLE"},
        {"COSH", "DOUBLE|DOUBLE"}, {"SINH", "DOUBLE|DOUBLE"}, {"TANH", "DOUBLE|DOUBLE"}, {"EXP", "DOUBLE|DOUBLE"},
        {"LOG", "DOUBLE|DOUBLE"}, {"LOG10", "DOUBLE|DOUBLE"}, {"SQRT", "DOUBLE|DOUBLE"},
        {"HYPOT", "DOUBLE,DOUBLE|DOUBLE"}, {"POW", "DOUBLE,DOUBLE|DOUBLE"}, {"POWER", "DOUBLE,DOUBLE|DOUBLE"},
        {"MOD", "DOUBLE,DOUBLE|DOUBLE"}, {"LDEXP", "DOUBLE,INT|DOUBLE"}, {"FREXPM", "DOUBLE|DOUBLE"},
        {"FREXPE", "DOUBLE|INT"}, {"MODFI", "DOUBLE|DOUBLE"}, {"MODFM", "DOUBLE|DOUBLE"}, {"FIX", "DOUBLE|INT"},
        {"ROUND", "DOUBLE|INT"}, {"RND", "DOUBLE|INT"}, {"SIGN", "DOUBLE|INT"}, {"PI", "|DEC(17,16)"},
        {"RADIANS", "DOUBLE|DOUBLE"}, {"DEGREES", "DOUBLE|DOUBLE"}, {"RAND", "|INT"}, {"ATOF", "STRING|DOUBLE"},
        {"FTOA", "DOUBLE,INT,CHAR(1)|STRING"},
    };
    return types;
}

TEST(ExFnTable, SortedInByteOrderWithEveryFamilyFunction) {
    // A new built-in has to raise this number along with its entry in the map.
    EXPECT_EQ(familyTypes().size(), 107u);
    for (int i = 0; i < BUILTIN_COUNT; ++i) {
        const BuiltinFunction& row = BuiltinFunctionTable[i];
        EXPECT_NE(row.fn, nullptr) << row.name;
        // Names longer than 18 characters could not be found, since the lookup reads no further.
        EXPECT_LE(std::strlen(row.name), 18u);
        EXPECT_EQ(familyTypes().count(row.name), 1u) << row.name;
        if (i > 0) {
            // The comparison is strict, so it rules out duplicate names as well as a wrong order.
            EXPECT_LT(std::strcmp(BuiltinFunctionTable[i - 1].name, row.name), 0) << row.name;
        }
    }
    // Byte order differs from numeric order here: the names part at the sixth character, where '1'
    // sorts before '8', so the 18 variant comes first.
    EXPECT_LT(std::strcmp("SQLCH18NULL", "SQLCH8NULL"), 0);
}

TEST(ExFnTable, LookupByName) {
    for (const BuiltinFunction& row : BuiltinFunctionTable) {
        EXPECT_EQ(builtinLookup(row.name), row.fn) << row.name;
        // Blank-padded to the catalog's 18 characters, and cut at the blank.
        std::string padded = row.name;
        // ABS, for example, gets 15 blanks and must still be found.
        padded.resize(18, ' ');
        EXPECT_EQ(builtinLookup(padded.c_str()), row.fn) << row.name;
        EXPECT_EQ(builtinLookup((std::string(row.name) + " tail").c_str()), row.fn) << row.name;
    }
    // Each pair consists of two rows with different names that share one function.
    EXPECT_EQ(builtinLookup("POW"), builtinLookup("POWER"));
    EXPECT_EQ(builtinLookup("RND"), builtinLookup("ROUND"));
    // Names match in upper case only; nothing is folded on the way in.
    EXPECT_EQ(builtinLookup("abs"), nullptr);
    EXPECT_EQ(builtinLookup("Abs"), nullptr);
    // An empty name and a null pointer are both answered with null, so a caller need not test for
    // them first.
    EXPECT_EQ(builtinLookup(""), nullptr);
    EXPECT_EQ(builtinLookup(nullptr), nullptr);
    // A name that merely begins with a table entry is no match.
    EXPECT_EQ(builtinLookup("ABSX"), nullptr);
    // These two fall outside the table's range, before its first name ABS and behind its last,
    // where a search could run off either end.
    EXPECT_EQ(builtinLookup("AAA"), nullptr);
    EXPECT_EQ(builtinLookup("ZZZ"), nullptr);
    // Only the first 18 characters count.
    EXPECT_EQ(builtinLookup("TIMESTAMPDIFFXXXXXYYYY"), nullptr);
    // The name and its seven blanks fill the 18 characters, so the Z in position 19 is not looked
    // at. In the line before, the 18 characters end in five X behind TIMESTAMPDIFF, which makes
    // them a different name.
    EXPECT_EQ(builtinLookup("SQLUDFPARAM       Z"), builtinLookup("SQLUDFPARAM"));
}

// Takes each statement apart into name, parameters and result, then rebuilds the notation of
// familyTypes from the pieces.
TEST(ExFnTable, DeclarationsNameEveryFunctionWithItsTypes) {
    const std::string prefix = "CREATE BUILTIN FUNCTION libbd.";
    for (int i = 0; i < BUILTIN_COUNT; ++i) {
        std::string stmt = BuiltinFunctionDeclarations[i];
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        ASSERT_EQ(stmt.rfind(prefix, 0), 0u) << stmt;
        // The end is searched with RETURNS attached because a parameter type may contain a
        // parenthesis itself: in NEXT_DAY(DATE,CHAR(9)) the first closing one belongs to CHAR(9).
        std::size_t open = stmt.find('('), close = stmt.find(") RETURNS ");
        // Both positions must be valid before the substr calls below do arithmetic with them,
        // hence ASSERT and not EXPECT.
        ASSERT_NE(open, std::string::npos) << stmt;
        ASSERT_NE(close, std::string::npos) << stmt;
        std::string name = stmt.substr(prefix.size(), open - prefix.size());
        EXPECT_EQ(name, BuiltinFunctionTable[i].name) << "declarations run in table order";
        std::string params = stmt.substr(open + 1, close - open - 1);
        // Blanks are dropped because the declarations do not space their parameters uniformly:
        // "STRING,STRING, INT" of LOCATE has to compare equal to "STRING,STRING,INT".
        std::string compact;
        for (char c : params)
            if (c != ' ') compact += c;
        // 10 is the length of ") RETURNS ", so the rest of the statement is the result type.
        std::string result = stmt.substr(close + 10);
        // For CURDATE the parameter part is empty and the comparison is with "|DATE". A name that
        // is not in the map makes at() throw, which fails the test.
        EXPECT_EQ(compact + "|" + result, familyTypes().at(name)) << stmt;
    }
    // The declarations hold one statement more than the table has rows, so index BUILTIN_COUNT is
    // valid here but not in BuiltinFunctionTable.
    EXPECT_STREQ(BuiltinFunctionDeclarations[BUILTIN_COUNT], "CREATE SYNONYM SYSUSERFUNC FOR SYSUSERFUNCVIEW");
    EXPECT_STREQ(BuiltinFunctionDeclarations[0], "CREATE BUILTIN FUNCTION libbd.ABS(DOUBLE) RETURNS DOUBLE");
    EXPECT_NE(std::string(BuiltinFunctionDeclarations[51]).find("LOCATE(STRING,STRING, INT)"), std::string::npos);
}

// Functions without parameters get one argument cell as scratch, and
// every function refuses a call with fewer arguments than it reads.
TEST(ExFnTable, ArgumentCountGuards) {
    using namespace exfntest;
    for (const BuiltinFunction& row : BuiltinFunctionTable) {
        const std::string& types = familyTypes().at(row.name);
        std::size_t bar = types.find('|');
        // A function without parameters has no smaller count to be called with.
        if (bar == 0) continue;
        int params = 1;
        // One parameter plus one for each comma before the bar: INSERT has three commas, so four
        // parameters, and is called with three. Stopping at the bar keeps commas in a result type
        // out of the count. A parameter type with a comma inside its parentheses would be counted
        // twice, and the list has none.
        for (std::size_t k = 0; k < bar; ++k) params += types[k] == ',';
        Call call;
        // The function is called directly, not through Call's operator, because that one derives
        // the count from the cells it is given. One argument too few must already be refused.
        EXPECT_EQ(row.fn(params - 1, call.args()), 6104) << row.name;
    }
}

}  // namespace
