// The trace letters as a table of masks and the trace word and planner
// switches they leave.
#include "sql/sv/svtrace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sql/opt/opswitch.h"
#include "ut/src/uttrace.h"

namespace {

std::uint32_t mask(const std::string& letters) {
    std::uint32_t m = 0;
    // The mask forgets the order of the letters: "eE" gives the same bits as "Ee". Each letter
    // must occur in the table, because strchr's result is used without a null check.
    for (char c : letters) m |= 1u << (std::strchr(SV_TRACE_LETTERS, c) - SV_TRACE_LETTERS);
    return m;
}

void collect(const char* text, std::size_t len, void* ctx) { static_cast<std::string*>(ctx)->append(text, len); }

TEST(TraceLetters, MasksSetTheTraceWordAndTheSwitches) {
    struct Case {
        std::string letters;
        std::uint16_t before;
        std::uint16_t after;
        std::int32_t join, grouping, planner;   // -1: unchanged
    };
    // The expected words are sums of level << field: "BOPTZ" gives 0x4 + 0x10 + 0x40 + 0x400 +
    // 0x1000 = 0x1454, and level 2 in the seven fields gives 0x2AAA.
    const std::vector<Case> cases = {
        {"QE", 0x0030, 0x0131, -1, -1, -1},   // level 1 into Q and E, O kept
        {"#E", 0xFFFF, 0x0200, -1, -1, -1},   // '#' acts first: level 2, the rest cleared
        {"Ee", 0x0000, 0x0000, -1, -1, -1},   // the later letter wins
        {"Qq", 0x0001, 0x0000, -1, -1, -1},
        {"BOPTZ", 0x0000, 0x1454, -1, -1, -1},
        {"#QBOPETZ", 0x0000, 0x2AAA, -1, -1, -1},
        {"qbopetz", 0x3FFF, 0x0000, -1, -1, -1},
        {"NGH", 0x0005, 0x0005, 1, 1, 1},
        {"MCA", 0x0000, 0x0000, 2, 2, 2},
        {"Nn", 0x0000, 0x0000, 0, -1, -1},
        {"Mm", 0x0000, 0x0000, 0, -1, -1},
        {"gC", 0x0000, 0x0000, -1, 0, -1},     // g stands after C in the table and wins
        {"ha", 0x0000, 0x0000, -1, -1, 0},
        {"Ff", 0x0123, 0x0123, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        SDCB s{};
        s.traceOptions = c.before;
        // No letter stores 7, so a switch left alone can be told from one set to 0.
        JoinMethodSwitch = GroupingSwitch = PlannerSwitch = 7;
        TraceLetters(&s, mask(c.letters));
        EXPECT_EQ(s.traceOptions, c.after);
        EXPECT_EQ(JoinMethodSwitch, c.join < 0 ? 7 : c.join);
        EXPECT_EQ(GroupingSwitch, c.grouping < 0 ? 7 : c.grouping);
        EXPECT_EQ(PlannerSwitch, c.planner < 0 ? 7 : c.planner);
        EXPECT_EQ(svTraceLevel(&s, SV_TRACE_EXEC), (c.after >> 8) & 3);
    }
    // The switches outlive the test; 0 keeps the sentinel 7 from reaching later tests.
    JoinMethodSwitch = GroupingSwitch = PlannerSwitch = 0;
}

TEST(TraceLetters, VersionLetterPrintsTheBannerAndHighBitsDoNothing) {
    std::string out;
    utSetTraceSink(collect, &out);
    SDCB s{};
    // The two added bits are 30 and 31, just past the last letter.
    TraceLetters(&s, mask("v") | 0xC0000000u);
    // The sink holds a pointer to the local string, so it is taken out before the string goes.
    utSetTraceSink(nullptr, nullptr);
    EXPECT_NE(out.find("VER: ["), std::string::npos);
    EXPECT_EQ(s.traceOptions, 0);
}

}  // namespace
