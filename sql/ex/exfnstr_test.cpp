/*
 * Calls the string built-ins by name and compares their return code and result cell with expected
 * values. Two table-driven tests, one for text results and one for integers, turn short strings
 * into argument cells, place them in the frame of a fresh Call and then read the result back from
 * that Call. The remaining tests work on a Call directly, because they need long texts, argument
 * kinds the tables cannot spell, or a look at the argument's own bytes after the call.
 */
#include <gtest/gtest.h>

#include <string>

#include "sql/ex/exfntestkit.h"

namespace {

using namespace exfntest;

// Text results of calls whose arguments are texts and integers, written as
// "s" for a text and "#n" for an integer; "NULL" for a NULL argument. want
// "<NULL>" expects a NULL result.
struct TextCase {
    const char* fn;
    std::vector<std::string> args;
    std::string want;
};

// The order of the tests fixes what a table can express: the word NULL and a longer string
// starting with # cannot be passed as texts, while a lone "#" stays a text. After the # must come
// a number, since std::stoi throws otherwise.
ValueCell cellOf(Call& call, const std::string& a) {
    if (a == "NULL") return N();
    if (a.size() > 1 && a[0] == '#') return I(std::stoi(a.substr(1)));
    return call.S(a);
}

// Returns the function's own code and leaves its result in call, so callers check the code for 0
// before reading the result. At most eight arguments fit in cells.
int run(Call& call, const char* name, const std::vector<std::string>& args) {
    ValueCell cells[8];
    for (std::size_t i = 0; i < args.size(); ++i) cells[i] = cellOf(call, args[i]);
    for (std::size_t i = 0; i < args.size(); ++i) call.frame.cells[1 + i] = cells[i];
    // Arguments start at cell 1; cell 0 is reset so that nothing left there carries into the call.
    call.frame.cells[0] = ValueCell{};
    return fn(name)(static_cast<int>(args.size()), call.args());
}

TEST(ExFnStr, TextResults) {
    // Ashcraft gives A261: s writes 2, h is skipped without touching the last digit, so c (also 2)
    // is dropped, then r gives 6 and f gives 1. In Tymczak the a between z and k resets the last
    // digit, so 2 is written twice: T522. REPLACE of "aa" in "aaa" matches at the front, moves on
    // two bytes and copies the one left over, giving "ba".
    const TextCase cases[] = {
        {"CONCAT", {"ab", "cd"}, "abcd"},
        {"CONCAT", {"NULL", "x"}, "x"},
        {"CONCAT", {"x", "NULL"}, "x"},
        {"CONCAT", {"NULL", "NULL"}, "<NULL>"},
        {"INSERT", {"abcdef", "#2", "#3", "XY"}, "aXYef"},
        {"INSERT", {"abcdef", "#1", "#0", "XY"}, "XYabcdef"},
        {"INSERT", {"abcdef", "#5", "#10", "XY"}, "abcdXY"},
        {"INSERT", {"abc", "#4", "#0", "XY"}, "abcXY"},
        {"INSERT", {"abc", "#40", "#2", "XY"}, "abcXY"},  // a start past the end appends
        {"INSERT", {"abc", "#0", "#1", "XY"}, "abc"},
        {"INSERT", {"abc", "#1", "#-1", "XY"}, "abc"},
        {"INSERT", {"abc", "#1", "#1", "NULL"}, "abc"},
        {"LCASE", {"AbC1"}, "abc1"},
        {"UCASE", {"aBc1"}, "ABC1"},
        {"UCASE", {""}, ""},
        {"LEFT", {"abcdef", "#2"}, "ab"},
        {"LEFT", {"abc", "#10"}, "abc"},
        {"LEFT", {"abc", "#-1"}, "<NULL>"},
        {"RIGHT", {"abcdef", "#2"}, "ef"},
        {"RIGHT", {"abc", "#10"}, "abc"},
        {"RIGHT", {"abc", "#0"}, ""},
        {"RIGHT", {"abc", "NULL"}, "<NULL>"},
        {"SUBSTRING", {"abcdef", "#5", "#10"}, "ef"},
        {"SUBSTRING", {"abcdef", "#2", "#3"}, "bcd"},
        {"SUBSTRING", {"abcdef", "#6", "#1"}, "f"},
        {"SUBSTRING", {"abcdef", "#7", "#1"}, "<NULL>"},
        {"SUBSTRING", {"abcdef", "#0", "#1"}, "<NULL>"},
        {"SUBSTRING", {"abcdef", "#1", "#-1"}, "<NULL>"},
        {"SUBSTRING", {"abcdef", "NULL", "#1"}, "abcdef"},
        {"LTRIM", {" \t\nab "}, "ab "},
        {"RTRIM", {" ab \r\v\f"}, " ab"},
        {"RTRIM", {"   "}, ""},
        {"REPEAT", {"ab", "#3"}, "ababab"},
        {"REPEAT", {"ab", "#0"}, ""},
        {"REPEAT", {"ab", "#-2"}, ""},
        {"REPEAT", {"", "#5"}, ""},
        {"REPEAT", {"NULL", "#5"}, "<NULL>"},
        {"REPLACE", {"aaa", "aa", "b"}, "ba"},
        {"REPLACE", {"abcabc", "b", "XYZ"}, "aXYZcaXYZc"},
        {"REPLACE", {"abc", "", "X"}, "abc"},
        {"REPLACE", {"abc", "abcd", "X"}, "abc"},
        {"REPLACE", {"abab", "ab", ""}, ""},
        {"REPLACE", {"abc", "NULL", "X"}, "abc"},
        {"SPACE", {"#3"}, "   "},
        {"SPACE", {"#0"}, ""},
        {"SPACE", {"#-1"}, "<NULL>"},
        {"CHAR", {"#65"}, "A"},
        {"CHAR", {"#256"}, " "},
        {"CHAR", {"#-1"}, " "},
        {"SOUNDEX", {"Robert"}, "R163"},
        {"SOUNDEX", {"Rupert"}, "R163"},
        {"SOUNDEX", {"Rubin"}, "R150"},
        {"SOUNDEX", {"Ashcraft"}, "A261"},
        {"SOUNDEX", {"Tymczak"}, "T522"},
        {"SOUNDEX", {"Pfister"}, "P236"},
        {"SOUNDEX", {"lee"}, "L000"},
        {"SOUNDEX", {"  o'Hara"}, "O600"},
        {"SOUNDEX", {"123"}, ""},
        {"SOUNDEX", {"NULL"}, "<NULL>"},
    };
    for (const TextCase& c : cases) {
        Call call;
        // A nonzero code ends the whole test here, so later cases do not run.
        ASSERT_EQ(run(call, c.fn, c.args), 0) << c.fn << " " << c.args[0];
        if (c.want == "<NULL>") {
            EXPECT_TRUE(call.isNull()) << c.fn << " " << c.args[0];
        } else {
            EXPECT_EQ(call.s(), c.want) << c.fn << " " << c.args[0];
        }
    }
}

// ASCII takes the byte as signed, so 0xc8 (200) gives 200 - 256 = -56. LOCATE drops trailing
// blanks from the search text: "b  " is found as "b" at 2, and an all-blank search answers the
// start itself. A start below 1 counts as 1. Robert (R163) and Rubin (R150) agree in the first two
// positions, hence 2.
TEST(ExFnStr, IntegerResults) {
    struct {
        const char* fn;
        std::vector<std::string> args;
        std::int32_t want;  // INT32_MIN: NULL
    } cases[] = {
        {"LENGTH", {"ab "}, 2},
        {"LENGTH", {"   "}, 0},
        {"LENGTH", {"a\tb\n"}, 3},
        {"LENGTH", {"NULL"}, INT32_MIN},
        {"LOCATE", {"b", "abcb", "#3"}, 4},
        {"LOCATE", {"b", "abcb", "#5"}, 0},
        {"LOCATE", {"b  ", "abcb", "#1"}, 2},
        {"LOCATE", {"B", "abcb", "#1"}, 0},
        {"LOCATE", {"cb", "abcb", "#-4"}, 3},
        {"LOCATE", {"  ", "abcb", "#3"}, 3},
        {"LOCATE", {"NULL", "abcb", "#1"}, 0},
        {"LOCATE", {"b", "abcb", "NULL"}, 0},
        {"LOCATE", {"b", "NULL", "#1"}, INT32_MIN},
        {"LOCATE", {"abcde", "abc", "#1"}, 0},
        {"ASCII", {"A"}, 65},
        {"ASCII", {"\xc8xyz"}, -56},
        {"ASCII", {""}, 0},
        {"DIFFERENCE", {"Robert", "Rupert"}, 4},
        {"DIFFERENCE", {"Robert", "Rubin"}, 2},
        {"DIFFERENCE", {"Smith", "Jones"}, 2},  // S530 and J520
        {"DIFFERENCE", {"abc", "123"}, 0},
        {"DIFFERENCE", {"abc", "NULL"}, INT32_MIN},
    };
    for (const auto& c : cases) {
        Call call;
        ASSERT_EQ(run(call, c.fn, c.args), 0) << c.fn << " " << c.args[0];
        if (c.want == INT32_MIN) {
            EXPECT_TRUE(call.isNull()) << c.fn;
        } else {
            // The modulo keeps the index in range for one-argument cases: 1 % 1 is 0, so the first
            // argument is printed again.
            EXPECT_EQ(call.i(), c.want) << c.fn << " " << c.args[0] << " " << c.args[1 % c.args.size()];
        }
    }
}

// RIGHT and the other functions that give part of a text leave their
// argument's bytes as they were: it may be a constant of a compiled program.
TEST(ExFnStr, ArgumentsAreNeverWritten) {
    // One layout of four cells serves all these names, because the functions check for a minimum
    // count and ignore extra arguments: LEFT reads the first two, SUBSTRING three, INSERT all
    // four.
    for (const char* name : {"RIGHT", "LEFT", "LTRIM", "RTRIM", "LCASE", "UCASE", "SUBSTRING", "REPLACE", "INSERT"}) {
        Call call;
        std::string original = "  Hello World  ";
        ValueCell s = call.S(original);
        const std::string& stored = call.texts.back();
        int n = 0;
        call.frame.cells[1 + n++] = s;
        call.frame.cells[1 + n++] = I(3);
        call.frame.cells[1 + n++] = I(4);
        call.frame.cells[1 + n++] = call.S("xy");
        // REPLACE needs texts where the others take integers, so its second and third arguments
        // are overwritten.
        if (std::string(name) == "REPLACE") {
            call.frame.cells[2] = call.S("l");
            call.frame.cells[3] = call.S("L");
        }
        ASSERT_EQ(fn(name)(n, call.args()), 0) << name;
        EXPECT_EQ(stored, original) << name;
        // LEFT and RTRIM hand the argument's own start pointer to exReturnText, so a different
        // pointer here shows that the bytes were copied.
        EXPECT_NE(vcPtr(call.result()), vcPtr(s)) << name;  // the result lives in the pool
    }
}

TEST(ExFnStr, OverlongResultsAreOverflow) {
    Call call;
    std::string big(20000, 'x');
    // 2 * 2^30 is 2^31, one more than a 32-bit int holds; the product must be formed in 64 bits to
    // be seen as too long.
    EXPECT_EQ(call(fn("REPEAT"), {call.S("ab"), I(1 << 30)}), 8325);
    // The limit from both sides: 2 * 16384 = 32768 is refused, while 32767 bytes are accepted
    // below.
    EXPECT_EQ(call(fn("REPEAT"), {call.S("ab"), I(16384)}), 8325);
    ASSERT_EQ(call(fn("REPEAT"), {call.S("a"), I(32767)}), 0);
    EXPECT_EQ(call.result().length, 32767);
    EXPECT_EQ(call(fn("SPACE"), {I(INT32_MAX)}), 8325);
    EXPECT_EQ(call(fn("CONCAT"), {call.S(big), call.S(big)}), 8325);
    EXPECT_EQ(call(fn("INSERT"), {call.S(big), I(1), I(0), call.S(big)}), 8325);
    EXPECT_EQ(call(fn("REPLACE"), {call.S(big), call.S("x"), call.S("yy")}), 8325);
    // The 20000 bytes hold 10000 pairs, each growing to three bytes, so 30000 fits; doubling each
    // byte above would need 40000.
    ASSERT_EQ(call(fn("REPLACE"), {call.S(big), call.S("xx"), call.S("yyy")}), 0);
    EXPECT_EQ(call.result().length, 30000);
}

// Arguments are not converted between kinds: a double is no integer count and the text "3" is no
// number.
TEST(ExFnStr, WrongKindsAreInternal) {
    Call call;
    EXPECT_EQ(call(fn("LENGTH"), {I(3)}), 6104);
    EXPECT_EQ(call(fn("LEFT"), {call.S("abc"), D(1.0)}), 6104);
    EXPECT_EQ(call(fn("SPACE"), {call.S("3")}), 6104);
}

}  // namespace
