// Type names, the statistics labels and the time and interval texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "dbutil/include/qvut.h"

namespace {

// Covers each code that has a name, and the codes just outside and between them: -8, 0 and 13,
// with -32768 as the extreme.
TEST(LabelTest, TypeNames) {
    const std::pair<SWORD, const char*> cases[] = {
        {-7, "BIT"},      {-6, "FILE"},    {-5, "BIGINT"},    {-4, "LONG VARBINARY"}, {-3, "VARBINARY"},
        {-2, "BINARY"},   {-1, "LONG VARCHAR"}, {0, "UNKNOWN"}, {1, "CHAR"},           {2, "NUMERIC"},
        {3, "DECIMAL"},   {4, "INTEGER"},  {5, "SMALLINT"},   {6, "FLOAT"},           {7, "FLOAT"},
        {8, "DOUBLE"},    {9, "DATE"},     {10, "TIME"},      {11, "TIMESTAMP"},      {12, "VARCHAR"},
        {13, "UNKNOWN"},  {-8, "UNKNOWN"}, {-32768, "UNKNOWN"},
    };
    for (const auto& [type, name] : cases) {
        // Exactly the longest name with its terminator, so this also holds GetTypeName to its
        // limit of 15 bytes.
        char out[15] = {};
        // Compares addresses: the function must return the caller's own buffer.
        EXPECT_EQ(GetTypeName(type, out), out);
        EXPECT_STREQ(out, name) << type;
    }
}

TEST(LabelTest, LabelsAndTheirRanges) {
    struct Case {
        const char* (*get)(SWORD);
        SWORD index;
        const char* label;
    };
    const char* sys = "SysInfo index out of range";
    const char* stat = "Table statistics index out of range";
    const char* idx = "Index statistics index out of range";
    // Each table is tried at its last index and the one after it: 21 and 22, 4 and 5, 3 and 4, 7
    // and 8.
    const Case cases[] = {
        {GetSysinfoLabel, 0, "Total Share Memory Space"},
        {GetSysinfoLabel, 6, "Number of Commited Transactions"},
        {GetSysinfoLabel, 21, "Number of Commit Waiters"},
        {GetSysinfoLabel, 22, sys},
        {GetSysinfoLabel, -1, sys},
        {GetTableStatLabel, 0, "Number of pages"},
        {GetTableStatLabel, 4, "Update Time"},
        {GetTableStatLabel, 5, stat},
        {GetColumnStatLabel, 2, "Low Value"},
        {GetColumnStatLabel, 3, "High Value"},
        {GetColumnStatLabel, 4, stat},
        {GetColumnStatLabel, -1, stat},
        {GetIndexStatLabel, 1, "Number of Level in B-Tree"},
        {GetIndexStatLabel, 7, "Create Time"},
        {GetIndexStatLabel, 8, idx},
        {GetIndexStatLabel, -32768, idx},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.get(c.index), c.label) << c.index;
}

TEST(LabelTest, TimeTexts) {
    // The texts are local time; universal time makes them fixed.
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the text that getenv returned; afterwards old is only
    // compared with null.
    const std::string saved = old != nullptr ? old : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct Case {
        SDWORD seconds;
        const char* text;
    };
    // The year counts from 1900, so 2005 appears as 105. 86399 is the last second of the first
    // day.
    const Case cases[] = {{0, "70/01/01 00:00:00"}, {1104537600, "105/01/01 00:00:00"}, {86399, "70/01/01 23:59:59"}};
    for (const Case& c : cases) {
        char text[32] = {};
        EXPECT_EQ(CvtITimeToString(c.seconds, text, 0), 0);
        EXPECT_STREQ(text, c.text);
        // A value that no case expects, so an output left unwritten fails the comparison.
        SDWORD back = -7;
        EXPECT_EQ(CvtStringToITime(&back, text, 0), 0);
        EXPECT_EQ(back, c.seconds) << c.text;
    }
    SDWORD bad = 0;
    EXPECT_NE(CvtStringToITime(&bad, "not a time", 0), 0);
    // The variable began at 0, so -1 shows that the failed conversion wrote to it.
    EXPECT_EQ(bad, -1);
    // The zone belongs to the whole process, so later tests need it back. The checks above are
    // EXPECT, which lets a failing one still reach this point.
    if (old != nullptr) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

TEST(LabelTest, IntervalTexts) {
    struct Case {
        SDWORD seconds;
        const char* text;
    };
    // 93784 is 86400 + 2 * 3600 + 3 * 60 + 4: one day, two hours, three minutes and four seconds,
    // without leading zeros.
    const Case cases[] = {{93784, "1-2:3:4"}, {0, "0-0:0:0"}, {59, "0-0:0:59"}};
    for (const Case& c : cases) {
        char text[24] = {};
        EXPECT_EQ(CvtIIntervalToString(c.seconds, text), 0);
        EXPECT_STREQ(text, c.text);
        SDWORD back = -7;
        EXPECT_EQ(CvtStringToIInterval(&back, text), 0);
        EXPECT_EQ(back, c.seconds);
    }
    SDWORD bad = 5;
    EXPECT_NE(CvtStringToIInterval(&bad, "x-y"), 0);
    // Here a failed conversion leaves 0, not the -1 of the time texts; the 5 set before shows that
    // it was written.
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(CvtStringToIInterval(nullptr, "1"), -1);
}

}  // namespace
