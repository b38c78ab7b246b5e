#include <gtest/gtest.h>

#include <string>

#include "ut/src/utlike.h"

namespace {

struct LikeCase {
    std::string text;
    std::string pattern;
    int escape;
    int want;
};

constexpr int kNone = UT_LIKE_NO_ESCAPE;

int like(UtLikeFn fn, const LikeCase& c) {
    return fn(c.text.data(), static_cast<int>(c.text.size()), c.pattern.data(), static_cast<int>(c.pattern.size()),
              c.escape);
}

// Cases whose answer is the same for single- and double-byte text.
const LikeCase kCommon[] = {
    {"AB", "AB%", kNone, 1},
    {"AB", "AB ", kNone, 1},
    {"AB", "A_", kNone, 1},
    {"AB", "A", kNone, 0},
    {"AB", "%B", kNone, 1},
    {"AB", "%A", kNone, 0},
    {"A%", "A\\%", '\\', 1},
    {"AB", "A\\%", '\\', 0},
    {"A_", "A\\_", '\\', 1},
    {"AB", "A\\_", '\\', 0},
    {"AB", "AB\\", '\\', 0},     // a pattern may not end on its escape
    {"A\\B", "A\\\\B", '\\', 1},
    {"", "_", kNone, 1},         // the text counts as blank-padded
    {"", "%", kNone, 1},
    {"", "", kNone, 1},
    {"AB  ", "AB", kNone, 1},    // trailing blanks of the text are skipped
    {"AB C", "AB", kNone, 0},
    {"XAXBXC", "%A%B%C", kNone, 1},
    {"XAXBX", "%A%B%C", kNone, 0},
    {"mississippi", "%iss%pi", kNone, 1},
    {"mississippi", "m%ss_p%", kNone, 1},
    {"abc", "ABC", kNone, 0},    // bytes compare exactly
    {"100%", "100!%", '!', 1},
    {"a%b", "a%%b", '%', 1},     // "%" as the escape character is literal after itself
    {"axb", "a%%b", '%', 0},
};

}  // namespace

TEST(UtLikeMatch, CommonCases) {
    for (const LikeCase& c : kCommon) {
        EXPECT_EQ(like(utLikeMatch, c), c.want) << "'" << c.text << "' LIKE '" << c.pattern << "'";
        EXPECT_EQ(like(utLikeMatchDbcs, c), c.want) << "dbcs '" << c.text << "' LIKE '" << c.pattern << "'";
    }
}

TEST(UtLikeMatch, DoubleByteCharacters) {
    // \x82\x41 and \x82\x42 are double-byte characters whose trail bytes are
    // "A" and "B".
    struct Case { LikeCase c; int single; int dbcs; };
    const Case cases[] = {
        {{"\x82\x41", "_", kNone, 0}, 0, 1},        // one character, two bytes
        {{"\x82\x41", "__", kNone, 0}, 1, 1},
        {{"\x82\x41X", "_X", kNone, 0}, 0, 1},
        {{"\x82\x41", "%A", kNone, 0}, 1, 0},       // "A" is only a trail byte
        {{"X\x82\x41", "%\x82\x41", kNone, 0}, 1, 1},
        {{"\x82\x41\x82\x42", "%\x82\x42", kNone, 0}, 1, 1},
        {{"\x82\x41\x82\x42", "%\x41\x82%", kNone, 0}, 1, 0},  // no match across a character
        {{"\x82\x41", "\x82\x42", kNone, 0}, 0, 0},
        {{"X\x82" "AB", "%AB", kNone, 0}, 1, 0},    // retries step by characters
        {{"A\x82", "A%", kNone, 0}, 1, 1},          // a lone lead byte at the end
        {{"A\x82", "A_", kNone, 0}, 1, 1},
        {{"\x82%", "\\\x82%", '\\', 0}, 1, 1},      // escaped double-byte character
        {{"\x82\x41", "\x82\x41 ", kNone, 0}, 1, 1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(like(utLikeMatch, k.c), k.single) << "single, pattern " << k.c.pattern;
        EXPECT_EQ(like(utLikeMatchDbcs, k.c), k.dbcs) << "dbcs, pattern " << k.c.pattern;
    }
}

TEST(UtLikeMatch, NullAndNegativeLengthsAreEmpty) {
    EXPECT_EQ(utLikeMatch(nullptr, 5, "%", 1, kNone), 1);
    EXPECT_EQ(utLikeMatch("AB", -1, nullptr, 3, kNone), 1);
    EXPECT_EQ(utLikeMatchDbcs("AB", 2, "A", -4, kNone), 0);
}
