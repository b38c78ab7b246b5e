/*
 * Checks error recording against an RB and a db_act that the fixture links: which fields a
 * recorded code fills, what a missing mark prevents, and where texts are cut. Each test gets a
 * fresh pair, but calls within one test build on what earlier ones left in rb.
 */
#include "eng/engut/engerr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"

namespace {

struct Rec : ::testing::Test {
    // Recording needs both marks and the link from act to rb.
    void SetUp() override {
        rb.mark = RB_MARK;
        act.mark = DB_ACT_MARK;
        act.rb = &rb;
    }
    RB rb{};
    db_act act{};
};

TEST_F(Rec, ValuesUpToFirstMinusOne) {
    // The -1 ends the values, so the 9 after it is dropped.
    EXPECT_EQ(engRetErr(&act, 601, "c:\\src\\eng\\ca\\cagettup.c", 42, 7, -1, 9), 601);
    EXPECT_EQ(rb.status, 601);
    EXPECT_STREQ(rb.errFile, "cagettup.c");
    EXPECT_EQ(rb.errLine, 42);
    EXPECT_EQ(rb.errVal1, 7);
    EXPECT_EQ(rb.errVal2, 0);
    EXPECT_EQ(rb.errVal3, 0);
    engRetCode(&act, 902);  // no place: the earlier place stays
    EXPECT_EQ(rb.status, 902);
    EXPECT_STREQ(rb.errFile, "cagettup.c");
    EXPECT_EQ(rb.errLine, 42);
    engRetErrL(&act, 903, "/work/eng/db/averyverylongname.cpp", 1);
    EXPECT_STREQ(rb.errFile, "averyverylo");
    engRetErrL(&act, 903, "plainname", 2);
    EXPECT_STREQ(rb.errFile, "plainname");
}

TEST_F(Rec, NothingWithoutAValidBlock) {
    rb.mark = 0;
    EXPECT_EQ(engRetErr1(&act, 601, "f", 1, 2), 601);
    EXPECT_EQ(rb.status, 0);
    rb.mark = RB_MARK;
    // With rb's mark restored, act's own mark is what stops the recording.
    act.mark = 0;
    EXPECT_EQ(engRetErr1(&act, 601, "f", 1, 2), 601);
    EXPECT_EQ(rb.status, 0);
    EXPECT_EQ(engRetErr1(nullptr, 601, "f", 1, 2), 601);
}

TEST_F(Rec, MessageAndLocationStayBounded) {
    engSetMsg(&rb, "%s", std::string(200, 'x').c_str());
    EXPECT_EQ(std::strlen(rb.msgText), 79u);
    engRetErrL(&act, 601, "a.c", 12);
    engAddLoc(&act);
    EXPECT_STREQ(rb.locText, "(a.c:12)");
    std::memset(rb.locText, 'y', 79);
    rb.locText[79] = '\0';
    engAddLoc(&act);
    EXPECT_EQ(std::strlen(rb.locText), 79u);
    // 75 characters leave room for 4 of the 8 in "(a.c:12)".
    std::memset(rb.locText, 'y', 75);
    rb.locText[75] = '\0';
    engAddLoc(&act);
    EXPECT_EQ(std::string(rb.locText).substr(75), "(a.c");
}

}  // namespace
